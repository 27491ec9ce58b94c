#include "object/reflection/any.h"

#include "core/memory.h"
#include "object/reflection/rtti_type.h"

namespace Yx::any_detail {

bool RecordMatches(const RTTIType* record, const std::type_info& typeInfo) {
    return record != nullptr && record->MatchesTypeInfo(typeInfo);
}

// Holders are counted under the "Object" tag.
void* AllocateHolder(size_t size, size_t alignment) {
    return Memory::Alloc(size, alignment < 16 ? 16 : alignment, kMEMTAG_Object);
}

void FreeHolder(void* block) { Memory::Free(block); }

}  // namespace Yx::any_detail
