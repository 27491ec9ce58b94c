/*
 * Tracks what each owner has on one connection and measures its round trips. A ping takes two
 * calls: StartPing stamps the send time under the next sequence and retires old ones, then
 * FinishPing matches the pong to that stamp and updates the running averages that PingDeviation
 * reads. Lookups for an unknown owner answer a default instead of failing.
 */
#include "net/net_connection.h"

#include <cmath>

#include "core/memory.h"
#include "core/memory_tag.h"

namespace Yx {

uint32_t NetPingStats::PendingCount() const {
    uint32_t count = 0;
    for (double time : sendTime)
        count += time >= 0.0 ? 1u : 0u;
    return count;
}

NetConnection::NetConnection(uint64_t remote, uint32_t serial_)
    : remoteId(remote),
      serial(serial_),
      voiceOut(kMEMTAG_Network),
      voiceIn(kMEMTAG_Network),
      ownerStates(kMEMTAG_Network),
      userValues(kMEMTAG_Network),
      channelKeys(kMEMTAG_Network) {
    voiceOut.Reserve(kVoiceReserve);
    voiceIn.Reserve(kVoiceReserve);
}

// Being noexcept matters: a new-expression then checks for null and skips the constructor when the
// allocation fails.
void* NetConnection::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void NetConnection::operator delete(void* block) noexcept { Memory::Free(block); }

int32_t NetConnection::State(uint64_t owner) const {
    const int32_t* state = ownerStates.Find(owner);
    return state != nullptr ? *state : kNetLink_None;
}

int32_t NetConnection::HighestState(uint64_t* holder) const {
    int32_t highest = kNetLink_None;
    uint64_t first = 0;
    for (const auto& entry : ownerStates) {
        // The strict comparison keeps the first of equal owners, and leaves the holder at 0 when
        // no entry is above kNetLink_None.
        if (entry.value > highest) {
            highest = entry.value;
            first = entry.key;
        }
    }
    if (holder != nullptr)
        *holder = first;
    return highest;
}

bool NetConnection::OtherAtLeast(uint64_t owner, int32_t minState) const {
    for (const auto& entry : ownerStates)
        if (entry.key != owner && entry.value >= minState)
            return true;
    return false;
}

int32_t NetConnection::UserValue(uint64_t owner) const {
    const int32_t* value = userValues.Find(owner);
    return value != nullptr ? *value : -1;
}

void NetConnection::NoteKey(int32_t channel, uint64_t owner, uint64_t former) {
    // An identical triple is stored once, so the list grows with distinct keys and not with calls.
    for (const NetChannelKey& key : channelKeys)
        if (key.channel == channel && key.owner == owner && key.former == former)
            return;
    NetChannelKey key;
    key.channel = channel;
    key.owner = owner;
    key.former = former;
    channelKeys.PushBack(key);
}

bool NetConnection::HoldsKey(uint64_t id) const {
    // A former key of 0 means there is none, so it must not match an id of 0.
    for (const NetChannelKey& key : channelKeys)
        if (key.owner == id || (key.former != 0 && key.former == id))
            return true;
    return false;
}

uint8_t NetConnection::StartPing(double now, uint32_t window) {
    const uint8_t sequence = ping.nextSequence++;
    for (uint32_t s = 0; s < NetPingStats::kSequences; ++s) {
        if (ping.sendTime[s] < 0.0)
            continue;
        // The 8-bit subtraction keeps ages right across the wrap from 255 to 0: when sequence 3
        // goes out, a ping sent as 250 has age 9.
        const uint32_t pingAge = uint8_t(sequence - uint8_t(s));
        if (pingAge > window) {
            ping.sendTime[s] = -1.0;
            ++ping.lost;
        }
    }
    ping.sendTime[sequence] = now;
    ++ping.sent;
    return sequence;
}

bool NetConnection::FinishPing(uint8_t sequence, double now, double factor) {
    const double sentAt = ping.sendTime[sequence];
    // A repeated pong, or one for a ping already counted lost, ends here and leaves the averages
    // alone.
    if (sentAt < 0.0)
        return false;
    ping.sendTime[sequence] = -1.0;
    const double rtt = (now - sentAt) * 1000.0;
    ping.lastMs = rtt;
    // A mean of 0 stands for no sample yet, so the first round trip is taken whole. After that,
    // factor is the weight of the past: with 0.9, a mean of 100 and a new 200 give 110.
    if (ping.meanMs == 0.0) {
        ping.meanMs = rtt;
        ping.meanSquares = rtt * rtt;
    } else {
        ping.meanMs = (1.0 - factor) * rtt + factor * ping.meanMs;
        ping.meanSquares = (1.0 - factor) * rtt * rtt + factor * ping.meanSquares;
    }
    return true;
}

void NetConnection::ResetPing(double rttMs) {
    ping.nextSequence = 0;
    ping.sent = ping.lost = 0;
    ping.lastMs = ping.meanMs = rttMs;
    ping.meanSquares = rttMs * rttMs;
    // Stamps left from before the reset would later be counted as lost against the fresh counters.
    ping.ClearPending();
}

double NetConnection::PingDeviation() const {
    // A mean of 100 with mean squares of 10400 gives a variance of 400 and a deviation of 20.
    const double variance = ping.meanSquares - ping.meanMs * ping.meanMs;
    return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

}  // namespace Yx
