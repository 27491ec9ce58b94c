// The music records: their resource types, defaults, text form (both ways),
// the authoring order of a set's states with a repeated name replacing the
// earlier entry in place, the name table's 30-character keys, and the
// mending of times a file may hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/data/music_data.h"
#include "object/reflection/enum_registry.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

// checked: the read must succeed; otherwise refusals may be reported.
template <class T>
T* ReadMusic(const std::string& text, bool checked = true) {
    // The reader fills holder through a void pointer. The result is returned even when ok is
    // false, since a file with refused values can still yield a record, as the test of non-finite
    // times needs.
    Rs_Descriptor& descriptor = T::StaticRsDescriptor();
    void* holder = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    const bool ok = descriptor.reader(&holder, in);
    if (checked) {
        EXPECT_TRUE(ok) << in.FirstError().CStr();
    }
    return static_cast<T*>(holder);
}

// Writes the record through its descriptor and returns the text as a std::string, a copy that
// outlives the local stream. A failed write is recorded, but the text so far is still returned.
template <class T>
std::string WriteMusic(const T& record) {
    TextOutputDataStream out;
    EXPECT_TRUE(T::StaticRsDescriptor().writer(&record, out));
    return out.Text().CStr();
}

// Gives back a record made by ReadMusic or CreateObject through its type's manager. T must be the
// type it was made as, since the descriptor is picked from it.
template <class T>
void DestroyMusic(T* record) {
    T::StaticRsDescriptor().manager->DestroyObject(T::StaticRsDescriptor(), record);
}

Name MusicName(const char* text) { return Name::Intern(text); }

TEST(MusicData, ResourceTypesAndDefaults) {
    const Rs_Descriptor& set = MusicSet::StaticRsDescriptor();
    const Rs_Descriptor& names = MusicNameTable::StaticRsDescriptor();
    EXPECT_STREQ(set.extensions, "Music");
    EXPECT_STREQ(set.description, "Describes a set of musical pieces.");
    EXPECT_STREQ(names.extensions, "MName");
    EXPECT_STREQ(names.description, "Music wav names -> display linecodes");
    for (const Rs_Descriptor* d : {&set, &names}) {
        EXPECT_EQ(d->categories, 0x10u);
        EXPECT_EQ(d->flags, 0u);  // stays resident when unreferenced
    }
    // The lookup goes by the enum's type and the constant's name. Starting at -1 shows that the 2
    // comes from the registry.
    int32_t value = -1;
    ASSERT_TRUE(EnumRegistry::FindValue(typeid(MusicTransitionRules), "kMTR_OnMeasure", value));
    EXPECT_EQ(value, 2);

    // Made by the manager instead of by a reader, so the values seen are the type's defaults,
    // untouched by text.
    MusicSet* made = static_cast<MusicSet*>(set.manager->CreateObject(set));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->minTimeBetweenStates, 30.0f);
    EXPECT_TRUE(made->musicStates.IsEmpty());
    EXPECT_FALSE(made->sequenceMusicStates);
    DestroyMusic(made);
    const MusicState state;
    EXPECT_TRUE(state.musicCue.IsEmpty());
    EXPECT_TRUE(state.loops);
    EXPECT_EQ(state.transitionRule, kMTR_OnMeasure);
    EXPECT_EQ(state.tempo, 0u);
    EXPECT_EQ(state.soloDuckAmount, 1.0f);
    EXPECT_EQ(state.autoTransitionTime, 0.0f);
    EXPECT_EQ(MusicNameData().songLineCode.id, -1);
}

