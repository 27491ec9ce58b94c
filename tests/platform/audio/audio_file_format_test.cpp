/*
 * Checks the readers and writers for audio projects, sound banks and WAV files. Small valid
 * samples are written to memory and read back to show that ids, paths, parameters and samples
 * survive. The same samples are then cut short or altered in one place, and the readers must
 * answer with an error code. Damaged input is usually copied into a buffer of exactly its size, so
 * that a read past the end leaves the allocation, where a memory checker can notice it.
 */
#include "platform/audio/audio_file_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/audio/audio_test_support.h"
#include "platform/audio/audio_wav.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// Small project that still has nested groups and categories, a parameter with a curve, a looped
// wave and a reverb block, so the altered cases below each find a field to change. They address
// its entries by index, so reordering what is added here changes what they hit.
audiobank::ProjectBuilder SampleProject(const char* key = nullptr) {
    audiobank::ProjectBuilder builder(key);
    auto tone = Wave(Tone(0.01f));
    uint32_t wave = builder.AddWave(tone.data(), uint32_t(tone.size()), 1, 48000, 10, 400);
    auto a = OneWaveEvent("A", "FX/Boss", wave, kAudioEvent3D);
    a.group = "Bosses/Big";
    a.parameters.push_back({"distance", 0.0f, 100.0f, 0});
    // Ties the layer to the first parameter, "distance". The two curve points run from 1 at
    // distance 0 down to 0 at distance 100.
    a.layers[0].parameter = 0;
    a.layers[0].curve.push_back({0.0f, 1.0f});
    a.layers[0].curve.push_back({100.0f, 0.0f});
    builder.AddEvent(a);
    builder.AddEvent(OneWaveEvent("B", "music", wave, kAudioEventLooping));
    const float reverb[3] = {1.0f, 2.0f, 3.0f};
    builder.AddReverb("Hall", reverb, 3);
    return builder;
}

AudioBytes SampleBank() {
    auto a = Wave(Tone(0.01f));
    auto b = Wave(Tone(0.02f, 500.0f));
    AudioBankWave waves[2] = {{a.data(), uint32_t(a.size()), 48000, 1}, {b.data(), uint32_t(b.size()), 22050, 1}};
    AudioBytes bytes;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(WriteAudioBank(waves, 2, 0, bytes), kAudioOk);
    return bytes;
}

