/*
 * Opens non-blocking IPv4 TCP sockets for the daemon and its clients, moves raw bytes over them
 * and converts endpoints from and to text. Sockets are plain descriptors: a negative value means
 * failure, and the caller closes the others with DaemonCloseSocket. The single-step send and
 * receive never wait and report done, would-block or closed. Waiting happens in poll, within
 * connecting, DaemonSendAll and DaemonWaitReadable, each with a time limit.
 */
#include "platform/online/daemon_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "platform/os/os_time.h"
#include "platform/os/os_udp.h"

namespace Yx {

namespace {

// Pending connections the listener queues.
constexpr int kListenBacklog = 64;

// The port is converted from host order, but ipv4 is copied as it is and so must already be in
// network order.
sockaddr_in SocketAddress(const DaemonAddress& address) {
    sockaddr_in where;
    std::memset(&where, 0, sizeof where);
    where.sin_family = AF_INET;
    where.sin_port = htons(address.port);
    where.sin_addr.s_addr = address.ipv4;
    return where;
}

// Small frames (requests and their replies) leave at once.
void SendPromptly(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// An interrupted call counts as would-block: nothing moved, and the caller may simply try again.
bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// poll treats a negative timeout as no limit. A plain cast of 3000000000 ms would give a negative
// int, so large values are clamped.
int PollTimeout(uint64_t ms) { return ms > uint64_t(INT_MAX) ? INT_MAX : int(ms); }

}  // namespace

// Accepts exactly four decimal numbers with dots between them, without names, spaces or trailing
// text. Leading zeros are decimal, so 010 is 10. ipv4 is written only on success.
bool ParseDaemonHost(const char* text, uint32_t& ipv4) {
    if (text == nullptr)
        return false;
    uint8_t bytes[4];
    const char* at = text;
    for (int i = 0; i < 4; ++i) {
        if (*at < '0' || *at > '9')
            return false;
        unsigned value = 0;
        int digits = 0;
        // Reads up to four digits so that a fourth can be noticed and refused; stopping there also
        // keeps value from overflowing on long input.
        while (*at >= '0' && *at <= '9' && digits < 4) {
            value = value * 10 + unsigned(*at++ - '0');
            ++digits;
        }
        if (digits > 3 || value > 255)
            return false;
        bytes[i] = uint8_t(value);
        if (i < 3 && *at++ != '.')
            return false;
    }
    if (*at != '\0')
        return false;
    ipv4 = OsIpv4(bytes[0], bytes[1], bytes[2], bytes[3]);
    return true;
}

// Splits at the last colon and requires both halves. Port 0 is accepted, and address changes only
// when everything parsed.
bool ParseDaemonEndpoint(const char* text, DaemonAddress& address) {
    if (text == nullptr)
        return false;
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon[1] == '\0')
        return false;
    // The copy ends where the colon was, as ParseDaemonHost insists on a terminator after the
    // fourth number.
    const String host(text, int(colon - text));
    char* end = nullptr;
    const unsigned long port = std::strtoul(colon + 1, &end, 10);
    // strtoul itself would skip spaces and take a sign, so the first character must be a digit. A
    // number too large for it comes back as ULONG_MAX and fails the range test.
    if (*end != '\0' || colon[1] < '0' || colon[1] > '9' || port > 65535)
        return false;
    uint32_t ipv4 = 0;
    if (!ParseDaemonHost(host.CStr(), ipv4))
        return false;
    address.ipv4 = ipv4;
    address.port = uint16_t(port);
    return true;
}

// The whole 127.x.x.x block counts, not just 127.0.0.1.
bool IsLoopbackAddress(uint32_t ipv4) {
    uint8_t bytes[4];
    OsIpv4Bytes(ipv4, bytes);
    return bytes[0] == 127;
}

String DaemonAddressText(const DaemonAddress& address) {
    uint8_t bytes[4];
    OsIpv4Bytes(address.ipv4, bytes);
    return String::Format("%u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3], unsigned(address.port));
}

// With port 0 in address the system picks a free port, and getsockname reports which. port stays 0
// on failure.
int DaemonListen(const DaemonAddress& address, uint16_t& port) {
    port = 0;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (socket < 0) {
        Trace::Printf(TT_Net, TL_Error, "onlined: no socket (%s)", std::strerror(errno));
        return -1;
    }
    // A restarted daemon may take its port again at once.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in where = SocketAddress(address);
    sockaddr_in bound;
    socklen_t length = sizeof bound;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(socket, kListenBacklog) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        Trace::Printf(TT_Net, TL_Error, "onlined: cannot listen on %s (%s)", DaemonAddressText(address).CStr(),
                      std::strerror(errno));
        ::close(socket);
        return -1;
    }
    port = ntohs(bound.sin_port);
    return socket;
}

// Returns a negative value when no connection is pending too, with errno from accept4. The flags
// are given again because on Linux an accepted socket does not inherit non-blocking mode.
int DaemonAccept(int listener) {
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket >= 0)
        SendPromptly(socket);
    return socket;
}

