/*
 * Holds the particle enumerations in the reflection registry against a table of expected names and
 * numbers. After registration, the registry is walked through EnumRegistry::ForEachValue into a
 * local record, which is then compared with the table row by row, so both the order of the
 * enumerations and the order of the values within them count. Lookups by name and by value are
 * then tried on a few entries, followed by values just outside the named range.
 */
#include "render/particles/data/particle_enums.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "object/reflection/enum_registry.h"
#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

TEST(ParticleEnums, NamesAndValuesInTheOrderOfRegistration) {
    // Registration has to come before the walk below, which sees only what the registry already
    // holds.
    RegisterParticleEnums();  // repeatable
    using namespace ShaderVars;
    struct Enumeration {
        const std::type_info* type;
        std::vector<std::pair<std::string, int32_t>> values;
    };
    // The row index is later compared with the order found in the registry, so a row must stand
    // where its enumeration is registered, not merely be present.
    const std::vector<Enumeration> table = {
        {&typeid(EmitterType),
         {{"kEMITTER_Point", 0}, {"kEMITTER_Box", 1}, {"kEMITTER_Sphere", 2}, {"kEMITTER_Spline", 3},
          {"kEMITTER_Cylinder", 4}, {"kEMITTER_Skeleton", 5}, {"kEMITTER_Ragdoll", 6}, {"kEMITTER_Skydome", 7},
          {"kEMITTER_Weather", 8}}},
        {&typeid(EmitterDuration), {{"kDURATION_Limited", 0}, {"kDURATION_Infinite", 1}, {"kDURATION_Burst", 2}}},
        {&typeid(ParticleBillboardOrientation),
         {{"BILLBOARDORIENTATION_None", 0},
          {"BILLBOARDORIENTATION_CameraFacing", 1},
          {"BILLBOARDORIENTATION_Velocity", 2},
          {"BILLBOARDORIENTATION_ProportionalVelocity", 3},
          {"BILLBOARDORIENTATION_FixedAxis", 4},
          {"BILLBOARDORIENTATION_FixedVerticalAxis", 5},
          {"BILLBOARDORIENTATION_VelocityFixedAxis", 6},
          {"BILLBOARDORIENTATION_Radial", 7},
          {"BILLBOARDORIENTATION_FreeRotate", 8}}},
        {&typeid(ParticleRibbonOrientation), {{"RIBBONORIENTATION_EmitterUp", 0}, {"RIBBONORIENTATION_View", 1}}},
        {&typeid(ParticleLightingNormal),
         {{"LIGHTINGNORMAL_None", 0},
          {"LIGHTINGNORMAL_Facing", 1},
          {"LIGHTINGNORMAL_CenterToVert", 2},
          {"LIGHTINGNORMAL_Velocity", 3}}},
        // TopDownMix (3) is registered before Standard (2).
        {&typeid(ParticleLightingModel),
         {{"LIGHTINGMODEL_None", 0},
          {"LIGHTINGMODEL_Ambient", 1},
          {"LIGHTINGMODEL_TopDownMix", 3},
          {"LIGHTINGMODEL_Standard", 2}}},
        {&typeid(ParticleAnimationType),
         {{"ANIMATION_None", 0}, {"ANIMATION_Looping", 1}, {"ANIMATION_AlphaRamp", 2}, {"ANIMATION_LoopingNoBlend", 3}}},
        {&typeid(ParticleUVDisplacementType),
         {{"UVDISPLACEMENT_None", 0},
          {"UVDISPLACEMENT_ScreenSpaceNormalMap", 1},
          {"UVDISPLACEMENT_ParticleSpaceNormalMap", 2}}},
    };

    // What the registry holds, enumerations in the order of their first
    // registration and values in theirs.
    struct Seen {
        // A name is added whenever it differs from the last one added. An enumeration whose values
        // came in two separate runs would therefore appear twice and make the size check below
        // fail.
        std::vector<std::string> types;
        std::map<std::string, std::vector<std::pair<std::string, int32_t>>> values;
    } seen;
    // The lambda captures nothing, so the record reaches it through the untyped context pointer
    // and is cast back inside.
    EnumRegistry::ForEachValue(
        [](void* context, const std::type_info& type, const Name& name, int32_t value) {
            auto* s = static_cast<Seen*>(context);
            if (s->types.empty() || s->types.back() != type.name())
                s->types.push_back(type.name());
            s->values[type.name()].push_back({name.CStr(), value});
        },
        &seen);
    std::vector<std::string> order;
    // The registry may hold enumerations that the table does not list; these are dropped here,
    // while the order of the rest is kept.
    for (const std::string& type : seen.types)
        for (const Enumeration& e : table)
            if (type == e.type->name())
                order.push_back(type);
    // This has to stop the test on a mismatch, because the loop below indexes order with the
    // table's row numbers.
    ASSERT_EQ(order.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(order[i], table[i].type->name());
        EXPECT_EQ(seen.values[table[i].type->name()], table[i].values) << table[i].type->name();
    }

    // Names read to their values and values write their first name; a value
    // outside the table has none.
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(ParticleLightingModel), "LIGHTINGMODEL_Standard"), 2);
    // Value 3 is the third name registered, at index 2, so this passes only if the lookup goes by
    // value and not by position.
    EXPECT_STREQ(EnumRegistry::FindName(typeid(ParticleLightingModel), 3)->CStr(), "LIGHTINGMODEL_TopDownMix");
    EXPECT_STREQ(EnumRegistry::FindName(typeid(EmitterType), 8)->CStr(), "kEMITTER_Weather");
    EXPECT_TRUE(IsNamedEnumValue(kEMITTER_Weather));
    // The emitter types run from 0 to 8, so 9 is the first value above them; -1 below covers the
    // other side with a signed value.
    EXPECT_FALSE(IsNamedEnumValue(EmitterType(9)));
    EXPECT_FALSE(IsNamedEnumValue(EmitterDuration(-1)));
    EXPECT_NE(TypeRegistry::FindByName("TextureAttributeModifier"), nullptr);
}

}  // namespace
}  // namespace Yx
