/*
 * Checks the extended profile record in its two written forms, the compact network bytes and the
 * named-field text, and the rules for medals, loadouts, the war chest and cached statistics. The
 * tests lean on a few helpers: one turns a record into bytes, one reads bytes back and insists
 * that they are used up, and one patches a word inside them. Because the network form leaves out
 * several fields, comparing two forms is paired with direct checks of those fields. Campaign
 * questions are answered from a level list that a test installs for its own scope. The last test
 * sends the bytes through a lobby session to see where they land.
 */
#include "profile/extended_oxil_profile_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/stream.h"
#include "game/mechs/data/object_stream_text.h"
#include "net/net_stat_row.h"
#include "net/rules_level_list.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "net/lobby_session_double.h"
#include "net/session_messages.h"
#include "net/trace_warnings.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FormOf(const ExtendedOxilProfileData& record) {
    // Equal bytes are used throughout as the test for equal network content. A failed write is
    // reported here but still returns whatever was written.
    ArrayWriter writer;
    EXPECT_TRUE(record.Write(writer));
    return Bytes(writer.Bytes().begin(), writer.Bytes().end());
}

// A fresh record read from bytes, as the session reads message 27: the
// whole payload or nothing.
bool ReadForm(const Bytes& bytes, ExtendedOxilProfileData& into) {
    MemReader reader(bytes.data(), bytes.size());
    // The check for leftover bytes is what makes a form with one extra byte fail, even when every
    // field before it has been read.
    return into.Read(reader) && reader.BytesLeft() == 0;
}

// Overwrites four bytes in place, lowest byte first, so the word 9 becomes 9, 0, 0, 0. The caller
// must keep at + 4 within the vector, as nothing here grows it.
void PutWord(Bytes& bytes, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(word >> (8 * i));
}

// Levels by list position; each mission id is listed with its survival
// flag. Installed while alive.
class Levels final : public RulesLevelList {
public:
    struct Level {
        uint32_t id;
        std::vector<std::pair<uint32_t, bool>> missions;
    };
    // Construction makes this the current level list and remembers the one before it; destruction
    // puts that one back. Lists may therefore be nested, as long as they end in the reverse order
    // of their creation, which local variables do.
    explicit Levels(std::vector<Level> levels) : m_levels(std::move(levels)) { m_previous = SetRulesLevelList(this); }
    ~Levels() override { SetRulesLevelList(m_previous); }

    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        // Level id 0 is refused even if a level carries it, because LevelIdAt uses 0 to say that a
        // position is past the end.
        for (const Level& l : m_levels)
            if (l.id == levelId && levelId != 0) {
                level.levelId = l.id;
                // The caller may pass the same info object again, so the ids of an earlier level
                // must go before new ones are added.
                level.missionIds.Clear();
                for (const auto& m : l.missions)
                    level.missionIds.PushBack(m.first);
                return true;
            }
        return false;
    }
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const override {
        for (const Level& l : m_levels)
            for (const auto& m : l.missions)
                if (l.id == levelId && m.first == missionId) {
                    mission.missionId = m.first;
                    mission.survival = m.second;
                    return true;
                }
        return false;
    }
    uint32_t LevelCount() const override { return uint32_t(m_levels.size()); }
    uint32_t LevelIdAt(uint32_t index) const override { return index < m_levels.size() ? m_levels[index].id : 0; }

private:
    std::vector<Level> m_levels;
    const RulesLevelList* m_previous = nullptr;
};

Loadout MechWith(int32_t chassis) {
    Loadout loadout;
    // The legs id is fixed at 1, and the item-granting test relies on it when it looks for item 1
    // in the chest.
    loadout.legsID = 1;
    loadout.chassisID = chassis;
    return loadout;
}

