// The host's name, the user's name and the host's private IPv4 address.
#include "platform/os/os_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Yx {
namespace {

// An address as the resolver holds it: the octets in order in memory.
uint32_t HostIp(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t octets[4] = {a, b, c, d};
    uint32_t address = 0;
    std::memcpy(&address, octets, sizeof(address));
    return address;
}

TEST(OsHostName, NamesTheHostAndTheUser) {
    const std::string host = OsHostName();
    EXPECT_FALSE(host.empty());
    EXPECT_NE(host, kOsHostNameError);
    EXPECT_FALSE(OsUserName().empty());
}

TEST(OsPickPrivateIPv4, TakesTheFirstLocalNetworkAddressAndSkipsLoopback) {
    const uint32_t loopback = HostIp(127, 0, 0, 1);
    struct Case {
        std::vector<uint32_t> addresses;
        uint32_t picked;
    };
    const Case cases[] = {
        {{loopback, HostIp(10, 1, 2, 3)}, HostIp(10, 1, 2, 3)},
        {{HostIp(8, 8, 8, 8), HostIp(192, 168, 1, 5), HostIp(10, 0, 0, 1)}, HostIp(192, 168, 1, 5)},
        {{HostIp(172, 16, 0, 1), loopback}, 0},
        {{HostIp(192, 169, 0, 1), HostIp(11, 0, 0, 1), HostIp(1, 10, 168, 192)}, 0},
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsPickPrivateIPv4(c.addresses.data(), c.addresses.size()), c.picked);
    // What the host name gives is private or nothing, never loopback.
    const uint32_t local = OsLocalIPv4();
    EXPECT_NE(local, loopback);
    EXPECT_TRUE(local == 0 || OsIsPrivateIPv4(local));
}

}  // namespace
}  // namespace Yx
