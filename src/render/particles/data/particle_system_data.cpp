/*
 * Maps the text attributes of a particle system and its drawing technique to their members, and
 * works out the values that follow from them. Once text has filled the fields, PostRead replaces
 * unnamed enumeration values, then stores the average lifetime, spawn count, cone cosines and
 * strength flags. The two sums share DerivedDuration, which bounds their loops, and sample the
 * curves over normalised time 0 to 1 at three variances. The cached flag lets this happen once, so
 * a later change to a rate, lifetime or duration does not reach the stored results. DropCurveKeys
 * is a separate step that PostRead does not take.
 */
#include "render/particles/data/particle_system_data.h"

#include "core/math_util.h"
#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/shader_id.h"

namespace Yx {

namespace {

// Pi / 180 to nine decimals; 90 degrees becomes about 1.5707963.
constexpr double kDegreesToRadians = 0.017453292;

// Replaces a value without a name by fallback, saying so.
template <class E>
void MendEnum(E& field, E fallback, const char* attribute, const char* resource) {
    if (IsNamedEnumValue(field))
        return;
    // Logged before the assignment below, while field still holds the unnamed value.
    Trace::Printf(TT_Particle, TL_Warning, "ParticleSystemData %s: %s %d has no name; %d is used", resource, attribute,
                  int(field), int(fallback));
    field = fallback;
}

// The largest of a curve's values at k = -1, 0 and +1 and floor (NaN never
// wins).
float LargestExtreme(const AttributeCurve& curve, float t, float floor) {
    // Starting at floor lets a caller pass a running maximum, as EmissionTiming does, or 0 to shut
    // out negative values, as ComputeSpawnCount does.
    float best = floor;
    for (const float k : {1.0f, 0.0f, -1.0f}) {
        const float value = curve.Evaluate(t, k);
        if (value > best)
            best = value;
    }
    return best;
}

// NaN fails the first comparison and gives 0, which ComputeSpawnCount relies on for 0 / 0.
// Infinity gives 1.
float Clamp01(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

}  // namespace

YX_RECORD_DEFINE(ParticleTechniqueProperties)
YX_RTTI_DEFINE(ParticleSystemData, RTTIObject)

const AttributeList& ParticleTechniqueProperties::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ParticleTechniqueProperties, Object>([](AttributeDeclarer<ParticleTechniqueProperties>& d) {
        using P = ParticleTechniqueProperties;
        using namespace ShaderVars;
        // The defaults passed below equal the member initialisers in the header, so the two have
        // to be changed together. The three has... flags have no entry because
        // ComputeStrengthFlags derives them.
        d.Member("Opaque", &P::opaque);
        d.Member("EdgeAlpha", &P::edgeAlpha).SetDefault(Any::Make<bool>(false));
        d.Member("BottomPivot", &P::bottomPivot).SetDefault(Any::Make<bool>(false));
        d.Member("NormalMapped", &P::normalMapped).SetDefault(Any::Make<bool>(false));
        d.Member("SoftParticle", &P::softParticle).SetDefault(Any::Make<bool>(false));
        d.Member("BlendMode", &P::blendMode);
        d.Member("BillboardOrientation", &P::billboardOrientation).SetDefault(Any::Make(BILLBOARDORIENTATION_None));
        d.Member("RibbonOrientation", &P::ribbonOrientation).SetDefault(Any::Make(RIBBONORIENTATION_EmitterUp));
        d.Member("LightingNormal", &P::lightingNormal).SetDefault(Any::Make(LIGHTINGNORMAL_None));
        d.Member("LightingModel", &P::lightingModel).SetDefault(Any::Make(LIGHTINGMODEL_None));
        d.Member("AnimationType", &P::animationType).SetDefault(Any::Make(ANIMATION_None));
        d.Member("UVDisplacementType", &P::uvDisplacementType).SetDefault(Any::Make(UVDISPLACEMENT_None));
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

// The comparisons are strict, so a strength exactly at the threshold counts as absent, and so does
// NaN. The initial strengths 1, 0 and 0 set hasSceneImage alone. After a later change to a
// strength the flags are stale until this runs again.
void ParticleTechniqueProperties::ComputeStrengthFlags() {
    hasSceneImage = sceneImageStrength > kStrengthThreshold;
    hasLightBloom = lightBloomStrength > kStrengthThreshold;
    hasInkBloom = inkBloomStrength > kStrengthThreshold;
}

ParticleSystemData::ParticleSystemData() { goalSplineT.InitLinear({0.0f, 1.0f}, {0.0f, 0.0f}); }

const AttributeList& ParticleSystemData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ParticleSystemData, RTTIObject>([](AttributeDeclarer<ParticleSystemData>& d) {
        using P = ParticleSystemData;
        // directionConeCos has no entry in this list: PostRead derives it from DirectionCone.
        d.Member("TechniqueProperties", &P::techniqueProperties);
        d.Member("ParticleRate", &P::particleRate);
        d.Member("ParticleLifetime", &P::particleLifetime);
        d.Member("Albedo", &P::albedo);
        d.Member("Normal", &P::normal);
        d.Member("Sparkle", &P::sparkle);
        // The member behind this is a pointer to a shader id, which means nothing in text, so the
        // name is carried instead and both directions go through the name functions.
        d.Accessor<String>(
            "ShaderName", [](const P& data) { return data.GetShaderName(); },
            [](P& data, const String& name) { data.SetShaderName(name); });
        d.Member("SoftParticleScale", &P::softParticleScale).SetDefault(Any::MakeFloat(1.0f));
        d.Member("Warmup", &P::warmup);
        d.Member("Duration", &P::duration);
        d.Member("DurationType", &P::durationType).SetDefault(Any::Make(kDURATION_Limited));
        d.Member("EmitterType", &P::emitterType);
        d.Member("EffectsPass", &P::effectsPass);
        d.Member("EmitterLength", &P::emitterLength);
        d.Member("EmitterWidth", &P::emitterWidth);
        d.Member("EmitterHeight", &P::emitterHeight);
        d.Member("RagdollAreaRate", &P::ragdollAreaRate);
        d.Member("UseEmitterNormal", &P::useEmitterNormal);
        d.Member("MaxEmitPerMeter", &P::maxEmitPerMeter);
        d.Member("DirectionCone", &P::directionCone);
        d.Member("GlobalForceX", &P::globalForceX);
        d.Member("GlobalForceY", &P::globalForceY);
        d.Member("GlobalForceZ", &P::globalForceZ);
        d.Member("GlobalDragX", &P::globalDragX);
        d.Member("GlobalDragY", &P::globalDragY);
        d.Member("GlobalDragZ", &P::globalDragZ);
        d.Member("User", &P::user);
        d.Member("InitialSpeed", &P::initialSpeed);
        d.Member("Incandescence", &P::incandescence);
        d.Member("Alpha", &P::alpha);
        d.Member("ScaleX", &P::scaleX);
        d.Member("ScaleY", &P::scaleY);
        d.Member("RotationSpeed", &P::rotationSpeed);
        d.Member("ColorR", &P::colorR);
        d.Member("ColorG", &P::colorG);
        d.Member("ColorB", &P::colorB);
        d.Member("InitRotation", &P::initRotation);
        d.Member("SmoothOrient", &P::smoothOrient);
        d.Member("SmoothTCBX", &P::smoothTCBX);
        d.Member("InheritTransformScale", &P::inheritTransformScale);
        d.Member("InheritOrientationScale", &P::inheritOrientationScale);
        d.Member("InheritTransformFalloff", &P::inheritTransformFalloff);
        d.Member("InheritVelocity", &P::inheritVelocity);
        d.Member("BoundingBoxSortScale", &P::boundingBoxSortScale);
        d.Member("ProportionalVelocity", &P::proportionalVelocity);
        d.Member("ThreeDRotation", &P::threeDRotation);
        d.Member("FogAmount", &P::fogAmount);
        d.Member("FarCullRange", &P::farCullRange);
        d.Member("NearCullRange", &P::nearCullRange);
        d.Member("DistanceCull", &P::distanceCull);
        d.Member("GoalSeekPos", &P::goalSeekPos);
        d.Member("GoalSeekOri", &P::goalSeekOri);
        d.Member("GoalOffset", &P::goalOffset);
        d.Member("GoalKillRadius", &P::goalKillRadius);
        d.Member("GoalSplineT", &P::goalSplineT);
        d.Member("GoalSplineX", &P::goalSplineX);
        d.Member("GoalSplineY", &P::goalSplineY);
        d.Member("GoalSplineZ", &P::goalSplineZ);
        d.Member("NoiseParam", &P::noiseParam);
        d.Member("NoiseResolution", &P::noiseResolution);
        d.Member("NoiseGain", &P::noiseGain);
        d.Member("NoiseForce", &P::noiseForce);
        d.Member("NoiseAccel", &P::noiseAccel);
        d.Member("NoiseRotation", &P::noiseRotation);
        d.Member("NoiseMagnitude", &P::noiseMagnitude);
        d.Member("HeightfieldCollision", &P::heightfieldCollision);
        d.Member("CollisionTolerance", &P::collisionTolerance);
        d.Member("CollisionRestitution", &P::collisionRestitution);
        d.Member("Ribbon", &P::ribbon);
        d.Member("RibbonToEmitter", &P::ribbonToEmitter);
        d.Member("RibbonLength", &P::ribbonLength);
        d.Member("RibbonTailLength", &P::ribbonTailLength);
        d.Member("CameraOffset", &P::cameraOffset);
        // Computed: written for reference, never read from text.
        d.Member("_Cached", &P::cached).AddFlags(kATTR_Extra).ClearFlags(kATTR_Read);
        d.Member("_SpawnCount", &P::spawnCount).AddFlags(kATTR_Extra).ClearFlags(kATTR_Read);
        d.Member("_AvgLifetime", &P::avgLifetime).AddFlags(kATTR_Extra).ClearFlags(kATTR_Read);
    });
}

ParticleSystemData* ParticleSystemData::FromRef(const RsRef<ParticleSystemData>& ref) {
    return ref.IsValid() ? ref.Get() : nullptr;
}

// The object keeps a pointer to an id it does not own. An empty name does not clear the shader:
// GetShaderName then returns the built-in's name.
void ParticleSystemData::SetShaderName(const String& name) {
    shader = name.IsEmpty() ? &ShaderId::BuiltIn(ShaderIds::RenderParticleAdvanced) : ShaderId::Intern(name.CStr());
}

String ParticleSystemData::GetShaderName() const { return shader != nullptr ? String(shader->name) : String(); }

float ParticleSystemData::DerivedDuration() const {
    // Written as a negation so that NaN takes this branch together with zero and negative
    // durations.
    if (!(duration > 0.0f))
        return 0.0f;
    // The cap bounds the loops of both sums: 3600 s makes about 108000 steps. Without it the float
    // time in ComputeSpawnCount would stop growing at 1048576 s, where adding 1/30 rounds away,
    // and the loop would not end for a longer duration. Both 7200 and infinity give 3600.
    return duration < kMaxDerivedDuration ? duration : kMaxDerivedDuration;
}

// Adds rate times step at time 0 and at each further step up to and including span. With a
// constant rate of 60 and a duration of 0.05 s the samples fall at 0 and 0.033 s and add 2 each,
// so the result is 4.5. A zero duration still takes the sample at 0 and gives 2.5.
float ParticleSystemData::ComputeSpawnCount() const {
    const float span = DerivedDuration();
    // A double, because a float total would lose the low bits of many small terms over a long
    // duration.
    double sum = 0.0;
    for (float a = 0.0f; a <= span; a += kSampleStep) {
        // 0 / 0 (a zero duration) is NaN, which counts as 0.
        const float t = Clamp01(a / span);
        sum += double(LargestExtreme(particleRate, t, 0.0f) * kSampleStep);
    }
    // With the added half, cutting the result to an integer rounds the sum to the nearest whole
    // particle.
    return float(sum + 0.5);
}

float ParticleSystemData::ComputeAverageLifetime() const {
    // The added 1 keeps n at 1 or more, so the divisions by n hold for a zero duration. The factor
    // just below 30 keeps whole seconds from gaining a sample: 1 s gives 30.999998, cut to 30,
    // where a factor of exactly 30 would give 31.
    const int32_t n = int32_t(DerivedDuration() * kLifetimeSamplesPerSecond + 1.0f);
    const float step = 1.0f / float(n);
    float s = 0.0f;
    double total = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        // s runs from 0 to about (n - 1) / n, for example 29/30 after 1 s, so the curve's very end
        // is not sampled. The clamp guards against rounding that builds up in s.
        const float t = Clamp01(s);
        // Starts from the value at -1 instead of a floor, so negative lifetimes enter the mean as
        // they are, unlike in LargestExtreme.
        float largest = particleLifetime.Evaluate(t, -1.0f);
        for (const float k : {0.0f, 1.0f}) {
            const float value = particleLifetime.Evaluate(t, k);
            if (value > largest)
                largest = value;
        }
        total += double(largest);
        s += step;
    }
    return float(total / double(n));
}

ParticleEmissionTiming ParticleSystemData::EmissionTiming() const {
    ParticleEmissionTiming timing;
    timing.endless = durationType == kDURATION_Infinite;
    // Filled in for an endless emitter too, so a reader has to look at endless first.
    timing.emissionSeconds = DerivedDuration();
    // The lifetime curve runs over the emitter's normalised time.
    constexpr int kSamples = 64;
    // Takes 65 samples, both ends included, however long the duration is. Each result becomes the
    // floor of the next call, so the last one is the maximum, and the initial 0 keeps it from
    // being negative.
    for (int i = 0; i <= kSamples; ++i)
        timing.longestLifetime =
            LargestExtreme(particleLifetime, float(i) / float(kSamples), timing.longestLifetime);
    return timing;
}

// The list names every AttributeCurve member of the class. A new curve member has to be added here
// too, or it keeps its keys.
void ParticleSystemData::DropCurveKeys() {
    // The argument is a finished copy of the fitted form before SetFitted starts to change the
    // curve it came from.
    for (AttributeCurve* curve :
         {&particleLifetime, &particleRate,  &emitterLength, &emitterWidth, &emitterHeight, &initialSpeed,
          &globalForceX,     &globalForceY,  &globalForceZ,  &globalDragX,  &globalDragY,   &globalDragZ,
          &goalSeekPos,      &goalSeekOri,   &goalSplineT,   &goalSplineX,  &goalSplineY,   &goalSplineZ,
          &noiseMagnitude,   &scaleX,        &scaleY,        &rotationSpeed, &colorR,       &colorG,
          &colorB,           &alpha,         &incandescence, &user})
        curve->SetFitted(FittedCurve(curve->Fitted()));
}

void ParticleSystemData::PostRead(TextInputDataStream& stream) {
    // Text cannot set this flag, since _Cached has its read flag cleared; the test stops a second
    // pass over an object whose values are already derived.
    if (cached)
        return;
    cached = true;
    // The name is printed through %s, which must not be given null.
    const char* resource = stream.SourceName() != nullptr ? stream.SourceName() : "(unnamed)";
    using namespace ShaderVars;
    // Each fallback is the member's initial value in the header. These calls overwrite the stored
    // field, whereas a duration out of range is only reported further down and stays as it was
    // read.
    MendEnum(durationType, kDURATION_Limited, "DurationType", resource);
    MendEnum(emitterType, kEMITTER_Point, "EmitterType", resource);
    ParticleTechniqueProperties& t = techniqueProperties;
    MendEnum(t.blendMode, kBLEND_Default, "BlendMode", resource);
    MendEnum(t.billboardOrientation, BILLBOARDORIENTATION_None, "BillboardOrientation", resource);
    MendEnum(t.ribbonOrientation, RIBBONORIENTATION_EmitterUp, "RibbonOrientation", resource);
    MendEnum(t.lightingNormal, LIGHTINGNORMAL_None, "LightingNormal", resource);
    MendEnum(t.lightingModel, LIGHTINGMODEL_None, "LightingModel", resource);
    MendEnum(t.animationType, ANIMATION_None, "AnimationType", resource);
    MendEnum(t.uvDisplacementType, UVDISPLACEMENT_None, "UVDisplacementType", resource);
    // NaN compares unequal to everything, so it is reported as well. A duration of -5 derives 0
    // and one of 5000 derives 3600; both differ from the stored value, while one within the range
    // comes back unchanged.
    if (DerivedDuration() != duration)
        Trace::Printf(TT_Particle, TL_Warning, "ParticleSystemData %s: Duration %g is outside [0, %g]; %g is used",
                      resource, double(duration), double(kMaxDerivedDuration), double(DerivedDuration()));

    // Both sums only read the curves and the duration, so these two calls could run in either
    // order.
    avgLifetime = ComputeAverageLifetime();
    spawnCount = ComputeSpawnCount();
    // Each angle is converted on its own: a cone of (0, 60) degrees stores about (1, 0.5).
    directionConeCos = vec2(float(CosD(double(directionCone.x) * kDegreesToRadians)),
                            float(CosD(double(directionCone.y) * kDegreesToRadians)));
    // Has to wait until the strengths have been read, as the flags depend on nothing else.
    t.ComputeStrengthFlags();
}

}  // namespace Yx
