// ShaderId: a shader name interned with a small id. Ids 0-120 are the
// built-in kinds (static records); every other name gets 121 plus the
// registry's entry count at that moment (242 for the first after the
// built-ins). After a reload the count restarts, so two live records can
// share an id above 120: such ids are labels for logs only, and every table
// that finds something for a shader keys it by the record's name.
//
// Threading: the registry (its table and the blocks it allocated) is guarded
// by one lock, so any thread may intern. Records are immutable and live
// until ReleaseAll.
#pragma once
#include <cstdint>

// X(name) for each built-in kind, in id order.
#define YX_BUILT_IN_SHADERS(X)                     \
    X(RenderMesh)                                  \
    X(RenderMeshWireframe)                         \
    X(RenderLight)                                 \
    X(RenderLightFalloff)                          \
    X(RenderLightFalloffBillboard)                 \
    X(RenderFeedback)                              \
    X(RenderStream)                                \
    X(RenderDisruptionBeam)                        \
    X(RenderLightning)                             \
    X(RenderFacemelt)                              \
    X(RenderLava)                                  \
    X(RenderLavaNew)                               \
    X(RenderSimpleVolumeFog)                       \
    X(RenderDistort)                               \
    X(RenderWind)                                  \
    X(RenderWorkspace)                             \
    X(RenderHair)                                  \
    X(RenderMonsterGlow)                           \
    X(RenderQuicksand)                             \
    X(RenderVideoScreen)                           \
    X(RenderWhite)                                 \
    X(RenderOcean)                                 \
    X(RenderOceanWireframe)                        \
    X(RenderOceanSimple)                           \
    X(RenderOceanDepth)                            \
    X(RenderOceanDepthSimple)                      \
    X(RenderOceanColor)                            \
    X(RenderOceanColorSimple)                      \
    X(RenderDeferredLightStencil)                  \
    X(RenderDeferredLightStencilStaticOnly)        \
    X(RenderDeferredLightStencilHiXenonStaticOnly) \
    X(RenderDeferredPointLight)                    \
    X(RenderDeferredProjectedLight)                \
    X(RenderDeferredPointLightNoSpecular)          \
    X(RenderDeferredProjectedLightNoSpecular)      \
    X(RenderDebugTangents)                         \
    X(RenderDebugBitangents)                       \
    X(RenderDebugTris)                             \
    X(RenderDebugTrisTransparent)                  \
    X(RenderDebugTrisWireframe)                    \
    X(RenderDebugLines)                            \
    X(RenderDebugLinesTransparent)                 \
    X(RenderDebugLinesScreen)                      \
    X(RenderDebugMesh)                             \
    X(RenderDebugMeshTransparent)                  \
    X(RenderDebugMeshWireframe)                    \
    X(RenderDebugTriMesh)                          \
    X(RenderDebugTriMeshTransparent)               \
    X(RenderDebugTriMeshWireframe)                 \
    X(RenderAmbMesh)                               \
    X(RenderDecal)                                 \
    X(ImageCopy)                                   \
    X(ImageCopyStencil)                            \
    X(ImageSpriteCopy)                             \
    X(ImageSpriteCopyRotated)                      \
    X(ImageDebugFontCopy)                          \
    X(ImageAlphaToColor)                           \
    X(ImageReloadDepth)                            \
    X(ImageReloadDepthAndColor)                    \
    X(ImageDownsampleDepth)                        \
    X(ImageReloadZCull)                            \
    X(ImageDOFDebug)                               \
    X(ImageAdd)                                    \
    X(ImageBlend)                                  \
    X(ImageBlendToAlpha)                           \
    X(ImageBlendAlpha)                             \
    X(ImageClear)                                  \
    X(ImageCubeMapBlend)                           \
    X(ImageMin)                                    \
    X(ImageMax)                                    \
    X(ImageMaxToGamma)                             \
    X(ImageBoxFilter4)                             \
    X(ImageBoxFilter4ToLinear)                     \
    X(ImageDiamondFilter4)                         \
    X(ImageSuperGaussFilter)                       \
    X(ImageBloomFilterLDR)                         \
    X(ImageAddToneMapLDR)                          \
    X(ImageAddToneMapLDRColor)                     \
    X(ImageDOFCombineLDR)                          \
    X(ImageDOFCombineLDRColor)                     \
    X(ImageDOFCombineLDRColorNoise)                \
    X(ImageDOFCombineLDRLuminance)                 \
    X(ImageDOFCombineLDRColorLuminance)            \
    X(ImageDOFCombineLDRColorNoiseLuminance)       \
    X(ImageFXAAFilter)                             \
    X(ImageShadowGenerateStencil)                  \
    X(ImageShadowOverlay)                          \
    X(ImageShadowOverlayExp)                       \
    X(ImageShadowOverlayLo)                        \
    X(ImageShadowOverlayLoExp)                     \
    X(ImageShadowOverlayWide)                      \
    X(ImageShadowOverlayExpWide)                   \
    X(RenderOcclusionQuery)                        \
    X(RenderSSAO)                                  \
    X(RenderSSAODepth)                             \
    X(ImageBilateralFilter)                        \
    X(ImageBilateralFilterWide)                    \
    X(ImageBilateralUpscale)                       \
    X(RenderParticleAdditive)                      \
    X(RenderParticleAlpha)                         \
    X(RenderParticleAdvanced)                      \
    X(RenderParticleNormalAdvanced)                \
    X(RenderRibbonAdvanced)                        \
    X(RenderQuadTerrainDynamic)                    \
    X(RenderQuadTerrainStatic)                     \
    X(RenderQuadTerrainStaticMesh)                 \
    X(RenderQuadTerrainDynamicDepth)               \
    X(RenderQuadTerrainStaticDepth)                \
    X(RenderQuadTerrainStaticDepthFade)            \
    X(RenderQuadTerrainStaticMeshDepth)            \
    X(RenderQuadTerrainStaticMeshDepthFade)        \
    X(RenderQuadTerrainDebugDataVis)               \
    X(RenderSkyBox)                                \
    X(ImageReloadSky)                              \
    X(Bink)                                        \
    X(BinkAlpha)                                   \
    X(BinkDegamma)                                 \
    X(BinkAlphaDegamma)                            \
    X(RenderRunningLights)                         \
    X(RenderBossLava)                              \
    X(PatchRenderRunningLights)

