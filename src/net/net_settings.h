// NetSettings: the network session's tuning values. One process-wide record:
// the application copies the configuration's values in when it reads the
// configuration; tests set their own. The desync-log upload settings stay
// in the application's record.
//
// Plain data. Threading: set on the main thread at start-up (or between
// tests); read on the main thread.
#pragma once
#include <cstdint>

namespace Yx {

struct NetSettings {
    // A reported round trip above it is a bad report [ms].
    float maxPing = 700.0f;
    // Loss allowed on an established link (plus the padding) [fraction].
    float maxAvgPacketLoss = 0.02f;
    float maxAvgPacketLossPadding = 0.0025f;
    // Loss allowed on a young link [fraction], and how long a link counts
    // as young [s].
    float maxPeakPacketLoss = 0.1f;
    float maxPeakLossTime = 10.0f;
    // Every choice of a best player replaces the current best only when the
    // later candidate is better by this fraction.
    float scorePercentageDifference = 0.1f;
    // Periods of the police reports and of their analysis [s].
    float policeBroadcastInterval = 1.0f;
    float policeAnalyzeInterval = 3.0f;
    // Lifetime of a host candidate [s].
    float migrationWaitInterval = 3.0f;
    // Strikes after which a player excludes itself.
    int32_t maxNetworkStrikes = 3;
};

const NetSettings& GetNetSettings();
// Answers the previous record.
NetSettings SetNetSettings(const NetSettings& settings);

}  // namespace Yx
