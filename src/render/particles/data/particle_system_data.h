// ParticleSystemData: the resource that describes one particle effect
// ("Prtcl"): how its emitter spawns particles (rate, lifetime, duration,
// shape), how they move (speed, forces, drag, noise, goal seeking, terrain
// collision), how they look over their lives (scale, rotation, colour and
// alpha curves) and how they are drawn (shader, textures, technique,
// culling ranges, ribbons). Authored as a reflected text record; loaded from
// its binary munged form (particle_rs_manager.h), which carries the values
// derived after reading text, so loading computes nothing.
//
// ParticleTechniqueProperties: how a particle system is drawn, held by value.
//
// Ownership: resources belong to the resource system; a render frame's copy
// owns nothing. Threading: read-only once loaded, read without locks by the
// particle tasks and the main thread; the render thread reads frame copies.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/reflection/attribute_curve.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/device/render_enums.h"
#include "render/particles/data/particle_enums.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_ref.h"

namespace Yx {

class File;
class RenderContext;
class Texture;
struct RsCacheHelper;
struct ShaderId;

struct ParticleTechniqueProperties : Object {
    YX_RECORD_DECLARE(ParticleTechniqueProperties)
public:
    // Above this a strength counts as present.
    static constexpr float kStrengthThreshold = 0.00001f;

    static const AttributeList& GetAttributeList();

    // The three derived flags from the strengths.
    void ComputeStrengthFlags();
    // The technique's shader variables (render thread): switches, pivot,
    // animation frames of albedo (may be null), lighting colours from the
    // context, UV displacement at time (seconds), colours and the ocean
    // fade seen from camera.
    void BindShaderVariables(RenderContext& context, float time, const vec3& camera, const Texture* albedo) const;

    BlendModes blendMode = kBLEND_Default;
    float animTimeScale = 1.0f;
    float animAlphaRampWidth = 0.1f;
    ShaderVars::ParticleBillboardOrientation billboardOrientation = ShaderVars::BILLBOARDORIENTATION_None;
    ShaderVars::ParticleRibbonOrientation ribbonOrientation = ShaderVars::RIBBONORIENTATION_EmitterUp;
    ShaderVars::ParticleLightingNormal lightingNormal = ShaderVars::LIGHTINGNORMAL_None;
    ShaderVars::ParticleLightingModel lightingModel = ShaderVars::LIGHTINGMODEL_None;
    ShaderVars::ParticleAnimationType animationType = ShaderVars::ANIMATION_None;
    ShaderVars::ParticleUVDisplacementType uvDisplacementType = ShaderVars::UVDISPLACEMENT_None;
    vec2 uvDisplacementScrollRate{0.0f, 1.0f};
    vec2 uvDisplacementTileRate{1.0f, 1.0f};
    vec2 uvDisplacementMag{1.0f, 1.0f};
    vec2 topDownMixLighting{0.0f, 1.0f};
    vec4 userVec{0.0f, 0.0f, 0.0f, 0.0f};
    vec3 diffuseColor{1.0f, 1.0f, 1.0f};
    vec3 specularColor{0.0f, 0.0f, 0.0f};
    float sceneImageStrength = 1.0f;
    float lightBloomStrength = 0.0f;
    float inkBloomStrength = 0.0f;
    // Derived (ComputeStrengthFlags); neither written nor read.
    bool hasSceneImage = false;
    bool hasLightBloom = false;
    bool hasInkBloom = false;
    bool edgeAlpha = false;
    bool bottomPivot = false;
    bool normalMapped = false;
    bool softParticle = false;
    bool opaque = false;
};

namespace particle_detail {
// A copy of a reflected object that forgets the type its original was
// created as: render frames copy resources bit for bit as their class.
class UntypedCopy : public RTTIObject {
public:
    UntypedCopy() = default;
    UntypedCopy(const UntypedCopy& other) : RTTIObject(other) { SetCreatingType(nullptr); }
    UntypedCopy& operator=(const UntypedCopy&) = default;
};
}  // namespace particle_detail

// When an emitter of the system spawns and how long its particles may live,
// on the emitter's own clock (seconds); what effects time their events by.
struct ParticleEmissionTiming {
    // The emitter spawns until stopped (kDURATION_Infinite).
    bool endless = false;
    // How long it spawns otherwise: the duration as the derived values use it.
    float emissionSeconds = 0.0f;
    // The largest lifetime the lifetime curve gives over the emission, at
    // any variance (never below 0).
    float longestLifetime = 0.0f;
};

class ParticleSystemData : public particle_detail::UntypedCopy {
    YX_RTTI_DECLARE(ParticleSystemData)
public:
    // Durations beyond this (one hour) are cut to it for the derived values:
    // the sums below take a step per 1/30 s.
    static constexpr float kMaxDerivedDuration = 3600.0f;
    // The time step of the derived sums: the float nearest 1/30.
    static constexpr float kSampleStep = 1.0f / 30.0f;
    // The largest float below 30: the lifetime samples per second.
    static constexpr float kLifetimeSamplesPerSecond = 29.999998f;

