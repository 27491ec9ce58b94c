/*
 * Holds the parts of the array that do not depend on the element type: the growth rule, the calls
 * into the memory layer and the over-limit log.
 */
#include "core/array.h"

#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

uint32_t ArrayGrowCapacity(uint32_t n) {
    uint64_t capacity;
    if (n < 4) {
        capacity = 4;
    } else if (n < 32) {
        // n is at least 4 here, so __builtin_clz never sees 0, for which it is undefined. For n =
        // 5, highest is 4 and the capacity 8.
        uint32_t highest = 1u << (31 - __builtin_clz(n));
        capacity = 2u * highest;
    } else {
        capacity = uint64_t(n) + uint64_t(n) * 3 / 8 + 16;
    }
    if (capacity > kArrayMaxCount)
        capacity = n > kArrayMaxCount ? n : kArrayMaxCount;
    return static_cast<uint32_t>(capacity);
}

namespace array_detail {

void* Allocate(size_t bytes, size_t alignment, uint32_t tag) { return Memory::Alloc(bytes, alignment, tag); }

void Free(void* block) { Memory::Free(block); }

void ReportTooMany(const char* function, uint64_t count, uint32_t tag) {
    Trace::Printf(TT_Core, TL_Error, "%s: %llu elements exceed the limit of %u (tag %s)", function,
                  static_cast<unsigned long long>(count), kArrayMaxCount, MemTagName(tag));
}

}  // namespace array_detail
}  // namespace Yx
