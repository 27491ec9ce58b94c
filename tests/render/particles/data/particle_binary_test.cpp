// The binary (munged) form of particle-system data and its manager.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/shader_id.h"
#include "render/device/texture.h"
#include "render/particles/data/particle_rs_manager.h"
#include "render/particles/data/particle_system_data.h"
#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The two streams of one record: the header holds a version and the shader's name, the data holds
// the fields between a starting and an ending tag.
struct Munged {
    std::string header;
    std::string data;
};

Munged Write(const ParticleSystemData& object, bool swap = false) {
    MemFile header;
    MemFile data;
    RsCacheHelper refs;
    EXPECT_TRUE(object.WriteBinary(header, data, refs, swap));
    // Built with explicit sizes, since both streams contain zero bytes that would end a C string.
    return {std::string(reinterpret_cast<const char*>(header.Data()), size_t(header.GetSize())),
            std::string(reinterpret_cast<const char*>(data.Data()), size_t(data.GetSize()))};
}

// Objects made by ReadBinary go back through the manager in their descriptor and not through
// delete.
struct Deleter {
    void operator()(ParticleSystemData* data) const {
        const Rs_Descriptor& descriptor = ParticleSystemData::StaticRsDescriptor();
        descriptor.manager->DestroyObject(descriptor, data);
    }
};
using Owned = std::unique_ptr<ParticleSystemData, Deleter>;

// The result is empty when the read fails. The last argument is the name that begins the error
// messages, which the tests below look for.
Owned Read(const Munged& munged) {
    MemFile header(const_cast<char*>(munged.header.data()), munged.header.size(), false, false);
    MemFile data(const_cast<char*>(munged.data.data()), munged.data.size(), false, false);
    RsCacheHelper refs;
    return Owned(ParticleRsManager::ReadBinary(header, data, refs, "Test/Munged"));
}

// Bytes in the order of the form, as a writer of another program lays them.
struct Bytes {
    std::string s;
    // Least significant byte first, whatever the host's order: 0x70727470 becomes the characters
    // "ptrp". Each method returns the object so that calls can be chained in field order.
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    // Writes the float's bit pattern as a word, so values such as 0.1f come back exactly and can
    // be compared with ==.
    Bytes& F(std::initializer_list<float> values) {
        for (float v : values)
            U32(std::bit_cast<uint32_t>(v));
        return *this;
    }
    // One byte per value. Flags take no padding, so the words after them are not aligned.
    Bytes& B(std::initializer_list<int> values) {
        for (int v : values)
            s.push_back(char(v));
        return *this;
    }
    // Curves of a size other than the fitted form's: skipped.
    Bytes& SkippedCurves(int count) {
        // A curve starts with its size in bytes; with size 0 nothing follows, so each takes just
        // this word.
        for (int i = 0; i < count; ++i)
            U32(0);
        return *this;
    }
};

