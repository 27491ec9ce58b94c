// TCP over loopback for the online daemon and its clients: addresses of
// 127.0.0.0/8 only (the protocol is unauthenticated and in the clear),
// non-blocking sockets, and writes that never raise SIGPIPE.
//
// Threading: the functions keep no state; a socket is used as its owner
// says.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/string.h"

namespace Yx {

struct DaemonAddress {
    uint32_t ipv4 = 0;  // the address word (OsIpv4)
    uint16_t port = 0;
};

// "127.0.0.1" into an address word; false for anything but four decimal
// bytes.
bool ParseDaemonHost(const char* text, uint32_t& ipv4);
// "127.0.0.1:4000" (port 0 to 65535); false for anything else.
bool ParseDaemonEndpoint(const char* text, DaemonAddress& address);
// Whether the address lies in 127.0.0.0/8.
bool IsLoopbackAddress(uint32_t ipv4);
// "127.0.0.1:4000".
String DaemonAddressText(const DaemonAddress& address);

// A non-blocking socket listening on the address; port gets the bound port
// (the ephemeral one for port 0). -1 when it fails (logged).
int DaemonListen(const DaemonAddress& address, uint16_t& port);
// A waiting connection, non-blocking; -1 when none waits.
int DaemonAccept(int listener);
// A non-blocking socket connected to the address, within timeoutMs; -1 when
// that fails (logged).
int DaemonConnect(const DaemonAddress& address, uint32_t timeoutMs);
void DaemonCloseSocket(int socket);

enum class DaemonIo : uint8_t {
    kDone,        // some bytes moved
    kWouldBlock,  // none now
    kClosed,      // the other end closed or the connection broke
};

// Moves what the socket takes or gives now, without waiting.
DaemonIo DaemonSendSome(int socket, const uint8_t* data, size_t size, size_t& sent);
DaemonIo DaemonReceiveSome(int socket, uint8_t* buffer, size_t capacity, size_t& received);
// Writes all of data, waiting for room at most timeoutMs in all. False when
// the connection broke or the time ran out.
bool DaemonSendAll(int socket, const uint8_t* data, size_t size, uint32_t timeoutMs);
// Waits until the socket has something to read (or has closed); false when
// timeoutMs passed first.
bool DaemonWaitReadable(int socket, uint32_t timeoutMs);

// Milliseconds of the monotonic clock.
uint64_t DaemonClockMs();

}  // namespace Yx
