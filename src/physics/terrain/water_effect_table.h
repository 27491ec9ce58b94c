// Water effects: the effects an entity plays on entering, leaving, standing
// in and moving through water, chosen by its physical material.
//
// WaterEffectData holds one set; WaterEffectTable ("WtrFx") maps every
// PhysicalMaterialType to its set. A physics component names its table;
// the water volume component picks the set and plays it.
//
// Ownership: tables belong to the resource system (RsObjectManager).
#pragma once
#include <cstdint>

#include "object/reflection/rtti_object.h"
#include "physics/terrain/effect_ref.h"
#include "physics/terrain/physical_material_type.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class WaterEffectData : public RTTIObject {
    YX_RTTI_DECLARE(WaterEffectData)
public:
    static const AttributeList& GetAttributeList();

    EffectRef entranceEffect;
    EffectRef exitEffect;
    EffectRef idleEffect;
    EffectRef motionEffect;
    float motionEffectMinSpeed = 0.1f;    // m/s: moving rather than idle from this speed
    float entranceEffectMinSpeed = 1.0f;  // m/s
    float exitEffectMinSpeed = 1.0f;      // m/s
};

class WaterEffectTable : public RTTIObject {
    YX_RTTI_DECLARE(WaterEffectTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // One entry per material, kPMT_None to kPMT_Sweat.
    WaterEffectData materialMap[kPMT_Num];
};

using WaterEffectTableRef = RsRef<WaterEffectTable>;

}  // namespace Yx
