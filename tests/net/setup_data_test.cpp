/*
 * Tests how a set-up is written to bytes, read back, refused when damaged, queried and copied. Two
 * builders supply the data: one fills four slots with varied values, the other puts one slot's
 * name and options at the lengths the reader still accepts. Comparisons run mostly on the written
 * bytes, so two set-ups count as equal when their forms match. A test that needs extended records
 * first installs a maker for them, which is global state and is put back when the test's scope
 * ends.
 */
#include "net/setup_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/stream.h"
#include "net/net_session_info.h"
#include "net/trace_warnings.h"
#include "support/test_support.h"

namespace Yx {
namespace {

WString Wide(const char* text) {
    WString wide;
    wide.AppendUtf8(text);
    return wide;
}

// The expectation inside does not stop the caller, so a failed write still returns whatever bytes
// were written and marks the test as failed.
std::vector<uint8_t> FormOf(const SetupData& setup) {
    ArrayWriter writer;
    EXPECT_TRUE(setup.Write(writer));
    return std::vector<uint8_t>(writer.Bytes().begin(), writer.Bytes().end());
}

bool ReadForm(SetupData& setup, const std::vector<uint8_t>& form) {
    MemReader reader(form.data(), form.size());
    return setup.Read(reader);
}

// A set-up of four slots and two teams with every field of the form set
// and slot 2 left without sub-records.
// The profile's record as the form sees it: one word behind the
// interface, made for every slot while installed.
struct WordRecord : SetupExtendedRecord {
    uint32_t word = 0;
    void Reset() override { word = 0; }
    void CopyFrom(const SetupExtendedRecord& other) override {
        // A record of another type cannot be cast and leaves the word at 0 rather than at its old
        // value.
        const auto* own = dynamic_cast<const WordRecord*>(&other);
        word = own != nullptr ? own->word : 0;
    }
    bool Write(Stream& stream) const override {
        // The stream takes its value by reference, for reading as well as writing, so a const
        // method has to hand it a local copy.
        uint32_t value = word;
        return stream.SerializeU32(value);
    }
    bool Read(Stream& stream) override { return stream.SerializeU32(word); }
};

// Installs the maker for the lifetime of the object and then restores the previous one. Declare it
// before any set-up in a test: it must be in place when records are made, and locals are destroyed
// in reverse order, so it outlasts them.
class WordRecords {
public:
    WordRecords() : m_previous(SetExtendedRecordMaker([]() -> SetupExtendedRecord* { return new WordRecord(); })) {}
    ~WordRecords() { SetExtendedRecordMaker(m_previous); }

private:
    ExtendedRecordMaker m_previous;
};

// Null both when the slot has no extended record and when the record is of another type.
const WordRecord* WordOf(const PlayerSetupData& player) { return dynamic_cast<const WordRecord*>(player.extended.get()); }

SetupData FullSetup() {
    SetupData setup(4, 2);
    setup.EnsureAllocated();
    GameSetupData& game = setup.Game();
    game.maxPlayers = 4;
    game.numTeams = 2;
    game.expectedHumans = 3;
    game.userValue = 0xDEADBEEF;
    game.singleTeam = true;
    game.aiDifficulty = 2;
    game.userText = String("text");
    game.mapID = 7;
    game.missionID = 3;
    game.userFlag = 9;
    game.goreAllowed = false;
    game.saveName = String("Slot1");
    // The values differ by slot so that mixed-up slots show: slot IDs run 10 to 13, slot 3 is the
    // AI, and slot 1 alone is ready and has a name with a two-byte UTF-8 character.
    for (int32_t i = 0; i < 4; ++i) {
        PlayerSetupData& player = *setup.GetPlayer(i);
        player.slotID = 10 + i;
        player.kind = i == 3 ? kST_ActiveAI : kST_Human;
        player.name = Wide(i == 1 ? "B\xC3\xA9" : "Ann");
        player.guid = 0x0110000100000000ull + uint64_t(i);
        player.partyID = 0xFFFFFFFF00000001ull;
        player.requestedTeam = i % 2;
        // Gives teams -1, 1, 0, 1 against requests 0, 1, 0, 1, so slot 0 has a request that
        // differs from its team.
        player.team = i == 0 ? -1 : i % 2;
        player.ready = i == 1;
        if (i == 2)
            continue;
        player.stats = std::make_unique<NetStatRowList>();
        NetStatRow row;
        row.name = String("row");
        player.stats->rows.PushBack(row);
        player.options = String("GameOptions { InvertY = true; }");
        // The cast is valid only while a WordRecords object is alive, as its maker decides the
        // type made here. Slot 1 gets 1234 + 1 = 1235.
        static_cast<WordRecord&>(player.EnsureExtended()).word = 1234 + uint32_t(i);
    }
    setup.GetTeamRecord(1)->teamValue = 5;
    setup.compatValues.PushBack(CompatValue{String("physics"), String("build 1"), 0x1234});
    return setup;
}

TEST(SetupData, AWrittenFormReadsBackEveryFieldIntoASetUpOfTheSameCounts) {
    const WordRecords words;
    const SetupData source = FullSetup();
    const std::vector<uint8_t> form = FormOf(source);
    SetupData copy(4, 2);
    ASSERT_TRUE(ReadForm(copy, form));
    // Equal bytes cannot reveal a field that both Write and Read skip, hence the checks of single
    // fields that follow.
    EXPECT_EQ(FormOf(copy), form);
    EXPECT_EQ(copy.Game().userValue, 0xDEADBEEFu);
    EXPECT_EQ(copy.Game().missionID, 3);
    EXPECT_FALSE(copy.Game().goreAllowed);
    const PlayerSetupData& bee = *copy.GetPlayer(1);
    EXPECT_EQ(bee.name.ToUtf8(), String("B\xC3\xA9"));
    EXPECT_EQ(bee.guid, 0x0110000100000001ull);
    EXPECT_EQ(bee.partyID, 0xFFFFFFFF00000001ull);
    EXPECT_TRUE(bee.ready);
    EXPECT_EQ(bee.options, String("GameOptions { InvertY = true; }"));
    ASSERT_NE(WordOf(bee), nullptr);
    EXPECT_EQ(WordOf(bee)->word, 1235u);
    // Absent sub-records stay absent.
    const PlayerSetupData& empty = *copy.GetPlayer(2);
    EXPECT_EQ(empty.stats, nullptr);
    EXPECT_TRUE(empty.options.IsEmpty());
    EXPECT_EQ(empty.extended, nullptr);
    EXPECT_EQ(copy.GetTeam(0), -1);
    EXPECT_EQ(copy.GetPlayerKind(3), int32_t(kST_ActiveAI));
    EXPECT_EQ(copy.GetTeamRecord(1)->teamValue, 5);
    // The join compares the host's values; they never travel.
    EXPECT_TRUE(copy.compatValues.IsEmpty());
    // A plain copy does keep the one value, so the empty list above comes from the form and not
    // from copying.
    EXPECT_EQ(SetupData(source).compatValues.Count(), 1u);
}

// Patches the form of a one-slot set-up whose name is 64 'n' and whose
// options are 4096 'o': the name's and the options' counts sit before them.
struct HostileForm {
    const char* what;
    // Takes the form by value, so each case patches its own copy and the good form stays intact
    // for the next.
    std::vector<uint8_t> (*make)(std::vector<uint8_t> form);
};

// Looks at every byte offset, since strings and single bytes leave later words unaligned, and
// returns the first match. A miss fails the test and returns 0, so a caller would then patch the
// start of the form.
size_t FindWord(const std::vector<uint8_t>& form, uint32_t word, size_t from = 0) {
    for (size_t at = from; at + 4 <= form.size(); ++at)
        if (std::memcmp(form.data() + at, &word, 4) == 0)
            return at;
    ADD_FAILURE() << "word " << word << " not in the form";
    return 0;
}

void PutWord(std::vector<uint8_t>& form, size_t at, uint32_t word) { std::memcpy(form.data() + at, &word, 4); }

SetupData LimitSetup() {
    SetupData setup(1, 2);
    setup.EnsureAllocated();
    PlayerSetupData& player = *setup.GetPlayer(0);
    player.kind = kST_Human;
    player.team = 1;
    // 64 units are written with a count of 65, the terminator included; likewise the 4096
    // characters of options get a count of 4097. The patches below search for these two counts.
    player.name = Wide(std::string(64, 'n').c_str());
    player.options = String(std::string(4096, 'o').c_str());
    return setup;
}

TEST(SetupData, AHostileOrCutFormIsRefusedWholeAndLeavesTheReceiverAsItWas) {
    const WordRecords words;
    const std::vector<uint8_t> good = FormOf(LimitSetup());
    const HostileForm forms[] = {
        {"more players", [](std::vector<uint8_t> f) { return PutWord(f, 0, 2), f; }},
        {"fewer teams", [](std::vector<uint8_t> f) { return PutWord(f, 4, 1), f; }},
        {"a name of 65 units",
         [](std::vector<uint8_t> f) {
             // Raises the count to 66 and inserts one more two-byte unit behind it, so count and
             // data still agree and the length alone is at fault.
             const size_t at = FindWord(f, 65);
             PutWord(f, at, 66);
             f.insert(f.begin() + long(at) + 4, {'n', 0});
             return f;
         }},
        {"presence byte 2",
         [](std::vector<uint8_t> f) {
             // Skips the count (4 bytes), the 65 units of two bytes each and 8 further bytes to
             // reach the presence byte, for which 2 is neither absent nor present.
             f[FindWord(f, 65) + 4 + 65 * 2 + 8] = 2;
             return f;
         }},
        {"options of 5 KB",
         [](std::vector<uint8_t> f) {
             // 5121 is 5120 characters and the terminator; the 1024 inserted bytes bring the 4096
             // up to that, so the form is not simply cut short.
             const size_t at = FindWord(f, 4097);
             PutWord(f, at, 5121);
             f.insert(f.begin() + long(at) + 4, 1024, 'o');
             return f;
         }},
        {"kind 9",
         [](std::vector<uint8_t> f) {
             // The kind is the word directly before the name's count.
             PutWord(f, FindWord(f, 65) - 4, 9);
             return f;
         }},
        {"team 40",
         [](std::vector<uint8_t> f) {
             const size_t options = FindWord(f, 4097);
             // After the options: the extended presence, the requested team
             // (-1), then the team.
             PutWord(f, options + 4 + 4097 + 1 + 4, 40);
             return f;
         }},
    };
    for (const HostileForm& hostile : forms) {
        SCOPED_TRACE(hostile.what);
        SetupData receiver = LimitSetup();
        // Without another name the receiver would equal the good form, and a read that stored some
        // fields before refusing would go unnoticed.
        receiver.GetPlayer(0)->name = Wide("Kept");
        const std::vector<uint8_t> before = FormOf(receiver);
        test::TraceCapture capture;
        EXPECT_FALSE(ReadForm(receiver, hostile.make(good)));
        EXPECT_GE(test::CountWarnings(capture), 1);
        EXPECT_EQ(FormOf(receiver), before);
    }
    // Cut at every byte: refused whole, the receiver unchanged.
    const std::vector<uint8_t> full = FormOf(FullSetup());
    SetupData receiver(4, 2);
    receiver.EnsureAllocated();
    const std::vector<uint8_t> before = FormOf(receiver);
    test::TraceCapture capture;
    // Stops one short of the full size, because the whole form is valid. The same receiver serves
    // all lengths, so the assertions end the test at the first one that changes it.
    for (size_t length = 0; length < full.size(); ++length) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(length));
        ASSERT_FALSE(ReadForm(receiver, cut)) << length;
        ASSERT_EQ(FormOf(receiver), before) << length;
    }
}