TEST(ExtendedOxilProfileData, TheGateKeyKeepsTheMissionIdsLow16Bits) {
    // The level goes in the high 16 bits and the mission in the low 16: 0x12345 is cut to 0x2345,
    // and level 2 adds 0x20000, giving 0x22345.
    EXPECT_EQ(GateKey(2, 0x12345), 0x22345u);
    ExtendedOxilProfileData record;
    // Missions 0x12345 and 0x2345 share one key, so the medal raised for the first is found under
    // the second.
    record.RaiseGateMedal(2, 0x12345, kMMT_Silver);
    EXPECT_EQ(record.GetGateMedal(2, 0x2345), kMMT_Silver);
    record.RaiseGateMedal(2, 0x2345, kMMT_Bronze);  // lower: kept
    EXPECT_EQ(record.GetGateMedal(2, 0x2345), kMMT_Silver);
    record.RaiseGateMedal(2, 0x2345, kMMT_Gold);
    EXPECT_EQ(record.GetGateMedal(2, 0x2345), kMMT_Gold);
    // A gate with no entry answers 0.
    EXPECT_EQ(record.GetGateMedal(3, 1), 0);
}

// Three gates, no waves, no loadout or outfit: 51 bytes, little-endian.
TEST(ExtendedOxilProfileData, TheNetworkFormsBytes) {
    ExtendedOxilProfileData record;
    record.xp = 0x01020304;
    record.gates.Set(GateKey(1, 1), kMMT_Gold);
    record.gates.Set(GateKey(1, 2), kMMT_Silver);
    record.gates.Set(GateKey(2, 1), kMMT_Bronze);
    record.warChest.credits = 500;
    record.patchVersion = 7;
    record.playedBeach = true;
    record.trailerWord = 0xAABBCCDD;
    record.currentLoadoutIndex = 5;  // an empty array sends none
    const Bytes form = FormOf(record);
    // The sum is two flag bytes, 4 for XP, 4 for the gate count, 3 * 8 for the gates, 4 for
    // credits, 4 for the patch version, 1 for the beach flag, 4 for the empty waves count and 4
    // for the trailer: 51. It is an ASSERT because the lines below index up to that size.
    ASSERT_EQ(form.size(), 51u);
    // Bytes 0 and 1 say whether a loadout and an outfit follow; both are 0 here, so XP starts at
    // byte 2.
    EXPECT_EQ(form[0], 0);
    EXPECT_EQ(form[1], 0);
    EXPECT_EQ(Bytes(form.begin() + 2, form.begin() + 10), (Bytes{4, 3, 2, 1, 3, 0, 0, 0}));
    // The gates in the table's slot order, each key then medal.
    size_t at = 10;
    // Walking the record's own table gives the expected order, which need not be the order in
    // which the gates were set.
    for (const auto& entry : record.gates) {
        uint32_t key = 0;
        uint32_t medal = 0;
        std::memcpy(&key, &form[at], 4);
        std::memcpy(&medal, &form[at + 4], 4);
        EXPECT_EQ(key, entry.key);
        EXPECT_EQ(medal, uint32_t(entry.value));
        at += 8;
    }
    // From byte 34: credits 500 (0x1F4), patch version 7, the beach byte at 42, a waves count of 0
    // and the trailer word.
    EXPECT_EQ(Bytes(form.begin() + 34, form.end()),
              (Bytes{0xF4, 1, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA}));

    ExtendedOxilProfileData read;
    read.playedTutorial = true;  // not in the form: kept
    ASSERT_TRUE(ReadForm(form, read));
    EXPECT_EQ(FormOf(read), form);
    EXPECT_TRUE(read.playedTutorial);
    EXPECT_EQ(read.GetGateMedal(1, 2), kMMT_Silver);

    // Any beach byte but 0 is true; a medal outside None-Gold reads as none.
    Bytes odd = form;
    odd[42] = 2;
    // The first gate's key is at byte 10 and its medal at 14. Which gate that is depends on the
    // slot order, so its key is taken from the bytes below.
    PutWord(odd, 14, 9);
    ASSERT_TRUE(ReadForm(odd, read));
    EXPECT_TRUE(read.playedBeach);
    uint32_t key = 0;
    std::memcpy(&key, &odd[10], 4);
    ASSERT_NE(read.gates.Find(key), nullptr);
    EXPECT_EQ(*read.gates.Find(key), kMMT_None);
}

