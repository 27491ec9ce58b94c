// RangeAllocator: hands out address ranges of one managed region and can
// move allocated ranges together to close gaps. Only the interface exists so
// far: the render-memory pool accepts an installed allocator, and nothing in
// the engine installs one yet.
//
// Ownership: whoever installs an allocator hands it over; the holder deletes
// it. Threading: an implementation locks each operation itself.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

class RangeAllocator {
public:
    // Told that an allocated range moved (user: as given to SetCallback).
    using MovedFn = void (*)(void* user, const void* from, const void* to);
    // Asked before a range moves; true keeps it where it is.
    using VetoFn = bool (*)(void* context, const void* range);
    // Called after each compaction pass.
    using BetweenPassesFn = void (*)(void* context);

    struct CompactRequest {
        // Up to three rounds of two passes (calling betweenPasses after each)
        // when set, else one pass.
        bool full = false;
        VetoFn veto = nullptr;
        BetweenPassesFn betweenPasses = nullptr;
        void* context = nullptr;
        // The old addresses of moved ranges are appended here when given.
        Array<void*>* moved = nullptr;
        uint32_t stamp = 0;
    };

    virtual ~RangeAllocator() = default;

    // Bytes of the whole region.
    virtual uint64_t Size() const = 0;
    // Whether address lies inside the region.
    virtual bool Contains(const void* address) const = 0;
    // The size recorded for the allocated range at address (0 when unknown).
    virtual uint64_t GetSize(const void* address) const = 0;
    // Returns the range at address, merging it with free neighbours; answers
    // its size.
    virtual uint64_t Free(const void* address) = 0;
    // Sets (null: clears) the move callback of the range at address.
    virtual void SetCallback(const void* address, MovedFn moved, void* user) = 0;
    // The largest free range in bytes.
    virtual uint64_t GetLargestFreeBlock() const = 0;
    // Moves allocated ranges to close gaps; answers the bytes moved.
    virtual uint64_t Compact(const CompactRequest& request) = 0;
};

}  // namespace Yx
