// The declaration helper of the buff kinds' numeric keys: data cannot give a
// kind a non-finite amount, radius or duration (refused with a warning, the
// default kept).
#pragma once

#include "object/reflection/attribute_list.h"
#include "object/text/finite_attribute.h"

namespace Yx {

// record: the kind's name, a literal.
template <class C, class B, class T>
Attribute& DeclareFiniteKey(AttributeDeclarer<C>& d, const char* name, T B::*member, const char* record) {
    return d.Add(new FiniteAttribute<T>(MemberOffset<C>(member), name, record));
}

}  // namespace Yx
