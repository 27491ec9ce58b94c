/*
 * Checks the lobby messages at two levels: the exact bytes each one writes, and the effect station
 * requests and grants have among connected peers. The byte tests serialize a message with WireOf,
 * look at sizes and offsets behind its two leading bytes, and for some messages rebuild it through
 * ReadAs. The station tests run three loopback peers in one process, with one occupancy table and
 * one recording HUD installed as the current ones. Requests go out from a chosen peer and
 * DeliverAll must run before their outcome is checked in the table, the HUD calls or the captured
 * trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "game/player/lobby_player_messages.h"
#include "game/player/lobby_station_messages.h"
#include "net/lobby_station_table.h"
#include "net/loopback_session.h"
#include "net/setup_data.h"
#include "support/test_support.h"
#include "ui/lobby_hud.h"

namespace Yx {
namespace {

// The largest finite float, standing for "no value": a standing tick carries it in place of the
// throttle, and a moving tick reads back with it as the facing.
constexpr float kMarker = 3.4028235e38f;

// Returns the two leading bytes plus the body, so body offsets in the tests start at 2. The check
// is an EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
std::vector<uint8_t> WireOf(NetMessage& message) {
    ArrayWriter writer(kMEMTAG_Network);
    EXPECT_TRUE(message.WriteTo(writer));
    return std::vector<uint8_t>(writer.Bytes().Data(), writer.Bytes().Data() + writer.Bytes().Count());
}

// The cast is unchecked, so T must be the class these bytes really create. The caller owns the
// result, which is null when the bytes are rejected.
template <class T>
std::unique_ptr<T> ReadAs(const std::vector<uint8_t>& bytes, uint8_t channel) {
    NetMessage* message = NetMessage::CreateFrom(bytes.data(), bytes.size(), 0, channel);
    return std::unique_ptr<T>(static_cast<T*>(message));
}

// Copies the bytes because a field may start at an unaligned offset such as 14. There is no bounds
// check: at + 4 must not exceed the size.
float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
    float f = 0.0f;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
}

// The 22 bytes are 12 of position, 8 that depend on whether the avatar stands or moves, and one
// for each salute weight. With the two leading bytes, the variable part starts at 14 and the
// weights sit at 22 and 23.
TEST(LobbyWorldMessages, SimTickIs22BytesInBothForms) {
    struct Row {
        const char* name;
        vec3 throttle;
        float facing;
        vec3 throttleRead;
        float facingRead;
    };
    // The first throttle is not exactly zero, yet it counts as standing and keeps its heading of
    // 90. The second loses its y of 0.25 and its heading, since only x and z fit in the 8 bytes.
    const Row rows[] = {
        {"standing: the marker and the heading", {5e-6f, -9e-6f, 0.0f}, 90.0f, {kMarker, kMarker, kMarker}, 90.0f},
        {"moving: x, 0, z and no heading", {0.5f, 0.25f, -1.0f}, 90.0f, {0.5f, 0.0f, -1.0f}, kMarker},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NetMsgRPCSimTick tick;
        tick.position = vec3{1.0f, 2.0f, 3.0f};
        tick.throttle = row.throttle;
        tick.facing = row.facing;
        tick.rightSalute = 1.0f;
        tick.leftSalute = 0.5f;
        const std::vector<uint8_t> bytes = WireOf(tick);
        ASSERT_EQ(bytes.size(), 2u + 22u);
        EXPECT_EQ(bytes[22], 255);
        // The weight is scaled by 255 and truncated: 0.5 gives 127.5, sent as 127, so it reads
        // back as 127/255, about 0.498.
        EXPECT_EQ(bytes[23], 127);
        auto read = ReadAs<NetMsgRPCSimTick>(bytes, kNetChannel_Unreliable);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->position.y, 2.0f);
        EXPECT_EQ(read->throttle.x, row.throttleRead.x);
        EXPECT_EQ(read->throttle.y, row.throttleRead.y);
        EXPECT_EQ(read->throttle.z, row.throttleRead.z);
        EXPECT_EQ(read->facing, row.facingRead);
        EXPECT_EQ(read->rightSalute, 1.0f);
        EXPECT_FLOAT_EQ(read->leftSalute, 127.0f / 255.0f);
        test::TraceCapture quiet;
        // One byte short of the full body must give no message at all, not a partly filled one.
        EXPECT_EQ(ReadAs<NetMsgRPCSimTick>(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
                                           kNetChannel_Unreliable),
                  nullptr);
    }
    // Weights above 1 stay at 255 (no wrap); NaN and negatives send 0.
    NetMsgRPCSimTick odd;
    odd.rightSalute = 3.0f;
    odd.leftSalute = std::nanf("");
    std::vector<uint8_t> bytes = WireOf(odd);
    EXPECT_EQ(bytes[22], 255);
    EXPECT_EQ(bytes[23], 0);
    odd.leftSalute = -1.0f;
    EXPECT_EQ(WireOf(odd)[23], 0);
    // These are still the bytes of the first send. The throttle was left at its default, so the
    // standing form puts the marker right after the position.
    EXPECT_EQ(FloatAt(bytes, 14), kMarker);
}

TEST(LobbyWorldMessages, TheOtherBodiesAreTheirFieldsAlone) {
    NetMsgForcePosition force;
    force.player = 3;  // the sender's own: not sent
    force.position = vec3{1.0f, 2.0f, 3.0f};
    force.facing = 45.0f;
    const std::vector<uint8_t> bytes = WireOf(force);
    ASSERT_EQ(bytes.size(), 2u + 16u);
    // The position takes offsets 2 to 13, which puts the facing at 14 and leaves no room for the
    // player.
    EXPECT_EQ(FloatAt(bytes, 2), 1.0f);
    EXPECT_EQ(FloatAt(bytes, 14), 45.0f);
    NetMsgPlayIntro play;
    EXPECT_EQ(WireOf(play).size(), 2u);
    NetMsgEndIntro end;
    EXPECT_EQ(WireOf(end).size(), 2u);
    NetMsgRequestStationLock request(5, true);
    // After the two leading bytes come the station as four bytes, lowest first, and the lock flag
    // as one. The grant below adds the player as four more.
    EXPECT_EQ(WireOf(request), (std::vector<uint8_t>{136, 0xff, 5, 0, 0, 0, 1}));
    NetMsgLockStation grant(6, true, 2);
    const std::vector<uint8_t> grantBytes = WireOf(grant);
    EXPECT_EQ(grantBytes, (std::vector<uint8_t>{137, 0xff, 6, 0, 0, 0, 1, 2, 0, 0, 0}));
    auto read = ReadAs<NetMsgLockStation>(grantBytes, kNetChannel_Immediate);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->player, 2);
    NetMsgLockStation defaults;
    EXPECT_EQ(defaults.player, -1);
}

// ---- The station locks among three peers, peer 0 hosting.

class StubRules final : public SessionRules {
public:
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
};
SessionRules* MakeStubRules(int32_t) { return new StubRules(); }

// The local lobby HUD, recording what the stations ask of it.
class StationHud final : public LobbyHud {
public:
    StationHud() : m_previous(SetLocal(this)) {}
    ~StationHud() override { SetLocal(m_previous); }
    int32_t GetItemSlotSize(int32_t) const override { return 0; }
    bool IsSlotValid(int32_t) const override { return true; }
    int32_t GetKeySlot(int32_t slot) const override { return slot; }
    void SetCurrentSlot(int32_t, bool) override {}
    void SetLobbyStation(int32_t station) override { calls.push_back({station, true}); }
    void ReleaseLobbyStation(int32_t station) override { calls.push_back({station, false}); }
    std::vector<std::pair<int32_t, bool>> calls;

private:
    LobbyHud* m_previous;
};

// Three peers share this table and HUD, so a HUD call made for more than one peer would show up as
// an extra entry.
class StationPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory and the table go in before the network exists, because CreateLevelRules on
        // each peer needs the stub rules in place.
        m_previousFactory = SetRulesFactory(&MakeStubRules);
        m_previousTable = LobbyStationTable::SetCurrent(&table);
        SetupData setup(4, 2);
        setup.EnsureAllocated();
        network = std::make_unique<LoopbackNetwork>(3, setup);
        for (int32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(network->Peer(i).CreateLevelRules(0));
    }
    // Undoes SetUp in reverse: the peers leave and the network goes while the stub factory and the
    // table are still installed.
    void TearDown() override {
        for (int32_t i = 0; i < 3; ++i)
            network->Peer(i).LeaveGame();
        network.reset();
        LobbyStationTable::SetCurrent(m_previousTable);
        SetRulesFactory(m_previousFactory);
    }
    void Request(int32_t from, uint32_t station, bool lock) {
        SendRequestStationLock(network->Peer(from), station, lock);
    }

    LobbyStationTable table;
    StationHud hud;
    std::unique_ptr<LoopbackNetwork> network;

private:
    RulesFactory m_previousFactory = nullptr;
    LobbyStationTable* m_previousTable = nullptr;
};

TEST_F(StationPeers, TheFirstRequestWinsAndOnlyTheHolderOrTheHostReleases) {
    Request(1, kCommanderStationLock, true);
    Request(2, kCommanderStationLock, true);
    // Both requests are out before anything is delivered, so peer 1 wins by having asked first.
    network->DeliverAll();
    EXPECT_EQ(table.Occupant(5), 1);
    // One grant went out: peer 1's HUD opened the station once.
    EXPECT_EQ(hud.calls, (std::vector<std::pair<int32_t, bool>>{{5, true}}));
    {
        // The capture lives only in this block, so the refusal it finds belongs to peer 2's
        // attempt to release peer 1's station.
        test::TraceCapture capture;
        Request(2, kCommanderStationLock, false);
        network->DeliverAll();
        EXPECT_TRUE(capture.Contains("refused"));
    }
    EXPECT_EQ(table.Occupant(5), 1);
    Request(1, kCommanderStationLock, false);
    network->DeliverAll();
    EXPECT_EQ(table.Occupant(5), LobbyStationTable::kNoPlayer);
    EXPECT_EQ(hud.calls.back(), std::make_pair(5, false));
    // The host may release a station another player holds.
    Request(2, kRadioRoomStationLock, true);
    network->DeliverAll();
    EXPECT_EQ(table.Occupant(6), 2);
    // Peer 0 never held station 6; the release goes through because it hosts, and the HUD is still
    // told to close the station.
    Request(0, kRadioRoomStationLock, false);
    network->DeliverAll();
    EXPECT_EQ(table.Occupant(6), LobbyStationTable::kNoPlayer);
    EXPECT_EQ(hud.calls.back(), std::make_pair(6, false));
}

TEST_F(StationPeers, HostileStationMessagesChangeNothing) {
    Request(1, kCommanderStationLock, true);
    network->DeliverAll();
    // Peer 1 holding station 5 is the state each row must leave as it was. The count also catches
    // a repeated HUD call that the table would not show.
    const size_t calls = hud.calls.size();
    struct Row {
        const char* name;
        int32_t from;
        NetMessage* message;
    };
    // Each row breaks one rule: the sender's role, who holds the station, the player range (9) or
    // the station number (2 and 40, where 5 and 6 can be locked). The messages are allocated here,
    // sent once each and not deleted by the test.
    const Row rows[] = {
        {"a grant from a member", 2, new NetMsgLockStation(kRadioRoomStationLock, true, 2)},
        {"a release from a member that does not hold it", 2, new NetMsgLockStation(kCommanderStationLock, false, 1)},
        {"a grant for no player slot", 0, new NetMsgLockStation(kRadioRoomStationLock, true, 9)},
        {"a request for no lockable station", 1, new NetMsgRequestStationLock(2, true)},
        {"a grant of no lockable station", 0, new NetMsgLockStation(40, true, 1)},
    };
    // The rows run against the same session, so a change let through by one row would also fail
    // the checks of the later ones.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TraceCapture capture;
        network->Peer(row.from).SendMessage(row.message);
        network->DeliverAll();
        EXPECT_TRUE(capture.Contains("refused"));
        EXPECT_EQ(table.Occupant(5), 1);
        EXPECT_EQ(table.Occupant(6), LobbyStationTable::kNoPlayer);
        EXPECT_EQ(table.Occupant(2), LobbyStationTable::kNoPlayer);
        EXPECT_EQ(hud.calls.size(), calls);
    }
}

}  // namespace
}  // namespace Yx
