/*
 * Connects game sessions and the lobby search to one session manager. Most session callbacks
 * forward to the manager or to the application's callbacks, while registration, join checks and
 * readiness are decided here from the manager's state and its other sessions. Lobby events either
 * finish a join by id or move a finding host on to its next search result, using the same choice
 * of current session as the session callbacks. No state is kept here beyond the references to the
 * manager and lobby, so each answer reflects the moment of the call.
 */
#include "net/game_session_callbacks.h"

#include "net/net_identity.h"
#include "net/session_manager_view.h"
#include "net/setup_data.h"

namespace Yx {

namespace {

// CheckJoinable returns one of these to refuse a join and 0 to admit it.
constexpr int32_t kRefusedMatchStarted = 15;
constexpr int32_t kRefusedSameSession = 10;
constexpr int32_t kRefusedFull = 16;

// Adds the identities of session's current humans that the list lacks.
void GatherIdentities(const GameSession& session, Array<uint64_t>& identities) {
    for (int32_t slot = 0; slot < session.CountSetupSlots(); ++slot) {
        if (session.Setup().GetPlayerKind(slot) != kST_Human)
            continue;
        const uint64_t id = session.GetPlayerGUID(slot);
        // Skipping ids already listed lets repeated calls on one array build a union, so a human
        // present in two sessions counts once. An id of 0 is never listed.
        if (id != 0 && identities.Find(id) < 0)
            identities.PushBack(id);
    }
}

}  // namespace

GameSession* GameSessionCallbackImpl::CurrentSession(SessionManagerView& manager) {
    const int32_t state = manager.State();
    // While hosting or finding, the hosted session takes precedence over the top live one; without
    // a hosted session the choice falls through to the live one.
    if ((state == kSMS_Hosting || state == kSMS_Finding) && manager.HostedSession() != nullptr)
        return manager.HostedSession();
    return manager.TopLiveSession();
}

uint32_t GameSessionCallbackImpl::GetGameVersion() { return m_manager.GameVersion(); }

uint32_t GameSessionCallbackImpl::GetDataVersion() { return m_manager.DataVersion(); }

void GameSessionCallbackImpl::OnRegistrationDone(GameSession& session, bool success) {
    if (!success)
        return;
    if (session.IsLocalHost()) {
        m_manager.Advertise(session);
        return;
    }
    if (session.GetHostType() != kHT_PartyMatch)
        return;
    GameSession* party = m_manager.FindByHostType(kHT_Party);
    SessionParamsRecord* params = m_manager.TeamSetupParams();
    // The team record is copied only from a live party that this machine hosts, and only when
    // there are settings to receive it.
    if (party == nullptr || party->NetworkSessionState() < 0 || !party->IsLocalHost() || params == nullptr)
        return;
    // A negative team must be dropped before the cast below, where -1 would become 4294967295.
    const int32_t team = party->Setup().GetTeam(party->LocalPlayerIndex());
    if (team < 0)
        return;
    if (const TeamSetupData* record = party->Setup().GetTeamRecord(uint32_t(team)))
        params->ApplyTeam(*record);
}

int32_t GameSessionCallbackImpl::GetPreferredSlot(GameSession& session, int32_t hostType) {
    GameSession* found = m_manager.FindByHostType(hostType);
    // -1 means no preference: either no session has that host type or the one found has a negative
    // network state.
    return found != nullptr && found->NetworkSessionState() >= 0 ? found->LocalPlayerIndex() : -1;
}

uint64_t GameSessionCallbackImpl::GetPartyID(GameSession& session, int32_t hostType) {
    return m_manager.GetSessionIDByHostType(hostType);
}

bool GameSessionCallbackImpl::AssignJoinSlot(GameSession& session, uint64_t partyId, int32_t slotHint,
                                             int32_t& slot) {
    return m_manager.AssignJoinSlotForParty(session, partyId, slotHint, slot);
}

int32_t GameSessionCallbackImpl::CheckJoinable(GameSession& session) {
    // A live party match is settled here by the manager's state alone and never reaches the id and
    // player limit checks below.
    if (session.NetworkSessionState() >= 0 && session.GetHostType() == kHT_PartyMatch)
        return m_manager.State() == kSMS_Finding ? 0 : kRefusedMatchStarted;
    int32_t verdict = 0;
    GameSession* hosted = m_manager.HostedSession();
    if (hosted != nullptr && hosted->GetSessionID() == session.GetSessionID())
        verdict = kRefusedSameSession;
    // A limit of 0 means unlimited. This check runs last and overwrites the verdict: with a limit
    // of 8, 8 connected players and a matching id, 10 becomes 16.
    const int32_t most = m_manager.MaxJoinPlayers();
    if (most != 0 && session.CountConnectedPlayers() >= most)
        verdict = kRefusedFull;
    return verdict;
}

bool GameSessionCallbackImpl::IsCurrentSession(const GameSession& session) {
    if (m_manager.StackSize() == 0)
        return false;
    // Compares object addresses, so a different session object with the same id does not count as
    // current.
    return CurrentSession(m_manager) == &session;
}

void GameSessionCallbackImpl::OnLocalRegistered(GameSession& session) { m_manager.OnLocalRegistered(session); }

void GameSessionCallbackImpl::OnPlayerInfo(GameSession& session, int32_t player) {
    m_manager.OnPlayerInfo(session, player);
}

bool GameSessionCallbackImpl::CheckReady(GameSession& session, bool& complete) {
    GameSession* hosted = m_manager.HostedSession();
    // Returning false leaves complete untouched, so callers may read it only after true.
    if (hosted == nullptr || hosted->GetSessionID() == session.GetSessionID())
        return false;
    Array<uint64_t> identities;
    GatherIdentities(*hosted, identities);
    GatherIdentities(session, identities);
    // With humans A and B hosted and B and C here, the union holds 3 but this session only 2, so
    // it is incomplete; once A joins, 3 equals 3.
    complete = uint32_t(session.Setup().CountHumanPlayers()) == identities.Count();
    return true;
}

void GameSessionCallbackImpl::OnPlayerLeft(GameSession& session, int32_t player, int32_t reason, bool local) {
    m_manager.OnPlayerLeft(session, player, reason, local);
}

void GameSessionCallbackImpl::OnJoinTypeChanged(GameSession& session, uint32_t joinType) {
    if (session.IsLocalHost())
        m_manager.Advertise(session);
}

void GameSessionCallbackImpl::OnHostChanged(GameSession& session, int32_t host) { m_manager.Advertise(session); }

void GameSessionCallbackImpl::OnRemainingReady(GameSession& session) { m_manager.OnRemainingReady(session); }

int32_t GameSessionCallbackImpl::PollSessionEvent() { return m_manager.PollSessionEvent(); }

SetupData* GameSessionCallbackImpl::CreateSetupData() {
    SetupData* made = m_manager.CreateSetupData();
    // Falls back to the base class's setup data when the manager supplies none.
    return made != nullptr ? made : GameSessionCallbacks::CreateSetupData();
}

void GameSessionCallbackImpl::OnGameStart(GameSession& session) {
    if (SessionManagerCallbacks* app = m_manager.AppCallbacks())
        app->OnGameStarted(session);
}

void GameSessionCallbackImpl::OnSimulationStarted(GameSession& session) {
    if (SessionManagerCallbacks* app = m_manager.AppCallbacks())
        app->OnGameRunning(session);
}

void GameSessionCallbackImpl::OnGameEnd(GameSession& session) {
    // The application hears of the end before the manager handles it; having no application
    // callbacks skips only the first step.
    if (SessionManagerCallbacks* app = m_manager.AppCallbacks())
        app->OnGameEnded(session);
    m_manager.OnGameEnded(session);
}

void GameSessionCallbackImpl::OnPaused(GameSession& session) {
    if (SessionManagerCallbacks* app = m_manager.AppCallbacks())
        app->OnGamePaused(session);
}

void GameSessionCallbackImpl::OnUnpaused(GameSession& session) {
    if (SessionManagerCallbacks* app = m_manager.AppCallbacks())
        app->OnGameUnpaused(session);
}

void NetLobbyCallbackImpl::OnLobbyEvent(int32_t kind, uint32_t result) {
    if (kind != kSearchFinished)
        return;
    if (m_manager.JoiningByID()) {
        const bool any = m_lobby != nullptr && m_lobby->Results().Count() > 0;
        // -1 tells the manager that the search gave nothing to join, which also covers a missing
        // lobby. Otherwise the first entry of the result order is passed.
        m_manager.JoinFromSearchResult(any ? int32_t(m_lobby->Results().Order()[0]) : -1);
        m_manager.SetJoiningByID(false);
        return;
    }
    GameSession* current = GameSessionCallbackImpl::CurrentSession(m_manager);
    // Only a local host that is still finding moves on; a search that finishes in another state is
    // ignored.
    if (current != nullptr && m_manager.State() == kSMS_Finding && current->IsLocalHost())
        m_manager.FindNext();
}

}  // namespace Yx
