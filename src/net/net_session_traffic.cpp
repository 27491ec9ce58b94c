// NetSession: sending, receiving with the senders' checks, and players
// leaving.
#include "core/stream.h"
#include "core/trace.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_messages.h"
#include "net/net_socket.h"

namespace Yx {

namespace {

// Reasons any player may end a link with (a failed link, a relay refused, a
// join during a game, a missing link): they end the session from anyone.
bool IsAnyPlayersReason(int32_t reason) {
    return reason == kNSR_Handshake || reason == kNSR_HandshakeStrict || reason == kNSR_InGame ||
           reason == kNSR_NoLink;
}

}  // namespace

// ---- Sending

void NetSession::HandleLocally(NetMessage& message) {
    message.SetNetworkSession(this);
    message.SetReceived(message.Session(), LocalIndex(), LocalIndex());
    message.SetConnectionIndex(m_socket.LocalConnection());
    message.Handle();
}

const Array<uint8_t>* NetSession::Wire(NetMessage& message) {
    // One buffer for every send: the socket copies what it keeps.
    m_wire.Bytes().ClearKeepStorage();
    if (message.WriteTo(m_wire))
        return &m_wire.Bytes();
    Trace::Printf(TT_Net, TL_Error, "NetSession: %s (%u) could not be written", NetMessageName(message.Id()),
                  message.Id());
    return nullptr;
}

bool NetSession::SendMessage(NetMessage& message) {
    if (!m_ownerOpen)
        return false;
    const int32_t local = LocalIndex();
    if (!m_players.RelayRow(local).IsEmpty()) {
        // Some players are reached through the host: one send each (the
        // local one handles a loopback message).
        bool all = true;
        for (uint32_t i = 0; i < m_players.Size(); ++i)
            if (m_players.IsPresent(int32_t(i)))
                all = SendToPlayer(message, int32_t(i)) && all;
        return all;
    }
    if (message.Loopback())
        HandleLocally(message);
    const Array<uint8_t>* wire = Wire(message);
    return wire != nullptr && m_socket.Broadcast(m_ownerKey, wire->Data(), wire->Count(), message.Channel());
}

bool NetSession::SendToPlayer(NetMessage& message, int32_t index) {
    const NetPeer* peer = m_players.Peer(index);
    if (peer == nullptr)
        return false;
    return peer->connection >= 0 ? SendToConnection(message, peer->connection) : SendRelayed(message, index);
}

bool NetSession::SendRelayed(NetMessage& message, int32_t index) {
    const NetPeer* host = m_players.Peer(m_hostIndex);
    if (host == nullptr || host->connection < 0 || index == m_hostIndex ||
        !m_players.InRelayRow(LocalIndex(), index))
        return false;
    message.SetRelayIndex(int8_t(index));
    const bool sent = SendToConnection(message, host->connection);
    message.SetRelayIndex(NetMessage::kNoRelay);
    return sent;
}

bool NetSession::SendToConnection(NetMessage& message, int32_t connection) {
    if (!m_ownerOpen)
        return false;
    if (message.Loopback() && connection == m_socket.LocalConnection())
        HandleLocally(message);
    const Array<uint8_t>* wire = Wire(message);
    if (wire == nullptr)
        return false;
    AppendNetTraceLine("NetSession:SendToConn %u, %d, %d, %d\n", uint32_t(connection), int32_t(message.Id()),
                       message.RelayIndex() != NetMessage::kNoRelay ? 1 : 0,
                       message.Channel() == kNetChannel_System ? 1 : 0);
    return m_socket.SendTo(wire->Data(), wire->Count(), m_ownerKey, message.Channel(), connection);
}

void NetSession::DropConnection(int32_t connection, int32_t reason) {
    if (m_ownerOpen && connection >= 0 && connection != m_socket.LocalConnection())
        m_socket.Disconnect(m_ownerKey, uint8_t(reason), connection);
}

void NetSession::DropPlayer(int32_t index, int32_t reason) {
    if (const NetPeer* peer = m_players.Peer(index))
        DropConnection(peer->connection, reason);
}

void NetSession::SendVoice(int32_t index, const void* bytes, uint32_t length) {
    const NetPeer* peer = m_players.Peer(index);
    if (peer == nullptr || !peer->voiceWanted)
        return;
    const bool marked = peer->connection >= 0 && m_socket.IsMarked(peer->connection);
    if (!m_socket.BroadcastFlag() && !marked) {
        NetMsgVoice marker;
        SendToPlayer(marker, index);
    }
    if (peer->connection >= 0)
        m_socket.QueueVoice(peer->connection, bytes, length);
}

uint32_t NetSession::ReadVoice(int32_t index) {
    constexpr uint32_t kVoiceBufferBytes = 1024;
    NetPeer* peer = m_players.Peer(index);
    if (peer == nullptr)
        return 0;
    uint32_t length = 0;
    if (peer->voiceBuffer.TryResize(kVoiceBufferBytes)) {
        length = kVoiceBufferBytes;
        m_socket.ReadVoice(peer->connection, peer->voiceBuffer.Data(), &length);
    }
    peer->voiceLength = length;
    return length;
}

// ---- Receiving

void NetSession::Refuse(const NetMessage& message, const char* why) const {
    Trace::Printf(TT_Net, TL_Warning, "NetSession: %s (%u) from player %d on connection %d is refused: %s",
                  NetMessageName(message.Id()), message.Id(), message.Sender(), message.ConnectionIndex(), why);
}

bool NetSession::IsHostConnection(int32_t connection) const {
    const int32_t index = m_players.IndexOfConnection(connection);
    if (index >= 0)
        return index == m_hostIndex || index == m_candidateIndex;
    // Before the host is a player: the user this peer joined.
    const NetSessionInfo* description = Description();
    return description != nullptr && description->address.user != 0 &&
           m_socket.RemoteId(connection) == description->address.user;
}

bool NetSession::Permits(const NetMessage& message, int32_t sender) const {
    const NetMessageRow* row = FindNetMessageRow(message.Id());
    if (row == nullptr)
        return true;
    // This peer's own copies: a host's messages come back to it so.
    if (message.ConnectionIndex() >= 0 && message.ConnectionIndex() == m_socket.LocalConnection())
        return true;
    if (row->authority == kNetAuth_Host) {
        if (sender >= 0 && (sender == m_hostIndex || sender == m_candidateIndex))
            return true;
        Refuse(message, "it is not from the host");
        return false;
    }
    if (row->authority == kNetAuth_OwnSlot && sender < 0) {
        Refuse(message, "its sender is no player");
        return false;
    }
    return true;
}

void NetSession::OnPacket(int32_t connection, const uint8_t* payload, uint32_t size, uint8_t channel) {
    if (!m_ownerOpen)
        return;
    NetMessage* message = NetMessage::CreateFrom(payload, size, connection, channel);
    if (message == nullptr)
        return;
    // A pump keeps the channel it came on: its channel is all it says.
    if (message->Id() == kNetMsg_PumpSynchronized)
        message->SetChannel(channel);
    const int32_t local = LocalIndex();
    const int32_t from = m_players.IndexOfConnection(connection);
    int32_t sender = from;
    const int8_t relay = message->RelayIndex();
    if (relay != NetMessage::kNoRelay) {
        // Relayed traffic: through the host only, between paired players
        // only.
        const char* refusal = nullptr;
        if (relay < 0)
            refusal = "its relay byte is no player";
        else if (!IsHost() && (from < 0 || from != m_hostIndex || !m_players.InRelayRow(local, relay) ||
                               !m_players.IsPresent(relay)))
            refusal = "it is not relayed by the host from a player paired with this one";
        else if (IsHost() && (from < 0 || !m_players.InRelayRow(from, relay) || !m_players.IsPresent(relay)))
            refusal = "its sender is not paired with the player it is for";
        if (refusal != nullptr) {
            message->SetReceived(message->Session(), from, local);
            Refuse(*message, refusal);
            delete message;
            return;
        }
        if (!IsHost()) {
            sender = relay;
            message->SetRelayIndex(int8_t(local));
        }
    }
    if (from >= 0 && (relay == NetMessage::kNoRelay || IsHost())) {
        // A player that reports no link to the sender while linked itself is
        // dropped (never this peer).
        for (uint32_t i = 0; i < m_players.Size(); ++i) {
            const NetPeer* peer = m_players.Peer(int32_t(i));
            if (peer == nullptr || int32_t(i) == local || uint32_t(from) >= peer->linkKinds.Count() ||
                peer->linkKinds[uint32_t(from)] != kLINK_None || m_socket.IsUnlinked(peer->connection, m_ownerKey))
                continue;
            DropConnection(peer->connection, kNSR_NoLink);
        }
    }
    if (relay != NetMessage::kNoRelay && IsHost()) {
        message->SetRelayIndex(int8_t(from));
        SendToPlayer(*message, relay);
        delete message;
        return;
    }
    message->SetNetworkSession(this);
    message->SetReceived(message->Session(), sender, local);
    if (message->Channel() == kNetChannel_System) {
        if (Permits(*message, sender))
            message->Handle();
        delete message;
        return;
    }
    if (m_owner != nullptr)
        m_owner->DeliverMessage(message);
    else
        delete message;
}

// ---- Players leaving

void NetSession::ForgetPartyRequest(int32_t connection) {
    for (uint32_t i = m_partyRequests.Count(); i-- > 0;)
        if (m_partyRequests[i].connection == connection)
            m_partyRequests.RemoveAt(i);
    for (uint32_t i = m_compatWaits.Count(); i-- > 0;)
        if (m_compatWaits[i].connection == connection)
            m_compatWaits.RemoveAt(i);
}

bool NetSession::LeftAloneUncleanly(int32_t connection, int32_t reason) const {
    // A player that closed its side said so; a lost link or a verdict of a
    // player that is not the host may as well mean this peer was cut off.
    if (reason == kNSR_Closed || m_players.IndexOfConnection(connection) < 0)
        return false;
    for (uint32_t i = 0; i < m_players.Size(); ++i) {
        const NetPeer* peer = m_players.Peer(int32_t(i));
        if (peer != nullptr && int32_t(i) != LocalIndex() && peer->connection != connection && peer->connection >= 0 &&
            !m_socket.IsUnlinked(peer->connection, m_ownerKey))
            return false;
    }
    // A host in its lobby whose last joiner went keeps its lobby; in a game
    // nobody plays on alone unknowing.
    return m_state == kNSS_InGame || !IsHost();
}

void NetSession::OnMemberLeft(int32_t connection, int32_t reason, bool local) {
    ForgetPartyRequest(connection);
    const NetPeer* self = m_players.Local();
    const int32_t given = reason;
    // A host's verdict counts only from the host (or its candidate); from
    // another player it is that player leaving.
    if (!local && reason != kNSR_None && reason != kNSR_Closed && !IsAnyPlayersReason(reason) &&
        !IsHostConnection(connection))
        reason = kNSR_Closed;
    // Without a verdict of its own, the loss of the last other link.
    if (!local && (reason == kNSR_None || reason == kNSR_Closed) && m_state >= kNSS_Lobby && m_state != kNSS_Dropped &&
        self != nullptr && self->IsRegistered() && LeftAloneUncleanly(connection, given)) {
        Trace::Printf(TT_Net, TL_Error,
                      "NetSession: the link to player %d, the last other player, is lost (reason %d): this player "
                      "is cut off from the session",
                      m_players.IndexOfConnection(connection), given);
        OnChannelFailed(kNSR_Unreachable);
        return;
    }
    if (self == nullptr || !self->IsRegistered()) {
        if (reason != kNSR_None)
            OnChannelFailed(reason);
        else
            OnHandshakeFailed(-1);
        return;
    }
    const int32_t index = m_players.IndexOfConnection(connection);
    if (index < 0)
        return;
    if (!local) {
        if (reason == kNSR_None) {
            // Others may still reach the player: the reachability check
            // decides.
            constexpr int32_t kPairLinks = 2;
            int32_t linked = 0;
            for (int32_t i = 0; i < NetSocket::kMaxConnections; ++i)
                linked += m_socket.IsUnlinked(i, m_ownerKey) ? 0 : 1;
            if (linked > kPairLinks)
                return;
        } else if (reason != kNSR_Closed) {
            OnChannelFailed(reason);
            return;
        }
    }
    RemovePlayer(index, reason, local);
}

void NetSession::OnMemberRemoved(int32_t connection, int32_t reason) {
    ForgetPartyRequest(connection);
    const int32_t index = m_players.IndexOfConnection(connection);
    if (index >= 0)
        RemovePlayer(index, reason, true);
}

void NetSession::RemovePlayer(int32_t index, int32_t reason, bool local) {
    NetPeer* peer = m_players.Peer(index);
    if (peer == nullptr)
        return;
    if (IsHost() && m_players.IsRelayed(index)) {
        NetMsgRemoveRelayedPlayer removal;
        removal.index = index;
        removal.reason = uint32_t(reason);
        removal.flag = local;
        const Array<int32_t> row = m_players.RelayRow(index);
        for (int32_t other : row)
            SendToPlayer(removal, other);
    }
    // The host is gone: an announcement of its successor that came first
    // takes effect now, before the owner looks for a new host.
    if (index == m_hostIndex && m_pendingMigrationSender >= 0) {
        const int32_t sender = m_pendingMigrationSender;
        m_pendingMigrationSender = -1;
        if (sender != index && m_players.IsPresent(sender))
            ApplyMigration(sender, m_pendingMigration);
    }
    // An announcer that leaves before its announcement counted.
    if (index == m_pendingMigrationSender)
        m_pendingMigrationSender = -1;
    const bool registered = peer->IsRegistered();
    if (m_owner != nullptr) {
        if (registered)
            m_owner->OnPlayerLeft(index, reason, local);
        else
            m_owner->OnJoinAborted(index);
    }
    m_players.Remove(index, !local && reason == kNSR_Closed);
}

}  // namespace Yx
