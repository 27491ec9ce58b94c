/*
 * Exercises particle system data from text to use: reading and writing its attributes, the values
 * PostRead derives, and access through resource references. Most tests either read text with
 * FromText, which runs PostRead on the way, or set fields by hand and call PostRead with an empty
 * stream. The cached flag decides whether the spawn count, lifetime and cone cosines are computed
 * or left alone. The last two tests use the resource fixture, because FromRef needs a manager to
 * bind or load objects.
 */
#include "render/particles/data/particle_system_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "render/device/shader_id.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A constant curve of value v and spread s.
AttributeCurve Constant(float v, float s = 0.0f) {
    // Both ends get the same value and spread, so the curve is flat over its whole length. The
    // spread widens the value to either side: Constant(1.5f, 0.5f) has a top extreme of 2, which
    // the timing test relies on.
    AttributeCurve curve;
    curve.InitLinear({v, v}, {s, s});
    return curve;
}

// data read from text (PostRead included), null when the text is refused.
std::unique_ptr<ParticleSystemData> FromText(const std::string& text, const char* name = "Test/Sparks") {
    TextInputDataStream in(text.c_str(), text.size());
    // Reports made while reading quote this name, so a failing text can be told from the others.
    in.SetSourceName(name);
    // Starting from null keeps the delete below valid whether or not a refused read has already
    // set the pointer.
    ParticleSystemData* read = nullptr;
    if (!ReadObject(in, read)) {
        delete read;
        return nullptr;
    }
    return std::unique_ptr<ParticleSystemData>(read);
}

TEST(ParticleTechniqueProperties, EveryAttributeSurvivesTextAndTheFlagsAreDerived) {
    ParticleSystemData data;
    ParticleTechniqueProperties& t = data.techniqueProperties;
    t.blendMode = kBLEND_Additive;
    t.animTimeScale = 2.5f;
    t.animAlphaRampWidth = 0.25f;
    t.billboardOrientation = ShaderVars::BILLBOARDORIENTATION_FreeRotate;
    t.ribbonOrientation = ShaderVars::RIBBONORIENTATION_View;
    t.lightingNormal = ShaderVars::LIGHTINGNORMAL_Velocity;
    t.lightingModel = ShaderVars::LIGHTINGMODEL_TopDownMix;
    t.animationType = ShaderVars::ANIMATION_LoopingNoBlend;
    t.uvDisplacementType = ShaderVars::UVDISPLACEMENT_ParticleSpaceNormalMap;
    // The components differ within each of these vectors and from one vector to the next, so a
    // swapped component or two mixed-up attributes would show in the comparison.
    t.uvDisplacementScrollRate = {0.5f, 2};
    t.uvDisplacementTileRate = {3, 4};
    t.uvDisplacementMag = {5, 6};
    t.topDownMixLighting = {0.25f, 0.75f};
    t.userVec = {1, 2, 3, 4};
    t.diffuseColor = {0.5f, 0.25f, 0.125f};
    t.specularColor = {1, 0, 1};
    // The three strengths lie on both sides of the 0.00001 limit: 0 and 0.000001 are below it and
    // 0.5 is above, so the derived flags must come out false, true and false.
    t.sceneImageStrength = 0.0f;
    t.lightBloomStrength = 0.5f;
    t.inkBloomStrength = 0.000001f;
    t.edgeAlpha = t.bottomPivot = t.normalMapped = t.softParticle = t.opaque = true;

    TextOutputDataStream out;
    ASSERT_TRUE(WriteRTTIObject(out, &data));
    const std::string text = out.Text().CStr();
    // Enumerations are written by name. This one is a telling choice, since its value 3 does not
    // match its place in the registration order.
    EXPECT_NE(text.find("LIGHTINGMODEL_TopDownMix"), std::string::npos) << text;
    // The flag itself is not written, so it has to be worked out again from the strength when the
    // text is read.
    EXPECT_EQ(text.find("HasLightBloom"), std::string::npos);
    const auto back = FromText(text);
    ASSERT_NE(back, nullptr) << text;
    const ParticleTechniqueProperties& r = back->techniqueProperties;
    EXPECT_EQ(r.blendMode, t.blendMode);
    EXPECT_EQ(r.animTimeScale, t.animTimeScale);
    EXPECT_EQ(r.animAlphaRampWidth, t.animAlphaRampWidth);
    EXPECT_EQ(r.billboardOrientation, t.billboardOrientation);
    EXPECT_EQ(r.ribbonOrientation, t.ribbonOrientation);
    EXPECT_EQ(r.lightingNormal, t.lightingNormal);
    EXPECT_EQ(r.lightingModel, t.lightingModel);
    EXPECT_EQ(r.animationType, t.animationType);
    EXPECT_EQ(r.uvDisplacementType, t.uvDisplacementType);
    EXPECT_EQ(r.uvDisplacementScrollRate, t.uvDisplacementScrollRate);
    EXPECT_EQ(r.uvDisplacementTileRate, t.uvDisplacementTileRate);
    EXPECT_EQ(r.uvDisplacementMag, t.uvDisplacementMag);
    EXPECT_EQ(r.topDownMixLighting, t.topDownMixLighting);
    EXPECT_EQ(r.userVec, t.userVec);
    EXPECT_EQ(r.diffuseColor, t.diffuseColor);
    EXPECT_EQ(r.specularColor, t.specularColor);
    EXPECT_EQ(r.sceneImageStrength, t.sceneImageStrength);
    EXPECT_EQ(r.lightBloomStrength, t.lightBloomStrength);
    // 0.000001f has no exact binary form, so exact equality here also requires the text to carry
    // enough digits to restore the very same float.
    EXPECT_EQ(r.inkBloomStrength, t.inkBloomStrength);
    EXPECT_TRUE(r.edgeAlpha && r.bottomPivot && r.normalMapped && r.softParticle && r.opaque);
    // Derived by PostRead from the strengths (above 0.00001).
    EXPECT_FALSE(r.hasSceneImage);
    EXPECT_TRUE(r.hasLightBloom);
    EXPECT_FALSE(r.hasInkBloom);
}

