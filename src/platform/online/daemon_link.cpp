/*
 * Runs a framed request-and-answer protocol over one loopback socket. ReadSome moves bytes from
 * the socket into m_reader, and Dispatch takes complete frames out, sending an awaited answer to
 * m_answer and other kinds to the sink. Call sets the awaited answer, sends, then repeats those
 * two steps until m_answered is set; Receive runs them once. The first failure goes through Fail,
 * and the link stays broken until Open connects again.
 */
#include "platform/online/daemon_link.h"

#include "core/stream.h"
#include "core/trace.h"

namespace Yx {

namespace {

// What one read takes from the socket [bytes].
constexpr size_t kLinkReadChunkBytes = 64 * 1024;

// Frames of these kinds never reach a sink: Dispatch either gives them to the waiting Call or
// breaks the link.
bool IsAnswerKind(uint8_t kind) { return kind == kDF_Reply || kind == kDF_HelloReply || kind == kDF_LobbyListing; }

// Nothing but the answer is expected (the hello).
class RefusingSink : public DaemonFrameSink {
public:
    bool OnFrame(const uint8_t*, uint32_t) override { return false; }
};

}  // namespace

DaemonLink::DaemonLink() = default;

DaemonLink::~DaemonLink() { Close(); }

bool DaemonLink::Open(const DaemonAddress& address, DaemonRole role, uint32_t account, const char* persona,
                      DaemonFrame& reply) {
    Close();
    if (!IsLoopbackAddress(address.ipv4)) {
        Trace::Printf(TT_Net, TL_Error,
                      "Online: %s is not a loopback address; the daemon's protocol is unauthenticated and in the "
                      "clear, so only 127.0.0.0/8 is used",
                      DaemonAddressText(address).CStr());
        return false;
    }
    const int socket = DaemonConnect(address, kTimeoutMs);
    if (socket < 0)
        return false;
    {
        // Send may run on another thread and reads m_socket under this lock, so the new socket is
        // stored under it too.
        OsLock lock(m_writeLock);
        m_socket = socket;
    }
    // The old failure has to be cleared before the hello, since Call refuses to run on a broken
    // link. The new reader drops any partial frame left from the previous connection.
    m_broken.store(false);
    m_reason.store("");
    m_reader = DaemonFrameReader();

    DaemonFrame hello(kDF_Hello);
    hello.number = int32_t(kDaemonProtocolVersion);
    hello.small = uint8_t(role);
    hello.a = account;
    hello.key = String(persona != nullptr ? persona : "");
    Array<uint8_t> answer(kMEMTAG_Network);
    RefusingSink refusing;
    // The refusing sink means the hello's answer must be the first frame; anything else before it
    // breaks the link.
    if (!Call(hello, kDF_HelloReply, answer, refusing)) {
        Trace::Printf(TT_Net, TL_Warning, "Online: the daemon at %s did not answer (%s)",
                      DaemonAddressText(address).CStr(), BrokenReason());
        Close();
        return false;
    }
    MemReader reader(answer.Data(), answer.Count());
    if (!reply.Serialize(reader) || reply.kind != kDF_HelloReply) {
        Trace::Printf(TT_Net, TL_Warning, "Online: the daemon at %s answered with a malformed frame",
                      DaemonAddressText(address).CStr());
        Close();
        return false;
    }
    return true;
}

void DaemonLink::Close() {
    // Waits for a write in progress, so the socket is not closed underneath another thread's Send.
    OsLock lock(m_writeLock);
    DaemonCloseSocket(m_socket);
    m_socket = -1;
}

bool DaemonLink::Fail(const char* reason) {
    // exchange returns the previous state, so only the first failure records its reason. A failed
    // write followed by a closed connection is still reported as the failed write. The result is
    // always false, which lets callers return it directly.
    if (!m_broken.exchange(true))
        m_reason.store(reason);
    return false;
}

bool DaemonLink::Send(DaemonFrame& frame) {
    Array<uint8_t> bytes(kMEMTAG_Network);
    // The frame is encoded before the lock is taken. A frame that cannot be encoded fails alone
    // and leaves the link usable.
    if (!AppendDaemonFrame(bytes, frame))
        return false;
    OsLock lock(m_writeLock);
    if (m_socket < 0 || m_broken.load())
        return false;
    // The whole frame is written under one lock, so frames from two threads cannot mix. A failed
    // write may have sent part of a frame, after which the stream cannot be followed, so the link
    // breaks.
    if (!DaemonSendAll(m_socket, bytes.Data(), bytes.Count(), kTimeoutMs))
        return Fail("a write to the daemon failed");
    return true;
}

bool DaemonLink::ReadSome(uint32_t timeoutMs, bool& closed) {
    closed = false;
    // Silence is not an error here: the answer is true with nothing read, and Call applies its own
    // deadline.
    if (timeoutMs > 0 && !DaemonWaitReadable(m_socket, timeoutMs))
        return true;
    uint8_t chunk[kLinkReadChunkBytes];
    for (;;) {
        size_t received = 0;
        const DaemonIo io = DaemonReceiveSome(m_socket, chunk, sizeof chunk, received);
        if (io == DaemonIo::kWouldBlock)
            return true;
        // Closing also answers true, so the caller still dispatches the bytes appended before it
        // and only then marks the link broken.
        if (io == DaemonIo::kClosed) {
            closed = true;
            return true;
        }
        if (!m_reader.Append(chunk, uint32_t(received)))
            return Fail("no memory for the daemon's frames");
    }
}

bool DaemonLink::Dispatch(DaemonFrameSink& sink) {
    for (;;) {
        const uint8_t* body = nullptr;
        uint32_t size = 0;
        uint32_t length = 0;
        const DaemonFrameReader::Result result = m_reader.Next(body, size, length);
        // An incomplete frame stays in the reader until a later read brings the rest.
        if (result == DaemonFrameReader::kNeedMore)
            return true;
        if (result == DaemonFrameReader::kTooLong)
            return Fail("the daemon sent a frame length outside the cap");
        const uint8_t kind = body[0];
        if (IsAnswerKind(kind)) {
            // The reply's first field names its request.
            const bool awaited = kind == m_awaitKind && m_answer != nullptr &&
                                 (kind != kDF_Reply || (size >= 2 && body[1] == m_awaitRequest));
            if (!awaited)
                return Fail("the daemon sent an answer out of turn");
            m_answer->Clear();
            if (m_answer->Append(body, size) < 0)
                return Fail("no memory for the daemon's answer");
            m_answered = true;
            // The wait ends with the first match, so a second answer in the same batch counts as
            // out of turn. The loop goes on, so frames behind the answer still reach the sink.
            m_awaitKind = 0;
            continue;
        }
        if (!sink.OnFrame(body, size))
            return Fail("the daemon sent a malformed frame");
    }
}

bool DaemonLink::Receive(uint32_t timeoutMs, DaemonFrameSink& sink) {
    if (!IsOpen())
        return false;
    // What arrived before the daemon closed is still read.
    bool closed = false;
    const bool ok = ReadSome(timeoutMs, closed) && Dispatch(sink);
    if (closed)
        Fail("the daemon closed the connection");
    // When the daemon closed, the answer is false even though the sink may just have received
    // frames.
    return ok && IsOpen();
}

bool DaemonLink::Call(DaemonFrame& request, uint8_t answerKind, Array<uint8_t>& answer, DaemonFrameSink& sink) {
    if (!IsOpen())
        return false;
    m_awaitKind = answerKind;
    // A kDF_Reply repeats the request's kind in its second byte, which Dispatch compares with this
    // value.
    m_awaitRequest = request.kind;
    m_answer = &answer;
    m_answered = false;
    bool ok = Send(request);
    // One deadline covers the whole wait, so a stream of other frames cannot extend it. It starts
    // after the write, which has its own limit. With a deadline of 15000 and a clock at 12000, the
    // next read waits at most 3000 ms.
    const uint64_t deadline = DaemonClockMs() + kTimeoutMs;
    while (ok && !m_answered) {
        const uint64_t now = DaemonClockMs();
        if (now >= deadline) {
            ok = Fail("the daemon did not answer in time");
            break;
        }
        bool closed = false;
        // The remaining time is at least 1 here, so ReadSome waits for data instead of polling in
        // a busy loop.
        ok = ReadSome(uint32_t(deadline - now), closed) && Dispatch(sink);
        if (closed)
            Fail("the daemon closed the connection");
        ok = ok && !closed;
    }
    // The answer array belongs to the caller, so the pointer is dropped before returning. A late
    // answer then finds nothing waiting and breaks the link.
    m_awaitKind = 0;
    m_answer = nullptr;
    // An answer counts even when the daemon closed right after it (a refused
    // hello); the next call finds the link broken.
    return m_answered;
}

bool DaemonLink::Call(DaemonFrame& request, DaemonFrame& reply, DaemonFrameSink& sink) {
    Array<uint8_t> answer(kMEMTAG_Network);
    if (!Call(request, kDF_Reply, answer, sink))
        return false;
    MemReader reader(answer.Data(), answer.Count());
    // Fail runs only when parsing fails, so an unreadable reply breaks the link as well as failing
    // this call.
    return reply.Serialize(reader) || Fail("the daemon sent a malformed reply");
}

}  // namespace Yx
