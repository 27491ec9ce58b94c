/*
 * Checks how point and projected light records turn into shader constants. A record is made from a
 * light component, prepared for an eye position and then handed to the bind calls in a pointer
 * list. The bind calls write switches, colours, radii and attenuation into the draw context, where
 * the tests read them back. Constants persist between binds, so several checks depend on what an
 * earlier bind in the same test left behind.
 */
#include "render/scene/light_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "render/device/draw_test_support.h"
#include "render/scene/co_light.h"
#include "render/scene/render_residency_test_support.h"

namespace Yx {
namespace {

using K = ShaderParameterKind;

// Declares the shader variables that the fixture's draw context offers, so that the values written
// by the bind calls can be read back by name.
std::vector<test::DrawVariable> LightVariables() {
    std::vector<test::DrawVariable> vars;
    for (const char* name : {"g_bPointLightA", "g_bPointLightB", "g_bPointLightC", "g_bPointLightD", "g_bProjectedLight"})
        vars.push_back({name, K::kBool});
    for (const char* name :
         {"g_vPointLightPosA", "g_vPointLightColorA", "g_vPointLightInnerColorA", "g_vPointLightColorB",
          "g_vPointLightInnerRadius", "g_vPointLightInvInnerRadius", "g_vPointLightOuterRadius",
          "g_vPointLightInvRadiusDelta", "g_vProjectedLightAttenuation", "g_vProjectedLightColor",
          "g_vProjectedLightPos"})
        vars.push_back({name, K::kFloat});
    vars.push_back({"g_samProjectedLight", K::kTexture, 0});
    return vars;
}

class LightRecordsTest : public test::ResidencyFixture {
protected:
    // Runs a component through Make and then Prepare, since the distance and its key depend on the
    // eye position given to Prepare. The light sits 10 along x with the eye at the origin, so a
    // radius of 4 gives a distance of 10 - 4 = 6.
    PointLightRecord Light(float innerRadius, float radius) {
        CoPointLight component;
        component.color = vec3{1.0f, 0.5f, 0.25f};
        component.brightness = -2.0f;  // not subtractive: taken as 2
        component.innerColor = vec3{0.0f, 1.0f, 0.0f};
        component.innerBrightness = 3.0f;
        component.innerRadius = innerRadius;
        component.outerRadius = radius;
        PointLightRecord record;
        PointLightRecord::Make(record, component, vec3{10, 0, 0}, LightScales{});
        PointLightRecord::Prepare(record, vec3{0, 0, 0});
        return record;
    }

    test::DrawContext draw{{"A"}, LightVariables()};
    // Must stay below draw, because members are initialised in declaration order and this
    // reference is taken from draw.
    RenderContext& context = *draw.context;
};

TEST_F(LightRecordsTest, PreparedDistanceIsAClampedKey) {
    PointLightRecord record = Light(0.0f, 4.0f);
    EXPECT_EQ(record.distance, 6.0f);
    // The key is the distance in fixed point with 16384 steps per unit, so 6 becomes 98304.
    EXPECT_EQ(record.distanceKey, 6 * 16384);
    EXPECT_EQ(record.fade, 1.0f);
    EXPECT_EQ(record.intensity, 2.0f);
    // A position that is not a number must still give a usable sort key: it takes the largest
    // value, which sorts the light last in ascending order.
    record.position.x = std::numeric_limits<float>::quiet_NaN();
    PointLightRecord::Prepare(record, vec3{0, 0, 0});
    EXPECT_EQ(record.distanceKey, std::numeric_limits<int64_t>::max());
}

TEST_F(LightRecordsTest, RadiiAndInnerColourFollowTheirGuards) {
    struct Case {
        float inner, radius;
        float boundInner, inverseInner, outer, inverseDelta;
    };
    // Both inverses are capped at 1e5. An inner radius of 1e-6 would give 1e6 and is cut to the
    // cap, and equal radii, which would divide by zero, get the cap too.
    const Case cases[] = {
        {0.0f, 4.0f, 0.0f, 1e5f, 4.0f, 0.25f},       // no inner radius: the light's own colour inside
        {-1.0f, -2.0f, 0.0f, 1e5f, 0.0f, 1e5f},      // negative radii
        {1e-6f, 4.0f, 1e-6f, 1e5f, 4.0f, 1.0f / (4.0f - 1e-6f)},
        {2.0f, 2.0f, 2.0f, 0.5f, 2.0f, 1e5f},        // no band between the radii
    };
    for (const Case& c : cases) {
        const PointLightRecord record = Light(c.inner, c.radius);
        const PointLightRecord* lights[] = {&record, nullptr};
        EXPECT_EQ(BindPointLights(context, lights), 1u);
        EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vPointLightInnerRadius)[0], c.boundInner) << c.inner;
        EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vPointLightInvInnerRadius)[0], c.inverseInner) << c.inner;
        EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vPointLightOuterRadius)[0], c.outer) << c.inner;
        EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vPointLightInvRadiusDelta)[0], c.inverseDelta) << c.inner;
        const float* delta = draw.Floats(ShaderVars::g_vPointLightInnerColorA);
        // The inner colour is bound as a difference from the light's own colour, so zero means
        // that the inside looks like the rest of the light.
        if (c.inner <= 0.0f) {
            EXPECT_EQ(delta[0], 0.0f);
            EXPECT_EQ(delta[1], 0.0f);
        } else {
            EXPECT_FLOAT_EQ(delta[1], 3.0f - 1.0f);  // inner green x 3 - colour green 0.5 x 2
        }
    }
}

