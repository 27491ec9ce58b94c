#include "platform/os/os_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace Yx {

namespace {

// The pages that hold any byte of [address, address+size), as reservations
// and commits work on whole pages.
struct PageRange {
    void* start;
    size_t size;
};

PageRange PagesOf(void* address, size_t size) {
    const uintptr_t mask = OsPageSize() - 1;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + mask) & ~mask;
    return {reinterpret_cast<void*>(begin), end - begin};
}

}  // namespace

size_t OsPageSize() {
    static const size_t pageSize = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<size_t>(size) : size_t{4096};
    }();
    return pageSize;
}

void* OsReserve(size_t size) {
    if (size == 0 || size > SIZE_MAX - OsPageSize())
        return nullptr;
    const size_t rounded = PagesOf(nullptr, size).size;
    // No backing store is promised until pages are committed.
    void* address = mmap(nullptr, rounded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

bool OsCommit(void* address, size_t size) {
    if (address == nullptr || size == 0)
        return false;
    const PageRange pages = PagesOf(address, size);
    return mprotect(pages.start, pages.size, PROT_READ | PROT_WRITE) == 0;
}

void OsDecommit(void* address, size_t size) {
    if (address == nullptr || size == 0)
        return;
    const PageRange pages = PagesOf(address, size);
    // Dropping the pages frees their memory; a later commit reads zeros.
    madvise(pages.start, pages.size, MADV_DONTNEED);
    mprotect(pages.start, pages.size, PROT_NONE);
}

void OsRelease(void* address, size_t size) {
    if (address == nullptr || size == 0)
        return;
    const PageRange pages = PagesOf(address, size);
    munmap(pages.start, pages.size);
}

}  // namespace Yx
