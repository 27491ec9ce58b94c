/*
 * Checks the lobby's network messages at two levels: the bytes they write and read back, and what
 * a session of three peers does with them. The byte tests compare a message built in code with a
 * hand-built row of bytes, then cut or spoil the bytes and expect a refusal. The session tests
 * queue a message from one peer, deliver the queues over a loopback hub, and then look at the
 * peers' stored game data, their owners' records or the HUD's calls. Peer 0 hosts, so a member's
 * map choice is stored through the host's re-send, and results can be read only after delivery.
 */
#include "game/session/lobby_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_session_manager.h"
#include "game/session/oxil_setup_data.h"
#include "game/session/test_one_level_list.h"
#include "net/loopback_session.h"
#include "net/rules_level_list.h"
#include "support/test_support.h"
#include "ui/lobby_hud.h"

namespace Yx {
namespace {

// The bytes are copied out because the writer goes out of scope on return. A failed write is a
// non-fatal failure here, so the caller's own comparison still runs on whatever was written.
std::vector<uint8_t> WireOf(NetMessage& message) {
    ArrayWriter writer(kMEMTAG_Network);
    EXPECT_TRUE(message.WriteTo(writer));
    return std::vector<uint8_t>(writer.Bytes().Data(), writer.Bytes().Data() + writer.Bytes().Count());
}

// A refused message comes back as null, so callers that expect one must check before they
// dereference it.
std::unique_ptr<NetMessage> Read(const std::vector<uint8_t>& bytes) {
    return std::unique_ptr<NetMessage>(NetMessage::CreateFrom(bytes.data(), bytes.size(), 0, kNetChannel_Immediate));
}

// Little-endian words after the identifier and relay bytes.
std::vector<uint8_t> Wire(uint8_t id, std::vector<uint32_t> words, std::vector<uint8_t> tail = {}) {
    // 0xff is the relay byte that a newly built message writes, so it matches messages that were
    // not yet sent.
    std::vector<uint8_t> bytes{id, 0xff};
    // The low byte goes first: 5000 is 0x1388 and becomes 88 13 00 00.
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    // The tail takes what is no 32-bit word, such as a one-byte flag or a record's text.
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Gives the float's bit pattern, not its rounded value: 2.5f is 0x40200000, on the wire 00 00 20
// 40. Copying with memcpy avoids reading a float through an integer pointer, which the language
// does not allow.
uint32_t Bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(LobbyMessages, WireFormsDefaultsAndTruncation) {
    struct Row {
        const char* name;
        std::function<NetMessage*()> make;
        std::vector<uint8_t> bytes;
    };
    // A row pairs a factory with the bytes its message must write. Flags take one byte and -1 goes
    // out as 0xffffffff, so row 50 has 2 header bytes, two words and a flag, 11 in all. Row 65
    // uses the default constructor to pin its defaults, -1 in all four words.
    const Row rows[] = {
        {"49", [] { return new NetMsgPublicizeMatch(2.5f); }, Wire(49, {Bits(2.5f)})},
        {"50", [] { return new NetMsgSetMapDisplay(3, 4, true); }, Wire(50, {3, 4}, {1})},
        {"51", [] { return new NetMsgSetGameMap(7); }, Wire(51, {7})},
        {"52", [] { return new NetMsgSetMission(9); }, Wire(52, {9})},
        {"53", [] { return new NetMsgMechLegs(1, 20); }, Wire(53, {1, 20})},
        {"54", [] { return new NetMsgMechChassis(1, 21); }, Wire(54, {1, 21})},
        {"55", [] { return new NetMsgMechPaintJob(2, 22); }, Wire(55, {2, 22})},
        {"56", [] { return new NetMsgMechWeapon(2, 5, -1); }, Wire(56, {2, 5, 0xffffffffu})},
        {"57", [] { return new NetMsgMechEmplacement(0, 3, 24); }, Wire(57, {0, 3, 24})},
        {"58", [] { return new NetMsgDriverHat(1, -1); }, Wire(58, {1, 0xffffffffu})},
        {"59", [] { return new NetMsgDriverHead(1, 30); }, Wire(59, {1, 30})},
        {"60", [] { return new NetMsgDriverJacket(1, 31); }, Wire(60, {1, 31})},
        {"61", [] { return new NetMsgPatchVersion(12); }, Wire(61, {12})},
        {"62", [] { return new NetMsgReadyToDeploy(true); }, Wire(62, {}, {1})},
        {"63", [] { return new NetMsgActivateMission(1, 2); }, Wire(63, {1, 2})},
        {"64", [] { return new NetMsgCancelMission(); }, Wire(64, {})},
        {"65", [] { return new NetMsgTimedLaunch(); }, Wire(65, {~0u, ~0u, Bits(-1.0f), ~0u})},
        {"66", [] { return new NetMsgStopTimedLaunch(); }, Wire(66, {})},
        {"67", [] { return new NetMsgRelaunch(1, 3); }, Wire(67, {1, 3})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<NetMessage> message(row.make());
        EXPECT_EQ(WireOf(*message), row.bytes);
        // The other direction starts from the hand-built bytes, not from the written ones, so a
        // fault shared by writer and reader does not cancel out.
        std::unique_ptr<NetMessage> read = Read(row.bytes);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Id(), message->Id());
        EXPECT_EQ(read->Loopback(), message->Loopback());
        // Writing the read message again compares its fields without naming them, so one loop
        // serves messages of different types.
        EXPECT_EQ(WireOf(*read), row.bytes);
        // Rows 64 and 66 are header only and have no body to cut. Elsewhere one missing byte must
        // refuse the message: row 62 without its flag is just the two header bytes.
        if (row.bytes.size() > 2) {
            test::TraceCapture quiet;
            EXPECT_EQ(Read(std::vector<uint8_t>(row.bytes.begin(), row.bytes.end() - 1)), nullptr);
        }
    }
    // Only 50-52 are handled at once by their sender.
    for (uint32_t id = kNetMsg_PublicizeMatch; id <= kNetMsg_SyncLoadout; ++id) {
        // This range goes one past the rows above and takes in the sync loadout, whose records are
        // tested on their own. The assertion comes first because the lines below dereference what
        // the registry creates.
        ASSERT_TRUE(NetMessageRegistry::IsRegistered(uint8_t(id))) << id;
        std::unique_ptr<NetMessage> message(NetMessageRegistry::Create(uint8_t(id)));
        EXPECT_EQ(message->Loopback(), id >= kNetMsg_SetMapDisplay && id <= kNetMsg_SetMission) << id;
        EXPECT_EQ(message->Channel(), kNetChannel_Immediate) << id;
    }
    // The defaults have to be -1 and not 0, since 0 is the index of a real player.
    NetMsgSyncLoadout sync;
    EXPECT_EQ(sync.player, -1);
    EXPECT_EQ(sync.outfit.headID, -1);
    EXPECT_EQ(sync.outfit.accessoryID, -1);
}

TEST(LobbyMessages, SyncLoadoutCarriesBothRecordsWholeOrNotAtAll) {
    NetMsgSyncLoadout sent;
    sent.player = 2;
    sent.loadout.legsID = 1;
    sent.loadout.chassisID = 2;
    sent.loadout.paintJobID = 6;
    sent.outfit.headID = 30;
    sent.outfit.jacketID = 31;
    std::vector<uint8_t> bytes = WireOf(sent);
    std::unique_ptr<NetMessage> read = Read(bytes);
    ASSERT_NE(read, nullptr);
    // The cast relies on the identifier byte that WireOf wrote, which decides the type of the
    // message that is read.
    const auto& got = static_cast<const NetMsgSyncLoadout&>(*read);
    EXPECT_EQ(got.player, 2);
    EXPECT_EQ(got.loadout.legsID, 1);
    EXPECT_EQ(got.loadout.chassisID, 2);
    EXPECT_EQ(got.loadout.paintJobID, 6);
    EXPECT_EQ(got.outfit.headID, 30);
    // The hat was not set before sending, so the record must carry the default -1 across too.
    EXPECT_EQ(got.outfit.hatID, -1);
    EXPECT_EQ(got.outfit.jacketID, 31);

    // The three cuts fall inside the player word (3 bytes leave one byte after the header),
    // halfway through the message, and one byte before its end.
    test::TraceCapture quiet;
    // Cut anywhere, refused.
    for (size_t cut : {size_t(3), bytes.size() / 2, bytes.size() - 1})
        EXPECT_EQ(Read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))), nullptr) << cut;
    // A record count beyond 4 KB is refused before anything is read.
    std::vector<uint8_t> huge = Wire(68, {2, 5000});
    // The promised 5000 bytes are really there, so this record is not refused for being cut short;
    // its count is what breaks the 4096 limit.
    huge.resize(huge.size() + 5000, 'a');
    EXPECT_EQ(Read(huge), nullptr);
    // A text that is no Loadout record fails the message whole.
    const std::string text = "Chassis { LootID = 3; }";
    // The counts agree with the text, so the first record is well formed and fails by its type.
    // The text has 23 characters: 24 with the terminator, and 28 for the record, which also holds
    // the 4-byte count.
    std::vector<uint8_t> wrong = Wire(68, {2, uint32_t(text.size() + 5), uint32_t(text.size() + 1)});
    wrong.insert(wrong.end(), text.begin(), text.end());
    wrong.push_back(0);
    EXPECT_EQ(Read(wrong), nullptr);
}