TEST_F(LightRecordsTest, TheSwitchAfterTheLastLightEndsTheChain) {
    const PointLightRecord a = Light(0.0f, 1.0f);
    // A full list carries no closing null, so the bind has to stop by count after the fourth
    // light.
    const PointLightRecord* four[] = {&a, &a, &a, &a};
    context.worldToCamWorld[12] = -10.0f;
    EXPECT_EQ(BindPointLights(context, four), 4u);
    EXPECT_EQ(draw.Floats(ShaderVars::g_vPointLightPosA)[0], 0.0f);  // camera-relative
    // With two lights the switch for C goes off and ends the chain, so D does not need to be
    // written and still holds the value from the four-light bind.
    const PointLightRecord* two[] = {&a, &a, nullptr};
    EXPECT_EQ(BindPointLights(context, two), 2u);
    EXPECT_TRUE(draw.Bool(ShaderVars::g_bPointLightB));
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bPointLightC));
    EXPECT_TRUE(draw.Bool(ShaderVars::g_bPointLightD));  // left as it was

    const PointLightRecord* none[] = {nullptr};
    EXPECT_EQ(BindPointLights(context, none), 0u);
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bPointLightA));
    EXPECT_TRUE(context.Inputs().g_bPointLightA == false);
    EXPECT_EQ(draw.Floats(ShaderVars::g_vPointLightColorA)[0], 0.0f);
    // The radii keep the last lights' values.
    EXPECT_EQ(draw.Floats(ShaderVars::g_vPointLightOuterRadius)[1], 1.0f);
}

TEST_F(LightRecordsTest, ProjectedLightAttenuationStartsBeforeFar) {
    const ProjectedLightRecord* none[] = {nullptr};
    Texture* black = draw.MakeTexture();
    context.defaultTextures[kDefaultTextureBlack] = black;
    // With no light the switch is turned off and the sampler gets the black default texture, so
    // the slot does not keep an earlier light's texture.
    EXPECT_EQ(BindProjectedLight(context, none), 0u);
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bProjectedLight));
    EXPECT_EQ(draw.Slot(ShaderVars::g_samProjectedLight).texture, black->internal);

    // A light whose texture is not resident writes nothing.
    ProjectedLightRecord light;
    light.params.nearDistance = 50.0f;
    light.params.farDistance = 20.0f;
    light.params.fadeInDistance = 0.0f;
    const ProjectedLightRecord* lights[] = {&light};
    light.params.texture = TextureRef(PendingRows("late.pak", Texture::StaticRsDescriptor(), 1)[0]);
    EXPECT_EQ(BindProjectedLight(context, lights), 0u);
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bProjectedLight));

    // Near beyond far: attenuation starts 0.1 before far, with no divide
    // by zero or a negative band; no fade-in distance gives 1e4.
    light.params.texture = TextureRef(LoadedTexture());
    light.intensity = -2.0f;
    light.fade = 0.5f;
    light.colour = vec3{1, 1, 1};
    EXPECT_EQ(BindProjectedLight(context, lights), 1u);
    EXPECT_TRUE(draw.Bool(ShaderVars::g_bProjectedLight));
    const float* attenuation = draw.Floats(ShaderVars::g_vProjectedLightAttenuation);
    EXPECT_FLOAT_EQ(attenuation[0], 19.9f);
    // The second value is the inverse of the band, 1 / (20 - 19.9) = 10. The tolerance is there
    // because that subtraction is not exact in float.
    EXPECT_NEAR(attenuation[1], 10.0f, 1e-3f);
    EXPECT_EQ(attenuation[2], 1e4f);
    // Intensity counts by its size, not its sign: 1 x 2 x 0.5 fade = 1.
    EXPECT_EQ(draw.Floats(ShaderVars::g_vProjectedLightColor)[0], 1.0f);
}

}  // namespace
}  // namespace Yx