int DaemonConnect(const DaemonAddress& address, uint32_t timeoutMs) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (socket < 0) {
        Trace::Printf(TT_Net, TL_Error, "Online: no socket (%s)", std::strerror(errno));
        return -1;
    }
    SendPromptly(socket);
    const sockaddr_in where = SocketAddress(address);
    int error = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd waiting = {socket, POLLOUT, 0};
            // The socket turns writable when the attempt ends, whether it succeeded or not, so
            // SO_ERROR below has to tell which. An interrupted wait counts as a failed connect.
            const int ready = ::poll(&waiting, 1, PollTimeout(timeoutMs));
            socklen_t length = sizeof error;
            if (ready <= 0)
                error = ready == 0 ? ETIMEDOUT : errno;
            else if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        Trace::Printf(TT_Net, TL_Warning, "Online: cannot connect to %s (%s)", DaemonAddressText(address).CStr(),
                      std::strerror(error));
        ::close(socket);
        return -1;
    }
    return socket;
}

void DaemonCloseSocket(int socket) {
    if (socket >= 0)
        ::close(socket);
}

// May take only part of the data; the caller continues from sent. MSG_NOSIGNAL turns a write to a
// closed peer into an error instead of a SIGPIPE that could end the process.
DaemonIo DaemonSendSome(int socket, const uint8_t* data, size_t size, size_t& sent) {
    sent = 0;
    if (size == 0)
        return DaemonIo::kDone;
    const ssize_t moved = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (moved > 0) {
        sent = size_t(moved);
        return DaemonIo::kDone;
    }
    return moved < 0 && IsWouldBlock(errno) ? DaemonIo::kWouldBlock : DaemonIo::kClosed;
}

// recv returns 0 when the peer has finished sending, which is reported as closed. capacity must be
// above 0, because an empty buffer would give the same 0.
DaemonIo DaemonReceiveSome(int socket, uint8_t* buffer, size_t capacity, size_t& received) {
    received = 0;
    const ssize_t moved = ::recv(socket, buffer, capacity, MSG_DONTWAIT);
    if (moved > 0) {
        received = size_t(moved);
        return DaemonIo::kDone;
    }
    return moved < 0 && IsWouldBlock(errno) ? DaemonIo::kWouldBlock : DaemonIo::kClosed;
}

// The limit covers the whole transfer but is looked at only when the socket is full, so a timeout
// of 0 still sends what fits. After false, part of the data may have gone out, leaving the peer
// with an incomplete frame.
bool DaemonSendAll(int socket, const uint8_t* data, size_t size, uint32_t timeoutMs) {
    const uint64_t deadline = DaemonClockMs() + timeoutMs;
    while (size > 0) {
        size_t sent = 0;
        const DaemonIo io = DaemonSendSome(socket, data, size, sent);
        if (io == DaemonIo::kClosed)
            return false;
        data += sent;
        size -= sent;
        if (io == DaemonIo::kWouldBlock) {
            const uint64_t now = DaemonClockMs();
            pollfd waiting = {socket, POLLOUT, 0};
            // A poll that times out returns 0 and the loop tries one more send before the deadline
            // test ends it.
            if (now >= deadline || ::poll(&waiting, 1, PollTimeout(deadline - now)) < 0)
                return false;
        }
    }
    return true;
}

// True also when the peer hung up or the socket failed; the next DaemonReceiveSome tells these
// from data.
bool DaemonWaitReadable(int socket, uint32_t timeoutMs) {
    pollfd waiting = {socket, POLLIN, 0};
    return ::poll(&waiting, 1, PollTimeout(timeoutMs)) > 0;
}

// Whole seconds and the remainder are converted apart, so the multiplication by 1000 does not
// overflow on a large counter. Example: 10500000 ticks at 10000000 a second give 1000 + 50 = 1050
// ms.
uint64_t DaemonClockMs() {
    const int64_t ticks = OsPerformanceCounter();
    const int64_t frequency = OsPerformanceFrequency();
    return uint64_t(ticks / frequency) * 1000 + uint64_t(ticks % frequency) * 1000 / uint64_t(frequency);
}

}  // namespace Yx