// ---- Three peers on one hub, peer 0 hosting, each running its lobby.

class StubRules final : public SessionRules {
public:
    // The rules do nothing, which lets a peer have level rules without a level being loaded.
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
};
SessionRules* MakeStubRules(int32_t) { return new StubRules(); }

// Records what a session asks of its owner: the chosen map and mission pairs in order, and the
// number of relaunches.
struct Owner final : OxilSessionOwner {
    void SelectMission(uint32_t map, uint32_t mission) override { selected.push_back({map, mission}); }
    void RelaunchMatch() override { ++relaunches; }
    std::vector<std::pair<uint32_t, uint32_t>> selected;
    int relaunches = 0;
};

class LobbyPeers : public test::MechDataFixture {
protected:
    // Sets up three ready human players. The base comes first because the records are added to its
    // data, and the rules factory is replaced before CreateLevelRules needs it.
    void SetUp() override {
        MechDataFixture::SetUp();
        // The tests count on these ids: 1 is legs, 2 a chassis, 10 a weapon and 30 a head. Id 10
        // in a chassis message is therefore a known item of the wrong kind, while 999 is unknown.
        AddRecords({{"Items/Legs.MItem", "Legs { LootID = 1; }"},
                    {"Items/Chassis.MItem", "Chassis { LootID = 2; }"},
                    {"Items/Gun.MItem", "LoadoutItem { LootID = 10; SlotCount = 1; }"},
                    {"Items/Head.MItem", "Head { LootID = 30; }"}});
        m_previousFactory = SetRulesFactory(&MakeStubRules);
        OxilSetupData setup(4, 2);
        setup.EnsureAllocated();
        for (int32_t i = 0; i < 3; ++i) {
            PlayerSetupData* player = setup.GetPlayer(i);
            player->kind = kST_Human;
            player->ready = true;
            // The extended record is where a slot keeps its loadout and outfit. One test removes
            // it again to see that a sync message makes a new one.
            player->extended.reset(player->CreateExtendedProfileData());
        }
        // The peers must be made by MakeOxilLocalPeer, because Session() dereferences the Oxil
        // session it finds on them without a check.
        network = std::make_unique<LoopbackNetwork>(3, setup, &MakeOxilLocalPeer);
        for (int32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(network->Peer(i).CreateLevelRules(0));
            // The session gets a plain pointer to the fixture's owner, so the owners must outlive
            // the network. TearDown destroys the network while they still exist.
            Session(i).SetOwner(&owners[i]);
        }
    }
    // Undoes SetUp backwards: the peers leave and the network goes before the previous factory and
    // the base data are put back.
    void TearDown() override {
        for (int32_t i = 0; i < 3; ++i)
            network->Peer(i).LeaveGame();
        network.reset();
        SetRulesFactory(m_previousFactory);
        MechDataFixture::TearDown();
    }
    OxilSession& Session(int32_t peer) { return *OxilSession::Of(&network->Peer(peer)); }
    OxilGameData& Game(int32_t peer) { return *Session(peer).Game(); }
    // Queues the message without delivering it. The tests pass a new message and do not delete it
    // themselves.
    void Send(int32_t from, NetMessage* message) { network->Peer(from).SendMessage(message); }