    ParticleSystemData();
    // Frames copy it: the copy has no creating type, shares the shader and
    // takes no references on the textures.
    ParticleSystemData(const ParticleSystemData& other) = default;
    ParticleSystemData& operator=(const ParticleSystemData&) = delete;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The resident object, else a blocking load at priority 1000; null for
    // a null reference or a failed load (tried once per call).
    static ParticleSystemData* FromRef(const RsRef<ParticleSystemData>& ref);

    // Once per object read from text (nothing when _Cached is set): the
    // derived values, an enumeration without a name replaced by its default
    // and a duration outside [0, kMaxDerivedDuration] reported, each naming
    // the resource.
    void PostRead(TextInputDataStream& stream) override;

    // The system's textures (resident ones only, else the context's
    // defaults: nothing is loaded here), its technique's variables, fog,
    // orientation, softness and camera offset, and its shader as the
    // context's requested one (render thread). True when an albedo texture
    // was bound.
    bool BindShaderVariables(RenderContext& context, float time, const vec3& camera) const;
    // The shader a snapshot draws with: the system's, or the built-in
    // particle shader without one (the ribbon shader for a ribbon).
    const ShaderId& DrawShader() const;

    // A non-empty name is interned (a new name gets a new id); the empty
    // name gives the built-in "RenderParticleAdvanced".
    void SetShaderName(const String& name);
    // The shader's name; empty without a shader.
    String GetShaderName() const;

    // Duration as the derived values use it: below 0 or NaN counts as 0,
    // above kMaxDerivedDuration as that. The stored Duration is kept.
    float DerivedDuration() const;
    // Particles the emitter can spawn over the duration, plus 0.5: the rate
    // (its largest of the variance extremes and 0) summed in 1/30 s steps.
    float ComputeSpawnCount() const;
    // The mean over the duration of the lifetime's largest variance extreme.
    float ComputeAverageLifetime() const;
    ParticleEmissionTiming EmissionTiming() const;
    // Keeps only the curves' fitted forms, all a loaded resource needs: its
    // frame copies then allocate nothing. Done to every resource read from
    // text.
    void DropCurveKeys();

    // The binary (munged) form: the header stream (version 0, the shader
    // name) and the data stream (the fields, tag "ptrp" to end tag "ctrp");
    // little-endian unless swap, references coded by refs. False when a
    // write fails.
    bool WriteBinary(File& header, File& data, const RsCacheHelper& refs, bool swap) const;
    // Reads what WriteBinary wrote (never byte-swapped). False, logged, for
    // another version, a stream that ends early, an enumeration value
    // without a name or a missing end tag; the object is then half-read. A
    // wrong technique tag or curve size skips that item.
    bool ReadBinary(File& header, File& data, const RsCacheHelper& refs, const char* resource);

    static constexpr uint32_t kBinaryVersion = 0;
    static constexpr uint32_t kTechniqueTag = 0x70727470;  // "ptrp"
    static constexpr uint32_t kEndTag = 0x70727463;        // "ctrp"
    // Shader names longer than this are cut when read.
    static constexpr uint32_t kMaxShaderName = 255;

