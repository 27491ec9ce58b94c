// VideoInstanceList: the videos that surfaces show (screens and other video
// materials), shared by name. Every material that names a video uses the
// one entry, its one playing instance and its render texture, counted by
// use. The persistent test videos stay open and paused while nobody uses
// them, so that they carry on at once when used again.
//
// The render texture, the read path of a name and the device-ownership
// test belong to libraries above the player: the creator hands them in as
// VideoListServices (left empty: no texture, the name as its path, and the
// caller may always use the device).
//
// Threading: one list per process, used by the main thread; instances are
// deleted under the player's lock, since the render side reads them.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/string.h"

namespace Yx {

class VideoInstance;
class VideoPlayer;

// Whether name may be played: a data name without a ".." part, a leading
// separator or a drive. why: the reason when it may not.
bool IsPlayableVideoName(const char* name, const char*& why);

struct VideoListServices {
    // Makes the render texture a video plays into and registers it as a
    // texture resource; answers the resource reference word (the null
    // reference when none) and the device texture.
    uint32_t (*createTexture)(const Name& videoName, void** texture) = nullptr;
    // Makes the material that shows the video's texture; answers its
    // resource reference word (the null reference when none).
    uint32_t (*createMaterial)(const Name& videoName, uint32_t textureRef) = nullptr;
    // The full read path of a resource name; false when there is none.
    bool (*makeReadPath)(const char* name, String& path) = nullptr;
    // The calling thread may use the graphics device now.
    bool (*deviceUsableByCaller)() = nullptr;
};

struct VideoEntry {
    Name name;
    uint32_t textureRef;  // the render texture's resource reference
    uint32_t materialRef = 0xFFFFFFF0u;  // the material that shows it (null reference: none)
    void* texture = nullptr;
    VideoInstance* instance = nullptr;
    int32_t useCount = 0;
    bool persistent = false;
    bool keepOpen = false;
};

class VideoInstanceList {
public:
    static constexpr int kPersistentVideoCount = 6;
    static const char* const kPersistentVideos[kPersistentVideoCount];

    // Makes the process's list (none exists yet) over player, then opens
    // every persistent video once and leaves it paused.
    static VideoInstanceList* Create(VideoPlayer* player, const VideoListServices& services = {});
    static VideoInstanceList* Get();
    // Lets go of every instance (pausing the persistent ones) and the list.
    static void Destroy();

    // The entry of the video, opened and counted; null when it cannot be
    // opened (the entry stays, and a later call tries again). name is a
    // data name (relative, inside the data root): any other is refused
    // with a log line and gets no entry.
    VideoEntry* Acquire(const char* name);
    // At use count 0 (the caller has counted down): a persistent entry is
    // paused and kept open, any other lets go of its instance.
    void CloseEntry(VideoEntry& entry);
    void PauseAll();
    // Plays every open instance in use (persistent ones nobody uses stay
    // paused); answers the number of entries.
    uint32_t ResumeAll();

    uint32_t EntryCount() const { return m_entries.Count(); }
    VideoEntry* EntryAt(uint32_t index) const { return m_entries[index]; }

private:
    VideoInstanceList(VideoPlayer* player, const VideoListServices& services);
    ~VideoInstanceList();
    VideoInstanceList(const VideoInstanceList&) = delete;
    VideoInstanceList& operator=(const VideoInstanceList&) = delete;

    // Opens the entry's instance; false when it stays without one.
    bool Open(VideoEntry& entry);
    void FreeInstance(VideoEntry& entry);

    VideoPlayer* m_player;
    VideoListServices m_services;
    Array<VideoEntry*> m_entries;
};

}  // namespace Yx
