/*
 * Connects the game's session to the NetSession that does the networking. Calls from the game go
 * down through NetGameSession, which forwards them or gives a neutral answer while no network
 * session exists. Reports come up through NetSessionCallbackImpl, which keeps the set-up's player
 * slots in step and passes events to the session callbacks. An incoming message is either held
 * because its sender may be about to become host, or checked for permission, handled if allowed,
 * and deleted. UpdateNetwork has to keep running, as it also releases the held messages.
 */
#include "net/net_game_session.h"

#include "core/trace.h"
#include "net/current_session.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"
#include "net/net_peer_table.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_socket.h"
#include "net/session_manager_view.h"
#include "net/session_messages.h"

namespace Yx {

// ---- The network session's reports.

namespace {

// The team a newcomer without one gets: the party match's team 1, a single
// team's 0, else the smaller team (0 on a tie).
int32_t NewcomerTeam(const GameSession& session) {
    if (session.GetHostType() == kHT_PartyMatch)
        return 1;
    if (session.IsSingleTeamGame())
        return 0;
    const SetupData& setup = session.Setup();
    int32_t counts[2] = {0, 0};
    for (uint32_t i = 0; i < setup.PlayerCount(); ++i) {
        const PlayerSetupData* slot = setup.GetPlayer(int32_t(i));
        // Slots without a team, or with one other than 0 and 1, are left out; counts of 3 and 2
        // send the newcomer to team 1.
        if (slot != nullptr && slot->team >= 0 && slot->team < 2)
            ++counts[slot->team];
    }
    return counts[1] < counts[0] ? 1 : 0;
}

}  // namespace

void NetSessionCallbackImpl::OnRegistrationDone(bool success) {
    m_session.SessionCallbacks().OnRegistrationDone(m_session, success);
}

int32_t NetSessionCallbackImpl::GetPreferredSlot(HostType hostType) {
    return m_session.SessionCallbacks().GetPreferredSlot(m_session, int32_t(hostType));
}

uint64_t NetSessionCallbackImpl::GetPartyID(HostType hostType) {
    return m_session.SessionCallbacks().GetPartyID(m_session, int32_t(hostType));
}

// The callbacks alone judge: they reach the session's own judge where it
// applies, and asking both reserved a second slot for every joiner.
bool NetSessionCallbackImpl::AssignJoinSlot(uint64_t partyId, int32_t slotHint, int32_t& index) {
    return m_session.SessionCallbacks().AssignJoinSlot(m_session, partyId, slotHint, index);
}

int32_t NetSessionCallbackImpl::CheckJoinable() { return m_session.IsLocalHost() ? m_session.CheckJoinable() : 0; }

void NetSessionCallbackImpl::OnLocalRegistered() { m_session.SessionCallbacks().OnLocalRegistered(m_session); }

void NetSessionCallbackImpl::OnPlayerJoined(int32_t index) {
    SetupData& setup = m_session.Setup();
    PlayerSetupData* slot = setup.GetPlayer(index);
    // Done on every peer that gets the report, not just the host. A slot already marked human
    // keeps its kind.
    if (slot != nullptr && slot->kind != kST_Human)
        slot->kind = kST_PendingHuman;
    if (!m_session.IsLocalHost())
        return;
    // Only the host gets this far, so one peer alone hands out teams. A player who already has a
    // team keeps it.
    if (slot == nullptr || slot->team < 0) {
        const int32_t team = NewcomerTeam(m_session);
        // The host registers before its lobby opens: its own team goes
        // straight into the set-up every joiner receives.
        if (index == m_session.LocalPlayerIndex())
            setup.SetTeam(index, team);
        else
            m_session.SendMessage(new NetMsgAssignTeam(uint32_t(index), uint32_t(team)));
    }
    // The set-up goes out after the team step. Without a session description, host type and join
    // type are sent as 0.
    const NetSessionInfo* info = m_session.GetNetSession()->Description();
    NetMsgSetupData data(setup, info != nullptr ? uint32_t(info->hostType) : 0u,
                         info != nullptr ? info->joinType : 0u,
                         uint32_t(m_session.SessionCallbacks().Manager().State()));
    m_session.SendToPlayer(data, index);
}

// The order matters: announce the departure, tell the callbacks, settle who hosts, take the player
// out of a running game, and only then, if the game has not started, free the slot and pass on its
// team.
void NetSessionCallbackImpl::OnPlayerLeft(int32_t index, int32_t reason, bool local) {
    // Said before the slot is reset, its name going with it; not when this
    // side closes (every player then leaves this peer's table).
    if (index != m_session.LocalPlayerIndex() && !(reason == kNSR_Closed && local))
        NotifyDeparture(m_session, index, reason);
    m_session.SessionCallbacks().OnPlayerLeft(m_session, index, reason, local);
    if (reason == kNSR_Closed && local)
        return;
    NetSession* net = m_session.GetNetSession();
    if (net != nullptr && (index == net->HostIndex() || index == net->CandidateIndex())) {
        // When the host or candidate leaves before LocalReadyEchoed holds, no successor is chosen:
        // the whole session fails with the same reason and the remaining steps are skipped.
        if (!m_session.LocalReadyEchoed()) {
            net->OnChannelFailed(reason);
            return;
        }
        // Must precede the IsLocalHost tests below, so that they see the result of the choice.
        net->ChooseHost(false);
    }
    if (IsNetSessionActive()) {
        if (m_session.Rules() != nullptr && m_session.Gateway() == nullptr) {
            // A level without lock-step: the rules remove the player now.
            m_session.Rules()->RemovePlayer(index);
        } else {
            // The second argument is 2 when the remote side closed and 4 for any other reason; a
            // close by this side has already returned above.
            if (m_session.NetworkSessionState() == kNSS_InGame)
                m_session.RemovePlayer(index, reason == kNSR_Closed && !local ? 2 : 4);
            // Left to the host, so that the peers do not all ask for the same departure. It does
            // not depend on the in-game test before it.
            if (m_session.IsLocalHost())
                m_session.SyncRequest(index);
        }
    }
    // From the in-game state on, the slot keeps its data; freeing slots, reassigning teams and
    // renewing readiness apply only before that.
    if (net != nullptr && net->GetState() >= kNSS_InGame)
        return;
    SetupData& setup = m_session.Setup();
    PlayerSetupData* slot = setup.GetPlayer(index);
    // Read before the reset wipes it: the host offers the freed place to a player who asked for
    // this team.
    const int32_t team = slot != nullptr ? slot->team : -1;
    if (slot != nullptr)
        slot->Reset();
    if (m_session.IsLocalHost() && team >= 0) {
        const int32_t requester = setup.FindPlayerRequestingTeam(team);
        if (requester >= 0)
            m_session.SendMessage(new NetMsgAssignTeam(uint32_t(requester), uint32_t(team)));
    }
    // Tested after the reset, because freeing the slot may be what makes all the remaining players
    // ready.
    if (!setup.AreAllReady())
        m_session.SendReady();
    else
        m_session.SessionCallbacks().OnRemainingReady(m_session);
}

// A join that never completed only gives its slot back; there is no notice, host choice or team
// hand-over as in OnPlayerLeft.
void NetSessionCallbackImpl::OnJoinAborted(int32_t index) {
    if (PlayerSetupData* slot = m_session.Setup().GetPlayer(index))
        slot->Reset();
}

void NetSessionCallbackImpl::OnArbitrationDone() { m_session.OnArbitrationDone(); }

void NetSessionCallbackImpl::OnJoinTypeChanged(uint32_t joinType) {
    m_session.SessionCallbacks().OnJoinTypeChanged(m_session, joinType);
}

void NetSessionCallbackImpl::OnHostChanged(int32_t hostIndex) {
    // A new host syncs away the players who left while the old one hosted.
    if (hostIndex == m_session.LocalPlayerIndex())
        m_session.RequestLateJoinSync();
    m_session.SessionCallbacks().OnHostChanged(m_session, hostIndex);
}

void NetSessionCallbackImpl::OnPoliced(int32_t reason) { m_session.SessionCallbacks().OnPoliced(m_session, reason); }

void NetSessionCallbackImpl::DeliverMessage(NetMessage* message) {
    message->SetReceived(&m_session, message->Sender(), message->Recipient());
    // True means the hold queue now owns the message, so it must be neither handled nor deleted
    // here.
    if (m_session.HoldForPendingHost(message))
        return;
    // A message that is not permitted skips its handler but is still deleted below.
    if (PermitsSessionMessage(m_session, *message))
        message->Handle();
    delete message;
}

void NetSessionCallbackImpl::OnSessionNotice() {
    // A code of 0 means there is nothing to report; at most one event is taken per notice.
    if (const int32_t code = m_session.SessionCallbacks().PollSessionEvent())
        m_session.OnSessionEvent(code);
}

// ---- The session.

NetGameSession::NetGameSession(NetSocket& socket, PlatformClient& client, uint64_t localUser)
    : m_socket(socket), m_client(client), m_localUser(localUser) {}

NetGameSession::~NetGameSession() {
    // The network session goes before its callbacks and the set-up.
    m_netSession.reset();
    m_netCallbacks.reset();
}

void NetGameSession::CreateNetSession(const NetSessionInfo* info, uint32_t flags, const SetupData* source) {
    // The old network session holds a plain pointer to the old callbacks, so it has to go before
    // they are replaced. The new one is built last, once the set-up and the callbacks it reports
    // to exist.
    m_netSession.reset();
    CreateSetup(info, source);
    m_netCallbacks = std::make_unique<NetSessionCallbackImpl>(*this);
    m_netSession.reset(new NetSession(m_socket, m_client, m_netCallbacks.get(), m_localUser, flags));
    SetLaunchFlagsWord(flags);
}

bool NetGameSession::IsActive() const {
    // Having a network session is not enough: one that has not reached the lobby, or was dropped,
    // counts as inactive.
    return m_netSession != nullptr && m_netSession->GetState() >= kNSS_Lobby &&
           m_netSession->GetState() != kNSS_Dropped;
}

int32_t NetGameSession::LocalPlayerIndex() const { return m_netSession ? m_netSession->LocalIndex() : -1; }

int32_t NetGameSession::ConnectedPlayerCount() const {
    return m_netSession ? int32_t(m_netSession->Players().PresentCount()) : 0;
}

bool NetGameSession::IsHostPlayer(int32_t player) const {
    // Host and candidate both pass, so two different players can count as host at the same time.
    // The sign test keeps a player of -1 from matching an unknown host.
    return m_netSession != nullptr && player >= 0 &&
           (player == m_netSession->HostIndex() || player == m_netSession->CandidateIndex());
}

void NetGameSession::SendMessage(NetMessage* message) {
    if (message == nullptr)
        return;
    // A loopback message is handled here at once, by this session.
    message->SetReceived(this, -1, -1);
    if (m_netSession != nullptr)
        m_netSession->SendMessage(*message);
    // Deleted whether or not there was a network session to send it, so the caller must not use
    // the message after this call.
    delete message;
}

// Unlike SendMessage, this leaves the message with the caller, which is why OnPlayerJoined can
// pass one from its stack.
void NetGameSession::SendToPlayer(NetMessage& message, int32_t player) {
    message.SetReceived(this, -1, -1);
    if (m_netSession != nullptr)
        m_netSession->SendToPlayer(message, player);
}

void NetGameSession::FailNetwork(int32_t reason) {
    if (m_netSession == nullptr)
        return;
    m_netSession->OnChannelFailed(reason);
    SessionCallbacks().OnPoliced(*this, reason);
}

void NetGameSession::DisconnectPlayer(int32_t player) {
    if (m_netSession == nullptr)
        return;
    if (player >= 0 && player == LocalPlayerIndex()) {
        // The host's drop names this player: the others go on without it.
        if (m_netSession->GetState() != kNSS_Dropped) {
            Trace::Printf(TT_Net, TL_Error, "NetSession: the host dropped this player (%d) from the match", player);
            m_netSession->OnChannelFailed(kNSR_Unreachable);
        }
        return;
    }
    // A player no longer in the table is ignored.
    if (m_netSession->Players().IsPresent(player))
        m_netSession->DropPlayer(player, kNSR_Kicked);
}

// This is the registration's id, a different value from SyncId.
uint64_t NetGameSession::SessionGuid() const { return GetSessionID(); }

uint64_t NetGameSession::SyncId() const {
    const NetSessionInfo* info = m_netSession ? m_netSession->Description() : nullptr;
    return info != nullptr ? info->syncId : 0;
}

int32_t NetGameSession::NetworkSessionState() const { return m_netSession ? m_netSession->GetState() : -1; }

bool NetGameSession::ReturnsThroughLoadingScreen() const {
    // A party's games come back to its lobby through the loading screen.
    return GetHostType() == kHT_Party;
}

// Answers 0 while no host is known, which looks the same as player 0 hosting. IsHostPlayer
// compares the raw indices and does not make this substitution.
int32_t NetGameSession::HostIndex() const {
    const int32_t host = m_netSession ? m_netSession->HostIndex() : -1;
    return host >= 0 ? host : 0;
}

bool NetGameSession::IsPlayerConnected(int32_t player) const {
    return m_netSession != nullptr && m_netSession->Players().IsPresent(player);
}

uint64_t NetGameSession::GetPlayerGUID(int32_t player) const {
    const uint64_t* guid = m_netSession ? m_netSession->GetPlayerGUID(player) : nullptr;
    return guid != nullptr ? *guid : 0;
}

int32_t NetGameSession::GetHostType() const {
    const NetSessionInfo* info = m_netSession ? m_netSession->Description() : nullptr;
    return info != nullptr ? int32_t(info->hostType) : 0;
}

uint64_t NetGameSession::GetSessionID() const {
    const NetSessionInfo* info = m_netSession ? m_netSession->Description() : nullptr;
    return info != nullptr ? info->regInfo.id : 0;
}

int32_t NetGameSession::GetNatType() const { return m_socket.LocalNat(); }

bool NetGameSession::AllRegistered() const { return m_netSession != nullptr && m_netSession->AllRegistered(); }

void NetGameSession::StartArbitration() {
    if (m_netSession != nullptr)
        m_netSession->StartArbitration();
}

void NetGameSession::SetNetworkSessionState(int32_t state) {
    if (m_netSession != nullptr)
        m_netSession->SetState(state);
}

void NetGameSession::UpdateNetwork(double dt) {
    if (m_netSession != nullptr)
        m_netSession->Update(dt);
    // Runs after the network update, so a change of host found there frees the waiting messages in
    // the same call. It also runs without a network session, which empties the queue.
    ReleaseHeldMessages();
}

// Covers the moment when a player already acts as host but this peer has not yet seen the change:
// refusing its message at once would lose it.
bool NetGameSession::HoldForPendingHost(NetMessage* message) {
    // Enough for a drop and the inputs around it; more is not a host's.
    constexpr size_t kMaxHeld = 256;
    const NetMessageRow* row = FindNetMessageRow(message->Id());
    const int32_t sender = message->Sender();
    // Held only if the message needs host authority and its sender is another present player who
    // is neither host nor candidate. With 256 already waiting, the answer is false and the caller
    // applies the normal permission check.
    if (m_netSession == nullptr || row == nullptr || row->authority != kNetAuth_Host || sender < 0 ||
        sender == LocalPlayerIndex() || IsHostPlayer(sender) || !m_netSession->Players().IsPresent(sender) ||
        m_heldForHost.size() >= kMaxHeld)
        return false;
    Trace::Printf(TT_Net, TL_Info, "NetSession: %s (%u) from player %d waits for it to become the host",
                  NetMessageName(message->Id()), message->Id(), sender);
    // Ownership passes to the queue here, together with the time after which the message waits no
    // longer.
    m_heldForHost.push_back({std::unique_ptr<NetMessage>(message), SessionClock() + kHostHoldSeconds});
    return true;
}

void NetGameSession::ReleaseHeldMessages() {
    while (!m_heldForHost.empty()) {
        NetMessage& message = *m_heldForHost.front().message;
        const int32_t sender = message.Sender();
        const bool present = m_netSession != nullptr && m_netSession->Players().IsPresent(sender);
        // The front message stops waiting when its sender becomes host, has left, or its time is
        // up. Until then it also blocks the ones behind it, even from other senders, which keeps
        // the order of arrival.
        if (!IsHostPlayer(sender) && present && SessionClock() < m_heldForHost.front().until)
            return;
        // Handled now when its sender became host, else refused (logged).
        if (PermitsSessionMessage(*this, message))
            message.Handle();
        // Erasing frees the message, so it has to follow the handler. The reference used above is
        // to the message itself, not to the queue entry, so it survives the queue growing
        // meanwhile.
        m_heldForHost.erase(m_heldForHost.begin());
    }
}

void NetGameSession::SetPolicing(bool on) {
    if (m_netSession != nullptr)
        m_netSession->SetPolicing(on);
}

void NetGameSession::WorstLink(double& rtt, double& deviation, double& loss) const {
    // Zeroed first, so without a network session the caller reads zeros, not leftovers.
    rtt = deviation = loss = 0.0;
    if (m_netSession == nullptr)
        return;
    const NetWorstLink worst = m_netSession->GetWorstLink();
    rtt = worst.ping;
    deviation = worst.jitter;
    loss = worst.loss;
}

// Without a network session the answer is false and the three outputs are left untouched, unlike
// WorstLink, so check the result before reading them.
bool NetGameSession::RouteQuality(double rttWeight, double deviationWeight, double& rtt, double& deviation,
                                  double& loss) {
    return m_netSession != nullptr &&
           m_netSession->EstimateRouteQuality(rttWeight, deviationWeight, rtt, deviation, loss);
}

uint32_t NetGameSession::SendRateDivisor() const { return m_socket.SendRateDivisor(); }

bool NetGameSession::UpdateSessionInfo(const NetSessionInfo& info) {
    return m_netSession != nullptr && m_netSession->UpdateSessionInfo(info);
}

// Edits the local description in place; without one, nothing happens.
void NetGameSession::SetDescriptionJoinType(uint32_t joinType) {
    if (m_netSession != nullptr)
        if (NetSessionInfo* description = m_netSession->Registration().Description())
            description->joinType = joinType;
}

void NetGameSession::SwapPlayerTableSlots(int32_t a, int32_t b) {
    if (m_netSession != nullptr)
        m_netSession->SwapSlots(a, b);
}

void NetGameSession::SendVoice(int32_t player, const uint8_t* bytes, uint32_t length) {
    if (m_netSession != nullptr)
        m_netSession->SendVoice(player, bytes, length);
}

void NetGameSession::OnRegistrationGameEnded() {
    // The registration is told only while a session description exists.
    if (m_netSession != nullptr && m_netSession->Description() != nullptr)
        m_netSession->Registration().EndGameOnLobby();
}

}  // namespace Yx
