// The render thread's side: the release queue's sweep, the level masks and
// the held lists' progress, eviction, making room in the render pool and
// forgetting every count.
#include <atomic>
#include <mutex>

#include "core/array.h"
#include "platform/os/os_sync.h"
#include "render/device/graphics_manager.h"
#include "render/device/mesh.h"
#include "render/device/mesh_set.h"
#include "render/device/render_pool.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "render/scene/render_residency.h"
#include "render/scene/render_residency_internal.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

std::atomic<uint64_t> g_lastRoom{0};
std::atomic<uint64_t> g_roomRequested{0};
std::mutex g_roomStatsLock;
// Guarded by g_roomStatsLock, because the struct is copied as a whole and a reader must not see
// fields of two requests mixed.
RenderResidency::RoomStats g_roomStats;

bool RowLocked(Rs_InstanceMgr& resources, uint32_t handle) { return resources.LockCount(RsRefRow(handle)) != 0; }

// Under the stripe lock: whether a count is at 0, and whether the sweep
// takes over the resource reference it held (clearing the mark).
bool TakeHeldRow(uint32_t& word, bool& zero) {
    // Atomic: a texture's count may move from 1 up without the lock (never
    // from 0, so a count seen at 0 here stays at 0).
    std::atomic_ref<uint32_t> count(word);
    const uint32_t now = count.load(std::memory_order_relaxed);
    // The mark is taken at most once. If a texture was queued twice, the first entry finds count 0
    // with the mark set and clears it; the second still reports zero but answers false, so the
    // resource reference is dropped once.
    zero = CountOf(now) == 0;
    const bool held = zero && HoldsRow(now) != 0;
    if (held)
        count.store(now & ~kRenderCountHoldsRow, std::memory_order_relaxed);
    return held;
}

// Tests every bit except the holds-row mark, so a word with any other bit set is not idle. The age
// must be exceeded: with age 0, something whose Age is 0 is kept.
bool Idle(uint32_t renderCount, uint32_t lastUsed, uint32_t now, uint32_t age) {
    return (renderCount & ~kRenderCountHoldsRow) == 0 && RenderResidency::Age(now, lastUsed) > age;
}

void UnloadUnlessLocked(Rs_InstanceMgr& resources, uint32_t handle, const Rs_Descriptor& type) {
    if (!RowLocked(resources, handle))
        resources.UnloadInstance(RsRefRow(handle), type, true, false, false);
}

}  // namespace

