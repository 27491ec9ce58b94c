/*
 * Checks the set-up records the game adds to the base set-up: station locks, launch countdown,
 * versions, ready flags, loadouts and outfits. The wire tests write a filled record to bytes and
 * read them into a second one, so writer and reader are tested against each other, while fixed
 * sizes and offsets pin the layout itself. Other tests call the static helpers of OxilSetupData,
 * which look up the game or player record inside a set-up and give a plain negative answer when it
 * is absent. Two tests swap process-wide state, the level list and the current session, and put
 * the previous value back because their replacements live on the stack.
 */
#include "game/session/oxil_setup_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/stream.h"
#include "game/mechs/co_mech.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/lobby_station_table.h"
#include "net/net_session_info.h"
#include "net/rules_level_list.h"

namespace Yx {
namespace {

// A failed write is reported through EXPECT_TRUE but does not stop the caller, since a function
// returning a value cannot use the ASSERT macros.
std::vector<uint8_t> ExtraOf(const OxilGameData& game) {
    ArrayWriter writer;
    EXPECT_TRUE(game.WriteExtra(writer));
    return std::vector<uint8_t>(writer.Bytes().begin(), writer.Bytes().end());
}

// The extra form has 40 fixed bytes and then 8 per lock, so three locks give 40 + 3 * 8 = 64.
// Sorting the stations makes equal lock sets give equal bytes whatever order they were taken in.
TEST(OxilGameData, StationsTravelInAscendingOrderAndReadBack) {
    OxilGameData a;
    a.matchVersion = 10;
    a.launchCountdown = 4.5f;
    a.launchingPlayer = 2;
    OxilGameData b;
    // Copied while a has no locks yet, so b gets only the scalar fields and its locks below are
    // set independently.
    b.CopyExtra(a);
    const uint32_t order[][3] = {{6, 5, 3}, {3, 6, 5}};
    a.stationLocks.Set(order[0][0], 1);
    a.stationLocks.Set(order[0][1], 0);
    a.stationLocks.Set(order[0][2], -1);
    b.stationLocks.Set(order[1][1], 0);
    b.stationLocks.Set(order[1][0], -1);
    b.stationLocks.Set(order[1][2], 0);
    // Station 6 was first given to player 0; setting it again replaces that value, so b ends with
    // the same three locks as a and not a fourth entry.
    b.stationLocks.Set(6, 1);
    const std::vector<uint8_t> bytes = ExtraOf(a);
    EXPECT_EQ(bytes, ExtraOf(b));  // same locks taken in other orders
    EXPECT_EQ(bytes.size(), 64u);
    // Each lock is a 4-byte station followed by a 4-byte player, so the stations start at 40, 48
    // and 56. The tested byte is the low one, as the form is little-endian.
    const uint32_t firstStation = 40;
    EXPECT_EQ(bytes[firstStation], 3);
    EXPECT_EQ(bytes[firstStation + 8], 5);
    EXPECT_EQ(bytes[firstStation + 16], 6);

    OxilGameData read;
    // A lock that is not in the bytes. The count of 3 after reading shows that ReadExtra replaces
    // the old locks instead of merging into them.
    read.stationLocks.Set(7, 7);
    MemReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(read.ReadExtra(reader));
    EXPECT_EQ(read.matchVersion, 10u);
    EXPECT_EQ(read.launchCountdown, 4.5f);
    EXPECT_EQ(read.launchingPlayer, 2);
    EXPECT_EQ(read.stationLocks.Count(), 3u);
    EXPECT_EQ(*read.stationLocks.Find(6), 1);
    EXPECT_EQ(*read.stationLocks.Find(3), -1);
}

// Each row spoils a well-formed record and expects ReadExtra to return false. A countdown of -1
// means none, so rows that test a station or player carry it to keep that field valid.
TEST(OxilGameData, HostileExtraFieldsRefuseTheWholeSetup) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        uint32_t stations;  // stations 0 .. n-1 held by player 0
        uint32_t station;   // then one more lock
        int32_t player;
        float countdown;
    } cases[] = {
        {"nine stations", 8, 7, 0, -1.0f},  {"station 40", 0, 40, 0, -1.0f}, {"player 20", 0, 5, 20, -1.0f},
        {"player -2", 0, 5, -2, -1.0f},     {"countdown NaN", 0, 5, 0, nan}, {"countdown 601", 0, 5, 0, 601.0f},
        {"countdown -0.5", 0, 5, 0, -0.5f},
    };
    // For the first row the inner loop locks stations 0 to 7 and the appended pair names station 7
    // again, so the form declares nine pairs. The other rows start with no locks and declare one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OxilGameData game;
        for (uint32_t s = 0; s < c.stations; ++s)
            game.stationLocks.Set(s, 0);
        OxilGameData forged;
        forged.CopyExtra(game);
        ArrayWriter extra;
        ASSERT_TRUE(forged.WriteExtra(extra));
        // Patch the count and append the pair to a game record's extra form.
        std::vector<uint8_t> form(extra.Bytes().begin(), extra.Bytes().end());
        // The count must cover the pair appended below; left at c.stations, it would disagree with
        // the bytes that follow.
        const uint32_t count = c.stations + 1;
        const size_t countOffset = 36;
        std::memcpy(&form[countOffset], &count, 4);
        // The writer sends any negative countdown as -1: the forged one is
        // patched in.
        const size_t countdownOffset = 16;
        std::memcpy(&form[countdownOffset], &c.countdown, 4);
        // The cast keeps the bit pattern, so player -2 goes out as 0xFFFFFFFE and the reader sees
        // -2 again as a signed value.
        const uint32_t pair[2] = {c.station, uint32_t(c.player)};
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(pair);
        form.insert(form.end(), raw, raw + 8);
        OxilGameData target;
        MemReader reader(form.data(), form.size());
        EXPECT_FALSE(target.ReadExtra(reader));
    }
}

