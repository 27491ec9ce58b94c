// Who may send the session's own messages: each of messages 1-15 from a
// player that is neither host nor candidate, and each with a relay index
// that no pairing allows, changes nothing on its receiver and is logged.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_messages.h"
#include "net/session_world.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::SessionWorld;

constexpr int kMember = 2;
constexpr uint64_t kForeignKey = test::kKeyC;

// What a message could change on a session: its states and indices, its
// description, its table (the sender's own slot left out where the message
// may change it), its relay rows and its socket's alias of kForeignKey.
std::string Snapshot(SessionWorld& world, int peer, int skipSlot) {
    NetSession& session = world.Session(peer);
    std::string text = "state " + std::to_string(session.GetState()) + " reason " +
                       std::to_string(session.GetReason()) + " host " + std::to_string(session.HostIndex()) +
                       " candidate " + std::to_string(session.CandidateIndex()) + " local " +
                       std::to_string(session.LocalIndex()) + " arbitration " +
                       std::to_string(session.ArbitrationDeadline()) + " alias " +
                       std::to_string(world.Socket(peer).Resolve(kForeignKey)) + " links " +
                       std::to_string(world.Socket(peer).ConnectionCount());
    if (const NetSessionInfo* description = session.Description())
        text += " join type " + std::to_string(description->joinType) + " host user " +
                std::to_string(description->address.user);
    for (int32_t index : session.ExpectedPeers())
        text += " expects " + std::to_string(index);
    const NetPeerTable& players = session.Players();
    for (uint32_t i = 0; i < players.Size(); ++i) {
        const NetPeer* player = players.Peer(int32_t(i));
        text += "\n" + std::to_string(i) + ":";
        for (int32_t other : players.RelayRow(int32_t(i)))
            text += " relayed " + std::to_string(other);
        if (player == nullptr || int32_t(i) == skipSlot)
            continue;
        text += " connection " + std::to_string(player->connection) + " user " + std::to_string(player->guid) +
                " state " + std::to_string(player->state) + " reports " +
                std::to_string(player->linkKinds.Count());
    }
    return text;
}

// A message of identifier id that would change its receiver if it were
// taken from kMember.
std::unique_ptr<NetMessage> Hostile(uint8_t id, SessionWorld& world) {
    switch (id) {
        case kNetMsg_PartyIDRequest:
            return std::make_unique<NetMsgPartyIDRequest>();
        case kNetMsg_PartyIDResponse: {
            auto message = std::make_unique<NetMsgPartyIDResponse>();
            message->guid = world.Id(kMember);
            return message;
        }
        case kNetMsg_Welcome: {
            auto message = std::make_unique<NetMsgWelcome>();
            message->index = 3;
            message->hostIndex = kMember;
            for (uint32_t index : {0u, 1u, 2u, 3u})
                message->present.PushBack(index);
            return message;
        }
        case kNetMsg_PeerInfo: {
            auto message = std::make_unique<NetMsgPeerInfo>();
            message->index = 5;
            message->address.user = world.Id(0);
            message->guid = world.Id(0);
            return message;
        }
        case kNetMsg_RelayRequest: {
            auto message = std::make_unique<NetMsgRelayRequest>();
            message->index = 0;
            return message;
        }
        case kNetMsg_Relay: {
            auto message = std::make_unique<NetMsgRelay>();
            message->first = 0;
            message->second = 1;
            return message;
        }
        case kNetMsg_RemoveRelayedPlayer: {
            auto message = std::make_unique<NetMsgRemoveRelayedPlayer>();
            message->index = 0;
            message->reason = kNSR_Closed;
            return message;
        }
        case kNetMsg_Introduction: {
            // The member names itself the host.
            auto message = std::make_unique<NetMsgIntroduction>();
            message->index = 0;
            message->address.user = world.Id(kMember);
            message->guid = world.Id(kMember);
            return message;
        }
        case kNetMsg_Register:
            return std::make_unique<NetMsgRegister>();
        case kNetMsg_PoliceReport: {
            // Its own links only: a report of no link to a player would
            // have the reporter itself dropped when that player speaks.
            auto message = std::make_unique<NetMsgPoliceReport>();
            for (uint32_t i = 0; i < NetSession::kMinTableSize; ++i) {
                message->linkKinds.PushBack(2);
                message->pings.PushBack(999.0f);
            }
            return message;
        }
        case kNetMsg_ArbitrationRequest:
            return std::make_unique<NetMsgArbitrationRequest>();
        case kNetMsg_ArbitrationResponse: {
            auto message = std::make_unique<NetMsgArbitrationResponse>();
            message->answer = 1;
            return message;
        }
        case kNetMsg_MigrateHost: {
            // The member names the host as the new host.
            auto message = std::make_unique<NetMsgMigrateHost>();
            message->info = *world.Session(kMember).Description();
            message->info.hostGUID.id = world.Id(0);
            return message;
        }
        case kNetMsg_GUIDUpdate: {
            auto message = std::make_unique<NetMsgGUIDUpdate>();
            message->key = kForeignKey;
            return message;
        }
        case kNetMsg_JoinType: {
            auto message = std::make_unique<NetMsgJoinType>();
            message->joinType = 7;
            return message;
        }
        default:
            return nullptr;
    }
}

