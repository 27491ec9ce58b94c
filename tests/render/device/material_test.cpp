/*
 * Pins down the state a material derives from its settings: pass masks, the texture slot mask,
 * flag bits, roughness values, mip constants and second-UV selectors. Settings arrive by two
 * routes, property text that goes through ReadMaterialText or direct calls to setters, and the
 * derived fields are expected to be current right after either. Later tests write a material back
 * to text and compare it with what was read. A material that the reader allocates belongs to the
 * test, which deletes it.
 */
#include "render/device/material.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "render/device/mesh.h"
#include "render/device/render_enums.h"
#include "render/device/shader_id.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Reads "Material { body }" into material (made when null); the result.
bool ReadMaterialText(const std::string& body, Material*& material) {
    // Kept in a named local because the stream is handed a pointer and a length, so the characters
    // have to stay alive until ReadObject returns.
    const std::string text = "Material { " + body + " }";
    TextInputDataStream in(text.c_str(), text.size());
    return ReadObject(in, material);
}

// Writes the material through its reflected type. A failed write is recorded as a test failure but
// does not stop the caller, which still gets whatever text was produced. The characters are copied
// into the returned string before the stream is destroyed.
std::string WriteMaterialText(Material& material) {
    TextOutputDataStream out;
    EXPECT_TRUE(WriteRTTIObject(out, &material));
    return out.Text().CStr();
}

TEST(Material, DefaultsAndDerivedStateFromText) {
    struct Case {
        const char* label;
        const char* body;
        // One bit per pass: 0x201 means passes 0 and 9, 0x404 means passes 2 and 10.
        uint32_t passMask;
        // The passes used while the object fades. Only the first row differs from passMask: 0x208
        // has pass 3 in place of pass 0 and keeps pass 9. The other rows expect the same mask in
        // both fields.
        uint32_t fadedPassMask;
        bool sampleNormals;
    };
    // Transparency acts as opacity: 0 and 0.000001 leave no pass to draw in, while 0.5 under the
    // opaque blend mode moves the material to pass 3 alone. The two blooms and the blocker
    // together give 0x1C0, which is passes 6, 7 and 8, even though the scene image is switched
    // off.
    const Case cases[] = {
        // Opaque with a scene image: pass 0 and 9, fading draws in pass 3.
        {"empty shader", "ShaderName = \"\";", 0x201, 0x208, false},
        {"invisible", "Transparency = 0;", 0, 0, false},
        {"almost invisible", "Transparency = 0.000001;", 0, 0, false},
        {"alpha-blended", "BlendMode = kBLEND_Opaque; Transparency = 0.5;", 0x8, 0x8, false},
        {"mode-blended", "BlendMode = kBLEND_Alpha; Transparency = 0.5;", 0x202, 0x202, false},
        {"no scene image", "SceneImageStrength = 0;", 0, 0, false},
        {"blocker and blooms",
         "SceneImageStrength = 0; LightBloomStrength = 1; InkBloomStrength = 1; "
         "ImageProcessBlocker = true;",
         0x1C0, 0x1C0, false},
        {"light-like shader", "ShaderName = \"RenderLight\";", 0x4, 0x4, true},
        {"stream shader", "ShaderName = \"RenderStream\";", 0x20, 0x20, true},
        {"fog shader", "ShaderName = \"RenderSimpleVolumeFog\";", 0x404, 0x404, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starting from null makes the reader allocate a new material, so no state carries over
        // from the row before.
        Material* material = nullptr;
        ASSERT_TRUE(ReadMaterialText(c.body, material));
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->passMask, c.passMask);
        EXPECT_EQ(material->fadedPassMask, c.fadedPassMask);
        // True when bit 4 or bit 5 is set. The table does not tell the two apart.
        EXPECT_EQ((material->textureSlotMask & 0x30) != 0, c.sampleNormals);
        // Bits 0, 3, 8 and 9 have to be set in every row, whatever the shader or the blend mode.
        EXPECT_EQ(material->textureSlotMask & 0x309u, 0x309u);
        delete material;
    }
    Material plain;
    EXPECT_STREQ(plain.ShaderName(), "RenderMesh");
    // Compared by address: the default material has to point at the built-in identifier itself,
    // not at one with an equal name.
    EXPECT_EQ(plain.Shader(), &ShaderId::BuiltIn(ShaderIds::RenderMesh));
    EXPECT_EQ(plain.flags, Material::kFlagSceneImage | Material::kFlagShaderRenderMesh | Material::kFlagNoNormalMaps);
    EXPECT_EQ(plain.layer1SpecularIntensity, Material::kLuminanceWeights);
    // 0xFFFF marks an entry that has not been written yet. The short-array check in the mip
    // constant test relies on this starting value.
    for (uint16_t word : plain.mipConstants)
        EXPECT_EQ(word, 0xFFFF);
}

