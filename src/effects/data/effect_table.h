// EffectTable ("FxTbl"): the effects to spawn per material type. Declared
// here so that records below the effects (the impact effects of physics
// data) can name it. Its entries by material are declared for their
// readers; reading them from data and loading come with the effects. Until
// then references read and write by name and loads fail.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "object/reflection/rtti_object.h"
#include "physics/terrain/effect_ref.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class EffectTable : public RTTIObject {
    YX_RTTI_DECLARE(EffectTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The entry of material (a physical material value), or null outside
    // the table or when the entry is empty.
    const EffectRef* EffectFor(int32_t material) const;

    // One effect per physical material, by value; any may be empty.
    Array<EffectRef> effects;
};

using EffectTableRef = RsRef<EffectTable>;

}  // namespace Yx
