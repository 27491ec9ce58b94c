// Link quality from the players' police reports: the loss a link may have
// at its age, the verdict of one analysis of the reports, the route from
// the best-connected player to the local one, and the worst link.
//
// Plain functions over a player table, whose report arrays any peer may
// have sent: a value beyond the end of a report's array reads as 0, and a
// report is taken only whole and finite (NetPoliceReportRefusal). Sums run
// in 64-bit floats. Every choice of a best player replaces the current
// best only when a later one is better by ScorePercentageDifference.
//
// None of it reaches the simulation: the analysis runs alike on every peer
// over the same reports, and the route estimate is machine-local.
// Threading: main thread (the table's).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"

namespace Yx {

class NetMsgPoliceReport;
class NetPeerTable;
struct NetSettings;

// The worst link of the reports: the reporter's round trip, its deviation
// [ms] and the loss towards index.
struct NetWorstLink {
    int32_t index = 0;
    double ping = 0.0;
    double jitter = 0.0;
    double loss = 0.0;
};

// What one analysis found: the largest count of bad reports against a
// player, the players with that count in ascending order, and the player
// that earns the strike (-1: none).
struct NetPoliceVerdict {
    uint32_t worstCount = 0;
    Array<int32_t> candidates = Array<int32_t>(kMEMTAG_Network);
    int32_t culprit = -1;
};

// The route from the root (the best-connected player) to the local player:
// the round trip and its deviation of the route's most expensive link [ms]
// and the loss on the way in [fraction].
struct NetRouteQuality {
    double rtt = 0.0;
    double deviation = 0.0;
    double loss = 0.0;
};

// A value of a report's array; 0 beyond its end.
inline float NetReportValue(const Array<float>& values, uint32_t index) {
    return index < values.Count() ? values[index] : 0.0f;
}

// The loss [fraction] a link may show at ageSeconds: MaxPeakPacketLoss while
// young, then falling as k / age + MaxAvgPacketLoss down to MaxAvgPacketLoss
// plus the padding.
double NetAllowedLoss(double ageSeconds, const NetSettings& settings);
// Pings lost of those sent, over at least 100.
double NetLinkLoss(uint32_t lost, uint32_t sent);

// Why a police report cannot be taken into a table of tableSize players, or
// null: a list longer than the table, a link kind outside 0-3, a round
// trip, deviation, loss or allowed loss that is negative or not finite, or
// a loss above 1.
const char* NetPoliceReportRefusal(const NetMsgPoliceReport& report, uint32_t tableSize);

// Counts the bad reports against every present player (a round trip above
// MaxPing, a loss above the allowed loss) and chooses the culprit among the
// worst: alone, or the one whose average round trip or loss excess stands
// out most.
void NetJudgeReports(const NetPeerTable& players, const NetSettings& settings, NetPoliceVerdict& verdict);

// The index of the lowest value among count values whose eligible flag is
// set, walking up: a later value replaces the best only when it is at most
// (1 - difference) times it. -1 when none is eligible.
int32_t NetPickLowest(const double* values, const bool* eligible, uint32_t count, double difference);

// Link costs (rttWeight x round trip + deviationWeight x deviation, the
// larger of the two ends' views), every present player's score (the sum of
// its links' costs, written to its NetPeer), the root, the inbound loss, and
// the tree grown from the root until it reaches the local player. False
// (route untouched) when the local player is not in the table.
bool NetEstimateRoute(NetPeerTable& players, double rttWeight, double deviationWeight, const NetSettings& settings,
                      NetRouteQuality& route);

// The highest round trip of any present reporter's report (the first
// reporter, and its lowest index, on a tie).
NetWorstLink NetFindWorstLink(const NetPeerTable& players);

}  // namespace Yx
