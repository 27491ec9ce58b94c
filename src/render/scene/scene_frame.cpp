/*
 * Builds, recycles and empties the per-frame container that passes from the main to the render
 * thread, and manages the small pool of memory arenas behind it. A frame takes an arena at
 * construction or inherits one from a drawn frame, places its copies there, and hands it back on
 * destruction. Emptying runs the destructors of placed objects first and rewinds the arena last,
 * because the rewind itself destroys nothing. The pool is shared by all frames under its lock,
 * while the frame methods take no lock and rely on one thread owning the frame at a time.
 */
#include "render/scene/scene_frame.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/box3.h"
#include "core/memory_tag.h"
#include "core/trace.h"
#include "render/device/material.h"
#include "render/particles/data/particle_system_data.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "render/scene/local_lights.h"
#include "render/scene/render_residency.h"
#include "render/scene/render_snapshot.h"
#include "render/scene/scene_task.h"

namespace Yx {

namespace {

// The arena pool: the slots hold the arenas no frame holds.
struct ArenaPool {
    // Guards both slots and users.
    std::mutex lock;
    ReservedArena* slots[SceneFrame::kArenaCount] = {};
    // Counts InitArenaPool calls not yet matched by FreeArenaPool; at zero a returned arena is
    // deleted instead of stored.
    int32_t users = 0;
};

ArenaPool& FrameArenaPool() {
    static ArenaPool pool;
    return pool;
}

// Clearing the slot transfers ownership to the caller, so two frames cannot hold one arena.
// Answers null when every slot is empty.
ReservedArena* TakeArena() {
    ArenaPool& pool = FrameArenaPool();
    std::lock_guard<std::mutex> lock(pool.lock);
    for (ReservedArena*& slot : pool.slots)
        if (slot != nullptr) {
            ReservedArena* arena = slot;
            slot = nullptr;
            return arena;
        }
    return nullptr;
}

void ReturnArena(ReservedArena* arena) {
    ArenaPool& pool = FrameArenaPool();
    {
        std::lock_guard<std::mutex> lock(pool.lock);
        if (pool.users > 0)
            for (ReservedArena*& slot : pool.slots)
                if (slot == nullptr) {
                    slot = arena;
                    return;
                }
    }
    // Also reached when the pool was freed and set up again while a frame held its arena: the new
    // arenas may fill every slot, leaving no place for the old one. The lock is already released
    // here.
    delete arena;  // the pool is gone
}

// The snapshot lists a reset empties, keeping their storage (the tile
// lists, on inline buffers of their own, aside).
constexpr Array<RenderSnapshot*> SceneFrame::*kSnapshotLists[] = {
    &SceneFrame::earlyFinalize, &SceneFrame::lateFinalize,     &SceneFrame::postLightFinalize,
    &SceneFrame::decals,        &SceneFrame::dynamicMeshes,    &SceneFrame::staticMeshes,
    &SceneFrame::particles,     &SceneFrame::particleOpaque,   &SceneFrame::particleTranslucent,
    &SceneFrame::particleBloom, &SceneFrame::drawables,        &SceneFrame::depthList,
    &SceneFrame::terrainTiles,  &SceneFrame::ambient,          &SceneFrame::shadowCells,
    &SceneFrame::glow,          &SceneFrame::list1000,         &SceneFrame::skyObjects,
    &SceneFrame::opaqueStatic,  &SceneFrame::opaqueDynamic,    &SceneFrame::translucent,
    &SceneFrame::screenCopy,    &SceneFrame::additive,         &SceneFrame::reverse,
};

void Reserve(Array<RenderSnapshot*>& list, uint32_t count) {
    list.Reserve(count);
    list.SetKeepCapacity(true);
}

}  // namespace

void SceneFrame::InitArenaPool() {
    ArenaPool& pool = FrameArenaPool();
    std::lock_guard<std::mutex> lock(pool.lock);
    // Only the first user allocates. The slots are all null then, since the last FreeArenaPool
    // cleared them and ReturnArena stores nothing without users, so the loop overwrites no live
    // arena.
    if (pool.users++ > 0)
        return;
    for (ReservedArena*& slot : pool.slots) {
        slot = new ReservedArena(kArenaBytes);
        if (!slot->Valid())
            Trace::Printf(TT_Render, TL_Error, "A frame arena could not be reserved; frames using it draw nothing");
    }
}

void SceneFrame::FreeArenaPool() {
    ReservedArena* freed[kArenaCount] = {};
    {
        ArenaPool& pool = FrameArenaPool();
        std::lock_guard<std::mutex> lock(pool.lock);
        // A call without a matching init does nothing, so users cannot drop below zero.
        if (pool.users == 0 || --pool.users > 0)
            return;
        // The pointers move out under the lock and are deleted after it is released. Slots of
        // arenas still held by frames are null, which delete accepts.
        for (uint32_t i = 0; i < kArenaCount; ++i) {
            freed[i] = pool.slots[i];
            pool.slots[i] = nullptr;
        }
    }
    for (ReservedArena* arena : freed)
        delete arena;
}

uint32_t SceneFrame::FreeArenas() {
    ArenaPool& pool = FrameArenaPool();
    std::lock_guard<std::mutex> lock(pool.lock);
    uint32_t count = 0;
    for (const ReservedArena* slot : pool.slots)
        count += slot != nullptr ? 1 : 0;
    return count;
}

SceneFrame::SceneFrame(bool withArena, bool reserveLists)
    : earlyFinalize(kMEMTAG_Container),
      lateFinalize(kMEMTAG_Container),
      postLightFinalize(kMEMTAG_Container),
      occluderPlanes(kMEMTAG_SceneGraph),
      occluders(kMEMTAG_SceneGraph),
      shadowOccluderPlanes(kMEMTAG_SceneGraph),
      shadowOccluders(kMEMTAG_SceneGraph),
      decals(kMEMTAG_SceneGraph),
      dynamicMeshes(kMEMTAG_SceneGraph),
      staticMeshes(kMEMTAG_SceneGraph),
      particles(kMEMTAG_SceneGraph),
      pointLights(kMEMTAG_SceneGraph),
      projectedLights(kMEMTAG_SceneGraph),
      drawables(kMEMTAG_SceneGraph),
      depthList(kMEMTAG_SceneGraph),
      terrainTiles(kMEMTAG_SceneGraph),
      nearTiles(kMEMTAG_SceneGraph),
      farTiles(kMEMTAG_SceneGraph),
      ambient(kMEMTAG_SceneGraph),
      shadowCells(kMEMTAG_SceneGraph),
      glow(kMEMTAG_SceneGraph),
      list1000(kMEMTAG_SceneGraph),
      skyObjects(kMEMTAG_SceneGraph),
      opaqueStatic(kMEMTAG_SceneGraph),
      opaqueDynamic(kMEMTAG_SceneGraph),
      translucent(kMEMTAG_SceneGraph),
      screenCopy(kMEMTAG_SceneGraph),
      additive(kMEMTAG_SceneGraph),
      reverse(kMEMTAG_SceneGraph),
      modifiedMaterials(kMEMTAG_SceneGraph),
      sceneTasks(kMEMTAG_SceneGraph),
      localLightTasks(kMEMTAG_SceneGraph) {
    // The constructor that takes over a drawn frame skips this, because its lists are replaced at
    // once by the drawn frame's storage.
    if (reserveLists) {
        Reserve(decals, 256);
        Reserve(dynamicMeshes, 512);
        Reserve(staticMeshes, 1024);
        Reserve(particles, 256);
        Reserve(drawables, 1024);
        Reserve(depthList, 1024);
        Reserve(terrainTiles, 256);
        Reserve(ambient, 48);
        Reserve(shadowCells, 512);
    }
    // These buffers are members of this frame, so the two tile lists must not be moved to another
    // frame; kSnapshotLists leaves them out for that reason.
    nearTiles.AttachBuffer(m_nearTileStorage, kNearTileSlots);
    farTiles.AttachBuffer(m_farTileStorage, kFarTileSlots);
    for (Array<SpriteItem>& layer : sprites)
        layer = Array<SpriteItem>(kMEMTAG_SceneGraph);
    m_arena = withArena ? TakeArena() : nullptr;
}

SceneFrame::SceneFrame(SceneFrame& drawn) : SceneFrame(false, false) {
    // Destroys what drawn still holds but does not rewind the arena, so drawn must have been Reset
    // before; otherwise new objects would be placed after its old ones.
    drawn.Empty(false);
    for (Array<RenderSnapshot*> SceneFrame::*list : kSnapshotLists)
        this->*list = static_cast<Array<RenderSnapshot*>&&>(drawn.*list);
    shadowCasters = static_cast<Array<ShadowCasterRecord*>&&>(drawn.shadowCasters);
    for (int32_t layer = 0; layer < kSpriteLayerCount; ++layer)
        sprites[layer] = static_cast<Array<SpriteItem>&&>(drawn.sprites[layer]);
    m_arena = drawn.m_arena;
    // Without this, drawn's destructor would return to the pool an arena this frame now uses.
    drawn.m_arena = nullptr;
}

SceneFrame::~SceneFrame() {
    // The render loop resets a drawn frame before it drops it: an arena
    // already rewound keeps the pages that frame used for the next frame on
    // it (trimmed again it would fault them in anew every frame).
    Empty(m_arena == nullptr || m_arena->Offset() > 0);
    // The grid is heap-allocated and survives Reset, so it is freed only with the frame.
    delete localLightGrid;
    // Comes after Empty, whose destructors still touch objects inside the arena; once returned,
    // another frame may take it.
    if (m_arena != nullptr)
        ReturnArena(m_arena);
}

// Calls destructors without freeing, as the memory belongs to the arena. Only these four lists are
// walked, so a snapshot also listed in, say, drawables is destroyed once. They are not cleared
// here: Empty must do so before this runs again.
void SceneFrame::DestroySnapshots() {
    for (Array<RenderSnapshot*>* list : {&decals, &staticMeshes, &dynamicMeshes, &particles})
        for (RenderSnapshot* snapshot : *list)
            if (snapshot != nullptr)
                snapshot->~RenderSnapshot();
    for (Material* copy : modifiedMaterials)
        copy->~Material();
    modifiedMaterials.ClearKeepStorage();
}

void SceneFrame::DestroyTaskArray() {
    for (FrameTask* task : localLightTasks)
        if (task != nullptr)
            task->~FrameTask();
}

void SceneFrame::Reset() { Empty(true); }

void SceneFrame::NoteMeshDrawn(const Mesh& mesh, bool colour) {
    ++meshDraws;
    // Consecutive draws of one mesh (its passes) are kept once.
    if (colour && (drawnMeshes.IsEmpty() || drawnMeshes[drawnMeshes.Count() - 1] != &mesh))
        drawnMeshes.PushBack(&mesh);
}

// Works on a copy, leaving the draw order intact. Colour draws of A, A, B, A are noted as A, B, A;
// sorted to A, A, B, they give 2.
uint32_t SceneFrame::DistinctMeshesDrawn() const {
    std::vector<const Mesh*> meshes(drawnMeshes.begin(), drawnMeshes.end());
    std::sort(meshes.begin(), meshes.end());
    return uint32_t(std::unique(meshes.begin(), meshes.end()) - meshes.begin());
}

void SceneFrame::Empty(bool trimArena) {
    DestroySnapshots();
    DestroyParticleCopies();
    // The light arrays and the task array give their storage back;
    // ReserveLights takes it again for the next frame.
    DestroyTaskArray();
    // The flag must go off before Clear, or the array would keep its storage.
    pointLights.SetKeepCapacity(false);
    pointLights.Clear();
    projectedLights.SetKeepCapacity(false);
    projectedLights.Clear();
    localLightTasks.Clear();
    for (Array<RenderSnapshot*> SceneFrame::*list : kSnapshotLists)
        (this->*list).ClearKeepStorage();
    nearTiles.ClearKeepStorage();
    farTiles.ClearKeepStorage();
    shadowCasters.ClearKeepStorage();
    // Must precede the arena rewind, as each task is handed this frame while it settles its hidden
    // instances.
    ReleaseSceneTasks();
    for (Array<SpriteItem>& layer : sprites)
        layer.ClearKeepStorage();
    SetFlashSnapshot(nullptr);
    text.Clear();
    terrain = nullptr;
    oceanMesh = OceanMesh();
    includerBoxes = nullptr;
    includerCount = 0;
    synchronousLoads = 0;
    meshDraws = 0;
    drawnMeshes.Clear();
    // By now every destructor has run and the lists no longer point into the arena.
    if (m_arena != nullptr && trimArena)
        m_arena->Reset();
    dispatchers[0] = nullptr;
    dispatchers[1] = nullptr;
    for (int32_t& light : lastBoundLights)
        light = -1;
    screenCopies = 0;
    environmentBlends = 0;
    hasCamera = false;
    lightCount = 0;
}

void SceneFrame::DestroyParticleCopies() {
    particleData.ForEach([](uint32_t, ParticleSystemData* copy) { copy->~ParticleSystemData(); });
    particleData.Clear();
}

const ParticleSystemData* SceneFrame::GetParticleData(uint32_t handle) {
    if (ParticleSystemData* copy = particleData.Find(handle))
        return copy;
    const ParticleSystemData* data = ParticleSystemData::FromRef(ParticleSystemDataRef(handle));
    if (data == nullptr)
        return nullptr;
    ParticleSystemData* copy = Place<ParticleSystemData>(*data);
    // The failure is not cached, so each later request for this handle tries again and counts
    // again.
    if (copy == nullptr) {
        ++particleDataFailures;
        return nullptr;
    }
    particleData.Insert(handle, copy);
    return copy;
}

void SceneFrame::StampParticleData() {
    stages |= kStage_StampParticleData;
    particleData.ForEach([](uint32_t, ParticleSystemData* copy) {
        for (const TextureRef* texture : {&copy->albedo, &copy->normal, &copy->sparkle})
            RenderResidency::StampTextureUsed(texture->Value());
    });
}

// The cursor starts one byte past the guard, so the first slice does not trip over it, while a
// slice that wraps round and reaches it does.
void SceneFrame::TakeRing(VertexBufferRecord* buffer, uint32_t bytes, uint32_t cursor) {
    ring = buffer;
    ringBytes = buffer != nullptr ? bytes : 0;
    ringGuard = cursor;
    ringCursor = cursor + 1;
}

// Example with a 1000-byte ring taken at cursor 100: the guard is 100 and the cursor 101. 60 bytes
// at stride 20 start at 120 and end at 180. A following 900 bytes would end at 1080, so they wrap
// to 0 to 900, cover the guard and get null. A refusal leaves the cursor and offset unchanged.
VertexBufferRecord* SceneFrame::AllocDynamicVertices(uint32_t bytes, uint32_t stride, uint32_t& offset) {
    if (ring == nullptr) {
        offset = ringCursor;
        ringCursor += bytes;
        return nullptr;
    }
    // A stride of zero counts as one, avoiding a division by zero; the 64-bit sums below cannot
    // overflow for 32-bit sizes.
    const uint64_t step = stride > 0 ? stride : 1;
    uint64_t from = ringCursor;
    uint64_t start = (from + step - 1) / step * step;
    // No slice is split across the end. Offset 0 is a multiple of any stride, so it needs no
    // rounding.
    if (start + bytes > ringBytes) {
        from = 0;
        start = 0;
    }
    // A slice larger than the whole ring still fails here after wrapping to 0.
    const uint64_t end = start + bytes;
    // The padding before the slice counts: the guard may not lie in it.
    if (end > ringBytes || (ringGuard >= from && ringGuard < end))
        return nullptr;
    offset = uint32_t(start);
    ringCursor = uint32_t(end);
    return ring;
}

void SceneFrame::ReserveLights(uint32_t pointCount, uint32_t projectedCount) {
    pointLights.Reserve(pointCount);
    pointLights.SetKeepCapacity(true);
    projectedLights.Reserve(projectedCount);
    projectedLights.SetKeepCapacity(true);
}

// Adds no reference of its own. Passing the snapshot already held is sound if the caller brings a
// second reference: the release drops one and the frame keeps the other.
void SceneFrame::SetFlashSnapshot(FlashRenderSnapshot* snapshot) {
    FlashRenderSnapshot* old = flashSnapshot;
    flashSnapshot = snapshot;
    if (old != nullptr)
        old->Release();
}

void SceneFrame::AttachSceneTask(SceneTask* task) {
    // A negative result means the task was not stored; the reference was handed over all the same,
    // so it is released here rather than leaked.
    if (task != nullptr && sceneTasks.PushBack(task) < 0)
        task->Release();
}

void SceneFrame::ReleaseSceneTasks() {
    for (SceneTask* task : sceneTasks) {
        // Must come before Release, which may drop the last reference to the task. Entries are not
        // null, since AttachSceneTask refuses null.
        task->ReleaseHiddenForFrame(*this);
        task->Release();
    }
    // Emptying the list makes a second call, such as the one from Empty, release nothing twice.
    sceneTasks.ClearKeepStorage();
}

}  // namespace Yx
