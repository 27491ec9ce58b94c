// DaemonLink: a client's one connection to the online daemon. It says hello,
// sends frames (from any thread, one lock around the socket's writes),
// reads what arrived without blocking and hands each frame to a sink, and
// makes calls: a request, then a wait for its one reply while every other
// frame goes to the sink.
//
// Only loopback addresses are connected to. A malformed frame, a reply out
// of turn, a closed connection or a wait that runs out breaks the link
// (Open is needed again); nothing it reads is trusted: every frame is
// bounded before it is read.
//
// Threading: Send from any thread; everything else from the owner's thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "platform/online/daemon_protocol.h"
#include "platform/online/daemon_socket.h"
#include "platform/os/os_sync.h"

namespace Yx {

class DaemonFrameSink {
public:
    virtual ~DaemonFrameSink() = default;
    // A frame that is not an answer to a call (body starts with its kind);
    // false when it is malformed (the link breaks).
    virtual bool OnFrame(const uint8_t* body, uint32_t size) = 0;
};

class DaemonLink {
public:
    // How long a connection, a write or a reply may take before the daemon
    // counts as gone [ms].
    static constexpr uint32_t kTimeoutMs = 5000;

    DaemonLink();
    ~DaemonLink();
    DaemonLink(const DaemonLink&) = delete;
    DaemonLink& operator=(const DaemonLink&) = delete;

    // Connects and sends hello (account and persona for a user); reply gets
    // the daemon's answer. False (logged, link closed) when the address is
    // not a loopback one, nothing answers, or the answer is malformed; a
    // refusal answers true with its status in reply.small.
    bool Open(const DaemonAddress& address, DaemonRole role, uint32_t account, const char* persona, DaemonFrame& reply);
    void Close();
    // Connected and not broken.
    bool IsOpen() const { return m_socket >= 0 && !m_broken.load(); }

    // Writes one frame; false when the link is or becomes broken.
    bool Send(DaemonFrame& frame);
    // Reads what has arrived, waiting at most timeoutMs for the first bytes
    // (0: not at all), and hands each frame to the sink. False when the link
    // is broken.
    bool Receive(uint32_t timeoutMs, DaemonFrameSink& sink);
    // Sends the request and waits for its answer (a kDF_Reply naming the
    // request, or the kind the request is answered with), whose body answer
    // gets. False when no answer came (the link broke, or the frame could
    // not be made).
    bool Call(DaemonFrame& request, uint8_t answerKind, Array<uint8_t>& answer, DaemonFrameSink& sink);
    // A call answered by kDF_Reply, read into reply.
    bool Call(DaemonFrame& request, DaemonFrame& reply, DaemonFrameSink& sink);

    // Why the link broke, for a log line ("" while it is open).
    const char* BrokenReason() const { return m_reason.load(); }

private:
    bool Fail(const char* reason);
    // Reads what waits into the frame reader (first waiting at most
    // timeoutMs); closed tells that the daemon closed after it. False when
    // the link broke.
    bool ReadSome(uint32_t timeoutMs, bool& closed);
    // Hands complete frames to the sink, keeping a waited-for answer.
    bool Dispatch(DaemonFrameSink& sink);

    int m_socket = -1;
    std::atomic<bool> m_broken{false};
    std::atomic<const char*> m_reason{""};
    OsCriticalSection m_writeLock;
    DaemonFrameReader m_reader;
    // The answer waited for: its kind (0: none) and, for kDF_Reply, the
    // request it names.
    uint8_t m_awaitKind = 0;
    uint8_t m_awaitRequest = 0;
    bool m_answered = false;
    Array<uint8_t>* m_answer = nullptr;
};

}  // namespace Yx
