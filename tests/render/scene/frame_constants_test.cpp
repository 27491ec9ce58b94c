/*
 * Checks the values and textures a frame hands to its shaders: the terrain light weights for a sun
 * heading, the fog constants, and the blending of light maps and of the environment cube. The
 * first test calls a plain function. The others set fields of a SceneFrame, run one of its methods
 * on a traced validating device, and read back the constants, the bound textures or the number of
 * draws.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/device/draw_test_support.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/scene_frame.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using Kind = ShaderParameterKind;

// Headings on either side of the axis give the same weights, so 200 acts as 360 - 200 = 160 and
// -90 as 90. Headings near the ends are held inside the range, so 0 acts as 5 and 179 as 175.
TEST(FrameConstants, TerrainBasisFoldsAndClampsTheSunHeading) {
    struct Case {
        float heading;
        float sameAs;
        int strongest;
    };
    const Case cases[] = {{200.0f, 160.0f, 3}, {0.0f, 5.0f, 0}, {-90.0f, 90.0f, 1}, {179.0f, 175.0f, 3}};
    for (const Case& c : cases) {
        float weights[4];
        float expected[4];
        TerrainLightBasisWeights(c.heading, weights);
        TerrainLightBasisWeights(c.sameAs, expected);
        float length = 0.0f;
        // The squares of the four weights add up to 1, not the weights themselves, so the weights
        // form a unit vector whichever heading is given.
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(weights[i], expected[i]) << c.heading << " " << i;
            EXPECT_LE(weights[i], weights[c.strongest]) << c.heading << " " << i;
            length += weights[i] * weights[i];
        }
        EXPECT_NEAR(length, 1.0f, 1e-5f) << c.heading;
    }
    float at160[4];
    TerrainLightBasisWeights(160.0f, at160);
    // Compared exactly because the weight is cut off to zero there and does not just become very
    // small.
    EXPECT_EQ(at160[0], 0.0f);  // beyond four widths of the first basis
}

// A frame drawing into a validating device whose programs read the
// variables these constants write, with textures in resource rows.
class FrameConstantsTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        draw = std::make_unique<test::DrawContext>(
            std::vector<std::string>{"ImageBlend", "ImageBlendToAlpha"},
            std::vector<test::DrawVariable>{{"g_vFogRange", Kind::kFloat},
                                            {"g_vFogHeightFade", Kind::kFloat},
                                            {"g_vFogDensity", Kind::kFloat},
                                            {"g_vImageBlendWeight", Kind::kFloat},
                                            {"g_samSourceA", Kind::kTexture},
                                            {"g_samSourceB", Kind::kTexture},
                                            {"g_samRSALight", Kind::kTexture},
                                            {"g_samEnvironmentCubemap", Kind::kTexture}});
        frame.targets.lightMap = draw->MakeTexture(kTextureRenderTarget);
        frame.targets.environmentBlend = draw->MakeTexture(kTextureRenderTarget);
        frame.targets.environmentCube = draw->MakeTexture(kTextureRenderTarget);
        // The sky light's first slot has a weight of 1 by default, so group B of the cube blend is
        // complete in every test and only group A is varied.
        frame.settings.environment.skyLight.textures[0] = Resident();  // group B
        draw->device->BeginScene();
    }
    // The rows go first, then the textures they point at, and the draw context last because the
    // textures were created on its device.
    void TearDown() override {
        draw->device->EndScene();
        RsFixture::TearDown();
        owned.clear();  // the rows only point at them
        draw.reset();
    }

    // A resident texture in a new row.
    TextureRef Resident() {
        owned.push_back(std::make_unique<Texture>());
        Texture* texture = owned.back().get();
        EXPECT_TRUE(texture->Init(draw->device, 0, 4, 4, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
        const int32_t row = manager->AddInstance(&Texture::StaticRsDescriptor(), texture);
        EXPECT_GE(row, 0);
        // The reference names the row, not the texture, so it resolves only while the row is in
        // place.
        return TextureRef(RsRefFromRow(uint32_t(row)));
    }
    // Gives the device-side texture last bound to the variable's sampler, to be compared by
    // address with a texture's internal pointer.
    const TextureInternal* Bound(uint32_t var) { return draw->Slot(var).texture; }
    uint32_t Draws() { return uint32_t(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).size()); }

    std::unique_ptr<test::DrawContext> draw;
    std::vector<std::unique_ptr<Texture>> owned;
    SceneFrame frame{false};
};

// The third component is the inverse of the range's width. For 10 to 20 it is 1 / 10 = 0.1; for
// 300 to 300 the width is zero, and 0 is sent in place of a division by zero.
TEST_F(FrameConstantsTest, FogRangeOfNoWidthHasNoInverse) {
    frame.settings.fog.fogRange = {300.0f, 300.0f};
    frame.settings.fog.fogHeightFade = {10.0f, 20.0f};
    frame.SetFogConstants(*draw->context);
    EXPECT_EQ(draw->Floats(ShaderVars::g_vFogRange)[2], 0.0f);
    EXPECT_FLOAT_EQ(draw->Floats(ShaderVars::g_vFogHeightFade)[2], 0.1f);
    EXPECT_EQ(draw->Floats(ShaderVars::g_vFogDensity)[0], 0.0f);  // fog switch off by default
}

// With the whole weight on one map no blend is needed, and that map is bound directly, here the
// second. At 0.5 and 0.5 the sampler gets the light-map target that holds the mix. The cube
// sampler must point at the cube target in both cases, whatever the light maps do.
TEST_F(FrameConstantsTest, AWholeWeightSelectsOneLightMapAloneAndTheCubeHasItsOwnSampler) {
    LightBlend& maps = frame.settings.environment.sunLight;
    const TextureRef first = Resident();
    const TextureRef second = Resident();
    maps.textures[0] = first;
    maps.textures[1] = second;
    maps.weights[0] = 0.0f;
    maps.weights[1] = 1.0f;
    draw->StartTrace();
    frame.BlendEnvironmentLights(*draw->context);
    EXPECT_EQ(Bound(ShaderVars::g_samRSALight), second.GetIfResident()->internal);
    EXPECT_EQ(Bound(ShaderVars::g_samEnvironmentCubemap), frame.targets.environmentCube->internal);
    // Two maps that share the weight are blended into the light-map target.
    maps.weights[0] = 0.5f;
    maps.weights[1] = 0.5f;
    // Put back to zero so that the second call starts from the same count as the first.
    frame.environmentBlends = 0;
    frame.BlendEnvironmentLights(*draw->context);
    EXPECT_EQ(Bound(ShaderVars::g_samRSALight), frame.targets.lightMap->internal);
    EXPECT_EQ(Bound(ShaderVars::g_samEnvironmentCubemap), frame.targets.environmentCube->internal);
}

TEST_F(FrameConstantsTest, OnlyAWeightedMissingTextureStopsTheCubeBlend) {
    LightBlend& groupA = frame.settings.environment.environmentMap;
    groupA.textures[0] = Resident();
    groupA.weights[0] = 0.8f;
    // The reference points at a row that holds no texture, so it never becomes resident.
    groupA.textures[1] = TextureRef(RsRefFromRow(4000));  // never loaded
    // At weight 0 the missing texture adds nothing, and the cube is blended from the rest: 2
    // groups x 6 faces = 12 draws. At 0.2 its share would be lost, so the whole blend is left out,
    // with no draws and no count.
    for (const float weight : {0.0f, 0.2f}) {
        groupA.weights[1] = weight;
        // The first round leaves the count at 1, so without this the second round could not show
        // that no blend took place. Starting the trace again does the same for the draws.
        frame.environmentBlends = 0;
        draw->StartTrace();
        frame.BlendEnvironmentLights(*draw->context);
        EXPECT_EQ(frame.environmentBlends, weight == 0.0f ? 1u : 0u) << weight;
        EXPECT_EQ(Draws(), weight == 0.0f ? 12u : 0u) << weight;  // two blends for each of six faces
    }
}

}  // namespace
}  // namespace Yx