    // The list that missions are checked against. The tests take map 1 with missions 1 and 2 as
    // listed, and the pairs 1/5 and 2/1 as not listed.
    test::OneLevelList levels;
    Owner owners[3];
    std::unique_ptr<LoopbackNetwork> network;

private:
    RulesFactory m_previousFactory = nullptr;
};

// Delivers one queue at a time, named by sender and then receiver, to show which delivery does the
// storing. DeliverAll alone would hide the order.
TEST_F(LobbyPeers, ANonHostsMapIsStoredEverywhereOnlyThroughTheHostsResend) {
    Send(1, new NetMsgSetGameMap(1));
    // Its own copy and the other member's: dropped.
    network->DeliverNext(1, 1, 1);
    network->DeliverNext(1, 2, 1);
    for (int32_t peer = 0; peer < 3; ++peer)
        EXPECT_EQ(Game(peer).selectedMap, 0u) << peer;
    // The host re-sends it; then every peer, the sender included, stores it.
    network->DeliverNext(1, 0, 1);
    // The host does not store on the member's message either: its own copy of the re-send is still
    // queued at this point.
    EXPECT_EQ(Game(0).selectedMap, 0u);
    // The re-send also goes back to peer 1, which dropped its first copy and needs this one to
    // store the map.
    EXPECT_EQ(network->Pending(0, 1), 1u);
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer)
        EXPECT_EQ(Game(peer).selectedMap, 1u) << peer;
}