// Choosing a shader by name sets both the layer kind and a group of flag bits. A name outside the
// known set, such as SomeCustomShader, is kept as given and ends up with kind 0 and none of the
// bits.
TEST(Material, ShaderSetsLayerKindAndFlags) {
    struct Case {
        const char* name;
        int16_t layerKind;
        uint16_t shaderFlags;
    };
    const Case cases[] = {
        {"RenderMesh", 0, Material::kFlagShaderRenderMesh | Material::kFlagNoNormalMaps},
        {"RenderHair", 0, Material::kFlagShaderRenderHair | Material::kFlagHair | Material::kFlagNoNormalMaps},
        {"RenderSimpleVolumeFog", 1, Material::kFlagShaderVolumeFog},
        {"RenderQuicksand", 1, 0},
        {"RenderFeedback", 1, 0},
        {"RenderStream", 4, 0},
        {"RenderDistort", 3, 0},
        {"RenderFacemelt", 3, 0},
        {"RenderLava", 0, 0},
        {"SomeCustomShader", 0, 0},
    };
    // The flags word also carries bits that the rows do not list, such as the scene-image one, so
    // the comparison is limited to the five that depend on the shader here.
    constexpr uint16_t kShaderBits = Material::kFlagShaderRenderMesh | Material::kFlagShaderRenderHair |
                                     Material::kFlagShaderVolumeFog | Material::kFlagHair | Material::kFlagNoNormalMaps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material material;
        material.SetShaderName(c.name);
        EXPECT_STREQ(material.ShaderName(), c.name);
        EXPECT_EQ(material.layerKind, c.layerKind);
        EXPECT_EQ(material.flags & kShaderBits, c.shaderFlags);
        // Kinds 3 and 4 give up the scene-image contribution.
        EXPECT_EQ((material.flags & Material::kFlagSceneImage) != 0, c.layerKind != 3 && c.layerKind != 4);
    }
}

// The rows follow one chain: take the inverse, round it up to a power of two of at most 128, use
// its base-2 logarithm as the exponent and an eighth of that as the level. Roughness 0.03 gives
// 33.3, then 64, exponent 6 and level 0.75. Both 0 and -1 use the inverse 100000 instead of
// dividing, which hits the cap: 128, exponent 7, level 0.875.
TEST(Material, RoughnessTable) {
    struct Case {
        float roughness;
        float inverse;
        uint32_t exponent;
        float level;
    };
    const Case cases[] = {{0.03f, 1.0f / 0.03f, 6, 0.75f},
                          {0.0f, 100000.0f, 7, 0.875f},
                          {1.0f, 1.0f, 0, 0.0f},
                          {0.5f, 2.0f, 1, 0.125f},
                          {-1.0f, 100000.0f, 7, 0.875f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roughness);
        Material material;
        material.SetRoughness(c.roughness);
        EXPECT_FLOAT_EQ(material.inverseRoughness, c.inverse);
        EXPECT_EQ(material.roughnessExponent, c.exponent);
        // Eighths are exact in binary floating point, so the level is compared exactly, while the
        // inverse above gets a tolerance.
        EXPECT_EQ(material.roughnessLevel, c.level);
    }
    // Rounding up starts at 2: 1.9 gives 1, and so do 0 and NaN. Exact powers such as 2 and 64
    // stay as they are, 65 goes up to 128, and 1e9 is held at 128.
    for (auto [x, k] : {std::pair{0.0f, 1u},
                        {1.9f, 1u},
                        {2.0f, 2u},
                        {33.3f, 64u},
                        {64.0f, 64u},
                        {65.0f, 128u},
                        {1e9f, 128u},
                        {NAN, 1u}})
        EXPECT_EQ(RoundUpPow2Max128(x), k) << x;
}

