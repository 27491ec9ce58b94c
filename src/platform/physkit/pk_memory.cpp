#include "platform/physkit/pk_memory.h"

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/trace.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_error.h"

namespace Yx {

namespace {

// Sits just before every block; 32 bytes keep the block 16-aligned.
struct alignas(kPkAlignment) BlockHeader {
    PkMemoryInterface* memory;  // null: the C heap (library blocks made while the kit was down)
    void* raw;
    size_t rawBytes;
    uint32_t memClass;
    uint32_t magic;
};
static_assert(sizeof(BlockHeader) == 32);

constexpr uint32_t kBlockMagic = 0x504B4D42u;  // "PKMB"

uintptr_t AlignUp(uintptr_t value, size_t alignment) { return (value + alignment - 1) & ~(uintptr_t(alignment) - 1); }

// Lays the header out in front of the aligned block inside raw.
void* PlaceBlock(void* raw, size_t rawBytes, size_t alignment, PkMemoryInterface* memory, uint32_t memClass) {
    const uintptr_t block = AlignUp(reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader), alignment);
    auto* header = reinterpret_cast<BlockHeader*>(block - sizeof(BlockHeader));
    *header = {memory, raw, rawBytes, memClass, kBlockMagic};
    return reinterpret_cast<void*>(block);
}

size_t RawBytesFor(size_t bytes, size_t alignment) {
    // Room to move the block up to a larger alignment than the interface gives.
    return bytes + sizeof(BlockHeader) + (alignment > kPkAlignment ? alignment : 0);
}

size_t EffectiveAlignment(size_t alignment) { return alignment < kPkAlignment ? kPkAlignment : alignment; }

// The collision library's hooks. Before the base system starts (or after it
// stops) its blocks come from the C heap, with one report: no kit operation
// runs then, but a library object could be made by a caller that skipped
// start-up, and it must not crash.
std::atomic<bool> g_reportedHeapFallback{false};

void* LibraryAlignedAlloc(size_t bytes, int alignment) {
    const size_t align = EffectiveAlignment(static_cast<size_t>(alignment > 0 ? alignment : 1));
    if (PkMemoryInterface* memory = PkBaseSystem::Memory()) {
        // The library's containers write through whatever they get: a stop
        // with a message instead of a write through null.
        void* block = PkAllocFrom(*memory, bytes, align);
        if (!block)
            Trace::FatalError(__FILE__, __LINE__, "physics kit: the collision library ran out of memory (%zu bytes)",
                              bytes);
        return block;
    }
    if (!g_reportedHeapFallback.exchange(true))
        PK_REPORT(PkReportKind::Error, kPkReportNotStarted,
                  "collision library allocates while the physics kit is not started; using the C heap");
    const size_t rawBytes = RawBytesFor(bytes, align);
    void* raw = std::aligned_alloc(kPkAlignment, AlignUp(rawBytes, kPkAlignment));
    return raw ? PlaceBlock(raw, rawBytes, align, nullptr, kPkMemClassDefault) : nullptr;
}

void LibraryAlignedFree(void* block) { PkFree(block); }
void* LibraryAlloc(size_t bytes) { return LibraryAlignedAlloc(bytes, static_cast<int>(kPkAlignment)); }
void LibraryFree(void* block) { PkFree(block); }

}  // namespace

void PkMemoryInterface::Free(void* block, size_t bytes, uint32_t memClass) {
    if (block)
        FreeChunk(block, bytes, memClass);
}

void PkMemoryInterface::AllocateBatch(void** out, int count, size_t bytes) {
    for (int i = 0; i < count; ++i)
        out[i] = AllocateChunk(bytes, kPkMemClassBatch);
}

void PkMemoryInterface::FreeBatch(void** blocks, int count, size_t bytes) {
    for (int i = 0; i < count; ++i) {
        if (blocks[i])
            FreeChunk(blocks[i], bytes, kPkMemClassBatch);
    }
}

void* PkAllocFrom(PkMemoryInterface& memory, size_t bytes, size_t alignment, uint32_t memClass) {
    const size_t align = EffectiveAlignment(alignment);
    const size_t rawBytes = RawBytesFor(bytes, align);
    void* raw = memory.AllocateChunk(rawBytes, memClass);
    if (!raw) {
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "out of memory: %zu bytes (class 0x%X)", bytes, memClass);
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(raw) % kPkAlignment != 0) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "memory interface returned a block not 16-byte aligned");
        memory.FreeChunk(raw, rawBytes, memClass);
        return nullptr;
    }
    return PlaceBlock(raw, rawBytes, align, &memory, memClass);
}

void* PkHeapMemory::AllocateChunk(size_t bytes, uint32_t) {
    return std::aligned_alloc(kPkAlignment, (bytes + kPkAlignment - 1) & ~(kPkAlignment - 1));
}

void PkHeapMemory::FreeChunk(void* block, size_t, uint32_t) { std::free(block); }

void* PkAlloc(size_t bytes, size_t alignment, uint32_t memClass) {
    PkMemoryInterface* memory = PkBaseSystem::Memory();
    if (!memory) {
        PK_REPORT(PkReportKind::Error, kPkReportNotStarted, "allocation of %zu bytes before the physics kit started",
                  bytes);
        return nullptr;
    }
    return PkAllocFrom(*memory, bytes, alignment, memClass);
}

void PkFree(void* block) {
    if (!block)
        return;
    auto* header = reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(block) - sizeof(BlockHeader));
    if (header->magic != kBlockMagic) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "freeing %p, which is not a kit block", block);
        return;
    }
    header->magic = 0;
    if (header->memory)
        header->memory->FreeChunk(header->raw, header->rawBytes, header->memClass);
    else
        std::free(header->raw);
}

void PkInstallLibraryAllocator() {
    static std::once_flag once;
    std::call_once(once, [] {
        btAlignedAllocSetCustom(&LibraryAlloc, &LibraryFree);
        btAlignedAllocSetCustomAligned(&LibraryAlignedAlloc, &LibraryAlignedFree);
    });
}

}  // namespace Yx
