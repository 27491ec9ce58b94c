/*
 * Keeps freed render memory alive for two FreePending calls and does the bookkeeping of an
 * optional compacting region. Free queues a block in a newer list; FreePending ages the newer
 * lists into the older ones and releases what was already old. Ranges that a full compaction moved
 * away from join the same queue. Update turns the reported byte counts and queued references into
 * budget calls, compactions and repeated requests, while FlushPending releases hold groups and
 * folds the frame counters into the totals. One non-recursive mutex guards this state, so code
 * holding it must not call a method that locks again.
 */
#include "render/device/render_pool.h"

#include <atomic>
#include <utility>

#include "core/memory.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_random.h"
#include "resources/resource_settings.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"

namespace Yx {

namespace {

std::atomic<RenderPool*> g_pool{nullptr};

// Tracked resources compare by the reference's valid bit and row.
constexpr uint32_t kTrackedKeyMask = ~uint32_t(0xE);

}  // namespace

RenderPool::RenderPool(GraphicsManager* graphics)
    : m_graphics(graphics),
      m_newerRanges(kMEMTAG_Graphics),
      m_olderRanges(kMEMTAG_Graphics),
      m_newerBlocks(kMEMTAG_Graphics),
      m_olderBlocks(kMEMTAG_Graphics),
      m_reRequests(kMEMTAG_Graphics),
      m_tracked(kMEMTAG_Graphics),
      m_pendingGroups(kMEMTAG_Graphics),
      m_releasedGroups(kMEMTAG_Graphics) {
    g_pool.store(this);
}

RenderPool::~RenderPool() {
    RenderPool* self = this;
    // Clears the pointer only if it still names this pool; one made later stays published.
    g_pool.compare_exchange_strong(self, nullptr);
    m_allocator.reset();
    for (const Array<HeapBlock>* list : {&m_olderBlocks, &m_newerBlocks})
        for (const HeapBlock& block : *list)
            Memory::Free(block.block);
}

RenderPool* RenderPool::Get() { return g_pool.load(); }

std::unique_ptr<RangeAllocator> RenderPool::InstallRangeAllocator(std::unique_ptr<RangeAllocator> allocator) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::swap(m_allocator, allocator);
    return allocator;
}

RenderPool::BudgetFn RenderPool::SetBudgetCallback(BudgetFn callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_budget, callback);
}

// A configured 0 is kept, unlike a negative value. Update's size gate then passes for a region of
// any size and its compaction test is never true, since no unsigned size is below 0.
uint64_t RenderPool::BudgetUnit() {
    const int64_t configured = RequiredResourceMem();
    return configured < 0 ? kDefaultBudgetUnit : uint64_t(configured);
}

void RenderPool::Free(void* block) {
    if (block == nullptr)
        return;
    if (m_allocator != nullptr && m_allocator->Contains(block)) {
        // The owner is going away while the range still sits in the region, so a compaction in the
        // meantime must not call back into it.
        m_allocator->SetCallback(block, nullptr, nullptr);
        const uint64_t size = m_allocator->GetSize(block);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clamped at 0 because users report allocations separately through AddBytesInUse: freeing
        // 300 bytes with 200 counted gives 0 and no wrap-around.
        m_bytesInUse = m_bytesInUse > size ? m_bytesInUse - size : 0;
        m_bytesWaiting += size;
        m_newerRanges.PushBack(block);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_newerBlocks.PushBack({block, kMEMTAG_Mesh});
}

// A block freed before call 1 sits in the newer list, call 1 makes it older, and call 2 takes it
// into the local list and frees it. Working on local lists lets the allocator and heap calls run
// without the lock.
void RenderPool::FreePending() {
    Array<void*> ranges(kMEMTAG_Graphics);
    Array<HeapBlock> blocks(kMEMTAG_Graphics);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_allocator != nullptr) {
            ranges = std::move(m_olderRanges);
            m_olderRanges = std::move(m_newerRanges);
            m_newerRanges = Array<void*>(kMEMTAG_Graphics);
        }
        blocks = std::move(m_olderBlocks);
        m_olderBlocks = std::move(m_newerBlocks);
        m_newerBlocks = Array<HeapBlock>(kMEMTAG_Graphics);
    }
    uint64_t returned = 0;
    for (void* range : ranges)
        returned += m_allocator->Free(range);
    if (returned != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytesWaiting = m_bytesWaiting > returned ? m_bytesWaiting - returned : 0;
    }
    for (const HeapBlock& block : blocks)
        Memory::Free(block.block);
}

bool RenderPool::VetoNothing(void*, const void*) { return false; }

void RenderPool::BetweenPasses(void* context) {
    auto* pool = static_cast<RenderPool*>(context);
    // The recorded context doubles as a switch: without a first render context Compact leaves it
    // null and nothing is flushed between passes.
    if (pool->m_compactionContext != nullptr && pool->m_graphics != nullptr)
        pool->m_graphics->FlushDeferredReleases();
}

uint64_t RenderPool::Compact(bool full) {
    if (m_allocator == nullptr)
        return 0;
    if (full && m_graphics != nullptr)
        m_graphics->FlushDeferredReleases();
    m_compactionContext = m_graphics != nullptr ? m_graphics->FirstRenderContext() : nullptr;
    Array<void*> moved(kMEMTAG_Graphics);
    RangeAllocator::CompactRequest request;
    request.full = full;
    request.veto = &RenderPool::VetoNothing;
    request.betweenPasses = &RenderPool::BetweenPasses;
    request.context = this;
    request.moved = full ? &moved : nullptr;
    request.stamp = m_graphics != nullptr ? uint32_t(m_graphics->FrameCount()) : 0;
    const uint64_t result = m_allocator->Compact(request);
    // Ranges moved away from wait like freed ones: a frame in flight may
    // still read them.
    uint64_t movedBytes = 0;
    for (void* range : moved)
        movedBytes += m_allocator->GetSize(range);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Joining the newer list gives moved ranges the full two FreePending calls. Bytes in use
        // stay unchanged, because the data lives on at its new place.
        m_newerRanges.Append(moved.Data(), moved.Count());
        m_bytesWaiting += movedBytes;
    }
    m_compactionContext = nullptr;
    if (full && m_graphics != nullptr)
        m_graphics->FlushDeferredReleases();
    return result;
}