// One material is changed step by step, so each expected mask is the previous one with a single
// bit changed: 0x2 after the specular colour, 0x80 after the environment map, 0x4 after
// translucence and 0x40 for layer 1. Moving a step changes the masks expected after it.
TEST(Material, SlotMaskFollowsStrengths) {
    Material material;
    EXPECT_EQ(material.textureSlotMask, 0x309u);
    material.SetSpecularColor(vec3(0.0f, -0.7f, 0.1f));  // specular strength 0.7: gloss sampled, strong
    EXPECT_EQ(material.textureSlotMask, 0x30Bu);
    EXPECT_NE(material.flags & Material::kFlagStrongSpecular, 0);
    material.SetEnvironmentMapIntensity(0.6f);
    EXPECT_EQ(material.textureSlotMask, 0x38Bu);
    material.SetTranslucenceIntensity(0.6f);
    EXPECT_EQ(material.textureSlotMask, 0x38Fu);
    // Layer 1: blend 0, strength and intensity above 0.75, specular strength
    // at least 0.6 away from the specular strength (0.7).
    material.SetLayer1Strength(1.0f);
    // 1.5 is 0.8 away from 0.7, which is enough, so bit 0x40 joins the mask.
    material.SetLayer1SpecularStrength(1.5f);
    EXPECT_EQ(material.textureSlotMask, 0x3CFu);
    // 1.0 is only 0.3 away from 0.7, so bit 0x40 has to be cleared again. The mask is worked out
    // afresh and does not merely gather bits.
    material.SetLayer1SpecularStrength(1.0f);
    EXPECT_EQ(material.textureSlotMask, 0x38Fu);
}

