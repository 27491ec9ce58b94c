// The tracker's life, its frames and its inspection; the counts are in
// render_residency_refs.cpp, the material lists in
// render_residency_materials.cpp, the render thread's sweep and eviction in
// render_residency_sweep.cpp.
#include "render/scene/render_residency.h"

#include <atomic>
#include <mutex>

#include "render/device/graphics_manager.h"
#include "render/device/render_pool.h"
#include "render/device/texture.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency_internal.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Kept outside the tracker, so it can be set before Create and keeps its value through Destroy.
std::atomic<bool> g_coarseDetail{false};

// Answers false for every request, whatever the arguments.
bool NoBudget(uint64_t, uint32_t, uint32_t) { return false; }

}  // namespace

void RenderResidency::Create() {
    if (Instance() != nullptr)
        return;
    // The release store publishes the pointer only after the tracker is fully constructed. A
    // second Create returns above and keeps the existing counts.
    g_residency.store(new Residency, std::memory_order_release);
    if (RenderPool* pool = Pool())
        pool->SetBudgetCallback(&NoBudget);
}

void RenderResidency::Destroy() {
    Residency* r = Instance();
    if (r == nullptr)
        return;
    // Must run while the instance is still published, since it works through the tracker. The
    // pointer is then cleared before the list entries and the tracker are freed, so later callers
    // of Instance get null rather than freed memory.
    ForgetAll();
    g_residency.store(nullptr, std::memory_order_release);
    for (auto& entry : r->lists)
        DestroyListEntry(entry.key, entry.value);
    delete r;
}

bool RenderResidency::Exists() { return Instance() != nullptr; }

void RenderResidency::AdvanceFrame() {
    if (Residency* r = Instance())
        r->frame.fetch_add(1, std::memory_order_relaxed);
    // The global frame advances even without a tracker, so the two counters can differ: after ten
    // frames without one, a new tracker starts its own count while the global frame is already ten
    // ahead.
    SetTextureResidencyFrame(TextureResidencyFrame() + 1);
}

uint32_t RenderResidency::Frame() {
    Residency* r = Instance();
    return r != nullptr ? r->frame.load(std::memory_order_relaxed) : 0;
}

uint32_t RenderResidency::GlobalFrame() { return TextureResidencyFrame(); }

uint32_t RenderResidency::UpdateCount() {
    Residency* r = Instance();
    return r != nullptr ? r->updates.load(std::memory_order_relaxed) : 0;
}

void RenderResidency::SetCoarseDetail(bool on) { g_coarseDetail.store(on, std::memory_order_relaxed); }

bool RenderResidency::CoarseDetail() { return g_coarseDetail.load(std::memory_order_relaxed); }

Array<uint32_t> RenderResidency::QueuedEntries() {
    Array<uint32_t> out;
    if (Residency* r = Instance()) {
        // The queue is copied under its lock, so the caller gets a consistent snapshot that later
        // pushes and sweeps don't change.
        std::lock_guard hold(r->queueLock);
        out = r->queue;
    }
    return out;
}

uint32_t RenderResidency::TrackedMeshSetCount() {
    Residency* r = Instance();
    // Read without a lock, so call it from the thread that holds the device.
    return r != nullptr ? r->meshSets.Count() : 0;
}

bool RenderResidency::MaterialListEntry(const MaterialList* list, ListEntryState& state) {
    Residency* r = Instance();
    if (r == nullptr)
        return false;
    std::lock_guard hold(r->listLock);
    // The cast only matches the table's key type; the list is not modified. When no entry is
    // found, state is left as the caller passed it.
    ListEntry** found = r->lists.Find(const_cast<MaterialList*>(list));
    if (found == nullptr)
        return false;
    const ListEntry& entry = **found;
    state = {entry.count, entry.lastUsedFrame, entry.requested, entry.ready, entry.textures.Count()};
    return true;
}

bool RenderResidency::TextureCounts(uint32_t textureRef, uint32_t& renderCount, uint32_t& lastUsedFrame) {
    Rs_InstanceMgr* resources = Resources();
    // The row type is checked first because the cast below is valid only for texture rows.
    if (resources == nullptr || RowType(*resources, textureRef) != &TextureRowType())
        return false;
    auto* texture = static_cast<Texture*>(AnyInstance(*resources, textureRef));
    if (texture == nullptr)
        return false;
    Residency* r = Instance();
    std::unique_lock<std::mutex> hold;
    // Taken only after the resource lookups, in keeping with the lock order. Without a tracker
    // there are no stripes, and the counts are read unlocked.
    if (r != nullptr)
        hold = std::unique_lock(r->stripes[StripeOf(textureRef)].lock);
    // Counts between 1 and more change without the stripe lock, so the read must be atomic even
    // while holding it. The mask strips the flag bit that shares the word with the count.
    renderCount = std::atomic_ref<uint32_t>(texture->residency[0].renderCount).load(std::memory_order_relaxed) &
                  ~kRenderCountHoldsRow;
    lastUsedFrame = std::atomic_ref<uint32_t>(texture->residency[0].lastUsedFrame).load(std::memory_order_relaxed);
    return true;
}

}  // namespace Yx