// A full set read, written and read again; the repeated name "Combat"
// keeps its first place with the second entry's values only.
TEST(MusicData, SetTextRoundTripKeepsAuthoringOrder) {
    // Combat stands both before and after Boss, so replacing in place and appending give different
    // orders: Normal, Combat, Boss against Normal, Boss, Combat. Its first entry sets LeadInTime
    // and Loops, which the second leaves out, so values carried over would show.
    MusicSet* set = ReadMusic<MusicSet>(R"(MusicSet {
        MinTimeBetweenStates = 10;
        SequenceMusicStates = true;
        MusicStates = {
            Normal = MusicState { MusicCue = Calm; Tempo = 120; TransitionRule = kMTR_OnBeat;
                                  LoopPoints = <2, 6>; LoopInterval = <1, 3>;
                                  ParameterSettings = [ <intensity, 0.25>, <layer, 1> ]; };
            Combat = MusicState { MusicCue = Calm; LeadInTime = 0.5; Loops = false; };
            Boss = MusicState { MusicCue = Boss; AutoTransitionState = Normal; AutoTransitionTime = 30;
                                KeyName = BossKey; IsMultiChannel = true; SoloDuckAmount = 0.5; };
            Combat = MusicState { MusicCue = Fight; ParameterSettings = [ <intensity, 1> ]; };
        };
    })");
    ASSERT_NE(set, nullptr);
    // The second set is read from the first one's written text. Running the same checks on both
    // shows that writing loses none of the values checked here.
    MusicSet* back = ReadMusic<MusicSet>(WriteMusic(*set));
    ASSERT_NE(back, nullptr);
    for (const MusicSet* s : {set, back}) {
        EXPECT_EQ(s->minTimeBetweenStates, 10.0f);
        EXPECT_TRUE(s->sequenceMusicStates);
        ASSERT_EQ(s->musicStates.Count(), 3u);
        // At goes by position and Find by name; the positions are what prove the order.
        EXPECT_EQ(s->musicStates.At(0).key, MusicName("Normal"));
        EXPECT_EQ(s->musicStates.At(1).key, MusicName("Combat"));
        EXPECT_EQ(s->musicStates.At(2).key, MusicName("Boss"));
        const MusicState& normal = *s->musicStates.Find(MusicName("Normal"));
        EXPECT_STREQ(normal.musicCue.name.CStr(), "Calm");
        EXPECT_EQ(normal.tempo, 120u);
        EXPECT_EQ(normal.transitionRule, kMTR_OnBeat);
        // The parentheses around the Range keep the macro from splitting its braces at the comma.
        EXPECT_EQ(normal.loopPoints, (Range<float>{2.0f, 6.0f}));
        EXPECT_EQ(normal.loopInterval, (Range<float>{1.0f, 3.0f}));
        ASSERT_EQ(normal.parameterSettings.Count(), 2u);
        // Each setting is a pair: Get<0> is the parameter's name and Get<1> its value.
        EXPECT_EQ(normal.parameterSettings[0].Get<0>(), MusicName("intensity"));
        EXPECT_EQ(normal.parameterSettings[0].Get<1>(), 0.25f);
        const MusicState& combat = *s->musicStates.Find(MusicName("Combat"));
        EXPECT_STREQ(combat.musicCue.name.CStr(), "Fight");
        EXPECT_EQ(combat.leadInTime, 0.0f);  // the first entry's values are gone
        // The first Combat entry had Loops = false; true here is the default, as the second entry
        // does not mention it.
        EXPECT_TRUE(combat.loops);
        const MusicState& boss = *s->musicStates.Find(MusicName("Boss"));
        EXPECT_EQ(boss.autoTransitionState, MusicName("Normal"));
        EXPECT_EQ(boss.autoTransitionTime, 30.0f);
        EXPECT_EQ(boss.keyName, MusicName("BossKey"));
        EXPECT_TRUE(boss.isMultiChannel);
        EXPECT_EQ(boss.soloDuckAmount, 0.5f);
    }
    const std::string text = WriteMusic(*set);
    EXPECT_NE(text.find("MusicSet"), std::string::npos);
    // The rule is written by its constant's name, not as a number.
    EXPECT_NE(text.find("kMTR_OnBeat"), std::string::npos);
    // Normal appears first as a state's key and again later as Boss's AutoTransitionState; find
    // returns the first place, so this compares the order of the states in the text.
    EXPECT_LT(text.find("Normal"), text.find("Boss"));
    DestroyMusic(back);
    DestroyMusic(set);
}

