// Hash-table keys of type_info pointers: hashed and compared by the type, not
// by the object's address, which may differ for one type across shared
// objects.
#pragma once
#include <cstdint>
#include <typeinfo>

#include "core/hash.h"

namespace Yx {

struct TypeInfoHash {
    uint32_t operator()(const std::type_info* t) const { return HashInt64(t->hash_code()); }
};
struct TypeInfoEqual {
    bool operator()(const std::type_info* a, const std::type_info* b) const { return *a == *b; }
};

}  // namespace Yx