// Settles the queued releases on the device thread, which alone may touch meshSets. A queue entry
// is only a hint: the count may have risen again since, so each one is tested anew under its
// stripe lock before anything is given up.
void RenderResidency::Sweep() {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr || resources == nullptr || r->sweeping)
        return;
    r->sweeping = true;
    uint32_t inlineEntries[64];
    Array<uint32_t> entries(inlineEntries, 64, kMEMTAG_SceneGraph);
    {
        // The queue is copied and its lock let go before any entry is handled. ReleaseLODRefs
        // takes the queue lock while holding a stripe lock, so taking a stripe lock here under the
        // queue lock would reverse that order and could deadlock. Later entries wait for the next
        // sweep.
        std::lock_guard hold(r->queueLock);
        entries.Append(r->queue.Data(), r->queue.Count());
        r->queue.ClearKeepStorage();
    }
    for (uint32_t word : entries) {
        // Undoes the packing of Enqueue: row in the low 24 bits, kind in the next 4, level in the
        // top 4. A word 0x21000005 is row 5, kind 1, level 2.
        const uint32_t handle = RsRefFromRow(word & kMaxQueuedRow);
        const uint32_t kind = (word >> kKindShift) & 0xF;
        const uint32_t level = word >> kLevelShift;
        // AddLODRefs may run on other threads, so it queues the set and the table is changed here.
        if (kind == kTrackMeshSet) {
            if (MeshSet* set = MeshSetOf(*resources, handle))
                r->meshSets.Set(handle, set);
        } else if (kind == kLevelReleased) {
            MeshSet* const* tracked = r->meshSets.Find(handle);
            MeshSet* set = tracked != nullptr ? *tracked : MeshSetOf(*resources, handle);
            if (set == nullptr || level >= MeshSet::kMaxLevels)
                continue;
            const uint32_t mesh = set->levels[level].mesh.Value();
            bool zero = false;
            bool heldRow = false;
            bool allZero = true;
            {
                // The mark and the counts of all levels are read under one lock, so they belong to
                // the same moment. The resource calls come after the block, since the row lock
                // must not be taken under a stripe lock.
                std::lock_guard hold(r->stripes[StripeOf(handle)].lock);
                heldRow = TakeHeldRow(set->levels[level].renderCount, zero);
                for (const LODData& slot : set->levels)
                    allZero = allZero && CountOf(slot.renderCount) == 0;
            }
            if (!zero)
                continue;
            // Nobody wants this level any more, so a mesh that is not loaded is given up at once;
            // a loaded one is left alone by this step.
            if (RowType(*resources, mesh) == &MeshRowType() && !RsRefBase(mesh).IsLoaded())
                UnloadUnlessLocked(*resources, mesh, MeshRowType());
            // AddLODRefs queues the set for tracking again when a level starts while all counts
            // are 0.
            if (allZero)
                r->meshSets.Remove(handle);
            if (heldRow && RowType(*resources, mesh) == &MeshRowType())
                AdjustResourceRef(*resources, mesh, -1);
        } else if (kind == kTextureReleased) {
            // From the test for 0 to the unload, no reference may be added
            // to the object being destroyed.
            OsLock alive(resources->RowLock());
            auto* texture = static_cast<Texture*>(AnyInstance(*resources, handle));
            // Stays true when the row has no object: there is no count to consult, and a row
            // without a loaded texture can still be unloaded.
            bool zero = true;
            bool heldRow = false;
            if (texture != nullptr) {
                std::lock_guard hold(r->stripes[StripeOf(handle)].lock);
                heldRow = TakeHeldRow(texture->residency[0].renderCount, zero);
            }
            if (!zero)
                continue;
            if (RowType(*resources, handle) == &TextureRowType() && !RsRefBase(handle).IsLoaded())
                UnloadUnlessLocked(*resources, handle, TextureRowType());
            // This locks the row lock a second time while alive holds it, so the code depends on
            // that lock being recursive.
            if (heldRow)
                AdjustResourceRef(*resources, handle, -1);
        }
    }
    r->sweeping = false;
}

// Brings the tracked mesh sets and held lists up to date. A set is seen here only once Sweep has
// handled its tracking entry, so a level counted since the last sweep is not requested yet.
void RenderResidency::Update() {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr || resources == nullptr)
        return;
    for (auto& tracked : r->meshSets) {
        MeshSet& set = *tracked.value;
        uint32_t counts[MeshSet::kMaxLevels];
        {
            // The counts are copied so that the loading requests below run without the stripe
            // lock.
            std::lock_guard hold(r->stripes[StripeOf(tracked.key)].lock);
            for (uint32_t j = 0; j < MeshSet::kMaxLevels; ++j)
                counts[j] = CountOf(set.levels[j].renderCount);
        }
        uint8_t resident = 0;
        // The clamp keeps j inside counts and levels whatever levelCount says.
        const uint32_t levels = set.levelCount < MeshSet::kMaxLevels ? set.levelCount : MeshSet::kMaxLevels;
        for (uint32_t j = 0; j < levels; ++j) {
            const RsRef<Mesh>& mesh = set.levels[j].mesh;
            if (mesh.IsLoaded()) {
                // A loaded level gets its bit whether or not it is counted: levels 0 and 2 loaded
                // give 0b101, which is 5.
                resident |= uint8_t(1u << j);
            } else if (counts[j] != 0 && RowType(*resources, mesh.Value()) == &MeshRowType() &&
                       NotRequestedOrPlaceholder(*resources, mesh.Value())) {
                resources->RequestInstance(mesh.Row(), MeshRowType(), kLoadPriority, false, false, false);
            }
        }
        set.residentLevels = resident;
    }
    std::lock_guard hold(r->listLock);
    r->updates.fetch_add(1, std::memory_order_relaxed);
    // Entries without a hold are skipped; their textures were given back, and an update would take
    // references again.
    for (auto& entry : r->lists)
        if (entry.value->count > 0)
            UpdateListEntry(*r, *entry.key, *entry.value);
}

