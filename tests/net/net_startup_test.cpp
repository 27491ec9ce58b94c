// The network start-up, the user's name, the logged-on state and the
// platform's lobby-join request.
#include "net/net_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "core/wstring.h"
#include "net/net_message.h"
#include "net/net_msg_input_delay.h"
#include "net/net_notifier_callbacks.h"
#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"
#include "platform/os/os_host.h"

namespace Yx {
namespace {

TEST(NetStartup, StartsOnceAndKeepsTheHostNameBeforeItsFirstDot) {
    ASSERT_EQ(NetStartup(), 0);
    EXPECT_TRUE(IsNetworkStarted());
    // Copied into a string so that the comparison after the second start is against the text as it
    // was, not against whatever the pointer then shows.
    const std::string name = NetHostName();
    EXPECT_EQ(name, NetShortHostName(OsHostName().c_str()).CStr());
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(NetStartup(), 0);  // started: nothing happens
    EXPECT_EQ(std::string(NetHostName()), name);

    // One shutdown ends the network although NetStartup ran twice, so starts are not counted.
    NetShutdown();
    EXPECT_FALSE(IsNetworkStarted());
    // The message registry outlives the network.
    EXPECT_TRUE(NetMessageRegistry::IsRegistered(NetMsgInputDelay::kId));
}

TEST(NetShortHostName, KeepsTheTextBeforeTheFirstDot) {
    const struct {
        const char* system;
        // The cut is at the first dot, so "box.example.org" gives "box"; without a dot the whole
        // text stays, and a leading dot leaves an empty name.
        const char* name;
    } cases[] = {{"box.example.org", "box"}, {"box", "box"}, {".lead", ""}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(NetShortHostName(c.system).CStr(), c.name) << c.system;
}

TEST(NetGetLocalUserName, NamesTheUserOfTheProcess) {
    WString name;
    ASSERT_TRUE(NetGetLocalUserName(name));
    EXPECT_GT(name.Length(), 0u);
    EXPECT_STREQ(name.ToUtf8().CStr(), OsUserName().c_str());
}

// Keeps the user index of each report, so a test can check both how many came and for whom.
class JoinRecorder : public NetNotifierCallbacks {
public:
    void OnJoinRequested(int32_t userIndex) override { requests.push_back(userIndex); }
    std::vector<int32_t> requests;
};

TEST(NetJoinRequestListener, KeepsTheInvitationsLobbyAndTellsTheNotifier) {
    OnlineHub hub;
    const uint64_t host = hub.AddUser("host");
    const uint64_t guest = hub.AddUser("guest");
    HubClient client(hub, guest);
    ASSERT_TRUE(client.Init());
    EXPECT_TRUE(NetIsLoggedOn(client));
    ASSERT_NE(hub.CreateLobby(host, LobbyType::kFriendsOnly, 4), kOnlineCallFailed);
    Array<uint64_t> lobbies;
    hub.ListLobbies(lobbies);
    // With exactly one lobby listed, lobbies[0] below must be the host's.
    ASSERT_EQ(lobbies.Count(), 1u);

    // Declared outside the block because the listener holds its address and the count is still
    // read after the listener is gone.
    JoinRecorder notifier;
    {
        NetJoinRequestListener listener(client, &notifier);
        EXPECT_EQ(listener.RequestedLobby(), 0u);
        ASSERT_TRUE(hub.InviteUserToLobby(host, lobbies[0], guest));
        client.RunCallbacks();
        EXPECT_EQ(listener.RequestedLobby(), lobbies[0]);
        // The braces make a list of one element, index 0, so this also proves a single report.
        EXPECT_EQ(notifier.requests, std::vector<int32_t>{0});
    }
    // Gone with its owner: no further report.
    ASSERT_TRUE(hub.InviteUserToLobby(host, lobbies[0], guest));
    // Without this pass the unchanged count below would prove nothing.
    client.RunCallbacks();
    EXPECT_EQ(notifier.requests.size(), 1u);
    // No callbacks run before the check, so the new state must show at once.
    hub.SetLoggedOn(guest, false);
    EXPECT_FALSE(NetIsLoggedOn(client));
}

}  // namespace
}  // namespace Yx