// A countdown that ran out sits just below 0 on the host; its set-up then
// goes out with no countdown, which a joiner takes (a joiner refusing it
// never got the lobby).
TEST(OxilGameData, AnExpiredCountdownTravelsAsNone) {
    for (const float expired : {-0.0001f, -0.02f}) {
        OxilGameData host;
        host.launchCountdown = expired;
        const std::vector<uint8_t> bytes = ExtraOf(host);
        OxilGameData joiner;
        // Starts at a running countdown, so the -1 expected below can only have come from the
        // bytes and not from a default.
        joiner.launchCountdown = 5.0f;
        MemReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(joiner.ReadExtra(reader)) << expired;
        EXPECT_EQ(joiner.launchCountdown, -1.0f);
        // Only the written bytes are normalised; writing leaves the host's own countdown as it
        // was.
        EXPECT_EQ(host.launchCountdown, expired);
    }
}

TEST(OxilGameData, CopiesResetsAndStationQueries) {
    OxilGameData source;
    source.matchVersion = 10;
    source.dataBuildVersion = 11;
    source.patchLevel = 3;
    source.selectedMap = 7;
    source.displayMission = 2;
    source.stationLocks.Set(5, 1);
    OxilGameData receiver;
    receiver.matchVersion = 1;
    receiver.dataBuildVersion = 2;
    receiver.patchLevel = 4;
    // Copies the map, mission and locks but keeps the receiver's own versions and patch level,
    // unlike CopyExtra, which also carries the match version.
    receiver.CopySelectionExtra(source);
    EXPECT_EQ(receiver.matchVersion, 1u);
    EXPECT_EQ(receiver.dataBuildVersion, 2u);
    EXPECT_EQ(receiver.patchLevel, 4u);
    EXPECT_EQ(receiver.selectedMap, 7u);
    EXPECT_EQ(receiver.displayMission, 2u);
    EXPECT_EQ(*receiver.stationLocks.Find(5), 1);
    receiver.Reset();
    EXPECT_EQ(receiver.launchCountdown, -1.0f);
    EXPECT_TRUE(receiver.stationLocks.IsEmpty());

    OxilSetupData setup(4, 2);
    setup.EnsureAllocated();
    OxilSetupData::SetStationLock(setup, 5, true, 0);
    OxilSetupData::SetStationLock(setup, 6, true, -1);
    OxilSetupData::SetStationLock(setup, 2, true, 0);
    OxilSetupData::SetStationLock(setup, 3, true, 1);
    EXPECT_TRUE(OxilSetupData::IsStationLocked(setup, 5));
    EXPECT_FALSE(OxilSetupData::IsStationLocked(setup, 6));  // held by nobody
    EXPECT_FALSE(OxilSetupData::IsStationLocked(setup, 4));
    OxilSetupData::SetStationLock(setup, 5, false, 0);
    EXPECT_FALSE(OxilSetupData::IsStationLocked(setup, 5));
    OxilGameData& game = *OxilSetupData::GameOf(setup);
    // Station 5 is already unlocked, so this frees station 2, the other one of player 0. Station 3
    // belongs to player 1 and stays.
    game.ReleaseStations(0);
    EXPECT_FALSE(OxilSetupData::IsStationLocked(setup, 2));
    EXPECT_TRUE(OxilSetupData::IsStationLocked(setup, 3));
    // Here -1 stands for everybody, not for the holder nobody: station 3 of player 1 goes as well
    // and the list ends empty.
    game.ReleaseStations(-1);
    EXPECT_TRUE(game.stationLocks.IsEmpty());
    SetupData base(2, 2);  // not the game's records: nothing, false
    OxilSetupData::SetStationLock(base, 5, true, 0);
    EXPECT_FALSE(OxilSetupData::IsStationLocked(base, 5));
}

