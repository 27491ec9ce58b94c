/*
 * Checks the two parts that lobbies share: the list of found sessions and the choice of a lobby
 * class by host type. The list gives each result a running id and finds it by id or by session
 * key, and the first test follows one list through adding, removing and clearing, so its steps
 * depend on each other. The second test walks a table of host types through Create and Serves.
 */
#include "net/net_lobby.h"

#include <gtest/gtest.h>

#include <memory>

#include "net/net_inet_lobby.h"
#include "net/net_lan_lobby.h"
#include "net/net_session_info.h"
#include "platform/online/platform_client.h"

namespace Yx {
namespace {

NetSessionInfo Keyed(uint64_t key) {
    NetSessionInfo description;
    description.hostType = kHT_LAN;
    description.regInfo.id = key;
    return description;
}

TEST(NetLobbyResults, KeepsResultsInOrderByKeyAndById) {
    NetLobbyResults results;
    EXPECT_EQ(results.Add(Keyed(70)), 0u);
    EXPECT_EQ(results.Add(Keyed(80)), 1u);
    EXPECT_EQ(results.Add(Keyed(90)), 2u);
    // A value no result has, so the check below shows that FindByKey wrote the id.
    uint32_t id = 99;
    ASSERT_TRUE(results.FindByKey(80, &id));
    EXPECT_EQ(id, 1u);
    ASSERT_NE(results.Find(2), nullptr);
    EXPECT_EQ(results.Find(2)->regInfo.id, 90u);

    results.Remove(1);
    // An id that was never given out is ignored.
    results.Remove(7);
    EXPECT_FALSE(results.FindByKey(80, &id));
    EXPECT_EQ(results.Find(1), nullptr);
    ASSERT_EQ(results.Count(), 2u);
    EXPECT_EQ(results.Order()[0], 0u);
    EXPECT_EQ(results.Order()[1], 2u);
    // Removing does not free an id: the next is still 3, so an old id cannot come to mean another
    // result.
    EXPECT_EQ(results.NextId(), 3u);

    // A later result under a key keeps it when an older one goes.
    EXPECT_EQ(results.Add(Keyed(70)), 3u);
    // Key 70 now belongs to ids 0 and 3. Removing 0 must not take away the key's entry, which
    // leads to 3.
    results.Remove(0);
    ASSERT_TRUE(results.FindByKey(70, &id));
    EXPECT_EQ(id, 3u);

    results.Clear();
    EXPECT_EQ(results.Count(), 0u);
    EXPECT_FALSE(results.FindByKey(70, &id));
    // Only Clear starts the ids again from 0.
    EXPECT_EQ(results.NextId(), 0u);
    EXPECT_EQ(results.Add(Keyed(70)), 0u);
}

TEST(NetLobby, CreateAndServesFollowTheHostType) {
    NullOnline client;
    const struct {
        int32_t type;
        bool made;
        bool local;
        // Whether the lobby serves host types 0 to 7.
        bool serves[8];
    } cases[] = {
        {0, true, true, {false, false, false, false, false, false, false, false}},
        {1, true, true, {true, true, false, false, false, false, false, false}},
        {2, true, false, {false, false, true, true, true, true, true, false}},
        {3, true, false, {false, false, true, true, true, true, true, false}},
        {4, true, false, {false, false, true, true, true, true, true, false}},
        {5, true, false, {false, false, true, true, true, true, true, false}},
        {6, true, false, {false, false, true, true, true, true, true, false}},
        {7, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The caller owns what Create returns; type 7 gives null.
        std::unique_ptr<NetLobby> lobby(NetLobby::Create(HostType(c.type), nullptr, client));
        ASSERT_EQ(lobby != nullptr, c.made);
        // Serves also takes a null lobby and answers false, as in the last row. The lobby of type
        // 0 exists but serves no type, not even its own.
        for (int32_t requested = 0; requested < 8; ++requested)
            EXPECT_EQ(NetLobby::Serves(lobby.get(), HostType(requested)), c.serves[requested]) << requested;
        if (lobby == nullptr)
            continue;
        EXPECT_EQ(lobby->GetHostType(), HostType(c.type));
        EXPECT_EQ(dynamic_cast<NetLANLobby*>(lobby.get()) != nullptr, c.local);
        EXPECT_EQ(dynamic_cast<NetINetLobby*>(lobby.get()) != nullptr, !c.local);
        EXPECT_TRUE(lobby->IsAvailable());
    }
}

}  // namespace
}  // namespace Yx