// The fixture of the layout: every field a value of its own, the rate
// curve the constant 5, the other curves of size 0 (left as they were),
// null textures. emitterTypeAt: the offset of the EmitterType word.
Munged HandWritten(size_t* emitterTypeAt = nullptr) {
    Munged out;
    Bytes h;
    // Version 0, then the length of the name with its closing zero byte: 22 letters + 1 = 23.
    h.U32(0).U32(23);
    h.s += std::string("RenderParticleAdvanced") + '\0';
    out.header = h.s;

    Bytes d;
    // The tag, five flag bytes and seven enum words: 4 + 5 + 28 = 37 bytes. The 23 floats below
    // add 92, which makes the 129 checked next; the corruption test cuts the block out at that
    // size.
    d.U32(0x70727470).B({1, 0, 1, 0, 1}).U32(4).U32(8).U32(1).U32(2).U32(3).U32(1).U32(2);
    d.F({2, 0.3f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0.5f, 0});
    EXPECT_EQ(d.s.size(), 129u);
    FittedCurve five;
    // Setting coefficient 0 to 5 in all three segments after the reset gives the constant curve.
    five.Reset();
    for (int segment = 0; segment < 3; ++segment)
        five.SetCoefficient(0, segment, 5.0f);
    // This size word must match the bytes appended after it. If FittedCurve changed size, the
    // fields that follow would be read from the wrong place.
    d.U32(112);
    d.s.append(reinterpret_cast<const char*>(&five), sizeof five);
    d.SkippedCurves(1);
    // A null texture is written as an empty name: length 1 and one zero byte.
    for (int texture = 0; texture < 3; ++texture)
        d.U32(1).B({0});
    d.F({0.5f, 1.5f, 2.5f}).U32(1);
    // Recorded right before the word is written, so a test can patch it without counting offsets
    // by hand.
    if (emitterTypeAt != nullptr)
        *emitterTypeAt = d.s.size();
    d.U32(8).B({1});
    d.SkippedCurves(3);
    d.F({2, 0.25f, 3, 10, 20, 0.9f, 0.8f});
    d.SkippedCurves(16);
    // Where floats are numbered from 1, the value tells the position: inheritVelocity must read 8,
    // 9, 10 and distanceCull 20, 21, so a field skipped or read twice shows at once.
    d.F({1, 2}).B({1}).F({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
    d.SkippedCurves(2).F({1, 2, 3, 4}).SkippedCurves(4);
    d.F({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).SkippedCurves(1);
    d.B({1}).F({0.5f, 0.1f, 0.2f, 0.3f});
    d.B({1, 1}).U32(12).F({3, 0.5f}).B({1}).F({42.5f, 1.25f});
    // The end tag, "ctrp" as bytes. It is the last thing read, so it also shows that the fields
    // before it had the expected sizes.
    d.U32(0x70727463);
    out.data = d.s;
    return out;
}

TEST(ParticleBinary, AHandWrittenRecordReadsToItsFields) {
    ShaderId::RegisterBuiltIns();  // as the graphics manager does
    const Owned read = Read(HandWritten());
    ASSERT_NE(read, nullptr);
    const ParticleSystemData& r = *read;
    const ParticleTechniqueProperties& t = r.techniqueProperties;
    // The flag bytes alternate 1, 0, 1, 0, 1, so two neighbours read in the wrong order would
    // fail.
    EXPECT_TRUE(t.opaque && !t.edgeAlpha && t.bottomPivot && !t.normalMapped && t.softParticle);
    EXPECT_EQ(t.blendMode, kBLEND_Additive);
    EXPECT_EQ(t.billboardOrientation, ShaderVars::BILLBOARDORIENTATION_FreeRotate);
    EXPECT_EQ(t.ribbonOrientation, ShaderVars::RIBBONORIENTATION_View);
    EXPECT_EQ(t.lightingNormal, ShaderVars::LIGHTINGNORMAL_CenterToVert);
    EXPECT_EQ(t.lightingModel, ShaderVars::LIGHTINGMODEL_TopDownMix);
    EXPECT_EQ(t.animationType, ShaderVars::ANIMATION_Looping);
    EXPECT_EQ(t.uvDisplacementType, ShaderVars::UVDISPLACEMENT_ParticleSpaceNormalMap);
    EXPECT_EQ(t.animTimeScale, 2.0f);
    EXPECT_EQ(t.topDownMixLighting, vec2(0.1f, 0.2f));
    EXPECT_EQ(t.uvDisplacementMag, vec2(0.7f, 0.8f));
    EXPECT_EQ(t.userVec, vec4(7, 8, 9, 10));
    // Neither flag has a byte in the block, whose five flag bytes are all checked above; they
    // follow from the numbers stored there.
    EXPECT_FALSE(t.hasSceneImage);
    EXPECT_TRUE(t.hasLightBloom);
    EXPECT_EQ(r.particleRate.Evaluate(0.5f), 5.0f);
    EXPECT_EQ(r.particleLifetime.Fitted(), AttributeCurve().Fitted());  // size 0: left as it was
    EXPECT_FALSE(r.albedo.IsValid() || r.normal.IsValid() || r.sparkle.IsValid());
    EXPECT_EQ(r.softParticleScale, 0.5f);
    EXPECT_EQ(r.warmup, 1.5f);
    EXPECT_EQ(r.duration, 2.5f);
    EXPECT_EQ(r.durationType, kDURATION_Infinite);
    EXPECT_EQ(r.emitterType, kEMITTER_Weather);
    EXPECT_TRUE(r.effectsPass);
    EXPECT_EQ(r.maxEmitPerMeter, 3.0f);
    EXPECT_EQ(r.directionCone, vec2(10, 20));
    // The stored values are kept as they are: 0.9 and 0.8 are not the cosines of 10 and 20, so
    // computing them again would fail this check.
    EXPECT_EQ(r.directionConeCos, vec2(0.9f, 0.8f));
    EXPECT_TRUE(r.smoothOrient);
    EXPECT_EQ(r.smoothTCBX, vec4(1, 2, 3, 4));
    EXPECT_EQ(r.inheritVelocity, vec3(8, 9, 10));
    EXPECT_EQ(r.proportionalVelocity, vec2(12, 13));
    EXPECT_EQ(r.distanceCull, vec2(20, 21));
    EXPECT_EQ(r.goalOffset, vec3(1, 2, 3));
    EXPECT_EQ(r.goalKillRadius, 4.0f);
    EXPECT_FLOAT_EQ(r.goalSplineT.Evaluate(0.5f), 0.5f);  // skipped: still the ramp
    EXPECT_EQ(r.noiseGain, vec3(7, 8, 9));
    EXPECT_EQ(r.noiseRotation, 12.0f);
    EXPECT_TRUE(r.heightfieldCollision);
    EXPECT_EQ(r.collisionRestitution, vec3(0.1f, 0.2f, 0.3f));
    EXPECT_TRUE(r.ribbon && r.ribbonToEmitter);
    EXPECT_EQ(r.ribbonLength, 12u);
    EXPECT_EQ(r.cameraOffset, 0.5f);
    EXPECT_TRUE(r.cached);
    // With the cached flag set in the record, spawnCount and avgLifetime are likewise taken as
    // written.
    EXPECT_EQ(r.spawnCount, 42.5f);
    EXPECT_EQ(r.avgLifetime, 1.25f);
    // The name in the header is resolved to a registered shader, which is why the built-ins are
    // registered first.
    ASSERT_NE(r.shader, nullptr);
    EXPECT_EQ(r.shader->id, 100u);
}

// Each case damages a copy of one good record in a single way, so the failure can be put down to
// that change.
TEST(ParticleBinary, CorruptDataFailsTheReadWithoutReadingPastIt) {
    size_t emitterTypeAt = 0;
    const Munged good = HandWritten(&emitterTypeAt);
    test::TraceCapture trace(true);

    // Version 1 is refused before anything else is read.
    Munged versionOne = good;
    versionOne.header = Bytes().U32(1).s;
    EXPECT_EQ(Read(versionOne), nullptr);
    EXPECT_TRUE(trace.Contains("Test/Munged: version 1"));

    Munged noEnd = good;
    // Changes the last letter of the tag and leaves the length alone, so the read fails on the tag
    // itself and not on missing data.
    noEnd.data.replace(noEnd.data.size() - 4, 4, "ctrq");
    EXPECT_EQ(Read(noEnd), nullptr);
    EXPECT_TRUE(trace.Contains("the end tag is missing"));

    Munged unnamed = good;
    // Patches the low byte, which comes first in the word, and turns 8 into 9.
    unnamed.data[emitterTypeAt] = 9;
    EXPECT_EQ(Read(unnamed), nullptr);
    EXPECT_TRUE(trace.Contains("EmitterType 9 has no name"));

    // A shader name longer than its header.
    Munged longName = good;
    // The length claims 1000 bytes while 22 follow.
    longName.header = Bytes().U32(0).U32(1000).s + "RenderParticleAdvanced";
    EXPECT_EQ(Read(longName), nullptr);

    // Tries every length from empty to one byte short, so the data ends inside each kind of field
    // as well as between fields. The full length is left out because it reads successfully.
    for (size_t cut = 0; cut < good.data.size(); ++cut) {
        Munged shorter = good;
        shorter.data.resize(cut);
        EXPECT_EQ(Read(shorter), nullptr) << cut;
    }
    // Losing just the closing zero of the name is enough to fail, as the length still counts it.
    for (size_t cut = 0; cut < good.header.size(); ++cut) {
        Munged shorter = good;
        shorter.header.resize(cut);
        EXPECT_EQ(Read(shorter), nullptr) << cut;
    }
    // A wrong technique tag skips the block; the end tag then decides.
    Munged badTag = good;
    // The reader does not step over the rest of the block, so the fields after it are read from
    // the wrong place and the end tag is not found.
    badTag.data[0] = 'x';
    EXPECT_EQ(Read(badTag), nullptr);
    Munged tagOnly = good;
    // A tag word of 0 followed directly by what comes after the 129-byte block. Everything then
    // lines up: the technique properties keep their defaults and the later fields are read as
    // usual.
    tagOnly.data = Bytes().U32(0).s + good.data.substr(129);
    const Owned skipped = Read(tagOnly);
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->techniqueProperties.blendMode, kBLEND_Default);
    EXPECT_EQ(skipped->emitterType, kEMITTER_Weather);
}

TEST(ParticleBinary, ShaderNames) {
    Munged munged = HandWritten();
    // Cut to 255 characters, the rest skipped.
    munged.header = Bytes().U32(0).U32(301).s + std::string(300, 'q') + '\0';
    // No shader has this name, yet the read succeeds: an unknown shader is not an error.
    Owned read = Read(munged);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetShaderName(), String(std::string(255, 'q').c_str()));
    // An empty name (one zero byte, or none at all) is no shader; it is
    // written as one zero byte.
    for (const std::string& empty : {Bytes().U32(0).U32(1).B({0}).s, Bytes().U32(0).U32(0).s}) {
        munged.header = empty;
        read = Read(munged);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->shader, nullptr);
        // Both empty forms are written back in the longer one, so a header with length 0 does not
        // return byte for byte.
        EXPECT_EQ(Write(*read).header, Bytes().U32(0).U32(1).B({0}).s);
    }
}

