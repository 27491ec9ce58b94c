// Draw-time selection: the conditions of each uber-shader kind on the
// context's permutation inputs, summed into a key.
#include <bit>

#include "render/device/uber_shader.h"

namespace Yx {

namespace {

// A float's bit pattern is nonzero (-0.0 counts).
bool SelectNonzero(float value) { return std::bit_cast<uint32_t>(value) != 0; }

// ORs the bit patterns, so one nonzero element is enough. The count lets a caller leave out
// trailing elements that mean something else, such as the fourth value of a glow colour. It must
// not exceed N; a count of 0 gives false.
template <size_t N>
bool SelectAnyNonzero(const float (&values)[N], size_t count = N) {
    uint32_t bits = 0;
    for (size_t i = 0; i < count; ++i)
        bits |= std::bit_cast<uint32_t>(values[i]);
    return bits != 0;
}

// Transparency below 1.0 by bit pattern (negative values are not below), or
// texture alpha without binary alpha.
bool SelectTranslucent(const PermutationInputs& in) {
    // For non-negative floats the unsigned order of the bits is the numeric order: 0.5 is
    // 0x3F000000, below 0x3F800000 for 1.0, so it counts as translucent. The sign bit makes -0.5
    // 0xBF000000, which is above and does not.
    return std::bit_cast<uint32_t>(in.g_vTransparencyFloats[0]) < std::bit_cast<uint32_t>(1.0f) ||
           (in.g_bTextureAlpha && !in.g_bBinaryAlpha);
}

// Sums the masks of the branches whose conditions hold.
class KeySum {
public:
    explicit KeySum(const UberShader& shader) : m_shader(shader) {}
    // A flag the kind has no branch for is ignored, so a selection function may offer flags
    // without knowing the kind's table. The flag must be below 64, the size of the lookup array.
    void Add(uint32_t flag, bool condition) {
        if (!condition)
            return;
        const uint8_t index = m_shader.BranchOfFlag(flag);
        // The marker is 0xFF, far past the 27 branch slots, so it has to be caught before it is
        // used as an index.
        if (index == kNoUberShaderBranch)
            return;
        const UberShaderBranch& branch = m_shader.Branch(index);
        m_activations |= branch.activations;
        m_exclusions |= branch.exclusions;
    }
    // Exclusions are applied once, after everything is gathered, so they win over any activation
    // and the order of the Add calls does not matter. Clearing bits inside Add would let a later
    // branch bring an excluded one back.
    uint64_t Key() const { return m_activations & ~m_exclusions; }

private:
    const UberShader& m_shader;
    uint64_t m_activations = 0;
    uint64_t m_exclusions = 0;
};

// Only direct conditions are tested here; implied branches come from the completed masks.
void SelectMesh(KeySum& sum, const PermutationInputs& in, const PermutationDefaults& defaults) {
    using namespace ShaderBranches;
    const bool translucent = SelectTranslucent(in);
    sum.Add(Bin, in.g_bBinaryAlpha);
    sum.Add(Blm, in.g_bBloomBranch);
    sum.Add(Dep, in.g_bDepth);
    sum.Add(DpC, in.g_bDepthAsColor);
    sum.Add(Dec, in.g_bDecalTrans);
    sum.Add(Env, SelectAnyNonzero(in.g_vEnvironmentMapColor));
    sum.Add(Flg, in.g_bFoliage);
    // Detail needs foliage, its own switch and at least one nonzero strength among elements 1 and
    // 2; element 0 alone does not turn it on.
    sum.Add(Fld, in.g_bFoliage && in.g_bFoliageDetail &&
                     (SelectNonzero(in.g_vFoliageMotionStrength[1]) || SelectNonzero(in.g_vFoliageMotionStrength[2])));
    // The default white texture counts as no glow map, the same as null. Element 3 drives this
    // branch, and the three before it drive Lusc, which activates Inc by itself even when this
    // test fails.
    sum.Add(Inc, SelectNonzero(in.g_vGlowColor[3]) && in.g_samGlow != nullptr && in.g_samGlow != defaults.white);
    sum.Add(Lusc, SelectAnyNonzero(in.g_vGlowColor, 3));
    sum.Add(La1, SelectNonzero(in.g_vLayerFloats[0]));
    sum.Add(Lmk, SelectNonzero(in.g_vLuminanceMaskFloats[0]));
    sum.Add(Nm1, SelectNonzero(in.g_vMapScaleFloats[0]));
    sum.Add(Nm2, SelectNonzero(in.g_vMapScaleFloats[1]));
    // Pnt and Prj activate Trn, so without the translucency test an opaque mesh lit by a point
    // light would get the alpha-blended permutation.
    sum.Add(Pnt, in.g_bPointLightA && translucent);
    sum.Add(Prj, in.g_bProjectedLight && translucent);
    sum.Add(Shc, in.g_bShadowCast);
    sum.Add(Shd, in.g_bShadowCastDepthAsColor);
    sum.Add(Shr, in.g_bShadowRec);
    sum.Add(Rgd, in.g_bRigidSkinning);
    sum.Add(Rim, SelectAnyNonzero(in.g_vRimLightColorWidth, 3));
    sum.Add(Skn, in.g_bSkinning);
    sum.Add(Spc, SelectAnyNonzero(in.g_vSpecularColor));
    sum.Add(Trn, translucent);
}

void SelectHair(KeySum& sum, const PermutationInputs& in, const PermutationDefaults& defaults) {
    using namespace ShaderBranches;
    const bool translucent = SelectTranslucent(in);
    sum.Add(Bin, in.g_bBinaryAlpha);
    // Here both default textures, black and white, mean that there is no edge map.
    sum.Add(Edg, in.g_samGlow != nullptr && in.g_samGlow != defaults.black && in.g_samGlow != defaults.white);
    // Hair has one normal-map branch and needs both scales nonzero; the mesh kind has a branch for
    // each scale.
    sum.Add(Nm1, SelectNonzero(in.g_vMapScaleFloats[0]) && SelectNonzero(in.g_vMapScaleFloats[1]));
    sum.Add(Pnt, in.g_bPointLightA && translucent);
    sum.Add(Prj, in.g_bProjectedLight && translucent);
    sum.Add(Skn, in.g_bSkinning);
    sum.Add(Trn, translucent);
}

void SelectAmbMesh(KeySum& sum, const PermutationInputs& in) {
    using namespace ShaderBranches;
    sum.Add(Bin, in.g_bBinaryAlpha);
    sum.Add(Dep, in.g_bDepth);
    sum.Add(Fad, in.g_bFade);
    sum.Add(Sho, in.g_bShadowOverlay);
    // SM0 excludes Sho, so adding both would strike the overlay out of the key. The overlay is
    // given precedence here instead.
    sum.Add(SM0, in.g_bShadowMap0 && !in.g_bShadowOverlay);
    sum.Add(Wnd, in.g_bWindMotion);
}

// The displacement map is read from the normal-map slot, so a null or default normal texture turns
// the branch off whatever the type says.
bool SelectUvDisplacement(const PermutationInputs& in, const PermutationDefaults& defaults) {
    return in.g_eUVDisplacementType != 0 && in.g_samNormal1 != nullptr && in.g_samNormal1 != defaults.normal;
}

void SelectParticle(KeySum& sum, const PermutationInputs& in, const PermutationDefaults& defaults) {
    using namespace ShaderBranches;
    sum.Add(Anm, in.g_eAnimationType == 1);
    sum.Add(Bil, in.g_eBillboardOrientation != 0);
    sum.Add(Blm, in.g_bBloomBranch);
    sum.Add(Lit, in.g_eLightingModel != 0);
    sum.Add(Lta, in.g_eLightingModel == 1);
    sum.Add(Sft, in.g_bSoftParticle);
    sum.Add(Uvd, SelectUvDisplacement(in, defaults));
    sum.Add(Ocn, SelectNonzero(in.g_fParticleOceanSoftness));
}

void SelectRibbon(KeySum& sum, const PermutationInputs& in, const PermutationDefaults& defaults) {
    using namespace ShaderBranches;
    sum.Add(Anm, in.g_eAnimationType == 1);
    sum.Add(Blm, in.g_bBloomBranch);
    sum.Add(Uvd, SelectUvDisplacement(in, defaults));
}

void SelectDynamicTerrain(KeySum& sum, const PermutationInputs& in) {
    using namespace ShaderBranches;
    // Clamped to 1 to 4 so that exactly one count applies: 0 becomes 1 and adds no material
    // branch, 7 becomes 4 and adds Mt3.
    const int32_t materials = in.g_iQTMaterialCount < 1 ? 1 : (in.g_iQTMaterialCount > 4 ? 4 : in.g_iQTMaterialCount);
    sum.Add(Mac, in.g_bMacroTexture);
    sum.Add(Mt1, materials == 2);
    sum.Add(Mt2, materials == 3);
    sum.Add(Mt3, materials == 4);
    sum.Add(Au1, in.g_iQTAutoProjectMaterialCount == 1);
    sum.Add(Au2, in.g_iQTAutoProjectMaterialCount == 2);
    sum.Add(Env, SelectAnyNonzero(in.g_vEnvironmentMapColor));
    sum.Add(Nm1, SelectAnyNonzero(in.g_vQTNormalScale));
    sum.Add(Shr, in.g_bShadowRec);
}

}  // namespace

// Builds the key from scratch and changes nothing in the shader. The id must be this shader's own,
// because it picks which conditions are tested.
uint64_t UberShader::SelectionKey(uint32_t shaderId, const PermutationInputs& in,
                                  const PermutationDefaults& defaults) const {
    KeySum sum(*this);
    switch (shaderId) {
        case ShaderIds::RenderMesh:
            SelectMesh(sum, in, defaults);
            break;
        case ShaderIds::RenderHair:
            SelectHair(sum, in, defaults);
            break;
        case ShaderIds::RenderAmbMesh:
            SelectAmbMesh(sum, in);
            break;
        case ShaderIds::RenderParticleAdvanced:
        case ShaderIds::RenderParticleNormalAdvanced:
            SelectParticle(sum, in, defaults);
            break;
        case ShaderIds::RenderRibbonAdvanced:
            SelectRibbon(sum, in, defaults);
            break;
        case ShaderIds::RenderQuadTerrainDynamic:
            SelectDynamicTerrain(sum, in);
            break;
        case ShaderIds::RenderQuadTerrainStatic:
        case ShaderIds::RenderQuadTerrainStaticMesh:
            sum.Add(ShaderBranches::Fad, in.g_bFade);
            break;
        case ShaderIds::RenderSkyBox:
            sum.Add(ShaderBranches::Lrp, in.g_bLerpSkies);
            break;
        case ShaderIds::RenderLight:
        case ShaderIds::RenderLightFalloff:
        case ShaderIds::RenderLightFalloffBillboard:
        case ShaderIds::RenderStream:
        case ShaderIds::RenderLavaNew:
        case ShaderIds::RenderSimpleVolumeFog:
        case ShaderIds::RenderVideoScreen:
            sum.Add(ShaderBranches::Skn, in.g_bSkinning);
            break;
        // An id without conditions adds nothing, which leaves key 0.
        default:
            break;
    }
    return sum.Key();
}

}  // namespace Yx