// Overwrites four bytes, lowest first: 0x00020001 becomes 01 00 02 00. There is no bounds check,
// so at + 4 must not exceed the size.
void Put32(AudioBytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

TEST(AudioFileFormat, ProjectRoundTripKeepsIdsIndexPathsAndParameters) {
    audiobank::ProjectBuilder builder = SampleProject();
    AudioBytes bytes;
    ASSERT_EQ(builder.Write(bytes), kAudioOk);
    AudioProjectData project;
    ASSERT_EQ(ReadAudioProject(bytes.data(), bytes.size(), nullptr, "sample", project), kAudioOk);
    ASSERT_EQ(project.events.size(), 2u);
    ASSERT_EQ(project.groups.size(), 3u);  // Bosses, Bosses/Big, Main
    // Events are stored by group; their ids are the order they were added.
    const AudioEventDef& a = project.events[0];
    EXPECT_EQ(a.localId, 0u);
    EXPECT_EQ(project.groups[a.group].name, "Big");
    // A group's parent is an index into the same list, held as a signed number, hence the cast.
    // The full path is rebuilt by following parents and is not stored in the name.
    EXPECT_EQ(project.groups[size_t(project.groups[a.group].parent)].name, "Bosses");
    EXPECT_EQ(a.parameters[0].name, "distance");
    EXPECT_EQ(a.layers[0].curve.size(), 2u);
    EXPECT_EQ(project.categories[a.category].name, "Boss");
    EXPECT_EQ(project.waves[0].loopEnd, 400u);
    EXPECT_EQ(project.reverbs[0].properties.size(), 3u);
    AudioVector<int> path;
    ASSERT_TRUE(builder.GroupIndexPath("Bosses/Big", path));
    EXPECT_EQ(path, (AudioVector<int>{0, 0}));
    ASSERT_TRUE(builder.GroupIndexPath("Main", path));
    // A path counts among siblings, not in the flat list: Main is the third group stored but the
    // second at the top level, so its path is {1}.
    EXPECT_EQ(path, (AudioVector<int>{1}));
}

TEST(AudioFileFormat, ReverbSendsReadFromBothVersionsAndAreClamped) {
    AudioProjectData project;
    ASSERT_EQ(SampleProject().Build(project), kAudioOk);
    // One value inside the range and one above it. Version 2 must keep 0.25 exactly and bring 5
    // down to 1, while a version 1 file reads back -1 for both, whatever was set here.
    project.events[0].reverbSend = 0.25f;
    project.events[1].reverbSend = 5.0f;
    struct Case {
        uint32_t version;
        float sends[2];
    } cases[] = {{1, {-1.0f, -1.0f}}, {2, {0.25f, 1.0f}}};
    for (const Case& c : cases) {
        AudioBytes bytes;
        ASSERT_EQ(WriteAudioProject(project, bytes, c.version), kAudioOk);
        AudioProjectData out;
        ASSERT_EQ(ReadAudioProject(bytes.data(), bytes.size(), nullptr, "sends", out), kAudioOk) << c.version;
        EXPECT_EQ(out.events[0].reverbSend, c.sends[0]) << c.version;
        EXPECT_EQ(out.events[1].reverbSend, c.sends[1]) << c.version;
        EXPECT_EQ(out.reverbs[0].properties.size(), 3u);
    }
}

TEST(AudioFileFormat, EveryTruncationIsRefusedWithoutAnOverRead) {
    TraceCapture quiet;
    AudioBytes project;
    ASSERT_EQ(SampleProject().Write(project), kAudioOk);
    AudioBytes bank = SampleBank();
    // Stops one byte short of the full file, so each proper prefix is tried, from empty input up
    // to a single lost byte.
    for (size_t size = 0; size < project.size(); ++size) {
        std::vector<uint8_t> cut(project.begin(), project.begin() + ptrdiff_t(size));  // exactly its size
        AudioProjectData out;
        ASSERT_NE(ReadAudioProject(cut.data(), cut.size(), nullptr, "cut", out), kAudioOk) << size;
    }
    for (size_t size = 0; size < bank.size(); ++size) {
        std::vector<uint8_t> cut(bank.begin(), bank.begin() + ptrdiff_t(size));
        AudioBankData out;
        ASSERT_NE(ReadAudioBank(cut.data(), cut.size(), nullptr, "cut", out), kAudioOk) << size;
    }
}

TEST(AudioFileFormat, HostileProjectsAreRefused) {
    TraceCapture quiet;
    using Edit = std::function<void(AudioProjectData&)>;
    using Patch = std::function<void(AudioBytes&)>;
    // Each case uses one of two ways to cause damage: edit changes the data before it is written,
    // for bad values in a well-formed file, and patch changes the written bytes, for a broken
    // structure. The unused one is null and is skipped.
    struct Case {
        const char* name;
        Edit edit;
        Patch patch;
    };
    // Many values sit just past a limit, such as version 3 after 2 or 33 floats against 32. Others
    // aim at overflow: with an offset of 0xFFFFFFFFFFFFFF00, adding a size of 960 bytes would wrap
    // round to 704 and look as if it lay inside the file, so a plain sum is not a sufficient
    // check.
    const Case cases[] = {
        {"bad magic", nullptr, [](AudioBytes& b) { b[0] = 'X'; }},
        {"unknown version", nullptr, [](AudioBytes& b) { Put32(b, 4, 3); }},
        {"huge chunk count", nullptr, [](AudioBytes& b) { Put32(b, 12, 0xFFFFFFFFu); }},
        {"chunk beyond the file", nullptr, [](AudioBytes& b) { Put32(b, 20, 0xFFFFFFF0u); }},
        {"huge category count", nullptr, [](AudioBytes& b) { Put32(b, 24, 0x7FFFFFFFu); }},
        {"category parent ahead", [](AudioProjectData& p) { p.categories[1].parent = 5; }, nullptr},
        {"NaN category volume", [](AudioProjectData& p) { p.categories[1].volume = std::nanf(""); }, nullptr},
        {"group parent cycle", [](AudioProjectData& p) { p.groups[0].parent = 0; }, nullptr},
        {"group event range", [](AudioProjectData& p) { p.groups[0].eventCount = 0xFFFFFFFFu; }, nullptr},
        {"event category", [](AudioProjectData& p) { p.events[0].category = 99; }, nullptr},
        {"event id over 16 bits", [](AudioProjectData& p) { p.events[0].localId = 0x10000; }, nullptr},
        {"no playbacks", [](AudioProjectData& p) { p.events[0].maxPlaybacks = 0; }, nullptr},
        {"layer wave", [](AudioProjectData& p) { p.events[0].layers[0].waves[0] = 7; }, nullptr},
        {"layer parameter", [](AudioProjectData& p) { p.events[0].layers[0].parameter = 3; }, nullptr},
        {"wave rate", [](AudioProjectData& p) { p.waves[0].rate = 7999; }, nullptr},
        {"wave channels", [](AudioProjectData& p) { p.waves[0].channels = 9; }, nullptr},
        {"wave frames", [](AudioProjectData& p) { p.waves[0].frames = kAudioMaxFrames + 1; }, nullptr},
        {"wave loop", [](AudioProjectData& p) { p.waves[0].loopEnd = p.waves[0].frames + 1; }, nullptr},
        {"wave data beyond", [](AudioProjectData& p) { p.waves[0].dataOffset = 0xFFFFFFFFFFFFFF00ull; }, nullptr},
        {"wave size", [](AudioProjectData& p) { p.waves[0].dataSize += 2; }, nullptr},
        {"NaN reverb send", [](AudioProjectData& p) { p.events[0].reverbSend = std::nanf(""); }, nullptr},
        {"reverb block over 32 floats", [](AudioProjectData& p) { p.reverbs[0].properties.resize(33); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioProjectData project;
        // Built anew for each case, so one change cannot hide behind another.
        ASSERT_EQ(SampleProject().Build(project), kAudioOk);
        if (c.edit) {
            c.edit(project);
        }
        AudioBytes bytes;
        // The writer must let the bad values through and report success; otherwise the reader
        // would not get to see them.
        ASSERT_EQ(WriteAudioProject(project, bytes), kAudioOk);
        if (c.patch) {
            c.patch(bytes);
        }
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        AudioProjectData out;
        EXPECT_EQ(ReadAudioProject(exact.data(), exact.size(), nullptr, c.name, out), kAudioErrFormat);
    }
}

TEST(AudioFileFormat, HostileBanksAndKeys) {
    TraceCapture quiet;
    // Overwrites one 32-bit field at a byte offset and names the error it must cause. The last
    // field packs two values: 0x00010000 means zero channels with format 1, and 0x00020001 means
    // one channel with format 2.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        AudioResult expected;
    };
    // The first entry starts at 16: offset (8), size, frames, rate, channels | format << 16.
    const Case cases[] = {
        {"count", 12, 0xFFFFFFFFu, kAudioErrFormat},      {"version", 4, 9, kAudioErrFormat},
        {"offset", 16, 0xFFFFFF00u, kAudioErrFormat},     {"size", 24, 0x7FFFFFFFu, kAudioErrFormat},
        {"frames", 28, 0xFFFFFFFFu, kAudioErrFormat},     {"rate", 32, 192001, kAudioErrFormat},
        {"channels", 36, 0x00010000u, kAudioErrFormat},   {"format", 36, 0x00020001u, kAudioErrFormat},
        {"key", 8, AudioKeyCheck("other"), kAudioErrKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioBytes bytes = SampleBank();
        Put32(bytes, c.at, c.value);
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        AudioBankData out;
        // The caller's key stays the same throughout. The case that stores the check value of a
        // different key is the one expected to fail with kAudioErrKey instead of kAudioErrFormat.
        EXPECT_EQ(ReadAudioBank(exact.data(), exact.size(), "mine", c.name, out), c.expected);
    }
    AudioBytes bytes = SampleBank();
    AudioBankData out;
    ASSERT_EQ(ReadAudioBank(bytes.data(), bytes.size(), nullptr, "bank", out), kAudioOk);
    EXPECT_EQ(out.entries[1].rate, 22050u);
    EXPECT_EQ(AudioKeyCheck(""), 0u);
    EXPECT_EQ(AudioKeyCheck("123456789"), 0xCBF43926u);  // the CRC-32 check value
}

TEST(AudioWav, RoundTripKeepsTheHeaderAndEverySample) {
    // Four stereo frames. The last two values lie outside -1 to 1 to show where the formats
    // differ: Float32 keeps them, Pcm16 clamps them.
    std::vector<float> samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f, 2.0f, -2.0f};
    for (AudioWavFormat format : {AudioWavFormat::Float32, AudioWavFormat::Pcm16}) {
        AudioBytes bytes;
        ASSERT_EQ(WriteAudioWav(samples.data(), 4, 2, 48000, format, bytes), kAudioOk);
        ASSERT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
        // The RIFF size field is little-endian and does not count the eight bytes of the tag and
        // the field itself.
        EXPECT_EQ(uint32_t(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24), bytes.size() - 8);
        AudioWavData wav;
        ASSERT_EQ(ReadAudioWav(bytes.data(), bytes.size(), "round trip", wav), kAudioOk);
        EXPECT_EQ(wav.rate, 48000u);
        EXPECT_EQ(wav.channels, 2u);
        EXPECT_EQ(wav.format, format);
        ASSERT_EQ(wav.Frames(), 4u);
        for (size_t i = 0; i < samples.size(); ++i) {
            const float expected = format == AudioWavFormat::Float32 ? samples[i] : std::clamp(samples[i], -1.0f, 1.0f);
            // Floats must match exactly. A 16-bit sample may be off by one step, 1 / 32767.
            EXPECT_NEAR(wav.samples[i], expected, format == AudioWavFormat::Float32 ? 0.0 : 1.0 / 32767.0) << i;
        }
        TraceCapture quiet;
        for (size_t size = 0; size + 1 < bytes.size(); size += 3) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(size));
            AudioWavData partial;
            // The result is deliberately not checked, because a cut within the sample data may be
            // accepted as a shorter file. What counts is that the reader stays inside the buffer.
            ReadAudioWav(cut.data(), cut.size(), "cut", partial);  // refused or short, never an over-read
        }
    }
}

}  // namespace
}  // namespace Yx::test
