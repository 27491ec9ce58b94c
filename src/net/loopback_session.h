// The in-process transport: N peers of one game, each a GameSession, joined
// by links that keep each channel in send order while the caller picks the
// order in which links deliver. Local games are hosted through it, and tests
// run lock-step with several peers in one process.
//
// A sent message is written to bytes at once (as the network would) and
// read back on delivery, so every reader sees exactly the wire form.
//
// The network owns its sessions. Threading: main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/array.h"
#include "net/game_session.h"

namespace Yx {

class LoopbackNetwork;

class LoopbackSession : public GameSession {
public:
    LoopbackSession(LoopbackNetwork& network, int32_t index) : m_network(network), m_index(index) {}

    bool IsActive() const override;
    int32_t LocalPlayerIndex() const override { return m_index; }
    int32_t ConnectedPlayerCount() const override;
    bool IsHostPlayer(int32_t player) const override;
    void SendMessage(NetMessage* message) override;
    void DisconnectPlayer(int32_t player) override;
    int32_t TargetDelay(bool synchronised) const override { return m_targetDelay; }
    void SetTargetDelay(int32_t delay) { m_targetDelay = delay; }

    LoopbackNetwork& Network() { return m_network; }

private:
    LoopbackNetwork& m_network;
    int32_t m_index;
    int32_t m_targetDelay = 2;
};

class LoopbackNetwork {
public:
    // Makes the session of a peer (the game layer's kind of session).
    using PeerFactory = std::unique_ptr<LoopbackSession> (*)(LoopbackNetwork& network, int32_t index);
    // peerCount sessions, each with a copy of setup; peer 0 hosts. A set-up
    // without compatibility values gets this process's. Without a factory
    // the peers are plain loopback sessions.
    LoopbackNetwork(int32_t peerCount, const SetupData& setup, PeerFactory factory = nullptr);
    ~LoopbackNetwork();
    LoopbackNetwork(const LoopbackNetwork&) = delete;
    LoopbackNetwork& operator=(const LoopbackNetwork&) = delete;

    int32_t PeerCount() const { return int32_t(m_sessions.size()); }
    LoopbackSession& Peer(int32_t index) { return *m_sessions[size_t(index)]; }
    int32_t Host() const { return m_host; }
    void SetHost(int32_t host) { m_host = host; }
    bool IsConnected(int32_t peer) const;
    int32_t ConnectedCount() const;

    // Queues the wire form of message on every link from `from` to a
    // connected peer (itself included); deletes message.
    void Send(int32_t from, NetMessage& message);
    // Packets waiting on the link (both channels).
    uint32_t Pending(int32_t from, int32_t to) const;
    uint32_t PendingTotal() const;
    // Delivers the oldest packet of the link's channel; false when none.
    bool DeliverNext(int32_t from, int32_t to, uint8_t channel);

    // Chooses one of choices (0..choices-1).
    using Picker = uint32_t (*)(void* context, uint32_t choices);
    // Delivers until nothing is queued (messages handled may queue more),
    // each step taking the link and channel pick chooses among those with
    // packets; without a picker the lowest link first. Answers the packets
    // delivered.
    uint32_t DeliverAll(Picker pick = nullptr, void* context = nullptr) { return Deliver(~0u, pick, context); }
    // The same, stopping after at most maxPackets.
    uint32_t Deliver(uint32_t maxPackets, Picker pick = nullptr, void* context = nullptr);

    // A peer asks to join with its compatibility values. It joins (a new
    // connected session with the host's set-up; answers its index) when they
    // match the host's set-up's; otherwise it is refused (logged, naming
    // both sides' values) and the answer is -1.
    int32_t Join(const CompatValues& values);
    int32_t Join() { return Join(LocalCompatValues()); }

    // The peer leaves: its links are dropped and it counts as gone for the
    // others. Its session stays, inactive.
    void Disconnect(int32_t peer);

    // Time passes for the connections: every connected peer whose session
    // monitors its connections counts how long each other connected peer
    // has been silent towards it (a delivered packet ends the silence), and
    // drops a peer silent for longer than the socket's time-out. Answers the
    // peers dropped.
    uint32_t Advance(uint32_t milliseconds);
    // How long from has been silent towards to while to monitored.
    uint32_t SilentMs(int32_t from, int32_t to) const { return LinkOf(from, to).silentMs; }

private:
    struct Link {
        std::vector<Array<uint8_t>> packets[2];
        size_t front[2] = {0, 0};
        uint32_t silentMs = 0;
        uint32_t Count(uint8_t channel) const { return uint32_t(packets[channel].size() - front[channel]); }
    };
    Link& LinkOf(int32_t from, int32_t to) { return m_links[size_t(from) * m_sessions.size() + size_t(to)]; }
    const Link& LinkOf(int32_t from, int32_t to) const {
        return m_links[size_t(from) * m_sessions.size() + size_t(to)];
    }

    std::vector<std::unique_ptr<LoopbackSession>> m_sessions;
    std::vector<Link> m_links;
    std::vector<bool> m_connected;
    int32_t m_host = 0;
};

}  // namespace Yx
