// EffectTable ("FxTbl"): the effects to spawn per material type. Declared
// here so that records below the effects (the impact effects of physics
// data) can name it; its fields and loading come with the effects. Until
// then references read and write by name and loads fail.
#pragma once

#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class EffectTable : public RTTIObject {
    YX_RTTI_DECLARE(EffectTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

using EffectTableRef = RsRef<EffectTable>;

}  // namespace Yx
