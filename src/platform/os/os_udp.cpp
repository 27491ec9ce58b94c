/*
 * Wraps one IPv4 UDP socket descriptor and reduces errno values to a few OsNetError results. Open
 * comes first: while m_fd is negative, the calls that need a socket answer kNotOpen, or port 0
 * from LocalPort. Addresses stay in network byte order throughout, while callers see ports in host
 * order. After SetNonBlocking, Receive answers kWouldBlock when nothing is queued, and
 * WaitReadable offers a bounded wait before it.
 */
#include "platform/os/os_udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace Yx {

namespace {

// The largest payload of one IPv4 UDP datagram.
constexpr uint32_t kMaxUdpPayload = 65507;

OsNetError ErrorOf(int error) {
    switch (error) {
        // Where both names have the same value, as on Linux, a second case label would not
        // compile.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return OsNetError::kWouldBlock;
        case EADDRINUSE:
            return OsNetError::kPortInUse;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EADDRNOTAVAIL:
            return OsNetError::kNetworkUnreachable;
        case EACCES:
        case EPERM:
            return OsNetError::kAccessRefused;
        case EBADF:
            return OsNetError::kNotOpen;
        default:
            return OsNetError::kOther;
    }
}

// Must run straight after the failed call, since a later library call may overwrite errno.
OsNetError LastError() { return ErrorOf(errno); }

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in where;
    std::memset(&where, 0, sizeof where);
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = address;
    return where;
}

}  // namespace

const char* OsNetErrorText(OsNetError error) {
    switch (error) {
        case OsNetError::kNone:
            return "no error";
        case OsNetError::kWouldBlock:
            return "would block";
        case OsNetError::kPortInUse:
            return "port in use";
        case OsNetError::kNetworkUnreachable:
            return "network unreachable";
        case OsNetError::kAccessRefused:
            return "access refused";
        case OsNetError::kNotOpen:
            return "socket not open";
        case OsNetError::kOther:
            break;
    }
    // Reached by kOther and by a value that matches no enumerator.
    return "socket error";
}

uint32_t OsIpv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void OsIpv4Bytes(uint32_t address, uint8_t bytes[4]) { std::memcpy(bytes, &address, 4); }

OsUdpSocket::~OsUdpSocket() { Close(); }

OsNetError OsUdpSocket::Open() {
    // Reopening would otherwise leak the old descriptor. Its binding, broadcast and non-blocking
    // settings go with it and must be made again.
    Close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return m_fd >= 0 ? OsNetError::kNone : LastError();
}

OsNetError OsUdpSocket::Bind(uint16_t port) {
    if (m_fd < 0)
        return OsNetError::kNotOpen;
    // No SO_REUSEADDR: two lobbies on one machine must take different ports.
    const sockaddr_in where = SocketAddress(htonl(INADDR_ANY), port);
    // Port 0 lets the system choose a free port, which LocalPort then reports.
    return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 ? OsNetError::kNone : LastError();
}

OsNetError OsUdpSocket::SetNonBlocking() {
    if (m_fd < 0)
        return OsNetError::kNotOpen;
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    const int flags = ::fcntl(m_fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0 ? OsNetError::kNone : LastError();
}

OsNetError OsUdpSocket::AllowBroadcast() {
    if (m_fd < 0)
        return OsNetError::kNotOpen;
    // Without this option the system refuses sends to a broadcast address, which SendTo reports as
    // kAccessRefused.
    const int on = 1;
    return ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? OsNetError::kNone : LastError();
}

void OsUdpSocket::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Keeps a second Close, or the destructor, from closing a descriptor number the system has
    // since reused.
    m_fd = -1;
}

uint16_t OsUdpSocket::LocalPort() const {
    if (m_fd < 0)
        return 0;
    sockaddr_in where;
    socklen_t length = sizeof where;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&where), &length) != 0 || where.sin_family != AF_INET)
        return 0;
    return ntohs(where.sin_port);
}

OsNetError OsUdpSocket::SendTo(uint32_t address, uint16_t port, const void* data, uint32_t size) {
    if (m_fd < 0)
        return OsNetError::kNotOpen;
    // Null data is accepted with size 0, which sends an empty datagram.
    if ((data == nullptr && size != 0) || size > kMaxUdpPayload)
        return OsNetError::kOther;
    const sockaddr_in where = SocketAddress(address, port);
    const ssize_t sent =
        ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&where), sizeof where);
    return sent == ssize_t(size) ? OsNetError::kNone : sent < 0 ? LastError() : OsNetError::kOther;
}

OsNetError OsUdpSocket::Receive(void* buffer, uint32_t capacity, OsUdpDatagram& datagram) {
    datagram = OsUdpDatagram();
    if (m_fd < 0)
        return OsNetError::kNotOpen;
    // A call without a buffer still takes a datagram off the queue; a non-empty one is then
    // reported as truncated with size 0.
    if (buffer == nullptr)
        capacity = 0;
    sockaddr_in from;
    socklen_t length = sizeof from;
    std::memset(&from, 0, sizeof from);
    // MSG_TRUNC: the answer is the datagram's whole length, so a cut shows.
    const ssize_t whole = ::recvfrom(m_fd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &length);
    if (whole < 0)
        return LastError();
    // A 1500-byte datagram read into 512 bytes gives size 512 and truncated, and the other 988
    // bytes are lost. An empty datagram is a success with size 0.
    datagram.truncated = size_t(whole) > capacity;
    datagram.size = datagram.truncated ? capacity : uint32_t(whole);
    datagram.fromAddress = from.sin_addr.s_addr;
    datagram.fromPort = ntohs(from.sin_port);
    return OsNetError::kNone;
}

OsNetError OsUdpSocket::WaitReadable(uint32_t timeoutMs) const {
    if (m_fd < 0)
        return OsNetError::kNotOpen;
    pollfd waiting = {m_fd, POLLIN, 0};
    // poll treats a negative time-out as endless, so larger values are capped at INT32_MAX
    // milliseconds, about 24.8 days.
    const int timeout = timeoutMs > uint32_t(INT32_MAX) ? INT32_MAX : int(timeoutMs);
    const int ready = ::poll(&waiting, 1, timeout);
    // poll also counts a pending socket error as ready, so a Receive after kNone can still fail.
    return ready > 0 ? OsNetError::kNone : ready == 0 ? OsNetError::kWouldBlock : LastError();
}

}  // namespace Yx
