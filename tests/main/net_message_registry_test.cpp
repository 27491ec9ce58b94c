// The whole program's network messages: no key registered twice, and every
// registered message as its row of the id table says.
#include <gtest/gtest.h>

#include "net/net_message.h"
#include "net/registered_messages.h"

namespace Yx {
namespace {

TEST(NetMessageRegistry, TheProgramRegistersEachKeyOnceAsItsRowSays) {
    EXPECT_EQ(NetMessageRegistry::DuplicateRegistrations(), 0u);
    // The session layer's 47 and pumps, the lock-step messages 128-133.
    EXPECT_GE(test::ExpectRegisteredMessagesMatchTheirRows(), 11u);
}

}  // namespace
}  // namespace Yx
