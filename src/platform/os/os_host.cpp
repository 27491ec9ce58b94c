/*
 * Finds the machine's host name, the user's name and a private IPv4 address. OsLocalIPv4 resolves
 * the host name and hands the results to OsPickPrivateIPv4, which takes the first fitting one in
 * the resolver's order. Addresses stay in network byte order throughout, and 0 means that none was
 * found.
 */
#include "platform/os/os_host.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace Yx {

namespace {

// The host name's buffer, as the network start-up sizes it.
constexpr size_t kHostNameBytes = 300;
// The user database's record buffer when the system gives no size.
constexpr size_t kPasswdBufferBytes = 16384;
// The octets of an address in the resolver's order (network order in
// memory).
void Octets(uint32_t address, uint8_t (&octets)[4]) { std::memcpy(octets, &address, sizeof(octets)); }

bool IsLoopback(uint32_t address) {
    uint8_t o[4];
    Octets(address, o);
    return o[0] == 127 && o[1] == 0 && o[2] == 0 && o[3] == 1;
}

}  // namespace

std::string OsHostName() {
    char name[kHostNameBytes] = {};
    // gethostname may leave a cut name without a terminator, so the last byte is held back for
    // one.
    if (gethostname(name, sizeof(name) - 1) != 0)
        return kOsHostNameError;
    name[sizeof(name) - 1] = '\0';
    return name;
}

std::string OsUserName() {
    // sysconf answers -1 when it knows no size, which selects the fallback.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : kPasswdBufferBytes);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr)
        return std::string();
    // pw_name points into buffer, so it must be copied into the returned string before buffer is
    // destroyed.
    return found->pw_name;
}

bool OsIsPrivateIPv4(uint32_t address) {
    uint8_t o[4];
    Octets(address, o);
    return o[0] == 10 || (o[0] == 192 && o[1] == 168);
}

uint32_t OsPickPrivateIPv4(const uint32_t* addresses, size_t count) {
    // With a count of 0 the pointer is never read, so an empty vector's data() will do.
    for (size_t i = 0; i < count; ++i)
        if (!IsLoopback(addresses[i]) && OsIsPrivateIPv4(addresses[i]))
            return addresses[i];
    return 0;
}

uint32_t OsLocalIPv4() {
    const std::string host = OsHostName();
    if (host == kOsHostNameError)
        return 0;
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return 0;
    std::vector<uint32_t> addresses;
    for (const addrinfo* it = list; it != nullptr; it = it->ai_next)
        if (it->ai_family == AF_INET && it->ai_addr != nullptr)
            addresses.push_back(reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr);
    // The addresses were copied out above, as the list's memory ends here.
    freeaddrinfo(list);
    return OsPickPrivateIPv4(addresses.data(), addresses.size());
}

}  // namespace Yx
