// Peers with a socket each over HubClients of one in-process hub, stepped
// round-robin under virtual time, and owners that write every callback as
// one short line ("request 0", "join 0 hi", "packet 0 ch1 ping").
//
// A peer may also be a bare client (no socket): the tests' hostile or
// silent user, whose packets the test writes byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "net/net_channel_callbacks.h"
#include "net/net_identity.h"
#include "net/net_socket.h"
#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"

namespace Yx::test {

using SocketLines = std::vector<std::string>;
using SocketBytes = std::vector<uint8_t>;

// Owner keys of the tests: platform lobby ids.
inline constexpr uint64_t kKeyA = MakePlatformId(1, kPlatformAccount_Group, 0, 501);
inline constexpr uint64_t kKeyB = MakePlatformId(1, kPlatformAccount_Group, 0, 502);
inline constexpr uint64_t kKeyC = MakePlatformId(1, kPlatformAccount_Group, 0, 503);
// One frame [s]: 1/64 s keeps socket times exact.
inline constexpr double kSocketStep = 1.0 / 64.0;

// Text payloads print as text, others as decimal bytes.
inline std::string SocketText(const uint8_t* bytes, uint32_t size) {
    std::string text;
    bool printable = size > 0;
    for (uint32_t i = 0; i < size; ++i)
        printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7F;
    if (printable)
        return std::string(reinterpret_cast<const char*>(bytes), size);
    for (uint32_t i = 0; i < size; ++i)
        text += (i ? "," : "") + std::to_string(bytes[i]);
    return text;
}

class SocketRecorder : public NetChannelCallbacks {
public:
    void OnConnectRequest(int32_t connection) override { Add("request " + std::to_string(connection)); }
    void OnJoinRequest(int32_t connection, const uint8_t* payload, uint32_t size) override {
        Add("join " + std::to_string(connection) + " " + (payload != nullptr ? SocketText(payload, size) : "-"));
    }
    void OnHandshakeFailed(int32_t userValue) override { Add("failed " + std::to_string(userValue)); }
    void OnMemberLeft(int32_t connection, int32_t reason, bool local) override {
        Add("left " + std::to_string(connection) + " " + std::to_string(reason) + (local ? " here" : " there"));
    }
    void OnMemberRemoved(int32_t connection, int32_t reason) override {
        Add("removed " + std::to_string(connection) + " " + std::to_string(reason));
    }
    void OnPacket(int32_t connection, const uint8_t* payload, uint32_t size, uint8_t channel) override {
        Add("packet " + std::to_string(connection) + " ch" + std::to_string(channel) + " " + SocketText(payload, size));
    }
    void WriteHandshake(Stream& stream) override {
        if (!handshake.empty())
            stream.Serialize(handshake.data(), uint32_t(handshake.size()));
    }

    // Lines since the last call, then forgets them.
    SocketLines Take() {
        SocketLines taken;
        taken.swap(lines);
        return taken;
    }

    SocketLines lines;
    std::string handshake = "hi";

private:
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

struct SocketPeer {
    uint64_t id = 0;
    std::unique_ptr<HubClient> client;
    // Owners outlive the socket, whose destructor still reports to them.
    std::unique_ptr<SocketRecorder> owners[NetSocket::kSlotEntries];
    std::unique_ptr<NetSocket> socket;
    // A silent peer neither runs its callbacks nor updates.
    bool silent = false;
};

class SocketWorld {
public:
    explicit SocketWorld(const OnlineHubSettings& settings = OnlineHubSettings()) : hub(settings) {}
    ~SocketWorld() {
        // Sockets go before their clients.
        for (SocketPeer& peer : peers)
            peer.socket.reset();
    }

