#include "platform/online/online_daemon.h"

#include <poll.h>
#include <unistd.h>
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
constexpr size_t kReadBudgetBytes = 2u << 20;
// A sent prefix this large is cut off the unsent frames [bytes].
constexpr uint32_t kCompactBytes = 1u << 20;

}  // namespace

// ---- OnlineDaemonState: the round -------------------------------------------

OnlineDaemonState::OnlineDaemonState(const OnlineDaemonSettings& daemonSettings)
    : settings(daemonSettings), hub(daemonSettings.hub), clockMs(DaemonClockMs()) {}

void* OnlineDaemonState::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void OnlineDaemonState::operator delete(void* block) noexcept { Memory::Free(block); }

void OnlineDaemonState::AdvanceClock() {
    const uint64_t now = DaemonClockMs();
    hub.Advance(now - clockMs);
    clockMs = now;
}

int OnlineDaemonState::PollTimeout() const {
    const uint64_t due = hub.NextDueTime();
    if (due == OnlineHub::kNothingDue)
        return -1;
    const uint64_t now = hub.Now() + (DaemonClockMs() - clockMs);
    return due <= now ? 0 : due - now > uint64_t(INT_MAX) ? INT_MAX : int(due - now);
}

void OnlineDaemonState::Round(const int* watched, uint32_t count, bool& stop) {
    Array<pollfd> polled(kMEMTAG_Network);
    polled.PushBack(pollfd{listener, POLLIN, 0});
    const uint32_t connectionCount = connections.Count();
    for (const DaemonConnection& connection : connections) {
        short events = connection.closing ? 0 : POLLIN;
        if (connection.UnsentBytes() > 0)
            events |= POLLOUT;
        polled.PushBack(pollfd{connection.socket, events, 0});
    }
    for (uint32_t i = 0; i < count; ++i)
        polled.PushBack(pollfd{watched[i], POLLIN, 0});
    if (::poll(polled.Data(), polled.Count(), PollTimeout()) < 0 && errno != EINTR) {
        Trace::Printf(TT_Net, TL_Error, "onlined: poll failed (%s)", std::strerror(errno));
        stop = true;
        return;
    }
    AdvanceClock();

    for (uint32_t i = 0; i < count; ++i) {
        if (polled[1 + connectionCount + i].revents == 0)
            continue;
        char scratch[256];
        const ssize_t got = ::read(watched[i], scratch, sizeof scratch);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            stop = true;
    }
    for (uint32_t i = 0; i < connectionCount; ++i) {
        const short revents = polled[1 + i].revents;
        DaemonConnection& connection = connections[i];
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !connection.closing)
            ReadFrom(connection);
        if ((revents & POLLOUT) != 0 && !connection.dead)
            WriteTo(connection);
    }
    if ((polled[0].revents & POLLIN) != 0)
        AcceptWaiting();

    // A removal raises events at the others, and a flush may drop a
    // connection: go on until nothing changes.
    do {
        for (DaemonConnection& connection : connections) {
            Flush(connection);
            if (!connection.dead)
                WriteTo(connection);
            if (connection.closing && connection.UnsentBytes() == 0)
                connection.dead = true;
        }
    } while (Reap());
}

void OnlineDaemonState::AcceptWaiting() {
    for (;;) {
        const int socket = DaemonAccept(listener);
        if (socket < 0)
            return;
        DaemonConnection connection;
        connection.socket = socket;
        connection.number = nextNumber++;
        if (connections.PushBack(static_cast<DaemonConnection&&>(connection)) < 0) {
            DaemonCloseSocket(socket);
            return;
        }
    }
}