namespace Yx {

inline constexpr uint32_t kBuiltInShaderCount = 121;

namespace ShaderIds {
#define YX_SHADER_ID_ENUM(name) name,
// Ids of the built-in kinds: ShaderIds::RenderMesh is 0.
enum BuiltIn : uint32_t { YX_BUILT_IN_SHADERS(YX_SHADER_ID_ENUM) kCount };
#undef YX_SHADER_ID_ENUM
}  // namespace ShaderIds
static_assert(ShaderIds::kCount == kBuiltInShaderCount);

struct ShaderId {
    const char* name;
    uint32_t id;

    // The record of name: null for a null or empty name. A new name is copied
    // unless callerKeepsName (the caller's text then outlives the registry's
    // next ReleaseAll).
    static const ShaderId* Intern(const char* name, bool callerKeepsName = false);
    // Enters the built-in records by name (an entry of the same name takes
    // the static record).
    static void RegisterBuiltIns();
    // Empties the table for a reload and enters the built-ins again. Records
    // handed out stay valid until ReleaseAll.
    static void ResetTable();
    // Empties the table and frees every record and copy it made.
    static void ReleaseAll();
    // The static record of a built-in id (below kBuiltInShaderCount).
    static const ShaderId& BuiltIn(uint32_t id);
    // The first built-in of that name, in id order; null when none.
    static const ShaderId* FindBuiltIn(const char* name);
    // Names in the table (the registry never shrinks between reloads: a
    // debug figure).
    static uint32_t RegisteredCount();
};

}  // namespace Yx
