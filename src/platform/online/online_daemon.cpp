/*
 * Serves a hub to clients over loopback sockets in one poll loop. OnlineDaemon::Run repeats
 * OnlineDaemonState::Round, which waits in poll, moves the hub's clock on, reads the watched
 * descriptors and the connections, accepts newcomers, and then flushes hub events and packets to
 * the users until nothing changes. Received bytes pass through a connection's reader to Handle;
 * outgoing frames collect in its unsent buffer until the socket takes them. A connection that
 * fails is only marked dead; Reap closes it at the end of the round, so the loops before it can
 * keep references into the list. Run returns at once unless Listen has succeeded.
 */
#include "platform/online/online_daemon.h"

#include <poll.h>
#include <sys/random.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "platform/online/daemon_socket.h"
#include "platform/online/online_daemon_state.h"

namespace Yx {

namespace {

// What one read takes from a socket, and what one round reads from one
// connection at most (the others get their turn) [bytes].
constexpr size_t kDaemonReadChunkBytes = 64 * 1024;
// Tested before each read, so the last read may pass it by up to one chunk less a byte; 32 full
// chunks reach it exactly.
constexpr size_t kReadBudgetBytes = 2u << 20;
// A sent prefix this large is cut off the unsent frames [bytes].
constexpr uint32_t kCompactBytes = 1u << 20;
// At most one line a second about refused connections [ms].
constexpr uint64_t kRefusalReportMs = 1000;
constexpr size_t kCredentialBytes = 32;

// 64 hex digits from the system's generator; empty when it fails.
String RandomCredential() {
    uint8_t bytes[kCredentialBytes];
    // A short count is a failure too, as the rest of the array would be uninitialized.
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return String();
    String text;
    // Two digits per byte keep the leading zero: 10 becomes "0a", so the text has the same length
    // for every credential.
    for (uint8_t byte : bytes)
        text.Append(String::Format("%02x", byte).CStr());
    return text;
}

}  // namespace

// ---- OnlineDaemonState: the round -------------------------------------------

OnlineDaemonState::OnlineDaemonState(const OnlineDaemonSettings& daemonSettings)
    : settings(daemonSettings), hub(daemonSettings.hub), clockMs(DaemonClockMs()) {
    if (settings.controllerCredential.IsEmpty())
        settings.controllerCredential = RandomCredential();
    // The allowance is kept in thousandths of a connection and starts full, so a burst of
    // connectionsPerSecond is taken at once after the start.
    acceptMillis = uint64_t(settings.connectionsPerSecond) * 1000;
    acceptFilledAtMs = clockMs;
}

void* OnlineDaemonState::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void OnlineDaemonState::operator delete(void* block) noexcept { Memory::Free(block); }

// clockMs is the monotonic time up to which the hub has been advanced. Only the difference is
// handed over, because the hub's clock has an origin of its own.
void OnlineDaemonState::AdvanceClock() {
    const uint64_t now = DaemonClockMs();
    hub.Advance(now - clockMs);
    clockMs = now;
}

// The wait ends at the earliest of the hub's next due time and the hello deadlines.
int OnlineDaemonState::PollTimeout() const {
    const uint64_t clock = DaemonClockMs();
    // The hub's next due time, on the monotonic clock.
    uint64_t due = hub.NextDueTime();
    if (due != OnlineHub::kNothingDue) {
        // The hub's clock lags by the time since the last AdvanceClock, which is added first. With
        // clockMs 5000, clock 5010, hub.Now() 200 and due 260, hubNow is 210 and due becomes 5060,
        // a wait of 50 ms.
        const uint64_t hubNow = hub.Now() + (clock - clockMs);
        due = due <= hubNow ? clock : clock + (due - hubNow);
    }
    // A silent connection raises no event, so its deadline has to wake the poll for
    // EnforceHelloLimits to run in time.
    for (const DaemonConnection& connection : connections)
        if (!connection.greeted && !connection.dead)
            due = std::min(due, connection.acceptedAtMs + settings.helloDeadlineMs);
    // A negative timeout makes poll wait without limit.
    if (due == OnlineHub::kNothingDue)
        return -1;
    return due <= clock ? 0 : due - clock > uint64_t(INT_MAX) ? INT_MAX : int(due - clock);
}

void OnlineDaemonState::Round(const int* watched, uint32_t count, const OnlineDaemon::InputHandler& onInput,
                              bool& stop) {
    // Slot 0 is the listener, then come the connections, then the watched descriptors. With 2
    // connections, watched[0] sits in slot 3. The order must match the index sums below.
    Array<pollfd> polled(kMEMTAG_Network);
    polled.PushBack(pollfd{listener, POLLIN, 0});
    // Fixed here, because AcceptWaiting may lengthen the list later in the round and those
    // newcomers have no slot.
    const uint32_t connectionCount = connections.Count();
    for (const DaemonConnection& connection : connections) {
        short events = connection.closing ? 0 : POLLIN;
        if (connection.UnsentBytes() > 0)
            events |= POLLOUT;
        polled.PushBack(pollfd{connection.socket, events, 0});
    }
    for (uint32_t i = 0; i < count; ++i)
        polled.PushBack(pollfd{watched[i], POLLIN, 0});
    // An interrupted poll goes on as if it had timed out: the revents are zero, so just the timed
    // work and the flushing are done.
    if (::poll(polled.Data(), polled.Count(), PollTimeout()) < 0 && errno != EINTR) {
        Trace::Printf(TT_Net, TL_Error, "onlined: poll failed (%s)", std::strerror(errno));
        stop = true;
        return;
    }
    // Comes before any frame is handled, so that the hub calls it causes run at the time after the
    // wait.
    AdvanceClock();

    for (uint32_t i = 0; i < count; ++i) {
        if (polled[1 + connectionCount + i].revents == 0)
            continue;
        char scratch[256];
        // One read per round is enough: poll reports the descriptor again while input is left.
        const ssize_t got = ::read(watched[i], scratch, sizeof scratch);
        // End of input or a lasting error on a watched descriptor ends Run, but this round is
        // still completed.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            stop = true;
        else if (got > 0 && onInput)
            onInput(i, scratch, size_t(got));
    }
    for (uint32_t i = 0; i < connectionCount; ++i) {
        const short revents = polled[1 + i].revents;
        DaemonConnection& connection = connections[i];
        // A hang-up or error is read as well, so that frames which arrived before it are handled
        // and the receive then reports the close.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !connection.closing)
            ReadFrom(connection);
        if ((revents & POLLOUT) != 0 && !connection.dead)
            WriteTo(connection);
    }
    if ((polled[0].revents & POLLIN) != 0)
        AcceptWaiting();
    // Runs after the reads, so a hello that arrived in this round still counts.
    EnforceHelloLimits(false);

    // A removal raises events at the others, and a flush may drop a
    // connection: go on until nothing changes.
    do {
        for (DaemonConnection& connection : connections) {
            // While the socket takes what a flush moved, the hub may hold
            // more: no event would come for it. A flush that stopped at the
            // mark goes on too once the write has drained below it, or the
            // hub's packets would wait for an event that never comes.
            for (bool again = true; again;) {
                const bool atMark = connection.UnsentBytes() >= settings.packetLowWaterBytes;
                const bool moved = Flush(connection);
                if (!connection.dead)
                    WriteTo(connection);
                again = (moved || atMark) && !connection.dead &&
                        connection.UnsentBytes() < settings.packetLowWaterBytes;
            }
            // A closing connection is no longer read, but lives until its queued frames are out.
            if (connection.closing && connection.UnsentBytes() == 0)
                connection.dead = true;
        }
    } while (Reap());
    // Measured once at the end of a round, so a higher value in the middle of one is not seen.
    const uint64_t held = HeldBytes();
    if (held > peakHeldBytes.load(std::memory_order_relaxed))
        peakHeldBytes.store(held, std::memory_order_relaxed);
}

uint64_t OnlineDaemonState::HeldBytes() const {
    uint64_t held = hub.QueuedPacketBytes();
    // Capacity rather than count, because WriteTo keeps the storage of an emptied buffer.
    for (const DaemonConnection& connection : connections)
        held += connection.reader.HeldBytes() + connection.unsent.Capacity();
    return held;
}

// A token bucket; a rate of 0 switches the limit off.
bool OnlineDaemonState::TakeConnectionToken() {
    if (settings.connectionsPerSecond == 0)
        return true;
    const uint64_t full = uint64_t(settings.connectionsPerSecond) * 1000;
    const uint64_t now = DaemonClockMs();
    // Each millisecond adds connectionsPerSecond thousandths and a connection costs 1000. At a
    // rate of 5 that is one every 200 ms: 600 left over and 100 ms later make 1100, which pays for
    // one and leaves 100. The cap keeps a quiet time from saving up more than one second's worth.
    acceptMillis = std::min(full, acceptMillis + (now - acceptFilledAtMs) * settings.connectionsPerSecond);
    acceptFilledAtMs = now;
    if (acceptMillis < 1000)
        return false;
    acceptMillis -= 1000;
    return true;
}

void OnlineDaemonState::Refuse(int socket, uint32_t number, const char* why) {
    DaemonCloseSocket(socket);
    NoteRefusal(number, why);
}

// The first refusal is logged at once, later ones are counted until a second has passed. After a
// line at 0 ms, refusals at 300 and 600 ms stay silent, and one at 1200 ms reports itself "and 2
// others". Without a further refusal the count stays unreported.
void OnlineDaemonState::NoteRefusal(uint32_t number, const char* why) {
    ++refusedUnreported;
    const uint64_t now = DaemonClockMs();
    if (refusalReportedAtMs != 0 && now - refusalReportedAtMs < kRefusalReportMs)
        return;
    if (refusedUnreported > 1)
        Trace::Printf(TT_Net, TL_Warning, "onlined: connection %u refused: %s (and %u others since the last line)",
                      number, why, refusedUnreported - 1);
    else
        Trace::Printf(TT_Net, TL_Warning, "onlined: connection %u refused: %s", number, why);
    refusedUnreported = 0;
    refusalReportedAtMs = now;
}

// Drops connections whose hello is overdue, then the oldest waiting ones above the limit. With
// keep set, one place is left free for a connection about to be added.
void OnlineDaemonState::EnforceHelloLimits(bool keep) {
    const uint64_t now = DaemonClockMs();
    uint32_t pending = 0;
    for (DaemonConnection& connection : connections) {
        if (connection.greeted || connection.dead || connection.closing)
            continue;
        if (now - connection.acceptedAtMs >= settings.helloDeadlineMs)
            Drop(connection, "no hello within %llu ms", static_cast<unsigned long long>(settings.helloDeadlineMs));
        else
            ++pending;
    }
    // With a limit of 8 and keep set, 7 may stay and the newcomer is the eighth. The test for 0
    // keeps the unsigned subtraction from wrapping round.
    const uint32_t room = settings.maxPendingConnections > 0 && keep ? settings.maxPendingConnections - 1
                                                                     : settings.maxPendingConnections;
    // The oldest come first in the list.
    for (DaemonConnection& connection : connections) {
        if (pending <= room)
            break;
        if (connection.greeted || connection.dead || connection.closing)
            continue;
        // Marked directly instead of through Drop, which would log a line for each; NoteRefusal
        // limits the lines when many are displaced.
        connection.dead = true;
        --pending;
        NoteRefusal(connection.number, "closed without its hello: newer connections wait for theirs");
    }
}

void OnlineDaemonState::AcceptWaiting() {
    for (;;) {
        const int socket = DaemonAccept(listener);
        if (socket < 0)
            return;
        // Refused connections use up a number too, so each log line names a different one.
        const uint32_t number = nextNumber++;
        // The token is taken before the count is checked, so a connection refused because too many
        // are open has still used part of the rate.
        if (!TakeConnectionToken()) {
            Refuse(socket, number, "more connections a second than the daemon takes");
            continue;
        }
        uint32_t live = 0;
        // Dead connections stay in the list until Reap, but no longer take up a place.
        for (const DaemonConnection& connection : connections)
            live += connection.dead ? 0 : 1;
        if (live >= settings.maxConnections) {
            Refuse(socket, number, "as many connections as the daemon takes are open");
            continue;
        }
        // A newcomer displaces the oldest connection still without hello.
        EnforceHelloLimits(true);
        DaemonConnection connection;
        connection.socket = socket;
        connection.number = number;
        connection.acceptedAtMs = DaemonClockMs();
        // When the list cannot grow, no connection owns the socket, so it has to be closed here.
        if (connections.PushBack(static_cast<DaemonConnection&&>(connection)) < 0) {
            DaemonCloseSocket(socket);
            return;
        }
    }
}

void OnlineDaemonState::ReadFrom(DaemonConnection& connection) {
    uint8_t chunk[kDaemonReadChunkBytes];
    for (size_t total = 0; total < kReadBudgetBytes && !connection.dead && !connection.closing;) {
        // Before its hello a connection may hold no more than one hello.
        size_t want = sizeof chunk;
        if (!connection.greeted) {
            // With maxHelloFrameBytes 1024 the room is 1028; when 1000 bytes wait already, at most
            // 28 more are read and the rest stays in the socket.
            const size_t room = size_t(settings.maxHelloFrameBytes) + 4;
            const size_t waiting = connection.reader.Waiting();
            want = waiting >= room ? 0 : std::min(want, room - waiting);
            if (want == 0)
                return;
        }
        size_t received = 0;
        const DaemonIo io = DaemonReceiveSome(connection.socket, chunk, want, received);
        if (io == DaemonIo::kWouldBlock)
            return;
        if (io == DaemonIo::kClosed) {
            if (connection.greeted)
                Trace::Printf(TT_Net, TL_Info, "onlined: %s left", Describe(connection).CStr());
            connection.dead = true;
            return;
        }
        total += received;
        if (!connection.reader.Append(chunk, uint32_t(received))) {
            Drop(connection, "out of memory for its frames");
            return;
        }
        // One read may bring several frames, or the end of one and the start of the next; an
        // incomplete one waits in the reader for more bytes.
        for (;;) {
            const uint8_t* body = nullptr;
            uint32_t size = 0;
            uint32_t length = 0;
            // Chosen anew for each frame, because Handle may have greeted the connection with the
            // frame before.
            const uint32_t most = connection.greeted ? kDaemonMaxFrameBytes : settings.maxHelloFrameBytes;
            const DaemonFrameReader::Result result = connection.reader.Next(body, size, length, most);
            if (result == DaemonFrameReader::kNeedMore)
                break;
            if (result == DaemonFrameReader::kTooLong) {
                Drop(connection, "a frame length of %u bytes is outside 1 to %u", length, most);
                return;
            }
            Handle(connection, body, size);
            if (connection.dead || connection.closing)
                return;
        }
    }
}

// The bytes from unsentHead to the end of unsent still wait. Sending moves the head and leaves the
// data in place, so a partial write costs no copy.
void OnlineDaemonState::WriteTo(DaemonConnection& connection) {
    while (connection.UnsentBytes() > 0) {
        size_t sent = 0;
        const DaemonIo io = DaemonSendSome(connection.socket, connection.unsent.Data() + connection.unsentHead,
                                           size_t(connection.UnsentBytes()), sent);
        if (io == DaemonIo::kWouldBlock)
            break;
        if (io == DaemonIo::kClosed) {
            if (connection.greeted && !connection.closing)
                Trace::Printf(TT_Net, TL_Info, "onlined: %s left", Describe(connection).CStr());
            connection.dead = true;
            return;
        }
        connection.unsentHead += uint32_t(sent);
    }
    if (connection.unsentHead == connection.unsent.Count()) {
        connection.unsent.ClearKeepStorage();
        // Moving the rest only when at least half is sent means no more bytes are copied than were
        // sent. With 3 MiB in the buffer, a head at 1 MiB waits, while one at 1.5 MiB moves the
        // other 1.5 MiB to the front.
        connection.unsentHead = 0;
    } else if (connection.unsentHead >= kCompactBytes && connection.unsentHead * 2 >= connection.unsent.Count()) {
        const uint32_t rest = connection.unsent.Count() - connection.unsentHead;
        std::memmove(connection.unsent.Data(), connection.unsent.Data() + connection.unsentHead, rest);
        connection.unsent.TryResize(rest);
        connection.unsentHead = 0;
    }
}

// Moves what the hub holds for a user into the unsent buffer: login state, events, then packets.
// The result tells only whether packets moved, which Round uses to decide on another pass.
bool OnlineDaemonState::Flush(DaemonConnection& connection) {
    if (!connection.greeted || connection.role != DaemonRole::kUser || connection.dead || connection.closing)
        return false;
    const uint64_t user = connection.user;
    const bool loggedOn = hub.IsLoggedOn(user);
    if (loggedOn != connection.loggedOn) {
        connection.loggedOn = loggedOn;
        DaemonFrame state(kDF_UserState);
        state.small = loggedOn ? 1 : 0;
        SendTo(connection, state);
    }

    Array<OnlineEvent> events(kMEMTAG_Network);
    hub.TakeEvents(user, events);
    for (const OnlineEvent& taken : events) {
        DaemonEvent report;
        report.event = taken;
        if (taken.kind == OnlineEventKind::kLobbyList) {
            hub.TakeLobbyList(user, taken.call, report.lobbies);
            if (report.lobbies.Count() > kDaemonMaxEventLobbies)
                report.lobbies.TryResize(kDaemonMaxEventLobbies);
            // The value is rewritten after the cut, so that it agrees with the number of lobbies
            // in the frame; the entries below are treated alike.
            report.event.value = int32_t(report.lobbies.Count());
        } else if (taken.kind == OnlineEventKind::kEntriesDownloaded) {
            hub.TakeDownload(user, taken.call, report.entries);
            if (report.entries.Count() > kDaemonMaxEventEntries)
                report.entries.TryResize(kDaemonMaxEventEntries);
            report.event.value = int32_t(report.entries.Count());
        }
        // Events are not held back by the low-water mark as packets are; their bound is
        // maxUnsentBytes, checked in Queued.
        SendTo(connection, report);
    }

    // Channel by channel, one packet each, while the client keeps up: the
    // mark is checked before every packet, so at most one packet passes it.
    bool movedAny = false;
    bool moved = true;
    // Passes over the channels repeat until a whole pass finds no packet.
    while (moved) {
        moved = false;
        for (int32_t step = 0; step < kP2PChannelCount; ++step) {
            if (connection.dead || connection.UnsentBytes() >= settings.packetLowWaterBytes)
                return movedAny;
            const int32_t channel = connection.nextChannel;
            // Stored in the connection, so a flush stopped at the mark resumes with the next
            // channel. Starting at 0 each time would let busy low channels starve the others.
            connection.nextChannel = (channel + 1) % kP2PChannelCount;
            uint32_t size = 0;
            if (!hub.IsP2PPacketAvailable(user, &size, channel))
                continue;
            DaemonFrame packet(kDF_Packet);
            packet.number = channel;
            // The buffer is made before the packet is read, with the size the hub announced; that
            // size is then also the capacity given to ReadP2PPacket.
            if (!packet.bytes.TryResize(size)) {
                Drop(connection, "out of memory for a packet of %u bytes", size);
                return false;
            }
            hub.ReadP2PPacket(user, packet.bytes.Data(), size, &size, &packet.a, channel);
            SendTo(connection, packet);
            moved = true;
            movedAny = true;
        }
    }
    return movedAny;
}

bool OnlineDaemonState::Reap() {
    bool reaped = false;
    // Goes backwards, so that removing an element does not shift those still to be visited.
    for (uint32_t i = connections.Count(); i-- > 0;) {
        DaemonConnection& connection = connections[i];
        if (!connection.dead)
            continue;
        // Only a greeted user connection stands for a user in the hub. Removing it may raise
        // events for others, which is why a true result sends Round through another flush.
        if (connection.greeted && connection.role == DaemonRole::kUser)
            hub.RemoveUser(connection.user);
        DaemonCloseSocket(connection.socket);
        connections.RemoveAt(i);
        reaped = true;
    }
    return reaped;
}

void OnlineDaemonState::SendTo(DaemonConnection& connection, DaemonFrame& frame) {
    Queued(connection, AppendDaemonFrame(connection.unsent, frame));
}

void OnlineDaemonState::SendTo(DaemonConnection& connection, DaemonEvent& event) {
    Queued(connection, AppendDaemonFrame(connection.unsent, event));
}

void OnlineDaemonState::SendTo(DaemonConnection& connection, DaemonLobbyListing& listing) {
    Queued(connection, AppendDaemonFrame(connection.unsent, listing));
}

// The frame is already in the buffer when the limit is tested, so the one that passes it costs the
// connection. This bounds the memory a client that does not read can hold.
void OnlineDaemonState::Queued(DaemonConnection& connection, bool appended) {
    if (connection.dead)
        return;
    if (!appended)
        Drop(connection, "a frame for it could not be made");
    else if (connection.UnsentBytes() > settings.maxUnsentBytes)
        Drop(connection, "its unsent frames pass %llu bytes", static_cast<unsigned long long>(settings.maxUnsentBytes));
}

// Just marks the connection and logs the first reason; Reap does the closing. The user is still in
// the hub at this point, so Describe can name it.
void OnlineDaemonState::Drop(DaemonConnection& connection, const char* format, ...) {
    if (connection.dead)
        return;
    char reason[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    Trace::Printf(TT_Net, TL_Warning, "onlined: %s closed: %s", Describe(connection).CStr(), reason);
    connection.dead = true;
}

String OnlineDaemonState::Describe(const DaemonConnection& connection) const {
    if (!connection.greeted)
        return String::Format("connection %u", connection.number);
    if (connection.role == DaemonRole::kController)
        return String::Format("connection %u (controller)", connection.number);
    // A name as long as a frame allows would push the reason off the line.
    constexpr uint32_t kLoggedNameBytes = 48;
    return String::Format("connection %u (user %u %s)", connection.number, PlatformIdAccount(connection.user),
                          PrintableText(hub.PersonaName(connection.user).ToUtf8().CStr(), kLoggedNameBytes).CStr());
}

// May return a connection that is dead or closing. The pointer holds only until the list changes.
DaemonConnection* OnlineDaemonState::ConnectionOf(uint64_t user) {
    for (DaemonConnection& connection : connections)
        if (connection.greeted && connection.role == DaemonRole::kUser && connection.user == user)
            return &connection;
    return nullptr;
}

// ---- OnlineDaemon -------------------------------------------------------------

OnlineDaemon::OnlineDaemon(const OnlineDaemonSettings& settings) : m(new OnlineDaemonState(settings)) {}

OnlineDaemon::~OnlineDaemon() {
    // Nothing is flushed first, so frames still unsent are lost.
    for (DaemonConnection& connection : m->connections)
        DaemonCloseSocket(connection.socket);
    DaemonCloseSocket(m->listener);
    delete m;
}

bool OnlineDaemon::Listen(const char* endpoint) {
    DaemonAddress address;
    if (!ParseDaemonEndpoint(endpoint, address)) {
        Trace::Printf(TT_Net, TL_Error, "onlined: '%s' is not an address and port such as 127.0.0.1:0",
                      endpoint != nullptr ? endpoint : "");
        return false;
    }
    if (!IsLoopbackAddress(address.ipv4)) {
        Trace::Printf(TT_Net, TL_Error,
                      "onlined: %s is not a loopback address; the protocol has no authentication, so the daemon "
                      "serves this machine only (127.0.0.0/8)",
                      DaemonAddressText(address).CStr());
        return false;
    }
    // The old listener is closed first, so that its port can be bound again. If the new one fails,
    // the daemon has no listener and Run returns immediately.
    DaemonCloseSocket(m->listener);
    m->listener = DaemonListen(address, m->port);
    return m->listener >= 0;
}

uint16_t OnlineDaemon::Port() const { return m->port; }

// Goes on until a watched descriptor ends or breaks, or poll fails; with none watched, only a poll
// failure ends it. Connections stay open afterwards, until the destructor.
void OnlineDaemon::Run(const int* watched, uint32_t count, const InputHandler& onInput) {
    if (m->listener < 0)
        return;
    bool stop = false;
    while (!stop)
        m->Round(watched, count, onInput, stop);
}

OnlineHub& OnlineDaemon::Hub() { return m->hub; }

// Counts connections that have not sent their hello as well.
uint32_t OnlineDaemon::ConnectionCount() const { return m->connections.Count(); }

const String& OnlineDaemon::ControllerCredential() const { return m->settings.controllerCredential; }

uint64_t OnlineDaemon::PeakHeldBytes() const { return m->peakHeldBytes.load(std::memory_order_relaxed); }

}  // namespace Yx
