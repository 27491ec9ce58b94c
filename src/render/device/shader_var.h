// The renderer's 390 shader variables: the names by which the parameters of
// compiled shader programs are matched to constant slots, in slot order, with
// their kinds (from the name's prefix: g_b boolean, g_sam texture, g_i and g_e
// integer, every other float data) and the 47 variables mirrored into a render
// context's permutation inputs (their places follow slot order).
//
// The one list below is the only source: the slot enumeration, the record
// table and the counts are all made from it.
#pragma once
#include <cstdint>
#include <string_view>

// VAR(name) for a plain variable, MIRRORED(name, components) for a mirrored
// one (components: the floats of a mirrored vector, 1 otherwise).
#define YX_SHADER_VARS(VAR, MIRRORED)          \
    VAR(g_mModelToCamWorld)                    \
    VAR(g_mCamWorldToProject)                  \
    VAR(g_mCamWorldToView)                     \
    VAR(g_mViewToCamWorld)                     \
    VAR(g_mViewToProject)                      \
    VAR(g_mBlitRotation)                       \
    VAR(g_vClipPlane0)                         \
    VAR(g_vClipPlane1)                         \
    VAR(g_vClipPlane2)                         \
    VAR(g_vClipPlane3)                         \
    VAR(g_vClipPlane4)                         \
    VAR(g_vClipPlane5)                         \
    VAR(g_vSubsetCenter)                       \
    VAR(g_vSubsetRange)                        \
    VAR(g_vTerrainAOStrength)                  \
    VAR(g_vTerrainAOBasis)                     \
    VAR(g_vTerrainDOBasis)                     \
    MIRRORED(g_fBlendTexelRatio, 1)            \
    MIRRORED(g_iQTMaterialCount, 1)            \
    MIRRORED(g_iQTAutoProjectMaterialCount, 1) \
    VAR(g_vQTNormalCulling)                    \
    VAR(g_vModelScale)                         \
    VAR(g_vModelTranslate)                     \
    VAR(g_mCamWorldToBlend)                    \
    VAR(g_samQTOcclusion)                      \
    VAR(g_samQTMacro)                          \
    VAR(g_samBlend)                            \
    VAR(g_samTerrainAlbedo0)                   \
    VAR(g_samTerrainAlbedo1)                   \
    VAR(g_samTerrainAlbedo2)                   \
    VAR(g_samTerrainAlbedo3)                   \
    VAR(g_samTerrainNormal0)                   \
    VAR(g_samTerrainNormal1)                   \
    VAR(g_samTerrainNormal2)                   \
    VAR(g_samTerrainNormal3)                   \
    VAR(g_samDataVis)                          \
    VAR(g_mCamWorldToAlbedo0)                  \
    VAR(g_mCamWorldToAlbedo1)                  \
    VAR(g_mCamWorldToAlbedo2)                  \
    VAR(g_mCamWorldToAlbedo3)                  \
    VAR(g_mCamWorldToAlbedoFront)              \
    VAR(g_mCamWorldToAlbedoSide)               \
    VAR(g_vDiffuseColor0)                      \
    VAR(g_vDiffuseColor1)                      \
    VAR(g_vDiffuseColor2)                      \
    VAR(g_vDiffuseColor3)                      \
    VAR(g_vSpecularColor0)                     \
    VAR(g_vSpecularColor1)                     \
    VAR(g_vSpecularColor2)                     \
    VAR(g_vSpecularColor3)                     \
    VAR(g_vQTDiffuseTiling)                    \
    MIRRORED(g_vQTNormalScale, 4)              \
    VAR(g_vQTAOStrength)                       \
    VAR(g_vQTEnvironmentMapIntensity)          \
    VAR(g_vQTSpecularPower)                    \
    VAR(g_vQTSpecularIndex)                    \
    VAR(g_vGlossMask0)                         \
    VAR(g_vGlossMask1)                         \
    VAR(g_vGlossMask2)                         \
    VAR(g_vGlossMask3)                         \
    MIRRORED(g_bMacroTexture, 1)               \
    VAR(g_samBakedAlbedo)                      \
    VAR(g_vModelToBlend)                       \
    VAR(g_vScreenTargetExpand)                 \
    VAR(g_vSourceAPixelToTexel)                \
    VAR(g_vSourceBPixelToTexel)                \
    VAR(g_vDestPixelToTexel)                   \
    VAR(g_vSourceAPixelRect)                   \
    VAR(g_vSourceBPixelRect)                   \
    VAR(g_vDestPixelRect)                      \
    VAR(g_fBoxFilterWidth)                     \
    VAR(g_vImageBlendColor)                    \
    VAR(g_vImageBlendWeight)                   \
    VAR(g_vImageClearColor)                    \
    VAR(g_vScreenSize)                         \
    VAR(g_vFXAAConsoleRcpFrameOpt)             \
    VAR(g_vFXAAConsoleRcpFrameOpt2)            \
    VAR(g_vFXAAConsole360RcpFrameOpt2)         \
    VAR(g_fFXAAQualitySubpix)                  \
    VAR(g_fFXAAQualityEdgeThreshold)           \
    VAR(g_fFXAAQualityEdgeThresholdMin)        \
    VAR(g_fFXAAConsoleEdgeSharpness)           \
    VAR(g_fFXAAConsoleEdgeThreshold)           \
    VAR(g_fFXAAConsoleEdgeThresholdMin)        \
    VAR(g_vSourcePixelToFilterTap)             \
    VAR(g_fSourceSampleScale)                  \
    VAR(g_vFocalPlanes)                        \
    VAR(g_vFocalPlaneRatios)                   \
    VAR(g_vFocalBlurCoC)                       \
    VAR(g_vEdgeAAMin)                          \
    VAR(g_fEdgeAAScale)                        \
    VAR(g_vEdgeAAWidthTexels)                  \
    VAR(g_fEdgeAAZBias)                        \
    VAR(g_samMLAAColor)                        \
    VAR(g_samMLAABlendH)                       \
    VAR(g_samMLAABlendV)                       \
    VAR(g_vMLAALuminanceC)                     \
    VAR(g_vMLAALuminanceH)                     \
    VAR(g_vMLAALuminanceV)                     \
    VAR(g_vMLAAEdgeThreshold)                  \
    VAR(g_samShadowMapAtlas)                   \
    VAR(g_samShadowMapAtlasFiltered)           \
    VAR(g_samShadowOverlay)                    \
    VAR(g_vShadowNearDist)                     \
    VAR(g_vShadowFarDist)                      \
    VAR(g_vShadowDirection)                    \
    VAR(g_vShadowFade)                         \
    VAR(g_vExpDepthScale)                      \
    VAR(g_iCurrentShadowMapIndex)              \
    VAR(g_mViewToCurrentShadowTexture)         \
    VAR(g_vShadowTexCoordOffset)               \
    VAR(g_amViewToShadowTexture)               \
    VAR(g_mViewToShadowTexture0)               \
    VAR(g_mViewToShadowTexture1)               \
    VAR(g_mCamWorldToShadowTexture0)           \
    VAR(g_mCamWorldToShadowTexture1)           \
    MIRRORED(g_bPointLightA, 1)                \
    VAR(g_bPointLightB)                        \
    VAR(g_bPointLightC)                        \
    VAR(g_bPointLightD)                        \
    VAR(g_vPointLightColorA)                   \
    VAR(g_vPointLightColorB)                   \
    VAR(g_vPointLightColorC)                   \
    VAR(g_vPointLightColorD)                   \
    VAR(g_vPointLightInnerColorA)              \
    VAR(g_vPointLightInnerColorB)              \
    VAR(g_vPointLightInnerColorC)              \
    VAR(g_vPointLightInnerColorD)              \
    VAR(g_vPointLightPosA)                     \
    VAR(g_vPointLightPosB)                     \
    VAR(g_vPointLightPosC)                     \
    VAR(g_vPointLightPosD)                     \
    VAR(g_vPointLightInnerRadius)              \
    VAR(g_vPointLightInvInnerRadius)           \
    VAR(g_vPointLightOuterRadius)              \
    VAR(g_vPointLightInvRadiusDelta)           \
    VAR(g_vPointLightShadowing)                \
    VAR(g_vPointLightSpecularIntensity)        \
    VAR(g_samProjectedLight)                   \
    VAR(g_samProjectedLightWrap)               \
    MIRRORED(g_bProjectedLight, 1)             \
    VAR(g_vProjectedLightColor)                \
    VAR(g_vProjectedLightDir)                  \
    VAR(g_mCamWorldToProjectedLight)           \
    VAR(g_vProjectedLightPos)                  \
    VAR(g_vProjectedLightAttenuation)          \
    VAR(g_fProjectedLightSpecularIntensity)    \
    VAR(g_mViewToPointOccluder)                \
    VAR(g_vPointOcclusionSphere)               \
    VAR(g_fPointOcclusionStrength)             \
    VAR(g_fPointOcclusionRadius)               \
    VAR(g_samDeferredOccluderFalloff)          \
    VAR(g_vSSAOSampleToTexture)                \
    VAR(g_fSSAOSampleDepth)                    \
    VAR(g_fSSAOSampleCutoff)                   \
    VAR(g_fSSAOSampleCutoffDepthSlope)         \
    VAR(g_fSSAOPixelOffset)                    \
    VAR(g_samSSAOLinearDepth)                  \
    VAR(g_mCamWorldToVideoProjection)          \
    VAR(g_vSHCoeffA_r)                         \
    VAR(g_vSHCoeffA_g)                         \
    VAR(g_vSHCoeffA_b)                         \
    VAR(g_vSHCoeffB_r)                         \
    VAR(g_vSHCoeffB_g)                         \
    VAR(g_vSHCoeffB_b)                         \
    VAR(g_vSHCoeffC_rgb)                       \
    VAR(g_fExposure)                           \
    VAR(g_fInvWhitePoint)                      \
    VAR(g_fExpOverWhitePoint)                  \
    VAR(g_vFilmicParams1)                      \
    VAR(g_vFilmicParams2)                      \
    VAR(g_vFilmicParams3)                      \
    VAR(g_fBloomCutoffMin)                     \
    VAR(g_vBloomColor)                         \
    VAR(g_fBloomStrength)                      \
    VAR(g_fDirectToBloomStrength)              \
    VAR(g_vColorControls)                      \
    VAR(g_vColorScale)                         \
    VAR(g_vPostNoiseTiling)                    \
    VAR(g_vRadialBlurParams)                   \
    VAR(g_mColorControls)                      \
    VAR(g_vColorControlsRange)                 \
    VAR(g_vVignetteColor)                      \
    VAR(g_GammaExponent)                       \
    VAR(g_samParticleAlbedo)                   \
    VAR(g_samParticleNormal)                   \
    VAR(g_samRibbonAlbedo)                     \
    VAR(g_bEdgeAlpha)                          \
    VAR(g_vPivotCenter)                        \
    VAR(g_ParticleAnimFrames)                  \
    VAR(g_fParticleTimeScale)                  \
    VAR(g_fParticleSoftness)                   \
    VAR(g_eRibbonOrientation)                  \
    VAR(g_eAnimationBlending)                  \
    VAR(g_fAnimAlphaRampWidth)                 \
    VAR(g_vUVDisplacementParams)               \
    VAR(g_vUVDisplacementMag)                  \
    VAR(g_vUserVec)                            \
    VAR(g_vEmitterPosition)                    \
    VAR(g_fParticleCreationTime)               \
    VAR(g_fInvRibbonLength)                    \
    VAR(g_vParticleTintColor)                  \
    VAR(g_eLightingNormal)                     \
    VAR(g_vProportionalVelocity)               \
    VAR(g_fParticle3DRotation)                 \
    VAR(g_fParticleFogAmt)                     \
    VAR(g_vTopDownMixLightColor)               \
    VAR(g_vParticleSunLightDiffuseColor)       \
    VAR(g_vParticleSkyLightDiffuseColor)       \
    MIRRORED(g_fParticleOceanSoftness, 1)      \
    VAR(g_fParticleCamScaledOceanHeight)       \
    VAR(g_fCameraOffset)                       \
    MIRRORED(g_eUVDisplacementType, 1)         \
    MIRRORED(g_eBillboardOrientation, 1)       \
    MIRRORED(g_eLightingModel, 1)              \
    MIRRORED(g_eAnimationType, 1)              \
    MIRRORED(g_bParticleNormalMapped, 1)       \
    MIRRORED(g_bSoftParticle, 1)               \
    VAR(g_fIndexCount)                         \
    VAR(g_vInstanceOrigin)                     \
    VAR(g_vInstanceScale)                      \
    VAR(g_vInstanceParams)                     \
    MIRRORED(g_bFade, 1)                       \
    MIRRORED(g_bMeshPush, 1)                   \
    MIRRORED(g_bWindMotion, 1)                 \
    MIRRORED(g_bShadowOverlay, 1)              \
    MIRRORED(g_bShadowMap0, 1)                 \
    VAR(g_bDoubleSided)                        \
    VAR(g_vTerrainInfluence)                   \
    VAR(g_vDebugAmbientColor)                  \
    VAR(g_vDebugDirLightColor)                 \
    VAR(g_samAlbedo)                           \
    VAR(g_samAlbedoDepth)                      \
    VAR(g_samGloss)                            \
    MIRRORED(g_samGlow, 1)                     \
    MIRRORED(g_samNormal1, 1)                  \
    VAR(g_samNormal2)                          \
    VAR(g_samLayer1)                           \
    MIRRORED(g_samRamp1, 1)                    \
    MIRRORED(g_samRamp2, 1)                    \
    VAR(g_samScreenImage)                      \
    VAR(g_samScreenImagePoint)                 \
    VAR(g_samScreenSwizzle)                    \
    VAR(g_samScreenDepth)                      \
    VAR(g_samScreenDepthColor)                 \
    VAR(g_samScreenNormal)                     \
    VAR(g_samSourceA)                          \
    VAR(g_samSourceAPoint)                     \
    VAR(g_samSourceB)                          \
    VAR(g_samSourceC)                          \
    VAR(g_samSourceD)                          \
    VAR(g_samPostNoise)                        \
    VAR(g_samPostVignette)                     \
    VAR(g_samSourceACubemap)                   \
    VAR(g_samSourceBCubemap)                   \
    VAR(g_samSourceCCubemap)                   \
    VAR(g_samSourceDCubemap)                   \
    VAR(g_vSourceACubemapColor)                \
    VAR(g_vSourceBCubemapColor)                \
    VAR(g_vSourceCCubemapColor)                \
    VAR(g_vSourceDCubemapColor)                \
    VAR(g_mSourceACubemapRotation)             \
    VAR(g_mSourceBCubemapRotation)             \
    VAR(g_mSourceCCubemapRotation)             \
    VAR(g_mSourceDCubemapRotation)             \
    VAR(g_samRSALight)                         \
    VAR(g_vRSALightOffset)                     \
    VAR(g_vSunLightDir)                        \
    VAR(g_vSunLightDiffuseColor)               \
    VAR(g_vSunLightSpecularColor)              \
    VAR(g_vSkyLightDiffuseColor)               \
    VAR(g_samEnvironmentCubemap)               \
    MIRRORED(g_vEnvironmentMapColor, 3)        \
    VAR(g_fEnvironmentMapShadowFactor)         \
    VAR(g_vAverageEnvironmentColor)            \
    VAR(g_vAverageLightColor)                  \
    VAR(g_fRimLightShadowFactor)               \
    VAR(g_fNormalMapZFactor)                   \
    VAR(g_vDiffuseColor)                       \
    MIRRORED(g_vSpecularColor, 3)              \
    VAR(g_vSpecularConstants)                  \
    MIRRORED(g_vGlowColor, 4)                  \
    MIRRORED(g_vMapScaleFloats, 3)             \
    VAR(g_bAdditiveUseSpec)                    \
    VAR(g_vSecondUVVertex)                     \
    VAR(g_vSecondUVPixel)                      \
    VAR(g_vMapTilingVertex)                    \
    VAR(g_vMapTilingPixel)                     \
    MIRRORED(g_vLayerFloats, 4)                \
    MIRRORED(g_vLuminanceMaskFloats, 2)        \
    VAR(g_vLayer1AlbedoToLuminance)            \
    VAR(g_vLayer1ToSpecLuminance)              \
    MIRRORED(g_vTransparencyFloats, 3)         \
    MIRRORED(g_bTextureAlpha, 1)               \
    VAR(g_vBufferStrengths)                    \
    MIRRORED(g_bBloomBranch, 1)                \
    MIRRORED(g_vRimLightColorWidth, 4)         \
    VAR(g_vRimLightConstants)                  \
    VAR(g_vCustomVector1)                      \
    VAR(g_vCustomVector2)                      \
    MIRRORED(g_bBinaryAlpha, 1)                \
    MIRRORED(g_bDepth, 1)                      \
    MIRRORED(g_bDepthAsColor, 1)               \
    MIRRORED(g_bDecalTrans, 1)                 \
    MIRRORED(g_bFoliage, 1)                    \
    MIRRORED(g_bFoliageDetail, 1)              \
    MIRRORED(g_bShadowCast, 1)                 \
    MIRRORED(g_bShadowRec, 1)                  \
    MIRRORED(g_bShadowCastDepthAsColor, 1)     \
    VAR(g_vFurLayerValues)                     \
    VAR(g_vFurSubdivs)                         \
    VAR(g_fFurVScale)                          \
    VAR(g_vFurCurveLimits)                     \
    VAR(g_fFurPuff)                            \
    VAR(g_vFurWindDir)                         \
    VAR(g_fFurWindStrength)                    \
    VAR(g_vFurShadowScale)                     \
    VAR(g_samFurCombined)                      \
    VAR(g_fWindMotion)                         \
    VAR(g_vOcclusionStrength)                  \
    MIRRORED(g_bSkinning, 1)                   \
    VAR(g_avSkinningMatrices)                  \
    MIRRORED(g_bRigidSkinning, 1)              \
    VAR(g_vSkyVertexConstants)                 \
    VAR(g_vSkyPixelConstants)                  \
    VAR(g_vSkyColorZenith)                     \
    VAR(g_vSkyColorHorizon)                    \
    MIRRORED(g_bLerpSkies, 1)                  \
    VAR(g_samSkyNoise)                         \
    VAR(g_samOceanDepth)                       \
    VAR(g_vOceanCorner0)                       \
    VAR(g_vOceanCorner1)                       \
    VAR(g_vOceanCorner2)                       \
    VAR(g_vOceanCorner3)                       \
    VAR(g_vOceanWaveDir0)                      \
    VAR(g_vOceanWaveDir1)                      \
    VAR(g_vOceanWaveSpeed)                     \
    VAR(g_vOceanWaveWeight)                    \
    VAR(g_fOceanWaveScale)                     \
    VAR(g_vOceanWaveCenter)                    \
    VAR(g_vOceanConstants)                     \
    VAR(g_vOceanLightingConstants)             \
    VAR(g_vOceanAttenuationConstants)          \
    VAR(g_vOceanWaveConstants)                 \
    VAR(g_vOceanSoftnessConstants)             \
    VAR(g_vOceanDeepColor)                     \
    VAR(g_vOceanShallowColor)                  \
    VAR(g_vOceanNormalMapIntensity)            \
    VAR(g_vOceanNormalMapTile)                 \
    VAR(g_vOceanNormalMapScroll)               \
    VAR(g_vOceanNormalMapTurbulenceRate)       \
    VAR(g_vOceanNormalMapTurbulenceIntensity)  \
    VAR(g_vOceanFoamIntensity)                 \
    VAR(g_vOceanFoamTile)                      \
    VAR(g_vOceanFoamScroll)                    \
    VAR(g_vOceanFoamTurbulenceRate)            \
    VAR(g_vOceanFoamTurbulenceIntensity)       \
    VAR(g_samSunTextureA)                      \
    VAR(g_samSunTextureB)                      \
    VAR(g_samSunTextureC)                      \
    VAR(g_samSunTextureD)                      \
    VAR(g_vSunTextureWeights)                  \
    VAR(g_vSunColor)                           \
    VAR(g_vSunVisualsDir)                      \
    VAR(g_vFogColor)                           \
    VAR(g_vFogSunColorDelta)                   \
    VAR(g_vFogRange)                           \
    VAR(g_vFogHeightFade)                      \
    VAR(g_vFogDensity)                         \
    MIRRORED(g_vFoliageMotionStrength, 3)      \
    VAR(g_vFoliageOffset)                      \
    VAR(g_vWind)                               \
    VAR(g_vBranchParams)                       \
    VAR(g_vLeafParams)                         \
    VAR(g_vBranchBendRange)                    \
    VAR(g_vLeafBendRange)                      \
    VAR(g_vCameraPosition)                     \
    VAR(g_vCameraView)                         \
    VAR(g_vCameraUp)                           \
    VAR(g_vCameraRight)                        \
    VAR(g_vCameraZPlanes)                      \
    VAR(g_vCameraUnitScreen)                   \
    VAR(g_vPlayerPos)                          \
    VAR(g_fPlayerRadius)                       \
    VAR(g_fWorldTime)                          \
    VAR(g_vStreamConstant)                     \
    VAR(g_iOffsetInVerts)                      \
    MIRRORED(g_bDebug, 1)                      \
    VAR(g_eMaterialDebugType)                  \
    VAR(g_vDebugColor)