TEST(ParticleBinary, SwappedWritesReverseEveryWord) {
    ParticleSystemData data;
    data.ribbonLength = 0x01020304;
    const Munged plain = Write(data);
    const Munged swapped = Write(data, true);
    // Swapping changes the order of the bytes and not the layout.
    ASSERT_EQ(plain.data.size(), swapped.data.size());
    // The starting tag "ptrp" with its four bytes reversed. The plain form has the same byte order
    // as Bytes::U32.
    EXPECT_EQ(swapped.data.substr(0, 4), "prtp");
    EXPECT_EQ(plain.data.substr(0, 4), "ptrp");
    EXPECT_EQ(plain.data.substr(plain.data.size() - 4), "ctrp");
}

class ParticleBinaryTest : public test::RsFixture {
protected:
    void SetUp() override {
        // The base fixture has to be set up before a pack can be added.
        test::RsFixture::SetUp();
        // These are the two textures named by kSparks; without them its references would not be
        // valid.
        ASSERT_NE(AddFile("art.pak", {{"Art/Spark.Txtr", &Texture::StaticRsDescriptor(), "texels"},
                                      {"Art/Spark_n.Txtr", &Texture::StaticRsDescriptor(), "texels"}}),
                  nullptr);
    }
};

// Gives one texture by path alone and the other with its type name in front, so both spellings are
// parsed. Values such as spawnCount and the cone's cosines are absent and have to be derived.
constexpr const char* kSparks = R"(ParticleSystemData {
    ShaderName = "RenderParticleAdvanced";
    Albedo = "Art/Spark.Txtr";
    Normal = Texture "Art/Spark_n.Txtr";
    Duration = 1.5;
    DurationType = kDURATION_Burst;
    EmitterType = kEMITTER_Sphere;
    ParticleRate = [<0, 40, 5>, <0.5, 10, 2>, <1, 0, 0>];
    ParticleLifetime = [<0, 1, 0.25>, <1, 0.5, 0>];
    DirectionCone = <15, 60>;
    Alpha = [<0, 1, 0>, <1, 0, 0>];
    TechniqueProperties = ParticleTechniqueProperties { BlendMode = kBLEND_Additive; LightBloomStrength = 0.5; };
    Ribbon = true;
    RibbonLength = 8;
})";

