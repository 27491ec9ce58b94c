#include "core/memory.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/assert.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "platform/os/os_memory.h"

namespace Yx {
namespace {

// Block layout, from the raw heap block up:
//   [size word, 8 bytes][padding][header, 4 bytes][block ...]
// The header is {alignment, offset to the raw block, overhead, tag}. The size
// word lets Free and Realloc know the block's size without asking the heap;
// it sits in the overhead, so the header keeps its four bytes.
constexpr size_t kSizeWord = sizeof(uint64_t);
constexpr size_t kHeader = 4;

// A heap block is counted by two additions: its bytes, and one word holding
// the block count (low 28 bits) with the overhead bytes (high 36 bits). A
// block has at least 12 bytes of overhead, so the count (268 million live
// blocks of one tag) runs out before the overhead (64 GiB) does. The global
// total is summed when asked for.
constexpr int kCountBits = 28;
constexpr uint64_t kCountMask = (uint64_t(1) << kCountBits) - 1;

struct TagCounters {
    std::atomic<uint64_t> countAndOverhead;
    std::atomic<int64_t> bytes;
    std::atomic<int64_t> pageCount;
    std::atomic<int64_t> pageBytes;
};

// Heap blocks are counted per thread: each thread alone writes its own
// counters (a plain load and store, no locked instruction and no shared cache
// line) and readers sum every live thread's counters with what exited threads
// left behind. Sums wrap like the single counters did, so a thread that frees
// more than it allocated is no special case.
struct HeapCounters {
    std::atomic<uint64_t> countAndOverhead[kMemTagCount] = {};
    std::atomic<int64_t> bytes[kMemTagCount] = {};
    HeapCounters* next = nullptr;
    HeapCounters* prev = nullptr;
};

enum class ThreadCounting : uint8_t { Unregistered, Registered, Retired };

// Small blocks of the C heap are kept per thread after Free and handed out
// again by Alloc: most of the engine's blocks (messages, components, small
// arrays) are made and freed in bursts of one size, and a list of a few is
// far cheaper than the C heap's bins. Blocks are taken from the heap at the
// full size of their class, marked so in their size word, so any of the
// class can serve any request of it. Statistics count blocks in use only, as
// before. Address checking builds keep the C heap's own checks instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBlockCache = false;
#else
constexpr bool kBlockCache = true;
#endif
constexpr size_t kCacheStep = 16;
// What the C heap aligns every block to (and so every cached block).
constexpr size_t kClassAlignment = alignof(std::max_align_t);
static_assert(kClassAlignment >= kCacheStep && kClassAlignment % kCacheStep == 0);
constexpr uint32_t kCacheClasses = 32;  // raw blocks up to 512 bytes
constexpr uint32_t kCacheDepth = 64;    // blocks kept per class and thread
// Entities, their components and messages come and go by the thousand (a
// level loads, a domain is destroyed): blocks of these tags are kept far
// deeper, so the cache is their pool and a burst of frees rarely reaches the
// C heap's consolidation. Still bounded: a thread that frees what another
// allocates (a worker releasing messages the main thread made) would
// otherwise gather blocks without end.
constexpr uint32_t kPoolDepth = 16384;
constexpr bool PooledTag(uint32_t tag) { return tag == kMEMTAG_Entity || tag == kMEMTAG_Object; }
constexpr uint64_t kClassSized = uint64_t(1) << 63;

struct BlockCache {
    void* heads[kCacheClasses] = {};  // each block's first word links the next
    uint32_t counts[kCacheClasses] = {};
};

// Pooled blocks beyond a thread's depth move, a batch at a time under one
// lock, to lists every thread shares, and a thread whose own list of a class
// is empty takes a batch from there before it asks the C heap. The pool so
// keeps what the peak of these tags needed (a level's entities, made on one
// thread and perhaps destroyed on another) instead of passing bursts of
// thousands of frees and allocations through the C heap, and one thread
// that only frees still gathers no more than its depth.
constexpr uint32_t kBatch = 256;
struct SharedClass {
    std::mutex lock;
    // A batch is kBatch blocks linked as in BlockCache; the second word of
    // its first block links the next batch.
    void* batches = nullptr;
    std::atomic<uint32_t> count{0};
};
SharedClass g_shared[kCacheClasses];

void* BatchLink(void* block) {
    void* next;
    std::memcpy(&next, static_cast<void**>(block) + 1, sizeof next);
    return next;
}

void SetBatchLink(void* block, void* next) { std::memcpy(static_cast<void**>(block) + 1, &next, sizeof next); }

// Moves kBatch blocks of this thread's list of class cls to the shared list.
void GiveBatch(BlockCache& cache, uint32_t cls) {
    void* first = cache.heads[cls];
    void* last = first;
    for (uint32_t i = 1; i < kBatch; ++i)
        std::memcpy(&last, last, sizeof last);
    std::memcpy(&cache.heads[cls], last, sizeof(void*));
    void* const end = nullptr;
    std::memcpy(last, &end, sizeof end);
    cache.counts[cls] -= kBatch;
    SharedClass& shared = g_shared[cls];
    std::lock_guard<std::mutex> lock(shared.lock);
    SetBatchLink(first, shared.batches);
    shared.batches = first;
    shared.count.fetch_add(1, std::memory_order_relaxed);
}

// Refills this thread's empty list of class cls from the shared list.
bool TakeBatch(BlockCache& cache, uint32_t cls) {
    SharedClass& shared = g_shared[cls];
    if (shared.count.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard<std::mutex> lock(shared.lock);
    void* batch = shared.batches;
    if (!batch)
        return false;
    shared.batches = BatchLink(batch);
    shared.count.fetch_sub(1, std::memory_order_relaxed);
    cache.heads[cls] = batch;
    cache.counts[cls] = kBatch;
    return true;
}

// Constant-initialised and trivially destructible: valid before main and
// during every exit routine.
TagCounters g_tags[kMemTagCount];
std::mutex g_threadsLock;  // guards g_threads and folding into g_tags
HeapCounters* g_threads = nullptr;
// constinit: no guard on every access.
constinit thread_local HeapCounters t_counters;
constinit thread_local ThreadCounting t_counting = ThreadCounting::Unregistered;
constinit thread_local BlockCache t_cache;

void AddOwn(std::atomic<uint64_t>& counter, uint64_t delta) {
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

void AddOwn(std::atomic<int64_t>& counter, int64_t delta) {
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// Folds an exiting thread's counters into the shared ones, so that blocks it
// made and others free still sum to zero. Anything the thread frees or
// allocates after this (in later exit routines) is counted on the shared
// counters directly.
struct ThreadRetirer {
    ~ThreadRetirer() {
        std::lock_guard<std::mutex> lock(g_threadsLock);
        HeapCounters& own = t_counters;
        for (uint32_t tag = 0; tag < kMemTagCount; ++tag) {
            g_tags[tag].countAndOverhead.fetch_add(own.countAndOverhead[tag].load(std::memory_order_relaxed),
                                                   std::memory_order_relaxed);
            g_tags[tag].bytes.fetch_add(own.bytes[tag].load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        (own.prev ? own.prev->next : g_threads) = own.next;
        if (own.next)
            own.next->prev = own.prev;
        t_counting = ThreadCounting::Retired;
        // Cached blocks all come from the C heap.
        for (void*& head : t_cache.heads) {
            while (void* block = head) {
                std::memcpy(&head, block, sizeof head);
                std::free(block);
            }
        }
    }
};

void RegisterThread() {
    static thread_local ThreadRetirer retirer;  // its destructor runs at this thread's exit
    (void)retirer;
    std::lock_guard<std::mutex> lock(g_threadsLock);
    HeapCounters& own = t_counters;
    own.prev = nullptr;
    own.next = g_threads;
    if (g_threads)
        g_threads->prev = &own;
    g_threads = &own;
    t_counting = ThreadCounting::Registered;
}

std::atomic<OutOfMemoryFn> g_outOfMemory{nullptr};

void* CAllocate(size_t bytes) { return std::malloc(bytes); }
void CRelease(void* block) { std::free(block); }
constexpr SystemHeap kCHeap{&CAllocate, &CRelease};
std::atomic<const SystemHeap*> g_heap{&kCHeap};

void* Fail() {
    if (OutOfMemoryFn callback = g_outOfMemory.load())
        callback();
    return nullptr;
}

// A thread's first block, and blocks counted in its last exit routines.
[[gnu::noinline]] void CountShared(uint32_t tag, uint64_t packedDelta, int64_t bytesDelta);

void Count(uint32_t tag, int64_t sign, int64_t bytes, int64_t overhead) {
    const uint64_t packed = (uint64_t(overhead) << kCountBits) | 1;
    const uint64_t packedDelta = sign > 0 ? packed : uint64_t(0) - packed;
    if (t_counting != ThreadCounting::Registered) [[unlikely]] {
        CountShared(tag, packedDelta, sign * bytes);
        return;
    }
    AddOwn(t_counters.countAndOverhead[tag], packedDelta);
    AddOwn(t_counters.bytes[tag], sign * bytes);
}

void CountShared(uint32_t tag, uint64_t packedDelta, int64_t bytesDelta) {
    if (t_counting == ThreadCounting::Unregistered)
        RegisterThread();
    if (t_counting == ThreadCounting::Registered) {
        AddOwn(t_counters.countAndOverhead[tag], packedDelta);
        AddOwn(t_counters.bytes[tag], bytesDelta);
        return;
    }
    TagCounters& t = g_tags[tag];
    t.countAndOverhead.fetch_add(packedDelta, std::memory_order_relaxed);
    t.bytes.fetch_add(bytesDelta, std::memory_order_relaxed);
}

void CountPages(uint32_t tag, int64_t blocks, int64_t bytes) {
    TagCounters& t = g_tags[tag];
    t.pageCount.fetch_add(blocks, std::memory_order_relaxed);
    t.pageBytes.fetch_add(bytes, std::memory_order_relaxed);
}

uint32_t CheckedTag(uint32_t tag, const char* function) {
    if (tag < kMemTagCount)
        return tag;
    YX_ASSERT_MSG(tag < kMemTagCount, "memory tag out of range");
    Trace::Printf(TT_Core, TL_Error, "%s: memory tag %u out of range, counted as 0", function, tag);
    return kMEMTAG_Untagged;
}

struct BlockInfo {
    uint8_t* raw;
    size_t size;
    bool classSized;
    uint32_t alignment;
    uint32_t overhead;
    uint32_t tag;
};

// Reads a block's header; false (asserting) when it cannot be ours.
bool ReadBlock(const void* block, BlockInfo& info) {
    const uint8_t* header = static_cast<const uint8_t*>(block) - kHeader;
    info.alignment = header[0];
    const uint32_t offset = header[1];
    info.overhead = header[2];
    info.tag = header[3];
    const bool sane = info.alignment != 0 && (info.alignment & (info.alignment - 1)) == 0 &&
                      info.alignment <= Memory::kMaxAlignment && info.tag < kMemTagCount &&
                      offset >= kSizeWord + kHeader && offset <= info.overhead;
    if (!sane) {
        YX_ASSERT_MSG(sane, "not a block of Memory::Alloc, or its header was overwritten");
        Trace::Printf(TT_Core, TL_Error, "Memory: block %p has a damaged header; left alone", block);
        return false;
    }
    info.raw = const_cast<uint8_t*>(static_cast<const uint8_t*>(block) - offset);
    uint64_t size;
    std::memcpy(&size, info.raw, sizeof size);
    info.size = static_cast<size_t>(size & ~kClassSized);
    info.classSized = (size & kClassSized) != 0;
    return true;
}

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

size_t RegionStep() {
    size_t page = OsPageSize();
    return page > Memory::kRegionStep ? page : Memory::kRegionStep;
}

}  // namespace

Memory& Memory::Instance() {
    // Placement-new into static storage: no exit routine is registered.
    alignas(Memory) static unsigned char storage[sizeof(Memory)];
    static Memory* instance = new (storage) Memory();
    return *instance;
}

void* Memory::Alloc(size_t size, size_t alignment, uint32_t tag) {
    tag = CheckedTag(tag, "Memory::Alloc");
    if (alignment < 2)
        alignment = 1;
    if (alignment > kMaxAlignment || (alignment & (alignment - 1)) != 0) {
        YX_ASSERT_MSG(false, "alignment must be a power of two up to 128");
        Trace::Printf(TT_Core, TL_Error, "Memory::Alloc: alignment %zu not supported (tag %s)", alignment,
                      MemTagName(tag));
        return Fail();
    }
    size_t overhead = kSizeWord + kHeader + alignment - 1;
    if (size > kMaxBlockSize) {
        Trace::Printf(TT_Core, TL_Error, "Memory::Alloc: %zu bytes (tag %s) exceeds the limit", size, MemTagName(tag));
        return Fail();
    }
    const SystemHeap* heap = g_heap.load();
    uint64_t sizeWord = size;
    uint8_t* raw;
    // Blocks of the cache's classes start on the heap's own alignment, so
    // up to that alignment the header needs no worst-case padding.
    const size_t classOverhead =
        alignment <= kClassAlignment ? (kSizeWord + kHeader + alignment - 1) & ~(alignment - 1) : overhead;
    if (kBlockCache && heap == &kCHeap && size + classOverhead <= kCacheClasses * kCacheStep &&
        t_counting == ThreadCounting::Registered) {
        overhead = classOverhead;
        const uint32_t cls = uint32_t((size + overhead - 1) / kCacheStep);
        raw = static_cast<uint8_t*>(t_cache.heads[cls]);
        if (!raw && TakeBatch(t_cache, cls))
            raw = static_cast<uint8_t*>(t_cache.heads[cls]);
        if (raw) {
            std::memcpy(&t_cache.heads[cls], raw, sizeof(void*));
            --t_cache.counts[cls];
            // The next block of the class is fetched now: a burst of
            // allocations (a level's entities) would otherwise wait for each
            // cold block's link in turn.
            __builtin_prefetch(t_cache.heads[cls], 1);
        } else {
            raw = static_cast<uint8_t*>(std::malloc((cls + 1) * kCacheStep));
            YX_ASSERT_MSG(reinterpret_cast<uintptr_t>(raw) % kClassAlignment == 0, "C heap block below its alignment");
        }
        sizeWord |= kClassSized;
    } else {
        raw = static_cast<uint8_t*>(heap->allocate(size + overhead));
    }
    if (!raw) {
        Trace::Printf(TT_Core, TL_Error, "Memory::Alloc: out of memory (%zu bytes, tag %s)", size, MemTagName(tag));
        return Fail();
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + kSizeWord + kHeader;
    const uintptr_t aligned = (first + alignment - 1) & ~uintptr_t(alignment - 1);
    uint8_t* block = reinterpret_cast<uint8_t*>(aligned);
    std::memcpy(raw, &sizeWord, sizeof sizeWord);
    uint8_t* header = block - kHeader;
    header[0] = static_cast<uint8_t>(alignment);
    header[1] = static_cast<uint8_t>(block - raw);
    header[2] = static_cast<uint8_t>(overhead);
    header[3] = static_cast<uint8_t>(tag);
    Count(tag, +1, static_cast<int64_t>(size), static_cast<int64_t>(overhead));
    return block;
}

void* Memory::New(size_t size, uint32_t tag) { return Alloc(size, 16, tag); }

void Memory::Free(void* block) {
    BlockInfo info;
    if (!block || !ReadBlock(block, info))
        return;
    Count(info.tag, -1, static_cast<int64_t>(info.size), info.overhead);
    const SystemHeap* heap = g_heap.load();
    if (kBlockCache && info.classSized && heap == &kCHeap && t_counting == ThreadCounting::Registered) {
        const uint32_t cls = uint32_t((info.size + info.overhead - 1) / kCacheStep);
        const bool pooled = PooledTag(info.tag);
        if (pooled && t_cache.counts[cls] >= kPoolDepth)
            GiveBatch(t_cache, cls);
        if (t_cache.counts[cls] < (pooled ? kPoolDepth : kCacheDepth)) {
            std::memcpy(info.raw, &t_cache.heads[cls], sizeof(void*));
            t_cache.heads[cls] = info.raw;
            ++t_cache.counts[cls];
            return;
        }
    }
    heap->release(info.raw);
}

void* Memory::Realloc(void* block, size_t newSize) {
    if (!block)
        return newSize ? Alloc(newSize, 16, kMEMTAG_Untagged) : nullptr;
    if (newSize == 0) {
        Free(block);
        return nullptr;
    }
    BlockInfo info;
    if (!ReadBlock(block, info))
        return nullptr;
    void* moved = Alloc(newSize, info.alignment, info.tag);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, info.size < newSize ? info.size : newSize);
    Free(block);
    return moved;
}

size_t Memory::BlockSize(const void* block) {
    BlockInfo info;
    return block && ReadBlock(block, info) ? info.size : 0;
}

uint32_t Memory::BlockTag(const void* block) {
    BlockInfo info;
    return block && ReadBlock(block, info) ? info.tag : uint32_t(kMEMTAG_Untagged);
}

OutOfMemoryFn Memory::SetOutOfMemoryCallback(OutOfMemoryFn callback) { return g_outOfMemory.exchange(callback); }
YX_SEAM("Memory::SetOutOfMemoryCallback", "core", g_outOfMemory.load() != nullptr);
YX_OPTIONAL_SEAM("Memory::SetSystemHeap", "core", g_heap.load() != &kCHeap);

OutOfMemoryFn Memory::OutOfMemoryCallback() { return g_outOfMemory.load(); }

const SystemHeap* Memory::SetSystemHeap(const SystemHeap* heap) { return g_heap.exchange(heap ? heap : &kCHeap); }

MemTagStats Memory::TagStats(uint32_t tag) {
    if (tag >= kMemTagCount)
        return {};
    const TagCounters& t = g_tags[tag];
    uint64_t packed;
    int64_t bytes;
    {
        std::lock_guard<std::mutex> lock(g_threadsLock);
        packed = t.countAndOverhead.load();
        bytes = t.bytes.load();
        for (const HeapCounters* c = g_threads; c; c = c->next) {
            packed += c->countAndOverhead[tag].load(std::memory_order_relaxed);
            bytes += c->bytes[tag].load(std::memory_order_relaxed);
        }
    }
    return {int64_t(packed & kCountMask), bytes, int64_t(packed >> kCountBits), t.pageCount.load(), t.pageBytes.load()};
}

int64_t Memory::TotalBytes() {
    int64_t total = 0;
    for (uint32_t tag = 0; tag < kMemTagCount; ++tag) {
        const MemTagStats stats = TagStats(tag);
        total += stats.bytes + stats.overhead + stats.pageBytes;
    }
    return total;
}

void* Memory::AllocPages(size_t size, uint32_t tag) {
    tag = CheckedTag(tag, "Memory::AllocPages");
    const size_t rounded = RoundUp(size ? size : 1, RegionStep());
    void* base = rounded <= kMaxBlockSize ? OsReserve(rounded) : nullptr;
    if (base && !OsCommit(base, rounded)) {
        OsRelease(base, rounded);
        base = nullptr;
    }
    if (!base) {
        Trace::Printf(TT_Core, TL_Error, "Memory::AllocPages: cannot get %zu bytes (tag %s)", size, MemTagName(tag));
        return Fail();
    }
    CountPages(tag, 1, static_cast<int64_t>(rounded));
    return base;
}

void Memory::FreePages(void* base, size_t size, uint32_t tag) {
    if (!base)
        return;
    tag = CheckedTag(tag, "Memory::FreePages");
    const size_t rounded = RoundUp(size ? size : 1, RegionStep());
    OsRelease(base, rounded);
    CountPages(tag, -1, -static_cast<int64_t>(rounded));
}

void Memory::AddSystemBlock(uint32_t tag, size_t bytes) {
    CountPages(CheckedTag(tag, "Memory::AddSystemBlock"), 1, static_cast<int64_t>(bytes));
}

void Memory::RemoveSystemBlock(uint32_t tag, size_t bytes) {
    CountPages(CheckedTag(tag, "Memory::RemoveSystemBlock"), -1, -static_cast<int64_t>(bytes));
}

bool Memory::ReserveRegion(MemoryRegion& region, size_t size, uint32_t tag, size_t minimum) {
    YX_ASSERT_MSG(region.base == nullptr, "region already reserved");
    tag = CheckedTag(tag, "Memory::ReserveRegion");
    const size_t step = RegionStep();
    const size_t rounded = RoundUp(size ? size : 1, step);
    void* base = rounded <= kMaxBlockSize ? OsReserve(rounded) : nullptr;
    if (!base) {
        Trace::Printf(TT_Core, TL_Error, "Memory::ReserveRegion: cannot reserve %zu bytes (tag %s)", size,
                      MemTagName(tag));
        Fail();
        return false;
    }
    region.base = static_cast<uint8_t*>(base);
    region.reserved = rounded;
    region.committed = 0;
    region.used = 0;
    region.minimum = minimum < rounded ? RoundUp(minimum, step) : rounded;
    region.tag = tag;
    CountPages(tag, 1, 0);
    return true;
}

bool Memory::CommitRegion(MemoryRegion& region, size_t wanted) {
    if (!region.base)
        return false;
    const size_t step = RegionStep();
    if (wanted > region.committed) {
        if (wanted > region.reserved)
            return false;
        const size_t target = RoundUp(wanted, step);
        if (!OsCommit(region.base + region.committed, target - region.committed)) {
            Trace::Printf(TT_Core, TL_Error, "Memory::CommitRegion: cannot commit %zu bytes (tag %s)", target,
                          MemTagName(region.tag));
            Fail();
            return false;
        }
        CountPages(region.tag, 0, static_cast<int64_t>(target - region.committed));
        region.committed = target;
        return true;
    }
    size_t keep = wanted == 0 ? 0 : RoundUp(wanted + kRegionSlack, step);
    if (keep < region.minimum)
        keep = region.minimum;
    if (keep < region.committed) {
        OsDecommit(region.base + keep, region.committed - keep);
        CountPages(region.tag, 0, -static_cast<int64_t>(region.committed - keep));
        region.committed = keep;
    }
    return true;
}

void Memory::ReleaseRegion(MemoryRegion& region) {
    if (!region.base)
        return;
    OsRelease(region.base, region.reserved);
    CountPages(region.tag, -1, -static_cast<int64_t>(region.committed));
    region = MemoryRegion{};
}

}  // namespace Yx