    alignas(16) AttributeCurve particleLifetime;
    alignas(16) AttributeCurve particleRate;
    // Seconds the emitter spawns for (kDURATION_Limited).
    float duration = 0.0f;
    bool smoothOrient = false;
    EmitterDuration durationType = kDURATION_Limited;
    EmitterType emitterType = kEMITTER_Point;
    alignas(16) AttributeCurve emitterLength;
    alignas(16) AttributeCurve emitterWidth;
    alignas(16) AttributeCurve emitterHeight;

    float ragdollAreaRate = 1.0f;
    float useEmitterNormal = 0.0f;
    float maxEmitPerMeter = -1.0f;
    // Two angles in degrees, and (derived) their cosines.
    vec2 directionCone{0.0f, 0.0f};
    vec2 directionConeCos{0.0f, 0.0f};
    vec4 smoothTCBX{-1.0f, 0.0f, 0.0f, 0.7f};

    alignas(16) AttributeCurve initialSpeed;
    alignas(16) AttributeCurve globalForceX;
    alignas(16) AttributeCurve globalForceY;
    alignas(16) AttributeCurve globalForceZ;
    alignas(16) AttributeCurve globalDragX;
    alignas(16) AttributeCurve globalDragY;
    alignas(16) AttributeCurve globalDragZ;

    float warmup = 0.0f;
    vec2 initRotation{0.0f, 0.0f};
    vec3 inheritVelocity{0.0f, 0.0f, 0.0f};
    float inheritTransformScale = 0.0f;
    float inheritOrientationScale = 1.0f;
    float inheritTransformFalloff = 10.0f;
    float boundingBoxSortScale = 0.0f;
    vec2 proportionalVelocity{1.0f, 1.0f};
    float threeDRotation = 0.0f;
    bool heightfieldCollision = false;
    vec3 collisionRestitution{0.95f, 0.92f, 0.95f};
    float collisionTolerance = 0.1f;

    alignas(16) AttributeCurve goalSeekPos;
    alignas(16) AttributeCurve goalSeekOri;
    vec3 goalOffset{0.0f, 0.0f, 0.0f};
    float goalKillRadius = 0.0f;
    // The ramp from 0 to 1 until data says otherwise.
    alignas(16) AttributeCurve goalSplineT;
    alignas(16) AttributeCurve goalSplineX;
    alignas(16) AttributeCurve goalSplineY;
    alignas(16) AttributeCurve goalSplineZ;

    vec3 noiseParam{1.0f, 0.0f, 0.0f};
    vec3 noiseResolution{1.0f, 1.0f, 1.0f};
    vec3 noiseGain{1.0f, 1.0f, 1.0f};
    float noiseForce = 1.0f;
    float noiseAccel = 0.0f;
    float noiseRotation = 0.0f;
    alignas(16) AttributeCurve noiseMagnitude;

    TextureRef albedo;
    TextureRef normal;
    TextureRef sparkle;
    // Behind ShaderName; null when no name was set.
    const ShaderId* shader = nullptr;
    bool effectsPass = false;
    float softParticleScale = 1.0f;
    float fogAmount = 1.0f;

    alignas(16) AttributeCurve scaleX;
    alignas(16) AttributeCurve scaleY;
    alignas(16) AttributeCurve rotationSpeed;
    alignas(16) AttributeCurve colorR;
    alignas(16) AttributeCurve colorG;
    alignas(16) AttributeCurve colorB;
    alignas(16) AttributeCurve alpha;
    alignas(16) AttributeCurve incandescence;
    alignas(16) AttributeCurve user;

    vec2 farCullRange{-1.0f, -1.0f};
    vec2 nearCullRange{0.4f, 0.6f};
    vec2 distanceCull{300.0f, 350.0f};

    ParticleTechniqueProperties techniqueProperties;

    bool ribbon = false;
    bool ribbonToEmitter = false;
    uint32_t ribbonLength = 0;
    float ribbonTailLength = 2.0f;
    float cameraOffset = 0.0f;

    // The derived values are valid (set by PostRead, or read as written).
    bool cached = false;
    float spawnCount = 0.0f;
    float avgLifetime = 0.0f;
};

using ParticleSystemDataRef = RsRef<ParticleSystemData>;

}  // namespace Yx