TEST(ParticleSystemData, AttributesAndInitialValues) {
    const AttributeList& list = ParticleSystemData::GetAttributeList();
    // The count is pinned, so adding or removing an attribute means changing this number too.
    ASSERT_EQ(list.Count(), 76u);
    EXPECT_EQ(CheckAttributeList(list, sizeof(ParticleSystemData), "ParticleSystemData"), 0u);
    // The derived values are listed as attributes as well, but with kATTR_Extra and without
    // kATTR_Read, the reverse of the authored ParticleRate below.
    for (const char* computed : {"_Cached", "_SpawnCount", "_AvgLifetime"}) {
        const Attribute* attribute = list.FindByName(Name::Intern(computed));
        ASSERT_NE(attribute, nullptr) << computed;
        EXPECT_TRUE(attribute->HasFlags(kATTR_Extra)) << computed;
        EXPECT_FALSE(attribute->HasFlags(kATTR_Read)) << computed;
    }
    const Attribute* rate = list.FindByName(Name::Intern("ParticleRate"));
    ASSERT_NE(rate, nullptr);
    EXPECT_TRUE(rate->HasFlags(kATTR_Read) && !rate->HasFlags(kATTR_Extra));

    const ParticleSystemData data;
    // The object lives on the stack, so the alignment of 16 must come from the types themselves
    // and not from an allocator.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&data.particleRate) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&data.noiseMagnitude) % 16, 0u);
    EXPECT_EQ(data.particleRate.Evaluate(0.5f, 1.0f), 0.0f);
    // This curve starts out as a ramp from 0 to 1, so a quarter of the way along it gives 0.25;
    // particleRate starts flat at 0.
    EXPECT_FLOAT_EQ(data.goalSplineT.Evaluate(0.25f), 0.25f);
    EXPECT_EQ(data.goalSplineT.Fitted().MinValue(), 0.0f);
    EXPECT_EQ(data.goalSplineT.Fitted().MaxValue(), 1.0f);
    EXPECT_EQ(data.maxEmitPerMeter, -1.0f);
    EXPECT_EQ(data.smoothTCBX, vec4(-1, 0, 0, 0.7f));
    EXPECT_EQ(data.collisionRestitution, vec3(0.95f, 0.92f, 0.95f));
    EXPECT_EQ(data.nearCullRange, vec2(0.4f, 0.6f));
    EXPECT_EQ(data.ribbonTailLength, 2.0f);
    EXPECT_EQ(data.shader, nullptr);
    EXPECT_FALSE(data.cached);
}