void OnlineDaemonState::ReadFrom(DaemonConnection& connection) {
    uint8_t chunk[kDaemonReadChunkBytes];
    for (size_t total = 0; total < kReadBudgetBytes && !connection.dead && !connection.closing;) {
        size_t received = 0;
        const DaemonIo io = DaemonReceiveSome(connection.socket, chunk, sizeof chunk, received);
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
        for (;;) {
            const uint8_t* body = nullptr;
            uint32_t size = 0;
            uint32_t length = 0;
            const DaemonFrameReader::Result result = connection.reader.Next(body, size, length);
            if (result == DaemonFrameReader::kNeedMore)
                break;
            if (result == DaemonFrameReader::kTooLong) {
                Drop(connection, "a frame length of %u bytes is outside 1 to %u", length, kDaemonMaxFrameBytes);
                return;
            }
            Handle(connection, body, size);
            if (connection.dead || connection.closing)
                return;
        }
    }
}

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
        connection.unsentHead = 0;
    } else if (connection.unsentHead >= kCompactBytes && connection.unsentHead * 2 >= connection.unsent.Count()) {
        const uint32_t rest = connection.unsent.Count() - connection.unsentHead;
        std::memmove(connection.unsent.Data(), connection.unsent.Data() + connection.unsentHead, rest);
        connection.unsent.TryResize(rest);
        connection.unsentHead = 0;
    }
}

void OnlineDaemonState::Flush(DaemonConnection& connection) {
    if (!connection.greeted || connection.role != DaemonRole::kUser || connection.dead || connection.closing)
        return;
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
            report.event.value = int32_t(report.lobbies.Count());
        } else if (taken.kind == OnlineEventKind::kEntriesDownloaded) {
            hub.TakeDownload(user, taken.call, report.entries);
            if (report.entries.Count() > kDaemonMaxEventEntries)
                report.entries.TryResize(kDaemonMaxEventEntries);
            report.event.value = int32_t(report.entries.Count());
        }
        SendTo(connection, report);
    }

    // Channel by channel, one packet each, while the client keeps up.
    bool moved = true;
    while (moved && !connection.dead && connection.UnsentBytes() < settings.packetLowWaterBytes) {
        moved = false;
        for (int32_t channel = 0; channel < kP2PChannelCount; ++channel) {
            uint32_t size = 0;
            if (!hub.IsP2PPacketAvailable(user, &size, channel))
                continue;
            DaemonFrame packet(kDF_Packet);
            packet.number = channel;
            if (!packet.bytes.TryResize(size)) {
                Drop(connection, "out of memory for a packet of %u bytes", size);
                return;
            }
            hub.ReadP2PPacket(user, packet.bytes.Data(), size, &size, &packet.a, channel);
            SendTo(connection, packet);
            moved = true;
        }
    }
}

bool OnlineDaemonState::Reap() {
    bool reaped = false;
    for (uint32_t i = connections.Count(); i-- > 0;) {
        DaemonConnection& connection = connections[i];
        if (!connection.dead)
            continue;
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

void OnlineDaemonState::Queued(DaemonConnection& connection, bool appended) {
    if (connection.dead)
        return;
    if (!appended)
        Drop(connection, "a frame for it could not be made");
    else if (connection.UnsentBytes() > settings.maxUnsentBytes)
        Drop(connection, "its unsent frames pass %llu bytes", static_cast<unsigned long long>(settings.maxUnsentBytes));
}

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
    constexpr int kLoggedNameBytes = 48;
    return String::Format("connection %u (user %u %.*s)", connection.number, PlatformIdAccount(connection.user),
                          kLoggedNameBytes, hub.PersonaName(connection.user).ToUtf8().CStr());
}

DaemonConnection* OnlineDaemonState::ConnectionOf(uint64_t user) {
    for (DaemonConnection& connection : connections)
        if (connection.greeted && connection.role == DaemonRole::kUser && connection.user == user)
            return &connection;
    return nullptr;
}

// ---- OnlineDaemon -------------------------------------------------------------

OnlineDaemon::OnlineDaemon(const OnlineDaemonSettings& settings) : m(new OnlineDaemonState(settings)) {}

OnlineDaemon::~OnlineDaemon() {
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
    DaemonCloseSocket(m->listener);
    m->listener = DaemonListen(address, m->port);
    return m->listener >= 0;
}

uint16_t OnlineDaemon::Port() const { return m->port; }

void OnlineDaemon::Run(const int* watched, uint32_t count) {
    if (m->listener < 0)
        return;
    bool stop = false;
    while (!stop)
        m->Round(watched, count, stop);
}

OnlineHub& OnlineDaemon::Hub() { return m->hub; }

uint32_t OnlineDaemon::ConnectionCount() const { return m->connections.Count(); }

}  // namespace Yx