TEST(SetupData, TheSlotQueriesAndSetters) {
    SetupData none(0, 0);
    EXPECT_EQ(none.FindFreeSlot(), -1);
    EXPECT_EQ(none.GetTeamSize(), 0u);
    EXPECT_TRUE(none.AreAllReady());  // no humans and nobody pending

    SessionTextSource texts;
    // Answers for the nameless player alone; the slot's number counted from 1 is added to the
    // text, so slot 2 becomes "Player 3".
    texts.byId = [](int32_t id) -> const char* { return id == kSessionText_NamelessPlayer ? "Player" : nullptr; };
    SetSessionTextSource(texts);
    SetupData setup(4, 2);
    setup.EnsureAllocated();
    setup.SetPlayerName(2, WString());
    EXPECT_EQ(setup.GetPlayerName(2).ToUtf8(), String("Player 3"));
    setup.SetPlayerName(1, Wide("X"));
    EXPECT_EQ(setup.GetPlayerName(1).ToUtf8(), String("X"));
    // The source is global, so an empty one is set before later tests run.
    SetSessionTextSource(SessionTextSource());
    EXPECT_EQ(setup.GetPlayerName(9).ToUtf8(), String(""));

    EXPECT_EQ(setup.FindFreeSlot(), 0);
    setup.SetPlayerKind(0, kST_Human);
    setup.SetPlayerKind(1, kST_Closed);
    // Slot 1 is closed and passed over, while slot 2 is free despite its name: the kind decides.
    EXPECT_EQ(setup.FindFreeSlot(), 2);

    // Ready: pending blocks, humans must all be ready.
    EXPECT_FALSE(setup.AreAllReady());
    setup.GetPlayer(0)->ready = true;
    // One ready human is enough here; the free and closed slots do not count.
    EXPECT_TRUE(setup.AreAllReady());
    setup.SetPlayerKind(3, kST_PendingHuman);
    EXPECT_FALSE(setup.AreAllReady());
    setup.ClearReady();
    EXPECT_FALSE(setup.GetPlayer(0)->ready);

    // Teams: requests within the team records, -1 accepted by SetTeam.
    setup.SetRequestedTeam(0, 2);
    EXPECT_EQ(setup.GetPlayer(0)->requestedTeam, -1);
    setup.SetRequestedTeam(0, 1);
    setup.SetTeam(0, 5);
    EXPECT_EQ(setup.GetTeam(0), -1);
    setup.SetTeam(1, 1);
    setup.SetTeam(3, 1);
    EXPECT_EQ(setup.FindPlayerRequestingTeam(1), 0);
    setup.SetTeam(0, 1);
    // Slot 0 still requests team 1 but is now on it, so it no longer counts as waiting; the next
    // query finds it by request and current team together.
    EXPECT_EQ(setup.FindPlayerRequestingTeam(1), -1);
    EXPECT_EQ(setup.FindPlayerRequestingTeamOn(1, 1), 0);
    // Slots 0, 1 and 3 are on team 1, the closed slot 1 included. Two of them come before slot 3.
    EXPECT_EQ(setup.CountPlayersOnTeam(1), 3);
    EXPECT_EQ(setup.CountEarlierTeamMates(3), 2);
    EXPECT_EQ(setup.CountEarlierTeamMates(2), 0);  // slot 2 is alone on no team
    EXPECT_EQ(setup.CountPlayersOnTeam(-1), 1);

    // A description's sizes are clamped.
    NetSessionInfo info;
    info.maxPlayers = 40;
    info.maxTeams = 99;
    info.numReq = 50;
    setup.ApplySessionInfo(&info);
    EXPECT_EQ(setup.Game().maxPlayers, 16u);
    EXPECT_EQ(setup.Game().numTeams, 16u);
    EXPECT_EQ(setup.Game().expectedHumans, 16u);
    // 16 players over 16 teams leave one each.
    EXPECT_EQ(setup.GetTeamSize(), 1u);
}

