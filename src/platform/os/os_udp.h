// UDP sockets over IPv4: the datagrams of the local-network lobby.
//
// Addresses: an IPv4 address is the 32-bit word as the system's resolver
// gives it (the four bytes in network order in memory; OsIpv4 makes one);
// ports are plain numbers. Nothing here reads a datagram's contents: the
// caller's reader checks every field of what any host of the network may
// send.
//
// Ownership and threading: a socket is closed by Close or its destructor;
// one thread uses it at a time.
#pragma once
#include <cstdint>

namespace Yx {

// Why a socket call failed, as kinds the caller can act on.
enum class OsNetError : uint8_t {
    kNone = 0,
    kWouldBlock,          // non-blocking: nothing to receive, or no room to send now
    kPortInUse,           // another socket holds the port
    kNetworkUnreachable,  // no route to the address (a broadcast without an interface)
    kAccessRefused,       // a broadcast without AllowBroadcast, or a port the user may not bind
    kNotOpen,             // the socket is closed
    kOther,
};

// "port in use" ... for log lines.
const char* OsNetErrorText(OsNetError error);

// The address word of a.b.c.d.
uint32_t OsIpv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// The address's four bytes, most significant (a) first.
void OsIpv4Bytes(uint32_t address, uint8_t bytes[4]);

// What Receive took: size bytes were copied into the caller's buffer;
// truncated when the datagram was longer (the rest is lost).
struct OsUdpDatagram {
    uint32_t size = 0;
    bool truncated = false;
    uint32_t fromAddress = 0;  // OsIpv4 word
    uint16_t fromPort = 0;
};

class OsUdpSocket {
public:
    OsUdpSocket() = default;
    ~OsUdpSocket();
    OsUdpSocket(const OsUdpSocket&) = delete;
    OsUdpSocket& operator=(const OsUdpSocket&) = delete;

    // Creates the socket (closing one held before).
    OsNetError Open();
    // Binds to port on every local address (0: an ephemeral port). A port
    // another socket holds fails with kPortInUse: sockets never share one.
    OsNetError Bind(uint16_t port);
    OsNetError SetNonBlocking();
    OsNetError AllowBroadcast();
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    // The bound port; 0 when not bound.
    uint16_t LocalPort() const;

    // Sends one datagram of size bytes (at most 65507) to address:port.
    OsNetError SendTo(uint32_t address, uint16_t port, const void* data, uint32_t size);
    // Takes one waiting datagram into buffer (capacity bytes). kWouldBlock
    // on a non-blocking socket with nothing waiting.
    OsNetError Receive(void* buffer, uint32_t capacity, OsUdpDatagram& datagram);
    // Waits until a datagram waits or timeoutMs pass (kWouldBlock then).
    OsNetError WaitReadable(uint32_t timeoutMs) const;

private:
    int m_fd = -1;
};

}  // namespace Yx
