// The physics kit's memory: the interface the engine implements, and the
// blocks the kit and the library beneath it take from it.
//
// Every allocation of the kit, and every allocation of the collision library
// it is built on, goes through the memory interface installed by the base
// system (pk_base_system.h). Blocks carry a small header naming the interface
// that made them, so a block is always freed through its own allocator.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

// Memory classes passed to the interface. The engine routes them to its
// memory tags: a class whose low 24 bits are kPkMemClassTagged carries the tag
// in its top byte.
inline constexpr uint32_t kPkMemClassDefault = 0;
inline constexpr uint32_t kPkMemClassBatch = 72;
inline constexpr uint32_t kPkMemClassTagged = 0x44;
inline constexpr uint32_t kPkMemClassTagMask = 0x00FFFFFFu;

// The class of a per-thread allocation counted under an engine memory tag.
constexpr uint32_t PkTaggedMemClass(uint32_t tag) { return (tag << 24) | kPkMemClassTagged; }

// Every block the kit hands out is aligned to this.
inline constexpr size_t kPkAlignment = 16;

// The allocator the engine gives the kit. Blocks must be 16-byte aligned; a
// failed allocation answers null. Called from every thread that runs kit
// code, so an implementation must be thread-safe. It must outlive every block
// it made.
//
// A failed allocation of the kit fails the operation that asked, with a
// report. The collision library's own containers cannot fail cleanly: when
// one of their blocks is refused the process stops through
// Trace::FatalError.
class PkMemoryInterface {
public:
    virtual ~PkMemoryInterface() = default;

    // The entries every allocation goes through.
    virtual void* AllocateChunk(size_t bytes, uint32_t memClass) = 0;
    // block is never null; bytes and memClass are those of the allocation.
    virtual void FreeChunk(void* block, size_t bytes, uint32_t memClass) = 0;

    // The second allocation and free entries; they forward to the chunk
    // entries unless overridden.
    virtual void* Allocate(size_t bytes, uint32_t memClass) { return AllocateChunk(bytes, memClass); }
    virtual void Free(void* block, size_t bytes, uint32_t memClass);

    // count blocks of bytes each, one at a time with kPkMemClassBatch. A
    // failed block is null in out; the others stay allocated.
    virtual void AllocateBatch(void** out, int count, size_t bytes);
    // Frees every non-null block of a batch.
    virtual void FreeBatch(void** blocks, int count, size_t bytes);

    // Statistics and housekeeping: the kit only asks; these answers mean
    // "nothing to report" and "memory is available".
    virtual size_t AllocatedBytes() const { return 0; }
    virtual bool IsOutOfMemory() const { return false; }
    virtual bool HasMemoryAvailable(size_t bytes) const { return true; }
    // True on success.
    virtual bool GarbageCollect() { return true; }
};

// A block of bytes aligned to alignment (16 or more, a power of two) from
// memory, with the header that PkFree reads. Null when memory fails (the
// failure is reported through the kit's error hook).
// The memory interface over the C heap, for tools, benchmarks and fuzz
// targets that run the kit outside the engine.
class PkHeapMemory final : public PkMemoryInterface {
public:
    void* AllocateChunk(size_t bytes, uint32_t memClass) override;
    void FreeChunk(void* block, size_t bytes, uint32_t memClass) override;
};

void* PkAllocFrom(PkMemoryInterface& memory, size_t bytes, size_t alignment = kPkAlignment,
                  uint32_t memClass = kPkMemClassDefault);
// The same from the base system's interface; null (reported) when the base
// system is not started.
void* PkAlloc(size_t bytes, size_t alignment = kPkAlignment, uint32_t memClass = kPkMemClassDefault);
// Frees a block of PkAlloc or PkAllocFrom through the interface that made
// it; null is ignored.
void PkFree(void* block);

// Routes the collision library's allocation hooks to PkAlloc. Done once per
// process, before the first object of that library exists; the hooks are
// never changed afterwards.
void PkInstallLibraryAllocator();

}  // namespace Yx