// The first ready player starts the countdown and becomes the launcher, a second one leaves it
// running, and the last one sets it to zero.
TEST_F(LobbyPeers, ReadyToDeployStartsTheCountdownAndTheLastReadyEndsIt) {
    Send(1, new NetMsgReadyToDeploy(true));
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer) {
        EXPECT_EQ(Game(peer).launchCountdown, kDeployCountdownSeconds) << peer;
        EXPECT_EQ(Game(peer).launchingPlayer, 1) << peer;
    }
    // A value set by hand on the host, so that a restart to kDeployCountdownSeconds would show.
    Game(0).launchCountdown = 42.0f;
    // A clear flag never changes the countdown.
    Send(2, new NetMsgReadyToDeploy(false));
    // With player 0 ready, two of three are: not enough to end the countdown, and no reason to
    // restart it.
    Send(0, new NetMsgReadyToDeploy(true));
    network->DeliverAll();
    EXPECT_EQ(Game(0).launchCountdown, 42.0f);
    EXPECT_TRUE(Session(1).IsPlayerReadyToDeploy(0));
    EXPECT_FALSE(Session(1).IsPlayerReadyToDeploy(2));
    Send(2, new NetMsgReadyToDeploy(true));
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer) {
        EXPECT_EQ(Game(peer).launchCountdown, 0.0f) << peer;
        // The launcher stays player 1, who started the countdown, although player 2 was the last
        // to get ready.
        EXPECT_EQ(Game(peer).launchingPlayer, 1) << peer;
    }
}

TEST_F(LobbyPeers, ActivatingTheSelectedMissionKeepsTheReadyFlags) {
    Send(0, new NetMsgActivateMission(1, 2));
    network->DeliverAll();
    Send(1, new NetMsgReadyToDeploy(true));
    network->DeliverAll();
    // The same pair as before, now from another member, so nothing changes and player 1 stays
    // ready.
    Send(2, new NetMsgActivateMission(1, 2));
    network->DeliverAll();
    EXPECT_TRUE(Session(0).IsPlayerReadyToDeploy(1));
    // Nothing in this test advances time, so the countdown still has its exact starting value.
    EXPECT_EQ(Game(0).launchCountdown, kDeployCountdownSeconds);
    // Another mission of the same map is enough to clear the flags on all three peers; the map
    // need not change.
    Send(2, new NetMsgActivateMission(1, 1));
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer) {
        EXPECT_FALSE(Session(peer).IsPlayerReadyToDeploy(1)) << peer;
        EXPECT_EQ(network->Peer(peer).Setup().Game().missionID, 1) << peer;
    }
}

