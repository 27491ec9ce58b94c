// The socket's receive path: 64 messages of 64 bytes sent to a linked peer
// and delivered to its owner by one update (find the connection, resolve
// the owner, hand over the payload), beside the same packets sent and read
// through the bare platform client it sits on: what the socket adds.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "net/net_channel_callbacks.h"
#include "net/net_identity.h"
#include "net/net_socket.h"
#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"

namespace Yx {
namespace {

// Each row sends 64 packets of 64 bytes from user 0 to user 1 of a BenchPair and drains them in
// the same iteration. The socket row registers one owner id on both sockets, connects, and lets a
// single receiver update hand the payloads to CountingOwner. The other row sends and polls on the
// HubClients directly. Both total the received bytes, so a lost or shortened packet turns the row
// into an error.
constexpr int kMessages = 64;
constexpr uint32_t kMessageBytes = 64;
constexpr uint64_t kOwner = MakePlatformId(1, kPlatformAccount_Group, 0, 77);
constexpr int32_t kReliableChannel = 1;

class CountingOwner : public NetChannelCallbacks {
public:
    // Adds up sizes instead of calls; the check below holds only if size is the 64 payload bytes
    // without any framing.
    void OnPacket(int32_t, const uint8_t* payload, uint32_t size, uint8_t) override {
        bytes += size;
        benchmark::DoNotOptimize(payload);
    }
    uint64_t bytes = 0;
};

// Two users of one hub, each with a client.
struct BenchPair {
    OnlineHub hub;
    uint64_t ids[2];
    HubClient* clients[2];

    BenchPair() {
        for (int i = 0; i < 2; ++i) {
            ids[i] = hub.AddUser(i == 0 ? "sender" : "receiver");
            clients[i] = new HubClient(hub, ids[i]);
            clients[i]->Init();
        }
    }
    // The hub is a member and is destroyed after this body, so the clients never outlive it.
    ~BenchPair() {
        for (HubClient* client : clients)
            delete client;
    }
};

void BM_SocketDeliversMessages(benchmark::State& state) {
    BenchPair pair;
    CountingOwner owners[2];
    {
        // Inner scope: both sockets go before pair deletes their clients, while the owners outside
        // it keep their totals for the check.
        NetSocket sender(*pair.clients[0]);
        NetSocket receiver(*pair.clients[1]);
        receiver.AddLobby(0);
        sender.RegisterOwner(kOwner, &owners[0]);
        receiver.RegisterOwner(kOwner, &owners[1]);
        NetAddress address;
        address.user = pair.ids[1];
        sender.Connect(kOwner, &address, 0);
        // The link is set up in these untimed rounds, because the connection found next is used
        // for every send.
        for (int frame = 0; frame < 3; ++frame) {
            pair.clients[1]->RunCallbacks();
            sender.Update(0.0);
            receiver.Update(0.0);
        }
        const int32_t connection = sender.FindConnection(pair.ids[1]);
        uint8_t message[kMessageBytes] = {1, 0xFF};
        for (auto _ : state) {
            for (int i = 0; i < kMessages; ++i)
                sender.SendTo(message, kMessageBytes, kOwner, kReliableChannel, connection);
            receiver.Update(0.0);
        }
        sender.UnregisterOwner(kOwner);
        receiver.UnregisterOwner(kOwner);
    }
    // One iteration accounts for 64 * 64 = 4096 bytes.
    if (owners[1].bytes != uint64_t(state.iterations()) * kMessages * kMessageBytes)
        state.SkipWithError("messages were lost");
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SocketDeliversMessages);

void BM_PlatformClientAlone(benchmark::State& state) {
    BenchPair pair;
    uint8_t message[kMessageBytes] = {1, 0xFF};
    // The receiver accepts the sender up front, as no socket is there to do it.
    pair.clients[1]->AcceptP2PSession(pair.ids[0]);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i)
            pair.clients[0]->SendP2PPacket(pair.ids[1], message, kMessageBytes, P2PSend::kReliable, kReliableChannel);
        uint32_t size = 0;
        uint8_t buffer[kMessageBytes];
        uint64_t from = 0;
        // The first call reports the next packet's size, which then serves as the read limit. The
        // buffer holds exactly kMessageBytes, so a larger message here needs a larger buffer too.
        // The loop ends when the channel is empty, leaving nothing for the next iteration.
        while (pair.clients[1]->IsP2PPacketAvailable(&size, kReliableChannel)) {
            pair.clients[1]->ReadP2PPacket(buffer, size, &size, &from, kReliableChannel);
            bytes += size;
            benchmark::DoNotOptimize(buffer);
        }
    }
    if (bytes != uint64_t(state.iterations()) * kMessages * kMessageBytes)
        state.SkipWithError("messages were lost");
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_PlatformClientAlone);

}  // namespace
}  // namespace Yx
