// OnlineDaemon: one OnlineHub served over TCP on a loopback address, so that
// the processes of one machine share one online platform. The program
// onlined runs it.
//
// Connections: each says hello first, as a user (an account number and a
// persona name: the daemon adds that user, logged on, and refuses a second
// live connection of the same user) or as a controller (fault injection and
// inspection for tests and scripts). A user's calls are request frames
// answered in order; its events, call results and packets go to it as
// frames after each round. Closing a user's connection removes the user:
// its lobbies see it leave and its peer sessions fail at the other ends.
//
// Untrusted input: any local process may connect, so the daemon is a shared
// resource that no one client may fill. Every frame is bounded before it is
// read (daemon_protocol.h); a frame that is too long, malformed, of an
// unknown kind or out of place closes its connection with one log line, and
// the others are served on. Connections are capped in number and in rate;
// one that has not said hello within helloDeadlineMs is closed, and until
// then its frames are capped at maxHelloFrameBytes, while only
// maxPendingConnections may wait for their hello (a new one closes the
// oldest). A connection whose unsent frames pass maxUnsentBytes is closed
// rather than buffered without end; packets move out of the hub one at a
// time while its unsent frames stay below packetLowWaterBytes, and the hub
// bounds what waits for each receiver (OnlineHubSettings). The daemon
// listens on addresses of 127.0.0.0/8 only. Games need no credential; the
// controller role does (ControllerCredential: the program writes it to a
// file only its user can read).
//
// Time: the hub's clock follows the monotonic clock, advanced before each
// round; a round waits (poll) until a socket is ready or the hub has
// something due.
//
// Threading: one thread runs the daemon; nothing else may call it while it
// runs, except through its sockets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/string.h"
#include "platform/online/daemon_protocol.h"
#include "platform/online/online_hub.h"

namespace Yx {

struct OnlineDaemonSettings {
    OnlineHubSettings hub;
    // Unsent frames of one connection beyond which it is closed [bytes].
    uint64_t maxUnsentBytes = 8ull << 20;
    // Packets are moved out of the hub only while a connection's unsent
    // frames are below this [bytes]: a client that reads slowly leaves them
    // waiting in the hub.
    uint64_t packetLowWaterBytes = 256 * 1024;
    // Connections open at once (users and controllers); past it a new one is
    // closed at once. Sixteen games of four players, with room to spare.
    uint32_t maxConnections = 96;
    // Connections taken per second, in bursts of up to as many; 0: no limit.
    uint32_t connectionsPerSecond = 128;
    // Connections waiting for their hello; a new one past it closes the
    // oldest of them [Limit: >= 1].
    uint32_t maxPendingConnections = 16;
    // How long a connection may take to say hello [ms] [Limit: <= a day].
    uint64_t helloDeadlineMs = 5000;
    // The longest frame a connection may send before its hello [bytes]: a
    // hello with a persona name of up to 4000 bytes.
    uint32_t maxHelloFrameBytes = 4096;
    // The controller role's credential; empty: the daemon makes one at
    // random.
    String controllerCredential;
};

struct OnlineDaemonState;

class OnlineDaemon {
public:
    explicit OnlineDaemon(const OnlineDaemonSettings& settings = OnlineDaemonSettings());
    ~OnlineDaemon();
    OnlineDaemon(const OnlineDaemon&) = delete;
    OnlineDaemon& operator=(const OnlineDaemon&) = delete;

    // Listens on "127.x.y.z:port" (port 0: an ephemeral one). False, with an
    // error line, for a malformed endpoint, an address outside 127.0.0.0/8
    // or a failed bind.
    bool Listen(const char* endpoint);
    uint16_t Port() const;

    // Serves rounds until one of the watched descriptors reaches its end (a
    // read answers nothing or fails); what they carry goes to onInput
    // (which descriptor, the bytes read), or is dropped without one. The
    // program watches its standard input and the pipe its stop signals
    // close.
    using InputHandler = std::function<void(uint32_t which, const char* bytes, size_t size)>;
    void Run(const int* watched, uint32_t count, const InputHandler& onInput = {});

    OnlineHub& Hub();
    // Live connections (users and controllers).
    uint32_t ConnectionCount() const;
    // What a controller must give in its hello. Fixed at construction, so
    // any thread may read it.
    const String& ControllerCredential() const;
    // The most bytes the daemon held at the end of any round so far: the
    // connections' frame buffers and the hub's waiting packets. Any thread.
    uint64_t PeakHeldBytes() const;

private:
    OnlineDaemonState* m;
};

}  // namespace Yx