TEST(ParticleSystemData, ShaderNamesAndTheFrameCopy) {
    ParticleSystemData data;
    // No shader is set at first, and the name of a null shader reads as an empty string.
    EXPECT_EQ(data.GetShaderName(), String());
    data.SetShaderName(String(""));
    ASSERT_NE(data.shader, nullptr);
    EXPECT_EQ(data.shader->id, 100u);
    EXPECT_EQ(data.GetShaderName(), String("RenderParticleAdvanced"));
    data.SetShaderName(String("RenderParticleTestOnly"));
    ASSERT_NE(data.shader, nullptr);
    // A name that is not built in gets an id at or above kBuiltInShaderCount, so it cannot collide
    // with the ids below that.
    EXPECT_GE(data.shader->id, kBuiltInShaderCount);
    EXPECT_EQ(data.GetShaderName(), String("RenderParticleTestOnly"));

    // A frame's copy: no creating type, the same values, the shader shared.
    const RTTIType* type = TypeRegistry::FindByName("ParticleSystemData");
    ASSERT_NE(type, nullptr);
    // The instance is made through its type so that CreatingType is set; an object built directly
    // would have nothing for the copy to drop.
    std::unique_ptr<RTTIObject> made(type->CreateInstance());
    auto* original = RTTICast<ParticleSystemData>(made.get());
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->CreatingType(), type);
    original->particleRate = Constant(4.0f, 1.0f);
    original->shader = data.shader;
    original->duration = 3.0f;
    const ParticleSystemData copy(*original);
    EXPECT_EQ(copy.CreatingType(), nullptr);
    EXPECT_EQ(&copy.GetType(), &ParticleSystemData::StaticType());
    // The pointers are compared, not the names: the copy refers to the same shader object.
    EXPECT_EQ(copy.shader, data.shader);
    EXPECT_EQ(copy.duration, 3.0f);
    EXPECT_EQ(copy.particleRate.Fitted(), original->particleRate.Fitted());
}

TEST(ParticleSystemData, DerivedValues) {
    // The spawn count is sampled at 30 steps a second, so a rate contributes rate / 30 per sample.
    const float step = 1.0f / 30.0f;
    // Duration 0: one sample at t = 0.
    {
        // Rate extremes 2, 3, 4; lifetime extremes 1.5, 2, 2.5.
        const auto read = FromText("ParticleSystemData { Duration = 0; ParticleRate = [<0, 3, 1>, <1, 3, 1>]; "
                                   "ParticleLifetime = [<0, 2, 0.5>, <1, 2, 0.5>]; DirectionCone = <0, 180>; }");
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->cached);
        // The top rate is 3 + 1 = 4, so one sample gives 4 / 30 + 0.5, about 0.633. The product is
        // taken in float and the sum in double because the comparison is exact and another order
        // of rounding could differ in the last bit.
        EXPECT_EQ(read->spawnCount, float(double(4.0f * step) + 0.5));
        // Despite its name, the value is the longest lifetime, 2 + 0.5, and not the mean of 2.
        EXPECT_EQ(read->avgLifetime, 2.5f);
        // The cone is given in degrees and stored as cosines: 0 becomes 1 and 180 becomes -1.
        EXPECT_EQ(read->directionConeCos, vec2(1, -1));
    }
    // A rate that is 0 everywhere spawns nothing: 0.5.
    {
        const auto read = FromText("ParticleSystemData { Duration = 2; }");
        ASSERT_NE(read, nullptr);
        // The samples add up to 0, which leaves only the 0.5 that is added to the sum.
        EXPECT_EQ(read->spawnCount, 0.5f);
        EXPECT_EQ(read->avgLifetime, 0.0f);
    }
    // Derived values already cached stay as they are.
    {
        ParticleSystemData data;
        data.cached = true;
        data.spawnCount = 7.0f;
        data.avgLifetime = 3.0f;
        data.directionCone = {0, 180};
        TextInputDataStream none("", 0);
        data.PostRead(none);
        EXPECT_EQ(data.spawnCount, 7.0f);
        EXPECT_EQ(data.avgLifetime, 3.0f);
        // The cosines are skipped along with the rest: a cone of 0 and 180 would otherwise have
        // given 1 and -1.
        EXPECT_EQ(data.directionConeCos, vec2(0, 0));
    }
}

TEST(ParticleSystemData, DurationsOutsideTheRangeAreClampedForTheDerivedValues) {
    ParticleSystemData reference;
    reference.particleRate = Constant(1.0f);
    reference.particleLifetime = Constant(2.0f);
    reference.duration = 0.0f;
    // The expected counts come from the same computation at the two ends of the range, so the
    // cases below check the clamping and not the sampling formula.
    const float atZero = reference.ComputeSpawnCount();
    reference.duration = ParticleSystemData::kMaxDerivedDuration;
    const float atMax = reference.ComputeSpawnCount();

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Negative and NaN durations count as 0, and those beyond the limit, infinity included, count
    // as kMaxDerivedDuration. NaN needs its own test further down because it never compares equal
    // to itself.
    const struct {
        float duration;
        float spawnCount;
    } cases[] = {{-1.0f, atZero}, {nan, atZero}, {1048576.0f, atMax}, {inf, atMax}};
    for (const auto& c : cases) {
        ParticleSystemData data;
        data.particleRate = reference.particleRate;
        data.particleLifetime = reference.particleLifetime;
        data.duration = c.duration;
        test::TraceCapture trace(true);
        TextInputDataStream in("", 0);
        in.SetSourceName("Test/Clamped");
        data.PostRead(in);
        EXPECT_EQ(data.spawnCount, c.spawnCount) << c.duration;
        EXPECT_EQ(data.avgLifetime, 2.0f) << c.duration;
        // Each clamped duration is reported under the name of its source.
        EXPECT_TRUE(trace.Contains("Test/Clamped")) << c.duration;
        // The stored duration is kept.
        EXPECT_TRUE(std::isnan(c.duration) ? std::isnan(data.duration) : data.duration == c.duration);
    }
    // An hour is within the range: no report.
    ParticleSystemData hour;
    // The limit itself still belongs to the range, so only longer durations are reported.
    hour.duration = ParticleSystemData::kMaxDerivedDuration;
    test::TraceCapture trace(true);
    TextInputDataStream in("", 0);
    hour.PostRead(in);
    EXPECT_TRUE(trace.Lines().empty());
}