TEST_F(ParticleBinaryTest, TextToBinaryAndBackIsByteIdentical) {
    TextInputDataStream in(kSparks, std::strlen(kSparks));
    in.SetSourceName("Test/Sparks");
    ParticleSystemData* parsed = nullptr;
    // On failure the parser's first error is printed, which says more than the false result.
    ASSERT_TRUE(ReadObject(in, parsed)) << in.FirstError().CStr();
    // An object parsed from text is freed with plain delete, unlike those from Read, which need
    // Deleter.
    std::unique_ptr<ParticleSystemData> fromText(parsed);
    ASSERT_TRUE(fromText->albedo.IsValid());
    ASSERT_TRUE(fromText->normal.IsValid());
    const Munged first = Write(*fromText);
    // References are stored in the data as resource names, so reading has to resolve them again.
    EXPECT_NE(first.data.find("Art/Spark_n.Txtr"), std::string::npos);
    const Owned read = Read(first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->albedo, fromText->albedo);
    EXPECT_EQ(read->normal, fromText->normal);
    EXPECT_EQ(read->shader, fromText->shader);
    // The text does not contain these values; the writer stores the derived ones and the reader
    // must return them unchanged.
    EXPECT_EQ(read->spawnCount, fromText->spawnCount);
    EXPECT_EQ(read->directionConeCos, fromText->directionConeCos);
    EXPECT_TRUE(read->techniqueProperties.hasLightBloom);
    const Munged second = Write(*read);
    // Comparing the bytes of a second write covers all written fields, including those not
    // compared one by one above.
    EXPECT_EQ(second.header, first.header);
    EXPECT_EQ(second.data, first.data);
}

