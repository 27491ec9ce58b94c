/*
 * Runs several NetSession objects against one another in one process and checks that they agree on
 * players, host, state and reason. A SessionWorld holds the peers with their sockets and recording
 * owners; messages travel as a test steps the world, and 64 frames stand for one second. A test
 * usually forms a session, empties an owner's lines with Take, provokes one event, runs some
 * frames and compares states and lines. A line such as "left 2 19 here" gives the player's index,
 * the reason and the side that ended the link: "here" for this peer, "there" for the far one.
 */
#include "net/net_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/game_session.h"
#include "net/net_msg_input_delay.h"
#include "net/net_session_messages.h"
#include "net/session_double.h"
#include "net/session_world.h"
#include "net/trace_warnings.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::SessionWorld;
using Lines = std::vector<std::string>;

TEST(NetSession, ThreePeersShareOneTableAfterTheHandshake) {
    for (const HostType type : {kHT_LAN, kHT_Private}) {
        SCOPED_TRACE(type);
        test::TraceCapture capture;
        SessionWorld world;
        world.Form(3, type);
        for (int peer = 0; peer < 3; ++peer) {
            SCOPED_TRACE(peer);
            const NetSession& session = world.Session(peer);
            EXPECT_EQ(session.GetState(), kNSS_Lobby);
            EXPECT_EQ(session.HostIndex(), 0);
            EXPECT_EQ(session.LocalIndex(), peer);
            EXPECT_EQ(session.OwnerKey(), world.Session(0).OwnerKey());
            // Three players are present, yet the table keeps its minimum size; slots beyond index
            // 2 are simply free.
            EXPECT_EQ(session.Players().Size(), NetSession::kMinTableSize);
            for (int index = 0; index < 3; ++index) {
                ASSERT_NE(session.GetPlayerGUID(index), nullptr);
                EXPECT_EQ(*session.GetPlayerGUID(index), world.Id(index));
                EXPECT_TRUE(session.Players().Peer(index)->hasAddress);
            }
            int joined = 0;
            // Counting by prefix also catches a "joined" line for an unexpected index. Together
            // with the count per index below, a total of three means one line for each player, the
            // local one included.
            for (const std::string& line : world.Owner(peer).lines)
                joined += line.rfind("joined", 0) == 0 ? 1 : 0;
            EXPECT_EQ(joined, 3);
            for (int index = 0; index < 3; ++index)
                EXPECT_EQ(world.Owner(peer).Count("joined " + std::to_string(index)), 1) << index;
            EXPECT_EQ(world.Owner(peer).Count("local registered"), 1);
        }
        EXPECT_EQ(test::CountWarnings(capture), 0);
    }
}

TEST(NetSession, JoinRefusesSessionsItCannotEnter) {
    // The player count is checked against the maximum before anything is sent: 16 of 16 and 1 of 1
    // are full for a platform lobby, and 0 players make it not joinable. A local session of one
    // gets kNSR_NoDescription instead, although its counts are also 1 of 1.
    const struct {
        const char* what;
        HostType type;
        uint32_t maxPlayers;
        uint32_t players;
        int32_t reason;
    } cases[] = {
        {"a platform lobby without players", kHT_Private, 4, 0, kNSR_NotJoinable},
        {"a full platform lobby", kHT_Public, 16, 16, kNSR_Full},
        {"a full platform lobby of one", kHT_Private, 1, 1, kNSR_Full},
        {"a local session of one", kHT_LAN, 1, 1, kNSR_NoDescription},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionWorld world;
        world.AddPeer();
        NetSessionInfo description = SessionWorld::HostedDescription(c.type, c.maxPlayers);
        description.playerCount = c.players;
        description.regInfo.id = test::kKeyA;
        // These refusals are immediate: no frame runs, and the same reason comes back from Join
        // and stays readable through GetReason.
        EXPECT_EQ(world.Session(0).Join(description), c.reason);
        EXPECT_EQ(world.Session(0).GetState(), kNSS_Failed);
        EXPECT_EQ(world.Session(0).GetReason(), c.reason);
    }
}

