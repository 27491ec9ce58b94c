#include "core/hash_table.h"

#include <cstdio>
#include <cstdlib>

namespace Yx::detail {

// Interim storage until the tagged allocator lands.
void* HashTableAlloc(size_t bytes, size_t alignment, uint8_t) {
    if (alignment < 16) alignment = 16;
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

void HashTableFree(void* block) { std::free(block); }

void HashTableFull(uint32_t slotCount) {
    std::fprintf(stderr, "HashTable: cannot grow past %u slots\n", slotCount);
}

}  // namespace Yx::detail
