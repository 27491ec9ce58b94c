/*
 * Runs small simulated sessions and checks how peers measure their links, share the figures as
 * police reports and act on them. Reports sent by each peer land in the other peers' player
 * tables; from those tables a session scores players, finds the worst link, counts strikes and
 * removes players it finds unreachable. Some tests let the simulated network's latency and loss
 * produce the figures, others write them straight into a table and call the analysis themselves. A
 * test that changes reports by hand must do so before the analysis that reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "net/net_session.h"
#include "net/net_session_messages.h"
#include "net/session_world.h"
#include "net/trace_warnings.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::SessionWorld;
using Floats = std::vector<float>;

// Copies into a standard vector, which brings the equality and the printing that the expectations
// use.
Floats FloatsOf(const Array<float>& values) { return Floats(values.begin(), values.end()); }

// What peer holds of reporter's last report, as one comparable row.
std::vector<Floats> StoredReport(NetSession& session, int32_t reporter) {
    const NetPeer* peer = session.Players().Peer(reporter);
    if (peer == nullptr)
        return {};
    // The rows come out in a fixed order that the tests index by number: 0 link kinds, 1 round
    // trips, 2 deviations, 3 losses, 4 allowed losses. Kinds become floats so that one type holds
    // all rows; the small values compare exactly.
    Floats kinds;
    for (int32_t kind : peer->linkKinds)
        kinds.push_back(float(kind));
    return {kinds, FloatsOf(peer->pings), FloatsOf(peer->jitters), FloatsOf(peer->losses),
            FloatsOf(peer->allowedLosses)};
}

// Writes a report of reporter into session's table, as if it had come.
void Inject(NetSession& session, int32_t reporter, const Floats& pings) {
    // Replaces the round trips alone and leaves the reporter's other lists as they were. The
    // position in the list is the index of the player reported on.
    NetPeer* peer = session.Players().Peer(reporter);
    ASSERT_NE(peer, nullptr);
    peer->pings.Clear();
    for (float ping : pings)
        peer->pings.PushBack(ping);
}

TEST(NetSessionPolicing, FourPeersHoldTheSameReportsAndAgreeOnTheRoute) {
    SessionWorld world;
    world.Form(4, kHT_LAN, 4, kNSF_Police);
    // The latency is set after the session has formed, so joining is not slowed by it.
    OnlineFaults faults;
    faults.latencyMs = 20;
    world.sockets.hub.SetFaults(faults);
    for (int peer = 0; peer < 4; ++peer)
        world.Session(peer).SetPolicing(true);
    // Reports at 1 s and 2 s; all delivered half a second later.
    world.Run(160);
    // Session 0's copy serves as the reference: it is checked against the expected values first,
    // then the other three peers' copies must equal it exactly.
    for (int32_t reporter = 0; reporter < 4; ++reporter) {
        SCOPED_TRACE(reporter);
        const std::vector<Floats> report = StoredReport(world.Session(0), reporter);
        ASSERT_EQ(report.size(), 5u);
        // Reports have eight slots even with four players. The unused slots 4 to 7 carry kind 0
        // and a round trip of 0.
        for (int32_t index = 0; index < 8; ++index) {
            EXPECT_EQ(report[0][size_t(index)], index < 4 ? 2.0f : 0.0f) << index;
            // Round trips of about twice the latency, none to itself.
            if (index < 4 && index != reporter)
                EXPECT_GE(report[1][size_t(index)], 40.0f) << index;
            else
                EXPECT_EQ(report[1][size_t(index)], 0.0f) << index;
        }
        for (int peer = 1; peer < 4; ++peer)
            EXPECT_EQ(StoredReport(world.Session(peer), reporter), report) << "peer " << peer;
    }
    // The same reports give every peer the same scores and the same root,
    // whose own route is empty.
    int roots = 0;
    const NetWorstLink worst = world.Session(0).GetWorstLink();
    EXPECT_GE(worst.ping, 40.0);
    for (int peer = 0; peer < 4; ++peer) {
        SCOPED_TRACE(peer);
        // Starting from -1 shows that the call really wrote its results, since 0 is a valid answer
        // for the route and the loss.
        double rtt = -1.0;
        double deviation = -1.0;
        double loss = -1.0;
        ASSERT_TRUE(world.Session(peer).EstimateRouteQuality(1.0 / 66.0, 1.0 / 33.0, rtt, deviation, loss));
        EXPECT_EQ(loss, 0.0);
        // A round trip of exactly 0 marks the root, and the count after the loop must be 1. Two
        // peers choosing themselves, or none, would mean that they disagree.
        roots += rtt == 0.0 ? 1 : 0;
        EXPECT_TRUE(rtt == 0.0 || rtt >= 40.0) << rtt;
        for (int32_t index = 0; index < 4; ++index)
            EXPECT_EQ(world.Session(peer).Players().Peer(index)->score, world.Session(0).Players().Peer(index)->score);
        const NetWorstLink seen = world.Session(peer).GetWorstLink();
        EXPECT_EQ(seen.index, worst.index);
        EXPECT_EQ(seen.ping, worst.ping);
    }
    EXPECT_EQ(roots, 1);
}

TEST(NetSessionPolicing, AnUnlinkedPlayerNobodyReportsReachingIsRemovedWith24) {
    SessionWorld world;
    world.Form(4);
    world.SetSilent(3, true);
    world.sockets.hub.RemoveUser(world.Id(3));
    world.Run(3);
    // Three frames are too few for the silent player to be dropped by other means, so its later
    // removal can be put down to the reachability check.
    ASSERT_TRUE(world.Session(0).Players().IsPresent(3));
    // The reports still say 1 and 2 reach it directly.
    world.Session(0).CheckReachability();
    EXPECT_TRUE(world.Session(0).Players().IsPresent(3));
    // New reports must replace the stored ones before the next check, because the check goes by
    // what the others last said. The two frames that follow give them time to arrive.
    for (int peer = 0; peer < 3; ++peer)
        world.Session(peer).BroadcastPoliceReport();
    world.Run(2);
    // Empties the owner's record, so that the comparison below sees just the events caused by the
    // check.
    world.Owner(0).Take();
    world.Session(0).CheckReachability();
    EXPECT_FALSE(world.Session(0).Players().IsPresent(3));
    EXPECT_EQ(world.Owner(0).Take(), std::vector<std::string>{"left 3 24 here"});
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Lobby);
}

TEST(NetSessionPolicing, SwitchingPolicingOffAndOnRestoresTheKeptRoundTrips) {
    SessionWorld world;
    world.Form(2, kHT_LAN, 4, kNSF_Police);
    NetSession& session = world.Session(0);
    OnlineFaults faults;
    faults.latencyMs = 50;
    world.sockets.hub.SetFaults(faults);
    session.SetPolicing(true);
    world.Run(128);
    EXPECT_TRUE(session.IsPolicing());
    // With 50 ms each way the round trip is at least 100 ms. This is the figure that must come
    // back after the switch.
    const float kept = float(session.GetPing(1));
    EXPECT_GE(kept, 100.0f);

    session.SetPolicing(false);
    EXPECT_FALSE(session.IsPolicing());
    // The line is made much faster while policing is off, so the live figure moves well away from
    // the kept one. Without that change a restored value could not be told from a measured one.
    faults.latencyMs = 5;
    world.sockets.hub.SetFaults(faults);
    world.Run(128);
    EXPECT_LT(session.GetPing(1), 50.0);
    session.SetPolicing(true);
    EXPECT_TRUE(session.IsPolicing());
    // No frame runs between switching on and this check, so the old figure has to come back at
    // once and not by measuring again.
    EXPECT_EQ(session.GetPing(1), double(kept));

    // Without the creation flag there is no policing to switch.
    SessionWorld plain;
    plain.Form(2);
    plain.Session(0).SetPolicing(true);
    EXPECT_FALSE(plain.Session(0).IsPolicing());
}

TEST(NetSessionPolicing, StrikesExcludeTheWorstPlayerOnlyOnItsOwnPeer) {
    SessionWorld world;
    world.Form(3, kHT_LAN, 4, kNSF_Police);
    // Players 0 and 1 both report player 2 at 800 ms; peers 0 and 2 judge.
    for (int peer : {0, 2}) {
        world.Session(peer).SetPolicing(true);
        // Rows are indexed by player, with 0 for the reporter itself: players 0 and 1 are 40 ms
        // apart, and player 2 is 800 ms from both.
        Inject(world.Session(peer), 0, {0.0f, 40.0f, 800.0f});
        Inject(world.Session(peer), 1, {40.0f, 0.0f, 800.0f});
        world.Owner(peer).Take();
    }
    for (int analysis = 1; analysis <= 3; ++analysis) {
        SCOPED_TRACE(analysis);
        for (int peer : {0, 2}) {
            world.Session(peer).AnalyzePoliceReports();
            // The expected strikes run 1, 2, 0: the third one takes effect and clears the count.
            // This holds on both peers, although just peer 2 finds itself to be the worst.
            EXPECT_EQ(world.Session(peer).Players().Peer(2)->strikes, analysis % 3);
        }
        const bool excluded = analysis == 3;
        // The same verdict ends the session on peer 2 alone. Peer 0 reaches it too but stays in
        // the lobby, which the checks after the loop confirm.
        EXPECT_EQ(world.Session(2).GetState(), excluded ? kNSS_Dropped : kNSS_Lobby);
        EXPECT_EQ(world.Owner(2).Has("policed 14"), excluded);
    }
    EXPECT_EQ(world.Session(2).GetReason(), kNSR_Policed);
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Lobby);
    EXPECT_FALSE(world.Owner(0).Has("policed 14"));
}

TEST(NetSessionPolicing, StrikesOfPlayersOutsideTheCandidatesDecay) {
    SessionWorld world;
    world.Form(3, kHT_LAN, 4, kNSF_Police);
    NetSession& session = world.Session(0);
    session.SetPolicing(true);
    Inject(session, 0, {0.0f, 40.0f, 800.0f});
    // Player 1 starts with two strikes although its link is good, while player 2 is the bad one in
    // the report above. Each analysis takes one strike away and stops at zero, hence 1, 0, 0.
    session.Players().Peer(1)->strikes = 2;
    const int32_t expected[] = {1, 0, 0};
    for (int32_t strikes : expected) {
        session.AnalyzePoliceReports();
        EXPECT_EQ(session.Players().Peer(1)->strikes, strikes);
    }
}

TEST(NetSessionPolicing, WithPolicingOffReportsGoOnButNoStrikesAreCounted) {
    SessionWorld world;
    world.Form(2, kHT_LAN, 4, kNSF_Police);
    for (int peer = 0; peer < 2; ++peer)
        world.Session(peer).SetPolicing(true);
    world.Session(0).SetPolicing(false);
    NetPeer* heard = world.Session(1).Players().Peer(0);
    // Clearing the stored lists means that whatever is found afterwards came in a new report. The
    // 67 frames cover the one-second report interval plus a few for delivery.
    heard->linkKinds.Clear();
    heard->pings.Clear();
    world.Run(64 + 3);
    EXPECT_EQ(heard->linkKinds.Count(), NetSession::kMinTableSize);

    // Both directions are bad enough to earn strikes if any were counted, and three analyses would
    // be enough to exclude a player.
    Inject(world.Session(0), 0, {0.0f, 900.0f});
    Inject(world.Session(0), 1, {900.0f, 0.0f});
    for (int analysis = 0; analysis < 3; ++analysis)
        world.Session(0).AnalyzePoliceReports();
    EXPECT_EQ(world.Session(0).Players().Peer(0)->strikes, 0);
    EXPECT_EQ(world.Session(0).Players().Peer(1)->strikes, 0);
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Lobby);
}

// Policing as the hub's losses drive it: the socket's pings measure the
// line, the reports carry it, and the player on the bad line leaves by its
// own analysis once its loss passes the allowance for its link's age, three
// analyses later. A line within the allowance costs nobody anything.
TEST(NetSessionPolicing, APlayerOnALossyLineIsPolicedOutByItsOwnAnalysis) {
    const struct {
        double loss;       // each way
        double policedBy;  // seconds after policing started; 0: never
    } cases[] = {
        {0.15, 16.0},
        {0.05, 22.0},
        {0.002, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loss);
        SessionWorld world;
        world.Form(3, kHT_LAN, 4, kNSF_Police);
        OnlineFaults faults;
        faults.latencyMs = 20;
        faults.lossyUser = world.Id(2);
        faults.lossyUserLoss = c.loss;
        world.sockets.hub.SetFaults(faults);
        for (int peer = 0; peer < 3; ++peer)
            world.Session(peer).SetPolicing(true);
        constexpr int kFramesPerSecond = 64;
        int frames = 0;
        // The predicate counts its own calls to measure how long the session lasted, at 64 frames
        // to the second. The limit is 40 s, or 2560 frames, which the 0.2 % line must survive.
        const bool policed = world.RunUntil(
            [&] {
                ++frames;
                return world.Session(2).GetState() == kNSS_Dropped;
            },
            40 * kFramesPerSecond);
        EXPECT_EQ(policed, c.policedBy > 0.0);
        // Times are checked as a window, not an exact frame, because the losses decide when the
        // allowance is passed. For 15 % loss the window is 9 to 16 s.
        if (policed) {
            // Not before its line lost more than the young link's 10 %.
            EXPECT_LE(double(frames) / kFramesPerSecond, c.policedBy);
            EXPECT_GE(double(frames) / kFramesPerSecond, 9.0);
            EXPECT_EQ(world.Session(2).GetReason(), kNSR_Policed);
            EXPECT_TRUE(world.Owner(2).Has("policed 14"));
        }
        // The other two players share links with the lossy one, yet must neither leave nor record
        // a policing event.
        for (int peer : {0, 1}) {
            SCOPED_TRACE(peer);
            EXPECT_EQ(world.Session(peer).GetState(), kNSS_Lobby);
            EXPECT_FALSE(world.Owner(peer).Has("policed"));
        }
    }
}

TEST(NetSessionPolicing, HostileReportsAreRefusedWhole) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each refused case breaks one rule and keeps the rest valid. The first has 9 entries for a
    // table of 8; the last is shorter than the table but sound, and must be accepted.
    const struct {
        const char* what;
        uint32_t entries;
        uint32_t kind;
        float ping, jitter, loss, allowed;
        bool refused;
    } cases[] = {
        {"a list longer than the table", 9, 2, 40.0f, 1.0f, 0.0f, 0.1f, true},
        {"a link kind outside 0-3", 2, 7, 40.0f, 1.0f, 0.0f, 0.1f, true},
        {"a round trip that is not a number", 2, 2, nan, 1.0f, 0.0f, 0.1f, true},
        {"an infinite deviation", 2, 2, 40.0f, inf, 0.0f, 0.1f, true},
        {"a negative loss", 2, 2, 40.0f, 1.0f, -0.5f, 0.1f, true},
        {"a loss above 1", 2, 2, 40.0f, 1.0f, 2.0f, 0.1f, true},
        {"an infinite allowed loss", 2, 2, 40.0f, 1.0f, 0.0f, inf, true},
        {"a short report", 2, 2, 40.0f, 1.0f, 0.5f, 0.1f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionWorld world;
        world.Form(2);
        // A genuine report is stored first, so a refusal can be shown to leave the old lists in
        // place. The session has no policing flag, yet reports are still sent and kept.
        world.Session(1).BroadcastPoliceReport();
        world.Run(2);
        const std::vector<Floats> before = StoredReport(world.Session(0), 1);
        ASSERT_EQ(before[0].size(), NetSession::kMinTableSize);
        NetMsgPoliceReport report;
        for (uint32_t i = 0; i < c.entries; ++i) {
            // Just entry 0 carries the case's values. One bad entry must be enough to reject the
            // whole report, including the harmless entries after it.
            report.linkKinds.PushBack(i == 0 ? c.kind : 2u);
            report.pings.PushBack(i == 0 ? c.ping : 0.0f);
            report.jitters.PushBack(i == 0 ? c.jitter : 0.0f);
            report.losses.PushBack(i == 0 ? c.loss : 0.0f);
            report.allowedLosses.PushBack(i == 0 ? c.allowed : 0.0f);
        }
        test::TraceCapture capture;
        world.Session(1).SendToPlayer(report, 0);
        world.Run(2);
        const std::vector<Floats> after = StoredReport(world.Session(0), 1);
        if (c.refused) {
            // Equality covers all five lists, so a report applied in part would fail. A stored NaN
            // would fail too, since it does not equal even itself.
            EXPECT_EQ(after, before);
            EXPECT_EQ(test::CountWarnings(capture), 1);
            EXPECT_TRUE(capture.Contains("NetMsgPoliceReport"));
        } else {
            // The accepted report replaces the lists and is not padded: two entries stand where
            // there were eight.
            EXPECT_EQ(after[0].size(), 2u);
            EXPECT_EQ(after[3], (Floats{0.5f, 0.0f}));
            EXPECT_EQ(test::CountWarnings(capture), 0);
        }
    }
}

}  // namespace
}  // namespace Yx
