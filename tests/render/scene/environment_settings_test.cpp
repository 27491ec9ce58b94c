/*
 * Pins two states of the environment settings field by field: what a new object holds, and what
 * ResetForBlend leaves behind. One object is left alone and the other is reset, and both are then
 * read through tables of member pointers, so a single row states both expected values. Most
 * numbers, colours and light weights go to zero in the reset, while the SSAO figures and
 * sceneMaintained come through it.
 */
#include "render/scene/environment_settings.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

TEST(EnvironmentSettings, DefaultsAndNeutralForm) {
    EnvironmentSettings defaults;
    EnvironmentSettings neutral;
    // Set to 4, which is neither the default of 1 nor zero, so that keeping the value can be told
    // apart from either kind of reset.
    neutral.sceneMaintained = 4.0f;
    neutral.ResetForBlend();
    using E = EnvironmentSettings;
    // Each row gives the value in a new object and then the value after the reset. The last four
    // rows have the same figure twice because the reset must not zero the SSAO settings.
    const struct {
        const char* name;
        float E::*member;
        float byDefault, inNeutral;
    } floats[] = {
        {"AverageEnvironmentIntensity", &E::averageEnvironmentIntensity, 1, 0},
        {"AverageLightIntensity", &E::averageLightIntensity, 1, 0},
        {"RimLightIntensity", &E::rimLightIntensity, 0, 0},
        {"RimLightWidth", &E::rimLightWidth, 1, 0},
        {"RimLightShadowFactor", &E::rimLightShadowFactor, 0.5f, 0},
        {"SkyIntensityZenith", &E::skyIntensityZenith, 1, 0},
        {"SkyIntensityHorizon", &E::skyIntensityHorizon, 1, 0},
        {"SkyBoxFogAmount", &E::skyBoxFogAmount, 1, 0},
        {"SkyDitherScale", &E::skyDitherScale, 0, 0},
        {"SkyDitherStrength", &E::skyDitherStrength, 0, 0},
        {"sun elevation", &E::lightAngle, 1, 0},
        {"sun angle", &E::rawAngle, 1, 0},
        {"SunDeclination", &E::sunDeclination, 30, 0},
        {"SunRotation", &E::sunRotation, -90, 0},
        {"SunScale (its reciprocal)", &E::sunScaleInverse, 1, 0},
        {"HorizonFogAngle", &E::horizonFogAngle, 0, 0},
        {"NormalMapZFactor", &E::normalMapZFactor, 0, 0},
        {"TerrainAOStrength", &E::terrainAOStrength, 0.75f, 0},
        {"SSAOSampleWidth", &E::ssaoSampleWidth, 1, 1},
        {"SSAOSampleDepth", &E::ssaoSampleDepth, 0.28f, 0.28f},
        {"SSAOSampleCutoff", &E::ssaoSampleCutoff, 0.33f, 0.33f},
        {"SSAOSampleCutoffDepthSlope", &E::ssaoSampleCutoffDepthSlope, 0.025f, 0.025f},
    };
    // Exact comparison is meant: the values are set, not computed, so no rounding comes in.
    for (const auto& f : floats) {
        EXPECT_EQ(defaults.*f.member, f.byDefault) << f.name;
        EXPECT_EQ(neutral.*f.member, f.inNeutral) << f.name;
    }
    const vec3 white(1, 1, 1);
    const vec3 black(0, 0, 0);
    for (vec3 E::*colour : {&E::averageEnvironmentColor, &E::averageLightColor, &E::rimLightColor, &E::skyColorZenith,
                            &E::skyColorHorizon}) {
        EXPECT_EQ(defaults.*colour, white);
        EXPECT_EQ(neutral.*colour, black);
    }
    EXPECT_EQ(defaults.shadowColor, vec4(0, 0, 0, 0.45f));
    // The reset clears the alpha too, so the default shadow strength of 0.45 does not stay behind
    // in the neutral form.
    EXPECT_EQ(neutral.shadowColor, vec4(0, 0, 0, 0));
    EXPECT_EQ(defaults.sunDirection, vec3(0, -1, 0));
    EXPECT_EQ(defaults.sunUp, vec3(0, 1, 0));
    EXPECT_FALSE(defaults.blended || neutral.blended);
    EXPECT_EQ(defaults.sceneMaintained, 1.0f);
    EXPECT_EQ(neutral.sceneMaintained, 4.0f);  // kept across the blend
    // The four light blends follow one rule: by default the first texture slot carries the whole
    // weight of 1, and after the reset no slot has weight, colour or a texture.
    for (LightBlend E::*blend : {&E::sunLight, &E::skyLight, &E::environmentMap, &E::sunDisc}) {
        const LightBlend& d = defaults.*blend;
        const LightBlend& n = neutral.*blend;
        EXPECT_EQ(d.weights[0] + d.weights[1] + d.weights[2] + d.weights[3], 1.0f);
        EXPECT_EQ(d.weights[0], 1.0f);
        EXPECT_EQ(d.color, white);
        EXPECT_EQ(d.intensity + d.specularIntensity + d.shadowFactor, 3.0f);
        EXPECT_EQ(n.weights[0] + n.weights[1] + n.weights[2] + n.weights[3], 0.0f);
        EXPECT_EQ(n.color, black);
        EXPECT_EQ(n.intensity + n.specularIntensity + n.shadowFactor, 0.0f);
        for (const TextureRef& t : n.textures)
            EXPECT_FALSE(t.IsValid());
    }
}

}  // namespace
}  // namespace Yx
