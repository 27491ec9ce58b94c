/*
 * Carries messages between peers in one process. A send turns the message into bytes and queues
 * them per sender, receiver and channel; nothing is handled until a delivery call takes a packet
 * out, rebuilds the message and runs it for the receiving session. Links lie in one square table
 * whose layout depends on the number of sessions, so both must change together. A disconnected
 * peer keeps its session and index, but its queues are emptied and sends from or to it are
 * skipped.
 */
#include "net/loopback_session.h"

#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/net_message.h"
#include "net/net_socket.h"

namespace Yx {

bool LoopbackSession::IsActive() const { return m_network.IsConnected(m_index); }

int32_t LoopbackSession::ConnectedPlayerCount() const { return m_network.ConnectedCount(); }

bool LoopbackSession::IsHostPlayer(int32_t player) const { return player >= 0 && player == m_network.Host(); }

void LoopbackSession::SendMessage(NetMessage* message) {
    if (message == nullptr)
        return;
    m_network.Send(m_index, *message);
    // The network only reads the message to make its bytes, so ownership ends here, even when the
    // send was skipped because this peer is disconnected.
    delete message;
}

void LoopbackSession::DisconnectPlayer(int32_t player) {
    if (player != m_index && player >= 0 && player < m_network.PeerCount())
        m_network.Disconnect(player);
}

LoopbackNetwork::LoopbackNetwork(int32_t peerCount, const SetupData& setup, PeerFactory factory) {
    for (int32_t i = 0; i < peerCount; ++i) {
        // The factory runs while the link table and connection flags are still empty, so a
        // session's constructor may keep the network reference but must not send or ask who is
        // connected.
        m_sessions.push_back(factory != nullptr ? factory(*this, i) : std::make_unique<LoopbackSession>(*this, i));
        m_sessions.back()->Setup() = setup;
        if (setup.compatValues.IsEmpty())
            m_sessions.back()->Setup().compatValues = LocalCompatValues();
    }
    // One link per ordered pair, a peer to itself included: with 3 peers, the link from 1 to 2 is
    // entry 1 * 3 + 2 = 5.
    m_links.resize(size_t(peerCount) * size_t(peerCount));
    m_connected.assign(size_t(peerCount), true);
}

LoopbackNetwork::~LoopbackNetwork() {
    // Gateways go first: their destruction may still send.
    for (auto& session : m_sessions)
        session->DeleteGateway();
}

bool LoopbackNetwork::IsConnected(int32_t peer) const {
    return peer >= 0 && peer < PeerCount() && m_connected[size_t(peer)];
}

int32_t LoopbackNetwork::ConnectedCount() const {
    int32_t count = 0;
    for (bool connected : m_connected)
        count += connected ? 1 : 0;
    return count;
}

void LoopbackNetwork::Send(int32_t from, NetMessage& message) {
    if (!IsConnected(from))
        return;
    ArrayWriter writer(kMEMTAG_Network);
    if (!message.WriteTo(writer)) {
        Trace::Printf(TT_Net, TL_Error, "LoopbackNetwork::Send: message %u could not be written", message.Id());
        return;
    }
    // Immediate messages queue apart from the rest, so order holds within a channel but not
    // between the two.
    const uint8_t channel = message.Channel() == kNetChannel_Immediate ? 1 : 0;
    for (int32_t to = 0; to < PeerCount(); ++to)
        if (IsConnected(to))
            LinkOf(from, to).packets[channel].push_back(writer.Bytes());
}

uint32_t LoopbackNetwork::Pending(int32_t from, int32_t to) const {
    const Link& link = LinkOf(from, to);
    return link.Count(0) + link.Count(1);
}

uint32_t LoopbackNetwork::PendingTotal() const {
    uint32_t total = 0;
    for (const Link& link : m_links)
        total += link.Count(0) + link.Count(1);
    return total;
}

bool LoopbackNetwork::DeliverNext(int32_t from, int32_t to, uint8_t channel) {
    if (channel > 1 || !IsConnected(to))
        return false;
    Link& link = LinkOf(from, to);
    if (link.Count(channel) == 0)
        return false;
    link.silentMs = 0;
    // The packet leaves the queue before its message is handled, because a handler may send on
    // this same link or disconnect a peer, and either changes the vector.
    Array<uint8_t> packet = std::move(link.packets[channel][link.front[channel]]);
    // Taking a packet only advances the front index, which avoids shifting the vector; the storage
    // is cleared once the last packet is out.
    if (++link.front[channel] == link.packets[channel].size()) {
        link.packets[channel].clear();
        link.front[channel] = 0;
    }
    NetMessage* message = NetMessage::CreateFrom(packet.Data(), packet.Count(), from, channel);
    // Bytes that yield no message still count as delivered, since the packet has been consumed.
    if (message == nullptr)
        return true;
    message->SetReceived(&Peer(to), from, to);
    message->Handle();
    delete message;
    return true;
}

uint32_t LoopbackNetwork::Deliver(uint32_t maxPackets, Picker pick, void* context) {
    uint32_t delivered = 0;
    std::vector<uint32_t> choices;
    while (delivered < maxPackets) {
        // Rebuilt at every step, because the message just handled may have queued packets or
        // emptied links.
        choices.clear();
        for (uint32_t link = 0; link < m_links.size(); ++link)
            for (uint32_t channel = 0; channel < 2; ++channel)
                if (m_links[link].Count(uint8_t(channel)) != 0)
                    choices.push_back(link * 2 + channel);
        if (choices.empty())
            return delivered;
        // The remainder keeps whatever the picker returns inside the list. Without a picker, entry
        // 0 is the lowest link, with its channel 0 before channel 1.
        const uint32_t chosen = pick != nullptr ? pick(context, uint32_t(choices.size())) % choices.size() : 0;
        // Undoes the packing above: with 3 peers, choice 11 is link 5 on channel 1, which is from
        // 5 / 3 = 1 to 5 % 3 = 2.
        const uint32_t link = choices[chosen] / 2;
        const int32_t count = PeerCount();
        DeliverNext(int32_t(link) / count, int32_t(link) % count, uint8_t(choices[chosen] % 2));
        ++delivered;
    }
    return delivered;
}

int32_t LoopbackNetwork::Join(const CompatValues& values) {
    if (!IsConnected(m_host)) {
        Trace::Printf(TT_Net, TL_Error, "LoopbackNetwork::Join: peer refused: no host is connected");
        return -1;
    }
    const SetupData& hostSetup = Peer(m_host).Setup();
    const String mismatch = CompatMismatch(hostSetup.compatValues, values);
    if (!mismatch.IsEmpty()) {
        Trace::Printf(TT_Net, TL_Error, "LoopbackNetwork::Join: peer refused: %s", mismatch.CStr());
        return -1;
    }
    const size_t count = m_sessions.size();
    const int32_t index = int32_t(count);
    m_sessions.push_back(std::make_unique<LoopbackSession>(*this, index));
    // hostSetup is still valid after the push_back: growing the vector moves the owning pointers,
    // not the sessions they point to.
    m_sessions.back()->Setup() = hostSetup;
    // The links are indexed by from * count + to: move each to its new slot.
    std::vector<Link> links((count + 1) * (count + 1));
    // LinkOf already computes with the new session count while m_links has the old layout, so no
    // link may be looked up until the tables are exchanged. Going from 2 to 3 peers, the link from
    // 1 to 0 moves from entry 2 to entry 3.
    for (size_t from = 0; from < count; ++from)
        for (size_t to = 0; to < count; ++to)
            links[from * (count + 1) + to] = std::move(m_links[from * count + to]);
    m_links = std::move(links);
    m_connected.push_back(true);
    return index;
}

void LoopbackNetwork::Disconnect(int32_t peer) {
    if (!IsConnected(peer))
        return;
    m_connected[size_t(peer)] = false;
    // Clears both directions, so packets the leaving peer had sent but nobody had received yet are
    // lost too.
    for (int32_t other = 0; other < PeerCount(); ++other)
        for (Link* link : {&LinkOf(peer, other), &LinkOf(other, peer)}) {
            link->silentMs = 0;
            for (int channel = 0; channel < 2; ++channel) {
                link->packets[channel].clear();
                link->front[channel] = 0;
            }
        }
}

uint32_t LoopbackNetwork::Advance(uint32_t milliseconds) {
    const uint32_t timeout = NetSocket::Get().Timeout();
    uint32_t dropped = 0;
    for (int32_t to = 0; to < PeerCount(); ++to) {
        if (!IsConnected(to))
            continue;
        const bool monitoring = Peer(to).ConnectionMonitoring();
        for (int32_t from = 0; from < PeerCount(); ++from) {
            if (from == to || !IsConnected(from))
                continue;
            Link& link = LinkOf(from, to);
            // Silence counts only while the peer listens for it.
            const uint32_t room = ~0u - link.silentMs;
            // The sum stops at the largest value instead of wrapping, as a wrapped count would
            // make a long-silent peer look recently heard.
            link.silentMs = !monitoring ? 0 : milliseconds > room ? ~0u : link.silentMs + milliseconds;
            if (monitoring && timeout != NetSocket::kNoTimeout && link.silentMs > timeout) {
                Trace::Printf(TT_Net, TL_Warning, "Peer %d heard nothing from peer %d for %u ms: dropped", to, from,
                              link.silentMs);
                // This resets the link's silence, so the trace has to come first. Later receivers
                // in this call find the peer disconnected, so it is counted once.
                Disconnect(from);
                ++dropped;
            }
        }
    }
    return dropped;
}

}  // namespace Yx