TEST(ExtendedOxilProfileData, TheLoadoutSentIsTheCurrentOneOrElseTheFirst) {
    ExtendedOxilProfileData record;
    record.loadouts.PushBack(MechWith(10));
    record.loadouts.PushBack(MechWith(20));
    record.outfits.PushBack(DriverOutfit());
    record.outfits[0].headID = 33;
    // Index 1 lies inside the two loadouts and picks chassis 20; index 5 lies outside and falls
    // back to the first, chassis 10. There is a single outfit, so both indices fall back to it and
    // the head id is 33 each time.
    for (const auto& [index, chassis] : {std::pair{1u, 20}, std::pair{5u, 10}}) {
        record.currentLoadoutIndex = index;
        record.currentOutfitIndex = index;
        ExtendedOxilProfileData read;
        // The reader starts with a loadout and an index of its own. The form carries one loadout
        // and no index, so reading must replace the array and set the index to 0; a leftover 3
        // would point past the end.
        read.loadouts.PushBack(MechWith(99));
        read.currentLoadoutIndex = 3;
        ASSERT_TRUE(ReadForm(FormOf(record), read)) << index;
        ASSERT_EQ(read.loadouts.Count(), 1u);
        EXPECT_EQ(read.currentLoadoutIndex, 0u);
        EXPECT_EQ(read.loadouts[0].chassisID, chassis);
        ASSERT_EQ(read.outfits.Count(), 1u);
        EXPECT_EQ(read.outfits[0].headID, 33);
    }
}

// Every hostile form is refused whole without reading past its bytes (the
// sanitizers watch the reads).
TEST(ExtendedOxilProfileData, HostileNetworkFormsAreRefused) {
    ExtendedOxilProfileData record;
    record.loadouts.PushBack(MechWith(10));
    record.gates.Set(GateKey(1, 1), kMMT_Gold);
    record.wavesCompleted.Set(GateKey(9, 1), 4);
    const Bytes good = FormOf(record);
    // Offsets: the loadout string's length at 1; after it the outfit flag,
    // XP, the gate count.
    uint32_t loadoutLength = 0;
    std::memcpy(&loadoutLength, &good[1], 4);
    // Loadout flag, length word, loadout text, outfit flag and XP come before the gate count.
    const size_t gateCount = 1 + 4 + loadoutLength + 1 + 4;
    // Past the gate count lie one gate of 8 bytes, credits, patch version and the beach byte. The
    // size check below, with one wave entry and the trailer, proves both offsets before any case
    // patches them.
    const size_t wavesCount = gateCount + 4 + 8 + 4 + 4 + 1;
    ASSERT_EQ(good.size(), wavesCount + 4 + 8 + 4);
    ExtendedOxilProfileData check;
    ASSERT_TRUE(ReadForm(good, check));

    ArrayWriter outfitText;
    DriverOutfit outfit;
    ASSERT_TRUE(WriteObjectText(outfit, outfitText));
    const struct {
        const char* name;
        // Each maker gets its own copy of the good form, patches it and returns it through the
        // comma operator. For the gate count one more than fits, 33 bytes follow the count, enough
        // for 4 entries of 8, so 5 is written. A waves count of 2 needs 16 bytes where 12 remain.
        // A string length equal to the whole form overshoots because the text starts only at byte
        // 5.
        std::function<Bytes(Bytes)> make;
    } cases[] = {
        {"a gate count of 2^32 - 1", [&](Bytes f) { return PutWord(f, gateCount, 0xFFFFFFFFu), f; }},
        {"a gate count one more than fits",
         [&](Bytes f) { return PutWord(f, gateCount, uint32_t((f.size() - gateCount - 4) / 8 + 1)), f; }},
        {"a waves count of 2^32 - 1", [&](Bytes f) { return PutWord(f, wavesCount, 0xFFFFFFFFu), f; }},
        {"a waves count one more than fits", [&](Bytes f) { return PutWord(f, wavesCount, 2), f; }},
        {"a string length past the end", [&](Bytes f) { return PutWord(f, 1, uint32_t(f.size())), f; }},
        {"a string length of 2^32 - 1", [&](Bytes f) { return PutWord(f, 1, 0xFFFFFFFFu), f; }},
        {"trailing bytes", [](Bytes f) { return f.push_back(0), f; }},
        {"an outfit where the loadout goes",
         [&](Bytes f) {
             // The loadout flag stays 1, but the written outfit takes the place of the loadout's
             // length and text. The rest of the form follows unchanged, so the wrong object type
             // is the only reason to refuse it.
             Bytes other{1};
             other.insert(other.end(), outfitText.Bytes().begin(), outfitText.Bytes().end());
             other.insert(other.end(), f.begin() + 1 + 4 + long(loadoutLength), f.end());
             return other;
         }},
    };
    test::TraceCapture capture;
    for (const auto& c : cases) {
        ExtendedOxilProfileData read;
        EXPECT_FALSE(ReadForm(c.make(good), read)) << c.name;
    }
    // Cuts the form at each length from 0 to one byte short, so the end falls inside every field
    // in turn. Each cut is a vector of its own, which lets a sanitizer notice a read beyond it.
    for (size_t length = 0; length < good.size(); ++length) {
        ExtendedOxilProfileData read;
        EXPECT_FALSE(ReadForm(Bytes(good.begin(), good.begin() + long(length)), read)) << length;
    }
}

