/*
 * Keeps the allocator and the log out of the table's header, and hashes String keys by their
 * stored length.
 */
#include "core/hash_table.h"

#include "core/memory.h"
#include "core/string.h"
#include "core/trace.h"

namespace Yx {

uint32_t HashKey(const String& key) { return HashStringN(key.CStr(), key.Length()); }

namespace detail {

void* HashTableAlloc(size_t bytes, size_t alignment, uint8_t tag) {
    // Alignments below 16 are raised to 16; 32 stays 32.
    return Memory::Alloc(bytes, alignment < 16 ? 16 : alignment, tag);
}

void HashTableFree(void* block) { Memory::Free(block); }

void HashTableFull(uint32_t slotCount) {
    Trace::Printf(TT_Core, TL_Error, "HashTable: cannot grow past %u slots; entry not added", slotCount);
}

}  // namespace detail
}  // namespace Yx
