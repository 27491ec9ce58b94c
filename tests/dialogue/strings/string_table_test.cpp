/*
 * Checks how spoken-line records are stored, looked up and moved between text, compiled and
 * in-memory forms. Text goes through a descriptor's reader into a new object, which the test
 * inspects and then hands back to the descriptor's manager for destruction. Tables come out
 * ordered by the id of their line codes, and ids follow the order in which names are first
 * registered, so the tests use names of their own and depend on where these first appear. The last
 * test reads a story's per-language data the same way, both by position and by enum name.
 */
#include "dialogue/strings/string_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/half_float.h"
#include "dialogue/strings/line_code_data.h"
#include "dialogue/strings/story.h"
#include "object/reflection/languages.h"
#include "object/text/compiled_attributes.h"
#include "object/text/object_text.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The gain is 10^(dB/20), so -6 dB gives 0.5012. The clamping has two sides: gain stops at 1 for
// anything above 0 dB, while -100 dB still stores its tiny gain and is raised to -60 when read
// back.
TEST(LineCodeData, VolumesStoreAHalfGainAndReadBackClampedDecibels) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float dB;
        float gain;
        float readBack;
        float tolerance;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f},
        {-6.0f, 0.5012f, -6.0f, 0.01f},
        {3.0f, 1.0f, 0.0f, 0.0f},      // full volume at 0 dB and above
        {inf, 1.0f, 0.0f, 0.0f},
        {-100.0f, 0.00001f, -60.0f, 0.0f},  // the written form's floor
        {-inf, 0.0f, -60.0f, 0.0f},
        {std::nanf(""), 0.0f, -60.0f, 0.0f},  // NaN is silence, whatever the comparison order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dB);
        LineCodeData line;
        line.SetVolumeDB(c.dB);
        // The tolerance is one percent of the expected gain, because a half float rounds. For an
        // expected gain of 0 it shrinks to 0, so silence has to be exact.
        EXPECT_NEAR(line.Gain(), c.gain, c.gain * 0.01f);
        EXPECT_NEAR(line.GetVolumeDB(), c.readBack, c.tolerance);
    }
    // Writing the field directly bypasses SetVolumeDB, so this shows that GetVolumeDB itself turns
    // a zero gain into the floor instead of minus infinity.
    LineCodeData silent;
    silent.gain = FloatToHalf(0.0f);
    EXPECT_EQ(silent.GetVolumeDB(), -60.0f);
    EXPECT_EQ(LineCodeData().Gain(), 1.0f);  // a new record: 0 dB
}

TEST(LineCodeData, TextsAreOwnedCopies) {
    LineCodeData line;
    EXPECT_STREQ(line.GetText(), "");
    std::string source = "Reloading!";
    line.SetText(source.c_str());
    // Changing the source after SetText exposes a record that kept the caller's pointer: the copy
    // would then read "Xeloading!".
    source[0] = 'X';
    LineCodeData copy = line;
    // Clearing the original after the copy was made shows that the two records don't share one
    // buffer.
    line.SetText("");  // clears
    EXPECT_FALSE(line.HasText());
    EXPECT_STREQ(copy.GetText(), "Reloading!");
}

SoundCue Cue(const char* name, int32_t id = -1) {
    SoundCue cue;
    cue.name = Name::Intern(name);
    cue.id = id;
    return cue;
}

// Slot 0 means no cue, which leaves slots 1 to 63 for named ones.
TEST(LineCodeCueTable, SharesSlotsByNameAndRunsOutAfter63Cues) {
    LineCodeCueTable table;
    EXPECT_EQ(table.Store(SoundCue()), 0);
    const uint8_t first = table.Store(Cue("VO_Shared", 7));
    EXPECT_EQ(first, 1);
    // The name alone decides the match: id 9 differs from the stored 7, yet the same slot comes
    // back and the stored cue is not overwritten.
    EXPECT_EQ(table.Store(Cue("VO_Shared", 9)), first);
    EXPECT_EQ(table.At(first).id, 7);  // the stored cue keeps its own index
    // Adds 62 new names in slots 2 to 63, which together with VO_Shared in slot 1 fills the table.
    for (int i = 2; i < 64; ++i)
        EXPECT_EQ(table.Store(Cue(("VO_Many" + std::to_string(i)).c_str())), i);
    // A full table answers a new name with 0, the same value as for no cue, so such a line ends up
    // without a sound. Names already stored are still found, as the next check shows.
    EXPECT_EQ(table.Store(Cue("VO_SixtyFourth")), 0);
    EXPECT_EQ(table.Store(Cue("VO_Shared")), first);
    EXPECT_TRUE(table.At(0).IsEmpty());
    // An index past the last slot gives the empty cue, just as slot 0 does.
    EXPECT_TRUE(table.At(200).IsEmpty());
}