// Unloads meshes of tracked sets and registered textures that are idle for more than age frames,
// then drops lists nobody holds. Rows with a lock count keep their instances.
void RenderResidency::EvictUnused(uint32_t age) {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr || resources == nullptr)
        return;
    const uint32_t now = GlobalFrame();
    for (auto& tracked : r->meshSets) {
        for (LODData& slot : tracked.value->levels) {
            const uint32_t mesh = slot.mesh.Value();
            if (RowType(*resources, mesh) != &MeshRowType())
                continue;
            bool idle;
            {
                std::lock_guard hold(r->stripes[StripeOf(tracked.key)].lock);
                idle = Idle(slot.renderCount, slot.lastUsedFrame, now, age);
            }
            if (idle)
                UnloadUnlessLocked(*resources, mesh, MeshRowType());
        }
    }
    if (GraphicsManager* graphics = GraphicsManager::Get()) {
        Array<Texture*> textures(kMEMTAG_SceneGraph);
        graphics->Textures().CopyAll(textures);
        for (Texture* texture : textures) {
            const uint32_t handle = texture->ownRef;
            OsLock alive(resources->RowLock());
            // The array is a copy, so the row may by now belong to another object. The row lock,
            // which AddRefs also takes, is held from this check to the unload, so no reference can
            // be added in between.
            if (RowType(*resources, handle) != &TextureRowType() || AnyInstance(*resources, handle) != texture)
                continue;
            bool idle;
            {
                std::lock_guard hold(r->stripes[StripeOf(handle)].lock);
                Texture::Residency& words = texture->residency[0];
                idle = Idle(std::atomic_ref<uint32_t>(words.renderCount).load(std::memory_order_relaxed),
                            std::atomic_ref<uint32_t>(words.lastUsedFrame).load(std::memory_order_relaxed), now, age);
            }
            if (idle)
                UnloadUnlessLocked(*resources, handle, TextureRowType());
        }
    }
    std::lock_guard hold(r->listLock);
    // Lists are aged by the tracker's own frame counter, the one ReleaseMaterialList stamps them
    // with, and not by GlobalFrame.
    const uint32_t frame = r->frame.load(std::memory_order_relaxed);
    Array<MaterialList*> dead(kMEMTAG_SceneGraph);
    for (auto& entry : r->lists)
        if (entry.value->count == 0 && Age(frame, entry.value->lastUsedFrame) > age)
            dead.PushBack(entry.key);
    // Removal waits until the walk over the table is done. The entry is fetched before its slot
    // goes, and the key is removed before the list's reference is dropped.
    for (MaterialList* list : dead) {
        ListEntry* entry = *r->lists.Find(list);
        r->lists.Remove(list);
        DestroyListEntry(list, entry);
    }
}

