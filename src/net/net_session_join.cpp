// NetSession: the join handshake. The joiner links to the host, which admits
// it (asking a party match's joiner for its party first), gives it an index
// and the list of present players in a welcome and introduces itself; the
// host then tells the newcomer of every other player, to each of whom the
// newcomer links; linked players introduce themselves to each other, and a
// player that knows every player it was told of registers with everybody.
#include "core/stream.h"
#include "core/trace.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_messages.h"
#include "net/net_socket.h"

namespace Yx {

namespace {

// The handshake payload of a welcome: the peer's 64-bit platform user.
constexpr uint32_t kGuidBytes = 8;

}  // namespace

// Both ends of a link come through here. A machine that is not the host answers with its values or
// its introduction and is done. The host only tests whether a join is possible and queues the
// connection in m_compatWaits; the player gets an index later, by way of
// Receive(NetMsgCompatValues), Admit and AcceptPlayer.
void NetSession::OnJoinRequest(int32_t connection, const uint8_t* payload, uint32_t size) {
    if (!m_ownerOpen)
        return;
    // A peer's id is its connection's platform user; a welcome that names
    // another (or is no id) ends the link.
    const uint64_t remote = m_socket.RemoteId(connection);
    // A null payload skips this check. Otherwise the size is tested before the read, so 7 or 9
    // bytes are refused at once, and named is compared only after it was read.
    if (payload != nullptr) {
        uint64_t named = 0;
        MemReader reader(payload, size);
        if (size != kGuidBytes || !reader.SerializeU64(named) || named != remote) {
            Trace::Printf(TT_Net, TL_Warning,
                          "NetSession: connection %d named itself with %u bytes that are not its user: dropped",
                          connection, size);
            DropConnection(connection, kNSR_Handshake);
            return;
        }
    }
    if (!IsHost()) {
        // A joiner's link to its host: its values go first.
        if (m_state == kNSS_Connecting && LocalIndex() < 0 && IsHostConnection(connection)) {
            // LocalIndex() stays negative until the welcome is taken, so the values go out on the
            // first link to the host and not on the later links to other players.
            NetMsgCompatValues values;
            values.values = m_compatValues;
            SendToConnection(values, connection);
        }
        // Sends nothing while this machine has no index, because Introduce needs a local player.
        // On a link to another player, after the welcome, it sends the real introduction.
        IntroduceTo(connection);
        return;
    }
    if (m_players.IndexOfConnection(connection) >= 0)
        return;
    const NetSessionInfo* description = Description();
    int32_t reason = kNSR_None;
    // The first reason that applies wins, and the null test has to stay ahead of the reads of
    // description. With maxPlayers 4 and 4 present players, 4 >= 4 gives kNSR_Full. Connections
    // still waiting in m_compatWaits are not counted, so AcceptPlayer can still find the table
    // full later.
    if (description == nullptr)
        reason = kNSR_NoDescription;
    else if (description->hostType < kHT_LAN)
        reason = kNSR_NotJoinable;
    else if (m_players.PresentCount() >= description->maxPlayers)
        reason = kNSR_Full;
    else if (m_owner != nullptr)
        reason = m_owner->CheckJoinable();
    if (reason != kNSR_None) {
        DropConnection(connection, reason);
        return;
    }
    // Admitted once the joiner's values arrive and match.
    for (const PartyRequest& wait : m_compatWaits)
        if (wait.connection == connection)
            return;
    PartyRequest wait;
    wait.connection = connection;
    // The user is kept beside the connection number because the answer is taken only if the
    // connection still speaks for the same user when it arrives.
    wait.user = remote;
    m_compatWaits.PushBack(wait);
    NetMsgCompatValues values;
    values.values = m_compatValues;
    SendToConnection(values, connection);
}

// Runs after the compatibility values matched. For a party match it stops at a question, and
// Receive(NetMsgPartyIDResponse) continues to AcceptPlayer; for other host types it goes there
// directly with party 0 and slot hint -1, meaning no preference.
void NetSession::Admit(int32_t connection, uint64_t remote) {
    const NetSessionInfo* description = Description();
    if (description != nullptr && description->hostType == kHT_PartyMatch) {
        PartyRequest request;
        request.connection = connection;
        request.user = remote;
        // The request is recorded before the question is sent, as an answer without an open
        // request on its connection is refused.
        m_partyRequests.PushBack(request);
        NetMsgPartyIDRequest ask;
        SendToConnection(ask, connection);
        return;
    }
    AcceptPlayer(connection, remote, 0, -1);
}

// Returns the newcomer's index, or -1 once the connection has been dropped with a reason, so a
// caller has nothing to clean up after a failure.
int32_t NetSession::AcceptPlayer(int32_t connection, uint64_t guid, uint64_t partyId, int32_t slotHint) {
    // The state is tested here and not only at the link's start, because the exchange of values
    // and party ids takes time in which the session can move on. The comparison relies on the
    // order of the states: kNSS_Dropped and all later ones refuse.
    if (m_state >= kNSS_Dropped) {
        DropConnection(connection, kNSR_InGame);
        return -1;
    }
    int32_t index = -1;
    // The slot's judge may ask who is joining (a party's membership).
    m_acceptingGuid = guid;
    const bool accepted = m_owner == nullptr || m_owner->AssignJoinSlot(partyId, slotHint, index);
    m_acceptingGuid = 0;
    // Without an owner the index handed to Add is still -1, the same value BecomeHost passes when
    // it wants no particular slot. An owner's refusal and a failed Add both end as -1 and share
    // the drop below.
    index = accepted ? m_players.Add(index, connection, guid) : -1;
    if (index < 0) {
        DropConnection(connection, kNSR_Full);
        return -1;
    }
    // Built after Add, so that the list holds the newcomer too; the joiner refuses a welcome that
    // lacks its own index. If 0 and 2 were present and the newcomer got 1, the list is 0, 1, 2
    // with index 1.
    NetMsgWelcome welcome;
    welcome.index = index;
    welcome.hostIndex = LocalIndex();
    for (uint32_t i = 0; i < m_players.Size(); ++i)
        if (m_players.IsPresent(int32_t(i)))
            welcome.present.PushBack(i);
    welcome.nat = uint32_t(m_socket.GetBestNat(m_ownerKey, connection));
    // The welcome goes ahead of the introduction: it gives the joiner its index, the host's index
    // and the expected players before the host names itself.
    SendToPlayer(welcome, index);
    IntroduceTo(connection);
    return index;
}

bool NetSession::BecomeHost() {
    // Expected players left from an earlier join are cleared before AddLocalPlayer asks
    // KnowsExpectedPeers, since a host waits for no list.
    m_expectedPeers.Clear();
    const NetSessionInfo* description = Description();
    int32_t wanted = -1;
    if (description != nullptr && description->hostType == kHT_PartyMatch && m_owner != nullptr)
        wanted = m_owner->GetPreferredSlot(kHT_Party);
    const int32_t index = AddLocalPlayer(wanted);
    if (index < 0)
        return false;
    m_hostIndex = index;
    return true;
}

int32_t NetSession::AddLocalPlayer(int32_t index) {
    const int32_t added = m_players.Add(index, m_socket.LocalConnection(), m_localUser);
    if (added < 0)
        return -1;
    // SendRegister and Introduce both read m_players.Local(), so the local index is set before
    // either can run. The address follows at once because Introduce sends it.
    m_players.SetLocalIndex(added);
    NetAddress local;
    m_socket.GetLocalAddress(local);
    m_players.SetAddress(added, local);
    // The same test stands wherever a player is added, since any of them, this machine's own entry
    // included, may be the last one expected.
    if (KnowsExpectedPeers())
        SendRegister();
    return added;
}

void NetSession::IntroduceTo(int32_t connection) { Introduce(connection, -1); }

void NetSession::IntroduceThroughHost(int32_t index) { Introduce(-1, index); }

// One argument counts per call: a relayedTo of 0 or more sends through the host to that player,
// otherwise the message goes out on connection. Without a local player there is nothing to name,
// and nothing is sent.
void NetSession::Introduce(int32_t connection, int32_t relayedTo) {
    const NetPeer* local = m_players.Local();
    if (local == nullptr)
        return;
    auto send = [&](NetMessage& message) {
        return relayedTo >= 0 ? SendRelayed(message, relayedTo) : SendToConnection(message, connection);
    };
    NetMsgIntroduction introduction;
    introduction.index = local->index;
    introduction.address = local->address;
    introduction.guid = local->guid;
    send(introduction);
    // A player that links after this one registered missed that announcement, so it is repeated
    // for it. OnRegister ignores a repeat.
    if (local->IsRegistered()) {
        NetMsgRegister registered;
        send(registered);
        BroadcastPoliceReport();
    }
}

void NetSession::OnIntroduction(int32_t connection, int32_t index, const NetAddress& address, uint64_t guid) {
    if (m_state >= kNSS_Dropped) {
        DropConnection(connection, kNSR_InGame);
        return;
    }
    // A joiner first adds a remote player here. The host already did so in AcceptPlayer, so on the
    // host an index that is not present ends at the next test.
    if (!IsHost() && !m_players.IsPresent(index))
        m_players.Add(index, connection, guid);
    if (!m_players.IsPresent(index))
        return;
    // The address names the platform user the player is: the one its
    // connection speaks for, never another.
    NetAddress named = address;
    named.user = guid;
    m_players.SetAddress(index, named);
    if (KnowsExpectedPeers())
        SendRegister();
    // The newcomer's own address is stored by now, so players who introduce themselves later can
    // be told of it.
    if (IsHost())
        SendPeerInfos(index);
}

void NetSession::OnRelayedIntroduction(int32_t index, uint64_t guid) {
    if (m_state >= kNSS_Dropped) {
        if (const NetPeer* peer = m_players.Peer(index))
            DropConnection(peer->connection, kNSR_InGame);
        return;
    }
    // A relayed player has no link of its own, hence connection -1, and no address is stored for
    // it.
    if (!IsHost() && !m_players.IsPresent(index))
        m_players.Add(index, -1, guid);
    if (m_players.IsPresent(index) && KnowsExpectedPeers())
        SendRegister();
}

// Players without an address yet are skipped, which makes one side of a pair do the linking. If 1
// and 2 are both admitted and 2 introduces itself first, 2 is not told of 1; when 1 introduces
// itself, it is told of 2 and links to it.
void NetSession::SendPeerInfos(int32_t newcomer) {
    for (uint32_t i = 0; i < m_players.Size(); ++i) {
        const NetPeer* peer = m_players.Peer(int32_t(i));
        const int32_t index = int32_t(i);
        if (peer == nullptr || index == m_hostIndex || index == m_candidateIndex || index == newcomer ||
            !peer->hasAddress || peer->guid == 0)
            continue;
        NetMsgPeerInfo info;
        info.index = index;
        info.address = peer->address;
        info.guid = peer->guid;
        SendToPlayer(info, newcomer);
    }
}

// A link that cannot even be started, also because the owner is not open, is reported as a failed
// handshake for that index instead of being waited for.
void NetSession::ConnectToPeer(int32_t index, const NetAddress& address) {
    // With kNSF_ForceRelay too: a relay request is never granted.
    if (!m_ownerOpen || !m_socket.Connect(m_ownerKey, &address, index))
        OnHandshakeFailed(index);
}

// May be called again after each added player: nothing is sent without a local player or once it
// is registered. The state itself changes in OnRegister.
void NetSession::SendRegister() {
    const NetPeer* local = m_players.Local();
    if (local == nullptr || local->IsRegistered())
        return;
    NetMsgRegister registered;
    SendMessage(registered);
}

// Takes a player's first registration and ignores repeats, so the owner hears of a join once per
// registration. For the local player the owner is told before the state changes; OnPlayerJoined
// follows after it, when the peer already counts as registered.
void NetSession::OnRegister(int32_t index) {
    NetPeer* peer = m_players.Peer(index);
    if (peer == nullptr || peer->IsRegistered())
        return;
    const bool local = index == LocalIndex();
    if (local && m_owner != nullptr)
        m_owner->OnLocalRegistered();
    peer->state = kNPS_Registered;
    if (m_owner != nullptr)
        m_owner->OnPlayerJoined(index);
    // Only the local player's registration ends the joining; a remote player's leaves m_state
    // alone.
    if (local && m_state == kNSS_Connecting)
        m_state = kNSS_Lobby;
}

// ---- The handshake's messages

void NetSession::Receive(NetMsgPartyIDRequest& message) {
    const int32_t connection = message.ConnectionIndex();
    if (m_state != kNSS_Connecting || !IsHostConnection(connection)) {
        Refuse(message, "only the host asks, while joining");
        return;
    }
    NetMsgPartyIDResponse response;
    response.partyId = m_owner != nullptr ? m_owner->GetPartyID(kHT_Party) : 0;
    response.guid = m_localUser;
    response.slotHint = m_owner != nullptr ? m_owner->GetPreferredSlot(kHT_Party) : -1;
    SendToConnection(response, connection);
}

void NetSession::Receive(NetMsgPartyIDResponse& message) {
    const int32_t connection = message.ConnectionIndex();
    int32_t open = -1;
    for (uint32_t i = 0; i < m_partyRequests.Count(); ++i)
        if (m_partyRequests[i].connection == connection && m_partyRequests[i].user == m_socket.RemoteId(connection))
            open = int32_t(i);
    if (!IsHost() || open < 0 || m_players.IndexOfConnection(connection) >= 0) {
        Refuse(message, "no party request is open on its connection");
        return;
    }
    // A hint is -1 or an index in the table: with a table of 8, -1 and 0 to 7 pass and 8 is
    // refused. It stays a wish, as AssignJoinSlot picks the index.
    if (message.guid != m_socket.RemoteId(connection) ||
        (message.slotHint != -1 && (message.slotHint < 0 || uint32_t(message.slotHint) >= m_players.Size()))) {
        Refuse(message, "its user or slot is not its own");
        return;
    }
    // Removed before the player is accepted, so a second answer finds no open request.
    m_partyRequests.RemoveAt(uint32_t(open));
    AcceptPlayer(connection, message.guid, message.partyId, message.slotHint);
}

void NetSession::Receive(NetMsgCompatValues& message) {
    const int32_t connection = message.ConnectionIndex();
    if (IsHost()) {
        int32_t open = -1;
        for (uint32_t i = 0; i < m_compatWaits.Count(); ++i)
            if (m_compatWaits[i].connection == connection && m_compatWaits[i].user == m_socket.RemoteId(connection))
                open = int32_t(i);
        if (open < 0 || m_players.IndexOfConnection(connection) >= 0) {
            Refuse(message, "no join waits for it on its connection");
            return;
        }
        // Copied out because the entry is gone after RemoveAt, while the log and Admit still need
        // the user.
        const uint64_t user = m_compatWaits[uint32_t(open)].user;
        m_compatWaits.RemoveAt(uint32_t(open));
        const String mismatch = CompatMismatch(m_compatValues, message.values);
        if (!mismatch.IsEmpty()) {
            m_compatRefusal = mismatch;
            Trace::Printf(TT_Net, TL_Error, "NetSession: the joining user %016llX is refused: %s",
                          (unsigned long long)user, mismatch.CStr());
            DropConnection(connection, kNSR_Incompatible);
            return;
        }
        Admit(connection, user);
        return;
    }
    if (m_state != kNSS_Connecting || LocalIndex() >= 0 || !IsHostConnection(connection)) {
        Refuse(message, "only the host sends it, while joining");
        return;
    }
    // The host's values are the first argument on both sides, here the message's and in the host's
    // branch its own. A match needs no answer: the joiner goes on waiting for the welcome.
    const String mismatch = CompatMismatch(message.values, m_compatValues);
    if (mismatch.IsEmpty())
        return;
    m_compatRefusal = mismatch;
    Trace::Printf(TT_Net, TL_Error, "NetSession: the host's session cannot be joined: %s", mismatch.CStr());
    OnChannelFailed(kNSR_Incompatible);
}

void NetSession::Receive(NetMsgWelcome& message) {
    const uint32_t size = m_players.Size();
    bool listed = true;
    bool containsIndex = false;
    for (uint32_t i = 0; i < message.present.Count(); ++i) {
        const uint32_t index = message.present[i];
        // An index must lie inside the table and occur once. Find gives one position per value, so
        // in 0, 2, 2 the two entries cannot both match their own place. An empty list fails
        // through containsIndex.
        listed = listed && index < size && message.present.Find(index) == int32_t(i);
        containsIndex = containsIndex || int32_t(index) == message.index;
    }
    if (m_state != kNSS_Connecting || LocalIndex() >= 0 || !IsHostConnection(message.ConnectionIndex())) {
        Refuse(message, "only the host welcomes, once, while joining");
        return;
    }
    if (message.index < 0 || uint32_t(message.index) >= size || message.hostIndex < 0 ||
        uint32_t(message.hostIndex) >= size || message.hostIndex == message.index || !listed || !containsIndex) {
        Refuse(message, "its indices are outside the table or its list is not the players'");
        return;
    }
    m_hostIndex = message.hostIndex;
    // The expected players must be complete before AddLocalPlayer, which may register at once if
    // KnowsExpectedPeers says so.
    m_expectedPeers.Clear();
    for (uint32_t index : message.present)
        m_expectedPeers.PushBack(int32_t(index));
    if (AddLocalPlayer(message.index) < 0)
        return;
    // Possible only now that the local index exists; the host answers this introduction with the
    // other players' addresses.
    IntroduceTo(message.ConnectionIndex());
}

void NetSession::Receive(NetMsgPeerInfo& message) {
    if (message.index < 0 || uint32_t(message.index) >= m_players.Size() || m_players.IsPresent(message.index) ||
        message.address.user != message.guid) {
        Refuse(message, "its index is taken or outside the table, or its address is not its user's");
        return;
    }
    ConnectToPeer(message.index, message.address);
}

void NetSession::Receive(NetMsgIntroduction& message) {
    const int32_t local = LocalIndex();
    if (local >= 0 && message.RelayIndex() == local) {
        // Through the host: the relayed sender names itself.
        if (message.index != message.Sender()) {
            Refuse(message, "a relayed player names another index");
            return;
        }
        OnRelayedIntroduction(message.index, message.guid);
        return;
    }
    const int32_t connection = message.ConnectionIndex();
    const int32_t holder = m_players.IndexOfConnection(connection);
    const NetPeer* present = m_players.Peer(message.index);
    // A connection stands for one index and an index for one connection. A connection held by
    // player 2 cannot name 3, and a present player cannot be named over another link. On a joiner
    // a new player has neither holder nor entry, and passes.
    if (message.index < 0 || uint32_t(message.index) >= m_players.Size() || (holder >= 0 && holder != message.index) ||
        (present != nullptr && present->connection != connection)) {
        Refuse(message, "its index is another player's or outside the table");
        return;
    }
    if (message.guid != m_socket.RemoteId(connection)) {
        Refuse(message, "it names a user other than its connection's");
        return;
    }
    OnIntroduction(connection, message.index, message.address, message.guid);
}

void NetSession::Receive(NetMsgRegister& message) { OnRegister(message.Sender()); }

// ---- Relaying: pairs only the host can make (this program makes none).

void NetSession::Receive(NetMsgRelayRequest& message) {
    if (!IsHost()) {
        Refuse(message, "only the host is asked for a relay");
        return;
    }
    // Never granted: the requester is dropped.
    DropConnection(message.ConnectionIndex(), HandshakeReason());
}

void NetSession::Receive(NetMsgRelay& message) {
    const int32_t a = message.first;
    const int32_t b = message.second;
    if (message.Sender() != m_hostIndex || a == b || !m_players.IsPresent(a) || !m_players.IsPresent(b)) {
        Refuse(message, "only the host pairs two present players");
        return;
    }
    // Every receiver records the pair, but only its two members act. For the pair 2 and 5, player
    // 2 introduces itself to 5 through the host and 5 does the same towards 2.
    m_players.AddRelayPair(a, b);
    const int32_t local = LocalIndex();
    if (local == a)
        IntroduceThroughHost(b);
    else if (local == b)
        IntroduceThroughHost(a);
}

void NetSession::Receive(NetMsgRemoveRelayedPlayer& message) {
    if (message.Sender() != m_hostIndex || !m_players.IsPresent(message.index) || message.index == LocalIndex()) {
        Refuse(message, "only the host removes a present player");
        return;
    }
    // Only a player in this machine's relay row is removed; for any other present player the
    // message is taken without effect.
    if (m_players.InRelayRow(LocalIndex(), message.index))
        RemovePlayer(message.index, int32_t(message.reason), message.flag);
}

}  // namespace Yx