// Returns a table the caller must release with Free, or null when the text does not read.
StringTable* ReadTable(const std::string& text) {
    Rs_Descriptor& descriptor = StringTable::StaticRsDescriptor();
    TextInputDataStream in(text.c_str(), text.size());
    void* holder = nullptr;
    if (!descriptor.reader(&holder, in)) {
        // A failed read can leave an object in holder, which would leak if it were not destroyed
        // here.
        if (holder != nullptr)
            descriptor.manager->DestroyObject(descriptor, holder);
        return nullptr;
    }
    return static_cast<StringTable*>(holder);
}

// The reader made the object, so it goes back through the descriptor's manager and not through
// delete.
void Free(StringTable* table) {
    Rs_Descriptor& descriptor = StringTable::StaticRsDescriptor();
    descriptor.manager->DestroyObject(descriptor, table);
}

// The text runs Z, A, M, so an alphabetical sort would put STTA001TEXT first. Id order keeps Z
// first, provided that no earlier code in the process registered these names.
TEST(StringTable, ReadsRecordsSharesCuesAndKeepsNewNamesInIdOrder) {
    // Names first seen here, in reverse alphabetical order.
    StringTable* table = ReadTable(R"(StringTable { LineCodeData = {
        STTZ001TEXT = { Text = "Zulu"; SoundCue = VO_StTest; VolumeDB = -6; Character = Pilot; Emotion = Calm; };
        STTA001TEXT = { Text = "Alpha"; SoundCue = VO_StTest; LoadIntoMemory = true; WaveFile = "a.wav"; };
        STTM001TEXT = { };
    }; })");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->lines.Count(), 3u);
    EXPECT_STREQ(table->lines[0].key.GetName(), "STTZ001TEXT");  // registered first
    EXPECT_STREQ(table->lines[1].key.GetName(), "STTA001TEXT");
    // These references point into the table and must not be used after Free.
    const LineCodeData& zulu = table->lines[0].value;
    const LineCodeData& alpha = table->lines[1].value;
    const LineCodeData& empty = table->lines[2].value;
    EXPECT_STREQ(zulu.GetText(), "Zulu");
    EXPECT_NE(zulu.cueSlot, 0);
    EXPECT_EQ(zulu.cueSlot, alpha.cueSlot);  // one slot per cue name
    EXPECT_STREQ(alpha.GetSoundCue().name.CStr(), "VO_StTest");
    EXPECT_TRUE(alpha.loadIntoMemory);
    EXPECT_NEAR(zulu.GetVolumeDB(), -6.0f, 0.01f);
    EXPECT_EQ(empty.cueSlot, 0);
    EXPECT_EQ(empty.Gain(), 1.0f);
    EXPECT_FALSE(empty.HasText());
    Free(table);
}

// Thirty lines of one name, the last listing distinct: an unstable sort of
// a table this long reorders equal keys, a stable one keeps the last.
TEST(StringTable, ACodeListedTwiceKeepsItsLaterTextAfterAnyReordering) {
    // STTD003TEXT comes first and takes the lowest id, then 002, then 001. The alternating 002 and
    // 001 entries that follow are therefore out of id order, which forces a reordering. All 62
    // entries must shrink to three.
    std::string text = "StringTable { LineCodeData = { STTD003TEXT = { Text = \"c\"; };";
    for (int i = 0; i < 30; ++i)
        text += " STTD002TEXT = { Text = \"early" + std::to_string(i) + "\"; }; STTD001TEXT = { Text = \"a\"; };";
    text += " STTD002TEXT = { Text = \"late\"; }; }; }";
    StringTable* table = ReadTable(text);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->lines.Count(), 3u);
    // Strictly rising ids prove the order and also rule out a leftover duplicate.
    for (uint32_t i = 1; i < table->lines.Count(); ++i)
        EXPECT_LT(uint32_t(table->lines[i - 1].key.id), uint32_t(table->lines[i].key.id));
    const LineCodeData* late = table->lines.Find(LineCode("STTD002TEXT"));
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(late->GetText(), "late");
    Free(table);
}