// The rows a member may send for its own slot only.
bool IsOwnSlotRow(uint8_t id) {
    return id == kNetMsg_Register || id == kNetMsg_PoliceReport || id == kNetMsg_ArbitrationResponse;
}

TEST(NetSessionAuthority, AMembersHostMessagesChangeNothing) {
    SessionWorld world;
    world.Form(3);
    for (uint8_t id = kNetMsg_PartyIDRequest; id <= kNetMsg_JoinType; ++id) {
        SCOPED_TRACE(NetMessageName(id));
        const int skip = IsOwnSlotRow(id) ? kMember : -1;
        const std::string before = Snapshot(world, 1, skip);
        world.Owner(1).Take();
        std::unique_ptr<NetMessage> message = Hostile(id, world);
        ASSERT_NE(message, nullptr);
        test::TraceCapture capture;
        ASSERT_TRUE(world.Session(kMember).SendToPlayer(*message, 1));
        world.Run(3);
        EXPECT_EQ(Snapshot(world, 1, skip), before);
        EXPECT_EQ(world.Owner(1).Take(), std::vector<std::string>{});
        // Rows a member may send for its own slot are taken, for it alone.
        if (!IsOwnSlotRow(id)) {
            EXPECT_TRUE(capture.Contains(std::string(NetMessageName(id)) + " (" + std::to_string(id) +
                                         ") from player 2"));
        }
    }
    EXPECT_EQ(world.Session(1).Players().Peer(kMember)->state, kNPS_Arbitrated);
}

TEST(NetSessionAuthority, RelayedMessagesNeedTheHostAndAPairing) {
    SessionWorld world;
    world.Form(3);
    const struct {
        const char* what;
        int to;
        int8_t relay;
    } routes[] = {
        {"relayed by a member", 1, 0},
        {"to be forwarded between players without a pairing", 0, 1},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.what);
        for (uint8_t id = kNetMsg_PartyIDRequest; id <= kNetMsg_JoinType; ++id) {
            SCOPED_TRACE(NetMessageName(id));
            const std::string host = Snapshot(world, 0, -1);
            const std::string member = Snapshot(world, 1, -1);
            std::unique_ptr<NetMessage> message = Hostile(id, world);
            message->SetRelayIndex(route.relay);
            test::TraceCapture capture;
            ASSERT_TRUE(world.Session(kMember).SendToPlayer(*message, route.to));
            world.Run(3);
            EXPECT_EQ(Snapshot(world, 0, -1), host);
            EXPECT_EQ(Snapshot(world, 1, -1), member);
            EXPECT_TRUE(capture.Contains("is refused"));
        }
    }
}

TEST(NetSessionAuthority, AMembersAnnouncementWaitsForTheHostsDeparture) {
    SessionWorld world;
    world.Form(3);
    NetMsgMigrateHost announcement;
    announcement.info = *world.Session(kMember).Description();
    announcement.info.hostGUID.id = world.Id(kMember);
    test::TraceCapture capture;
    world.Session(kMember).SendToPlayer(announcement, 1);
    world.Run(3);
    EXPECT_TRUE(capture.Contains("while host 0 is present: kept"));
    EXPECT_EQ(world.Session(1).HostIndex(), 0);
    // The host stays: the announcement never counts.
    world.Run(64);
    EXPECT_EQ(world.Session(1).HostIndex(), 0);
}

}  // namespace
}  // namespace Yx