TEST(NetSession, AFullSessionRefusesBeforeItsOwnerIsAsked) {
    SessionWorld world;
    world.Form(2, kHT_LAN, 2);
    // The one call so far was for peer 1 during Form; the host's own entry asks nobody. It is the
    // baseline for the count after the refused join.
    EXPECT_EQ(world.Owner(0).checkJoinableCalls, 1);
    world.AddPeer();
    // Join returns 0 here because the refusal comes from the host some frames later, so the test
    // has to wait for the failed state instead of checking the return value.
    ASSERT_EQ(world.Session(2).Join(world.Advertised(0)), 0);
    ASSERT_TRUE(world.RunUntil([&] { return world.Session(2).GetState() == kNSS_Failed; }));
    EXPECT_EQ(world.Session(2).GetReason(), kNSR_Full);
    // Still 1: a host with two of two places taken answers kNSR_Full itself. Asking the owner
    // first would raise this to 2.
    EXPECT_EQ(world.Owner(0).checkJoinableCalls, 1);
    EXPECT_EQ(world.Session(0).Players().PresentCount(), 2u);
}

TEST(NetSession, TheOwnersVerdictRefusesANewcomer) {
    SessionWorld world;
    world.AddPeer();
    world.AddPeer();
    world.Host(0);
    // The session has room, so the host does consult its owner, and the verdict set here travels
    // back to become the joiner's own reason.
    world.Owner(0).joinVerdict = kNSR_InGame;
    ASSERT_EQ(world.Session(1).Join(world.Advertised(0)), 0);
    ASSERT_TRUE(world.RunUntil([&] { return world.Session(1).GetState() == kNSS_Failed; }));
    EXPECT_EQ(world.Session(1).GetReason(), kNSR_InGame);
    EXPECT_EQ(world.Owner(0).checkJoinableCalls, 1);
}