TEST(SetupData, TheCopyFamilyIsDeepAndKeepsWhatTheSourceLacks) {
    const WordRecords words;
    const SetupData source = FullSetup();
    SetupData wider(6, 2);
    wider.EnsureAllocated();
    wider.GetPlayer(5)->name = Wide("Extra");
    // The source has four slots and the receiver six, so slot 5 has no counterpart and must keep
    // its name.
    wider.Copy(source);
    EXPECT_EQ(wider.GetPlayerName(5).ToUtf8(), String("Extra"));
    EXPECT_EQ(wider.Game().mapID, 7u);
    ASSERT_NE(wider.GetPlayer(0)->stats, nullptr);
    // Different pointers prove that the sub-records were cloned; sharing them would tie the two
    // set-ups together.
    EXPECT_NE(wider.GetPlayer(0)->stats.get(), source.GetPlayer(0)->stats.get());
    EXPECT_NE(wider.GetPlayer(0)->extended.get(), source.GetPlayer(0)->extended.get());
    ASSERT_NE(WordOf(*wider.GetPlayer(0)), nullptr);
    EXPECT_EQ(WordOf(*wider.GetPlayer(0))->word, 1234u);

    SetupData roster(4, 2);
    roster.EnsureAllocated();
    roster.CopyRoster(source);
    EXPECT_EQ(roster.Game().mapID, 7u);
    EXPECT_EQ(roster.Game().userFlag, 9);
    EXPECT_EQ(roster.Game().userValue, 0u);  // only the selection travels

    SetupData reserved(4, 2);
    reserved.EnsureAllocated();
    reserved.CopyPlayersAsReserved(source);
    // Humans become reserved while the AI in slot 3 keeps its kind.
    EXPECT_EQ(reserved.GetPlayerKind(0), int32_t(kST_Reserved));
    EXPECT_EQ(reserved.GetPlayerKind(3), int32_t(kST_ActiveAI));

    SetupData swapped = source;
    swapped.GetPlayer(0)->SwapWith(swapped.GetPlayer(2));
    // The whole record changes places, slot ID included: 10 moves to slot 2 and 12 to slot 0, and
    // the stats go along. A null partner leaves the record as it is.
    EXPECT_EQ(swapped.GetPlayer(2)->slotID, 10);
    EXPECT_EQ(swapped.GetPlayer(0)->slotID, 12);
    EXPECT_NE(swapped.GetPlayer(2)->stats, nullptr);
    EXPECT_EQ(swapped.GetPlayer(0)->stats, nullptr);
    swapped.GetPlayer(0)->SwapWith(nullptr);
    EXPECT_EQ(swapped.GetPlayer(0)->slotID, 12);

    swapped.GetPlayer(2)->Reset();
    EXPECT_EQ(swapped.GetPlayer(2)->team, -1);
    // The stats arrived here from slot 0 with the swap, so their absence is the work of Reset.
    EXPECT_EQ(swapped.GetPlayer(2)->stats, nullptr);
    EXPECT_EQ(swapped.GetPlayer(2)->slotID, 10);  // never reset
}

}  // namespace
}  // namespace Yx
