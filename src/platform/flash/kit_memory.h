// The Flash kit's memory: the allocator interfaces the program implements,
// the kit's start and end, and the blocks every kit object and container
// takes through them.
//
// Every allocation of the kit goes through the allocator installed by
// Startup; the diagnostic records (event logs, the list of undeclared
// writes) go through the debug allocator. A block carries a 16-byte header
// naming the allocator that made it, so it is always freed through that
// allocator, even after Shutdown or a later Startup. A failed allocation
// answers null and the operation that asked fails cleanly.
//
// Threading: the kit allocates on every thread it runs on (the loader
// thread included), so an installed allocator must be thread-safe. Startup
// and Shutdown are called by one thread while no kit code runs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx::flashkit {

// Every block the main allocator hands out is aligned to this.
inline constexpr size_t kAllocatorAlignment = 16;

// The program's allocator. Blocks of Allocate and Reallocate are aligned to
// kAllocatorAlignment; every call answers null on failure.
class Allocator {
public:
    virtual ~Allocator() = default;
    virtual void* Allocate(size_t size) = 0;
    // Null is ignored.
    virtual void Free(void* block) = 0;
    // A null block allocates; size 0 frees and answers null; on failure the
    // block stays as it was and null is answered.
    virtual void* Reallocate(void* block, size_t size) = 0;
    // A block of size bytes whose address plus extra is a multiple of
    // alignment (a power of two); freed only by FreeAligned.
    virtual void* AllocateAligned(size_t size, size_t alignment, size_t extra) = 0;
    // Null is ignored.
    virtual void FreeAligned(void* block) = 0;
};

// The same operations with where the request comes from (file, line) and a
// tag of the kit's (DebugTag); an implementation may ignore them.
class DebugAllocator {
public:
    virtual ~DebugAllocator() = default;
    virtual void* Allocate(size_t size, const char* file, int line, uint32_t tag) = 0;
    virtual void Free(void* block, const char* file, int line) = 0;
    virtual void* Reallocate(void* block, size_t size, const char* file, int line, uint32_t tag) = 0;
    virtual void* AllocateAligned(size_t size, size_t alignment, size_t extra, const char* file, int line,
                                  uint32_t tag) = 0;
    virtual void FreeAligned(void* block, const char* file, int line) = 0;
};

// What the kit's debug allocations hold.
enum DebugTag : uint32_t {
    kDebugTagEventLog = 1,    // a view's log of handled events and raised commands
    kDebugTagUndeclared = 2,  // a view's list of undeclared variable writes
};

// Aligned blocks placed inside plain ones, for allocators that build
// AllocateAligned on Allocate: the raw block's address is kept in the
// pointer-sized word before the result.
// The raw bytes an aligned request needs; 0 when alignment is not a power
// of two or a size is beyond what the kit asks for.
size_t AlignedRawSize(size_t size, size_t alignment, size_t extra);
// The result inside raw (of AlignedRawSize bytes): result + extra is a
// multiple of alignment, and raw is stored before it.
void* PlaceAligned(void* raw, size_t alignment, size_t extra);
// The raw block of a result of PlaceAligned.
void* AlignedRawBlock(void* result);

// The C heap, for tools, benchmarks and fuzz targets that run the kit
// outside the engine.
class HeapAllocator final : public Allocator {
public:
    void* Allocate(size_t size) override;
    void Free(void* block) override;
    void* Reallocate(void* block, size_t size) override;
    void* AllocateAligned(size_t size, size_t alignment, size_t extra) override;
    void FreeAligned(void* block) override;
};

// A debug allocator over a main one (the file, line and tag are dropped).
class ForwardingDebugAllocator final : public DebugAllocator {
public:
    explicit ForwardingDebugAllocator(Allocator& allocator) : m_allocator(allocator) {}
    void* Allocate(size_t size, const char* file, int line, uint32_t tag) override;
    void Free(void* block, const char* file, int line) override;
    void* Reallocate(void* block, size_t size, const char* file, int line, uint32_t tag) override;
    void* AllocateAligned(size_t size, size_t alignment, size_t extra, const char* file, int line,
                          uint32_t tag) override;
    void FreeAligned(void* block, const char* file, int line) override;

private:
    Allocator& m_allocator;
};

// Installs the allocators before the first kit object; both must outlive
// every block they make. Without a debug allocator the diagnostic records
// go through the main one. Until Startup, and after Shutdown, every kit
// allocation fails.
void Startup(Allocator* allocator, DebugAllocator* debugAllocator);
// Ends the kit: later allocations fail. Answers the number of kit blocks
// still live (0 when every kit object was released).
int64_t Shutdown();
// Kit blocks allocated and not yet freed, over both allocators.
int64_t LiveBlocks();

// ---- The kit's own blocks (16-byte aligned; null on failure or before
// Startup). Free takes null and any block of either kind.
void* KitAlloc(size_t size);
void* KitDebugAlloc(size_t size, uint32_t tag, const char* file, int line);
// Moves a block to size bytes (through the allocator that made it); null on
// failure with the block unchanged. A null block allocates like KitAlloc.
void* KitRealloc(void* block, size_t size);
void KitFree(void* block);

// Kit objects are made with new and freed with delete through the kit's
// allocator; new answers null (constructing nothing) when memory runs out.
class KitObject {
public:
    static void* operator new(size_t size) noexcept { return KitAlloc(size); }
    static void operator delete(void* block) { KitFree(block); }
};

}  // namespace Yx::flashkit
