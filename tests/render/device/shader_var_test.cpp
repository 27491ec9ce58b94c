/*
 * Checks a table of shader variables against hand-written lists of names. The lists give the
 * expected kind and mirror order, and one walk over the slots compares every entry's slot, name
 * and kind with them, together with the lookup from name back to slot. A second walk goes the
 * other way, from the mirrored names through the lookup to the entries, and checks their places.
 * Last come component counts, two fixed positions and the lookups that must fail. The list sizes
 * are asserted first, because the later comparisons rest on them.
 */
#include "render/device/shader_var.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Yx {
namespace {

// The kind lists and the mirrored variables as the renderer's documentation
// gives them; the table is made from the names alone and must agree.
TEST(ShaderVar, KindsAndMirrorsAgreeWithTheLists) {
    // A set of std::string makes the lookup below compare characters, not pointers, so var.name
    // need not be the same literal as the one listed here. Order is free in the three kind sets. A
    // new boolean in the table must be added here and to the size assertion, or the walk expects
    // it to be kFloat and fails.
    const std::set<std::string> booleans = {"g_bMacroTexture",
                                            "g_bPointLightA",
                                            "g_bPointLightB",
                                            "g_bPointLightC",
                                            "g_bPointLightD",
                                            "g_bProjectedLight",
                                            "g_bEdgeAlpha",
                                            "g_bParticleNormalMapped",
                                            "g_bSoftParticle",
                                            "g_bFade",
                                            "g_bMeshPush",
                                            "g_bWindMotion",
                                            "g_bShadowOverlay",
                                            "g_bShadowMap0",
                                            "g_bDoubleSided",
                                            "g_bAdditiveUseSpec",
                                            "g_bTextureAlpha",
                                            "g_bBloomBranch",
                                            "g_bBinaryAlpha",
                                            "g_bDepth",
                                            "g_bDepthAsColor",
                                            "g_bDecalTrans",
                                            "g_bFoliage",
                                            "g_bFoliageDetail",
                                            "g_bShadowCast",
                                            "g_bShadowRec",
                                            "g_bShadowCastDepthAsColor",
                                            "g_bSkinning",
                                            "g_bRigidSkinning",
                                            "g_bLerpSkies",
                                            "g_bDebug"};
    // Cubemap samplers stand among the ordinary ones because the table has a single texture kind
    // for both. A name may also be in the mirrored list further down, as g_samGlow is: kind and
    // mirroring are checked separately.
    const std::set<std::string> textures = {"g_samQTOcclusion",
                                            "g_samQTMacro",
                                            "g_samBlend",
                                            "g_samTerrainAlbedo0",
                                            "g_samTerrainAlbedo1",
                                            "g_samTerrainAlbedo2",
                                            "g_samTerrainAlbedo3",
                                            "g_samTerrainNormal0",
                                            "g_samTerrainNormal1",
                                            "g_samTerrainNormal2",
                                            "g_samTerrainNormal3",
                                            "g_samDataVis",
                                            "g_samBakedAlbedo",
                                            "g_samMLAAColor",
                                            "g_samMLAABlendH",
                                            "g_samMLAABlendV",
                                            "g_samShadowMapAtlas",
                                            "g_samShadowMapAtlasFiltered",
                                            "g_samShadowOverlay",
                                            "g_samProjectedLight",
                                            "g_samProjectedLightWrap",
                                            "g_samDeferredOccluderFalloff",
                                            "g_samSSAOLinearDepth",
                                            "g_samParticleAlbedo",
                                            "g_samParticleNormal",
                                            "g_samRibbonAlbedo",
                                            "g_samAlbedo",
                                            "g_samAlbedoDepth",
                                            "g_samGloss",
                                            "g_samGlow",
                                            "g_samNormal1",
                                            "g_samNormal2",
                                            "g_samLayer1",
                                            "g_samRamp1",
                                            "g_samRamp2",
                                            "g_samScreenImage",
                                            "g_samScreenImagePoint",
                                            "g_samScreenSwizzle",
                                            "g_samScreenDepth",
                                            "g_samScreenDepthColor",
                                            "g_samScreenNormal",
                                            "g_samSourceA",
                                            "g_samSourceAPoint",
                                            "g_samSourceB",
                                            "g_samSourceC",
                                            "g_samSourceD",
                                            "g_samPostNoise",
                                            "g_samPostVignette",
                                            "g_samSourceACubemap",
                                            "g_samSourceBCubemap",
                                            "g_samSourceCCubemap",
                                            "g_samSourceDCubemap",
                                            "g_samRSALight",
                                            "g_samEnvironmentCubemap",
                                            "g_samFurCombined",
                                            "g_samSkyNoise",
                                            "g_samOceanDepth",
                                            "g_samSunTextureA",
                                            "g_samSunTextureB",
                                            "g_samSunTextureC",
                                            "g_samSunTextureD"};
    // Both the g_i counters and the g_e selectors belong here, since the table gives them the same
    // kind, kInt. A check for the g_i prefix alone would miss eight of these twelve names.
    const std::set<std::string> integers = {"g_iQTMaterialCount",       "g_iQTAutoProjectMaterialCount",
                                            "g_iCurrentShadowMapIndex", "g_eRibbonOrientation",
                                            "g_eAnimationBlending",     "g_eLightingNormal",
                                            "g_eUVDisplacementType",    "g_eBillboardOrientation",
                                            "g_eLightingModel",         "g_eAnimationType",
                                            "g_iOffsetInVerts",         "g_eMaterialDebugType"};
    // Order matters here, unlike in the sets above: the index of a name is the mirrorPlace
    // expected of it. g_fBlendTexelRatio is at 0, g_vQTNormalScale at 3 and g_bDebug at 46. Kinds
    // are mixed, and neighbours in a family need not follow, as g_bPointLightA is listed without
    // B, C and D. Inserting or removing a name moves the expected place of every name after it.
    const char* const mirrored[] = {"g_fBlendTexelRatio",
                                    "g_iQTMaterialCount",
                                    "g_iQTAutoProjectMaterialCount",
                                    "g_vQTNormalScale",
                                    "g_bMacroTexture",
                                    "g_bPointLightA",
                                    "g_bProjectedLight",
                                    "g_fParticleOceanSoftness",
                                    "g_eUVDisplacementType",
                                    "g_eBillboardOrientation",
                                    "g_eLightingModel",
                                    "g_eAnimationType",
                                    "g_bParticleNormalMapped",
                                    "g_bSoftParticle",
                                    "g_bFade",
                                    "g_bMeshPush",
                                    "g_bWindMotion",
                                    "g_bShadowOverlay",
                                    "g_bShadowMap0",
                                    "g_samGlow",
                                    "g_samNormal1",
                                    "g_samRamp1",
                                    "g_samRamp2",
                                    "g_vEnvironmentMapColor",
                                    "g_vSpecularColor",
                                    "g_vGlowColor",
                                    "g_vMapScaleFloats",
                                    "g_vLayerFloats",
                                    "g_vLuminanceMaskFloats",
                                    "g_vTransparencyFloats",
                                    "g_bTextureAlpha",
                                    "g_bBloomBranch",
                                    "g_vRimLightColorWidth",
                                    "g_bBinaryAlpha",
                                    "g_bDepth",
                                    "g_bDepthAsColor",
                                    "g_bDecalTrans",
                                    "g_bFoliage",
                                    "g_bFoliageDetail",
                                    "g_bShadowCast",
                                    "g_bShadowRec",
                                    "g_bShadowCastDepthAsColor",
                                    "g_bSkinning",
                                    "g_bRigidSkinning",
                                    "g_bLerpSkies",
                                    "g_vFoliageMotionStrength",
                                    "g_bDebug"};
    // A set silently drops a repeated name, so a name pasted twice shows up only as a size that is
    // too small. ASSERT ends the test here, before a short list can produce misleading kind
    // failures in the walk. A misspelt name keeps the size right, but then the real variable is
    // missing from its list and fails the kind check.
    ASSERT_EQ(booleans.size(), 31u);
    ASSERT_EQ(textures.size(), 61u);
    ASSERT_EQ(integers.size(), 12u);
    std::set<std::string> names;
    // The walk is driven by the table, not by the lists, so a variable that no list mentions is
    // still checked.
    for (uint32_t slot = 0; slot < kShaderVarCount; ++slot) {
        const ShaderVar& var = ShaderVars::Get(slot);
        // Names the variable in any failure of this pass, since the same few lines run for every
        // slot.
        SCOPED_TRACE(var.name);
        // The entry stores its own index, which must match its position, so that code holding only
        // the entry can get back to the slot.
        EXPECT_EQ(var.slot, slot);
        // insert().second is false when the name was already there, so this proves names are
        // unique across slots. Without that the next check could not hold for both of two equal
        // names, because the lookup returns a single slot.
        EXPECT_TRUE(names.insert(var.name).second);
        EXPECT_EQ(ShaderVars::FindSlot(var.name), int32_t(slot));
        // Float is the fallback and has no list of its own: scalars, vectors and matrices all
        // count as kFloat. An entry wrongly given another kind therefore fails even though its
        // name is listed nowhere.
        ShaderVarKind expected = ShaderVarKind::kFloat;
        if (booleans.count(var.name))
            expected = ShaderVarKind::kBool;
        else if (textures.count(var.name))
            expected = ShaderVarKind::kTexture;
        else if (integers.count(var.name))
            expected = ShaderVarKind::kInt;
        // Compares the kind the table worked out from the name with the one the lists give. For
        // g_eLightingModel the first two lookups miss, the integer list hits, and kInt is
        // expected.
        EXPECT_EQ(var.kind, expected);
    }
    // Signed, like the -1 that marks a variable without a mirror; the last place needed is 46,
    // well inside int8_t.
    int8_t place = 0;
    for (const char* name : mirrored) {
        // Each listed name must exist in the table: the cast would turn a -1 from the lookup into
        // 4294967295, which is no slot.
        const ShaderVar& var = ShaderVars::Get(uint32_t(ShaderVars::FindSlot(name)));
        // The macro evaluates its arguments once, so place advances by exactly one per name, and
        // it does so even when the comparison fails. One wrong entry then doesn't shift the
        // expectations for those after it.
        EXPECT_EQ(var.mirrorPlace, place++) << name;
    }
    // The g_v prefix doesn't settle how many components are mirrored: this one has four, the next
    // only two.
    EXPECT_EQ(ShaderVars::Get(ShaderVars::g_vQTNormalScale).mirrorComponents, 4u);
    EXPECT_EQ(ShaderVars::Get(ShaderVars::g_vLuminanceMaskFloats).mirrorComponents, 2u);
    // -1 means not mirrored. It can't be 0, which is the valid place of g_fBlendTexelRatio.
    EXPECT_EQ(ShaderVars::Get(ShaderVars::g_mModelToCamWorld).mirrorPlace, -1);
    EXPECT_STREQ(ShaderVars::Get(0).name, "g_mModelToCamWorld");
    // Together with slot 0 this pins the numbering at two far ends: adding or removing one entry
    // between them moves g_vDebugColor away from 389.
    EXPECT_STREQ(ShaderVars::Get(389).name, "g_vDebugColor");
    // The prefix is a regular one, so only a comparison of the whole name can reject it.
    EXPECT_EQ(ShaderVars::FindSlot("g_vNoSuchThing"), -1);
    // A null name is a permitted argument and gives the same answer as an unknown one.
    EXPECT_EQ(ShaderVars::FindSlot(nullptr), -1);
}

}  // namespace
}  // namespace Yx