void RenderPool::Update() {
    const uint64_t unit = BudgetUnit();
    const uint64_t size = m_allocator != nullptr ? m_allocator->Size() : 0;
    // With the default unit of 4 MiB, a region under 16 MiB, or no allocator, ends the frame's
    // work here, re-requests included.
    if (size < 4 * unit)
        return;
    BudgetFn budget = nullptr;
    uint64_t required = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied under the lock and called after it, so the callback may use pool methods that
        // lock.
        budget = m_budget;
        required = m_runningTotals[0] + m_frameCounters[0];
    }
    // One unit of headroom is added: 10 MiB counted with a 4 MiB unit asks for 14 MiB, and nothing
    // counted asks for 4 MiB.
    required = required != 0 ? required + unit : unit;
    if (budget != nullptr)
        budget(required, 0, 0);
    if (m_allocator != nullptr && GetLargestFreeBlock() < unit * 3 / 4)
        Compact(true);
    if (ReRequestCount() == 0)
        return;
    // The renderer's own generator: the simulation's sequence must not move.
    if ((RenderRandomDraw() & kReRequestDrawMask) > kReRequestDrawLimit)
        return;
    uint32_t ref = kRsNullRef;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again, since the lock was released after ReRequestCount and the queue may have
        // changed.
        if (m_reRequests.IsEmpty())
            return;
        ref = m_reRequests[0];
        // Taken off the queue before it is checked, so a null reference or one whose row has no
        // descriptor is dropped and cannot block those behind it.
        m_reRequests.RemoveAt(0);
    }
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources == nullptr || !RsRefIsValid(ref))
        return;
    if (Rs_Descriptor* descriptor = resources->GetRowDescriptor(RsRefRow(ref)))
        resources->RequestInstance(RsRefRow(ref), *descriptor, kReRequestPriority, false, false, false);
}

void RenderPool::FlushPending() {
    Array<uint32_t> groups(kMEMTAG_Graphics);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        groups = std::move(m_pendingGroups);
        m_pendingGroups = Array<uint32_t>(kMEMTAG_Graphics);
        m_pairWords[0] = m_pairWords[1] = -1;
        for (uint32_t i = 0; i < 2; ++i) {
            // The sum Update uses is unaffected by the fold: a total of 100 and a frame count of
            // 20 become 120 and 0. This happens even with no group pending.
            m_runningTotals[i] += m_frameCounters[i];
            m_frameCounters[i] = 0;
        }
    }
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (groups.IsEmpty() || resources == nullptr)
        return;
    // Released without the lock, so the I/O manager's work cannot deadlock on the pool or hold up
    // threads calling Free.
    for (uint32_t group : groups)
        resources->Io()->ReleaseHeldRequests(group);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_tracked)
        entry.value.marker = 255;
    m_releasedGroups.Append(groups.Data(), groups.Count());
    ++m_flushCount;
}

uint64_t RenderPool::GetLargestFreeBlock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_allocator != nullptr ? m_allocator->GetLargestFreeBlock() : 0;
}

uint64_t RenderPool::FreeBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_allocator == nullptr)
        return 0;
    const uint64_t size = m_allocator->Size();
    return size > m_bytesInUse ? size - m_bytesInUse : 0;
}

uint64_t RenderPool::BytesWaiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytesWaiting;
}

uint64_t RenderPool::BytesInUse() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytesInUse;
}

void RenderPool::AddBytesInUse(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytesInUse += bytes;
}

uint32_t RenderPool::PendingCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_newerRanges.Count() + m_olderRanges.Count() + m_newerBlocks.Count() + m_olderBlocks.Count();
}

void RenderPool::AddHoldGroup(uint32_t group) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingGroups.PushBack(group);
}

void RenderPool::QueueReRequest(uint32_t resourceRef) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reRequests.PushBack(resourceRef);
}

void RenderPool::CountFrameBytes(uint32_t first, uint32_t second) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameCounters[0] += first;
    m_frameCounters[1] += second;
}

void RenderPool::TrackResource(uint32_t resourceRef) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // References that differ only in bits 1 to 3 share an entry: 0x1F and 0x11 both become 0x11.
    m_tracked.FindOrInsert(resourceRef & kTrackedKeyMask);
}

uint32_t RenderPool::PendingHoldGroupCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingGroups.Count();
}

uint32_t RenderPool::ReRequestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reRequests.Count();
}

int32_t RenderPool::ResourceMarker(uint32_t resourceRef) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const TrackedEntry* entry = m_tracked.Find(resourceRef & kTrackedKeyMask);
    return entry != nullptr ? entry->marker : -1;
}

uint64_t RenderPool::RunningTotal(uint32_t index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < 2 ? m_runningTotals[index] : 0;
}

uint32_t RenderPool::FrameCounter(uint32_t index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < 2 ? m_frameCounters[index] : 0;
}

int32_t RenderPool::PairWord(uint32_t index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index past 1 answers 0, which is also the words' value before the first FlushPending;
    // afterwards they hold -1.
    return index < 2 ? m_pairWords[index] : 0;
}

uint32_t RenderPool::FlushCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flushCount;
}

Array<uint32_t> RenderPool::ReleasedGroups() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releasedGroups;
}

}  // namespace Yx
