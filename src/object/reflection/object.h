// Object: the empty root of the reflection hierarchy.
//
// Plain reflected records (network addresses, settings blocks) derive from it
// directly: they have attribute lists and may have a type record, but no
// virtual operations and no run-time type query. Everything with a type query
// derives from RTTIObject instead.
#pragma once
#include <cstdint>

#include "core/memory_tag.h"

namespace Yx {

class RTTIType;
class AttributeList;

class Object {
public:
    // Memory tag of instances of reflected classes; Entity, State and Action
    // redeclare it ("Entity", through YX_RTTI_HEAP_TAG), and the type
    // registration picks it up by name lookup.
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_Object;

    // The record "Object": a root (no parent), abstract, no attributes.
    static const RTTIType& StaticType();
    // The shared empty list.
    static const AttributeList& GetAttributeList();
};

}  // namespace Yx