// Each side of a join compares the other's compatibility values with its
// own: a difference leaves the joiner failed with reason 26 and both sides
// with the same text (the host's values first), logged as an error; values
// that match in another order admit the joiner.
TEST(NetSession, AJoinerWhoseCompatibilityValuesDifferIsRefusedOnBothSides) {
    const CompatValues host = {{String("game data"), String("packs A"), 0xA}, {String("game build"), String("b1"), 1}};
    struct Case {
        const char* name;
        CompatValues joiner;
    };
    // In the last case "game data" carries the text "x" where the host has "packs A", but the same
    // number 0xA. To count as the same, values must be paired by name and judged by number, with
    // the text serving the message.
    const Case cases[] = {
        {"other data", {{String("game data"), String("packs B"), 0xB}, {String("game build"), String("b1"), 1}}},
        {"a value missing", {{String("game build"), String("b1"), 1}}},
        {"a value more",
         {{String("game data"), String("packs A"), 0xA},
          {String("game build"), String("b1"), 1},
          {String("processor"), String("fma"), 7}}},
        {"the same in another order",
         {{String("game build"), String("b1"), 1}, {String("game data"), String("x"), 0xA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld world;
        world.AddPeer();
        world.AddPeer();
        world.Session(0).SetCompatValues(host);
        world.Session(1).SetCompatValues(c.joiner);
        world.Host(0);
        // CompatMismatch picks the branch for a case: an empty text means the joiner must be
        // admitted without an error, and any other text must turn up unchanged on both sides and
        // in the log. The host's values go first, since swapping the arguments would change the
        // wording.
        const String expected = CompatMismatch(host, c.joiner);
        test::TraceCapture capture;
        ASSERT_EQ(world.Session(1).Join(world.Advertised(0)), 0);
        if (expected.IsEmpty()) {
            ASSERT_TRUE(world.RunUntil([&] { return world.Settled(2); }));
            EXPECT_EQ(capture.ErrorCount(), 0);
            continue;
        }
        ASSERT_TRUE(world.RunUntil([&] { return world.Session(1).GetState() == kNSS_Failed; }));
        // The loop above stops as soon as the joiner has failed. The extra frames let the host's
        // side of the refusal finish before its text and table are read.
        world.Run(20);
        EXPECT_EQ(world.Session(1).GetReason(), kNSR_Incompatible);
        EXPECT_STREQ(world.Session(1).CompatRefusal().CStr(), expected.CStr());
        EXPECT_STREQ(world.Session(0).CompatRefusal().CStr(), expected.CStr());
        EXPECT_EQ(world.Session(0).Players().PresentCount(), 1u);
        EXPECT_EQ(world.Session(1).LocalIndex(), -1);
        EXPECT_TRUE(capture.Contains(std::string("is refused: ") + expected.CStr()));
        EXPECT_TRUE(capture.Contains(std::string("cannot be joined: ") + expected.CStr()));
    }
}

// A peer stalled longer than the time-out is dropped by the others; when it
// runs again it has lost every link and fails as dropped (24) rather than
// play on alone, while the others go on together. A lone joiner whose host
// goes silent fails the same way; a host in its lobby keeps it when its
// last joiner goes silent.
TEST(NetSession, APeerCutOffFromEveryOtherPlayerFailsAsDropped) {
    struct Case {
        const char* name;
        int peers;
        int stalled;
        int cutOff;  // the peer that must fail; -1: none
    };
    // With two peers the joiner is the one to fail whichever side stalls: if the host goes silent,
    // peer 1 loses its only link, while the host stays in its lobby alone.
    const Case cases[] = {
        {"a stalled joiner of three", 3, 2, 2},
        {"the host of two stalled", 2, 0, 1},
        {"the joiner of two stalled", 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld world;
        world.Form(c.peers);
        // The time-out is 1000 ms, so the 128 silent frames below, two seconds, exceed it and the
        // 16 settling frames, a quarter of a second, do not.
        for (int peer = 0; peer < c.peers; ++peer)
            world.Socket(peer).SetTimeout(1000);
        world.Run(16);
        test::TraceCapture capture;
        world.SetSilent(c.stalled, true);
        // Two seconds of stall.
        world.Run(2 * 64);
        world.SetSilent(c.stalled, false);
        // The stalled peer notices its lost links only once it runs again, hence three more
        // seconds before its state is checked.
        world.Run(3 * 64);
        EXPECT_EQ(world.Session(c.cutOff).GetState(), kNSS_Dropped);
        EXPECT_EQ(world.Session(c.cutOff).GetReason(), kNSR_Unreachable);
        EXPECT_TRUE(capture.Contains("is cut off from the session"));
        // Its manager then leaves the session, as after any failure.
        world.Session(c.cutOff).Leave();
        world.Run(3 * 64);
        for (int peer = 0; peer < c.peers; ++peer) {
            SCOPED_TRACE(peer);
            if (peer == c.cutOff)
                continue;
            EXPECT_EQ(world.Session(peer).GetState(), kNSS_Lobby);
            EXPECT_FALSE(world.Session(peer).Players().IsPresent(c.cutOff));
            // The survivors must have removed exactly the peer that was cut off: two remain of
            // three, and one of two.
            EXPECT_EQ(world.Session(peer).Players().PresentCount(), uint32_t(c.peers - 1));
        }
    }
}

// A link that fails half made fails a join; once in the session it is a
// stranger's (a dropped player's traffic coming back after a stall), which
// the session outlives.
TEST(NetSession, AHalfMadeLinkFailsOnlyAJoin) {
    SessionWorld world;
    world.AddPeer();
    world.AddPeer();
    world.Host(0);
    ASSERT_EQ(world.Session(1).Join(world.Advertised(0)), 0);
    // No frame has run since Join, so the link is certainly still half made when the failure is
    // reported by hand.
    ASSERT_EQ(world.Session(1).GetState(), kNSS_Joining);
    world.Session(1).OnHandshakeFailed(-1);
    EXPECT_EQ(world.Session(1).GetState(), kNSS_Failed);
    EXPECT_EQ(world.Session(1).GetReason(), kNSR_Handshake);
    world.Session(0).OnHandshakeFailed(-1);
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Lobby);
    // The state is set directly, without starting a game, because the handler's choice depends on
    // the state: joining fails, while lobby and in-game carry on.
    world.Session(0).SetState(kNSS_InGame);
    world.Session(0).OnHandshakeFailed(3);
    EXPECT_EQ(world.Session(0).GetState(), kNSS_InGame);
}

TEST(NetSession, APartyMatchJoinerPassesItsPartyAndSlot) {
    SessionWorld world;
    world.AddPeer();
    world.AddPeer();
    // The host takes its preferred slot too, so it sits at index 2 and not 0. Code that assumes
    // the host is player 0 would fail the HostIndex checks on either side.
    world.Owner(0).preferredSlot = 2;
    world.Owner(1).partyId = 0x1234567890ull;
    world.Owner(1).preferredSlot = 5;
    world.Host(0, kHT_PartyMatch, 8);
    EXPECT_EQ(world.Session(0).LocalIndex(), 2);
    EXPECT_EQ(world.Session(0).HostIndex(), 2);
    ASSERT_EQ(world.Session(1).Join(world.Advertised(0)), 0);
    // Reaching the lobby on the joiner's side does not prove that the host has finished
    // registering it, so the wait covers both sides.
    ASSERT_TRUE(world.RunUntil([&] {
        return world.Session(1).GetState() == kNSS_Lobby && world.Session(0).AllRegistered() &&
               world.Session(0).Players().PresentCount() == 2;
    }));
    // The recorded line holds the party id in decimal, "assign 78187493520 5". The id needs more
    // than 32 bits, so cutting it short on the way would show here.
    EXPECT_TRUE(world.Owner(0).Has("assign " + std::to_string(0x1234567890ull) + " 5"));
    EXPECT_EQ(world.Session(1).LocalIndex(), 5);
    EXPECT_EQ(world.Session(1).HostIndex(), 2);
    EXPECT_EQ(*world.Session(0).GetPlayerGUID(5), world.Id(1));
}

TEST(NetSession, ARelayRequestIsNeverGranted) {
    // The host's NAT value selects the reason given to the requester: above 4, as with 5, it is
    // kNSR_HandshakeStrict; with 0 it is kNSR_Handshake.
    for (const uint32_t hostNat : {0u, 5u}) {
        SCOPED_TRACE(hostNat);
        SessionWorld world;
        world.AddPeer();
        world.AddPeer();
        world.AddPeer();
        NetSessionInfo description = SessionWorld::HostedDescription(kHT_LAN, 4);
        description.hostNAT = hostNat;
        ASSERT_EQ(world.Session(0).Host(description), 0);
        ASSERT_TRUE(world.RunUntil([&] { return world.Session(0).GetState() == kNSS_Lobby; }));
        world.Join(1, 0);
        world.Join(2, 0);
        const int32_t reason = hostNat > 4 ? kNSR_HandshakeStrict : kNSR_Handshake;
        NetMsgRelayRequest request;
        // Peer 2 asks the host to relay between itself and player 1. The answer is to drop the
        // requester, and its relay row must stay empty.
        request.index = 1;
        world.Session(2).SendToPlayer(request, 0);
        world.Run(3);
        EXPECT_EQ(world.Session(2).GetState(), kNSS_Dropped);
        EXPECT_EQ(world.Session(2).GetReason(), reason);
        EXPECT_TRUE(world.Owner(0).Has("left 2 " + std::to_string(reason) + " here"));
        EXPECT_TRUE(world.Session(0).Players().RelayRow(2).IsEmpty());
        EXPECT_FALSE(world.Session(0).Players().IsPresent(2));
    }
}

TEST(NetSession, ArbitrationEndsOnceWhenAllAnswerOrTheDeadlinePasses) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a silent player" : "every player answers");
        SessionWorld world;
        world.Form(3);
        for (int peer = 0; peer < 3; ++peer)
            world.Owner(peer).Take();
        if (silent)
            world.SetSilent(2, true);
        // The host starts last, and no frame runs between its start and the checks below, so its
        // deadline can be compared with the current clock plus the full period.
        for (int peer = 2; peer >= 0; --peer)
            world.Session(peer).StartArbitration();
        EXPECT_EQ(world.Session(0).GetState(), kNSS_Arbitrating);
        EXPECT_DOUBLE_EQ(world.Session(0).ArbitrationDeadline(),
                         world.Session(0).Clock() + NetSession::kArbitrationSeconds);
        // Four frames are enough for the answers to arrive. If all three players answer,
        // arbitration is already over and the deadline is back to 0; with peer 2 silent it is
        // still pending.
        world.Run(4);
        EXPECT_EQ(world.Owner(0).Count("arbitration done"), silent ? 0 : 1);
        EXPECT_EQ(world.Session(0).ArbitrationDeadline() == 0.0, !silent);
        // This runs four frames past the full period. In the silent case the deadline now ends
        // arbitration; in the other the count must stay at 1, which shows that a cleared deadline
        // does not fire again.
        world.Run(int(NetSession::kArbitrationSeconds * 64) + 4);
        EXPECT_EQ(world.Owner(0).Count("arbitration done"), 1);
        EXPECT_EQ(world.Session(0).ArbitrationDeadline(), 0.0);
        // Missing the deadline costs the silent player its place, with reason 19. When everyone
        // answered, nobody is dropped.
        EXPECT_EQ(world.Owner(0).Has("left 2 19 here"), silent);
        EXPECT_EQ(world.Session(0).Players().IsPresent(2), !silent);
        // The end of arbitration is announced to the host's owner; a member's owner hears nothing
        // of it.
        EXPECT_EQ(world.Owner(1).Count("arbitration done"), 0);
    }
}

TEST(NetSession, ChooseHostPrefersAClearlyBetterScoreAndNoRelayedPlayer) {
    // A lower score is better, and a later player must beat the best so far by a margin. In the
    // first case 9.5 gains just 0.5 on 10.0 and is passed over, then 8.9 gains 1.1 and wins. In
    // the second, 9.2 gains 0.8, which is not enough, so player 1 stays chosen.
    const struct {
        const char* what;
        float scores[3];
        bool relayThird;
        int32_t chosen;
    } cases[] = {
        {"a later player better by more than the margin", {10.0f, 9.5f, 8.9f}, false, 3},
        {"no later player better by the margin", {10.0f, 9.5f, 9.2f}, false, 1},
        {"the best is relayed", {10.0f, 9.5f, 8.9f}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionWorld world;
        world.Form(4);
        NetSession& host = world.Session(0);
        for (int32_t index = 1; index <= 3; ++index)
            host.Players().Peer(index)->score = c.scores[index - 1];
        // Pairing player 3 with the host through a relay rules it out although its 8.9 would win,
        // which leaves player 1.
        if (c.relayThird)
            host.Players().AddRelayPair(3, 0);
        EXPECT_EQ(host.ChooseHost(false), 0);
        EXPECT_EQ(host.CandidateIndex(), c.chosen);
        // ChooseHost merely names a candidate: the session keeps its present host, and its return
        // value 0 means success, not player 0.
        EXPECT_EQ(host.HostIndex(), 0);
        // The candidate is forgotten after MigrationWaitInterval.
        world.Run(int(GetNetSettings().migrationWaitInterval * 64) + 1);
        EXPECT_EQ(host.CandidateIndex(), -1);
    }
}

TEST(NetSession, TheDescriptionSizesTheTableUpToSixteen) {
    SessionWorld world;
    world.AddPeer();
    world.Host(0, kHT_LAN, 40);
    NetSession& session = world.Session(0);
    EXPECT_EQ(session.Players().Size(), kNetMaxPlayers);
    NetSessionInfo smaller = *session.Description();
    // Lowering the maximum from 40 to 12 changes the description but not the table, which grows
    // and never shrinks here; shrinking could cut off occupied slots.
    smaller.maxPlayers = 12;
    EXPECT_TRUE(session.UpdateSessionInfo(smaller));
    EXPECT_EQ(session.Players().Size(), kNetMaxPlayers);
    EXPECT_EQ(session.Description()->maxPlayers, 12u);
    session.StartArbitration();
    // Once arbitration has begun the description is frozen, so the very update accepted above is
    // now refused.
    EXPECT_FALSE(session.UpdateSessionInfo(smaller));

    SessionWorld small;
    small.AddPeer();
    small.Host(0, kHT_LAN, 2);
    EXPECT_EQ(small.Session(0).Players().Size(), NetSession::kMinTableSize);
    NetSessionInfo larger = *small.Session(0).Description();
    larger.maxPlayers = 12;
    EXPECT_TRUE(small.Session(0).UpdateSessionInfo(larger));
    // Growing works after hosting too: a maximum of 2 started at the minimum table size, and 12
    // enlarges it to exactly 12.
    EXPECT_EQ(small.Session(0).Players().Size(), 12u);
}

TEST(NetSession, ChooseHostWithoutPlayersFails) {
    SessionWorld world;
    world.AddPeer();
    EXPECT_EQ(world.Session(0).ChooseHost(true), kNSR_Registration);
    EXPECT_EQ(world.Session(0).GetReason(), kNSR_Registration);
    // Unlike a failed Join, this failure records its reason but leaves the session idle.
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Idle);
}

TEST(NetSession, APlayerWhoClosedItsSideKeepsItsSlotUntilANewcomerTakesIt) {
    SessionWorld world;
    world.Form(3);
    world.Session(2).Leave();
    world.Run(3);
    for (int peer = 0; peer < 2; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_TRUE(world.Owner(peer).Has("left 2 23 there"));
        EXPECT_FALSE(world.Session(peer).Players().IsPresent(2));
        // The slot is in between: its player no longer counts as present, yet the slot is held.
        // Code looking for players in the session and code looking for taken slots therefore need
        // different queries.
        EXPECT_TRUE(world.Session(peer).Players().IsPresentOrHeld(2));
        EXPECT_EQ(world.Session(peer).GetState(), kNSS_Lobby);
    }
    EXPECT_EQ(world.Session(2).OwnerKey(), 0u);
    world.AddPeer();
    ASSERT_EQ(world.Session(3).Join(world.Advertised(0)), 0);
    // Peer 1 is part of the condition because it must learn of the newcomer and register it over
    // its own link, not just through the host.
    ASSERT_TRUE(world.RunUntil([&] {
        return world.Session(3).GetState() == kNSS_Lobby && world.Session(1).Players().IsPresent(2) &&
               world.Session(1).AllRegistered();
    }));
    EXPECT_EQ(world.Session(3).LocalIndex(), 2);
    EXPECT_EQ(*world.Session(1).GetPlayerGUID(2), world.Id(3));
}

TEST(NetSession, ASecondRegisterChangesNothing) {
    SessionWorld world;
    world.Form(2);
    // Take discards the lines from forming the session, so the empty list expected below covers
    // just the repeated message.
    world.Owner(0).Take();
    NetMsgRegister again;
    EXPECT_TRUE(world.Session(1).SendToPlayer(again, 0));
    world.Run(3);
    EXPECT_EQ(world.Owner(0).Take(), Lines{});
    EXPECT_EQ(world.Session(0).Players().Peer(1)->state, kNPS_Registered);
}

TEST(NetSession, HostsVerdictsCountOnlyFromTheHost) {
    // Peer 1 judges a drop by who sent it and why. From member 2, kNSR_Full is not obeyed: peer 1
    // stays and records 2 as gone with reason 23, not the reason sent. From the same member
    // kNSR_NoLink is obeyed, and so is a kick from host 0.
    const struct {
        const char* what;
        int from;
        int32_t reason;
        int32_t state;
        const char* line;
    } cases[] = {
        {"a member's kick is that member leaving", 2, kNSR_Full, kNSS_Lobby, "left 2 23 there"},
        {"a member's report of a missing link", 2, kNSR_NoLink, kNSS_Dropped, nullptr},
        {"the host's kick", 0, kNSR_Kicked, kNSS_Dropped, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionWorld world;
        world.Form(3);
        world.Owner(1).Take();
        world.Session(c.from).DropPlayer(1, c.reason);
        world.Run(3);
        EXPECT_EQ(world.Session(1).GetState(), c.state);
        if (c.state == kNSS_Dropped) {
            EXPECT_EQ(world.Session(1).GetReason(), c.reason);
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(world.Owner(1).Has(c.line));
        }
    }
}

TEST(NetSession, APlayerReportingNoLinkToASpeakerIsDropped) {
    SessionWorld world;
    world.Form(3);
    NetMsgPoliceReport report;
    // One entry per player index: 1 is no link and 2 is linked. Peer 2 thus tells peer 1 that it
    // cannot reach player 0, the host, but is linked to 1 and itself.
    for (uint32_t kind : {1u, 2u, 2u})
        report.linkKinds.PushBack(kind);
    world.Session(2).SendToPlayer(report, 1);
    world.Run(3);
    // The report alone has no effect. Peer 1 acts on it when it next hears from the player that
    // peer 2 reported as unreachable.
    EXPECT_EQ(world.Session(2).GetState(), kNSS_Lobby);
    // The host speaks to peer 1, which peer 2 says it cannot hear.
    world.Session(0).SetJoinType(5);
    world.Run(3);
    EXPECT_TRUE(world.Owner(1).Has("left 2 25 here"));
    EXPECT_EQ(world.Session(2).GetState(), kNSS_Dropped);
    EXPECT_EQ(world.Session(2).GetReason(), kNSR_NoLink);
    // Just peer 1 dropped peer 2; the host has not removed it from its own table at this point.
    EXPECT_EQ(world.Session(0).Players().IsPresent(2), true);
}

// A member may be busy right after it answered a newcomer's link request:
// of two friends joining at once, the one welcomed first registers as soon
// as it knows the host and loads its lobby level. Its main thread then sends
// nothing on that link for longer than the time-out (its service thread
// keeps only complete links alive), and the newcomer still gets in.
TEST(NetSession, ANewcomerWaitsForAMemberBusyRightAfterAnsweringIt) {
    SessionWorld world;
    for (int peer = 0; peer < 3; ++peer) {
        world.AddPeer();
        world.Socket(peer).SetTimeout(1000);
    }
    world.Host(0, kHT_Private);
    world.Join(1, 0);
    ASSERT_EQ(world.Session(2).Join(world.Advertised(0)), 0);
    const uint64_t key = world.Session(1).OwnerKey();
    // The wait stops in the narrow state under test: peer 1 has answered peer 2's request but the
    // link is not complete. Going silent any later would test a finished link instead.
    ASSERT_TRUE(world.RunUntil([&] {
        return world.Socket(1).OwnerState(world.Socket(1).FindConnection(world.Id(2)), key) == kNetLink_Connecting;
    }));
    world.SetSilent(1, true);
    for (int frame = 1; frame <= 128; ++frame) {
        world.Step();
        // Every 16th frame is a quarter of a second, so 128 frames make eight service passes while
        // the main thread is held back.
        if (frame % 16 == 0)
            world.Socket(1).ServiceStep();  // 2 s of its service thread's passes
    }
    world.SetSilent(1, false);
    EXPECT_TRUE(world.RunUntil([&] { return world.Settled(3); }));
    EXPECT_EQ(world.Session(2).GetReason(), kNSR_None);
}

TEST(NetSession, ALostLinkAmongManyWaitsForTheReachabilityCheck) {
    SessionWorld world;
    world.Form(4);
    // Silence stops peer 3 from acting, and removing its user from the hub breaks the links to it,
    // so the others lose it without a goodbye.
    world.SetSilent(3, true);
    world.sockets.hub.RemoveUser(world.Id(3));
    world.Run(3);
    for (int peer = 0; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        // Others may still reach it: it stays, unlinked.
        EXPECT_TRUE(world.Session(peer).Players().IsPresent(3));
        EXPECT_EQ(world.Session(peer).FindUnconnectedPlayer(), 3);
        EXPECT_EQ(world.Session(peer).GetHighestPlayerIndex(), 3);
        EXPECT_EQ(world.Session(peer).GetPing(3), 0.0);
    }
    // The reports say so: linked, linked, linked, no link, free beyond.
    world.Session(1).BroadcastPoliceReport();
    world.Run(2);
    const NetPeer* reporter = world.Session(0).Players().Peer(1);
    // The count is asserted first because the loop below indexes the list up to the same size.
    ASSERT_EQ(reporter->linkKinds.Count(), NetSession::kMinTableSize);
    const int32_t kinds[] = {2, 2, 2, 1, 0, 0, 0, 0};
    for (uint32_t i = 0; i < NetSession::kMinTableSize; ++i)
        EXPECT_EQ(reporter->linkKinds[i], kinds[i]) << i;
    EXPECT_EQ(reporter->pings.Count(), NetSession::kMinTableSize);
}

TEST(NetSession, VoiceGoesToAPlayerThatWantsIt) {
    SessionWorld world;
    world.Form(2);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    world.Session(0).SendVoice(1, bytes, sizeof bytes);
    world.Run(2);
    EXPECT_EQ(world.Session(1).ReadVoice(0), 0u);
    world.Owner(1).Take();
    // The flag belongs to the sender's entry for the receiver. While it was unset, the first
    // SendVoice left nothing to read on the other side.
    world.Session(0).Players().Peer(1)->voiceWanted = true;
    world.Session(0).SendVoice(1, bytes, sizeof bytes);
    world.Run(2);
    // The marker ahead of the voice, then the bytes.
    EXPECT_EQ(world.Owner(1).Take(), Lines{"deliver 16 from 0 ch3"});
    // ReadVoice returns the number of bytes and leaves them in the speaker's entry. The voice
    // itself never shows up as a delivered line; the owner saw just the 16-byte marker.
    ASSERT_EQ(world.Session(1).ReadVoice(0), sizeof bytes);
    const NetPeer* speaker = world.Session(1).Players().Peer(0);
    EXPECT_EQ(std::vector<uint8_t>(speaker->voiceBuffer.Data(), speaker->voiceBuffer.Data() + speaker->voiceLength),
              std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

TEST(NetSession, AWelcomeMustNameTheConnectionsOwnUser) {
    for (const bool eightBytes : {false, true}) {
        SCOPED_TRACE(eightBytes ? "another user's id" : "not an id");
        SessionWorld world;
        world.Form(2);
        // A peer of the hub without a session links under the host's key.
        const int rogue = world.sockets.AddPeer();
        test::SocketRecorder& recorder = world.sockets.Owner(rogue);
        // Without this the recorder sends its default greeting, which is no user id. With it, the
        // rogue presents peer 1's id, which is well formed but belongs to another user; both must
        // be refused alike.
        if (eightBytes) {
            const test::SocketBytes named = test::KeyBytes(world.Id(1));
            recorder.handshake.assign(named.begin(), named.end());
        }
        world.sockets.Register(rogue, world.Session(0).OwnerKey());
        const NetAddress host = world.sockets.Address(0);
        test::TraceCapture capture;
        ASSERT_TRUE(world.Socket(rogue).Connect(world.Session(0).OwnerKey(), &host, -1));
        world.Run(4);
        EXPECT_TRUE(capture.Contains("that are not its user"));
        bool dropped = false;
        // Seen from the rogue, the host closed the link, hence "there", with reason 12. The
        // connection number in the line is left open.
        for (const std::string& line : recorder.Take())
            dropped = dropped || (line.rfind("left", 0) == 0 && line.find(" 12 there") != std::string::npos);
        EXPECT_TRUE(dropped);
        EXPECT_EQ(world.Session(0).Players().PresentCount(), 2u);
        EXPECT_EQ(world.Session(0).GetState(), kNSS_Lobby);
    }
}

TEST(NetSession, RelayedTrafficFlowsOnlyBetweenPairedPlayers) {
    SessionWorld world;
    world.Form(3);
    NetMsgInputDelay delay(4);
    // Before the host announces the pair, a relayed send is refused at the sender and returns
    // false.
    EXPECT_FALSE(world.Session(1).SendRelayed(delay, 2));
    NetMsgRelay relay;
    relay.first = 1;
    relay.second = 2;
    world.Session(0).SendMessage(relay);
    world.Run(4);
    // The host's own table has to hold the pair as well, not just those of the two players named
    // in it.
    for (int peer = 0; peer < 3; ++peer)
        EXPECT_TRUE(world.Session(peer).Players().InRelayRow(1, 2)) << peer;
    world.Owner(2).Take();
    EXPECT_TRUE(world.Session(1).SendRelayed(delay, 2));
    world.Run(4);
    // The message arrives as coming from player 1, the original sender, so the receiver can treat
    // it like direct traffic.
    EXPECT_EQ(world.Owner(2).Take(), Lines{"deliver 47 from 1 ch1"});
}

// A gateway that counts the input-delay notices it is given.
class NoticeGateway : public SessionGateway {
public:
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {}
    void OnPeerInputDelay(int32_t sender, uint32_t delay) override {
        notices.push_back(std::to_string(sender) + ":" + std::to_string(delay));
    }
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }
    // Static, because the factory creates the gateway and the test keeps no pointer to it. The
    // list outlives the gateway, so a test must clear it before counting.
    static inline std::vector<std::string> notices;
};

TEST(NetSession, ALoopbackMessageIsHandledAtOnceAndAgainOnArrival) {
    SessionWorld world;
    world.Form(2);
    test::SessionDouble game(2);
    // The factory is global state: the previous one is kept and put back at the end, or later
    // tests would also get this gateway.
    const GatewayFactory previous = SetGatewayFactory([](GameSession&) -> SessionGateway* { return new NoticeGateway; });
    ASSERT_TRUE(game.CreateGateway(0, false));
    NoticeGateway::notices.clear();
    for (int peer = 0; peer < 2; ++peer)
        world.Owner(peer).onDeliver = [&game](NetMessage& message) {
            // An arriving message is bound to the game here, keeping its sender and recipient, so
            // that Handle can reach the gateway.
            message.SetReceived(&game, message.Sender(), message.Recipient());
            message.Handle();
        };
    NetMsgInputDelay delay(6);
    delay.SetLoopback(true);
    // Binding the game before sending lets the loopback handle the message on the spot. The -1
    // given as sender does not survive: the notice reads "1:6", the sending session's index and
    // the delay.
    delay.SetReceived(&game, -1, -1);
    world.Session(1).SendMessage(delay);
    EXPECT_EQ(NoticeGateway::notices, (std::vector<std::string>{"1:6"}));
    world.Run(2);
    // Once more by the sender from its own copy, once by the other peer.
    EXPECT_EQ(NoticeGateway::notices, (std::vector<std::string>{"1:6", "1:6", "1:6"}));
    game.DeleteGateway();
    SetGatewayFactory(previous);
}

TEST(NetSession, LeavingAGameEndsItOrReturnsAPartyToItsLobby) {
    const struct {
        HostType type;
        int32_t state;
    } cases[] = {{kHT_Party, kNSS_Lobby}, {kHT_LAN, kNSS_Ended}, {kHT_Private, kNSS_Ended}};
    // The game state is set by hand, then Leave is checked without running a frame. A party goes
    // back to its lobby while the other two types end, and in each case the socket no longer finds
    // an owner under this peer's id.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SessionWorld world;
        world.AddPeer();
        world.Host(0, c.type);
        world.Session(0).SetState(kNSS_InGame);
        world.Session(0).Leave();
        EXPECT_EQ(world.Session(0).GetState(), c.state);
        EXPECT_EQ(world.Socket(0).FindOwner(world.Id(0)), nullptr);
    }
}

}  // namespace
}  // namespace Yx
