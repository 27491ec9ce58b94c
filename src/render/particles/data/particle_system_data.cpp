#include "render/particles/data/particle_system_data.h"

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_refusing_manager.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hash.
constexpr uint32_t kParticleObjectSize = 3584;
constexpr uint32_t kParticleFlags = 0x200;
constexpr uint32_t kParticleVersion = 18;

}  // namespace

YX_RECORD_DEFINE(ParticleTechniqueProperties)
YX_RTTI_DEFINE(ParticleSystemData, RTTIObject)

void RegisterParticleShaderEnums() {
    using namespace ShaderVars;
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_None);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_CameraFacing);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_Velocity);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_ProportionalVelocity);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_FixedAxis);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_FixedVerticalAxis);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_VelocityFixedAxis);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_Radial);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_FreeRotate);
    YX_REGISTER_ENUM(RIBBONORIENTATION_EmitterUp);
    YX_REGISTER_ENUM(RIBBONORIENTATION_View);
    YX_REGISTER_ENUM(LIGHTINGNORMAL_None);
    YX_REGISTER_ENUM(LIGHTINGNORMAL_Facing);
    YX_REGISTER_ENUM(LIGHTINGNORMAL_CenterToVert);
    YX_REGISTER_ENUM(LIGHTINGNORMAL_Velocity);
    // TopDownMix (3) is registered before Standard (2).
    YX_REGISTER_ENUM(LIGHTINGMODEL_None);
    YX_REGISTER_ENUM(LIGHTINGMODEL_Ambient);
    YX_REGISTER_ENUM(LIGHTINGMODEL_TopDownMix);
    YX_REGISTER_ENUM(LIGHTINGMODEL_Standard);
    YX_REGISTER_ENUM(ANIMATION_None);
    YX_REGISTER_ENUM(ANIMATION_Looping);
    YX_REGISTER_ENUM(ANIMATION_AlphaRamp);
    YX_REGISTER_ENUM(ANIMATION_LoopingNoBlend);
    YX_REGISTER_ENUM(UVDISPLACEMENT_None);
    YX_REGISTER_ENUM(UVDISPLACEMENT_ScreenSpaceNormalMap);
    YX_REGISTER_ENUM(UVDISPLACEMENT_ParticleSpaceNormalMap);
}

namespace {
[[maybe_unused]] const bool s_particleShaderEnumNames = (RegisterParticleShaderEnums(), true);
}  // namespace

const AttributeList& ParticleTechniqueProperties::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ParticleTechniqueProperties, Object>([](AttributeDeclarer<ParticleTechniqueProperties>& d) {
        using P = ParticleTechniqueProperties;
        d.Member("Opaque", &P::opaque);
        d.Member("EdgeAlpha", &P::edgeAlpha).SetDefault(Any::Make<bool>(false));
        d.Member("BottomPivot", &P::bottomPivot).SetDefault(Any::Make<bool>(false));
        d.Member("NormalMapped", &P::normalMapped).SetDefault(Any::Make<bool>(false));
        d.Member("SoftParticle", &P::softParticle).SetDefault(Any::Make<bool>(false));
        d.Member("BlendMode", &P::blendMode);
        d.Member("BillboardOrientation", &P::billboardOrientation);
        d.Member("RibbonOrientation", &P::ribbonOrientation);
        d.Member("LightingNormal", &P::lightingNormal);
        d.Member("LightingModel", &P::lightingModel);
        d.Member("AnimationType", &P::animationType);
        d.Member("UVDisplacementType", &P::uvDisplacementType);
        d.Member("AnimTimeScale", &P::animTimeScale).SetDefault(Any::MakeFloat(1.0f));
        d.Member("AnimAlphaRampWidth", &P::animAlphaRampWidth);
        d.Member("TopDownMixLighting", &P::topDownMixLighting);
        d.Member("UVDisplacementScrollRate", &P::uvDisplacementScrollRate).SetDefault(Any::MakeVec2(vec2(0.0f, 1.0f)));
        d.Member("UVDisplacementTileRate", &P::uvDisplacementTileRate).SetDefault(Any::MakeVec2(vec2(1.0f, 1.0f)));
        d.Member("UVDisplacementMag", &P::uvDisplacementMag).SetDefault(Any::MakeVec2(vec2(1.0f, 1.0f)));
        d.Member("DiffuseColor", &P::diffuseColor).SetDefault(Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f)));
        d.Member("SpecularColor", &P::specularColor).SetDefault(Any::MakeVec3(vec3(0.0f, 0.0f, 0.0f)));
        d.Member("UserVec", &P::userVec).SetDefault(Any::MakeVec4(vec4(0.0f, 0.0f, 0.0f, 0.0f)));
        d.Member("SceneImageStrength", &P::sceneImageStrength).SetDefault(Any::MakeFloat(1.0f));
        d.Member("LightBloomStrength", &P::lightBloomStrength).SetDefault(Any::MakeFloat(0.0f));
        d.Member("InkBloomStrength", &P::inkBloomStrength).SetDefault(Any::MakeFloat(0.0f));
    });
}

const AttributeList& ParticleSystemData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ParticleSystemData, RTTIObject>([](AttributeDeclarer<ParticleSystemData>& d) {
        using P = ParticleSystemData;
        d.Member("TechniqueProperties", &P::techniqueProperties);
        d.Member("Albedo", &P::albedo);
        d.Member("Normal", &P::normal);
        d.Member("Sparkle", &P::sparkle);
        d.Member("SoftParticleScale", &P::softParticleScale).SetDefault(Any::MakeFloat(1.0f));
        d.Member("EffectsPass", &P::effectsPass);
        d.Member("FogAmount", &P::fogAmount);
        d.Member("FarCullRange", &P::farCullRange);
        d.Member("NearCullRange", &P::nearCullRange);
        d.Member("DistanceCull", &P::distanceCull);
    });
}

Rs_Descriptor& ParticleSystemData::StaticRsDescriptor() {
    return RsRefusedTypeDescriptor<ParticleSystemData>({"ParticleSystemData", "Prtcl", "Particle System",
                                                        kParticleObjectSize, kRsCategoryRender, kParticleFlags,
                                                        kParticleVersion, kRsKindBinary, nullptr});
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_particleDescriptor = ParticleSystemData::StaticRsDescriptor();

ParticleSystemData* ParticleSystemData::FromRef(const RsRef<ParticleSystemData>& ref) {
    return ref.IsValid() ? ref.Get() : nullptr;
}

}  // namespace Yx
