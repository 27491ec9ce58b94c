// Stance: the animations of one locomotion state of a character (resource
// "Stance", extension "Stnce"), which stance sets name.
//
// Declared here with its resource type so that references to stances
// resolve and load; its clip lists and their choice come with the
// locomotion and AI code that reads them.
//
// Ownership: the resource system owns loaded stances. Threading: read-only
// once loaded.
#pragma once

#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"

namespace Yx {

class Stance : public Object {
    YX_RECORD_DECLARE(Stance)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

}  // namespace Yx
