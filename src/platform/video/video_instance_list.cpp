/*
 * Shares one looping video instance per name among the surfaces that show it. Acquire finds or
 * makes the entry, has Open start an instance through the player, and counts the use; the caller
 * counts useCount down itself and calls CloseEntry at 0. Entries stay until the list is destroyed,
 * even when their video failed to open, so a name keeps its texture and material. Destroy the list
 * before the player, because its entries point at instances the player owns.
 */
#include "platform/video/video_instance_list.h"

#include <cstring>
#include <new>

#include "core/c_text.h"
#include "core/data_name.h"
#include "core/memory.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"
#include "platform/video/video_player.h"

namespace Yx {

namespace {

VideoInstanceList* g_list = nullptr;

// The resource system's null reference word.
constexpr uint32_t kNullTextureRef = 0xFFFFFFF0u;

// Splits at either separator and compares whole parts, so "a/../b" is caught while "a..b" passes.
bool HasParentPart(const char* name) {
    for (const char* part = name; *part != 0;) {
        const size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return true;
        part += length;
        if (*part != 0)
            ++part;
    }
    return false;
}

}  // namespace

// name must not be null, since its length is taken at once. why is set on both outcomes: the
// reason on refusal, an empty text on success.
bool IsPlayableVideoName(const char* name, const char*& why) {
    char resolved[kDataNameBytes];
    const char* out = nullptr;
    const DataNameFault fault = ResolveDataName(name, std::strlen(name), resolved, out);
    if (fault != DataNameFault::kNone) {
        why = DataNameFaultText(fault);
        return false;
    }
    if (HasParentPart(name)) {
        why = "has a \"..\" part";
        return false;
    }
    why = "";
    return true;
}

const char* const VideoInstanceList::kPersistentVideos[kPersistentVideoCount] = {
    "Data/Binks/TV_Test.bik",  "Data/Binks/TV_Test2.bik", "Data/Binks/TV_Test3.bik",
    "Data/Binks/TV_Test4.bik", "Data/Binks/TV_Test5.bik", "Data/Binks/EyeballTest.bik",
};

VideoInstanceList::VideoInstanceList(VideoPlayer* player, const VideoListServices& services)
    : m_player(player), m_services(services), m_entries(kMEMTAG_Video) {}

VideoInstanceList::~VideoInstanceList() {
    for (VideoEntry* entry : m_entries) {
        // A persistent video that pauses is the player's to close with the
        // rest; everything else goes now.
        const bool keptPaused = entry->keepOpen && entry->instance != nullptr && entry->instance->Pause(true);
        // Pause answers true only when it changed the state, so a persistent video that is already
        // paused takes this path too.
        if (!keptPaused)
            FreeInstance(*entry);
        entry->~VideoEntry();
        Memory::Free(entry);
    }
}

// A second call returns the existing list and ignores its arguments.
VideoInstanceList* VideoInstanceList::Create(VideoPlayer* player, const VideoListServices& services) {
    if (g_list != nullptr) {
        Trace::Printf(TT_Default, TL_Error, "The video instance list exists already");
        return g_list;
    }
    void* block = Memory::New(sizeof(VideoInstanceList), kMEMTAG_Video);
    if (block == nullptr)
        return nullptr;
    g_list = new (block) VideoInstanceList(player, services);
    for (const char* name : kPersistentVideos) {
        if (VideoEntry* entry = g_list->Acquire(name)) {
            // Acquire left the video playing with one use. Taking that use back before CloseEntry
            // leaves the entry paused at count 0, ready for the first real user.
            --entry->useCount;
            g_list->CloseEntry(*entry);
        }
    }
    return g_list;
}

VideoInstanceList* VideoInstanceList::Get() { return g_list; }

void VideoInstanceList::Destroy() {
    if (g_list == nullptr)
        return;
    g_list->~VideoInstanceList();
    Memory::Free(g_list);
    g_list = nullptr;
}

// A null answer adds no use, so the caller must not count down for it.
VideoEntry* VideoInstanceList::Acquire(const char* name) {
    if (name == nullptr || name[0] == 0)
        return nullptr;
    // Prototypes and scripts name videos: never a path outside the data.
    char resolvedBuffer[kDataNameBytes];
    const char* resolved = nullptr;
    const DataNameFault fault = ResolveDataName(name, std::strlen(name), resolvedBuffer, resolved);
    if (fault != DataNameFault::kNone) {
        Trace::Printf(TT_Default, TL_Error, "Video name \"%s\" refused: %s", name, DataNameFaultText(fault));
        return nullptr;
    }
    // Resolving the name above only tests it: the entry is keyed by the name as given, and Open
    // works out the read path.
    const Name key = Name::Intern(name);
    for (VideoEntry* entry : m_entries) {
        if (entry->name != key)
            continue;
        if (entry->instance != nullptr) {
            // Only the first user of an idle entry restarts it. An entry in use that PauseAll
            // paused stays paused until ResumeAll.
            if (entry->useCount == 0 && entry->instance->IsPaused())
                entry->instance->Pause(false);
        } else if (!Open(*entry)) {
            return nullptr;
        }
        ++entry->useCount;
        return entry;
    }

    void* block = Memory::New(sizeof(VideoEntry), kMEMTAG_Video);
    if (block == nullptr)
        return nullptr;
    auto* entry = new (block) VideoEntry{key, kNullTextureRef};
    if (m_services.createTexture != nullptr)
        entry->textureRef = m_services.createTexture(key, &entry->texture);
    if (m_services.createMaterial != nullptr)
        entry->materialRef = m_services.createMaterial(key, entry->textureRef);
    for (const char* persistent : kPersistentVideos) {
        if (StrIEquals(name, persistent)) {
            entry->persistent = true;
            entry->keepOpen = true;
            break;
        }
    }
    // The texture must exist by now, because Open hands it to the instance. The entry is listed
    // even if this fails, so a later call retries with the same texture and material instead of
    // making new ones.
    Open(*entry);
    m_entries.PushBack(entry);
    if (entry->instance == nullptr)
        return nullptr;
    ++entry->useCount;
    return entry;
}

// entry.instance is set last, so a failure leaves it null and the entry can be tried again.
bool VideoInstanceList::Open(VideoEntry& entry) {
    String path;
    if (m_services.makeReadPath != nullptr) {
        if (!m_services.makeReadPath(entry.name.CStr(), path))
            return false;
    } else {
        path = entry.name.CStr();
    }
    VideoInstance* instance = m_player != nullptr ? m_player->OpenInstance(path.CStr()) : nullptr;
    if (instance == nullptr)
        return false;
    instance->SetTargetTexture(entry.texture);
    instance->Prepare();
    instance->SetLoop(true);
    instance->Play();
    entry.instance = instance;
    return true;
}

void VideoInstanceList::CloseEntry(VideoEntry& entry) {
    if (entry.keepOpen && entry.instance != nullptr && entry.instance->Pause(true))
        return;
    if (entry.instance != nullptr && m_player != nullptr)
        m_player->ReleaseInstance(entry.instance);
    entry.instance = nullptr;
}

// The entry forgets the instance first, so it never points at one that has been deleted or marked.
void VideoInstanceList::FreeInstance(VideoEntry& entry) {
    VideoInstance* instance = entry.instance;
    entry.instance = nullptr;
    if (instance == nullptr || m_player == nullptr)
        return;
    const bool deviceUsable = m_services.deviceUsableByCaller == nullptr || m_services.deviceUsableByCaller();
    {
        // The lock covers only the test and the mark. ReleaseInstance takes it again and repeats
        // the inUse test, so a change between the two is still noticed.
        OsLock lock(m_player->Lock());
        // The render thread may be drawing it: it deletes what it finds marked.
        if (instance->inUse && !deviceUsable) {
            instance->markedForDeletion = true;
            return;
        }
    }
    m_player->ReleaseInstance(instance);
}

void VideoInstanceList::PauseAll() {
    for (VideoEntry* entry : m_entries) {
        if (entry->instance != nullptr)
            entry->instance->Pause(true);
    }
}

// The answer includes idle and unopened entries: with just the six persistent ones, all unused,
// nothing resumes and the result is 6.
uint32_t VideoInstanceList::ResumeAll() {
    for (VideoEntry* entry : m_entries) {
        if (entry->instance != nullptr && entry->useCount > 0) {
            entry->instance->Pause(false);
            entry->instance->Play();
        }
    }
    return m_entries.Count();
}

}  // namespace Yx
