/*
 * Judges connection quality from the per-player lists of round trips, deviations and losses that
 * the peers in the player table hold. One part works out how much loss a link may have, checks a
 * received report's values and names the player whom the reports blame most. Another estimates the
 * local player's route by choosing a central player and growing a tree from it; both choices go
 * through NetPickLowest, which favours earlier players on near ties. Fixed arrays of kMaxPlayers
 * are indexed by player, so table sizes are clamped before use there.
 */
#include "net/net_link_quality.h"

#include <cmath>

#include "net/net_message.h"
#include "net/net_peer_table.h"
#include "net/net_session_messages.h"
#include "net/net_settings.h"

namespace Yx {

namespace {

constexpr uint32_t kMaxPlayers = kNetMaxPlayers;

// One player's view of its link to another: a x round trip + b x deviation.
double ViewCost(const NetPeer& from, uint32_t to, double rttWeight, double deviationWeight) {
    return rttWeight * NetReportValue(from.pings, to) + deviationWeight * NetReportValue(from.jitters, to);
}

// NaN compares false with everything, so the range tests alone would let it through.
bool IsRefusedValue(float value, bool isLoss) {
    return !std::isfinite(value) || value < 0.0f || (isLoss && value > 1.0f);
}

}  // namespace

// Allows the peak until peakTime, then falls as k / age towards the average, never below average +
// padding. k is chosen so that the curve starts at the peak. With peak 0.5, average 0.1, padding
// 0.1 and peakTime 10, k is 4: at 20 seconds 4 / 20 + 0.1 = 0.3 is allowed, and from 40 seconds on
// 0.2.
double NetAllowedLoss(double ageSeconds, const NetSettings& settings) {
    const double peakTime = settings.maxPeakLossTime;
    const double average = settings.maxAvgPacketLoss;
    const double padding = settings.maxAvgPacketLossPadding;
    if (ageSeconds <= peakTime)
        return settings.maxPeakPacketLoss;
    const double k = (double(settings.maxPeakPacketLoss) - average) * peakTime;
    return ageSeconds < k / padding ? k / ageSeconds + average : padding + average;
}

// The divisor is at least 100, so a few early losses do not look like a bad link: 3 lost of 10
// sent gives 0.03, not 0.3. It also covers nothing sent yet.
double NetLinkLoss(uint32_t lost, uint32_t sent) {
    constexpr uint32_t kMinDivisor = 100;
    return double(lost) / double(sent > kMinDivisor ? sent : kMinDivisor);
}

// Answers null for an acceptable report, otherwise the reason as a fixed text. Allowed losses,
// unlike losses, may exceed 1.
const char* NetPoliceReportRefusal(const NetMsgPoliceReport& report, uint32_t tableSize) {
    if (report.linkKinds.Count() > tableSize || report.pings.Count() > tableSize ||
        report.jitters.Count() > tableSize || report.losses.Count() > tableSize ||
        report.allowedLosses.Count() > tableSize)
        return "a list is longer than the player table";
    for (uint32_t kind : report.linkKinds)
        if (kind > uint32_t(kLINK_Relayed))
            return "a link kind is outside 0-3";
    for (const Array<float>* values : {&report.pings, &report.jitters, &report.allowedLosses})
        for (float value : *values)
            if (IsRefusedValue(value, false))
                return "a round trip, deviation or allowed loss is negative or not finite";
    for (float value : report.losses)
        if (IsRefusedValue(value, true))
            return "a loss is negative, not finite or above 1";
    return nullptr;
}

void NetJudgeReports(const NetPeerTable& players, const NetSettings& settings, NetPoliceVerdict& verdict) {
    verdict.worstCount = 0;
    verdict.candidates.ClearKeepStorage();
    verdict.culprit = -1;
    const uint32_t size = players.Size() < kMaxPlayers ? players.Size() : kMaxPlayers;
    const double maxPing = settings.maxPing;
    // Complaints against each player. One reporter can add two, one for the round trip and one for
    // loss above its own allowance.
    uint32_t counts[kMaxPlayers] = {};
    uint32_t reporters = 0;
    for (uint32_t r = 0; r < size; ++r) {
        const NetPeer* reporter = players.Peer(int32_t(r));
        if (reporter == nullptr)
            continue;
        ++reporters;
        // The length of the pings list bounds the loss check too, and the clamp keeps j inside
        // counts.
        const uint32_t length = reporter->pings.Count() < size ? reporter->pings.Count() : size;
        for (uint32_t j = 0; j < length; ++j) {
            if (!players.IsPresent(int32_t(j)))
                continue;
            if (NetReportValue(reporter->pings, j) > maxPing)
                ++counts[j];
            if (NetReportValue(reporter->losses, j) > NetReportValue(reporter->allowedLosses, j))
                ++counts[j];
            verdict.worstCount = counts[j] > verdict.worstCount ? counts[j] : verdict.worstCount;
        }
    }
    // Past this point at least one reporter exists, so the averages below never divide by zero.
    if (verdict.worstCount == 0)
        return;
    for (uint32_t j = 0; j < size; ++j)
        if (counts[j] == verdict.worstCount)
            verdict.candidates.PushBack(int32_t(j));
    if (verdict.candidates.Count() == 1) {
        verdict.culprit = verdict.candidates[0];
        return;
    }
    // Several: the one whose average round trip passes the running
    // threshold most, or whose average loss excess passes that.
    double threshold = maxPing;
    double excess = 0.0;
    for (int32_t k : verdict.candidates) {
        double pings = 0.0;
        double lossExcess = 0.0;
        for (uint32_t r = 0; r < size; ++r) {
            const NetPeer* reporter = players.Peer(int32_t(r));
            if (reporter == nullptr)
                continue;
            pings += NetReportValue(reporter->pings, uint32_t(k));
            // A reporter that sees no loss adds no excess.
            const double loss = NetReportValue(reporter->losses, uint32_t(k));
            // The share of the loss that is above the allowance: 0.2 seen with 0.05 allowed gives
            // 0.75. A loss within its allowance counts negative and offsets other reporters.
            if (loss > 0.0)
                lossExcess += (loss - NetReportValue(reporter->allowedLosses, uint32_t(k))) / loss;
        }
        const double averagePing = pings / double(reporters);
        if (averagePing > threshold) {
            const double pingExcess = (averagePing - threshold) / averagePing;
            threshold = averagePing;
            if (excess <= pingExcess) {
                excess = pingExcess;
                verdict.culprit = k;
            }
        }
        // Also a share of at most 1, so it can be compared with the round trip's excess; either
        // one can name the culprit.
        const double averageLossExcess = lossExcess / double(reporters);
        if (averageLossExcess > excess) {
            excess = averageLossExcess;
            verdict.culprit = k;
        }
    }
}

// A later entry replaces the best only when it is lower by at least the given fraction, so the
// answer need not be the true minimum. With difference 0.1, the values 100, 95, 80 give the third:
// 95 is above 90, 80 is not. For 100, 95 alone the first stays. Answers -1 when nothing is
// eligible.
int32_t NetPickLowest(const double* values, const bool* eligible, uint32_t count, double difference) {
    const double keep = 1.0 - difference;
    int32_t best = -1;
    for (uint32_t i = 0; i < count; ++i)
        if (eligible[i] && (best < 0 || values[i] <= keep * values[best]))
            best = int32_t(i);
    return best;
}

// Besides filling route, this stores each present player's total cost in its score. On false,
// route is untouched.
bool NetEstimateRoute(NetPeerTable& players, double rttWeight, double deviationWeight, const NetSettings& settings,
                      NetRouteQuality& route) {
    const uint32_t size = players.Size() < kMaxPlayers ? players.Size() : kMaxPlayers;
    const int32_t local = players.LocalIndex();
    const double difference = settings.scorePercentageDifference;
    bool present[kMaxPlayers] = {};
    for (uint32_t i = 0; i < size; ++i)
        present[i] = players.IsPresent(int32_t(i));
    if (local < 0 || uint32_t(local) >= size || !present[local])
        return false;

    // Each link's cost is the larger of its two ends' views.
    double view[kMaxPlayers][kMaxPlayers] = {};
    for (uint32_t i = 0; i < size; ++i)
        for (uint32_t j = 0; j < size; ++j)
            if (present[i] && present[j])
                view[i][j] = ViewCost(*players.Peer(int32_t(i)), j, rttWeight, deviationWeight);
    // Makes the cost symmetric: if one end's view is 80 and the other's 120, the link costs 120
    // from both sides.
    auto cost = [&view](uint32_t i, uint32_t j) { return view[i][j] > view[j][i] ? view[i][j] : view[j][i]; };

    double scores[kMaxPlayers] = {};
    for (uint32_t i = 0; i < size; ++i) {
        if (!present[i])
            continue;
        for (uint32_t j = 0; j < size; ++j)
            scores[i] += present[j] ? cost(i, j) : 0.0;
        players.Peer(int32_t(i))->score = float(scores[i]);
    }
    // The player with about the lowest total cost is the centre. The local player is present, so
    // there is always a pick and the cast of root below is valid.
    const int32_t root = NetPickLowest(scores, present, size, difference);

    // The chance that nothing is lost, multiplying the loss each present player reports towards
    // the local one: losses of 0.1 and 0.2 give 0.9 * 0.8 = 0.72, a route loss of 0.28.
    double inbound = 1.0;
    for (uint32_t j = 0; j < size; ++j)
        if (present[j])
            inbound *= 1.0 - NetReportValue(players.Peer(int32_t(j))->losses, uint32_t(local));
    if (root == local) {
        route.rtt = 0.0;
        route.deviation = 0.0;
        route.loss = 1.0 - inbound;
        return true;
    }

    // The tree grows by the open player whose most expensive link into it
    // is cheapest, until that player is the local one.
    bool open[kMaxPlayers] = {};
    for (uint32_t i = 0; i < size; ++i)
        open[i] = present[i] && int32_t(i) != root;
    uint32_t tree[kMaxPlayers] = {uint32_t(root)};
    uint32_t treeSize = 1;
    // The local player starts open, and each pass that does not reach it closes another player, so
    // the loop ends and tree cannot overflow.
    for (;;) {
        double linkCost[kMaxPlayers] = {};
        uint32_t linkTo[kMaxPlayers] = {};
        for (uint32_t u = 0; u < size; ++u) {
            if (!open[u])
                continue;
            // Starting from a tree member rather than from zero keeps linkTo valid even when all
            // costs are 0.
            linkCost[u] = cost(u, tree[0]);
            linkTo[u] = tree[0];
            for (uint32_t t = 1; t < treeSize; ++t) {
                const double c = cost(u, tree[t]);
                if (c > linkCost[u]) {
                    linkCost[u] = c;
                    linkTo[u] = tree[t];
                }
            }
        }
        // With costs to the two tree members of 40 and 90 for one open player and 60 and 70 for
        // the next, 90 competes with 70, and at a difference of 0.1 the second joins, since 70 is
        // at most 81.
        const int32_t winner = NetPickLowest(linkCost, open, size, difference);
        if (winner < 0)
            return false;
        const uint32_t u = uint32_t(winner);
        if (winner == local) {
            const uint32_t v = linkTo[u];
            // Takes the figures from the end whose view set the cost. They describe this one link,
            // not a sum along the tree.
            const NetPeer& from = view[u][v] > view[v][u] ? *players.Peer(int32_t(u)) : *players.Peer(int32_t(v));
            const uint32_t towards = view[u][v] > view[v][u] ? v : u;
            route.rtt = NetReportValue(from.pings, towards);
            route.deviation = NetReportValue(from.jitters, towards);
            route.loss = 1.0 - inbound;
            return true;
        }
        open[u] = false;
        tree[treeSize++] = u;
    }
}

// Ranks by round trip alone; deviation and loss are those of the same pair. The index is the
// player reported on, not the reporter, and on equal round trips the first found stays.
NetWorstLink NetFindWorstLink(const NetPeerTable& players) {
    NetWorstLink worst;
    for (uint32_t r = 0; r < players.Size(); ++r) {
        const NetPeer* reporter = players.Peer(int32_t(r));
        if (reporter == nullptr)
            continue;
        for (uint32_t j = 0; j < reporter->pings.Count(); ++j) {
            const double ping = reporter->pings[j];
            if (ping > worst.ping) {
                worst.index = int32_t(j);
                worst.ping = ping;
                worst.jitter = NetReportValue(reporter->jitters, j);
                worst.loss = NetReportValue(reporter->losses, j);
            }
        }
    }
    return worst;
}

}  // namespace Yx
