// What the system says about this machine and its user: the host name, the
// current user's name and the host's private IPv4 address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Yx {

// The text a failed host-name query gives.
inline constexpr const char* kOsHostNameError = "(error)";

// The machine's host name as the system gives it (at most 299 bytes);
// kOsHostNameError when the system cannot say.
std::string OsHostName();

// The current user's login name from the user database, in UTF-8; empty
// when the user has no entry.
std::string OsUserName();

// Whether an IPv4 address (the resolver's byte order: the octets in memory
// in network order, as in_addr holds them) is private in the sense the local network uses: in
// 10.0.0.0/8 or 192.168.0.0/16.
bool OsIsPrivateIPv4(uint32_t address);

// The first private address among count addresses, skipping 127.0.0.1; 0
// when there is none.
uint32_t OsPickPrivateIPv4(const uint32_t* addresses, size_t count);

// The first private IPv4 address of the host name (the resolver's byte
// order); 0 without one.
uint32_t OsLocalIPv4();

}  // namespace Yx
