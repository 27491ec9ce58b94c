// Virtual memory: reserve address space, commit and decommit pages in it.
#pragma once
#include <cstddef>

namespace Yx {

size_t OsPageSize();
// Reserves size bytes (rounded up to pages) of address space with no access;
// null on failure.
void* OsReserve(size_t size);
// Makes [address, address+size) readable and writable; false on failure.
bool OsCommit(void* address, size_t size);
// Gives the pages back to the system and removes access; they stay reserved.
void OsDecommit(void* address, size_t size);
// Releases a whole reservation made by OsReserve.
void OsRelease(void* address, size_t size);

}  // namespace Yx