TEST(ExtendedOxilProfileData, ResetAndCopyLeaveTheRegimentAndTheTutorials) {
    ExtendedOxilProfileData source;
    source.playedDLC = true;
    source.xp = 40;
    source.gates.Set(GateKey(1, 1), kMMT_Bronze);
    source.wavesCompleted.Set(GateKey(1, 1), 3);
    source.loadouts.PushBack(MechWith(10));
    // Index 4 is past the single loadout, and the copy must carry it over as it stands.
    source.currentLoadoutIndex = 4;
    source.outfits.PushBack(DriverOutfit());
    source.warChest.credits = 9;
    source.patchVersion = 2;
    source.trailerWord = 3;
    source.cachedStats.PushBack(7);
    source.regiment.regiment.PushBack(RegimentStats(0x0000000100000002ull));
    source.completedTutorials.Set(Name::Intern("RadioRoomTutorial"), true);

    ExtendedOxilProfileData copy;
    // Two regiment entries against the source's one, and a different tutorial name, make it
    // visible whose data the copy holds afterwards.
    copy.regiment.regiment.PushBack(RegimentStats(0x0000000300000004ull));
    copy.regiment.regiment.PushBack(RegimentStats(0x0000000500000006ull));
    copy.completedTutorials.Set(Name::Intern("LoadoutTutorial"), true);
    copy.CopyFrom(source);
    EXPECT_EQ(FormOf(copy), FormOf(source));
    // The network form carries neither this flag, the loadout index nor the cached statistics, so
    // equal forms say nothing about them and they are checked one by one.
    EXPECT_TRUE(copy.playedDLC);
    EXPECT_EQ(copy.currentLoadoutIndex, 4u);
    EXPECT_EQ(copy.cachedStats.Count(), 1u);
    EXPECT_EQ(copy.regiment.regiment.Count(), 2u);
    EXPECT_EQ(copy.completedTutorials.Count(), 1u);
    EXPECT_NE(copy.completedTutorials.Find(Name::Intern("LoadoutTutorial")), nullptr);

    copy.Reset();
    // After a reset the network form matches that of a new record, while the regiment and the
    // tutorials below still hold what they had before the copy.
    EXPECT_EQ(FormOf(copy), FormOf(ExtendedOxilProfileData()));
    EXPECT_FALSE(copy.playedDLC);
    EXPECT_TRUE(copy.cachedStats.IsEmpty());
    EXPECT_TRUE(copy.outfits.IsEmpty());
    EXPECT_EQ(copy.regiment.regiment.Count(), 2u);
    EXPECT_EQ(copy.completedTutorials.Count(), 1u);
}

