/*
 * Checks a chatter table on its way from text to memory and back: the enum names it uses, the
 * event type and filter slots its lines end up with, the written and compiled forms, and the
 * reading of a whole resource file. ReadTable parses a bare attribute block into a table the test
 * owns, while ReadResource reads a full record and hands back an object the caller must delete.
 * WriteTable gives the text that the round trips read again. Tests that expect a report set up a
 * TraceCapture before they read, since the reports are looked up in it afterwards.
 */
#include "dialogue/chatter/data/chatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/text/compiled_attributes.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_text_record.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::TraceCapture;

// Reads text (an attribute block of a table) into table; the stream's
// error flag is the result.
bool ReadTable(const std::string& text, Chatter& table) {
    TextInputDataStream stream(text.c_str(), text.size());
    ReadStructAttributes(stream, &table, Chatter::GetAttributeList());
    return !stream.HasError();
}

std::string WriteTable(Chatter& table) {
    TextOutputDataStream out;
    EXPECT_TRUE(WriteRTTIObject(out, &table));
    return out.Text().CStr();
}

TEST(ChatterEnums, NamesAndValuesAsTheTablesGiveThem) {
    RegisterChatterEnums();
    const struct {
        const std::type_info& type;
        const char* name;
        int32_t value;
    } cases[] = {{typeid(ChatterUnitType), "kCUT_Grenadier", 12}, {typeid(ChatterUnitType), "kCUT_Sniper", 13},
                 {typeid(ChatterEventType), "kCET_Num", 26},      {typeid(ChatterEventType), "kCET_INVALID", -1},
                 {typeid(ChatterWeaponType), "kCWT_Any", -1},     {typeid(ChatterMission), "kCM_MarsBoss", 19},
                 {typeid(ChatterTheaterType), "kCTT_Any", -1},    {typeid(HelpTextSpeakerType), "kHTST_Companion", 1},
                 {typeid(ChatterEventParameter), "kCEPM_Mission", 12}, {typeid(ChatterDirection), "kCD_Right", 3}};
    for (const auto& c : cases) {
        int32_t value = 0;
        ASSERT_TRUE(EnumRegistry::FindValue(c.type, c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // This one is an ASSERT because the next line dereferences the result, and FindName gives null
    // for a value without a name.
    ASSERT_NE(EnumRegistry::FindName(typeid(ChatterUnitType), 12), nullptr);
    EXPECT_STREQ(EnumRegistry::FindName(typeid(ChatterUnitType), 12)->CStr(), "kCUT_Grenadier");
    // Value 25 lies below kCET_Num (26) yet has no name. It is the event type that reaction lines
    // carry, so a text cannot name it.
    EXPECT_EQ(EnumRegistry::FindName(typeid(ChatterEventType), 25), nullptr);
    EXPECT_EQ(EnumRegistry::FindName(typeid(ChatterEventSpeaker), -1), nullptr);
    // Each registered once, however often the routine runs.
    RegisterChatterEnums();
    // The 27 event type names fit the values -1 to 26 with 25 left out: 28 values less one. The
    // counts are taken after the second registration, so a routine that added its names twice
    // would show up as a larger number.
    const struct {
        const std::type_info& type;
        uint32_t count;
    } counts[] = {{typeid(ChatterEventType), 27},     {typeid(ChatterEventPriority), 4}, {typeid(ChatterEventSpeaker), 8},
                  {typeid(ChatterEventParameter), 14}, {typeid(ChatterUnitType), 26},    {typeid(ChatterWeaponType), 21},
                  {typeid(ChatterSpawnEventType), 8},  {typeid(ChatterMission), 22},     {typeid(HelpTextSpeakerType), 4}};
    for (const auto& c : counts)
        EXPECT_EQ(EnumRegistry::ValueCount(c.type), c.count) << c.type.name();
}

TEST(ChatterTable, NewTableAndLinesStartEmpty) {
    Chatter table;
    EXPECT_EQ(table.LineCount(), 0u);
    EXPECT_EQ(table.frequencies.Count(), 0u);
    // The loop runs from 0 to 25 and so takes in the unnamed reaction type as well. The count
    // starts at 99 so that a call that left it unwritten would fail.
    for (int32_t type = 0; type < kCET_Num; ++type) {
        uint32_t count = 99;
        table.Lines(type, count);
        EXPECT_EQ(count, 0u) << type;
    }
    const ChatterLineAttacking line;
    EXPECT_EQ(line.eventType, kCET_Attacking);
    EXPECT_FALSE(line.lineCode.IsValid());
    for (const ChatterFilterSlot& slot : line.filters)
        EXPECT_EQ(slot, ChatterFilterSlot{});
    // A plain line has no event type of its own; the derived line classes set theirs when
    // constructed, 25 in the case of a reaction.
    EXPECT_EQ(ChatterLine().eventType, kCET_INVALID);
    EXPECT_EQ(ChatterLineReaction().eventType, 25);
}

TEST(ChatterTable, FiltersFillTheirSlotsAndEventTypesStayTheClasss) {
    Chatter table;
    ASSERT_TRUE(ReadTable(R"({
        AttackingLines = [ ChatterLineAttacking { LineCode = "CHAT_ATTACK"; WeaponType = kCWT_Shotgun; } ];
        ReactionLines = [ ChatterLineReaction { EventType = kCET_Killed; SpeakerType = kCES_Commander;
                                                Priority = kCEP_High; Reaction = true; } ];
        SpawnEventLines = [ ChatterLineSpawnEvent { SpawnEventType = kCSET_AirRaid; },
                            ChatterLineSpawnEvent { } ];
    })", table));
    ASSERT_EQ(table.attackingLines.Count(), 1u);
    const ChatterLine& attack = table.attackingLines[0];
    EXPECT_STREQ(attack.lineCode.GetName(), "CHAT_ATTACK");
    EXPECT_EQ(attack.filters[0], ChatterFilterSlot{});
    EXPECT_EQ(attack.filters[1], ChatterFilterSlot{});
    // The slot is fixed by the line class and the attribute, not by the order in the text:
    // WeaponType is the one filter given here, and it still lands in slot 2 while slots 0 and 1
    // stay unset.
    EXPECT_EQ(attack.filters[2], (ChatterFilterSlot{kCEPM_WeaponType, kCWT_Shotgun}));
    // A record without them: lowest priority, anyone, no reaction.
    EXPECT_EQ(attack.priority, kCEP_Low);
    EXPECT_EQ(attack.speaker, -1);
    EXPECT_FALSE(attack.reaction);

    ASSERT_EQ(table.reactionLines.Count(), 1u);
    const ChatterLine& reaction = table.reactionLines[0];
    // On a reaction line the EventType attribute is a filter on the event being reacted to, here
    // kCET_Killed (16). It does not touch the line's own eventType, which is checked to be 25
    // below.
    EXPECT_EQ(reaction.filters[0], (ChatterFilterSlot{kCEPM_EventType, 16}));
    EXPECT_EQ(reaction.filters[1], (ChatterFilterSlot{kCEPM_SpeakerType, 5}));
    EXPECT_EQ(reaction.priority, kCEP_High);
    EXPECT_TRUE(reaction.reaction);
    EXPECT_EQ(reaction.eventType, 25);
    for (const ChatterLine& line : table.spawnEventLines)
        EXPECT_EQ(line.eventType, kCET_SpawnEvent);
    uint32_t count = 0;
    // Lines hands out the table's own storage, not a copy, so the pointer equals the array's data
    // and follows whatever happens to that array.
    EXPECT_EQ(table.Lines(25, count), table.reactionLines.Data());
    EXPECT_EQ(count, 1u);
    // One attacking line, one reaction and two spawn event lines make 4. The spawn event record
    // without attributes counts too.
    EXPECT_EQ(table.LineCount(), 4u);
}

TEST(ChatterBindings, TextReadingAndWriting) {
    TraceCapture trace;
    // An empty pair owns no storage; reading over old lines replaces them.
    Chatter table;
    ASSERT_TRUE(ReadTable("{ IdleLines = [ ChatterLineIdle { }, ChatterLineIdle { } ]; }", table));
    ASSERT_EQ(table.idleLines.Count(), 2u);
    ASSERT_TRUE(ReadTable("{ IdleLines = [ ]; AttackingLines = []; }", table));
    EXPECT_EQ(table.idleLines.Count(), 0u);
    EXPECT_EQ(table.idleLines.Capacity(), 0u);
    EXPECT_EQ(table.attackingLines.Capacity(), 0u);

    // The written form names each element's class and reads back alike;
    // the unnamed reaction kind's delay is written empty.
    Chatter source;
    ASSERT_TRUE(ReadTable(R"({
        Frequencies = [ <kCET_Idle, 12.5>, kCET_Reload 3 ];
        ReactionLines = [ ChatterLineReaction { EventType = kCET_Victory; },
                          ChatterLineReaction { SpeakerType = kCES_Marine2; } ];
    })", source));
    // A pair may be written with angle brackets and a comma or bare, as in "kCET_Reload 3"; both
    // forms give the same kind of entry.
    ASSERT_EQ(source.frequencies.Count(), 2u);
    EXPECT_EQ(source.frequencies[1], ChatterFrequency(kCET_Reload, 3.0f));
    // This delay cannot come from text because its event type has no name, so it is added by hand
    // to see what the writer and then the reader make of it.
    source.frequencies.PushBack(ChatterFrequency(kChatterReactionEvent, 1.0f));
    const std::string text = WriteTable(source);
    EXPECT_NE(text.find("ChatterLineReaction"), std::string::npos) << text;
    EXPECT_NE(text.find("\"\""), std::string::npos) << text;
    Chatter copy;
    // ReadTable takes an attribute block alone, so whatever the writer puts before the first brace
    // is cut off. The result is not asserted, because the empty event name among the frequencies
    // is reported during this very read.
    ReadTable(text.substr(text.find('{')), copy);
    ASSERT_EQ(copy.reactionLines.Count(), 2u);
    // The first line's kCET_Victory went into a filter, so the line itself must come back as a
    // reaction (25) and not as a victory line.
    EXPECT_EQ(copy.reactionLines[0].eventType, 25);
    EXPECT_EQ(copy.reactionLines[1].filters[0], ChatterFilterSlot{});  // unset filters are not written
    EXPECT_EQ(copy.reactionLines[1].filters[1], (ChatterFilterSlot{kCEPM_SpeakerType, kCES_Marine2}));
    ASSERT_EQ(copy.frequencies.Count(), 2u);  // the empty name is reported and dropped
    EXPECT_EQ(copy.frequencies[0], ChatterFrequency(kCET_Idle, 12.5f));
}

TEST(ChatterBindings, DesignersErrorsAreReportedAndContained) {
    const struct {
        const char* text;
        const char* report;
    } cases[] = {
        // A record of another class is skipped; the list reads on.
        {"{ VictoryLines = [ ChatterLineFailure { TheaterType = kCTT_Mars; }, ChatterLineVictory { } ]; }",
         "a 'ChatterLineFailure' record in a list of 'ChatterLineVictory' is skipped"},
        // An unknown value leaves the field at its default.
        {"{ VictoryLines = [ ChatterLineVictory { TheaterType = kCTT_Moon; Priority = kCEP_Urgent; } ]; }",
         "'kCTT_Moon' is no value of ChatterTheaterType"},
        // Delays only for the 26 kinds, and only times.
        {"{ Frequencies = [ <kCET_Num, 2>, <kCET_Idle, -1> ]; VictoryLines = [ ChatterLineVictory { } ]; }",
         "a delay for event type 26 is dropped"},
    };
    // The capture is made anew for each row, so a report from one text cannot satisfy the check of
    // the next.
    for (const auto& c : cases) {
        TraceCapture trace;
        Chatter table;
        ReadTable(c.text, table);
        EXPECT_TRUE(trace.Contains(c.report)) << c.text;
        // Each text holds exactly one good ChatterLineVictory, placed after the error or
        // containing it. Finding one line shows that the reader carried on past the error and did
        // not give up the list.
        ASSERT_EQ(table.victoryLines.Count(), 1u) << c.text;
        EXPECT_EQ(table.victoryLines[0].filters[1], ChatterFilterSlot{}) << c.text;
        EXPECT_EQ(table.victoryLines[0].priority, kCEP_Low) << c.text;
    }
    TraceCapture trace;
    Chatter table;
    ReadTable("{ Frequencies = [ <kCET_Num, 2>, <kCET_Idle, nan>, <kCET_Killed, -1> ]; }", table);
    // Of three pairs two are left. The one for kCET_Num is dropped because 26 is no event kind,
    // while nan and -1 keep their entries and get the default delay in place of the unusable
    // number.
    ASSERT_EQ(table.frequencies.Count(), 2u);
    EXPECT_EQ(table.frequencies[0], ChatterFrequency(kCET_Idle, Chatter::kDefaultDelaySeconds));
    EXPECT_EQ(table.frequencies[1], ChatterFrequency(kCET_Killed, Chatter::kDefaultDelaySeconds));
}

TEST(ChatterBindings, CopiesAndAnyValues) {
    Chatter table;
    ASSERT_TRUE(ReadTable("{ VictoryLines = [ ChatterLineVictory { HealthLevel = kCHL_Mid; } ]; }", table));
    const Attribute* victory = Chatter::GetAttributeList().FindByName(Name::Intern("VictoryLines"));
    ASSERT_NE(victory, nullptr);
    // Another list type is refused and changes nothing.
    Array<ChatterLineFailure> failures;
    failures.PushBack(ChatterLineFailure());
    // The attribute compares the held type with its own list type, and lists of different line
    // classes do not convert into each other even though both hold chatter lines.
    EXPECT_FALSE(victory->SetAny(&table, Any::Make(failures)));
    ASSERT_EQ(table.victoryLines.Count(), 1u);
    // A copy is deep.
    Any held = victory->GetAny(&table);
    ASSERT_TRUE(held.IsExactly<Array<ChatterLineVictory>>());
    Chatter other;
    ASSERT_TRUE(victory->SetAny(&other, held));
    // The change goes into the copy's slot 0, the health level of a victory line. If the two
    // tables shared storage, the first one would now read kCHL_High instead of kCHL_Mid.
    other.victoryLines[0].filters[0].value = kCHL_High;
    EXPECT_EQ(table.victoryLines[0].filters[0], (ChatterFilterSlot{kCEPM_HealthLevel, kCHL_Mid}));
    EXPECT_EQ(other.victoryLines[0].eventType, kCET_Victory);
}

TEST(ChatterBindings, CompiledForm) {
    // Compiling has two steps: Read turns the text into a record without any Chatter at hand, and
    // Apply later puts that record into a table. This helper does the first step, where wrong
    // types and unknown attributes are refused.
    const auto compile = [](const char* text, CompiledAttributes& record) {
        TextInputDataStream stream(text, std::strlen(text));
        return CompiledAttributes::Read(&Chatter::StaticType(), stream, record, typeid(Chatter));
    };
    {
        CompiledAttributes record;
        ASSERT_TRUE(compile(R"(Chatter {
            Frequencies = [ <kCET_Killed, 4> ];
            KilledLines = [ ChatterLineKilled { UnitType = kCUT_Sniper; }, ChatterLineKilled { } ];
        })", record));
        Chatter table;
        table.killedLines.PushBack(ChatterLineKilled());
        table.killedLines[0].reaction = true;
        ASSERT_TRUE(CompiledAttributes::Apply(&table, record));
        ASSERT_EQ(table.killedLines.Count(), 2u);
        EXPECT_EQ(table.killedLines[0].filters[0], (ChatterFilterSlot{kCEPM_UnitType, kCUT_Sniper}));
        EXPECT_FALSE(table.killedLines[0].reaction);  // fresh lines, not the old ones
        ASSERT_EQ(table.frequencies.Count(), 1u);
        EXPECT_EQ(table.frequencies[0], ChatterFrequency(kCET_Killed, 4.0f));
    }
    const struct {
        const char* text;
        const char* report;
    } refused[] = {
        {"Chatter { AttackingLines = [ ChatterLineUnderAttack { } ]; }",
         "'ChatterLineUnderAttack' does not match expected object type 'ChatterLineAttacking'"},
        {"Chatter { AttackingLines = ChatterLineAttacking { }; }", "expected token '[', got something else"},
        {"Chatter { AttackingLines = [ ChatterLineAttacking { Mission = kCM_Beach; } ]; }",
         "unknown attribute 'Mission' for type 'ChatterLineAttacking'"},
    };
    // Compiling is stricter than reading text directly: there a record of the wrong class is
    // skipped and the list reads on, here the same kind of mistake refuses the whole text.
    for (const auto& c : refused) {
        TraceCapture trace;
        CompiledAttributes record;
        EXPECT_FALSE(compile(c.text, record)) << c.text;
        EXPECT_TRUE(trace.Contains(c.report)) << c.text;
    }
    // A count larger than the bytes that follow leaves the list empty.
    const uint8_t bytes[] = {0xff, 0xff, 0xff, 0x00, 1, 2};
    CompiledDataReader reader(bytes, sizeof bytes);
    Array<ChatterLineIdle> lines;
    // The list starts with one line, so a count of 0 afterwards shows that a refused list is
    // emptied and does not keep its old content.
    lines.PushBack(ChatterLineIdle());
    TraceCapture trace;
    EXPECT_FALSE(CompiledValue<Array<ChatterLineIdle>>::Apply(reader, Array<Any>(), lines));
    EXPECT_EQ(lines.Count(), 0u);
}

// The sample mission's table, read as the resource system reads it.
std::string SampleTable() {
    // The path is built from the source root, so the test does not depend on the working
    // directory. If the file cannot be opened nothing is inserted and the result is an empty
    // string, which the tests must check for before they use it.
    std::ifstream in(std::string(YX_SOURCE_ROOT) + "/data/Gameplay/E2E/Chatter.Chat");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads text as a whole record. The holder starts as null and receives the table that Read makes,
// which then belongs to the caller: the tests below delete it. The source name is set before
// reading because reports start with it, as in "Bad.Chat(".
Chatter* ReadResource(const std::string& text, const char* file) {
    TextInputDataStream stream(text.c_str(), text.size());
    stream.SetSourceName(file);
    void* holder = nullptr;
    RsTextRecord<Chatter>::Read(&holder, stream);
    return static_cast<Chatter*>(holder);
}

TEST(ChatterResource, TheSampleTableReadsAndWritesBackAlike) {
    TraceCapture trace;
    const std::string text = SampleTable();
    ASSERT_FALSE(text.empty());
    Chatter* table = ReadResource(text, "Chatter.Chat");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(trace.Lines().size(), 0u) << trace.Lines()[0].text;
    EXPECT_GE(table->LineCount(), 10u);
    uint32_t count = 0;
    EXPECT_NE(table->Lines(kCET_BaseUnderAttack, count), nullptr);
    const std::string written = WriteTable(*table);
    Chatter* again = ReadResource(written, "written");
    ASSERT_NE(again, nullptr);
    // The authored file may differ from the written form in layout, so the comparison is between
    // two written forms. The line counts are compared as well, which would show lines lost in the
    // first write.
    EXPECT_EQ(WriteTable(*again), written);
    EXPECT_EQ(again->LineCount(), table->LineCount());
    delete again;
    delete table;
}

TEST(ChatterResource, AMisspelledCopyIsReportedWithFileAndLine) {
    std::string text = SampleTable();
    const auto misspell = [&](const char* from, const char* to) {
        // Only the first occurrence is replaced. A failed ASSERT returns from the lambda alone,
        // which keeps replace from being called with npos, and the test goes on from there already
        // marked as failed.
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, std::strlen(from), to);
    };
    misspell("ChatterLineReload {", "ChatterLineRelaod {");
    misspell("kCUT_Flying", "kCUT_Flyng");
    TraceCapture trace;
    Chatter* table = ReadResource(text, "Bad.Chat");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(trace.Contains("Bad.Chat(")) << (trace.Lines().empty() ? "" : trace.Lines()[0].text);
    EXPECT_TRUE(trace.Contains("a 'ChatterLineRelaod' record in a list of 'ChatterLineReload' is skipped"));
    EXPECT_TRUE(trace.Contains("'kCUT_Flyng' is no value of ChatterUnitType; 'UnitType' keeps its default"));
    // The count of 0 also relies on the sample holding a single reload record. A second one added
    // to the file would be read normally and break this check.
    EXPECT_EQ(table->reloadLines.Count(), 0u);
    // An unknown value costs the field, not the record: the line for flyers is still the first of
    // three, but its unit filter is unset, so it no longer asks for flyers.
    ASSERT_EQ(table->newEnemyEncounterLines.Count(), 3u);  // the flyers', the melee and the ranged kinds'
    EXPECT_EQ(table->newEnemyEncounterLines[0].filters[0], ChatterFilterSlot{});
    EXPECT_GE(table->LineCount(), 10u);  // the rest reads on
    delete table;
}

}  // namespace
}  // namespace Yx
