// TextureRegistry: the graphics manager's list of every texture record and
// its two release queues. A released record waits in queue A, moves to queue
// B at the next flush and is destroyed at the flush after that, so a frame in
// flight never loses a texture it draws with.
//
// Ownership: the registry owns every record in its three lists and destroys
// them with itself, except a record a resource row still holds: that one is
// emptied into a placeholder and left to its row, so the graphics manager
// may go before the resource system or after it. Making it binds the texture resource type to the
// calling thread, which then constructs the texture instances; destroying it
// gives that binding up. Threading: each list operation runs under the
// registry's leaf lock (no device call is made under it), so records are
// added and released from any thread; flushes, swaps and the reset pair run
// on the thread that owns the device.
#pragma once
#include <cstdint>
#include <mutex>

#include "core/array.h"

namespace Yx {

class Texture;

namespace gfx {
class Device;
}  // namespace gfx

class TextureRegistry {
public:
    TextureRegistry();
    // Destroys every record of the three lists; one a texture row holds
    // becomes an empty placeholder, freed with its row.
    ~TextureRegistry();
    TextureRegistry(const TextureRegistry&) = delete;
    TextureRegistry& operator=(const TextureRegistry&) = delete;

    // Appends a record to the list of all textures.
    void Add(Texture* texture);
    // Removes a record from the list of all textures; false when absent.
    bool Remove(Texture* texture);
    bool Contains(const Texture* texture) const;
    uint32_t Count() const;
    // A copy of the list of all textures (for walks that call out).
    void CopyAll(Array<Texture*>& out) const;
    uint32_t PendingCount() const;

    // Releases the record holder points to. A placeholder is destroyed at
    // once when immediate is set (holder cleared) and left alone otherwise.
    // Any other record leaves the list of all textures and is unbound
    // everywhere; immediate: it goes to queue A and holder is cleared;
    // otherwise a new placeholder takes over its device objects, which go to
    // queue A inside it, and holder keeps the (now empty) record.
    void Release(Texture*& holder, bool immediate);
    // Destroys every record of queue B, then exchanges the queues. Answers
    // how many were destroyed.
    uint32_t FlushReleases();
    // Exchanges the contents of two records; when exactly one was a
    // placeholder the list of all textures is repaired to name the one that
    // now holds the device objects.
    void Swap(Texture& a, Texture& b);
    // Before a device reset: from the last record to the first, every render
    // target and dynamic texture loses its device object (its kit texture
    // emptied first; the link stays).
    void ReleaseDefaultPoolTextures();
    // After it: every render target and dynamic texture gets its device
    // object again, except those whose owner recreates them (flag bit 3);
    // the kit textures linked to the restored records are bound to their new
    // objects.
    void RestoreDefaultPoolTextures(gfx::Device& device);

private:
    void Enqueue(Texture* texture);

    mutable std::mutex m_mutex;
    Array<Texture*> m_all;
    Array<Texture*> m_queueA;
    Array<Texture*> m_queueB;
    bool m_boundType = false;
};

}  // namespace Yx
