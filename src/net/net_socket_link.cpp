// NetSocket: connections, the link handshake and its control packets, and
// the platform's session requests and connect failures.
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/net_channel_callbacks.h"
#include "net/net_control_packet.h"
#include "net/net_identity.h"
#include "net/net_message.h"
#include "net/net_socket.h"
#include "platform/online/platform_client.h"

namespace Yx {

// ---- Connections

NetConnection* NetSocket::Conn(int32_t connection) const {
    // The range check lets callers pass an index straight from a failed lookup: -1 gives null,
    // just as a free entry does.
    return connection >= 0 && connection < kMaxConnections ? m_connections[connection] : nullptr;
}

// Indices are reused, so an index alone can't show that a record survived a callback. If index 3
// held serial 7 and was closed and refilled as serial 8, ConnIf(3, 7) answers null. Take the
// serial before calling an owner and look the record up again afterwards.
NetConnection* NetSocket::ConnIf(int32_t connection, uint32_t serial) const {
    NetConnection* c = Conn(connection);
    return c != nullptr && c->serial == serial ? c : nullptr;
}

// Takes the lowest free index, or answers -1 when the table is full. No owner is linked yet and no
// deadline is set; both are up to the caller.
int32_t NetSocket::CreateConnection(uint64_t remote) {
    int32_t index = 0;
    while (index < kMaxConnections && m_connections[index] != nullptr)
        ++index;
    if (index == kMaxConnections)
        return -1;
    NetConnection* c = new NetConnection(remote, ++m_nextSerial);
    if (c == nullptr)
        return -1;
    m_connections[index] = c;
    return index;
}

// Tells no owner anything, so callers report the loss themselves. The index leaves the incoming
// list and the table before the record is deleted; otherwise the next connection at this index
// would inherit the incoming entry. Pointers to the record are dead after this call.
void NetSocket::CloseConnection(int32_t connection) {
    NetConnection* c = Conn(connection);
    if (c == nullptr)
        return;
    RemoveIncoming(connection);
    m_connections[connection] = nullptr;
    if (connection == m_localIndex)
        m_localIndex = -1;
    delete c;
}

// One connection can be added several times, by the session request and then by requests for
// different owners, but is listed once.
void NetSocket::AddIncoming(int32_t connection) {
    if (m_incoming.Find(connection) < 0)
        m_incoming.PushBack(connection);
}

void NetSocket::RemoveIncoming(int32_t connection) { m_incoming.Remove(connection); }

// Besides owner's state this rewrites the state of the key in slot entry 2, which becomes the
// higher of its leader's state and the new one. With the leader connected, setting a third owner
// to none leaves the shared key connected; setting the leader itself to none takes the shared key
// down too, since both values are then none.
void NetSocket::SetOwnerState(int32_t connection, uint64_t owner, int32_t state) {
    NetConnection* c = Conn(connection);
    if (c == nullptr)
        return;
    c->ownerStates.Set(owner, state);
    // The owner in slot entry 2 shares the link of entry 1 (else 0).
    const uint64_t shared = m_slotTable[kMultiplexSlot];
    if (shared == 0)
        return;
    const uint64_t leader = m_slotTable[1] != 0 ? m_slotTable[1] : m_slotTable[0];
    int32_t value = kNetLink_None;
    if (leader != 0) {
        value = c->State(leader);
        if (state > value)
            value = state;
    }
    c->ownerStates.Set(shared, value);
}

void NetSocket::ConnectionLost(int32_t connection) {
    NetConnection* c = Conn(connection);
    if (c == nullptr)
        return;
    // Callbacks may unregister owners or close this connection, so the loop walks a copy of the
    // keys and fetches the record and the callbacks anew for each one. States are written directly
    // rather than through SetOwnerState, which would also clear the shared key along with its
    // leader before that owner had its report.
    const uint32_t serial = c->serial;
    Array<uint64_t> keys(kMEMTAG_Network);
    for (const auto& entry : m_owners)
        keys.PushBack(entry.key);
    for (uint64_t key : keys) {
        c = ConnIf(connection, serial);
        if (c == nullptr)
            return;
        const int32_t state = c->State(key);
        NetChannelCallbacks* callbacks = Callbacks(key);
        if (state == kNetLink_None || callbacks == nullptr)
            continue;
        // Reported once, even when a callback comes back here.
        c->ownerStates.Set(key, kNetLink_None);
        if (state == kNetLink_Connecting)
            callbacks->OnHandshakeFailed(c->UserValue(key));
        else
            callbacks->OnMemberLeft(connection, 0, false);
    }
    // A callback may have closed the record already and the index may hold another peer by now,
    // hence the serial test.
    if (ConnIf(connection, serial) != nullptr)
        CloseConnection(connection);
}

// The connection must exist: the record is used without a null test. The connecting state set here
// is what lets HandleControl answer the peer's accept with a welcome. A request made at socket
// time 42.0 sets the deadline to 52.0.
void NetSocket::StartRequest(uint64_t owner, int32_t connection, int32_t userValue) {
    NetConnection* c = Conn(connection);
    SendControl(connection, owner, kNSC_Request, 0);
    SetOwnerState(connection, owner, kNetLink_Connecting);
    c->userValues.Set(owner, userValue);
    OutgoingConnect entry;
    entry.owner = owner;
    entry.remote = c->remoteId;
    entry.connection = connection;
    m_outgoing.PushBack(entry);
    c->deadline = m_time + kLinkWaitSeconds;
}

bool NetSocket::Connect(uint64_t owner, const NetAddress* address, int32_t userValue) {
    OsLock lock(m_lock);
    if (address == nullptr || Owner(owner) == nullptr)
        return false;
    const uint64_t user = address->user;
    // The local connection carries user 0 and is made by AttachLocal; a peer never links to itself
    // through here.
    if (user == 0 || user == m_client.UserId())
        return false;
    const int32_t index = ConnectionOf(user);
    if (index < 0)
        return ConnectNew(owner, user, userValue);
    NetConnection* c = m_connections[index];
    // Connecting twice counts as success, and the user value of the first call stays.
    if (c->State(owner) > kNetLink_None)
        return true;
    const int32_t highest = c->HighestState();
    if (highest == kNetLink_None) {
        // Nobody is linked here (an admitted user's connection): the peer
        // takes a welcome only after a request.
        StartRequest(owner, index, userValue);
        return true;
    }
    // The owner joins at the level the connection has reached. If another owner is connected, this
    // one is connected at once and sends its welcome; if the other is still connecting, this one
    // is too and no packet goes out here.
    SetOwnerState(index, owner, highest);
    c->userValues.Set(owner, userValue);
    // Over a completed link the request is skipped.
    if (highest != kNetLink_Connecting)
        SendWelcome(owner, index);
    return true;
}

// Does not look for an existing connection to user; Connect does that first and comes here only
// when there is none.
bool NetSocket::ConnectNew(uint64_t owner, uint64_t user, int32_t userValue) {
    OsLock lock(m_lock);
    const int32_t index = CreateConnection(user);
    if (index < 0)
        return false;
    StartRequest(owner, index, userValue);
    return true;
}

// With owners A and B linked, A's call sends the leave, gives A OnMemberLeft and then
// OnMemberRemoved, and keeps the connection for B. With A alone, A hears only OnMemberLeft and the
// connection closes.
void NetSocket::Disconnect(uint64_t owner, uint8_t reason, int32_t connection) {
    OsLock lock(m_lock);
    NetConnection* c = Conn(connection);
    if (c != nullptr && connection != m_localIndex && c->State(owner) > kNetLink_None) {
        const uint32_t serial = c->serial;
        // The leave goes out and the owner is told while the link still stands; the state is
        // cleared only afterwards.
        SendControl(connection, owner, kNSC_Leave, reason);
        if (NetChannelCallbacks* callbacks = Callbacks(owner))
            callbacks->OnMemberLeft(connection, reason, true);
        c = ConnIf(connection, serial);
        if (c == nullptr)
            return;
        SetOwnerState(connection, owner, kNetLink_None);
        if (c->AnyLinked()) {
            if (NetChannelCallbacks* callbacks = Callbacks(owner))
                callbacks->OnMemberRemoved(connection, reason);
        } else {
            // The remote id is noted before CloseConnection deletes the record that holds it.
            if (m_client.IsAvailable())
                m_closeList.PushBack(c->remoteId);
            CloseConnection(connection);
        }
        return;
    }
    // Reached for the local connection, for one where owner has no link, and for a free index. No
    // leave is sent, and OnMemberRemoved comes last, when the connection may already be gone.
    if (c != nullptr) {
        if (connection == m_localIndex)
            SetOwnerState(connection, owner, kNetLink_None);
        if (!c->AnyLinked())
            CloseConnection(connection);
    }
    if (NetChannelCallbacks* callbacks = Callbacks(owner))
        callbacks->OnMemberRemoved(connection, reason);
}

bool NetSocket::AttachLocal(uint64_t owner) {
    OsLock lock(m_lock);
    // The first owner to attach makes the local connection; later ones share it.
    if (m_localIndex < 0)
        m_localIndex = CreateConnection(0);
    if (m_localIndex < 0)
        return false;
    SetOwnerState(m_localIndex, owner, kNetLink_Connected);
    return true;
}

bool NetSocket::IsUnlinked(int32_t connection, uint64_t owner) const {
    OsLock lock(m_lock);
    // Tested before the state, so the local connection answers false even for an owner that never
    // attached.
    if (m_localIndex >= 0 && connection == m_localIndex)
        return false;
    const NetConnection* c = Conn(connection);
    return c == nullptr || c->State(owner) <= kNetLink_None;
}

int32_t NetSocket::GetBestNat(uint64_t owner, int32_t skip) const {
    constexpr int32_t kBestNat = 3;
    OsLock lock(m_lock);
    // Starts from this peer's own value, or from 1 when the local connection is the one skipped.
    // The index test keeps a skip of -1 from matching an absent local connection. With a local
    // value of 1 and links of 2 and 3 the answer is 3; skipping the latter gives 2.
    int32_t best = m_localIndex >= 0 && skip == m_localIndex ? 1 : m_localNat;
    for (int32_t i = 0; i < kMaxConnections && best < kBestNat; ++i) {
        const NetConnection* c = m_connections[i];
        if (i != skip && c != nullptr && c->State(owner) > kNetLink_None && c->nat > best)
            best = c->nat;
    }
    return best;
}

uint32_t NetSocket::SetTimeout(uint32_t milliseconds) {
    OsLock lock(m_lock);
    const uint32_t previous = m_timeoutMs.exchange(milliseconds, std::memory_order_relaxed);
    // For 250 ms, Timeout() reports 250 while the time-out in force is 1.0 s. Zero is left alone
    // by the clamp and stays "no time-out".
    m_timeout = double(milliseconds) * 0.001;
    if (m_timeout > 0.0 && m_timeout < 1.0)
        m_timeout = 1.0;
    for (NetConnection* c : m_connections)
        if (c != nullptr)
            c->lastReceive = 0.0;
    return previous;
}

double NetSocket::TimeoutSeconds() const {
    // Unlike the atomic millisecond value, m_timeout is a plain double and needs the lock.
    OsLock lock(m_lock);
    return m_timeout;
}

// ---- Handshake

void NetSocket::SendWelcome(uint64_t owner, int32_t connection) {
    NetChannelOwner* record = Owner(owner);
    NetConnection* c = Conn(connection);
    if (record == nullptr || c == nullptr || connection == m_localIndex)
        return;
    ArrayWriter packet(kMEMTAG_Network);
    // The owner's own bytes follow the header; the peer's HandleControl hands them to its
    // OnJoinRequest as the rest of the packet.
    WriteNetControlHeader(packet, kNSC_Welcome, uint8_t(m_localNat), owner);
    if (record->callbacks != nullptr)
        record->callbacks->WriteHandshake(packet);
    SendPacket(connection, owner, kNetChannel_System, packet.Bytes().Data(), packet.Bytes().Count());
    SetOwnerState(connection, owner, kNetLink_Connected);
    c->nat = m_localNat;
    RemoveIncoming(connection);
    // This side has no handshake bytes from the peer, hence null and 0. The call comes last
    // because the owner may close the connection in it.
    if (record->callbacks != nullptr)
        record->callbacks->OnJoinRequest(connection, nullptr, 0);
}

void NetSocket::HandleControl(int32_t connection, uint64_t owner, const uint8_t* payload, uint32_t size) {
    NetControlPacket packet;
    if (!ReadNetControlPacket(payload, size, packet)) {
        Trace::Printf(TT_Net, TL_Warning, "Connection %d sent a control packet too short for its kind: dropped",
                      connection);
        return;
    }
    // The caller must pass a live connection and an owner key that is already resolved. The
    // packet's key is resolved below, so after a rename from A to B a packet that still names A
    // passes on B's channel.
    NetConnection* c = Conn(connection);
    const bool linkKind = packet.kind >= kNSC_Request && packet.kind <= kNSC_Leave;
    // A peer acts only for the owner of the channel it speaks on.
    if (linkKind && ResolveKey(packet.owner) != owner) {
        Trace::Printf(TT_Net, TL_Warning, "Connection %d sent a control packet of kind %u for another owner: dropped",
                      connection, unsigned(packet.kind));
        return;
    }
    NetChannelCallbacks* callbacks = Callbacks(owner);
    const int32_t state = c->State(owner);
    // A full handshake: the asking side is connecting after its request; the asked side becomes
    // connecting and sends the accept; the accept makes the asking side send its welcome and count
    // as connected; the welcome connects the asked side.
    switch (packet.kind) {
        case kNSC_Request:
            // A repeated request skips the callback and the new deadline but is still answered
            // with an accept.
            if (state == kNetLink_None) {
                c->deadline = m_time + kLinkWaitSeconds;
                AddIncoming(connection);
                SetOwnerState(connection, owner, kNetLink_Connecting);
                const uint32_t serial = c->serial;
                if (callbacks != nullptr)
                    callbacks->OnConnectRequest(connection);
                // An owner that closes the connection in the callback thereby refuses it: no
                // accept is sent.
                if (ConnIf(connection, serial) == nullptr)
                    return;
            }
            SendControl(connection, owner, kNSC_Accept, 1);
            return;
        case kNSC_Accept:
            // A second accept finds the link connected and does nothing, so the welcome is not
            // repeated.
            if (state == kNetLink_Connecting) {
                c->awaitingRemote = true;
                SendWelcome(owner, connection);
            }
            return;
        case kNSC_Welcome:
            // After this side's request, or with the request skipped over a
            // connection another owner completed.
            if (state != kNetLink_Connecting &&
                !(state == kNetLink_None && c->OtherAtLeast(owner, kNetLink_Connected))) {
                Trace::Printf(TT_Net, TL_Warning, "Connection %d sent a welcome in link state %d: dropped", connection,
                              state);
                return;
            }
            SetOwnerState(connection, owner, kNetLink_Connected);
            c->nat = packet.value;
            RemoveIncoming(connection);
            if (callbacks != nullptr)
                callbacks->OnJoinRequest(connection, packet.restSize > 0 ? packet.rest : nullptr, packet.restSize);
            return;
        case kNSC_Leave: {
            if (state != kNetLink_Connecting && state != kNetLink_Connected) {
                Trace::Printf(TT_Net, TL_Warning, "Connection %d sent a leave without a link: dropped", connection);
                return;
            }
            // The owner hears of the leave while its state is still linked. The last argument is
            // false here because the peer ended the link; Disconnect passes true.
            const uint32_t serial = c->serial;
            if (callbacks != nullptr)
                callbacks->OnMemberLeft(connection, packet.value, false);
            c = ConnIf(connection, serial);
            if (c == nullptr)
                return;
            SetOwnerState(connection, owner, kNetLink_None);
            if (!c->AnyLinked())
                CloseConnection(connection);
            return;
        }
        case kNSC_Ping:
            // Only a link answers: a peer this side dropped (or never
            // linked) hears nothing back, so its own link times out and it
            // learns that it is cut off rather than play on.
            if (state == kNetLink_Connecting || state == kNetLink_Connected)
                SendControl(connection, owner, kNSC_Pong, packet.value);
            return;
        case kNSC_Pong:
            // The value is the one from this side's ping, which the peer echoes unchanged.
            c->FinishPing(packet.value, m_time, m_smoothing);
            return;
        default:
            return;  // keep-alives and unknown kinds only refresh the receive time
    }
}

// ---- Platform events

void NetSocket::OnSessionRequest(uint64_t user) {
    OsLock lock(m_lock);
    uint64_t lobby = 0;
    if (user == 0 || !AdmittingLobby(user, &lobby))
        return;
    if (ConnectionOf(user) >= 0) {
        m_client.AcceptP2PSession(user);
        return;
    }
    // The connection comes before the acceptance, so a session is not accepted when no index is
    // free.
    const int32_t index = CreateConnection(user);
    if (index < 0)
        return;
    m_client.AcceptP2PSession(user);
    NetConnection* c = m_connections[index];
    // Bounds the wait for an admitted user who never sends a request.
    c->deadline = m_time + kLinkWaitSeconds;
    AddIncoming(index);
    // The lobby's owner may have been renamed since, so its key is resolved. When no owner is
    // registered under it, the connection stays unlinked and a later Connect sends a request over
    // it.
    const uint64_t owner = ResolveKey(lobby);
    if (NetChannelOwner* record = Owner(owner)) {
        // The peer's request then finds the owner connecting, so it gets its accept without a
        // second OnConnectRequest.
        SetOwnerState(index, owner, kNetLink_Connecting);
        if (record->callbacks != nullptr)
            record->callbacks->OnConnectRequest(index);
    }
}

void NetSocket::OnConnectFail(uint64_t user) {
    OsLock lock(m_lock);
    // A failure for a user without a connection is ignored. Otherwise connecting owners hear
    // OnHandshakeFailed and connected ones OnMemberLeft with reason 0.
    const int32_t index = ConnectionOf(user);
    if (index >= 0)
        ConnectionLost(index);
}

}  // namespace Yx
