// EffectTable ("FxTbl"): the effect to spawn per surface material, one
// entry for each PhysicalMaterialType (kPMT_None to kPMT_Sweat), any of
// them empty; the first entry (kPMT_None) is the table's default. Text
// gives MaterialMap keyed by material name ({ kPMT_Metal = Sparks; }) or as
// a list in material order, whose values past the 26th land on the last. Declared here, below the effects, so that records below them
// (the impact effects of physics data, footsteps, weapons) can name it; its
// entries are named references, resolved once the effects register their
// type.
//
// Ownership: tables belong to the resource system (RsRecordManager).
#pragma once

#include <cstdint>

#include "object/reflection/rtti_object.h"
#include "physics/terrain/effect_ref.h"
#include "physics/terrain/physical_material_type.h"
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
    // The entry of material, else the default (first) entry; null when
    // both are empty. A material outside the table gets the default.
    const EffectRef* EffectOrDefault(int32_t material) const;

    // One effect per physical material, by value.
    EffectRef materialMap[kPMT_Num];
};

using EffectTableRef = RsRef<EffectTable>;

}  // namespace Yx