// Tries ever harsher steps until one free block of the wanted size exists: eviction at falling
// ages, flushing deferred releases, eviction at age 0, and last compaction. Without a pool the
// largest block counts as 0, so a request above 0 bytes fails.
bool RenderResidency::MakeRoom(uint64_t bytes) {
    g_lastRoom.store(bytes, std::memory_order_relaxed);
    g_roomRequested.fetch_add(bytes, std::memory_order_relaxed);
    RoomStats stats;
    RenderPool* pool = Pool();
    auto largest = [pool] { return pool != nullptr ? pool->GetLargestFreeBlock() : 0; };
    auto flush = [&stats] {
        ++stats.flushes;
        if (GraphicsManager* graphics = GraphicsManager::Get())
            graphics->FlushDeferredReleases();
    };
    uint32_t age = kFirstAge;
    for (;;) {
        EvictUnused(age);
        ++stats.evictions;
        stats.lastAge = age;
        // Bytes waiting for a deferred release count as room here, which is why a flush may be
        // needed afterwards. This is a total, possibly in pieces, so the largest block is tested
        // separately.
        const uint64_t room = pool != nullptr ? pool->FreeBytes() + pool->BytesWaiting() : 0;
        if (room >= bytes + kRoomSlack || age == 0)
            break;
        // The test keeps the unsigned age from wrapping below 0. Starting at 10 with a step of 4,
        // the ages would be 10, 6, 2 and 0, and the round at 0 is the last.
        age = age <= kAgeStep ? 0 : age - kAgeStep;
    }
    if (largest() < bytes) {
        flush();
        if (largest() < bytes) {
            EvictUnused(0);
            ++stats.evictions;
            flush();
            if (largest() < bytes) {
                stats.compacted = true;
                if (pool != nullptr)
                    pool->Compact(true);
            }
        }
    }
    {
        // The figures are gathered in a local and published in one go.
        std::lock_guard hold(g_roomStatsLock);
        g_roomStats = stats;
    }
    // Measured again, since even compaction may not have produced a large enough block.
    return largest() >= bytes;
}

void RenderResidency::ForgetAll() {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr)
        return;
    // Must come first: the sweep reads the counts and holds-row marks that the stores below
    // overwrite as whole words.
    Sweep();
    const uint32_t forgotten = GlobalFrame() - kRenderFrameLag;
    if (GraphicsManager* graphics = GraphicsManager::Get()) {
        Array<Texture*> textures(kMEMTAG_SceneGraph);
        graphics->Textures().CopyAll(textures);
        for (Texture* texture : textures) {
            std::lock_guard hold(r->stripes[StripeOf(texture->ownRef)].lock);
            // Atomic even under the stripe lock, because AddRefs and ReleaseRefs may change a
            // count above 0 without that lock.
            std::atomic_ref<uint32_t>(texture->residency[0].renderCount)
                .store(kRenderCountUncounted, std::memory_order_relaxed);
            std::atomic_ref<uint32_t>(texture->residency[0].lastUsedFrame).store(forgotten, std::memory_order_relaxed);
        }
    }
    for (auto& tracked : r->meshSets) {
        for (LODData& slot : tracked.value->levels) {
            {
                std::lock_guard hold(r->stripes[StripeOf(tracked.key)].lock);
                slot.renderCount = kRenderCountUncounted;
                slot.lastUsedFrame = forgotten;
            }
            // Loaded meshes go too, unless their row is locked. Without the resource manager the
            // counts are still reset and only the unloading is left out.
            if (resources != nullptr && RowType(*resources, slot.mesh.Value()) == &MeshRowType())
                UnloadUnlessLocked(*resources, slot.mesh.Value(), MeshRowType());
        }
        // The set stays tracked, so the next Update works the mask out again from what is still
        // loaded.
        tracked.value->residentLevels = 0;
    }
}

uint64_t RenderResidency::LastRoomRequest() { return g_lastRoom.load(std::memory_order_relaxed); }

// The sum over all MakeRoom calls, failed ones included, since each adds its bytes on entry.
uint64_t RenderResidency::RoomRequested() { return g_roomRequested.load(std::memory_order_relaxed); }

RenderResidency::RoomStats RenderResidency::LastRoomStats() {
    std::lock_guard hold(g_roomStatsLock);
    return g_roomStats;
}

}  // namespace Yx