namespace Yx {

// ShaderVarKindOfName picks one of these from the name's prefix alone, so a variable changes kind
// only by being renamed. Matrices, vectors and names without a type prefix, such as
// g_GammaExponent, count as kFloat.
enum class ShaderVarKind : uint8_t { kBool = 0, kFloat = 1, kTexture = 2, kInt = 3 };

// One row of kTable. MakeShaderVarTable fills the members by position, so adding or moving a
// member here needs the matching change in its braced initialiser.
struct ShaderVar {
    // Points at the string literal that #name makes from the list, so in kTable it is never null
    // and lives as long as the program. That lets SlotsByName use the pointer as a key without
    // owning the text.
    const char* name;
    // Equals the row's own index in kTable and the Slot enumerator of the same name:
    // Get(g_vClipPlane0).slot is 6, since six matrices come before it in the list.
    uint32_t slot;
    // Worked out from name when the table is built, not written in the list, so the two cannot
    // disagree. Mirrored variables occur in each kind: g_bFade is kBool, g_samGlow kTexture,
    // g_iQTMaterialCount kInt and g_vGlowColor kFloat.
    ShaderVarKind kind;
    // Place among the mirrored variables (0-46), or -1.
    int8_t mirrorPlace;
    // Floats of a mirrored vector; 1 for other mirrored variables, 0 unmirrored.
    uint8_t mirrorComponents;
};

// Written by hand: it sizes ShaderVarTable and bounds the loop that fills it, and the assertion
// against kSlotCount below ties it to the list. Adding one VAR line means making this 391 and, for
// a boolean, texture or integer, raising that kind's asserted count as well.
inline constexpr uint32_t kShaderVarCount = 390;
// Mirrored places run from 0 to 46, which int8_t holds with room to spare; with more than 128
// mirrored variables a place would no longer fit mirrorPlace. Turning a VAR line into a MIRRORED
// one raises this by one and leaves kShaderVarCount alone.
inline constexpr uint32_t kMirroredShaderVarCount = 47;

// The kind a variable's name gives.
constexpr ShaderVarKind ShaderVarKindOfName(std::string_view name) {
    // The whole prefix must match, case included: g_samBlend is a texture, while a name starting
    // with g_s but not g_sam would fall through to kFloat. No two of the four prefixes tested here
    // can match the same name, since they differ at the third character, so the order of the tests
    // does not affect the result.
    if (name.starts_with("g_sam"))
        return ShaderVarKind::kTexture;
    // Just the letter after g_ is looked at, so a new name that begins with g_b becomes a boolean
    // whatever follows; a vector called g_blendRect would be taken for one too.
    if (name.starts_with("g_b"))
        return ShaderVarKind::kBool;
    // Both prefixes lead to the same kind: g_iOffsetInVerts and g_eLightingModel are kInt alike.
    // The list has four g_i names and eight g_e names, which make up the 12 asserted below.
    if (name.starts_with("g_i") || name.starts_with("g_e"))
        return ShaderVarKind::kInt;
    // The fallback for whatever matched nothing above: g_fExposure, g_vFogColor, g_mViewToProject
    // and g_avSkinningMatrices end here, and so would a misspelt prefix or an empty name. After 31
    // booleans, 61 textures and 12 integers, 286 of the 390 variables are left for it.
    return ShaderVarKind::kFloat;
}

namespace ShaderVars {

// Slot indices by name: ShaderVars::g_bDepth.
#define YX_SHADER_VAR_SLOT(name) name,
// Drops the component count, because an enumerator needs only the name. Both macros end in a comma
// since the list has no separators of its own, which also lets kSlotCount follow the last entry
// directly. The enumerators are unscoped and share the ShaderVars namespace, so a name listed
// twice fails to compile.
#define YX_SHADER_VAR_SLOT_MIRRORED(name, components) name,
// NOLINTNEXTLINE(readability-identifier-naming): the names are the variables'.
enum Slot : uint32_t { YX_SHADER_VARS(YX_SHADER_VAR_SLOT, YX_SHADER_VAR_SLOT_MIRRORED) kSlotCount };
#undef YX_SHADER_VAR_SLOT
#undef YX_SHADER_VAR_SLOT_MIRRORED

namespace detail {
// The struct is needed because a function cannot return a plain array, and MakeShaderVarTable
// hands the filled table back by value.
struct ShaderVarTable {
    // Indexed directly by slot, without a search, so the rows must stand in the order of the Slot
    // enumeration. The length is the hand-written count, not the list's own length; the first
    // assertion below makes the two equal.
    ShaderVar entries[kShaderVarCount];
};
// Expands the list a second time, now into names and component counts, and walks the result once
// to add slot, kind and mirrored place. Since kTable is constexpr the compiler runs this, and an
// index outside either array would be a compile error instead of a bad read.
constexpr ShaderVarTable MakeShaderVarTable() {
    // Holds just what the list states about a variable; the other members of a ShaderVar follow
    // from its position and name and are worked out in the loop.
    struct Source {
        const char* name;
        // 0 marks a plain variable, so a MIRRORED line must give at least 1. MIRRORED(name, 0)
        // would come out unmirrored with place -1, and the assertion on the mirrored count would
        // fail.
        uint8_t components;
    };
// #name turns the identifier into the text that FindSlot matches, so enumerator and string share
// one spelling: VAR(g_vFogColor) gives {"g_vFogColor", 0}.
#define YX_SHADER_VAR_SOURCE(name) {#name, 0},
// MIRRORED(g_vQTNormalScale, 4) becomes {"g_vQTNormalScale", 4}, and MIRRORED(g_samGlow, 1)
// becomes {"g_samGlow", 1}. The non-zero number is what tells the loop that the entry is mirrored.
#define YX_SHADER_VAR_SOURCE_MIRRORED(name, components) {#name, components},
    // The array takes its length from the list. If the list had fewer than kShaderVarCount
    // entries, the loop below would read past the end, which constant evaluation rejects; extra
    // entries would be left out of the table, which the kSlotCount assertion catches.
    constexpr Source kSources[] = {YX_SHADER_VARS(YX_SHADER_VAR_SOURCE, YX_SHADER_VAR_SOURCE_MIRRORED)};
#undef YX_SHADER_VAR_SOURCE
#undef YX_SHADER_VAR_SOURCE_MIRRORED
    // The braces give each row a defined value before the loop overwrites it, so no member is
    // indeterminate while the compiler evaluates this.
    ShaderVarTable table{};
    // The next free mirrored place. It moves on only at mirrored entries, so places have no gaps
    // and rise with the slots: slots 17, 18 and 19 (g_fBlendTexelRatio and the two material
    // counts) get 0, 1 and 2, and the next mirrored variable, g_vQTNormalScale at slot 51, gets 3.
    int8_t place = 0;
    // i is both the position in the list and the slot, the same number the Slot enumerator has,
    // because both expansions walk one list. Sorting or skipping entries here would make Get
    // return the wrong rows.
    for (uint32_t i = 0; i < kShaderVarCount; ++i) {
        const bool mirrored = kSources[i].components != 0;
        // int8_t(-1) keeps both arms of the choice the same type; with a plain -1 the result would
        // be int, which the braces refuse to narrow to mirrorPlace. Slot 20, g_vQTNormalCulling,
        // becomes {name, 20, kFloat, -1, 0}, and slot 51, g_vQTNormalScale, becomes {name, 51,
        // kFloat, 3, 4}.
        table.entries[i] = {kSources[i].name, i, ShaderVarKindOfName(kSources[i].name), mirrored ? place : int8_t(-1),
                            kSources[i].components};
        // The step comes after the row is written, so the first mirrored variable keeps place 0.
        // The last one, g_bDebug, gets 46 and leaves place at 47, which equals
        // kMirroredShaderVarCount.
        if (mirrored)
            ++place;
    }
    return table;
}
}  // namespace detail

// Being inline, this is one object shared by the files that include the header. Being constexpr,
// it is ready before any dynamic initialisation runs, so static initialisers may call Get, and the
// references Get returns stay valid for the whole run.
inline constexpr detail::ShaderVarTable kTable = detail::MakeShaderVarTable();

// The record of a slot (0 .. kShaderVarCount - 1).
constexpr const ShaderVar& Get(uint32_t slot) { return kTable.entries[slot]; }

// The assertions below run this in the compiler at no run-time cost, but a call with a kind known
// only at run time may walk all 390 rows.
constexpr uint32_t CountOfKind(ShaderVarKind kind) {
    uint32_t n = 0;
    // Each row has exactly one kind, so the results for the four kinds add up to the whole table:
    // 31 + 286 + 61 + 12 = 390.
    for (const ShaderVar& var : kTable.entries)
        n += var.kind == kind ? 1u : 0u;
    return n;
}
// Counts by place, not by component count. The two agree because MakeShaderVarTable sets the place
// to -1 exactly where the component count is 0.
constexpr uint32_t MirroredCount() {
    uint32_t n = 0;
    // The comparison must include 0, the valid place of g_fBlendTexelRatio; testing for more than
    // 0 would give 46 instead of 47.
    for (const ShaderVar& var : kTable.entries)
        n += var.mirrorPlace >= 0 ? 1u : 0u;
    return n;
}

// The slot of a variable's name, or -1 for a name outside the list.
int32_t FindSlot(const char* name);

}  // namespace ShaderVars

// kSlotCount follows the last enumerator and so equals the length of the list. Without this check
// a list grown to 391 would still build, but its last variable would have a slot and no row, and
// Get with that slot would read past the table.
static_assert(ShaderVars::kSlotCount == kShaderVarCount);
// Catches a changed prefix: a boolean renamed from g_b to g_f lowers the count to 30 and stops the
// build. Adding or removing a boolean on purpose means changing this number with it.
static_assert(ShaderVars::CountOfKind(ShaderVarKind::kBool) == 31);
// Four of these 61 are mirrored as well: g_samGlow, g_samNormal1, g_samRamp1 and g_samRamp2. Kind
// and mirroring are counted separately, so those four enter both this number and the 47 below.
static_assert(ShaderVars::CountOfKind(ShaderVarKind::kTexture) == 61);
// kFloat has no assertion of its own; its 286 follow from the total and the other three counts. A
// new name with an unrecognised prefix therefore counts as float and passes once kShaderVarCount
// is raised.
static_assert(ShaderVars::CountOfKind(ShaderVarKind::kInt) == 12);
// Checks how many places were given out, which also keeps them within 0 to 46. It does not check
// their order: moving one MIRRORED line past another still builds but renumbers the places in
// between, so code that stores a place as a number would then point at a different variable.
static_assert(ShaderVars::MirroredCount() == kMirroredShaderVarCount);

}  // namespace Yx