TEST(OxilPlayerData, ReadyToDeployAndTheSetupForm) {
    OxilSetupData setup(3, 2);
    setup.EnsureAllocated();
    // With no player kinds set there is nobody to wait for, so the answer is true.
    EXPECT_TRUE(OxilSetupData::AreAllReadyToDeploy(setup));
    setup.SetPlayerKind(0, kST_Human);
    setup.SetPlayerKind(1, kST_Human);
    setup.SetPlayerKind(2, kST_ActiveAI);
    // Both humans still lack the flag. The AI in slot 2 never gets one, yet the next check passes,
    // so an active AI does not hold up the deployment.
    EXPECT_FALSE(OxilSetupData::AreAllReadyToDeploy(setup));
    OxilSetupData::PlayerOf(setup, 0)->readyToDeploy = true;
    OxilSetupData::PlayerOf(setup, 1)->readyToDeploy = true;
    EXPECT_TRUE(OxilSetupData::AreAllReadyToDeploy(setup));
    // A human still joining counts as not ready, although the same slot did not matter while an AI
    // held it.
    setup.SetPlayerKind(2, kST_PendingHuman);
    EXPECT_FALSE(OxilSetupData::AreAllReadyToDeploy(setup));

    OxilSetupData::SetStationLock(setup, 5, true, 1);
    ArrayWriter writer;
    ASSERT_TRUE(setup.Write(writer));
    OxilSetupData copy(3, 2);
    copy.EnsureAllocated();
    MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
    ASSERT_TRUE(copy.Read(reader));
    EXPECT_TRUE(OxilSetupData::PlayerOf(copy, 1)->readyToDeploy);
    EXPECT_TRUE(OxilSetupData::IsStationLocked(copy, 5));
    // Slot 0 was ready and slot 2 was not, so the exchanged flags show that the swap covers the
    // game's added field too.
    OxilSetupData::PlayerOf(copy, 0)->SwapWith(OxilSetupData::PlayerOf(copy, 2));
    EXPECT_FALSE(OxilSetupData::PlayerOf(copy, 0)->readyToDeploy);
    EXPECT_TRUE(OxilSetupData::PlayerOf(copy, 2)->readyToDeploy);
}

// The game's set-up writes the base form with exactly the added fields: the
// game record's 40 + 8n bytes after the base game fields and one ready byte
// at the end of each slot; nothing of its own at the end.
TEST(OxilSetupData, TheFormIsTheBaseFormWithOnlyTheAddedFields) {
    OxilSetupData setup(2, 1);
    setup.EnsureAllocated();
    setup.Game().mapID = 3;
    setup.Game().lobbyClimate = 2;
    for (int32_t slot = 0; slot < 2; ++slot) {
        setup.SetPlayerKind(slot, kST_Human);
        setup.GetPlayer(slot)->slotID = 0x11 + slot;
    }
    OxilSetupData::PlayerOf(setup, 0)->readyToDeploy = true;
    OxilSetupData::SetStationLock(setup, 6, true, 1);
    OxilSetupData::SetStationLock(setup, 5, true, 0);
    setup.compatValues.PushBack(CompatValue{String("physics"), String("build 1"), 0x1234});
    ArrayWriter own;
    ASSERT_TRUE(setup.Write(own));
    // Copying into a plain SetupData keeps only the base records, so its Write gives the form
    // without the game's additions.
    const SetupData base(setup);  // the same fields in the base records
    ArrayWriter plain;
    ASSERT_TRUE(base.Write(plain));
    const std::vector<uint8_t> o(own.Bytes().begin(), own.Bytes().end());
    const std::vector<uint8_t> b(plain.Bytes().begin(), plain.Bytes().end());
    // 40 fixed bytes, 16 for two locks and 2 for one ready byte in each of two slots.
    ASSERT_EQ(o.size(), b.size() + 40 + 16 + 2);
    // The game record's extra bytes sit where the two forms first differ.
    size_t at = 0;
    // The first difference marks the start of the extra bytes only while the first extra byte
    // differs from the base byte at that offset; an equal one would move at past the start.
    while (o[at] == b[at])
        ++at;
    const std::vector<uint8_t> extra = ExtraOf(*OxilSetupData::GameOf(setup));
    ASSERT_EQ(extra.size(), 56u);
    EXPECT_TRUE(std::equal(extra.begin(), extra.end(), o.begin() + long(at)));
    // The rest is the base form with one byte added after each slot.
    std::vector<uint8_t> rest(o.begin() + long(at + extra.size()), o.end());
    std::vector<uint8_t> ready;
    size_t j = at;
    // Bytes that match the next base byte are consumed and the others are collected. If an added
    // byte happens to equal the next base byte, it is taken in its place and the base byte's own
    // copy falls out later with the same value, so ready still lists the added values. Slot 0 is
    // ready and slot 1 is not, hence 1, 0.
    for (const uint8_t byte : rest) {
        if (j < b.size() && byte == b[j])
            ++j;
        else
            ready.push_back(byte);
    }
    EXPECT_EQ(j, b.size());
    EXPECT_EQ(ready, (std::vector<uint8_t>{1, 0}));
}