TEST_F(ParticleBinaryTest, TheResourceSystemLoadsBothForms) {
    const Munged munged = HandWritten();
    Munged broken = munged;
    // One byte less cuts into the end tag, so the fields themselves are still complete.
    broken.data.resize(broken.data.size() - 1);
    const Rs_Descriptor* type = &ParticleSystemData::StaticRsDescriptor();
    // A binary entry supplies data and header; the text entry has no header of its own.
    ASSERT_NE(AddFile("fx.pak", {{"Particles/Binary", type, munged.data, munged.header},
                                 {"Particles/Broken", type, broken.data, broken.header},
                                 {"Particles/Text", type, test::MungedText(kSparks)}}),
              nullptr);
    const ParticleSystemData* binary = ParticleSystemData::FromRef(ParticleSystemDataRef::Resolve("Particles/Binary"));
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->emitterType, kEMITTER_Weather);
    EXPECT_EQ(binary->spawnCount, 42.5f);
    const ParticleSystemData* text = ParticleSystemData::FromRef(ParticleSystemDataRef::Resolve("Particles/Text"));
    ASSERT_NE(text, nullptr);
    // The text never sets this flag, so it shows that loading from text fills in the derived
    // values.
    EXPECT_TRUE(text->cached);
    EXPECT_EQ(text->emitterType, kEMITTER_Sphere);
    EXPECT_TRUE(text->albedo.IsValid());
    // Started after the two good loads, so the message found below comes from the broken entry.
    test::TraceCapture trace(true);
    EXPECT_EQ(ParticleSystemData::FromRef(ParticleSystemDataRef::Resolve("Particles/Broken")), nullptr);
    // The message begins with the resource's own name, where Read passes a fixed one.
    EXPECT_TRUE(trace.Contains("Particles/Broken: the data ends early"));
}

}  // namespace
}  // namespace Yx
