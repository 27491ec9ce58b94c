// RenderResidency: the renderer's own count of who needs which textures,
// mesh levels of detail and material lists, beside the resource system's
// reference counts. Any thread adds and releases references; the render
// thread sweeps the releases after each frame (cancelling loads nobody
// waits for), keeps the mesh sets' resident-level masks and drives texture
// loading for held material lists; with the device borrowed, MakeRoom
// unloads what nobody has used for long.
//
// Counts live in the records: a texture's first residency pair, a mesh
// set's level slots (bit 31 of a count: never counted, which reads as 0);
// the tracker keeps the release queue, the held material lists and the
// tracked mesh sets.
//
// Ownership: one instance, made by Create at start-up and freed by Destroy;
// without it the operations only keep their hold counts (below).
// Threading: the table of the functions; lock order material-list lock,
// then a stripe lock (stripe = row index mod 8), then the release-queue
// lock. The resource manager's lock is never taken under a stripe lock. A
// texture's count moves to and from 0 under its stripe lock and between 1
// and more by compare-exchange alone.
// The mesh-set table belongs to the thread that holds the device.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

class Material;
class MaterialList;
class RsClumpInstance;
template <class T>
class RsRef;

class RenderResidency {
public:
    static constexpr int32_t kAllLevels = 15;
    // Release-queue entry kinds.
    enum EntryKind : uint32_t { kTrackMeshSet = 0, kLevelReleased = 1, kTextureReleased = 2 };
    static constexpr uint32_t kMaxQueuedRow = (1u << 24) - 1;
    // MakeRoom's ages: from kFirstAge down by kAgeStep, then 0.
    static constexpr uint32_t kFirstAge = 4830;
    static constexpr uint32_t kAgeStep = 800;
    static constexpr uint64_t kRoomSlack = 0x100000;

    // Start-up and shut-down (main thread). Destroy forgets every reference
    // and frees the tables.
    static void Create();
    static void Destroy();
    static bool Exists();

    // The render thread, after each frame that drew the world: the
    // residency frame and the renderer's global frame advance together.
    static void AdvanceFrame();
    static uint32_t Frame();
    static uint32_t GlobalFrame();
    static uint32_t UpdateCount();

    // Textures (any thread): +1 / -1 render reference per valid handle of a
    // texture row, stamped with the global frame. The first render reference
    // holds one resource reference and asks for a load (priority 100); a
    // count reaching 0 (or released at 0) queues a texture entry.
    static void AddRefs(uint32_t count, const uint32_t* handles);
    static void ReleaseRefs(const uint32_t* handles, uint32_t count);

    // The texture members of a clump instance, as AddRefs (each also
    // requested at priority class 1) and ReleaseRefs.
    static void AddResourceListRefs(const RsClumpInstance& instance);
    static void ReleaseResourceListRefs(const RsClumpInstance& instance);
    // The same for the clump keyed by a resource (nothing when it has none).
    // The holds are counted per resource: a release without a matching add
    // is ignored, so it never takes a texture reference someone else holds.
    static void AddResourceListRefs(uint32_t resourceRef);
    static void ReleaseResourceListRefs(uint32_t resourceRef);
    static int32_t ResourceListRefCount(uint32_t resourceRef);

    // Mesh levels (any thread): +1 / -1 on level 0-4 or on every level the
    // set has (kAllLevels). The first hold of an untracked set queues its
    // tracking; a level reaching 0 queues its release. Holds are counted
    // per mesh set as for resource lists.
    static void AddLODRefs(int32_t level, uint32_t meshSetRef);
    static void ReleaseLODRefs(int32_t level, uint32_t meshSetRef);
    static int32_t LODRefCount(uint32_t meshSetRef);

    // Material lists (main thread): the entry of a held list drives its
    // materials' loading and the flagged textures' render references, and
    // sets the list's ready byte when every material and its diffuse
    // texture can be drawn.
    static void HoldMaterialList(MaterialList* list);
    static void ReleaseMaterialList(MaterialList* list);
    // Whether every valid material is loaded with its diffuse texture;
    // Ready also asks for what is missing (main thread), Loaded asks nothing
    // (any thread).
    static bool AreMaterialsReady(const RsRef<Material>* materials, uint32_t count);
    static bool AreMaterialsLoaded(const RsRef<Material>* materials, uint32_t count);

    // Render thread: the release queue, then the level masks and the held
    // lists' progress.
    static void Sweep();
    static void Update();
    // With the device borrowed: unloads resources at count 0 idle for more
    // than age frames (never-counted ones stay), and drops unheld list
    // entries idle that long.
    static void EvictUnused(uint32_t age);
    // Evicts until the render pool can hold bytes; true when its largest
    // free block then can (never without a range allocator, unless bytes is
    // 0).
    static bool MakeRoom(uint64_t bytes);
    // Main thread with the device borrowed (leaving a level): a sweep, then
    // every texture and level uncounted and level meshes unloaded.
    static void ForgetAll();

    // The coarse-detail switch that level selection and object caches read;
    // off until something sets it.
    static void SetCoarseDetail(bool on);
    static bool CoarseDetail();

    // Inspection, for the render loop's statistics and tests.
    static uint64_t LastRoomRequest();
    static uint64_t RoomRequested();
    struct RoomStats {
        uint32_t evictions = 0;  // EvictUnused calls of the last MakeRoom
        uint32_t lastAge = 0;
        uint32_t flushes = 0;
        bool compacted = false;
    };
    static RoomStats LastRoomStats();
    // The queued entries (row | kind << 24 | level << 28), in order.
    static Array<uint32_t> QueuedEntries();
    static uint32_t TrackedMeshSetCount();
    // A held list's entry: false when the list has none.
    struct ListEntryState {
        int32_t count = 0;
        uint32_t lastUsedFrame = 0;
        uint64_t requested = 0;
        uint64_t ready = 0;
        uint32_t textures = 0;
    };
    static bool MaterialListEntry(const MaterialList* list, ListEntryState& state);
    // A texture row's render count and last-used frame (false when the row
    // holds no texture).
    static bool TextureCounts(uint32_t textureRef, uint32_t& renderCount, uint32_t& lastUsedFrame);
    // A resident texture row is marked used in the current residency frame
    // (a frame's particle textures after it drew); nothing otherwise.
    static void StampTextureUsed(uint32_t textureRef);

    // Ready mask of n materials (n <= 64; 64 gives all ones).
    static constexpr uint64_t AllMaterials(uint32_t n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }
    // Frames since a stamp, through the counter's wrap.
    static constexpr uint32_t Age(uint32_t now, uint32_t stamp) { return now - stamp; }
};

}  // namespace Yx