TEST_F(LobbyPeers, RelaunchAndTimedLaunchActOnTheHostsWord) {
    Send(2, new NetMsgRelaunch(1, 2));
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer) {
        // An assertion, because without a relaunch the list of selections may be empty and back()
        // on the next line would be undefined.
        ASSERT_EQ(owners[peer].relaunches, 1) << peer;
        EXPECT_EQ(owners[peer].selected.back(), std::make_pair(1u, 2u));
    }
    // Not everyone ready: the host re-sends nobody's relaunch.
    network->Peer(0).Setup().GetPlayer(1)->ready = false;
    // The flag was cleared in the host's setup alone, and the sender still sees everyone as ready.
    // That the sender's count stays at 1 shows that the host decides.
    Send(2, new NetMsgRelaunch(1, 1));
    network->DeliverAll();
    EXPECT_EQ(owners[2].relaunches, 1);
    // A timed launch from a member takes the member as its launcher.
    Send(1, new NetMsgTimedLaunch(1, 1, 30.0f, -1));
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer) {
        EXPECT_EQ(Game(peer).launchCountdown, 30.0f) << peer;
        // The message said -1 for the launcher; what is stored is the sender's player, 1.
        EXPECT_EQ(Game(peer).launchingPlayer, 1) << peer;
    }
    // Player 2 stops a countdown that player 1 began. A negative countdown means that none is
    // running, as in the message's default of -1.
    Send(2, new NetMsgStopTimedLaunch());
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer)
        EXPECT_LT(Game(peer).launchCountdown, 0.0f) << peer;
}

TEST_F(LobbyPeers, TheHostsPublicMatchSetsEveryPeersExpiryAndPatchLevel) {
    Send(0, new NetMsgPublicizeMatch(30.0f));
    Send(0, new NetMsgPatchVersion(4));
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer) {
        // The delay counts from the receiving peer's own clock, which does not move between
        // delivery and this check, so the sum can be compared exactly.
        EXPECT_EQ(network->Peer(peer).ExpiryTime(), network->Peer(peer).SessionClock() + 30.0) << peer;
        EXPECT_EQ(Game(peer).patchLevel, 4u) << peer;
    }
}

TEST_F(LobbyPeers, SyncLoadoutIsTakenFromTheHostOnly) {
    Loadout loadout;
    loadout.legsID = 1;
    loadout.chassisID = 2;
    // Starting from the empty outfit leaves the parts that are not set below at -1.
    DriverOutfit outfit = NetMsgSyncLoadout::EmptyOutfit();
    outfit.headID = 30;
    {
        test::TraceCapture capture;
        Send(1, new NetMsgSyncLoadout(1, loadout, outfit));
        network->DeliverAll();
        // Without a place to copy to, the call just tells whether the slot holds a loadout. The
        // second call asks the same with one and must agree.
        EXPECT_FALSE(OxilSetupData::GetPlayerLoadout(1, nullptr, network->Peer(2).Setup()));
        Loadout none;
        EXPECT_FALSE(OxilSetupData::GetPlayerLoadout(1, &none, network->Peer(2).Setup()));
    }
    // Where the slot has no record yet (the host's own copy included), it
    // takes one.
    network->Peer(0).Setup().GetPlayer(1)->extended.reset();
    // Peer 1 keeps its record, so the loop below covers both a slot that has one and a slot that
    // must first be given one.
    network->Peer(2).Setup().GetPlayer(1)->extended.reset();
    Send(0, new NetMsgSyncLoadout(1, loadout, outfit));
    network->DeliverAll();
    for (int32_t peer = 0; peer < 3; ++peer) {
        Loadout got;
        DriverOutfit gotOutfit;
        ASSERT_TRUE(OxilSetupData::GetPlayerLoadout(1, &got, network->Peer(peer).Setup())) << peer;
        ASSERT_TRUE(OxilSetupData::GetPlayerDriverOutfit(1, &gotOutfit, network->Peer(peer).Setup())) << peer;
        EXPECT_EQ(got.chassisID, 2);
        EXPECT_EQ(gotOutfit.headID, 30);
    }
    // FromPlayer reads the slot back.
    std::unique_ptr<NetMsgSyncLoadout> back(NetMsgSyncLoadout::FromPlayer(1, &network->Peer(2)));
    EXPECT_EQ(back->loadout.legsID, 1);
    EXPECT_EQ(back->outfit.headID, 30);
    // A slot without a loadout still yields a message, with -1 for its items, and not null.
    std::unique_ptr<NetMsgSyncLoadout> missing(NetMsgSyncLoadout::FromPlayer(3, &network->Peer(2)));
    EXPECT_EQ(missing->loadout.chassisID, -1);
    EXPECT_EQ(missing->outfit.headID, -1);
}

