#include "net/net_game_session.h"

#include "net/net_message.h"
#include "net/net_peer_table.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_socket.h"

namespace Yx {

// ---- The network session's reports.

bool NetSessionCallbackImpl::AssignJoinSlot(uint64_t partyId, int32_t slotHint, int32_t& index) {
    return m_session.AssignJoinSlot(partyId, slotHint, index);
}

int32_t NetSessionCallbackImpl::CheckJoinable() { return m_session.CheckJoinable(); }

void NetSessionCallbackImpl::OnPlayerJoined(int32_t index) {
    // Its information makes the newcomer a current human; the host's
    // set-up and team for it travel as session messages.
    PlayerSetupData* slot = m_session.Setup().GetPlayer(index);
    if (slot != nullptr && slot->kind != kST_Human)
        slot->kind = kST_PendingHuman;
}

void NetSessionCallbackImpl::OnPlayerLeft(int32_t index, int32_t reason, bool local) {
    if (reason == kNSR_Closed && local)
        return;
    // In a match the game layer removes the player at a frame every peer
    // agrees on; in the lobby the slot is free again.
    if (m_session.NetworkSessionState() >= kNSS_InGame)
        return;
    if (PlayerSetupData* slot = m_session.Setup().GetPlayer(index))
        slot->Reset();
    if (!m_session.Setup().AreAllReady())
        m_session.SendReady();
}

void NetSessionCallbackImpl::OnArbitrationDone() { m_session.OnArbitrationDone(); }

void NetSessionCallbackImpl::DeliverMessage(NetMessage* message) {
    message->SetReceived(&m_session, message->Sender(), message->Recipient());
    message->Handle();
    delete message;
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
    m_netSession.reset();
    CreateSetup(info, source);
    m_netCallbacks = std::make_unique<NetSessionCallbackImpl>(*this);
    m_netSession.reset(new NetSession(m_socket, m_client, m_netCallbacks.get(), m_localUser, flags));
    SetLaunchFlagsWord(flags);
}

bool NetGameSession::IsActive() const {
    return m_netSession != nullptr && m_netSession->GetState() >= kNSS_Lobby &&
           m_netSession->GetState() != kNSS_Dropped;
}

int32_t NetGameSession::LocalPlayerIndex() const { return m_netSession ? m_netSession->LocalIndex() : -1; }

int32_t NetGameSession::ConnectedPlayerCount() const {
    return m_netSession ? int32_t(m_netSession->Players().PresentCount()) : 0;
}

bool NetGameSession::IsHostPlayer(int32_t player) const {
    return m_netSession != nullptr && player >= 0 &&
           (player == m_netSession->HostIndex() || player == m_netSession->CandidateIndex());
}

void NetGameSession::SendMessage(NetMessage* message) {
    if (message == nullptr)
        return;
    if (m_netSession != nullptr)
        m_netSession->SendMessage(*message);
    delete message;
}

void NetGameSession::DisconnectPlayer(int32_t player) {
    if (m_netSession != nullptr && m_netSession->Players().IsPresent(player) && player != LocalPlayerIndex())
        m_netSession->DropPlayer(player, kNSR_Kicked);
}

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
}

void NetGameSession::SetPolicing(bool on) {
    if (m_netSession != nullptr)
        m_netSession->SetPolicing(on);
}

void NetGameSession::WorstLink(double& rtt, double& deviation, double& loss) const {
    rtt = deviation = loss = 0.0;
    if (m_netSession == nullptr)
        return;
    const NetWorstLink worst = m_netSession->GetWorstLink();
    rtt = worst.ping;
    deviation = worst.jitter;
    loss = worst.loss;
}

bool NetGameSession::RouteQuality(double rttWeight, double deviationWeight, double& rtt, double& deviation,
                                  double& loss) {
    return m_netSession != nullptr &&
           m_netSession->EstimateRouteQuality(rttWeight, deviationWeight, rtt, deviation, loss);
}

uint32_t NetGameSession::SendRateDivisor() const { return m_socket.SendRateDivisor(); }

bool NetGameSession::UpdateSessionInfo(const NetSessionInfo& info) {
    return m_netSession != nullptr && m_netSession->UpdateSessionInfo(info);
}

void NetGameSession::SendVoice(int32_t player, const uint8_t* bytes, uint32_t length) {
    if (m_netSession != nullptr)
        m_netSession->SendVoice(player, bytes, length);
}

void NetGameSession::OnRegistrationGameEnded() {
    if (m_netSession != nullptr && m_netSession->Description() != nullptr)
        m_netSession->Registration().EndGameOnLobby();
}

}  // namespace Yx