TEST(OxilPlayerData, LoadoutAndOutfitReplaceWhatTheRecordHeld) {
    OxilSetupData setup(2, 2);
    setup.EnsureAllocated();
    Loadout loadout;
    EXPECT_FALSE(OxilSetupData::GetPlayerLoadout(0, &loadout, setup));  // no extended record
    Loadout first;
    first.legsID = 1;
    Loadout chosen;
    chosen.legsID = 4;
    chosen.chassisID = 9;
    OxilSetupData::SetPlayerLoadout(0, setup, first);
    // The second call must overwrite the first: reading back gives legsID 4, not 1.
    OxilSetupData::SetPlayerLoadout(0, setup, chosen);
    ASSERT_TRUE(OxilSetupData::GetPlayerLoadout(0, &loadout, setup));
    EXPECT_EQ(loadout.legsID, 4);
    EXPECT_EQ(loadout.chassisID, 9);
    // A null output pointer and a slot beyond the two players both give false.
    EXPECT_FALSE(OxilSetupData::GetPlayerLoadout(0, nullptr, setup));
    EXPECT_FALSE(OxilSetupData::GetPlayerLoadout(5, &loadout, setup));

    DriverOutfit outfit;
    outfit.headID = 3;
    outfit.accessoryID = 8;
    OxilSetupData::SetPlayerDriverOutfit(1, setup, outfit);
    DriverOutfit read;
    ASSERT_TRUE(OxilSetupData::GetPlayerDriverOutfit(1, &read, setup));
    EXPECT_EQ(read.headID, 3);
    EXPECT_EQ(read.accessoryID, 8);
    // A field that was never set keeps its default of -1 through storing and reading.
    EXPECT_EQ(read.hatID, -1);

    // Over the network one loadout and one outfit travel, in text form.
    ArrayWriter writer;
    ASSERT_TRUE(setup.Write(writer));
    OxilSetupData received(2, 2);
    received.EnsureAllocated();
    MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
    ASSERT_TRUE(received.Read(reader));
    Loadout travelled;
    ASSERT_TRUE(OxilSetupData::GetPlayerLoadout(0, &travelled, received));
    EXPECT_EQ(travelled.chassisID, 9);
    // Player 0 has a loadout but no outfit, so the two are tracked separately and a missing one is
    // still missing after the journey.
    EXPECT_FALSE(OxilSetupData::GetPlayerDriverOutfit(0, &read, received));
    ASSERT_TRUE(OxilSetupData::GetPlayerDriverOutfit(1, &read, received));
    EXPECT_EQ(read.accessoryID, 8);
}

// Knows level 40 with missions 0 and 1, of which only mission 1 is survival. Anything else is not
// found.
struct SurvivalList final : RulesLevelList {
    bool FindMission(uint32_t level, uint32_t mission, RulesMissionInfo& info) const override {
        if (level != 40 || mission > 1)
            return false;
        info.survival = mission == 1;
        return true;
    }
};