// Each hostile message changes nothing anywhere and logs one line.
TEST_F(LobbyPeers, HostileLobbyMessagesChangeNothing) {
    const float nan = std::nanf("");
    struct Row {
        const char* name;
        int32_t from;
        std::function<NetMessage*()> make;
    };
    // A valid loadout, so the row that sends it from a member can be refused for its sender alone.
    Loadout loadout;
    loadout.legsID = 1;
    loadout.chassisID = 2;
    DriverOutfit unknownOutfit = NetMsgSyncLoadout::EmptyOutfit();
    unknownOutfit.jacketID = 999;
    // A row should have one thing wrong. Bad values mostly come from the host, which may send for
    // any player, or from a member naming its own player. Slot 14 is the first after the weapon
    // slots 0 to 13, and 601 is one second over the limit.
    const Row rows[] = {
        {"a part message naming another player", 1, [] { return new NetMsgMechLegs(2, 1); }},
        {"a chassis message with a weapon id", 1, [] { return new NetMsgMechChassis(1, 10); }},
        {"a head message with -1", 1, [] { return new NetMsgDriverHead(1, -1); }},
        {"weapon slot -1", 1, [] { return new NetMsgMechWeapon(1, -1, 10); }},
        {"weapon slot 14", 1, [] { return new NetMsgMechWeapon(1, 14, 10); }},
        {"emplacement slot 4", 1, [] { return new NetMsgMechEmplacement(1, 4, -1); }},
        {"a part for no slot", 0, [] { return new NetMsgMechLegs(9, 1); }},
        {"a sync loadout from a member", 1, [=] { return new NetMsgSyncLoadout(1, loadout, NetMsgSyncLoadout::EmptyOutfit()); }},
        {"a sync loadout naming an unknown item", 0, [=] { return new NetMsgSyncLoadout(1, loadout, unknownOutfit); }},
        {"a NaN countdown", 0, [=] { return new NetMsgTimedLaunch(1, 1, nan, 0); }},
        {"a countdown beyond 600 s", 0, [] { return new NetMsgTimedLaunch(1, 1, 601.0f, 0); }},
        {"a launcher beyond the slots", 0, [] { return new NetMsgTimedLaunch(1, 1, 10.0f, 7); }},
        {"a mission not in the list", 0, [] { return new NetMsgRelaunch(1, 5); }},
        {"an activation not in the list", 1, [] { return new NetMsgActivateMission(2, 1); }},
        {"a patch level from a member", 1, [] { return new NetMsgPatchVersion(5); }},
        {"a public match from a member", 1, [] { return new NetMsgPublicizeMatch(10.0f); }},
        {"a NaN public-match delay", 0, [=] { return new NetMsgPublicizeMatch(nan); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The whole setup is written out on every peer, so a change to any field that it writes
        // shows, also on a peer the message was not about.
        std::vector<std::vector<uint8_t>> before;
        for (int32_t peer = 0; peer < 3; ++peer) {
            ArrayWriter writer(kMEMTAG_Network);
            ASSERT_TRUE(network->Peer(peer).Setup().Write(writer));
            before.emplace_back(writer.Bytes().Data(), writer.Bytes().Data() + writer.Bytes().Count());
        }
        // The expiry time belongs to the peer and not to its setup, so the bytes above would not
        // show a change.
        const double expiry = network->Peer(0).ExpiryTime();
        // Capturing starts before the send, so a refusal is seen whether it comes while sending or
        // on delivery.
        test::TraceCapture capture;
        Send(row.from, row.make());
        network->DeliverAll();
        EXPECT_EQ(network->PendingTotal(), 0u);
        for (int32_t peer = 0; peer < 3; ++peer) {
            ArrayWriter writer(kMEMTAG_Network);
            ASSERT_TRUE(network->Peer(peer).Setup().Write(writer));
            EXPECT_EQ(std::vector<uint8_t>(writer.Bytes().Data(), writer.Bytes().Data() + writer.Bytes().Count()),
                      before[size_t(peer)])
                << peer;
            EXPECT_EQ(owners[peer].relaunches, 0);
        }
        EXPECT_EQ(network->Peer(0).ExpiryTime(), expiry);
        EXPECT_TRUE(capture.Contains("refused"));
    }
}

// The lobby HUD's hooks, recorded: one process has one local HUD, so each
// peer's delivery reaches the same recorder.
class RecordingLobbyHud final : public LobbyHud {
public:
    // These answers are fixed and leave no trace. Of the hooks, just the map display and the
    // pending launch are recorded.
    int32_t GetItemSlotSize(int32_t) const override { return 0; }
    bool IsSlotValid(int32_t) const override { return false; }
    int32_t GetKeySlot(int32_t) const override { return -1; }
    void SetCurrentSlot(int32_t, bool) override {}
    void OnSetMapDisplay() override { calls.push_back("OnSetMapDisplay"); }
    void SetPendingLaunch(bool pending) override { calls.push_back(pending ? "pending" : "not pending"); }
    std::vector<std::string> calls;
};

TEST_F(LobbyPeers, TheMissionMessagesShowThePendingLaunchAndARefreshedMapDisplay) {
    RecordingLobbyHud hud;
    // The recorder is a local object, so the previous HUD must be put back before the test
    // returns.
    LobbyHud* previous = LobbyHud::SetLocal(&hud);
    using Calls = std::vector<std::string>;
    Send(2, new NetMsgActivateMission(1, 2));
    network->DeliverAll();
    // Round brackets make three copies of the text, one for each peer's delivery. The braces at
    // the end of the test list two different calls instead.
    EXPECT_EQ(hud.calls, Calls(3, "pending"));
    hud.calls.clear();
    Send(1, new NetMsgCancelMission());
    network->DeliverAll();
    EXPECT_EQ(hud.calls, Calls(3, "not pending"));
    // Only a display asking for a refresh reaches the HUD; both are stored.
    hud.calls.clear();
    Send(0, new NetMsgSetMapDisplay(1, 2, false));
    network->DeliverAll();
    EXPECT_TRUE(hud.calls.empty());
    EXPECT_EQ(Game(2).displayMission, 2u);
    Send(0, new NetMsgSetMapDisplay(1, 1, true));
    network->DeliverAll();
    EXPECT_EQ(hud.calls, Calls(3, "OnSetMapDisplay"));
    EXPECT_EQ(Game(2).displayMission, 1u);

    // Without a network session the peer acts on its own activation at
    // once and sends nothing.
    hud.calls.clear();
    SendActivateMission(network->Peer(1), 1, 1);
    EXPECT_EQ(network->PendingTotal(), 0u);
    // Peer 1 moves to mission 1 alone, while peer 2 keeps mission 2 from the activation that was
    // sent at the start.
    EXPECT_EQ(network->Peer(1).Setup().Game().missionID, 1);
    EXPECT_EQ(network->Peer(2).Setup().Game().missionID, 2);
    SendCancelMission(network->Peer(1));
    // One call of each kind and not three, since a single peer acted.
    EXPECT_EQ(hud.calls, (Calls{"pending", "not pending"}));
    LobbyHud::SetLocal(previous);
}

TEST_F(LobbyPeers, APartMessageIsResentOnlyForItsSendersOwnPlayer) {
    // No lobby rules here, so nothing is fitted: only the relay is seen.
    Send(1, new NetMsgMechWeapon(1, 2, 10));
    // Delivers to the host alone, so that its re-send can be seen waiting for peer 2 before
    // anything else moves.
    network->DeliverNext(1, 0, 1);
    EXPECT_EQ(network->Pending(0, 2), 1u);
    network->DeliverAll();
    // The host may send for anyone; members never re-send.
    Send(0, new NetMsgDriverHat(2, -1));
    network->DeliverAll();
    EXPECT_EQ(network->PendingTotal(), 0u);
}

}  // namespace
}  // namespace Yx