    // A peer with a started client and, unless bare, a socket that admits
    // every user (key 0) unless told otherwise.
    int AddPeer(bool withSocket = true, bool serviceThread = false, bool admitAll = true) {
        SocketPeer peer;
        peer.id = hub.AddUser(("user" + std::to_string(peers.size() + 1)).c_str());
        peer.client = std::make_unique<HubClient>(hub, peer.id);
        EXPECT_TRUE(peer.client->Init());
        for (auto& owner : peer.owners)
            owner = std::make_unique<SocketRecorder>();
        if (withSocket) {
            NetSocketOptions options;
            options.serviceThread = serviceThread;
            peer.socket = std::make_unique<NetSocket>(*peer.client, options);
            if (admitAll)
                peer.socket->AddLobby(0);
        }
        peers.push_back(std::move(peer));
        return int(peers.size()) - 1;
    }

    NetSocket& Socket(int peer) { return *peers[size_t(peer)].socket; }
    HubClient& Client(int peer) { return *peers[size_t(peer)].client; }
    SocketRecorder& Owner(int peer, int owner = 0) { return *peers[size_t(peer)].owners[owner]; }
    uint64_t Id(int peer) const { return peers[size_t(peer)].id; }
    SocketLines Take(int peer, int owner = 0) { return Owner(peer, owner).Take(); }
    void SetSilent(int peer, bool silent) { peers[size_t(peer)].silent = silent; }

    NetAddress Address(int peer) const {
        NetAddress address;
        address.user = peers[size_t(peer)].id;
        return address;
    }

    // Registers key on peer's socket with its owner recorder number owner.
    void Register(int peer, uint64_t key, int owner = 0) {
        EXPECT_NE(Socket(peer).RegisterOwner(key, &Owner(peer, owner)), nullptr);
    }

    // One frame: the hub's clock, then every peer in order: its callbacks,
    // its update.
    void Step(double seconds = kSocketStep) {
        hub.Advance(uint64_t(std::llround(seconds * 1000.0)));
        for (SocketPeer& peer : peers) {
            if (peer.silent)
                continue;
            peer.client->RunCallbacks();
            if (peer.socket != nullptr)
                peer.socket->Update(seconds);
        }
    }
    void Run(int frames, double seconds = kSocketStep) {
        for (int i = 0; i < frames; ++i)
            Step(seconds);
    }

    // Links from to to under key (owner 0 of both) in the frames it takes.
    void Link(int from, int to, uint64_t key = kKeyA) {
        if (Socket(from).FindOwner(key) == nullptr)
            Register(from, key);
        if (Socket(to).FindOwner(key) == nullptr)
            Register(to, key);
        const NetAddress address = Address(to);
        ASSERT_TRUE(Socket(from).Connect(key, &address, 7));
        Run(2);
        ASSERT_EQ(Socket(from).OwnerState(Socket(from).FindConnection(Id(to)), key), kNetLink_Connected);
        ASSERT_EQ(Socket(to).OwnerState(Socket(to).FindConnection(Id(from)), key), kNetLink_Connected);
    }

    // What waits for peer on a socket channel, read straight from its client
    // (its socket does not see it).
    std::vector<SocketBytes> Drain(int peer, int32_t channel) {
        std::vector<SocketBytes> packets;
        uint32_t size = 0;
        while (Client(peer).IsP2PPacketAvailable(&size, channel)) {
            SocketBytes bytes(size);
            uint64_t sender = 0;
            EXPECT_TRUE(Client(peer).ReadP2PPacket(bytes.data(), size, &size, &sender, channel));
            packets.push_back(bytes);
        }
        return packets;
    }

    // A bare peer sends raw bytes.
    void SendRaw(int from, int to, const SocketBytes& bytes, int32_t channel, bool reliable = true) {
        EXPECT_TRUE(Client(from).SendP2PPacket(Id(to), bytes.data(), uint32_t(bytes.size()),
                                               reliable ? P2PSend::kReliable : P2PSend::kUnreliable, channel));
    }

    OnlineHub hub;
    std::vector<SocketPeer> peers;
};

// The little-endian bytes of a key.
inline SocketBytes KeyBytes(uint64_t key) {
    SocketBytes bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(uint8_t(key >> (8 * i)));
    return bytes;
}

inline SocketBytes Concat(SocketBytes a, const SocketBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline SocketBytes TextBytes(const std::string& text) { return SocketBytes(text.begin(), text.end()); }

}  // namespace Yx::test