TEST(OxilSetupData, SurvivalMissionThroughTheLevelList) {
    SurvivalList list;
    const RulesLevelList* previous = SetRulesLevelList(&list);
    OxilSetupData setup(1, 1);
    EXPECT_FALSE(OxilSetupData::IsSurvivalMission(setup));  // no game record: map 0
    setup.EnsureAllocated();
    // Besides the two known missions, the rows ask for an unknown level (41) and an unknown
    // mission (2); a failed lookup must read as not survival.
    const struct {
        uint32_t map;
        int32_t mission;
        bool survival;
    } cases[] = {{40, 1, true}, {40, 0, false}, {41, 1, false}, {40, 2, false}};
    for (const auto& c : cases) {
        setup.Game().mapID = c.map;
        setup.Game().missionID = c.mission;
        EXPECT_EQ(OxilSetupData::IsSurvivalMission(setup), c.survival) << c.map << " " << c.mission;
    }
    SetRulesLevelList(previous);
}

TEST(OxilSetupData, SessionInfoGivesTheVersions) {
    OxilSetupData setup(2, 2);
    // Null session info is accepted. EnsureAllocated is not called in this test, yet GameOf is
    // read below, so ApplySessionInfo has to leave a game record in place.
    setup.ApplySessionInfo(nullptr);
    NetSessionInfo info;
    const uint32_t match = 10, build = 4321;
    // Parameter 2 carries the match version and parameter 3 the data build version. Each is
    // applied only if present, which is why build is withheld until the second call.
    info.params.SetTyped(2, kNTP_Int32, &match, 4);
    setup.ApplySessionInfo(&info);
    EXPECT_EQ(OxilSetupData::GameOf(setup)->matchVersion, 10u);
    EXPECT_EQ(OxilSetupData::GameOf(setup)->dataBuildVersion, 0u);  // absent: unchanged
    info.params.SetTyped(3, kNTP_Int32, &build, 4);
    setup.ApplySessionInfo(&info);
    EXPECT_EQ(OxilSetupData::GameOf(setup)->dataBuildVersion, 4321u);
}

// A session of this machine whose set-up is the game's.
class LocalSession final : public GameSession {
public:
    // The callbacks must be registered before CreateSetup, because they supply the OxilSetupData;
    // the tests below rely on the session's set-up being of that type.
    LocalSession() {
        SetSessionCallbacks(&m_callbacks);
        CreateSetup(nullptr, nullptr);
    }
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return 0; }
    int32_t ConnectedPlayerCount() const override { return 1; }
    bool IsHostPlayer(int32_t) const override { return true; }
    void SendMessage(NetMessage*) override {}
    void DisconnectPlayer(int32_t) override {}

private:
    struct Callbacks final : GameSessionCallbacks {
        SetupData* CreateSetupData() override { return new OxilSetupData(4, 2); }
    } m_callbacks;
};

TEST(OxilSetupSeams, TheStationTableAndLoadoutStoreUseTheCurrentSetup) {
    LobbyStationTable* stations = LobbyStationTable::Current();
    ASSERT_NE(stations, nullptr);
    EXPECT_EQ(stations->Occupant(5), LobbyStationTable::kNoPlayer);  // no session
    stations->SetOccupant(5, 1);                                     // nothing to hold it
    LocalSession session;
    GameSession* previous = SetCurrentGameSession(&session);
    stations->SetOccupant(5, 1);
    stations->SetOccupant(6, 0);
    // Giving a station to kNoPlayer removes its lock entirely, so the count below is 1 and not 2.
    stations->SetOccupant(6, LobbyStationTable::kNoPlayer);
    EXPECT_EQ(stations->Occupant(5), 1);
    EXPECT_EQ(stations->Occupant(6), LobbyStationTable::kNoPlayer);
    EXPECT_TRUE(OxilSetupData::IsStationLocked(session.Setup(), 5));
    EXPECT_EQ(OxilSetupData::GameOf(session.Setup())->stationLocks.Count(), 1u);

    Loadout built;
    built.chassisID = 12;
    // The hook takes no session: it stores into the set-up of whichever session is current, here
    // slot 2 of the local one.
    GetStoreCurrentLoadoutHook()(2, built);
    Loadout stored;
    ASSERT_TRUE(OxilSetupData::GetPlayerLoadout(2, &stored, session.Setup()));
    EXPECT_EQ(stored.chassisID, 12);
    // The session is a local variable, so the global pointer must stop referring to it before the
    // test returns.
    SetCurrentGameSession(previous);
}

}  // namespace
}  // namespace Yx
