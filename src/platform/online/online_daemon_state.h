// The records behind OnlineDaemon, shared by its source files. Everything
// here runs on the daemon's one thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/trace.h"
#include "platform/online/daemon_protocol.h"
#include "platform/online/online_daemon.h"
#include "platform/online/online_hub.h"

namespace Yx {

struct DaemonConnection {
    int socket = -1;
    uint32_t number = 0;  // for log lines: connections are counted from 1
    uint64_t acceptedAtMs = 0;  // the monotonic clock
    bool greeted = false;
    int32_t nextChannel = 0;  // where the next flush starts taking packets
    DaemonRole role = DaemonRole::kUser;
    uint64_t user = 0;
    bool loggedOn = false;  // as the client was last told
    bool closing = false;   // nothing more is read; closed once the unsent frames are out
    bool dead = false;      // closed at the end of the round
    DaemonFrameReader reader;
    Array<uint8_t> unsent = Array<uint8_t>(kMEMTAG_Network);
    uint32_t unsentHead = 0;

    uint64_t UnsentBytes() const { return unsent.Count() - unsentHead; }
};

struct OnlineDaemonState {
    explicit OnlineDaemonState(const OnlineDaemonSettings& daemonSettings);
    // Under kMEMTAG_Network.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    OnlineDaemonSettings settings;
    OnlineHub hub;
    int listener = -1;
    uint16_t port = 0;
    uint32_t nextNumber = 1;
    uint64_t clockMs = 0;  // the monotonic clock at the hub's last advance
    Array<DaemonConnection> connections = Array<DaemonConnection>(kMEMTAG_Network);
    // Connections that may still be taken this second, in thousandths.
    uint64_t acceptMillis = 0;
    uint64_t acceptFilledAtMs = 0;
    // Refused connections since the last line about them.
    uint32_t refusedUnreported = 0;
    uint64_t refusalReportedAtMs = 0;
    std::atomic<uint64_t> peakHeldBytes{0};

    // ---- The round (online_daemon.cpp)
    // One poll and what it found; stop is set when a watched descriptor ends.
    void Round(const int* watched, uint32_t count, const OnlineDaemon::InputHandler& onInput, bool& stop);
    void AdvanceClock();
    int PollTimeout() const;
    void AcceptWaiting();
    // Whether the rate of connections lets one more in (takes it).
    bool TakeConnectionToken();
    // Closes the socket of a connection not taken; one log line a second
    // at most, counting the others.
    void Refuse(int socket, uint32_t number, const char* why);
    void NoteRefusal(uint32_t number, const char* why);
    // Closes the connections past their hello deadline, and the oldest
    // waiting ones beyond maxPendingConnections (keep: room for one more).
    void EnforceHelloLimits(bool keep);
    uint64_t HeldBytes() const;
    void ReadFrom(DaemonConnection& connection);
    void WriteTo(DaemonConnection& connection);
    // Events, packets and the logged-on state of a user's connection;
    // whether a packet moved out of the hub.
    bool Flush(DaemonConnection& connection);
    // Closes the dead connections (removing their users); true when any.
    bool Reap();
    // Queues a frame; a connection that cannot take it is dropped.
    void SendTo(DaemonConnection& connection, DaemonFrame& frame);
    void SendTo(DaemonConnection& connection, DaemonEvent& event);
    void SendTo(DaemonConnection& connection, DaemonLobbyListing& listing);
    void Queued(DaemonConnection& connection, bool appended);
    // Logs one warning line about the connection and closes it at the end
    // of the round.
    void Drop(DaemonConnection& connection, const char* format, ...) YX_PRINTF_FORMAT(3, 4);
    // "connection 3 (user 5 Ann)" for log lines.
    String Describe(const DaemonConnection& connection) const;
    DaemonConnection* ConnectionOf(uint64_t user);

    // ---- Requests (online_daemon_requests.cpp)
    void Handle(DaemonConnection& connection, const uint8_t* body, uint32_t size);
    void Greet(DaemonConnection& connection, DaemonFrame& hello);
    // A user's call; answers the reply's value and text.
    void Call(DaemonConnection& connection, DaemonFrame& request, DaemonFrame& reply);
    void Control(DaemonConnection& connection, DaemonFrame& request, DaemonFrame& reply);
    void ListLobbies(DaemonConnection& connection);
};

}  // namespace Yx
