#include "net/net_link_quality.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/net_peer_table.h"
#include "net/net_settings.h"

namespace Yx {
namespace {

// A table of count present players whose reports the test writes; index
// local is this peer.
void FillTable(NetPeerTable& players, uint32_t count, int32_t local) {
    players.Reset(8);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(players.Add(int32_t(i), -1, 1000 + i), int32_t(i));
    players.SetLocalIndex(local);
}

void SetReport(NetPeerTable& players, int32_t reporter, const std::vector<float>& pings,
               const std::vector<float>& losses = {}, const std::vector<float>& allowed = {},
               const std::vector<float>& jitters = {}) {
    NetPeer* peer = players.Peer(reporter);
    ASSERT_NE(peer, nullptr);
    auto assign = [](Array<float>& to, const std::vector<float>& from) {
        to.Clear();
        for (float value : from)
            to.PushBack(value);
    };
    assign(peer->pings, pings);
    assign(peer->losses, losses);
    assign(peer->allowedLosses, allowed);
    assign(peer->jitters, jitters);
}

TEST(NetLinkQuality, AllowedLossFallsWithAgeFromThePeakToThePaddedAverage) {
    const NetSettings settings;
    const struct {
        double age;
        double allowed;
    } cases[] = {{0.0, 0.1},      {5.0, 0.1},      {10.0, 0.1}, {20.0, 0.06}, {319.0, 0.8 / 319.0 + 0.02},
                 {320.0, 0.0225}, {1000.0, 0.0225}};
    for (const auto& c : cases)
        EXPECT_NEAR(NetAllowedLoss(c.age, settings), c.allowed, 1e-6) << c.age;
}

TEST(NetLinkQuality, LossDividesByAtLeastOneHundredPings) {
    EXPECT_DOUBLE_EQ(NetLinkLoss(3, 40), 0.03);
    EXPECT_DOUBLE_EQ(NetLinkLoss(3, 400), 0.0075);
    EXPECT_DOUBLE_EQ(NetLinkLoss(0, 0), 0.0);
}

TEST(NetLinkQuality, TwoSlowReportsMakeTheOnlyCandidateTheCulprit) {
    NetPeerTable players;
    FillTable(players, 3, 0);
    SetReport(players, 0, {0.0f, 40.0f, 800.0f});
    SetReport(players, 1, {40.0f, 0.0f, 800.0f});
    NetPoliceVerdict verdict;
    NetJudgeReports(players, NetSettings(), verdict);
    EXPECT_EQ(verdict.worstCount, 2u);
    ASSERT_EQ(verdict.candidates.Count(), 1u);
    EXPECT_EQ(verdict.candidates[0], 2);
    EXPECT_EQ(verdict.culprit, 2);

    // Good links: nobody is judged.
    SetReport(players, 0, {0.0f, 40.0f, 60.0f}, {0.0f, 0.01f, 0.02f}, {0.0f, 0.1f, 0.1f});
    SetReport(players, 1, {40.0f, 0.0f, 60.0f});
    NetJudgeReports(players, NetSettings(), verdict);
    EXPECT_EQ(verdict.worstCount, 0u);
    EXPECT_EQ(verdict.culprit, -1);
}

TEST(NetLinkQuality, AmongSeveralCandidatesTheCulpritStandsOutMost) {
    // Reporters 0 and 1 give players 2 and 3 two bad reports each; 2 and 3
    // report nothing, so averages are over 4 reporters.
    using Values = std::vector<float>;
    const Values allowed = {0.0f, 0.0f, 0.1f, 0.1f};
    const struct {
        const char* what;
        Values pings0, losses0, pings1, losses1;
        int32_t culprit;
    } cases[] = {
        // Averages 800 and 1200: the threshold runs 700, 800, 1200, and 3's
        // excess 400/1200 passes 2's 100/800.
        {"the round trip far above the running threshold", {0, 0, 1600, 2400}, {}, {0, 0, 1600, 2400}, {}, 3},
        // Averages 800 and 850: 3's excess 50/850 stays below 2's.
        {"the round trip that passed the threshold first", {0, 0, 1600, 1700}, {}, {0, 0, 1600, 1700}, {}, 2},
        // Player 1 sees no loss towards 2, which adds no excess (no zero
        // divisor): 2's loss excess (0.5 - 0.1) / 0.5 / 4 = 0.2 beats 3's
        // 2 x (0.05 / 0.15) / 4.
        {"a reporter without loss adds no excess",
         {0, 0, 0, 0},
         {0, 0, 0.5f, 0.15f},
         {0, 0, 800, 0},
         {0, 0, 0, 0.15f},
         2},
        // Averages of 400 and no loss: neither test passes.
        {"nobody stands out", {0, 0, 800, 800}, {}, {0, 0, 800, 800}, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetPeerTable players;
        FillTable(players, 4, 0);
        SetReport(players, 0, c.pings0, c.losses0, allowed);
        SetReport(players, 1, c.pings1, c.losses1, allowed);
        NetPoliceVerdict verdict;
        NetJudgeReports(players, NetSettings(), verdict);
        EXPECT_EQ(verdict.worstCount, 2u);
        ASSERT_EQ(verdict.candidates.Count(), 2u);
        EXPECT_EQ(verdict.candidates[0], 2);
        EXPECT_EQ(verdict.candidates[1], 3);
        EXPECT_EQ(verdict.culprit, c.culprit);
    }
}

TEST(NetLinkQuality, TheLowestValueWinsOnlyByTheScoreDifference) {
    const bool all[] = {true, true, true};
    const struct {
        double scores[3];
        int32_t best;
    } cases[] = {{{12.0, 11.0, 10.5}, 2}, {{12.0, 11.0, 10.9}, 0}, {{12.0, 10.8, 12.0}, 1}, {{0.0, 0.0, 0.0}, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(NetPickLowest(c.scores, all, 3, 0.1), c.best)
            << c.scores[0] << " " << c.scores[1] << " " << c.scores[2];
    const bool onlyFirst[] = {true, false, false};
    const double scores[] = {12.0, 1.0, 1.0};
    EXPECT_EQ(NetPickLowest(scores, onlyFirst, 3, 0.1), 0);
    const bool none[] = {false, false, false};
    EXPECT_EQ(NetPickLowest(scores, none, 3, 0.1), -1);
}

// Four players with these round trips (the larger view of each link):
// 0-1 10, 0-2 40, 0-3 50 (3 sees 50, 0 sees 45), 1-2 20, 1-3 35, 2-3 15.
// Scores 100, 65, 75, 100: the root is 1. The tree takes 0 (10), then 2
// (its dearest link into {1, 0} costs 40, 3's 50), then 3 through its
// dearest link 3-0, seen by 3.
void FillRouteTable(NetPeerTable& players, int32_t local) {
    FillTable(players, 4, local);
    SetReport(players, 0, {0.0f, 10.0f, 40.0f, 45.0f}, {0.0f, 0.0f, 0.0f, 0.1f}, {}, {0.0f, 1.0f, 2.0f, 3.0f});
    SetReport(players, 1, {10.0f, 0.0f, 20.0f, 35.0f}, {0.0f, 0.0f, 0.0f, 0.2f});
    SetReport(players, 2, {40.0f, 20.0f, 0.0f, 15.0f});
    SetReport(players, 3, {50.0f, 35.0f, 15.0f, 0.0f}, {}, {}, {7.0f, 0.0f, 0.0f, 0.0f});
}

TEST(NetLinkQuality, TheRouteRunsFromTheRootThroughTheCheapestTree) {
    NetPeerTable players;
    FillRouteTable(players, 3);
    NetRouteQuality route;
    ASSERT_TRUE(NetEstimateRoute(players, 1.0, 0.0, NetSettings(), route));
    const float scores[] = {100.0f, 65.0f, 75.0f, 100.0f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(players.Peer(i)->score, scores[i]) << i;
    EXPECT_DOUBLE_EQ(route.rtt, 50.0);
    EXPECT_DOUBLE_EQ(route.deviation, 7.0);
    // 0 and 1 lose 0.1 and 0.2 of what they send to 3.
    EXPECT_NEAR(route.loss, 1.0 - 0.9 * 0.8, 1e-6);

    // With deviations weighed, player 2 joins over its link to 0, which
    // 0's view (41 against 40) makes dearer: 0's report about 2 is taken.
    FillRouteTable(players, 2);
    ASSERT_TRUE(NetEstimateRoute(players, 1.0, 0.5, NetSettings(), route));
    EXPECT_DOUBLE_EQ(route.rtt, 40.0);
    EXPECT_DOUBLE_EQ(route.deviation, 2.0);

    // The root itself: no route to cross.
    FillRouteTable(players, 1);
    route.rtt = route.deviation = -1.0;
    ASSERT_TRUE(NetEstimateRoute(players, 1.0, 0.0, NetSettings(), route));
    EXPECT_EQ(route.rtt, 0.0);
    EXPECT_EQ(route.deviation, 0.0);

    // No local player: nothing is touched.
    FillRouteTable(players, -1);
    route.rtt = 123.0;
    EXPECT_FALSE(NetEstimateRoute(players, 1.0, 0.0, NetSettings(), route));
    EXPECT_EQ(route.rtt, 123.0);
}

TEST(NetLinkQuality, TheWorstLinkIsTheFirstHighestRoundTrip) {
    NetPeerTable players;
    FillTable(players, 3, 0);
    SetReport(players, 0, {0.0f, 300.0f, 500.0f}, {0.0f, 0.0f, 0.25f}, {}, {0.0f, 0.0f, 9.0f});
    SetReport(players, 1, {300.0f, 0.0f, 500.0f});
    SetReport(players, 2, {500.0f, 500.0f, 0.0f});
    const NetWorstLink worst = NetFindWorstLink(players);
    EXPECT_EQ(worst.index, 2);
    EXPECT_EQ(worst.ping, 500.0);
    EXPECT_EQ(worst.jitter, 9.0);
    EXPECT_EQ(worst.loss, 0.25);

    players.Reset(8);
    const NetWorstLink none = NetFindWorstLink(players);
    EXPECT_EQ(none.index, 0);
    EXPECT_EQ(none.ping, 0.0);
}

}  // namespace
}  // namespace Yx
