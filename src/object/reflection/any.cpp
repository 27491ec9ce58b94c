/*
 * Backs Any's templates with out-of-line matching of type records and the raw blocks that holders
 * live in.
 */
#include "object/reflection/any.h"

#include "core/memory.h"
#include "object/reflection/rtti_type.h"

namespace Yx::any_detail {

bool RecordMatches(const RTTIType* record, const std::type_info& typeInfo) {
    return record != nullptr && record->MatchesTypeInfo(typeInfo);
}

void* AllocateHolder(size_t size, size_t alignment, uint32_t memoryTag) {
    // Alignments below 16 are raised to 16; larger ones pass unchanged.
    return Memory::Alloc(size, alignment < 16 ? 16 : alignment, memoryTag);
}

void FreeHolder(void* block) { Memory::Free(block); }

}  // namespace Yx::any_detail
