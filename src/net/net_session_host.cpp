// NetSession: the host's roles: choosing and announcing the host, taking
// over from a departed one, the join type, the session key's change to a
// platform lobby, and arbitration before a launch.
#include <cfloat>

#include "core/trace.h"
#include "net/net_msg_pump.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_messages.h"
#include "net/net_settings.h"
#include "net/net_socket.h"

namespace Yx {

// ---- The host

int32_t NetSession::ChooseHost(bool allowCurrent) {
    // A later player replaces the best so far only when its score is below keep times the best
    // one. With a difference of 0.1 and scores 100, 95 and 80 in index order, 100 is taken first,
    // 95 fails against 90, and 80 passes. Close scores therefore stay with the lower index.
    const double keep = 1.0 - double(GetNetSettings().scorePercentageDifference);
    int32_t first = -1;
    int32_t best = -1;
    double bestScore = double(FLT_MAX);
    for (uint32_t i = 0; i < m_players.Size(); ++i) {
        const int32_t index = int32_t(i);
        const NetPeer* peer = m_players.Peer(index);
        if (peer == nullptr || m_players.IsRelayed(index) ||
            (!allowCurrent && (index == m_hostIndex || index == m_candidateIndex)))
            continue;
        // The fallback for when no score passes the threshold and best stays -1; it also tells an
        // empty choice from a poor one.
        if (first < 0)
            first = index;
        if (double(peer->score) < keep * bestScore) {
            best = index;
            bestScore = double(peer->score);
        }
    }
    if (first < 0) {
        m_reason = kNSR_Registration;
        return kNSR_Registration;
    }
    const int32_t chosen = best >= 0 ? best : first;
    if (chosen == m_hostIndex || chosen == m_candidateIndex)
        return 0;
    if (chosen == LocalIndex()) {
        const NetSessionInfo* description = Description();
        // A copy, because description points into the registration that AdoptHost is then called
        // on.
        const NetSessionInfo adopted = description != nullptr ? *description : NetSessionInfo();
        m_registration->AdoptHost(adopted, true);
        m_hostIndex = chosen;
        AnnounceHost();
    }
    // If this peer has just taken over, m_hostIndex is its own slot, so with allowCurrent the call
    // ends here and names no candidate.
    if (allowCurrent && m_players.IsPresent(m_hostIndex))
        return 0;
    m_candidateIndex = chosen;
    // Starts only for a newly chosen candidate: keeping the present one returned above and left
    // its timer running.
    m_candidateTimer = GetNetSettings().migrationWaitInterval;
    return 0;
}

// The message carries the whole description, so without one nothing is announced. This peer's own
// copy comes back too and is ignored by Receive.
void NetSession::AnnounceHost() {
    const NetSessionInfo* description = Description();
    if (description == nullptr)
        return;
    NetMsgMigrateHost announcement;
    announcement.info = *description;
    SendMessage(announcement);
}

void NetSession::TakeHostRole() {
    m_hostIndex = LocalIndex();
    AnnounceHost();
}

// Passes false where ChooseHost passes true: here another player is the host, and this peer only
// takes over its description.
void NetSession::ApplyMigration(int32_t sender, const NetSessionInfo& info) {
    m_registration->AdoptHost(info, false);
    m_hostIndex = sender;
}

void NetSession::Receive(NetMsgMigrateHost& message) {
    const int32_t sender = message.Sender();
    const NetPeer* peer = m_players.Peer(sender);
    if (message.ConnectionIndex() == m_socket.LocalConnection())
        return;
    // A player may announce only itself, so the GUID in the description has to be the one the
    // table holds for the sender.
    if (peer == nullptr || message.info.hostGUID.id != peer->guid) {
        Refuse(message, "its sender is no player, or the host it names is not its sender");
        return;
    }
    // With host 0 and candidate 2, an announcement from 2 applies at once, while one from 3 waits
    // until 0 is gone from the table.
    if (sender == m_candidateIndex || sender == m_hostIndex || !m_players.IsPresent(m_hostIndex)) {
        ApplyMigration(sender, message.info);
        return;
    }
    // The old host is still here: its departure may not have reached this
    // peer yet. The announcement counts once it has.
    m_pendingMigrationSender = sender;
    // There is room for one announcement; a later one replaces it together with its sender.
    m_pendingMigration = message.info;
    Trace::Printf(TT_Net, TL_Info, "NetSession: player %d announced itself host while host %d is present: kept",
                  sender, m_hostIndex);
}

// A null or unknown guid leaves the host index as it is. The candidate is cleared and the owner
// told in either case, even when the index did not change.
void NetSession::OnLobbyOwnerChanged(const uint64_t* guid) {
    if (guid != nullptr) {
        for (uint32_t i = 0; i < m_players.Size(); ++i) {
            const NetPeer* peer = m_players.Peer(int32_t(i));
            if (peer != nullptr && peer->guid == *guid) {
                m_hostIndex = int32_t(i);
                break;
            }
        }
    }
    m_candidateIndex = -1;
    if (m_owner != nullptr)
        m_owner->OnHostChanged(m_hostIndex);
}

void NetSession::SwapSlots(int32_t a, int32_t b) {
    m_players.SwapSlots(a, b);
    // Any index other than a and b passes through, so an unset -1 stays -1. After a swap of 0 and
    // 3, a host at 3 is found at 0.
    auto swapped = [&](int32_t index) { return index == a ? b : index == b ? a : index; };
    m_hostIndex = swapped(m_hostIndex);
    m_candidateIndex = swapped(m_candidateIndex);
}

// Nothing is stored here: the host changes its own description in Receive, when its copy of the
// message comes back, by the same path as the other players.
void NetSession::SetJoinType(uint32_t joinType) {
    if (!IsHost())
        return;
    NetMsgJoinType message;
    message.joinType = joinType;
    SendMessage(message);
}

void NetSession::Receive(NetMsgJoinType& message) {
    if (NetSessionInfo* description = m_registration->Description())
        description->joinType = message.joinType;
    if (m_owner != nullptr)
        m_owner->OnJoinTypeChanged(message.joinType);
}

// ---- The session key

void NetSession::OnChannelKeyChanged(uint64_t key) {
    if (!m_ownerOpen)
        return;
    NetMsgGUIDUpdate update;
    update.key = key;
    // Goes out before the rename, while the players still know the session by the old key, so that
    // they can add the new one as an alias.
    SendMessage(update);
    if (key != m_ownerKey && key != 0) {
        m_socket.RenameOwner(m_ownerKey, key);
        // The key follows only if the socket now finds an entry under it; otherwise m_ownerKey
        // keeps naming the old entry.
        if (m_socket.FindOwner(key) != nullptr)
            m_ownerKey = key;
    }
    // Traffic on every channel of the new key at once.
    NetMsgPumpUnreliable unreliable;
    NetMsgPumpSynchronized synchronized;
    NetMsgPumpImmediate immediate;
    NetMsgPumpSystem system;
    for (NetMessage* pump : {static_cast<NetMessage*>(&unreliable), static_cast<NetMessage*>(&synchronized),
                             static_cast<NetMessage*>(&immediate), static_cast<NetMessage*>(&system)})
        SendMessage(*pump);
}

void NetSession::Receive(NetMsgGUIDUpdate& message) {
    if (message.ConnectionIndex() == m_socket.LocalConnection())
        return;
    if (message.Sender() != m_hostIndex) {
        Refuse(message, "only the host changes the session's key");
        return;
    }
    // The new key becomes a second name for this peer's entry; m_ownerKey itself does not change
    // here.
    if (message.key != 0 && message.key != m_ownerKey)
        m_socket.AddAlias(message.key, m_ownerKey);
}

// ---- Arbitration

void NetSession::StartArbitration() {
    m_state = kNSS_Arbitrating;
    // A deadline above 0 marks an arbitration as running, so it is set before the request that
    // brings the answers. At clock 12.0 it becomes 17.0.
    m_arbitrationDeadline = m_clock + kArbitrationSeconds;
    if (IsHost()) {
        NetMsgArbitrationRequest request;
        SendMessage(request);
    }
}

void NetSession::Receive(NetMsgArbitrationRequest&) {
    if (IsHost())
        return;
    NetMsgArbitrationResponse response;
    response.answer = 1;
    // The answer goes to every player and not just to the host, so each receiving table marks this
    // player as arbitrated.
    SendMessage(response);
}

void NetSession::Receive(NetMsgArbitrationResponse& message) { OnArbitrationResponse(message.Sender()); }

void NetSession::OnArbitrationResponse(int32_t sender) {
    NetPeer* peer = m_players.Peer(sender);
    if (peer == nullptr)
        return;
    peer->state = kNPS_Arbitrated;
    // Once per arbitration: a late answer finds it done.
    if (IsHost() && m_arbitrationDeadline > 0.0)
        FinishArbitration(false);
}

// Runs after each answer and at the timeout. With the host at 0 and players 1 and 2, the answer of
// 1 returns at the still silent 2, and the answer of 2 reaches the end. On a timeout the silent
// players are dropped instead and the arbitration completes without them.
void NetSession::FinishArbitration(bool timedOut) {
    if (!IsHost())
        return;
    for (uint32_t i = 0; i < m_players.Size(); ++i) {
        const NetPeer* peer = m_players.Peer(int32_t(i));
        if (peer == nullptr || int32_t(i) == LocalIndex() || peer->state >= kNPS_Arbitrated)
            continue;
        if (!timedOut)
            return;
        DropPlayer(int32_t(i), kNSR_Arbitration);
    }
    // Cleared before the owner is called, so an answer handled from then on cannot finish the same
    // arbitration twice.
    m_arbitrationDeadline = 0.0;
    if (m_owner != nullptr)
        m_owner->OnArbitrationDone();
}

}  // namespace Yx