// Times from a file that would never count down, or count from below 0,
// read as 0 (non-finite ones are refused by the reader, keeping 0).
TEST(MusicData, NegativeAndNonFiniteTimesReadAsZero) {
    // Passes false for checked because the reader refuses 1e999, which is too large for a float,
    // and nan. The record must come back all the same.
    MusicSet* set = ReadMusic<MusicSet>(R"(MusicSet {
        MinTimeBetweenStates = -4;
        MusicStates = {
            Odd = MusicState { LeadInTime = -1; LoopInterval = <-2, -1>; AutoTransitionTime = -5;
                               LoopPoints = <-3, 2>; ParameterSettings = [ <level, 0.5> ]; };
            Wild = MusicState { LeadInTime = 1e999; AutoTransitionTime = nan; };
        };
    })", false);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->minTimeBetweenStates, 0.0f);
    const MusicState& odd = *set->musicStates.Find(MusicName("Odd"));
    EXPECT_EQ(odd.leadInTime, 0.0f);
    // Each end of a range is raised to 0 on its own: <-2, -1> becomes <0, 0>, while <-3, 2> below
    // keeps its upper end and becomes <0, 2>.
    EXPECT_EQ(odd.loopInterval, (Range<float>{0.0f, 0.0f}));
    EXPECT_EQ(odd.autoTransitionTime, 0.0f);
    EXPECT_EQ(odd.loopPoints, (Range<float>{0.0f, 2.0f}));
    // A parameter's value next to the mended times comes through unchanged.
    EXPECT_EQ(odd.parameterSettings[0].Get<1>(), 0.5f);
    const MusicState* wild = set->musicStates.Find(MusicName("Wild"));
    // The state itself stays in the set although both of its times were refused.
    ASSERT_NE(wild, nullptr);
    EXPECT_EQ(wild->leadInTime, 0.0f);
    EXPECT_EQ(wild->autoTransitionTime, 0.0f);
    DestroyMusic(set);
}

// Wave names that agree in their first 30 characters share one entry; a
// shorter name keeps its own; a table read again keeps what it held.
TEST(MusicData, NameTableKeysAreCutToThirtyCharacters) {
    // Both names have 35 characters and differ only in the last, so their first 30,
    // Music_Track_With_A_Very_Long_N, are the same.
    const std::string a = "Music_Track_With_A_Very_Long_Name_A";
    const std::string b = "Music_Track_With_A_Very_Long_Name_B";
    MusicNameTable* table = ReadMusic<MusicNameTable>("MusicNameTable { MusicNameData = { " + a +
                                                         " = MusicNameData { SongLineCode = SONG001TEXT; "
                                                         "ArtistLineCode = ARTS001TEXT; }; " +
                                                         b + " = MusicNameData { SongLineCode = SONG002TEXT; }; "
                                                             "Short = MusicNameData { SongLineCode = SONG003TEXT; }; }; }");
    ASSERT_NE(table, nullptr);
    // Three entries are read, but the two long names fall on one key, which leaves that one and
    // Short.
    EXPECT_EQ(table->names.Count(), 2u);
    const MusicNameData* cut = table->names.Find(MusicName(a.substr(0, 30).c_str()));
    ASSERT_NE(cut, nullptr);
    // Either song is accepted, so the test does not settle which of two colliding entries wins.
    EXPECT_TRUE(cut->songLineCode == LineCode("SONG001TEXT") || cut->songLineCode == LineCode("SONG002TEXT"));
    ASSERT_NE(table->names.Find(MusicName("Short")), nullptr);
    EXPECT_EQ(table->names.Find(MusicName("Short"))->songLineCode, LineCode("SONG003TEXT"));

    MusicNameMap more;
    MusicNameData extra;
    extra.artistLineCode = LineCode("ARTS009TEXT");
    more.Set(MusicName("Other"), extra);
    // Fill adds to the names already held instead of replacing them: 2 + 1 = 3.
    table->Fill(more);
    EXPECT_EQ(table->names.Count(), 3u);

    // The keys are written in their cut form, and cutting them again on reading changes nothing,
    // so the count stays 3. Other, which came through Fill, is written like the entries that were
    // read.
    MusicNameTable* back = ReadMusic<MusicNameTable>(WriteMusic(*table));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->names.Count(), 3u);
    EXPECT_EQ(back->names.Find(MusicName("Other"))->artistLineCode, LineCode("ARTS009TEXT"));
    EXPECT_EQ(back->names.Find(MusicName("Short"))->songLineCode, LineCode("SONG003TEXT"));
    DestroyMusic(back);
    DestroyMusic(table);
}

}  // namespace
}  // namespace Yx
