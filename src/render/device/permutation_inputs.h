// The permutation inputs: a render context's mirror of the 47 shader
// variables from which an uber shader's permutation is chosen (the mirrored
// variables of shader_var.h, in their places), the one-entry memo of the last
// choice, and the default textures the choice compares with.
//
// Ownership: one of each per render context, used by its drawing thread.
#pragma once
#include <cstdint>

namespace Yx {

class TextureInternal;

// Members carry the variables' names. Floats are compared by bit pattern
// (-0.0 counts as nonzero).
struct PermutationInputs {
    float g_fBlendTexelRatio = 0.0f;
    int32_t g_iQTMaterialCount = 0;
    int32_t g_iQTAutoProjectMaterialCount = 0;
    float g_vQTNormalScale[4] = {};
    bool g_bMacroTexture = false;
    bool g_bPointLightA = false;
    bool g_bProjectedLight = false;
    float g_fParticleOceanSoftness = 0.0f;
    int32_t g_eUVDisplacementType = 0;
    int32_t g_eBillboardOrientation = 0;
    int32_t g_eLightingModel = 0;
    int32_t g_eAnimationType = 0;
    bool g_bParticleNormalMapped = false;
    bool g_bSoftParticle = false;
    bool g_bFade = false;
    bool g_bMeshPush = false;
    bool g_bWindMotion = false;
    bool g_bShadowOverlay = false;
    bool g_bShadowMap0 = false;
    const TextureInternal* g_samGlow = nullptr;
    const TextureInternal* g_samNormal1 = nullptr;
    const TextureInternal* g_samRamp1 = nullptr;
    const TextureInternal* g_samRamp2 = nullptr;
    float g_vEnvironmentMapColor[3] = {};
    float g_vSpecularColor[3] = {};
    float g_vGlowColor[4] = {};
    float g_vMapScaleFloats[3] = {};
    float g_vLayerFloats[4] = {};
    float g_vLuminanceMaskFloats[2] = {};
    float g_vTransparencyFloats[3] = {};
    bool g_bTextureAlpha = false;
    bool g_bBloomBranch = false;
    float g_vRimLightColorWidth[4] = {};
    bool g_bBinaryAlpha = false;
    bool g_bDepth = false;
    bool g_bDepthAsColor = false;
    bool g_bDecalTrans = false;
    bool g_bFoliage = false;
    bool g_bFoliageDetail = false;
    bool g_bShadowCast = false;
    bool g_bShadowRec = false;
    bool g_bShadowCastDepthAsColor = false;
    bool g_bSkinning = false;
    bool g_bRigidSkinning = false;
    bool g_bLerpSkies = false;
    float g_vFoliageMotionStrength[3] = {};
    bool g_bDebug = false;
};

// The last choice: zero when the context is made.
struct PermutationMemo {
    uint32_t program = 0;
    uint32_t shaderId = 0;
    uint64_t key = 0;
};

// The graphics manager's White, Black and Default_Norm textures as the
// context holds them (null while absent).
struct PermutationDefaults {
    const TextureInternal* white = nullptr;
    const TextureInternal* black = nullptr;
    const TextureInternal* normal = nullptr;
};

}  // namespace Yx
