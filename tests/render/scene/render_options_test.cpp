/*
 * Pins the defaults of the render options and switches and checks the bounds of the per-type
 * tables. The options are read by field, whereas the switches are mostly read as raw bytes at
 * their numbers, so a field that moves or changes size fails here. Setters refuse a bad type or
 * value and log an error; the getter for culling scales instead falls back to the default type's
 * entry.
 */
#include "render/scene/render_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/test_support.h"

namespace Yx {
namespace {

TEST(RenderOptions, Defaults) {
    const RenderOptions o;
    const uint8_t leading[] = {o.worldRendering, o.render2D, o.terrain, o.ambientMeshes, o.sky, o.frameReplacement};
    const uint8_t expected[] = {1, 1, 1, 1, 1, 0};
    EXPECT_EQ(std::memcmp(leading, expected, sizeof(expected)), 0);
    for (uint8_t group : o.groups)
        EXPECT_EQ(group, 1);
    EXPECT_EQ(o.terrainUpdate, 1);
    // Defaults of zero are checked as one sum here, and the three defaults of 1 further down as a
    // sum of 3.
    EXPECT_EQ(o.interfaceOff + o.switch16 + o.fullDetailCount + o.switchAfterMatrix, 0);
    EXPECT_TRUE(o.list.IsEmpty());
    EXPECT_EQ(o.list.Tag(), uint32_t(kMEMTAG_SceneGraph));
    EXPECT_EQ(o.levelOfDetail + o.detailCulling + o.brightnessBloom, 3);
    for (uint32_t t = 0; t < kVisualTypeCount; ++t) {
        EXPECT_EQ(o.cullingScales[t], 1.0f);
        EXPECT_EQ(o.meshLODs[t], 1);
    }
    EXPECT_EQ(o.contextValue, 10.0f);
    EXPECT_EQ(o.clearColor, vec4(0, 0, 0, 1));
    EXPECT_EQ(o.gamma, 0.0f);
    EXPECT_EQ(o.matrix, Matrix44());
    for (float scale : o.scales)
        EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(o.highMips + o.debugHighMips, 0);
}

TEST(RenderOptions, PerTypeSettersRefuseTypesOutsideTheTable) {
    RenderOptions o;
    EXPECT_TRUE(o.SetCullingScaleForType(kVT_Vista, 0.5f));
    EXPECT_TRUE(o.SetMeshLODForType(kVT_Bird, false));
    EXPECT_EQ(o.CullingScaleForType(kVT_Vista), 0.5f);
    EXPECT_FALSE(o.MeshLODForType(kVT_Bird));
    // The capture starts after the accepted calls, so the four errors belong to the four refusals:
    // the invalid type, 15, a NaN scale and -7.
    test::TraceCapture trace(true);
    EXPECT_FALSE(o.SetCullingScaleForType(kVT_Invalid, 2.0f));
    EXPECT_FALSE(o.SetCullingScaleForType(15, 2.0f));
    EXPECT_FALSE(o.SetCullingScaleForType(kVT_Bird, std::nanf("")));
    EXPECT_FALSE(o.SetMeshLODForType(-7, false));
    EXPECT_EQ(trace.ErrorCount(), 4);
    // The refused NaN has left the entry at its default.
    EXPECT_EQ(o.CullingScaleForType(kVT_Bird), 1.0f);
    // A stored type outside the table reads the default type's entry.
    o.SetCullingScaleForType(kVT_Default, 3.0f);
    EXPECT_EQ(o.CullingScaleForType(99), 3.0f);
    EXPECT_EQ(o.CullingScaleForType(-1), 3.0f);
}

// Switches by their numbers (byte offsets), with their defaults.
TEST(RenderSwitches, DefaultsByNumber) {
    const RenderSwitches s;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&s);
    // Covers offsets 0 to 33. Inserting a switch among them shifts the later ones and breaks the
    // comparison.
    const uint8_t first34[34] = {1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0,
                                 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, first34, 34), 0);
    const struct {
        uint32_t number;
        uint8_t value;
    } singles[] = {{40, 1}, {41, 1}, {42, 1}, {48, 0}, {51, 0}, {64, 1}, {65, 0}, {66, 1}, {144, 0}, {146, 0}};
    for (const auto& c : singles)
        EXPECT_EQ(bytes[c.number], c.value) << c.number;
    // Checked by name, since these hold values such as -1 that a single unsigned byte comparison
    // would not express.
    EXPECT_EQ(s.value36, 2);
    EXPECT_EQ(s.value44, -1);
    EXPECT_EQ(s.values52[0] + s.values52[1] + s.values52[2] + s.value68, 0);
    const uint8_t group21[21] = {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0};
    // The group's number is also its byte offset, so the 21 values are compared from there.
    EXPECT_EQ(std::memcmp(bytes + RenderSwitches::kSwitch_Group21, group21, 21), 0);
    const uint8_t group12[12] = {1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + RenderSwitches::kSwitch_Group12, group12, 12), 0);
    EXPECT_EQ(s.group21[RenderSwitches::kGroup21_PointLights], 1);
    EXPECT_EQ(s.group21[RenderSwitches::kGroup21_ShadowReachUpdate], 1);
    EXPECT_EQ(s.vector96 + s.vector108 + s.vector132, vec3(0, 0, 0));
}

}  // namespace
}  // namespace Yx
