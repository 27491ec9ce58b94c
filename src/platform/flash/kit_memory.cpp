/*
 * Routes the kit's allocations to the allocators given to Startup and supplies a heap-based one.
 * Each kit block carries a hidden header naming its maker, and KitRealloc and KitFree go by that
 * header, not by the allocators set at the time. So a block can still be freed after Shutdown,
 * provided its allocator is alive. Aligned blocks are separate: they have no such header, but
 * store their raw address just before the result.
 */
#include "platform/flash/kit_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Yx::flashkit {
namespace {

std::atomic<Allocator*> g_allocator{nullptr};
std::atomic<DebugAllocator*> g_debugAllocator{nullptr};
// Blocks handed out and not yet freed, main and debug together. Relaxed order is enough, as no
// other data is published through the count.
std::atomic<int64_t> g_liveBlocks{0};

// The largest block the kit asks for; larger requests fail at once.
constexpr size_t kMaxKitBlock = size_t(1) << 40;
// The kind tells which type owner is cast back to; the two allocator classes have different calls,
// so a mismatch would call through the wrong type.
constexpr uint32_t kMainBlock = 0x4B4D4231u;
constexpr uint32_t kDebugBlock = 0x4B444231u;

// Sits just before every kit block.
struct alignas(kAllocatorAlignment) BlockHeader {
    void* owner;  // the Allocator or DebugAllocator that made the block
    uint32_t kind;
    uint32_t unused;
};
// Stepping over exactly one alignment unit keeps the caller's pointer as aligned as the raw block.
static_assert(sizeof(BlockHeader) == kAllocatorAlignment);

void* Publish(void* raw, void* owner, uint32_t kind) {
    if (raw == nullptr)
        return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->owner = owner;
    header->kind = kind;
    header->unused = 0;
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

// The cap also keeps size + sizeof(BlockHeader) from wrapping round to a small request.
bool Fits(size_t size) { return size <= kMaxKitBlock; }

}  // namespace

void* HeapAllocator::Allocate(size_t size) {
    void* block = nullptr;
    // A size of 0 becomes 1 because posix_memalign may answer null for 0, which would look like
    // failure. It reports errors by its return value, so block is read only after a 0.
    return posix_memalign(&block, kAllocatorAlignment, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

void HeapAllocator::Free(void* block) { std::free(block); }

void* HeapAllocator::Reallocate(void* block, size_t size) {
    if (block == nullptr)
        return Allocate(size);
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    // realloc keeps only the C heap's own alignment (16 on the 64-bit
    // targets we build for); check rather than assume.
    void* moved = std::realloc(block, size);
    // A null means realloc failed, and then block is still allocated and unchanged.
    if (moved == nullptr || reinterpret_cast<uintptr_t>(moved) % kAllocatorAlignment == 0)
        return moved;
    void* aligned = Allocate(size);
    if (aligned != nullptr)
        std::memcpy(aligned, moved, size);
    std::free(moved);
    return aligned;
}

void* HeapAllocator::AllocateAligned(size_t size, size_t alignment, size_t extra) {
    const size_t total = AlignedRawSize(size, alignment, extra);
    void* raw = total != 0 ? std::malloc(total) : nullptr;
    return raw != nullptr ? PlaceAligned(raw, alignment, extra) : nullptr;
}

void HeapAllocator::FreeAligned(void* block) {
    if (block != nullptr)
        std::free(AlignedRawBlock(block));
}

// Answers 0 for a request it refuses: an alignment that is not a power of two, or a part above
// kMaxKitBlock, whose sum might overflow. With 8-byte pointers, size 100, alignment 64 and extra
// 16 need 100 + 16 + 8 + 63 = 187 bytes.
size_t AlignedRawSize(size_t size, size_t alignment, size_t extra) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || size > kMaxKitBlock || extra > kMaxKitBlock ||
        alignment > kMaxKitBlock)
        return 0;
    // Room for the raw address, the extra bytes and the largest shift the
    // alignment can need.
    return size + extra + sizeof(void*) + alignment - 1;
}

// It is result + extra that gets aligned, not result itself. With 8-byte pointers, raw 4104,
// alignment 64 and extra 16: earliest is 4128, aligned is 4160, result is 4144, and the raw
// address lies in bytes 4136 to 4143.
void* PlaceAligned(void* raw, size_t alignment, size_t extra) {
    // Placed from the block's actual address, whatever its own alignment.
    auto* bytes = static_cast<unsigned char*>(raw);
    const uintptr_t earliest = reinterpret_cast<uintptr_t>(bytes) + sizeof(void*) + extra;
    const uintptr_t aligned = (earliest + alignment - 1) & ~uintptr_t(alignment - 1);
    unsigned char* result = bytes + (aligned - extra - reinterpret_cast<uintptr_t>(bytes));
    // Copied bytewise because this slot need not be aligned for a pointer, for instance when extra
    // is odd.
    std::memcpy(result - sizeof(void*), &raw, sizeof(void*));
    return result;
}

// Valid only for a result of PlaceAligned; for another pointer the bytes before it are not a raw
// address.
void* AlignedRawBlock(void* result) {
    void* raw;
    std::memcpy(&raw, static_cast<unsigned char*>(result) - sizeof(void*), sizeof(void*));
    return raw;
}

void* ForwardingDebugAllocator::Allocate(size_t size, const char*, int, uint32_t) { return m_allocator.Allocate(size); }
void ForwardingDebugAllocator::Free(void* block, const char*, int) { m_allocator.Free(block); }
void* ForwardingDebugAllocator::Reallocate(void* block, size_t size, const char*, int, uint32_t) {
    return m_allocator.Reallocate(block, size);
}
void* ForwardingDebugAllocator::AllocateAligned(size_t size, size_t alignment, size_t extra, const char*, int,
                                                uint32_t) {
    return m_allocator.AllocateAligned(size, alignment, extra);
}
void ForwardingDebugAllocator::FreeAligned(void* block, const char*, int) { m_allocator.FreeAligned(block); }

// The release stores pair with the acquire loads in KitAlloc and KitDebugAlloc, so a thread that
// sees a pointer also sees the allocator set up behind it.
void Startup(Allocator* allocator, DebugAllocator* debugAllocator) {
    g_allocator.store(allocator, std::memory_order_release);
    g_debugAllocator.store(debugAllocator, std::memory_order_release);
}

int64_t Shutdown() {
    g_allocator.store(nullptr, std::memory_order_release);
    g_debugAllocator.store(nullptr, std::memory_order_release);
    // From here KitAlloc answers null. The count is what the kit still holds, and those blocks
    // need their allocators kept alive until freed.
    return LiveBlocks();
}

int64_t LiveBlocks() { return g_liveBlocks.load(std::memory_order_relaxed); }

void* KitAlloc(size_t size) {
    Allocator* allocator = g_allocator.load(std::memory_order_acquire);
    if (allocator == nullptr || !Fits(size))
        return nullptr;
    return Publish(allocator->Allocate(size + sizeof(BlockHeader)), allocator, kMainBlock);
}

void* KitDebugAlloc(size_t size, uint32_t tag, const char* file, int line) {
    DebugAllocator* debug = g_debugAllocator.load(std::memory_order_acquire);
    if (debug == nullptr)
        return KitAlloc(size);
    if (!Fits(size))
        return nullptr;
    return Publish(debug->Allocate(size + sizeof(BlockHeader), file, line, tag), debug, kDebugBlock);
}

void* KitRealloc(void* block, size_t size) {
    if (block == nullptr)
        return KitAlloc(size);
    if (!Fits(size))
        return nullptr;
    // The owner is handed the header's address, since that is where its own block starts.
    BlockHeader* header = HeaderOf(block);
    void* moved;
    if (header->kind == kDebugBlock)
        moved = static_cast<DebugAllocator*>(header->owner)
                    ->Reallocate(header, size + sizeof(BlockHeader), __FILE__, __LINE__, 0);
    else
        moved = static_cast<Allocator*>(header->owner)->Reallocate(header, size + sizeof(BlockHeader));
    // The header moved with the contents, so owner and kind still hold. The live count stays as it
    // is: one block replaced another.
    return moved == nullptr ? nullptr : static_cast<BlockHeader*>(moved) + 1;
}

void KitFree(void* block) {
    if (block == nullptr)
        return;
    // Read before the owner frees the memory that the header itself lies in.
    BlockHeader* header = HeaderOf(block);
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    if (header->kind == kDebugBlock)
        static_cast<DebugAllocator*>(header->owner)->Free(header, __FILE__, __LINE__);
    else
        static_cast<Allocator*>(header->owner)->Free(header);
}

}  // namespace Yx::flashkit