TEST(ExtendedOxilProfileData, TheTextFormReadsBackAndAPartialTextKeepsTheRest) {
    ExtendedOxilProfileData source;
    source.playedTutorial = true;
    source.xp = 1234;
    source.gates.Set(GateKey(1, 2), kMMT_Silver);
    source.wavesCompleted.Set(GateKey(9, 1), 6);
    source.loadouts.PushBack(MechWith(10));
    source.currentLoadoutIndex = 7;  // kept as it is, past the array
    source.warChest.credits = 55;
    source.completedTutorials.Set(Name::Intern("RadioRoomTutorial"), true);
    source.cachedStats.PushBack(3);
    TextOutputDataStream out;
    ASSERT_TRUE(source.WriteText(out));
    const std::string text = out.Text().CStr();
    // A result of 0 from rfind with position 0 means that the text begins with the type name.
    EXPECT_EQ(text.rfind("ExtendedOxilProfileData", 0), 0u) << text;
    EXPECT_LT(text.find("PlayedTutorial"), text.find("WavesCompleted")) << text;

    ExtendedOxilProfileData read;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(read.ReadText(in)) << text;
    EXPECT_EQ(FormOf(read), FormOf(source));
    EXPECT_TRUE(read.playedTutorial);
    // Unlike the network form, the text keeps the index itself, even though 7 is past the one
    // loadout.
    EXPECT_EQ(read.currentLoadoutIndex, 7u);
    EXPECT_NE(read.completedTutorials.Find(Name::Intern("RadioRoomTutorial")), nullptr);
    EXPECT_EQ(read.cachedStats.Count(), 1u);

    // This text is read into the record that was just filled. Only XP is named, so XP changes from
    // 1234 to 5 and the fields checked below keep their values.
    const std::string onlyXP = "ExtendedOxilProfileData { XP = 5; }";
    TextInputDataStream partial(onlyXP.c_str(), onlyXP.size());
    ASSERT_TRUE(read.ReadText(partial));
    EXPECT_EQ(read.xp, 5u);
    EXPECT_TRUE(read.playedTutorial);
    EXPECT_EQ(read.GetGateMedal(1, 2), kMMT_Silver);
    EXPECT_EQ(read.warChest.credits, 55u);
    EXPECT_EQ(read.loadouts.Count(), 1u);

    // Medals outside None-Gold read as none.
    const std::string badMedals = "ExtendedOxilProfileData { Gates = { 65538 = 9; 65539 = -1; }; }";
    // The decimal keys are gate keys: 65538 is 1 * 65536 + 2, level 1 mission 2, and 65539 is
    // mission 3. Mission 2 held silver until now, so its 0 shows that the old medal was replaced,
    // not kept.
    TextInputDataStream medals(badMedals.c_str(), badMedals.size());
    read.ReadText(medals);
    EXPECT_EQ(read.GetGateMedal(1, 2), 0);
    EXPECT_EQ(read.GetGateMedal(1, 3), 0);
}

