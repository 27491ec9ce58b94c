/*
 * Counts references atomically and deletes the object when the last one is dropped, taking storage
 * from PkAlloc and returning it through PkFree.
 */
#include "platform/physkit/pk_referenced.h"

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_memory.h"

namespace Yx {

void PkReferenced::AddReference() const { m_references.fetch_add(1, std::memory_order_relaxed); }

void PkReferenced::RemoveReference() const {
    // fetch_sub answers the old count, hence the minus one. Acquire-release ordering makes other
    // threads' earlier writes visible before the delete.
    const int32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    } else if (left < 0) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "reference count of %p fell below zero",
                  static_cast<const void*>(this));
    }
}

void* PkReferenced::operator new(size_t bytes) noexcept { return PkAlloc(bytes); }

void PkReferenced::operator delete(void* block) noexcept { PkFree(block); }

}  // namespace Yx
