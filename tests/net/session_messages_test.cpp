// The game session's messages: their byte forms, the authority check, the
// handlers' ranges and records on a session double, and handlers applied
// twice.
#include "net/session_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "core/stream.h"
#include "net/current_session.h"
#include "net/net_msg_exit_match.h"
#include "net/net_msg_input_delay.h"
#include "net/net_session.h"
#include "net/net_stat_row.h"
#include "net/rules_level_list.h"
#include "net/lobby_session_double.h"
#include "net/trace_warnings.h"
#include "net/wire_bytes.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::WireOf;

Array<uint8_t> ArrayOf(std::initializer_list<uint8_t> bytes) {
    Array<uint8_t> array;
    for (uint8_t byte : bytes)
        array.PushBack(byte);
    return array;
}

// One message and its complete bytes. The first byte is the message id and the second is 255 in
// each row; the body starts at the third. make hands over a new object that the caller must
// delete.
struct Golden {
    const char* name;
    std::function<NetMessage*()> make;
    Bytes bytes;
};

TEST(SessionMessages, EveryBodyHasItsExactBytesAndReadsBackTheSame) {
    // Numbers travel with the low byte first, and arrays and strings behind a four-byte count.
    // Rows named default leave the message as constructed, so they also pin the starting values,
    // such as the eight 0xFF bytes of an unset GUID.
    const Golden table[] = {
        {"setup data default", [] { return new NetMsgSetupData(); },
         {21, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"setup data",
         [] {
             auto* m = new NetMsgSetupData();
             m->setup = ArrayOf({1, 2});
             m->hostType = 3;
             m->joinType = 1;
             m->managerState = 2;
             return m;
         },
         {21, 255, 2, 0, 0, 0, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"set map", [] { return new NetMsgSetMap(0x01020304, 7); }, {22, 255, 4, 3, 2, 1, 7}},
        {"player info",
         [] {
             // The name's count is 3 because it includes the terminator, and each of its units
             // takes two bytes. The options are counted the same way with one byte per character,
             // so "x" has a count of 2. The level ids follow the extended data, and the
             // first-contact flag is the last byte; the large level list further down relies on
             // that place.
             auto* m = new NetMsgPlayerInfo();
             m->name = WString(u"Ab");
             m->guid = 0x1122334455667788ull;
             m->stats = ArrayOf({9});
             m->options = String("x");
             m->extended = ArrayOf({5, 6});
             m->levelIDs.PushBack(10);
             m->firstContact = 1;
             return m;
         },
         {23,  255, 3, 0, 0, 0, 'A', 0, 'b', 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 1, 0, 0,
          0,   9,   2, 0, 0, 0, 'x', 0, 0,   0, 0, 0, 2,    0,    0,    0,    5,    6,    1,    0,    0, 0, 10,
          0,   0,   0, 1}},
        {"player options",
         [] {
             auto* m = new NetMsgPlayerOptions();
             m->options = String("x");
             return m;
         },
         {24, 255, 2, 0, 0, 0, 'x', 0}},
        {"player guid default", [] { return new NetMsgPlayerGUID(); },
         {25, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"player stats",
         [] {
             auto* m = new NetMsgPlayerStats();
             m->stats = ArrayOf({1, 2});
             return m;
         },
         {26, 255, 2, 0, 0, 0, 1, 2}},
        {"player extended",
         [] {
             auto* m = new NetMsgPlayerExtended();
             m->extended = ArrayOf({3});
             return m;
         },
         {27, 255, 1, 0, 0, 0, 3}},
        {"team settings default", [] { return new NetMsgTeamSettings(); },
         {28, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"set slot", [] { return new NetMsgSetSlot(2, 5); }, {29, 255, 2, 0, 0, 0, 5, 0, 0, 0}},
        {"ai difficulty", [] { return new NetMsgAIDifficulty(3); }, {30, 255, 3, 0, 0, 0}},
        {"request team", [] { return new NetMsgRequestTeam(1, 0); }, {31, 255, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"assign team", [] { return new NetMsgAssignTeam(2, 1); }, {32, 255, 2, 0, 0, 0, 1, 0, 0, 0}},
        {"swap teams", [] { return new NetMsgSwapTeams(1, 0, 2, 1); },
         {33, 255, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}},
        {"set mute", [] { return new NetMsgSetMute(2, 1); }, {34, 255, 2, 0, 0, 0, 1}},
        {"find sessions", [] { return new NetMsgFindSessions(4, 2); }, {35, 255, 4, 0, 0, 0, 2, 0, 0, 0}},
        {"stop find", [] { return new NetMsgStopFind(); }, {36, 255}},
        {"new session", [] { return new NetMsgNewSession(0x0000000200000001ull); },
         {37, 255, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"set expiration", [] { return new NetMsgSetExpiration(1.0f); }, {38, 255, 0, 0, 0x80, 0x3F}},
        {"match expired", [] { return new NetMsgMatchExpired(); }, {39, 255}},
        {"join failed", [] { return new NetMsgJoinFailed(0x0A0B0C0D01020304ull); },
         {40, 255, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}},
        {"exit match", [] { return new NetMsgExitMatch(); }, {41, 255}},
        {"mutate type",
         [] {
             // The byte order differs from the order of these assignments: host type, then the
             // single-team byte, then the set-up with its count.
             auto* m = new NetMsgMutateType();
             m->hostType = 5;
             m->singleTeam = 1;
             m->setup = ArrayOf({7});
             return m;
         },
         {42, 255, 5, 0, 0, 0, 1, 1, 0, 0, 0, 7}},
        {"ready", [] { return new NetMsgReady(1); }, {43, 255, 1}},
        {"pre-launch", [] { return new NetMsgPreLaunch(0x4100); }, {44, 255, 0, 0x41, 0, 0}},
        {"launch", [] { return new NetMsgLaunch(5, 0x4000); }, {45, 255, 5, 0, 0, 0, 0, 0x40, 0, 0}},
        {"start nd sim", [] { return new NetMsgStartNDSim(1); }, {46, 255, 1}},
        {"input delay", [] { return new NetMsgInputDelay(4); }, {47, 255, 4, 0, 0, 0}},
        {"seed", [] { return new NetMsgSeed(0xDEADBEEF); }, {48, 255, 0xEF, 0xBE, 0xAD, 0xDE}},
    };
    uint32_t ids = 0;
    for (const Golden& row : table) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<NetMessage> message(row.make());
        ids |= 0u;
        EXPECT_EQ(WireOf(*message), row.bytes);
        // Reading goes through the same entry point as arriving data, so it tests the id lookup as
        // well as the body. Comparing the bytes written again covers each field that travels,
        // without naming the fields here.
        std::unique_ptr<NetMessage> read(
            NetMessage::CreateFrom(row.bytes.data(), row.bytes.size(), 0, kNetChannel_Immediate));
        // Stops the whole test, because the lines below use the object.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Id(), message->Id());
        EXPECT_EQ(WireOf(*read), row.bytes);
        // A body cut anywhere is refused.
        if (row.bytes.size() > 2) {
            // Messages of two bytes have no body to shorten. For the others the last byte is
            // dropped, and the capture takes the log lines that the refusal may write.
            test::TraceCapture quiet;
            EXPECT_EQ(NetMessage::CreateFrom(row.bytes.data(), row.bytes.size() - 1, 0, kNetChannel_Immediate),
                      nullptr);
        }
    }
    // Every id 21-48 is registered.
    for (uint32_t id = kNetMsg_SetupData; id <= kNetMsg_Seed; ++id)
        EXPECT_TRUE(NetMessageRegistry::IsRegistered(uint8_t(id))) << id;
}

// Three levels with the ids 10, 20 and 30, where only 30 has a determinism of 1. The tests lean on
// these numbers: 20 is a map that can be launched in lock-step, 30 starts without it, 99 is
// unknown, and four level ids are one more than there are levels.
class LevelsDouble : public RulesLevelList {
public:
    uint32_t LevelCount() const override { return 3; }
    uint32_t LevelIdAt(uint32_t index) const override { return 10 * (index + 1); }
    bool Contains(uint32_t id) const override { return id == 10 || id == 20 || id == 30; }
    // Fills in the level even for an unknown id; the return value alone tells whether it exists.
    bool FindLevel(uint32_t id, RulesLevelInfo& level) const override {
        level.levelId = id;
        level.determinism = id == 30 ? 1 : 0;
        return Contains(id);
    }
};

// A session seen from member 1, with player 0 as host and slots 0 to 2 waiting as pending humans.
// Tests that need the host's side set session.local to 0. What the handlers ask of the manager is
// recorded as short texts, which tests look up with Has or collect with Take.
class SessionHandlers : public ::testing::Test {
protected:
    SessionHandlers() : callbacks(manager) {
        // The level list is set for the whole process, so the former one is kept and put back in
        // the destructor; otherwise later tests would use a list that died with this fixture.
        m_previousList = SetRulesLevelList(&levels);
        session.SetSessionCallbacks(&callbacks);
        manager.stack.push_back(&session);
        manager.current = &session;
        session.local = 1;  // a member; player 0 hosts
        for (int32_t i = 0; i < 3; ++i)
            session.Setup().SetPlayerKind(i, kST_PendingHuman);
    }
    ~SessionHandlers() override {
        session.SetSessionCallbacks(nullptr);
        SetRulesLevelList(m_previousList);
    }
    // Delivers a message made by make from sender; answers whether the
    // authority check let it through.
    bool From(int32_t sender, NetMessage* message) {
        // Takes over the message and deletes it on return, whatever the outcome. That is why each
        // delivery needs a freshly made one.
        std::unique_ptr<NetMessage> owned(message);
        return session.Deliver(*owned, sender);
    }

    LevelsDouble levels;
    test::ManagerDouble manager;
    test::ManagedCallbacks callbacks;
    test::LobbySessionDouble session;

private:
    const RulesLevelList* m_previousList = nullptr;
};

// Each message that needs the host, sent by a member, changes nothing and
// is logged; the same message from the host takes effect.
TEST_F(SessionHandlers, HostMessagesFromAMemberAreRefusedAndFromTheHostApplied) {
    // Each row is sent twice, first by player 2 and then by the host, and applied must turn from
    // false to true between the two. Checking it after the refusal also shows that the state did
    // not hold beforehand, so the second check cannot pass by accident.
    struct Row {
        const char* name;
        std::function<NetMessage*()> make;
        std::function<bool()> applied;
    };
    NetMsgSetupData* setupBody = nullptr;
    test::LobbySessionDouble source;
    // Gives the set-up to be sent a map that the session's own does not have yet, so its arrival
    // can be seen.
    source.Setup().Game().mapID = 20;
    // The rows share one session and run in this order, so effects add up. The set-up row leaves
    // map 20 in place, and the launch row needs a map that the level list knows. In the swap row
    // player 0 ends on team 1, the team named for player 1.
    const Row rows[] = {
        {"setup data",
         [&] {
             setupBody = new NetMsgSetupData(source.Setup(), 1, 0, 2);
             return setupBody;
         },
         [&] { return session.Setup().Game().mapID == 20; }},
        {"set slot", [] { return new NetMsgSetSlot(3, kST_ActiveAI); },
         [&] { return session.Setup().GetPlayerKind(3) == kST_ActiveAI; }},
        {"assign team", [] { return new NetMsgAssignTeam(2, 1); }, [&] { return session.Setup().GetTeam(2) == 1; }},
        {"swap teams", [] { return new NetMsgSwapTeams(0, 0, 1, 1); },
         [&] { return session.Setup().GetTeam(0) == 1; }},
        {"find sessions", [] { return new NetMsgFindSessions(4, 1); }, [&] { return manager.Has("find 4 1"); }},
        {"new session", [] { return new NetMsgNewSession(77); }, [&] { return manager.Has("join 77"); }},
        {"set expiration", [] { return new NetMsgSetExpiration(60.0f); },
         [&] { return session.ExpiryTime() == 60.0; }},
        {"match expired", [] { return new NetMsgMatchExpired(); }, [&] { return session.failed == 18; }},
        {"mutate type",
         [&] {
             auto* m = new NetMsgMutateType(5, 1, source.Setup());
             return m;
         },
         [&] { return manager.Has("host type 5 single"); }},
        {"launch", [] { return new NetMsgLaunch(5, kLaunch_HostInputDelay); },
         [&] { return manager.Has("lockstep 5"); }},
        {"start nd sim", [] { return new NetMsgStartNDSim(1); }, [&] { return manager.Has("start game compact"); }},
        {"seed", [] { return new NetMsgSeed(1234); }, [&] { return session.Setup().Game().userValue == 1234; }},
        {"pre-launch", [] { return new NetMsgPreLaunch(kLaunch_SyncTracing); },
         [&] { return session.SyncTracing(); }},
    };
    session.hostType = kHT_PartyMatch;  // the pre-launch acts in a party match
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> before = session.SetupBytes();
        // Empties the record, so that a text left by an earlier row cannot satisfy this one.
        manager.Take();
        {
            test::TraceCapture capture;
            EXPECT_FALSE(From(2, row.make()));
            // Exactly one warning: a refusal must be logged, but not once per check it fails.
            EXPECT_EQ(test::CountWarnings(capture), 1);
            EXPECT_TRUE(capture.Contains("from player 2"));
        }
        // Compares the whole set-up in its byte form, so a change to a field that the row does not
        // look at is noticed too.
        EXPECT_EQ(session.SetupBytes(), before);
        EXPECT_FALSE(row.applied());
        EXPECT_TRUE(From(0, row.make()));
        EXPECT_TRUE(row.applied());
    }
}

TEST_F(SessionHandlers, OwnSlotMessagesActOnlyForTheirSender) {
    // The name and identity go to the sender's slot; a body GUID that is
    // not the connection's is ignored.
    session.guids[2] = 555;
    // The body claims GUID 999 while the connection's is 555. The name is taken and 555 is stored,
    // so a player cannot pass for another by what it writes in a message.
    auto* info = new NetMsgPlayerInfo();
    info->name = WString(u"Two");
    info->guid = 999;
    EXPECT_TRUE(From(2, info));
    EXPECT_EQ(session.Setup().GetPlayerName(2), WString(u"Two"));
    EXPECT_EQ(session.Setup().GetPlayerGUID(2), 555u);
    // This message carries the default GUID of all 0xFF bytes, which is ignored in the same way.
    EXPECT_TRUE(From(2, new NetMsgPlayerGUID()));
    EXPECT_EQ(session.Setup().GetPlayerGUID(2), 555u);

    // A member asks for a team only for itself; the host for anyone.
    {
        test::TraceCapture capture;
        // Player 2 names player 1 here. The authority check stops it before the handler, so the
        // requested team below is still -1, its unset value.
        EXPECT_FALSE(From(2, new NetMsgRequestTeam(1, 1)));
        EXPECT_TRUE(capture.Contains("names another player"));
    }
    EXPECT_EQ(session.Setup().GetPlayer(1)->requestedTeam, -1);
    EXPECT_TRUE(From(0, new NetMsgRequestTeam(1, 1)));
    EXPECT_EQ(session.Setup().GetPlayer(1)->requestedTeam, 1);

    // An unknown sender is refused.
    test::TraceCapture capture;
    // A sender of -1 belongs to no slot, so even a message that needs no host is refused.
    EXPECT_FALSE(From(-1, new NetMsgReady(1)));
    EXPECT_TRUE(capture.Contains("no player"));
}

// The sender has the right to send each of these, and the bodies are well formed; it is the values
// that are out of range. So the authority check is no help, and the handlers themselves must
// refuse them before they change anything.
TEST_F(SessionHandlers, HostileBodiesAreRefusedWithTheSetUpUnchanged) {
    NetStatRowList stats;
    NetStatRow row;
    row.SetValue(1, NetTypedParam());
    stats.Merge(row);
    ArrayWriter statsWriter;
    ASSERT_TRUE(stats.Serialize(statsWriter));
    // One valid row list with its last byte removed. The array that carries it in the message is
    // intact, so the damage only shows when the handler reads the rows inside.
    Array<uint8_t> cutStats = statsWriter.Bytes();
    cutStats.Resize(cutStats.Count() - 1);

    test::LobbySessionDouble other;
    // Six slots and three teams, against four and two in the session. The set-up is valid in
    // itself but does not fit this one.
    other.Setup().SetCounts(6, 3);
    other.Setup().EnsureAllocated();

    struct Hostile {
        const char* name;
        int32_t sender;
        std::function<NetMessage*()> make;
    };
    // The reader is set for the whole process and is put back after the loop. It stores the text
    // before it answers, so the handler has to go by the answer and not by whether something was
    // stored.
    const PlayerOptionsReader previous = SetPlayerOptionsReader([](const String& text, String& stored) {
        stored = text;
        return text.Length() < 4;  // refuses long texts, as a parser refuses bad ones
    });
    const Hostile rows[] = {
        {"slot kind 8", 0, [] { return new NetMsgSetSlot(1, 8); }},
        {"slot kind 9", 0, [] { return new NetMsgSetSlot(1, 9); }},
        {"slot 40", 0, [] { return new NetMsgSetSlot(40, 1); }},
        {"team 40", 0, [] { return new NetMsgAssignTeam(1, 40); }},
        {"swap to team 40", 0, [] { return new NetMsgSwapTeams(1, 40, 2, 0); }},
        {"swap with slot 9", 0, [] { return new NetMsgSwapTeams(1, 0, 9, 1); }},
        {"expiry NaN", 0, [] { return new NetMsgSetExpiration(std::numeric_limits<float>::quiet_NaN()); }},
        {"expiry infinite", 0, [] { return new NetMsgSetExpiration(std::numeric_limits<float>::infinity()); }},
        {"expiry two hours", 0, [] { return new NetMsgSetExpiration(7200.0f); }},
        {"setup of other counts", 0, [&] { return new NetMsgSetupData(other.Setup(), 1, 0, 0); }},
        {"setup host type 7", 0, [&] { return new NetMsgSetupData(session.Setup(), 7, 0, 0); }},
        {"setup manager state 5", 0, [&] { return new NetMsgSetupData(session.Setup(), 1, 0, 5); }},
        {"mutate to other counts", 0, [&] { return new NetMsgMutateType(3, 0, other.Setup()); }},
        {"cut statistics", 2,
         [&] {
             auto* m = new NetMsgPlayerStats();
             m->stats = cutStats;
             return m;
         }},
        {"cut statistics in the information", 2,
         [&] {
             // The name is good and the statistics are not. If the handler stored fields as it
             // went, "Evil" would stay in the slot; everything has to be checked before the first
             // change.
             auto* m = new NetMsgPlayerInfo();
             m->name = WString(u"Evil");
             m->stats = cutStats;
             return m;
         }},
        {"options the reader refuses", 2,
         [] {
             auto* m = new NetMsgPlayerInfo();
             m->name = WString(u"Evil");
             m->options = String("long options");
             return m;
         }},
        {"more level ids than levels", 2,
         [] {
             // Level 10 exists, so each id is valid alone; the list is refused for having four
             // entries where the level list has three.
             auto* m = new NetMsgPlayerInfo();
             for (uint32_t i = 0; i < 4; ++i)
                 m->levelIDs.PushBack(10);
             return m;
         }},
        {"unknown map", 2, [] { return new NetMsgSetMap(99, 0); }},
    };
    for (const Hostile& hostile : rows) {
        SCOPED_TRACE(hostile.name);
        const std::vector<uint8_t> before = session.SetupBytes();
        const double expiry = session.ExpiryTime();
        manager.Take();
        test::TraceCapture capture;
        // The answer is not checked, because it only tells whether the authority check passed. The
        // refusal shows in the unchanged state and in the log.
        From(hostile.sender, hostile.make());
        EXPECT_EQ(session.SetupBytes(), before);
        // Also catches a stored NaN, which would not compare equal to anything.
        EXPECT_EQ(session.ExpiryTime(), expiry);
        EXPECT_FALSE(manager.Has("host type 3"));
        EXPECT_GE(test::CountWarnings(capture), 1);
    }
    SetPlayerOptionsReader(previous);

    // A level-id list of 100,000 never reaches a handler: the reader refuses
    // it before it sizes anything.
    ArrayWriter writer;
    NetMsgPlayerInfo huge;
    huge.WriteTo(writer);
    Bytes bytes(writer.Bytes().begin(), writer.Bytes().end());
    // The level-id count sits before the last byte (first contact).
    const uint32_t count = 100000;
    // With no level ids the body ends in a four-byte count of 0 and the first-contact byte, so the
    // count starts five bytes before the end. The loop writes 100000 as A0 86 01 00, low byte
    // first.
    const size_t at = bytes.size() - 5;
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(count >> (8 * i));
    test::TraceCapture capture;
    EXPECT_EQ(NetMessage::CreateFrom(bytes.data(), bytes.size(), 0, kNetChannel_Immediate), nullptr);
}

// A handler that toggled or counted would pass the first time and fail the second. The messages
// therefore have to state the result: a swap names the teams as well as the slots, so its second
// copy does not swap the players back.
TEST_F(SessionHandlers, LoopbackMessagesAppliedTwiceLeaveTheSameSetUp) {
    session.local = 0;  // the host sends and applies at once, then its copy comes back
    // Gives the host's own connection an identity, since the GUID is taken from the connection and
    // not from the body.
    session.guids[0] = 42;
    struct Row {
        const char* name;
        std::function<NetMessage*()> make;
    };
    const Row rows[] = {
        {"player info",
         [] {
             auto* m = new NetMsgPlayerInfo();
             m->name = WString(u"Host");
             m->options = String("ab");
             m->levelIDs.PushBack(20);
             m->firstContact = 1;
             return m;
         }},
        {"player options",
         [] {
             auto* m = new NetMsgPlayerOptions();
             m->options = String("cd");
             return m;
         }},
        {"player guid", [] { return new NetMsgPlayerGUID(); }},
        {"player stats", [] { return new NetMsgPlayerStats(); }},
        {"player extended", [] { return new NetMsgPlayerExtended(); }},
        {"assign team", [] { return new NetMsgAssignTeam(1, 1); }},
        {"swap teams", [] { return new NetMsgSwapTeams(0, 1, 1, 0); }},
        {"set expiration", [] { return new NetMsgSetExpiration(30.0f); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The state after the first delivery is the reference, not the state before it; whether
        // the message has any effect is tested elsewhere.
        From(0, row.make());
        const std::vector<uint8_t> once = session.SetupBytes();
        const double expiry = session.ExpiryTime();
        const int32_t kind = session.Setup().GetPlayerKind(0);
        From(0, row.make());
        EXPECT_EQ(session.SetupBytes(), once);
        EXPECT_EQ(session.ExpiryTime(), expiry);
        EXPECT_EQ(session.Setup().GetPlayerKind(0), kind);
    }
}

TEST_F(SessionHandlers, ReadyAndFirstContactAnswerOnce) {
    // A second unchanged ready has no effect at all.
    EXPECT_TRUE(From(2, new NetMsgReady(1)));
    EXPECT_TRUE(manager.Has("ready 2"));
    manager.Take();
    EXPECT_TRUE(From(2, new NetMsgReady(1)));
    // Nothing at all may be recorded: the handler acts on a change of the ready state, not on the
    // message.
    EXPECT_TRUE(manager.Take().empty());

    // A first contact from a pending player is answered to it alone and
    // makes it a current human; a second one only stores the data.
    session.Setup().SetPlayerKind(1, kST_Human);
    // Makes a new message for each call, since From deletes the one it is given.
    auto contact = [] {
        auto* m = new NetMsgPlayerInfo();
        m->name = WString(u"Two");
        m->firstContact = 1;
        return m;
    };
    EXPECT_TRUE(From(2, contact()));
    // The answer is this player's own information, sent to player 2 alone and not to the whole
    // session.
    ASSERT_EQ(session.toPlayer.size(), 1u);
    EXPECT_EQ(session.toPlayer[0].id, kNetMsg_PlayerInfo);
    EXPECT_EQ(session.toPlayer[0].player, 2);
    EXPECT_EQ(session.Setup().GetPlayerKind(2), int32_t(kST_Human));
    EXPECT_TRUE(manager.Has("mute 2 off"));
    // Player 2 is a current human by now and no longer pending, so the flag in this second message
    // brings no further answer and the count stays at 1.
    EXPECT_TRUE(From(2, contact()));
    EXPECT_EQ(session.toPlayer.size(), 1u);
}

TEST_F(SessionHandlers, TeamRequestsSwapAssignOrWait) {
    // Only the host decides on teams, so the session takes its part here.
    session.local = 0;
    SetupData& setup = session.Setup();
    // Team size 2 of 4 slots and 2 teams: team 1 holds 1 and 2.
    setup.SetTeam(0, 0);
    setup.SetTeam(1, 1);
    setup.SetTeam(2, 1);
    ASSERT_EQ(setup.GetTeamSize(), 2u);
    // Full team, nobody to swap with: only the request is noted.
    EXPECT_TRUE(From(0, new NetMsgRequestTeam(0, 1)));
    // The wish is kept although nothing is sent: team 1 already has players 1 and 2, its full size
    // of 2. The next request depends on this note.
    EXPECT_EQ(setup.GetPlayer(0)->requestedTeam, 1);
    EXPECT_EQ(session.CountSent(kNetMsg_AssignTeam) + session.CountSent(kNetMsg_SwapTeams), 0);
    // Player 2 asks for team 0: the host swaps the two.
    EXPECT_TRUE(From(2, new NetMsgRequestTeam(2, 0)));
    // Player 0 sits in team 0 and wants team 1, and player 2 is the reverse, so the two wishes
    // meet. One swap message is sent and the host's own set-up changes at once.
    ASSERT_EQ(session.CountSent(kNetMsg_SwapTeams), 1);
    EXPECT_EQ(setup.GetTeam(0), 1);
    EXPECT_EQ(setup.GetTeam(2), 0);
    // An assignment that would overfill a team puts the player on the other.
    setup.SetTeam(3, 0);
    setup.SetPlayerKind(3, kST_ActiveAI);
    // Team 0 now holds players 2, 3 and 1, with slot 3 counted as an active AI, while player 0 is
    // alone in team 1.
    setup.SetTeam(1, 0);
    EXPECT_TRUE(From(0, new NetMsgAssignTeam(0, 0)));
    // The request for team 0 is remembered even though the player is placed on team 1, so the wish
    // and the actual team may differ.
    EXPECT_EQ(setup.GetPlayer(0)->requestedTeam, 0);
    EXPECT_EQ(setup.GetTeam(0), 1);
}

TEST_F(SessionHandlers, MuteActsOnlyOnTheNamedPlayer) {
    // The local player is 1, so a mute that names player 3 is none of this session's business: it
    // passes the authority check and then does nothing. The second message names player 1 and
    // takes effect, recorded on the sender's slot.
    EXPECT_TRUE(From(2, new NetMsgSetMute(3, 1)));
    EXPECT_FALSE(session.Setup().GetPlayer(2)->mutesLocal);
    EXPECT_TRUE(manager.Take().empty());
    EXPECT_TRUE(From(2, new NetMsgSetMute(1, 1)));
    EXPECT_TRUE(session.Setup().GetPlayer(2)->mutesLocal);
    EXPECT_TRUE(manager.Has("voice 2"));
}

TEST_F(SessionHandlers, LaunchesKeepTheirRangesAndSeedsComeBeforeThem) {
    // A level without lock-step starts without a gateway, flags untouched.
    session.Setup().Game().mapID = 30;
    // The launch asks for sync tracing and a delay of 5, but level 30 uses neither, so the flag
    // must stay off and the delay must not appear in the record.
    EXPECT_TRUE(From(0, new NetMsgLaunch(5, kLaunch_SyncTracing)));
    EXPECT_EQ(manager.Take(), std::vector<std::string>{"start game compact"});
    EXPECT_FALSE(session.SyncTracing());
    // A map the list lacks launches nothing.
    session.Setup().Game().mapID = 99;
    {
        test::TraceCapture capture;
        // From answers true because the host may send a launch; the handler then gives up on the
        // unknown map and says so in the log.
        EXPECT_TRUE(From(0, new NetMsgLaunch(5, 0)));
        EXPECT_TRUE(capture.Contains("not in the level list"));
    }
    EXPECT_TRUE(manager.Take().empty());
    // The delay is held to 30 ticks; unknown flag bits are dropped.
    session.Setup().Game().mapID = 10;
    // The delay of 500 is cut to 30, not refused, and the top flag bit is dropped while the known
    // flag beside it still counts. The exact record also fixes the order, entering the match
    // before lock-step begins.
    EXPECT_TRUE(From(0, new NetMsgLaunch(500, kLaunch_HostInputDelay | 0x80000000u)));
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"enter match", "lockstep 30"}));
    EXPECT_TRUE(session.HostInputDelayFlag());
    // A seed after the launch is refused: the match already started.
    session.state = kNSS_InGame;
    session.Setup().Game().userValue = 5;
    test::TraceCapture capture;
    // The seed would change the starting value of a match that is already running, so 5 has to
    // survive although the sender is the host.
    EXPECT_TRUE(From(0, new NetMsgSeed(6)));
    EXPECT_EQ(session.Setup().Game().userValue, 5u);
    EXPECT_TRUE(capture.Contains("past its launch"));
}

// Rules that hold entities for players 1 and 3.
class HoldingRules : public SessionRules {
public:
    // Answers true so that the level rules can be created and the session has something to ask
    // about its players.
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
    bool HoldsLivePlayer(int32_t player) const override { return player == 1 || player == 3; }
};

// Kept outside the test because the factory that fills it is a plain function with no object of
// its own.
std::vector<int32_t> g_syncRequests;
// Notes the player named by each sync request and returns null, so no message is made and the test
// sees only which players were asked about.
NetMessage* RecordSyncRequest(const SessionRequest& request) {
    if (request.kind == SessionRequest::kSyncRequest)
        g_syncRequests.push_back(request.a);
    return nullptr;
}

// A new host asks for the drop of the players whose entities the rules
// still hold but whose connections are gone; a member, a party or a
// session without a running level asks nothing.
TEST_F(SessionHandlers, ALateJoinSyncNamesTheHeldPlayersWhoAreGone) {
    // The rules and message factories and the current session belong to the whole process, so
    // their former values are kept here and put back at the end.
    const RulesFactory previousRules = SetRulesFactory([](int32_t) -> SessionRules* { return new HoldingRules; });
    const SessionMessageFactory previousFactory = SetSessionMessageFactory(&RecordSyncRequest);
    GameSession* previous = GetCurrentGameSession();
    session.local = 0;
    ASSERT_TRUE(session.CreateLevelRules(0));
    // The rules hold players 1 and 3. Player 1 is among the three connected, which leaves 3 as the
    // one held but gone, and so the single expected request.
    session.connected = 3;  // players 0-2 connected: 3 is gone
    // The first row is the only one that meets all the conditions; each of the others changes one
    // of them and expects no request.
    struct Row {
        const char* name;
        bool current;
        int32_t local;
        int32_t hostType;
        std::vector<int32_t> expected;
    } rows[] = {
        {"the host", true, 0, kHT_Private, {3}},
        {"a member", true, 1, kHT_Private, {}},
        {"a party", true, 0, kHT_Party, {}},
        {"no running level", false, 0, kHT_Private, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_syncRequests.clear();
        // Without a current session no level counts as running, even though this session still has
        // its rules.
        SetCurrentGameSession(row.current ? &session : nullptr);
        session.local = row.local;
        session.hostType = row.hostType;
        session.RequestLateJoinSync();
        EXPECT_EQ(g_syncRequests, row.expected);
    }
    SetCurrentGameSession(previous);
    session.LeaveGame();
    SetSessionMessageFactory(previousFactory);
    SetRulesFactory(previousRules);
}

}  // namespace
}  // namespace Yx