TEST(ExtendedOxilProfileData, TheLowestCampaignMedalAndTheNextUnfinishedMission) {
    // Positions 0-2 the campaign, 3-6 skipped, 7 the last checked; mission
    // 9 of level 1 is a survival mission.
    const Levels levels({{1, {{1, false}, {9, true}, {2, false}}},
                         {2, {{1, false}}},
                         {3, {}},
                         {4, {{1, false}}},
                         {5, {{1, false}}},
                         {6, {{1, false}}},
                         {7, {{1, false}}},
                         {8, {{1, false}}}});
    ExtendedOxilProfileData record;
    EXPECT_EQ(record.GetLowestCampaignMedal(), 0);
    // Both start at 99, a value no level or mission here has, so the answers below must have been
    // written by the call.
    uint32_t level = 99;
    uint32_t mission = 99;
    EXPECT_TRUE(record.FindNextUnfinishedMission(level, mission));
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(mission, 1u);

    // Level 3 has no missions, so there is nothing to raise for it and it does not pull the lowest
    // medal down. Survival mission 9 gets gold too, so the results here do not rest on whether it
    // counts.
    for (const auto& [l, m] : {std::pair{1u, 1u}, {1u, 9u}, {1u, 2u}, {2u, 1u}})
        record.RaiseGateMedal(l, m, kMMT_Gold);
    EXPECT_EQ(record.GetLowestCampaignMedal(), kMMT_Gold);
    EXPECT_TRUE(record.FindNextUnfinishedMission(level, mission));
    EXPECT_EQ(level, 8u);  // 4-7 (positions 3-6) are not looked at
    EXPECT_EQ(mission, 1u);
    // Raising to none leaves the gold in place; lowering a medal takes a direct write to the
    // table, as on the next line.
    record.RaiseGateMedal(1, 2, kMMT_None);
    record.gates.Set(GateKey(1, 2), kMMT_Bronze);
    EXPECT_EQ(record.GetLowestCampaignMedal(), kMMT_Bronze);

    // Bronze is enough for a mission to count as finished. With level 8 done nothing is left to
    // find, and the two values still read 8 and 1.
    record.RaiseGateMedal(8, 1, kMMT_Bronze);
    EXPECT_FALSE(record.FindNextUnfinishedMission(level, mission));
    EXPECT_EQ(level, 8u);
    EXPECT_EQ(mission, 1u);

    // This empty list covers the one above until the test ends. With no mission to lower it the
    // lowest medal is gold, and the search answers true with level 0 and mission 0, so true alone
    // does not mean that a mission was found.
    const Levels none({});
    EXPECT_EQ(record.GetLowestCampaignMedal(), kMMT_Gold);
    EXPECT_TRUE(record.FindNextUnfinishedMission(level, mission));
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(mission, 0u);
}

TEST(ExtendedOxilProfileData, CachedStatisticsRoundTripAndADamagedCacheRestoresNothing) {
    NetStatRowList rows;
    NetStatRow row;
    row.name = String("Ann");
    row.SetValue(7, NetTypedParam::Int32(4));
    rows.rows.PushBack(row);
    ExtendedOxilProfileData record;
    record.CacheStats(rows);
    ASSERT_FALSE(record.cachedStats.IsEmpty());

    NetStatRowList restored;
    // A row is already there, so a count of 1 afterwards shows that restoring replaces the rows
    // and does not add to them.
    restored.rows.PushBack(NetStatRow());
    record.RestoreStats(&restored);
    ASSERT_EQ(restored.rows.Count(), 1u);
    EXPECT_EQ(restored.rows[0].name, String("Ann"));
    // A null list is accepted; the call only has to return.
    record.RestoreStats(nullptr);

    // Dropping the last byte damages the cache. The list still holds Ann's row from before, so it
    // must come out empty, with neither the old row nor a partly read one.
    record.cachedStats.Resize(record.cachedStats.Count() - 1);
    record.RestoreStats(&restored);
    EXPECT_TRUE(restored.rows.IsEmpty());

    // More rows than the byte header counts: nothing is cached.
    NetStatRowList tooMany;
    tooMany.rows.Resize(NetStatRowList::kMaxRows + 1);
    test::TraceCapture capture;
    // The cache still holds the shortened bytes at this point, so being empty afterwards shows
    // that a refused save also discards the earlier cache.
    record.CacheStats(tooMany);
    EXPECT_TRUE(record.cachedStats.IsEmpty());
}

