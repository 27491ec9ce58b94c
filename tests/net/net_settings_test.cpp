/*
 * Checks that ParseNetIpv4 accepts exactly four dotted decimal octets from 0 to 255 and refuses
 * blanks, empty parts and overlong octets such as "0001".
 */
#include "net/net_settings.h"

#include <gtest/gtest.h>

#include "platform/os/os_udp.h"

namespace Yx {
namespace {

TEST(ParseNetIpv4, TakesOnlyFourDecimalOctets) {
    const struct {
        const char* text;
        bool parsed;
        uint32_t address;
    } cases[] = {
        {"127.255.255.255", true, OsIpv4(127, 255, 255, 255)},
        {"0.0.0.0", true, OsIpv4(0, 0, 0, 0)},
        {"10.1.2.3", true, OsIpv4(10, 1, 2, 3)},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1..2.3", false, 0},
        {"a.b.c.d", false, 0},
        {"0001.2.3.4", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // The 77 is a marker: a refused text must leave the caller's address untouched, so it has
        // to read 77 afterwards, not 0.
        uint32_t address = 77;
        EXPECT_EQ(ParseNetIpv4(c.text, address), c.parsed) << c.text;
        EXPECT_EQ(address, c.parsed ? c.address : 77u) << c.text;
    }
}

}  // namespace
}  // namespace Yx
