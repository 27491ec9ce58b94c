// Whether an entity's prototype or one of its parents carries one of a list
// of names: how type lists in data ("hide every Unit") match entities.
#pragma once
#include "core/array.h"
#include "core/name.h"

namespace Yx {

// The prototype of name and its parents are searched; without a prototype of
// that name, name itself.
bool PrototypeChainHasAny(const Name& name, const Array<Name>& names);

}  // namespace Yx
