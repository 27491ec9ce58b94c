// MeshManager: the graphics layer's cache of mesh instances, kept by the
// resource row of their mesh and counted by their users. At the end of a
// game the cache is dropped: meshes nobody uses any more go, the ones still
// in use are marked stale, so the next game makes them afresh instead of
// finding the last game's instance.
//
// One manager per process (Get). Main thread, under the device.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

class MeshManager {
public:
    static MeshManager& Get();

    // A user of the row's mesh instance; the first makes the entry.
    // Answers the users now.
    uint32_t AddUser(uint32_t row);
    // A release without a user is ignored. The entry stays cached at zero.
    void ReleaseUser(uint32_t row);
    // The game-end drop: unreferenced entries go, the rest are marked
    // stale. Answers how many went.
    uint32_t DropCachedInstances();

    uint32_t CachedCount() const { return m_entries.Count(); }
    // -1 for a row without an entry.
    int32_t Users(uint32_t row) const;
    bool IsStale(uint32_t row) const;
    void Clear() { m_entries.Clear(); }

private:
    struct Entry {
        uint32_t row = 0;
        uint32_t users = 0;
        bool stale = false;
    };
    Entry* Find(uint32_t row);
    const Entry* Find(uint32_t row) const;

    Array<Entry> m_entries;
};

}  // namespace Yx