TEST(StringTable, InsertKeepsOrderAndWritesTheTextForm) {
    StringTable table;
    LineCodeData line;
    line.SetText("Second");
    line.SetVolumeDB(-60.0f);
    // Declarators are initialized from left to right, so STTW002TEXT is registered first and gets
    // the lower id. Swapping them would reverse the table order expected below.
    const LineCode second("STTW002TEXT"), first("STTW001TEXT");
    ASSERT_GE(table.lines.Insert(second, line), 0);
    line.SetText("First");
    line.SetVolumeDB(0.0f);
    line.loadIntoMemory = true;
    ASSERT_GE(table.lines.Insert(first, line), 0);
    // The volume stays at the 0 dB set for "First", which is why the replaced record is written
    // with VolumeDB = 0 and not -60.
    line.SetText("Replaced");
    line.loadIntoMemory = false;
    // Inserting an existing key replaces its value in place: the count stays at two and the call
    // still returns a valid index.
    ASSERT_GE(table.lines.Insert(second, line), 0);
    ASSERT_EQ(table.lines.Count(), 2u);
    EXPECT_EQ(table.lines[0].key, second);  // registered first: the lower id
    EXPECT_STREQ(table.lines[0].value.GetText(), "Replaced");

    Rs_Descriptor& descriptor = StringTable::StaticRsDescriptor();
    TextOutputDataStream out;
    ASSERT_TRUE(descriptor.writer(&table, out));
    // The code names in table order; an empty text and a false flag are left out.
    EXPECT_STREQ(out.Text().CStr(),
                 "StringTable {\n\tLineCodeData = {\n"
                 "\t\tSTTW002TEXT = LineCodeData {\n\t\t\tText = \"Replaced\";\n\t\t\tSoundCue = \"\";\n"
                 "\t\t\tVolumeDB = 0;\n\t\t};\n"
                 "\t\tSTTW001TEXT = LineCodeData {\n\t\t\tText = \"First\";\n\t\t\tLoadIntoMemory = true;\n"
                 "\t\t\tSoundCue = \"\";\n\t\t\tVolumeDB = 0;\n\t\t};\n"
                 "\t};\n}");
    // The writer puts the type name LineCodeData before each record, which the hand-written texts
    // here omit. Reading the output back shows that the reader takes this form too.
    StringTable* back = ReadTable(out.Text().CStr());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->lines.Count(), 2u);
    EXPECT_STREQ(back->lines[1].value.GetText(), "First");
    EXPECT_TRUE(back->lines[1].value.loadIntoMemory);
    Free(back);
}

// The prototype compiler's form: applied to a table that held lines, it
// leaves the compiled lines alone, a repeated code keeping its later one.
TEST(StringTable, TheCompiledFormReplacesTheLines) {
    const char* text = R"(StringTable { LineCodeData = {
        STTC002TEXT = { Text = "early"; };
        STTC001TEXT = { Text = "Loud"; SoundCue = VO_StCompiled; LoadIntoMemory = true; };
        STTC002TEXT = { Text = "late"; VolumeDB = -6; };
    }; })";
    TextInputDataStream in(text, std::strlen(text));
    CompiledAttributes record;
    ASSERT_TRUE(CompiledAttributes::Read(nullptr, in, record, typeid(StringTable)));
    StringTable table;
    LineCodeData old;
    // This line's code does not occur in the compiled record, so a merge would leave three lines
    // where a replacement leaves two.
    old.SetText("old");
    ASSERT_GE(table.lines.Insert(LineCode("STTC003TEXT"), old), 0);
    ASSERT_TRUE(CompiledAttributes::Apply(&table, record));
    ASSERT_EQ(table.lines.Count(), 2u);
    EXPECT_STREQ(table.lines[0].key.GetName(), "STTC002TEXT");  // registered first
    EXPECT_STREQ(table.lines[0].value.GetText(), "late");
    EXPECT_NEAR(table.lines[0].value.GetVolumeDB(), -6.0f, 0.01f);
    const LineCodeData& loud = table.lines[1].value;
    EXPECT_STREQ(loud.GetText(), "Loud");
    EXPECT_TRUE(loud.loadIntoMemory);
    EXPECT_EQ(loud.Gain(), 1.0f);  // no VolumeDB: full volume
    EXPECT_STREQ(loud.GetSoundCue().name.CStr(), "VO_StCompiled");

    // A count beyond the bytes that follow empties the table and fails.
    const uint8_t bytes[] = {0xff, 0xff, 0xff, 0x00, 1, 2};
    // The table still holds the two lines applied above, so the zero count afterwards shows that a
    // failed apply drops the previous contents too.
    CompiledDataReader reader(bytes, sizeof bytes);
    EXPECT_FALSE(CompiledValue<LineCodeTable>::Apply(reader, Array<Any>(), table.lines));
    EXPECT_EQ(table.lines.Count(), 0u);
}

