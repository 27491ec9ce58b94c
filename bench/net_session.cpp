// The network session's message path: 64 game messages sent by a host to a
// joined player and delivered to that player's owner (written, sent through
// the socket, read back, its sender found and checked, handed over and
// deleted), beside the same wire bytes carried by the socket alone to a
// plain owner: what the session adds to the socket.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/stream.h"
#include "net/net_channel_callbacks.h"
#include "net/net_msg_input_delay.h"
#include "net/net_session.h"
#include "net/net_socket.h"
#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"

namespace Yx {
namespace {

// Both rows run two users of one in-process OnlineHub and check the count at the receiving end
// against what was sent. In the session row, SessionPair builds a client, socket and session per
// user, Join steps them until both ends agree, and a timed iteration is 64 sends plus one update
// of the joiner's socket, which ends in CountingSessionOwner. The socket row links two sockets by
// hand and ends in CountingSocketOwner. Linking has to finish before timing starts, since the
// timed loops neither run client callbacks nor advance the hub.
constexpr int kMessages = 64;
constexpr double kFrame = 1.0 / 64.0;
// Bounds each of the two waits in Join: 64 steps of 1/64 s, one second of simulated time.
constexpr int kJoinFrames = 64;

class CountingSessionOwner : public NetSessionCallbacks {
public:
    // Owns the message it is given and must delete it, so freeing it is part of the measured path.
    void DeliverMessage(NetMessage* message) override {
        ++messages;
        benchmark::DoNotOptimize(message);
        delete message;
    }
    uint64_t messages = 0;
};

class CountingSocketOwner : public NetChannelCallbacks {
public:
    void OnPacket(int32_t, const uint8_t* payload, uint32_t, uint8_t) override {
        ++messages;
        benchmark::DoNotOptimize(payload);
    }
    uint64_t messages = 0;
};

// A host and a joiner of one hub, each with its client, socket and session.
struct SessionPair {
    OnlineHub hub;
    uint64_t ids[2];
    HubClient* clients[2];
    NetSocket* sockets[2];
    CountingSessionOwner owners[2];
    NetSession* sessions[2];

    // Built from the bottom up, since each layer takes a reference to the one below it. Index 0 is
    // the host and index 1 the joiner in every array.
    SessionPair() {
        for (int i = 0; i < 2; ++i) {
            ids[i] = hub.AddUser(i == 0 ? "host" : "joiner");
            clients[i] = new HubClient(hub, ids[i]);
            clients[i]->Init();
            sockets[i] = new NetSocket(*clients[i]);
            sessions[i] = new NetSession(*sockets[i], *clients[i], &owners[i], ids[i], 0);
        }
    }
    // Each session leaves while its socket and client still exist, then the layers go in reverse
    // order of construction. The hub is a member, so it outlives this body.
    ~SessionPair() {
        for (int i = 0; i < 2; ++i) {
            sessions[i]->Leave();
            delete sessions[i];
            delete sockets[i];
            delete clients[i];
        }
    }
    void Step() {
        // The hub takes a whole number: 15.625 is cut to 15 per step, while sockets and sessions
        // get the full 0.015625.
        hub.Advance(uint64_t(kFrame * 1000.0));
        for (int i = 0; i < 2; ++i) {
            clients[i]->RunCallbacks();
            sockets[i]->Update(kFrame);
            sessions[i]->Update(kFrame);
        }
    }
    // Returns false when Host or Join refuses with a nonzero code, or when the two ends have not
    // agreed after the second wait.
    bool Join() {
        NetSessionInfo description;
        description.hostType = kHT_LAN;
        description.maxPlayers = 4;
        if (sessions[0]->Host(description) != 0)
            return false;
        for (int frame = 0; frame < kJoinFrames && sessions[0]->GetState() != kNSS_Lobby; ++frame)
            Step();
        // A copy, so setting the player count leaves the host's own description as it was.
        NetSessionInfo advertised = *sessions[0]->Description();
        advertised.playerCount = 1;
        if (sessions[1]->Join(advertised) != 0)
            return false;
        // The joiner reaching the lobby is not enough: the host must also count both players
        // present and report all of them registered before it is used to send.
        auto joined = [this] {
            return sessions[1]->GetState() == kNSS_Lobby && sessions[0]->Players().PresentCount() == 2 &&
                   sessions[0]->AllRegistered();
        };
        for (int frame = 0; frame < kJoinFrames && !joined(); ++frame)
            Step();
        return joined();
    }
};

void BM_SessionDeliversMessages(benchmark::State& state) {
    SessionPair pair;
    if (!pair.Join()) {
        state.SkipWithError("the joiner did not get in");
        return;
    }
    NetMsgInputDelay message(3);
    // Anything delivered while joining is left out of the final check by taking the difference.
    const uint64_t before = pair.owners[1].messages;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i)
            pair.sessions[0]->SendToPlayer(message, 1);
        // One update with no elapsed time has to deliver the whole batch; the joiner's session is
        // not updated here.
        pair.sockets[1]->Update(0.0);
    }
    // The match is exact: 1000 iterations must add 64000 messages, otherwise the row reports an
    // error.
    if (pair.owners[1].messages - before != uint64_t(state.iterations()) * kMessages)
        state.SkipWithError("messages were lost");
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SessionDeliversMessages);

void BM_SocketCarriesTheSameBytes(benchmark::State& state) {
    constexpr uint64_t kOwner = MakePlatformId(1, kPlatformAccount_Group, 0, 77);
    OnlineHub hub;
    uint64_t ids[2];
    HubClient* clients[2];
    CountingSocketOwner owners[2];
    for (int i = 0; i < 2; ++i) {
        ids[i] = hub.AddUser(i == 0 ? "sender" : "receiver");
        clients[i] = new HubClient(hub, ids[i]);
        clients[i]->Init();
    }
    {
        // The sockets live in an inner block so that they are destroyed before the clients they
        // refer to are deleted below.
        NetSocket sender(*clients[0]);
        NetSocket receiver(*clients[1]);
        receiver.AddLobby(0);
        sender.RegisterOwner(kOwner, &owners[0]);
        receiver.RegisterOwner(kOwner, &owners[1]);
        NetAddress address;
        address.user = ids[1];
        sender.Connect(kOwner, &address, 0);
        // Rounds of callbacks and updates that let the link come up before its connection is
        // looked up.
        for (int frame = 0; frame < 3; ++frame) {
            clients[1]->RunCallbacks();
            sender.Update(0.0);
            receiver.Update(0.0);
        }
        const int32_t connection = sender.FindConnection(ids[1]);
        NetMsgInputDelay message(3);
        // The message is written once, outside the timed loop, so this row carries finished bytes
        // and pays nothing for serialising.
        ArrayWriter wire;
        message.WriteTo(wire);
        for (auto _ : state) {
            for (int i = 0; i < kMessages; ++i)
                sender.SendTo(wire.Bytes().Data(), wire.Bytes().Count(), kOwner, message.Channel(), connection);
            receiver.Update(0.0);
        }
        sender.UnregisterOwner(kOwner);
        receiver.UnregisterOwner(kOwner);
    }
    for (HubClient* client : clients)
        delete client;
    if (owners[1].messages != uint64_t(state.iterations()) * kMessages)
        state.SkipWithError("messages were lost");
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SocketCarriesTheSameBytes);

}  // namespace
}  // namespace Yx
