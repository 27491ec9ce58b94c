// NetSettings: the network session's tuning values and the local-network
// lobby's ports and broadcast address. One process-wide record: the
// application copies the configuration's values in when it reads the
// configuration; tests set their own. The desync-log upload settings stay
// in the application's record.
//
// NetVersionInfo: the network version record, whose first word every
// local-network lobby datagram carries and compares; the application sets
// it at start-up.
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
    // The local-network lobby binds the first free of five ports from this
    // one and sends its queries and answers to the broadcast address (an
    // OsIpv4 word).
    uint16_t lanPortBase = 2100;
    uint32_t lanBroadcastAddress = 0xFFFFFFFFu;
};

struct NetVersionInfo {
    uint32_t version = 0;
};

const NetSettings& GetNetSettings();
// Answers the previous record.
NetSettings SetNetSettings(const NetSettings& settings);

// The OsIpv4 word of dotted text "a.b.c.d" (four decimal numbers of 0-255);
// false (address unchanged) for anything else.
bool ParseNetIpv4(const char* text, uint32_t& address);

const NetVersionInfo& GetNetVersionInfo();
void SetNetVersionInfo(const NetVersionInfo& version);

}  // namespace Yx
