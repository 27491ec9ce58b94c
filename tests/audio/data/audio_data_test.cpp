/*
 * Checks the audio data records, from their descriptors to files on disk. Text goes through a
 * type's own Rs_Descriptor into a record that the test owns until it hands it back to the same
 * descriptor's manager, and one report is also written out and read again. Wave bank data and
 * markers are added to shared voice tables, where a bank's cue references are shifted to count
 * from the joined list. Further cases feed in unequal lists, references out of range and
 * non-finite numbers, and the last test reads the sample data under YX_TEST_AUDIO_ROOT.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "audio/data/sound_cue.h"
#include "audio/data/sound_properties.h"
#include "audio/data/voice_bank_tables.h"
#include "audio/data/wavebank_records.h"
#include "object/reflection/attribute_list.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

// Reads a T through the reader in its descriptor, which leaves the new object in holder. A failed
// read is recorded with the stream's first error but does not end the test, so callers check the
// pointer before using it. The caller owns the record and passes it to Destroy.
template <class T>
T* ReadResource(const char* text) {
    Rs_Descriptor& descriptor = T::StaticRsDescriptor();
    void* holder = nullptr;
    TextInputDataStream in(text, std::strlen(text));
    EXPECT_TRUE(descriptor.reader(&holder, in)) << in.FirstError().CStr();
    return static_cast<T*>(holder);
}

// Gives a record back through the manager named by its type's descriptor, instead of calling
// delete on it.
template <class T>
void Destroy(T* record) {
    T::StaticRsDescriptor().manager->DestroyObject(T::StaticRsDescriptor(), record);
}

TEST(AudioRecords, ResourceTypesHaveTheirRows) {
    struct Case {
        const Rs_Descriptor& descriptor;
        const char* extension;
        const char* description;
        // hashStart is compared with the descriptor's objectSize below, so a changed object size
        // fails its row.
        uint32_t hashStart, version;
    };
    const Case cases[] = {
        {AudioWavbankMarkers::StaticRsDescriptor(), "WvCue", "wavebank marker list", 24, 0},
        {AudioWavebankData::StaticRsDescriptor(), "WvDta", "wavebank list data", 24, 0},
        {AudioProgrammerReport::StaticRsDescriptor(), "PrRpt", "Programmer report", 36, 1},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.descriptor.extensions, c.extension);
        EXPECT_STREQ(c.descriptor.description, c.description);
        EXPECT_EQ(c.descriptor.categories, 0x10u);
        EXPECT_EQ(c.descriptor.flags, 0x100u);
        EXPECT_EQ(c.descriptor.objectSize, c.hashStart);
        EXPECT_EQ(c.descriptor.version, c.version);
    }
    // The bank name serves twice, as the folder and as the start of the file name, and no
    // extension is added. The sample data test appends .PrRpt itself.
    String name;
    ProgrammerReportName("Weapons", name);
    EXPECT_STREQ(name.CStr(), "Audio/Soundbanks/Weapons/Weapons_Win");
}

TEST(SoundProperties, DefaultsAndTextForm) {
    // Indices, radii and ducking times start at -1, which leaves 0 free as a real value, while the
    // durations and delays start at 0.
    const SoundProperties d;
    EXPECT_EQ(d.projectIndex, -1);
    EXPECT_EQ(d.id, -1);
    EXPECT_EQ(d.maxRetriggerInstances, 1);
    EXPECT_EQ(d.retriggerRadius, -1.0f);
    EXPECT_EQ(d.cutoffRadius, -1.0f);
    EXPECT_EQ(d.duckingSustainTime, -1.0f);
    EXPECT_EQ(d.duckingReleaseTime, -1.0f);
    EXPECT_FALSE(d.is3D || d.headRelative || d.loops || d.unloadOnSilence);
    EXPECT_EQ(d.duration, 0.0f);
    EXPECT_EQ(d.minRetriggerTime, 0.0f);
    EXPECT_EQ(d.soundDelayTime, 0.0f);
    EXPECT_TRUE(d.categoriesToDuck.IsEmpty() && d.duckingVolumes.IsEmpty() && d.params.Count() == 0);
    EXPECT_TRUE(d.name.IsEmpty());

    AudioProgrammerReport* report = ReadResource<AudioProgrammerReport>(R"(AudioProgrammerReport {
        Events = [ SoundProperties { Id = 4; Is3D = true; Duration = 2.5; CategoriesToDuck = [music];
                                     DuckingVolumes = [0.25]; Params = { rpm = 0; load = 1; }; Name = Engine_Idle; } ];
        Groups = [ ProgrammerReportGroup { Name = Weapons; IDs = [0, 2]; } ];
        Reverbs = [ <Cave, 1>, <Hall, 2>, <Cave, 3> ];
    })");
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->events.Count(), 1u);
    const SoundProperties& e = report->events[0];
    EXPECT_STREQ(e.name.CStr(), "Engine_Idle");
    EXPECT_EQ(e.duration, 2.5f);
    ASSERT_NE(e.params.Find(Name::Intern("load")), nullptr);
    EXPECT_EQ(*e.params.Find(Name::Intern("load")), 1);
    ASSERT_EQ(report->groups.Count(), 1u);
    EXPECT_EQ(report->groups[0].ids[1], 2);
    EXPECT_EQ(report->FindReverb(Name::Intern("Cave")), 3);  // listed twice: the later index
    EXPECT_EQ(report->FindReverb(Name::Intern("Hall")), 2);
    // A name that is not listed gives -1, which cannot be confused with the listed indices 1 to 3.
    EXPECT_EQ(report->FindReverb(Name::Intern("Void")), -1);

    // The written text is read into a second, separate record, so writer and reader must agree on
    // the form. Both records are destroyed at the end.
    TextOutputDataStream out;
    ASSERT_TRUE(AudioProgrammerReport::StaticRsDescriptor().writer(report, out));
    AudioProgrammerReport* back = ReadResource<AudioProgrammerReport>(out.Text().CStr());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->events[0].id, 4);
    EXPECT_EQ(back->events[0].duckingVolumes[0], 0.25f);
    // Three entries come back although Cave is listed twice: the list keeps duplicates, and
    // FindReverb settles them at lookup.
    EXPECT_EQ(back->reverbs.Count(), 3u);
    Destroy(back);
    Destroy(report);
}

TEST(SoundCue, TextFormIsItsName) {
    SoundCue cue;
    // Both fields are set beforehand so that the checks after the read show Read clearing what an
    // earlier cue left in them.
    cue.id = 7;
    cue.plainSample = true;
    const char text[] = "Bleep_Censor";
    // text is an array, so sizeof counts its terminating zero: 13 - 1 = 12 characters are read.
    TextInputDataStream in(text, sizeof text - 1);
    ASSERT_TRUE(TextValue<SoundCue>::Read(in, cue));
    EXPECT_STREQ(cue.name.CStr(), "Bleep_Censor");
    EXPECT_EQ(cue.id, -1);  // resolves again
    EXPECT_FALSE(cue.plainSample);
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<SoundCue>::Write(out, cue));
    EXPECT_STREQ(out.Text().CStr(), "Bleep_Censor");
}

// Builds a bank of waves entries with equal lengths. Names are the stem, a three-digit index and
// TEXT, so MakeData("BKA", 3) gives BKA000TEXT to BKA002TEXT; a different stem per bank keeps
// their ids apart in shared tables.
AudioWavebankData MakeData(const char* stem, uint32_t waves, float length = 1.0f) {
    AudioWavebankData data;
    for (uint32_t i = 0; i < waves; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%03uTEXT", stem, i);
        data.wavNames.PushBack(LineCode(name));
        data.wavLengths.PushBack(length);
    }
    return data;
}

TEST(AddVoiceBank, CueReferencesCountFromTheWholeList) {
    VoiceBankTables tables;
    AudioWavbankMarkers first;
    // Ten cue points, more than the markers need, so that the next bank's references have to move
    // by 10.
    first.cuePoints.Resize(10);
    for (uint32_t i = 0; i < 3; ++i)
        first.cueIndices.PushBack(0);
    // A reference keeps its marker count in the low four bits and its first entry in the bits
    // above: 0x0032 is count 2, first 3.
    first.cueIndices[1] = 0x0032;  // two markers from entry 3
    first.cuePoints[3] = 750;
    const AudioWavebankData firstData = MakeData("BKA", 3, 2.5f);
    // The result is the number of waves added, and the fourth argument becomes the bankIndex of
    // their slots.
    EXPECT_EQ(AddVoiceBank(tables, firstData, &first, 0, "A"), 3u);

    AudioWavbankMarkers second;
    second.cuePoints.Resize(6);
    second.cueIndices.PushBack(0x0022);  // its own cue point 2, two markers
    const AudioWavebankData secondData = MakeData("BKB", 1);
    EXPECT_EQ(AddVoiceBank(tables, secondData, &second, 1, "B"), 1u);
    EXPECT_EQ(tables.cuePoints.Count(), 16u);

    const StreamedVoiceSlot* none = tables.Find(firstData.wavNames[0].id);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(CueCount(none->cueReference), 0u);  // entry 0: no markers
    const StreamedVoiceSlot* two = tables.Find(firstData.wavNames[1].id);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(CueCount(two->cueReference), 2u);
    EXPECT_EQ(CueFirst(two->cueReference), 3u);
    // The stored 750 comes out as 1500 ms, so one cue point unit is 2 ms.
    EXPECT_EQ(tables.cuePoints[CueFirst(two->cueReference)] * kCuePointUnitMs, 1500u);
    // sampleIndex is the wave's position within its own bank, not within the joined tables.
    EXPECT_EQ(two->sampleIndex, 1);
    EXPECT_EQ(two->LengthSeconds(), 2.5f);
    const StreamedVoiceSlot* later = tables.Find(secondData.wavNames[0].id);
    ASSERT_NE(later, nullptr);
    // The bank's own index 2 plus the 10 cue points already present gives 12. Unshifted, the slot
    // would point at the first bank's markers.
    EXPECT_EQ(CueFirst(later->cueReference), 12u);
    EXPECT_EQ(later->bankIndex, 1);
    EXPECT_EQ(tables.Find(-1), nullptr);
}

// What a corrupt or hostile bank or report may hold, and what stays of it.
TEST(AudioRecords, CorruptInputIsMendedAndReported) {
    {  // unequal lengths: the shortest list counts
        // 4 names, 3 lengths and 2 cue indices leave 2 waves, so the third name is not found.
        VoiceBankTables tables;
        AudioWavebankData data = MakeData("UNQ", 4);
        data.wavLengths.Resize(3);
        AudioWavbankMarkers markers;
        markers.cueIndices.Resize(2);
        EXPECT_EQ(AddVoiceBank(tables, data, &markers, 0, "Unequal"), 2u);
        EXPECT_EQ(tables.Find(data.wavNames[2].id), nullptr);
    }
    {  // markers past CuePoints, a first index beyond 12 bits, a NaN length
        VoiceBankTables tables;
        // Twelve bits reach 4095, so starting at 4094 puts the limit within the next few entries.
        tables.cuePoints.Resize(4094);  // earlier banks
        AudioWavebankData data = MakeData("BAD", 3);
        data.wavLengths[2] = std::numeric_limits<float>::quiet_NaN();
        AudioWavbankMarkers markers;
        markers.cuePoints.Resize(4);
        markers.cueIndices.PushBack(0x0032);  // entries 3 and 4 of 4: past the end
        markers.cueIndices.PushBack(0x0022);  // 4094 + 2 = 4096: does not fit
        markers.cueIndices.PushBack(0x0002);  // 4094: fits
        // Bad markers do not cost a wave its slot: the three are still added, and a reference that
        // cannot be kept becomes 0, which means no markers.
        EXPECT_EQ(AddVoiceBank(tables, data, &markers, 0, "Bad"), 3u);
        EXPECT_EQ(tables.Find(data.wavNames[0].id)->cueReference, 0u);
        EXPECT_EQ(tables.Find(data.wavNames[1].id)->cueReference, 0u);
        EXPECT_EQ(CueFirst(tables.Find(data.wavNames[2].id)->cueReference), 4094u);
        // The NaN length is stored as 0 seconds.
        EXPECT_EQ(tables.Find(data.wavNames[2].id)->LengthSeconds(), 0.0f);
    }
    {  // ducking lists of unequal lengths and non-finite numbers
        AudioProgrammerReport* report = ReadResource<AudioProgrammerReport>(R"(AudioProgrammerReport {
            Events = [ SoundProperties { CategoriesToDuck = [music, FX, Voice]; DuckingVolumes = [0.5, 0.25]; } ]; })");
        ASSERT_NE(report, nullptr);
        const SoundProperties& e = report->events[0];
        // The third category has no volume to go with it, so reading cuts both lists to 2 and they
        // can be walked with one index.
        EXPECT_EQ(e.categoriesToDuck.Count(), 2u);
        EXPECT_EQ(e.duckingVolumes.Count(), 2u);
        Destroy(report);

        SoundProperties nan;
        nan.duckingVolumes.PushBack(std::numeric_limits<float>::infinity());
        // One category for the one volume keeps the lists equal, leaving the two non-finite
        // numbers as what needs mending.
        nan.categoriesToDuck.PushBack(Name::Intern("music"));
        nan.duckingSustainTime = std::numeric_limits<float>::quiet_NaN();
        // Sanitise returns false when it had to mend something. The infinite volume becomes 1 and
        // the NaN time its default -1, so the second call finds nothing to do and returns true.
        EXPECT_FALSE(nan.Sanitise("test"));
        EXPECT_EQ(nan.duckingVolumes[0], 1.0f);
        EXPECT_EQ(nan.duckingSustainTime, -1.0f);
        EXPECT_TRUE(nan.Sanitise("test"));
    }
}

// Returns the whole file, or an empty string if it cannot be opened. The extra parentheses keep
// the line from being parsed as a function declaration.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The sample data the build makes: the records agree with the bank and
// project written beside them.
TEST(AudioRecords, TheToolWritesReportsAndWaveBankRecords) {
    const std::string root = YX_TEST_AUDIO_ROOT;
    // The temporary string lives until the full expression ends, so the pointer from c_str() stays
    // valid for the whole read.
    AudioWavebankData* data = ReadResource<AudioWavebankData>(
        ReadText(root + "/Audio/SoundBanks/Voice_enUS/enUS_Streaming_Win.WvDta").c_str());
    AudioWavbankMarkers* markers = ReadResource<AudioWavbankMarkers>(
        ReadText(root + "/Audio/SoundBanks/Voice_enUS/enUS_Streaming_Win.WvCue").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(markers, nullptr);
    // The three sample lines, the commander's wave announcement and the
    // three chatter lines that name new kinds of enemy and the idle wait.
    ASSERT_EQ(data->wavNames.Count(), 7u);
    EXPECT_STREQ(data->wavNames[1].GetName(), "warning");
    EXPECT_EQ(data->wavLengths[1], 2.5f);
    ASSERT_EQ(markers->cueIndices.Count(), 7u);
    EXPECT_EQ(markers->cueIndices[0], 0u);
    EXPECT_EQ(CueCount(markers->cueIndices[1]), 2u);
    // The second marker follows the first in cuePoints, hence + 1. It lies at 2000 ms, inside the
    // wave's 2.5 s.
    EXPECT_EQ(markers->cuePoints[CueFirst(markers->cueIndices[1]) + 1] * kCuePointUnitMs, 2000u);

    String name;
    ProgrammerReportName("Voice", name);
    AudioProgrammerReport* report =
        ReadResource<AudioProgrammerReport>(ReadText(root + "/" + name.CStr() + ".PrRpt").c_str());
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->events.Count(), 3u);
    EXPECT_STREQ(report->events[2].name.CStr(), "LineHeadRelative");
    // The id matches the event's position in the list.
    EXPECT_EQ(report->events[2].id, 2);
    EXPECT_TRUE(report->events[2].is3D && report->events[2].headRelative);
    EXPECT_FALSE(report->events[0].is3D);
    ASSERT_EQ(report->groups.Count(), 1u);
    EXPECT_STREQ(report->groups[0].name.CStr(), "Lines");
    EXPECT_EQ(report->groups[0].ids.Count(), 1u);
    Destroy(report);
    Destroy(markers);
    Destroy(data);

    ProgrammerReportName("Samples", name);
    report = ReadResource<AudioProgrammerReport>(ReadText(root + "/" + name.CStr() + ".PrRpt").c_str());
    ASSERT_NE(report, nullptr);
    // Event 2 is read below, so at least three must exist before the checks go on.
    ASSERT_GE(report->events.Count(), 3u);
    EXPECT_STREQ(report->events[0].name.CStr(), "Tone1k");
    EXPECT_EQ(report->events[0].duration, 2.0f);  // its wave's length
    EXPECT_TRUE(report->events[2].loops);
    EXPECT_EQ(report->FindReverb(Name::Intern("Hangar")), 1);
    Destroy(report);
}

}  // namespace
}  // namespace Yx