TEST(ExtendedOxilProfileData, StoringTheCurrentLoadoutAndOutfit) {
    ExtendedOxilProfileData record;
    // An index outside the array makes the store append and then point at the new entry: 3 with no
    // loadouts becomes 0. The outfit below does the same, where 2 with one entry becomes 1.
    record.currentLoadoutIndex = 3;
    record.StoreCurrentLoadout(MechWith(10));
    ASSERT_EQ(record.loadouts.Count(), 1u);
    EXPECT_EQ(record.currentLoadoutIndex, 0u);
    record.StoreCurrentLoadout(MechWith(20));  // inside: replaced
    ASSERT_EQ(record.loadouts.Count(), 1u);
    EXPECT_EQ(record.CurrentLoadout()->chassisID, 20);

    DriverOutfit outfit;
    outfit.hatID = 4;
    record.outfits.PushBack(DriverOutfit());
    record.currentOutfitIndex = 2;
    record.StoreCurrentOutfit(outfit);
    ASSERT_EQ(record.outfits.Count(), 2u);
    EXPECT_EQ(record.currentOutfitIndex, 1u);
    EXPECT_EQ(record.CurrentOutfit()->hatID, 4);
}

// The chest is topped up to what the loadout uses: legs and chassis once,
// each slotted item per valid slot, the emplacements counted apart.
TEST(ExtendedOxilProfileData, GrantingTheItemsALoadoutUses) {
    constexpr int32_t kGun = 50;
    // Gives the count of the first entry with this id, or 0 when there is none. Unlimited items
    // show up as -1.
    const auto count = [](const PlayerWarChest& chest, int32_t id) {
        for (const PlayerWarchestItem& entry : chest.items)
            if (entry.item == id)
                return entry.count;
        return 0;
    };
    Loadout mech = MechWith(10);
    Array<ItemSlot> group;
    for (int i = 0; i < 3; ++i)
        group.PushBack(ItemSlot(kGun, kSS_Valid));
    // Neither this empty slot nor the next one, with another status, counts as valid, so the
    // loadout needs three guns although five slots name one.
    group.PushBack(ItemSlot(kGun, kSS_Empty));
    group.PushBack(ItemSlot(kGun, SlotStatus(2)));
    mech.items.groups.Set(InventorySlots(2), group);

    // The chest is raised to the need of 3, not increased by it: 1 becomes 3 and 5 stays 5. The
    // unlimited -1 must not be taken for a number below 3.
    const struct {
        const char* name;
        int32_t held;  // the chest's count of the gun before (0: no entry)
        int32_t after;
    } cases[] = {{"one held", 1, 3}, {"none held", 0, 3}, {"unlimited", -1, -1}, {"more held", 5, 5}};
    for (const auto& c : cases) {
        ExtendedOxilProfileData record;
        record.warChest.items.PushBack(PlayerWarchestItem());
        record.warChest.items[0].item = 1;  // the legs, already held
        record.warChest.items[0].count = 1;
        // A count of 0 leaves the entry out altogether, so this case covers an item the chest has
        // never listed.
        if (c.held != 0) {
            PlayerWarchestItem gun;
            gun.item = kGun;
            gun.count = c.held;
            record.warChest.items.PushBack(gun);
        }
        record.GrantLoadoutItems(mech);
        EXPECT_EQ(count(record.warChest, kGun), c.after) << c.name;
        EXPECT_EQ(count(record.warChest, 1), 1) << c.name;
        EXPECT_EQ(count(record.warChest, 10), 1) << c.name;
    }

    // Two slots and an emplacement of the same id need two copies.
    Loadout apart = MechWith(10);
    Array<ItemSlot> two;
    two.PushBack(ItemSlot(kGun, kSS_Valid));
    two.PushBack(ItemSlot(kGun, kSS_Valid));
    apart.items.groups.Set(InventorySlots(5), two);
    // The slots need 2 and the emplacement needs 1. Each need is met by itself, so 2 copies
    // satisfy both, where adding them up would give 3.
    apart.emplacements.Set(kEMP_SLOT_Up, kGun);
    ExtendedOxilProfileData record;
    record.GrantLoadoutItems(apart);
    EXPECT_EQ(count(record.warChest, kGun), 2);
}

