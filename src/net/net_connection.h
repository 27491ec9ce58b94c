// NetConnection: the socket's record of one remote user (or of this peer,
// the local connection): the link state of each owner, the values owners
// gave when they asked to connect, the keys that reached each socket
// channel, the connect deadline, receive time, age, voice buffers and the
// ping statistics.
//
// Times are socket seconds (64-bit floats: millisecond resolution lasts for
// months of play). Owned by the socket; used under its lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"

namespace Yx {

// Link state of an owner on a connection.
enum NetLinkState : int32_t {
    kNetLink_None = 0,
    kNetLink_Connecting = 1,  // request sent or received, deadline running
    kNetLink_Connected = 2,   // welcome sent or received
};

// Round trips of the pings of one connection [ms].
struct NetPingStats {
    static constexpr uint32_t kSequences = 256;

    uint8_t nextSequence = 0;
    double lastMs = 0.0;
    double meanMs = 0.0;
    double meanSquares = 0.0;
    uint32_t sent = 0;
    uint32_t lost = 0;
    // Send time of each pending sequence; negative: not pending.
    double sendTime[kSequences];

    NetPingStats() { ClearPending(); }
    void ClearPending() {
        for (double& time : sendTime)
            time = -1.0;
    }
    uint32_t PendingCount() const;
};

// What the owner layer reads of a connection's link quality.
struct NetLinkStats {
    double lastMs = 0.0;
    double meanMs = 0.0;
    double meanSquares = 0.0;
    uint32_t sent = 0;
    uint32_t lost = 0;
    uint32_t pending = 0;
    double age = 0.0;  // seconds
};

// A key that reached a socket channel: the owner it resolved to, and the
// former key it came under (0: the owner's own key).
struct NetChannelKey {
    int32_t channel = 0;
    uint64_t owner = 0;
    uint64_t former = 0;
};

class NetConnection {
public:
    // Capacity of each voice buffer at creation.
    static constexpr uint32_t kVoiceReserve = 1024;

    // serial: tells this record from a later one at the same index.
    NetConnection(uint64_t remote, uint32_t serial);
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // Under kMEMTAG_Network; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // 0 when the owner has no entry.
    int32_t State(uint64_t owner) const;
    // The highest state on the connection (0 when none) and, when asked,
    // the first owner in table order that holds it.
    int32_t HighestState(uint64_t* holder = nullptr) const;
    bool AnyLinked() const { return HighestState() > kNetLink_None; }
    // Whether an owner other than owner has at least minState.
    bool OtherAtLeast(uint64_t owner, int32_t minState) const;
    // The stored user value; -1 when none.
    int32_t UserValue(uint64_t owner) const;

    // Records that former (0: owner itself) reached owner on channel.
    void NoteKey(int32_t channel, uint64_t owner, uint64_t former);
    // Whether id reached a channel as an owner or a former key.
    bool HoldsKey(uint64_t id) const;

    // A ping goes out at now [s]: pings more than window sequences old are
    // counted lost; answers the sequence to send.
    uint8_t StartPing(double now, uint32_t window);
    // A pong of sequence at now [s], smoothed by factor; false when the
    // sequence was not pending.
    bool FinishPing(uint8_t sequence, double now, double factor);
    void ResetPing(double rttMs);
    // sqrt(mean of squares - mean^2), a negative difference taken as 0.
    double PingDeviation() const;

    uint64_t remoteId;
    uint32_t serial;
    int32_t nat = 0;
    Array<uint8_t> voiceOut;
    Array<uint8_t> voiceIn;
    HashTable<uint64_t, int32_t> ownerStates;
    HashTable<uint64_t, int32_t> userValues;
    // Owners whose traffic with this remote carries the owner's key: the
    // remote files that owner under another slot-table entry (it holds a
    // session more or fewer than this peer), so a slot alone would reach
    // the wrong owner or none there.
    HashTable<uint64_t, int32_t> keyedOwners;
    Array<NetChannelKey> channelKeys;
    double deadline = 0.0;
    // 0: nothing received since the time-out was set.
    double lastReceive = 0.0;
    // This side linked on the remote's accept and nothing but handshake
    // answers came since: the remote links only when it reads the welcome,
    // and a remote busy until then (loading the level it starts on
    // registering) sends nothing, not even keep-alives. The request's
    // deadline, not the silence time-out, bounds the link meanwhile.
    bool awaitingRemote = false;
    double age = 0.0;
    uint8_t marked = 0;
    NetPingStats ping;
};

}  // namespace Yx