// Render flags are worked out on request from the finished material. In this table a transparency
// of 0.5 or 0.9 without a blending mode adds 0x8 to the usual 0x10, and binary alpha adds 0x400 to
// either result. Opaque hair has 0x100, which is gone once the hair blends, whether by mode or by
// transparency.
TEST(Material, RenderFlagsTable) {
    struct Case {
        const char* label;
        const char* body;
        uint16_t flags;
    };
    // The distortion and stream rows give SceneImageStrength after the shader name, because
    // choosing one of those shaders clears the scene-image flag.
    const Case cases[] = {
        {"opaque", "", 0x10},
        {"alpha-blended", "BlendMode = kBLEND_Opaque; Transparency = 0.5;", 0x18},
        {"mode-blended", "BlendMode = kBLEND_Alpha; Transparency = 0.5;", 0x11},
        {"binary alpha", "BlendMode = kBLEND_BinaryAlpha; Transparency = 1;", 0x410},
        {"binary alpha, transparent", "BlendMode = kBLEND_BinaryAlpha; Transparency = 0.5;", 0x418},
        {"opaque hair", "ShaderName = \"RenderHair\";", 0x110},
        {"blended hair", "ShaderName = \"RenderHair\"; BlendMode = kBLEND_Additive; Transparency = 0.9;", 0x11},
        {"alpha hair", "ShaderName = \"RenderHair\"; Transparency = 0.9;", 0x18},
        {"light-like", "ShaderName = \"RenderLight\";", 0x11},
        {"distortion", "ShaderName = \"RenderDistort\"; SceneImageStrength = 0.5;", 0x12},
        {"stream", "ShaderName = \"RenderStream\"; SceneImageStrength = 0.5;", 0x14},
        {"fog", "ShaderName = \"RenderSimpleVolumeFog\";", 0x211},
        {"blooms and blocker", "LightBloomStrength = 1; InkBloomStrength = 1; ImageProcessBlocker = true;", 0xF0},
        {"invisible", "Transparency = 0;", 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Material* material = nullptr;
        ASSERT_TRUE(ReadMaterialText(c.body, material));
        EXPECT_EQ(Material::GetRenderFlags(material), c.flags);
        delete material;
    }
    // A missing material is allowed and has no flags.
    EXPECT_EQ(Material::GetRenderFlags(nullptr), 0);
}

TEST(Material, MipConstantsReadFromTilingAndStoreUpperHalves) {
    Material material;
    // The tilings are plain fields written without a setter, so MipConstants has to compute its
    // values from them at the time of the call. A gloss tiling of 2 halves the scale in entry 1,
    // and entry 0 is FLT_MAX rather than the result of a division by zero.
    material.diffuseTiling = 0.0f;
    material.glossTiling = 2.0f;
    const Array<float> values = material.MipConstants();
    ASSERT_EQ(values.Count(), Material::kMipConstantCount);
    for (uint32_t i : {0u, 2u, 3u})
        EXPECT_EQ(values[i], FLT_MAX) << i;
    EXPECT_EQ(values[1], Material::kMipConstantScale / 2.0f);
    EXPECT_EQ(values[4], Material::kMipConstantScale);
    for (uint32_t i : {7u, 8u, 9u})
        EXPECT_EQ(values[i], 0.0f) << i;

    // Each float is cut to its upper 16 bits, not rounded. FLT_MAX is 0x7F7FFFFF and keeps 0x7F7F;
    // rounding up would give 0x7F80, which is the pattern of infinity.
    material.SetMipConstants(values);
    uint32_t bits;
    // Copying the bytes is the well-defined way to look at a float's bit pattern; reading it
    // through a cast pointer would break the aliasing rules.
    std::memcpy(&bits, &values[1], sizeof bits);
    EXPECT_EQ(material.mipConstants[1], bits >> 16);
    EXPECT_EQ(material.mipConstants[0], 0x7F7F);  // FLT_MAX's upper half
    EXPECT_EQ(material.mipConstants[9], 0);

    // A short array from data writes what it has and keeps the rest.
    Material* shortOne = nullptr;
    ASSERT_TRUE(ReadMaterialText("_MipConstants = [1, 2];", shortOne));
    // 1.0f is 0x3F800000 and 2.0f is 0x40000000, so the stored halves are 0x3F80 and 0x4000.
    EXPECT_EQ(shortOne->mipConstants[0], 0x3F80);
    EXPECT_EQ(shortOne->mipConstants[1], 0x4000);
    for (uint32_t i = 2; i < Material::kMipConstantCount; ++i)
        EXPECT_EQ(shortOne->mipConstants[i], 0xFFFF) << i;
    delete shortOne;
}

TEST(Material, AccessorsWithTheirBits) {
    Material* material = nullptr;
    ASSERT_TRUE(
        ReadMaterialText("Layer1SpecularIntensity = 2; GlossSecondUV = true; Normal2SecondUV = true; "
                         "IncandescenceSeconduV = true; DoubleSided = true; DepthPrepass = true; "
                         "Layer1Blend = kLBM_LuminanceMask;",
                         material));
    const AttributeList& list = Material::GetAttributeList();
    // Reads the value through the reflected attribute rather than the field. If the attribute does
    // not yield a float, -1 is compared instead, so the check fails without dereferencing null.
    EXPECT_EQ(list.FindByName("Layer1SpecularIntensity")->GetAny(material).Get<float>() != nullptr
                  ? *list.FindByName("Layer1SpecularIntensity")->GetAny(material).Get<float>()
                  : -1.0f,
              2.0f);
    EXPECT_EQ(material->secondUVFlags,
              Material::kSecondUVGloss | Material::kSecondUVNormal2 | Material::kSecondUVIncandescence);
    // The selectors repeat the bits of secondUVFlags as floats: 1 for a set bit, 0 for a clear
    // one. A change to the bits must therefore reach them too.
    EXPECT_EQ(material->secondUVSelectors[Material::kSelectorGloss], 1.0f);
    EXPECT_EQ(material->secondUVSelectors[Material::kSelectorNormal2], 1.0f);
    EXPECT_EQ(material->secondUVSelectors[Material::kSelectorNormal1], 0.0f);
    // The glow map follows incandescence's bit while translucence is 0.
    EXPECT_EQ(material->secondUVSelectors[Material::kSelectorGlow], 1.0f);
    // Once translucence is above 0 the glow selector no longer follows the incandescence bit, so
    // it drops to 0 although that bit was set by the text.
    material->SetTranslucenceIntensity(1.0f);
    EXPECT_EQ(material->secondUVSelectors[Material::kSelectorGlow], 0.0f);
    EXPECT_EQ(material->flags & (Material::kFlagDoubleSided | Material::kFlagDepthPrepass),
              Material::kFlagDoubleSided | Material::kFlagDepthPrepass);
    EXPECT_EQ(material->layer1Blend, kLBM_LuminanceMask);
    delete material;
}

// A fixture of its own, because these tests name textures and need the file support of RsFixture
// for the names to resolve.
class MaterialText : public test::RsFixture {};

TEST_F(MaterialText, LegacyNamesReadAndCurrentNamesWritten) {
    // Added before the text is read, so that the names in it refer to known entries.
    ASSERT_NE(AddFile("textures.pak", {{"Bumps", &Texture::StaticRsDescriptor(), "x"},
                                       {"Fine", &Texture::StaticRsDescriptor(), "x"},
                                       {"Base", &Texture::StaticRsDescriptor(), "x"}}),
              nullptr);
    Material* material = nullptr;
    ASSERT_TRUE(
        ReadMaterialText("NormalTexture = \"Bumps\"; DetailNormalTexture = \"Fine\"; NormalTiling = 3; "
                         "DetailNormalScale = 0.5; NormalMaskLayer1 = true; NormalSecondUV = true; "
                         "DiffuseTexture = \"Base\";",
                         material));
    EXPECT_EQ(material->textures[Material::kSlotNormal1], TextureRef::Resolve("Bumps"));
    EXPECT_EQ(material->textures[Material::kSlotNormal2], TextureRef::Resolve("Fine"));
    EXPECT_EQ(material->normal1Tiling, 3.0f);
    EXPECT_EQ(material->normal2Scale, 0.5f);
    EXPECT_NE(material->flags & Material::kFlagNormal1UseLayerAlpha, 0);
    EXPECT_NE(material->secondUVFlags & Material::kSecondUVNormal1, 0u);

    const std::string text = WriteMaterialText(*material);
    EXPECT_NE(text.find("Normal1Texture"), std::string::npos) << text;
    // The added space ties each search to the end of a property name, so a longer name that merely
    // begins with an old one does not count as a match.
    for (const char* old : {"NormalTexture", "DetailNormalTexture", "NormalTiling", "NormalMaskLayer1",
                            "NormalSecondUV", "DetailNormalScale"})
        EXPECT_EQ(text.find(std::string(old) + " "), std::string::npos) << old << "\n" << text;

    // Flagged slots: diffuse (always sampled); normals are not sampled by
    // "RenderMesh", so they are unflagged.
    Array<uint32_t> flagged;
    Array<uint32_t> unflagged;
    // The two calls split the textures in use by whether the material samples their slot. Three
    // slots are filled and the counts below add up to three, so empty slots must appear in neither
    // list.
    material->GetFlaggedTextureHandles(flagged);
    material->GetUnflaggedTextureHandles(unflagged);
    ASSERT_EQ(flagged.Count(), 1u);
    EXPECT_EQ(flagged[0], TextureRef::Resolve("Base").Value());
    ASSERT_EQ(unflagged.Count(), 2u);
    EXPECT_EQ(unflagged[0], TextureRef::Resolve("Bumps").Value());
    EXPECT_EQ(unflagged[1], TextureRef::Resolve("Fine").Value());
    delete material;
}

// Writes a material, reads the text into a second one and compares them. The values differ from
// the defaults in many places, so an attribute lost on the way shows up.
TEST_F(MaterialText, WrittenMaterialReadsBackEqual) {
    ASSERT_NE(AddFile("textures.pak", {{"Base", &Texture::StaticRsDescriptor(), "x"}}), nullptr);
    Material* material = nullptr;
    ASSERT_TRUE(
        ReadMaterialText("ShaderName = \"RenderHair\"; DiffuseTexture = \"Base\"; Transparency = 0.25; "
                         "SpecularColor = <0.5, 0.25, 1>; Roughness = 0.2; BlendMode = kBLEND_Additive; "
                         "Layer1SpecularIntensity = 3; CustomVector2 = <1, 2, 3, 4>; GlossTiling = 4; "
                         "Normal2UseLayerAlpha = true; Layer1SecondUV = true;",
                         material));
    const std::string text = WriteMaterialText(*material);
    Material* back = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(ReadObject(in, back)) << text;
    // Equal text covers the attributes that are written. The comparisons after it cover state such
    // as passMask and textureSlotMask, which the second material has to arrive at by itself while
    // reading.
    EXPECT_EQ(WriteMaterialText(*back), text);
    EXPECT_EQ(back->Shader(), material->Shader());
    EXPECT_EQ(back->textures[0], material->textures[0]);
    EXPECT_EQ(back->flags, material->flags);
    EXPECT_EQ(back->passMask, material->passMask);
    EXPECT_EQ(back->textureSlotMask, material->textureSlotMask);
    EXPECT_EQ(back->roughnessExponent, material->roughnessExponent);
    EXPECT_EQ(back->secondUVFlags, material->secondUVFlags);
    EXPECT_FLOAT_EQ(back->Layer1SpecularIntensity(), 3.0f);
    delete material;
    delete back;
}

// A mesh's size estimate counts one material record per material it names.
TEST(Material, MeshesCountOneMaterialRecordPerMaterial) { EXPECT_EQ(MeshMaterialRecordBytes(), sizeof(Material)); }

}  // namespace
}  // namespace Yx