TEST(ExtendedOxilProfileData, AdoptingProgress) {
    ExtendedOxilProfileData other;
    other.xp = 300;
    other.gates.Set(GateKey(1, 1), kMMT_Gold);
    other.wavesCompleted.Set(GateKey(9, 1), 8);
    other.loadouts.PushBack(MechWith(10));
    other.warChest.credits = 99;
    // Both modes take XP, gates and waves. Mode 1 also takes the loadouts and grants the items
    // they use, here legs 1 and chassis 10, which makes two chest entries. Credits stay at 0 in
    // either mode.
    for (const int32_t mode : {2, 1}) {
        ExtendedOxilProfileData record;
        record.gates.Set(GateKey(2, 1), kMMT_Silver);
        record.AdoptProgress(&other, mode);
        // Adopting from null must change nothing, so the checks below still see what the call
        // before it brought in.
        record.AdoptProgress(nullptr, mode);
        EXPECT_EQ(record.xp, 300u);
        EXPECT_EQ(record.GetGateMedal(1, 1), kMMT_Gold);
        EXPECT_EQ(record.GetGateMedal(2, 1), 0);  // replaced whole
        EXPECT_EQ(*record.wavesCompleted.Find(GateKey(9, 1)), 8u);
        EXPECT_EQ(record.warChest.credits, 0u);
        EXPECT_EQ(record.loadouts.Count(), mode == 1 ? 1u : 0u) << mode;
        EXPECT_EQ(record.warChest.items.Count(), mode == 1 ? 2u : 0u) << mode;  // legs and chassis
    }
}

// Message 27 lands in its sender's slot, as the game's record; a form that
// does not read whole leaves the sender's previous record, with one warning.
TEST(ExtendedOxilProfileData, MessageTwentySevenReplacesOnlyTheSendersRecordWhenItReadsWhole) {
    test::ManagerDouble manager;
    test::ManagedCallbacks callbacks(manager);
    test::LobbySessionDouble session;
    session.SetSessionCallbacks(&callbacks);
    // The session double is entered in the manager both on its stack and as the current session
    // before any message is delivered.
    manager.stack.push_back(&session);
    manager.current = &session;
    for (int32_t i = 0; i < 3; ++i)
        session.Setup().SetPlayerKind(i, kST_Human);
    // Packs the bytes into the message one at a time and delivers it as if the given player had
    // sent it.
    const auto send = [&](int32_t sender, const Bytes& bytes) {
        NetMsgPlayerExtended message;
        for (uint8_t byte : bytes)
            message.extended.PushBack(byte);
        return session.Deliver(message, sender);
    };
    ExtendedOxilProfileData record;
    record.xp = 77;
    record.loadouts.PushBack(MechWith(10));
    Bytes form = FormOf(record);
    EXPECT_TRUE(send(2, form));
    const ExtendedOxilProfileData* held = ExtendedOxilProfileData::Of(session.Setup().GetPlayer(2));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->xp, 77u);
    EXPECT_EQ(held->loadouts.Count(), 1u);
    // Player 1 is human too but sent nothing, so that slot must still have no record.
    EXPECT_EQ(session.Setup().GetPlayer(1)->extended, nullptr);

    // One extra byte is enough for the form not to read whole.
    form.push_back(0);
    // The capture starts after the good message, so the single warning counted belongs to the bad
    // form.
    test::TraceCapture capture;
    send(2, form);
    EXPECT_EQ(test::CountWarnings(capture), 1);
    // The record is looked up again, since a message may replace the object that the earlier
    // pointer referred to.
    held = ExtendedOxilProfileData::Of(session.Setup().GetPlayer(2));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->xp, 77u);
    session.SetSessionCallbacks(nullptr);
}

}  // namespace
}  // namespace Yx