TEST(ParticleSystemData, PostReadReplacesEnumerationsWithoutNames) {
    ParticleSystemData data;
    // Three fields get numbers without a name, and each must fall back to its own default.
    // durationType holds a named value and has to come through unchanged, which shows that
    // PostRead replaces only the bad ones.
    data.emitterType = EmitterType(9);
    data.durationType = kDURATION_Burst;
    data.techniqueProperties.lightingModel = ShaderVars::ParticleLightingModel(-2);
    data.techniqueProperties.blendMode = BlendModes(7);
    test::TraceCapture trace(true);
    TextInputDataStream in("", 0);
    in.SetSourceName("Test/Odd");
    data.PostRead(in);
    EXPECT_EQ(data.emitterType, kEMITTER_Point);
    EXPECT_EQ(data.durationType, kDURATION_Burst);
    EXPECT_EQ(data.techniqueProperties.lightingModel, ShaderVars::LIGHTINGMODEL_None);
    EXPECT_EQ(data.techniqueProperties.blendMode, kBLEND_Default);
    // The report gives the source, the enumeration and the rejected number, taken before the
    // replacement.
    EXPECT_TRUE(trace.Contains("Test/Odd: EmitterType 9 has no name"));
}

TEST(ParticleSystemData, EmissionTimingForTheEffects) {
    ParticleSystemData data;
    data.duration = 4.0f;
    data.particleLifetime = Constant(1.5f, 0.5f);
    ParticleEmissionTiming timing = data.EmissionTiming();
    EXPECT_FALSE(timing.endless);
    EXPECT_EQ(timing.emissionSeconds, 4.0f);
    // The longest lifetime is the top extreme of the curve, 1.5 + 0.5 = 2.
    EXPECT_EQ(timing.longestLifetime, 2.0f);
    data.durationType = kDURATION_Infinite;
    // Even when endless, the timing stays finite: an infinite duration is cut to
    // kMaxDerivedDuration, and a lifetime of -1 is raised to 0.
    data.duration = std::numeric_limits<float>::infinity();
    data.particleLifetime = Constant(-1.0f);
    timing = data.EmissionTiming();
    EXPECT_TRUE(timing.endless);
    EXPECT_EQ(timing.emissionSeconds, ParticleSystemData::kMaxDerivedDuration);
    EXPECT_EQ(timing.longestLifetime, 0.0f);
}

class ParticleSystemDataTest : public test::RsFixture {};

TEST_F(ParticleSystemDataTest, ResidentAndNullReferences) {
    ParticleSystemData* data = static_cast<ParticleSystemData*>(
        ParticleSystemData::StaticRsDescriptor().manager->CreateObject(ParticleSystemData::StaticRsDescriptor()));
    ASSERT_NE(data, nullptr);
    ParticleSystemDataRef resident;
    // The object is bound straight to the reference, so FromRef can answer without any file being
    // mounted.
    manager->BindRuntimeInstance(resident.ValueRef(), &ParticleSystemData::StaticRsDescriptor(), data);
    EXPECT_EQ(ParticleSystemData::FromRef(resident), data);
    EXPECT_EQ(ParticleSystemData::FromRef(ParticleSystemDataRef()), nullptr);
}

TEST_F(ParticleSystemDataTest, FailedLoadAnswersNullWithoutRetrying) {
    // The entry exists but its content is not a readable record, so the reference resolves and the
    // failure comes only when the object is loaded.
    ASSERT_NE(AddFile("fx.pak", {{"Sparks", &ParticleSystemData::StaticRsDescriptor(), "bytes"}}), nullptr);
    const ParticleSystemDataRef ref = ParticleSystemDataRef::Resolve("Sparks");
    ASSERT_TRUE(ref.IsValid());
    test::TraceCapture trace(true);
    // The counter is compared before and after, so reads made while mounting do not count. A
    // difference of 1 means the load was tried once and not repeated after it failed.
    const uint64_t before = Reads();
    EXPECT_EQ(ParticleSystemData::FromRef(ref), nullptr);
    EXPECT_EQ(Reads() - before, 1u);
}

}  // namespace
}  // namespace Yx