// The caller owns the returned story and destroys it through the Story descriptor's manager.
Story* ReadStory(const std::string& text) {
    Rs_Descriptor& descriptor = Story::StaticRsDescriptor();
    TextInputDataStream in(text.c_str(), text.size());
    void* holder = nullptr;
    const bool ok = descriptor.reader(&holder, in);
    // A failure that left holder null skips this branch and still returns null through the final
    // cast.
    if (!ok && holder != nullptr) {
        descriptor.manager->DestroyObject(descriptor, holder);
        return nullptr;
    }
    return static_cast<Story*>(holder);
}

TEST(Story, LanguagesReadAsAListOrByName) {
    // Registered before any story is read, because the keyed form below names its languages by
    // enum value.
    RegisterLanguagesEnum();
    // Seven entries, numbered 10 to 16, go into six places. Index 4 gets 14, while index 5 first
    // gets 15 and is then overwritten by 16.
    std::string list = "Story { StoryName = Listed; Languages = [";
    for (int i = 0; i < 7; ++i)
        list += " { VideoSoundIndex = " + std::to_string(i + 10) + "; },";
    list += " ]; }";
    Story* listed = ReadStory(list);
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(listed->storyName.CStr(), "Listed");
    EXPECT_EQ(listed->languages[4].videoSoundIndex, 14u);
    EXPECT_EQ(listed->languages[5].videoSoundIndex, 16u);  // the seventh lands in the last
    Story::StaticRsDescriptor().manager->DestroyObject(Story::StaticRsDescriptor(), listed);

    Story* keyed = ReadStory(R"(Story { Languages = { kLANG_frFR = {
        StringTables = ["StringTable/NoSuchTable"]; AudioProjects = ["Voice_frFR"]; LocalizedLanguageCode = STRY002TEXT; }; }; })");
    ASSERT_NE(keyed, nullptr);
    const LanguageData& french = keyed->languages[kLANG_frFR];
    ASSERT_EQ(french.audioProjects.Count(), 1u);
    EXPECT_STREQ(french.audioProjects[0].CStr(), "Voice_frFR");
    EXPECT_EQ(french.stringTables.Count(), 1u);
    EXPECT_STREQ(french.localizedLanguageCode.GetName(), "STRY002TEXT");
    // A language the text does not mention keeps an invalid line code.
    EXPECT_FALSE(keyed->languages[kLANG_enUS].localizedLanguageCode.IsValid());
    Story::StaticRsDescriptor().manager->DestroyObject(Story::StaticRsDescriptor(), keyed);

    // The capture has to exist before the read so that it records the message traced during it.
    test::TraceCapture capture;
    // An unknown language name turns into -1, which fails the whole read. ReadStory then returns
    // null, so there is nothing to destroy.
    EXPECT_EQ(ReadStory("Story { Languages = { kLANG_xxXX = { }; }; }"), nullptr);
    EXPECT_TRUE(capture.Contains("invalid enum value (kLANG_xxXX = -1, limit 6)"));
}

}  // namespace
}  // namespace Yx
