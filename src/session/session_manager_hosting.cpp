// The session manager's hosting, joining and party matchmaking: sessions
// over network sessions on the manager's socket, their descriptions and
// lobby, the party's search and the slots of a party match.
#include <algorithm>
#include <memory>

#include "core/trace.h"
#include "net/net_game_session.h"
#include "net/net_lobby.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_socket.h"
#include "net/net_startup.h"
#include "net/session_messages.h"
#include "net/setup_data.h"
#include "platform/online/platform_client.h"
#include "session/session_manager.h"

namespace Yx {

namespace {
// This relies on the order of the host type values: all of those above kHT_LAN go through the
// platform, so hosting, joining or changing to one needs a logged-on client.
bool IsPlatformHostType(int32_t hostType) { return hostType > kHT_LAN; }

// Whether user is a present player of net.
bool IsMember(const NetSession* net, uint64_t user) {
    // Zero is no user, so it is refused before the table is searched and cannot match an entry
    // whose id is zero.
    if (net == nullptr || user == 0)
        return false;
    // The highest index is inclusive and the table may have gaps, hence the null test on each
    // entry. A matching id is not enough: the entry must also be marked present.
    for (int32_t i = 0; i <= net->GetHighestPlayerIndex(); ++i) {
        const uint64_t* guid = net->GetPlayerGUID(i);
        if (guid != nullptr && *guid == user && net->Players().IsPresent(i))
            return true;
    }
    return false;
}
}  // namespace

// The result is neither hosted nor joined: the caller still has to call CreateNetSession, push it
// on the stack and then host or join. One callback object is made on first use and serves every
// session made here; each gets only a raw pointer, so the object must outlive them.
std::unique_ptr<NetGameSession> SessionManager::MakeNetSession() {
    if (!m_sessionCallbacks)
        m_sessionCallbacks = std::make_unique<GameSessionCallbackImpl>(*this);
    std::unique_ptr<NetGameSession> session = NewNetGameSession(Socket(), Client(), Client().UserId());
    session->SetSessionCallbacks(m_sessionCallbacks.get());
    session->SetCallbacks(m_callbacks);
    session->SetTraceSetting((m_gameParams.flags & kGameFlag_BackgroundChecksum) != 0);
    return session;
}

int32_t SessionManager::LocalNat() { return Socket().LocalNat(); }

// True means that the name came from the platform. When the client is logged off, or its persona
// name is empty, the local user name is used and the result is false.
bool SessionManager::GetLocalPlayerName(WString& name) {
    if (Client().IsLoggedOn()) {
        name = Client().PersonaName();
        if (!name.IsEmpty())
            return true;
    }
    NetGetLocalUserName(name);
    return false;
}

// Hosting, searching and changing the type all build their description here. The fields are
// assigned in place, so a caller can pass a copy of a live description, as MutateType and
// ApplyHostType do, or a blank one. syncId is not set here; CreateSession adds it for a new
// session.
void SessionManager::FillDescription(bool hosting, int32_t hostType, uint32_t nat, bool singleTeam, bool multiplex,
                                     NetSessionInfo& description) {
    description.hostType = HostType(hostType);
    GetLocalPlayerName(description.gameName);
    // The clamp comes before the cast: a negative setting would turn into a huge unsigned count,
    // and a team count of zero would break the division below.
    description.maxPlayers = uint32_t(std::max(m_gameParams.maxPlayers, 1));
    description.maxTeams = uint32_t(std::max(m_gameParams.maxTeams, 1));
    description.hostNAT = nat;
    description.multiplex = multiplex;
    description.joinType = NetSessionInfo::kDefaultJoinType;
    // A party, or a single-team game, is one team of all its players.
    if (hostType == kHT_Party || singleTeam) {
        // maxPlayers has to be divided before maxTeams becomes 1. With 8 players in 2 teams the
        // result is one team of 4; 7 in 2 gives 3, and 1 in 2 gives 0, which is raised to 1.
        description.maxPlayers = std::max(description.maxPlayers / description.maxTeams, 1u);
        description.maxTeams = 1;
    }
    FillSessionInfo(hosting, description);
}

// Returns 0 on success, else an error code that is also kept in m_lastJoinResult. Local play
// differs: Host's result is returned without being stored here.
int32_t SessionManager::CreateSession(int32_t hostType, bool singleTeam, bool multiplex) {
    m_lastJoinResult = 0;
    if (hostType == kHT_None) {
        // Local play keeps the in-process transport.
        const int32_t result = Host(kSessionKind_Local, false, false);
        return result == kSessionResult_Ok ? 0 : result;
    }
    // This must stay ahead of FillDescription, which casts the number to HostType unchecked.
    if (hostType < 0 || hostType >= kHT_NUM) {
        Trace::Printf(TT_Net, TL_Error, "No session of host type %d can be hosted", hostType);
        return m_lastJoinResult = kSessionResult_UnknownKind;
    }
    if (IsPlatformHostType(hostType) && !Client().IsLoggedOn())
        return m_lastJoinResult = kJoinResult_NotLoggedOn;

    std::unique_ptr<NetGameSession> session = MakeNetSession();
    NetSessionInfo description;
    FillDescription(true, hostType, uint32_t(Socket().LocalNat()), singleTeam, multiplex, description);
    description.syncId = NewSessionSyncId();
    std::unique_ptr<SetupData> setup(CreateSetupData());
    setup->ApplySessionInfo(&description);
    ConfigureSetupData(*setup, hostType);
    setup->Game().singleTeam = singleTeam;
    // The party's players are carried over as reserved slots of the match, so its members can
    // still be seated when they follow. AssignJoinSlotForParty accepts a reserved slot only for
    // the party id it carries.
    if (hostType == kHT_PartyMatch)
        if (GameSession* party = m_stack.FindByHostType(kHT_Party))
            setup->CopyPlayersAsReserved(party->Setup());
    // The setup is freed right after this call, so the session must not hold on to the pointer.
    session->CreateNetSession(&description, uint32_t(m_gameParams.flags), setup.get());
    setup.reset();

    // Fetched before the move, since session is null after the push. The pointer is good only as
    // long as the stack holds the session, so it must not be used after PopTop.
    NetSession* net = session->GetNetSession();
    // Stacked first: what hosting reports finds its session.
    m_stack.Push(std::move(session), net);
    const int32_t result = net->Host(description);
    if (result != 0) {
        // Undoes the push. m_state and m_pendingState are left as they were, so a failed attempt
        // does not disturb a running search.
        m_stack.PopTop();
    } else {
        UpdateSocketRate();
        CreateVoiceChat();
        m_state = kSMS_Hosting;
        // Any earlier pending state is dropped here. A StartFind that arrives while hosting is
        // under way records kSMS_Finding in this field anew.
        m_pendingState = kSMS_Idle;
    }
    m_lastJoinResult = result;
    PublishCurrentSession();
    return result;
}

// Runs like CreateSession, but with no setup or description of its own: both are passed as null to
// CreateNetSession, and the target is only given to Join.
int32_t SessionManager::JoinSession(const NetSessionInfo* description) {
    m_lastJoinResult = 0;
    if (description == nullptr)
        return m_lastJoinResult = kJoinResult_NoDescription;
    // The description may point into the lobby's results, as it does when JoinResult calls.
    // SetActiveSession below can advertise again and so replace the lobby, which would free those
    // results; hence the copy.
    const NetSessionInfo target = *description;
    if (IsPlatformHostType(target.hostType) && !Client().IsLoggedOn())
        return m_lastJoinResult = kJoinResult_NotLoggedOn;
    // A match already on top is popped back to the party before another is joined, so matches do
    // not pile up. If no party is stacked, SetActiveSession empties the stack.
    if (target.hostType == kHT_PartyMatch) {
        const GameSession* top = m_stack.Top();
        if (top != nullptr && top->GetHostType() == kHT_PartyMatch) {
            SetActiveSession(kHT_Party);
            m_stack.RefreshRegistrations();
        }
    }
    // Zero or a negative setting leaves the socket's timeout as it is.
    if (m_gameParams.gameTimeout > 0)
        Socket().SetTimeout(TimeoutMsFromSeconds(m_gameParams.gameTimeout));
    std::unique_ptr<NetGameSession> session = MakeNetSession();
    // The launch flags as a host's: a joiner polices its own links too, and
    // only a player's own analysis excludes it.
    session->CreateNetSession(nullptr, uint32_t(m_gameParams.flags), nullptr);
    NetSession* net = session->GetNetSession();
    m_stack.Push(std::move(session), net);
    const int32_t result = net->Join(target);
    if (result != 0) {
        m_stack.PopTop();
    } else {
        CreateVoiceChat();
        m_state = kSMS_Hosting;
        m_pendingState = kSMS_Idle;
    }
    m_lastJoinResult = result;
    PublishCurrentSession();
    return result;
}

// Gives the key of the best-ordered result, the first entry of Order(), for use with Find and
// RemoveResult. It is -1 without a lobby or results, which JoinResult turns into an error.
int32_t SessionManager::GetFirstSearchResult() const {
    if (!m_lobby || m_lobby->Results().Count() == 0)
        return -1;
    return int32_t(m_lobby->Results().Order()[0]);
}

// Returns 0 only if the join was started. FindNext counts on a nonzero value for every refusal, as
// that is its cue to drop the result and try the next one.
int32_t SessionManager::JoinResult(int32_t result) {
    if (!m_lobby)
        return m_lastJoinResult = kJoinResult_NoLobby;
    const NetSessionInfo* found = result >= 0 ? m_lobby->Results().Find(uint32_t(result)) : nullptr;
    if (found == nullptr || !AcceptSessionInfo(*found))
        return m_lastJoinResult = kJoinResult_NoDescription;
    // Set before the join, so it names the last result tried even if that join fails.
    m_searchResultIndex = result;
    return JoinSession(found);
}

void SessionManager::JoinFromSearchResult(int32_t result) { JoinResult(result); }

// Only the query is started here, not the join. m_joiningByID takes the query's answer, and keeps
// its old value if no lobby is available.
void SessionManager::JoinSessionByID(uint64_t sessionId) {
    if (EnsureLobby(kHT_Private))
        m_joiningByID = m_lobby->QueryLobby(sessionId);
}

// ---- The lobby

bool SessionManager::EnsureLobby(int32_t hostType) {
    // A lobby that does not serve this host type is destroyed, and its search and results go with
    // it. Callers must not keep pointers to results across this call.
    if (m_lobby && !NetLobby::Serves(m_lobby.get(), HostType(hostType)))
        m_lobby.reset();
    if (!m_lobby) {
        if (!m_lobbyCallbacks)
            m_lobbyCallbacks = std::make_unique<NetLobbyCallbackImpl>(*this);
        m_lobby.reset(NetLobby::Create(HostType(hostType), m_lobbyCallbacks.get(), Client()));
        // The callback object is kept from one lobby to the next, so it has to be pointed at each
        // new one. If Create gave null, it is told so and the return below is false.
        m_lobbyCallbacks->SetLobby(m_lobby.get());
    }
    return m_lobby && m_lobby->IsAvailable();
}

// Does nothing for a joined session or one without a description, so ActivateSession and
// ApplyHostType can call it without checking who hosts.
void SessionManager::Advertise(GameSession& session) {
    const NetSession* net = m_stack.NetSessionOf(&session);
    if (net == nullptr || net->Description() == nullptr || !session.IsHost())
        return;
    if (EnsureLobby(session.GetHostType()))
        m_lobby->StartAdvertising(*net->Description());
}

// Acts only on a description that the lobby is already advertising, so players coming and going
// cannot start an advertisement by themselves.
void SessionManager::RefreshAdvertisement(GameSession& session) {
    const NetSession* net = m_stack.NetSessionOf(&session);
    if (!m_lobby || net == nullptr || net->Description() == nullptr || !m_lobby->IsAdvertising(net->Description()))
        return;
    NetSessionInfo description = *net->Description();
    // Only the copy gets the current NAT value; the network session's own description stays
    // unchanged.
    description.hostNAT = uint32_t(session.GetNatType());
    m_lobby->StartAdvertising(description);
}

// ---- The party's search

bool SessionManager::StartFind(GameSession* session, int32_t hostType, int32_t attempt) {
    if (session == nullptr)
        session = Current();
    // Searching for a match is a party's business: the session must be a party, and no match may
    // be on top of the stack already.
    if (hostType == kHT_PartyMatch) {
        const GameSession* top = m_stack.Top();
        if (session == nullptr || session->GetHostType() != kHT_Party ||
            (top != nullptr && top->GetHostType() == kHT_PartyMatch))
            return false;
    }
    bool started = true;
    // Without a session (the front end's list of games) this peer searches
    // for itself, with its socket's NAT value.
    if (session == nullptr || session->IsHost()) {
        const int32_t nat = session != nullptr ? session->GetNatType() : Socket().LocalNat();
        NetSessionInfo description;
        FillDescription(false, hostType, uint32_t(nat), false, false, description);
        // Only a host or a peer without a session reaches this. Other members skip the lobby with
        // started still true, and just enter the finding state below.
        started = EnsureLobby(hostType) && m_lobby->StartSearching(&description.params);
        if (!started)
            m_lobby.reset();
    }
    if (!started)
        return false;
    // A peer's own list of games is no party's matchmaking: the state stays
    // (the list may be searched again).
    if (session == nullptr)
        return true;
    // A search asked for during a running host or join waits for it.
    if (m_state == kSMS_Hosting) {
        // Only the state is remembered here; attempt is not stored, so m_findAttempt keeps its
        // earlier value.
        m_pendingState = kSMS_Finding;
    } else {
        m_state = kSMS_Finding;
        m_findAttempt = attempt;
    }
    return true;
}

bool SessionManager::IsSearching() const { return m_lobby && m_lobby->IsSearching(); }

// Works through the lobby's results until one can be joined. When none is left, the search timeout
// and the host type decide between hosting a match, giving up and asking for another round.
void SessionManager::FindNext() {
    GameSession* session = Current();
    if (session == nullptr)
        return;
    if (!session->Setup().AreAllReady()) {
        // A round in which somebody was not ready is taken back: attempt 3 becomes 2, and 0 stays
        // 0.
        m_findAttempt = std::max(m_findAttempt - 1, 0);
        return;
    }
    // Each failed result is removed, so the loop moves on and ends. The lobby is tested again
    // every time because a join can replace or drop it.
    while (m_lobby && m_lobby->Results().Count() != 0) {
        const int32_t result = GetFirstSearchResult();
        if (JoinResult(result) == 0)
            return;
        if (m_lobby)
            m_lobby->RemoveResult(uint32_t(result));
    }
    const double timeout = GetSearchTimeout();
    if (timeout > 0.0 && session->GetHostType() == kHT_Party) {
        // Nobody to join: the party hosts its own match. The party still
        // finds (others may join it) until the match expires or launches;
        // hosting alone would leave state 3 and the expiry would never come.
        const int32_t state = m_state;
        // A successful CreateSession sets m_state to kSMS_Hosting, which is why the state was
        // saved before the call.
        if (CreateSession(kHT_PartyMatch, false, false) == 0) {
            GameSession* match = m_stack.Top();
            // The expiry is a point on the match's own clock, not a duration: at clock 100 with a
            // timeout of 30 it is 130, and CheckExpiry acts once the clock is past that.
            match->SetExpiryTime(match->SessionClock() + timeout);
            if (state == kSMS_Finding)
                m_state = kSMS_Finding;
        }
    } else if (timeout > 0.0) {
        OnSearchExhausted();
    } else {
        // The next round is asked for by a message to the session, with the number one higher:
        // after attempt 2 it carries 3. m_findAttempt itself is not changed here.
        session->SendMessage(new NetMsgFindSessions(kHT_Public, uint32_t(m_findAttempt + 1)));
    }
}

// During a search only the host of the party, or of the current session if there is no party, may
// stop it; a member's call is ignored. In other states there is no such check.
void SessionManager::StopSearch() {
    if (m_state == kSMS_Finding) {
        const GameSession* owner = m_stack.FindByHostType(kHT_Party);
        if (owner == nullptr)
            owner = Current();
        if (owner == nullptr || !owner->IsHost())
            return;
    }
    if (m_lobby)
        m_lobby->StopSearching();
}

void SessionManager::OnPartyJoinFailed(uint64_t sessionId, GameSession& session, int32_t sender) {
    // The report counts only when it arrived through the session this peer hosts; one from any
    // other session is ignored.
    const GameSession* hosted = _HostedSession();
    if (hosted == nullptr || hosted->GetSessionID() != session.GetSessionID())
        return;
    GameSession* top = m_stack.Top();
    if (top == nullptr)
        return;
    if (top->GetSessionID() == sessionId) {
        // The party leaves the match it could not all join.
        if (NetSession* net = m_stack.NetSessionOf(top))
            net->OnChannelFailed(kDropReason_Lockstep);
    } else {
        // The host has moved on to another session since the sender tried, so the sender alone is
        // told the id to follow now.
        NetMsgNewSession follow(top->GetSessionID());
        session.SendToPlayer(follow, sender);
    }
}

void SessionManager::CheckExpiry() {
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i) {
        GameSession* session = m_stack.At(i);
        const double expiry = session->ExpiryTime();
        // Zero means no expiry. The comparison is strict: a session whose expiry equals its clock
        // is left until the clock has moved on.
        if (!session->IsHost() || expiry <= 0.0 || expiry >= session->SessionClock())
            continue;
        if (session->GetHostType() == kHT_PartyMatch) {
            // Outside the finding state the expiry stays set, so it is looked at again on the next
            // pass.
            if (m_state == kSMS_Finding) {
                // Declared once: the match's failure sends the party on.
                session->SetExpiryTime(0.0);
                session->SendMessage(new NetMsgMatchExpired);
            }
        } else {
            session->CheckExpiration();
        }
    }
}

// False refuses the joiner. True does not promise a seat: slot is still -1 when no party is
// stacked or no slot is free, so the caller must check both.
bool SessionManager::AssignJoinSlotForParty(GameSession& session, uint64_t partyId, int32_t slotHint, int32_t& slot) {
    slot = -1;
    const NetSession* net = m_stack.NetSessionOf(&session);
    const NetSessionInfo* description = net != nullptr ? net->Description() : nullptr;
    if (description == nullptr || description->hostType != kHT_PartyMatch)
        return session.AssignJoinSlot(partyId, slotHint, slot);
    const GameSession* party = m_stack.FindByHostType(kHT_Party);
    if (party == nullptr)
        return true;
    SetupData& setup = session.Setup();
    // An empty or open slot takes anyone, and a reserved one only its own party. An index without
    // a player entry, such as a bad hint, takes nobody.
    const auto slotTakes = [&](int32_t index, uint64_t id) {
        const PlayerSetupData* player = setup.GetPlayer(index);
        if (player == nullptr)
            return false;
        if (player->kind == kST_None || player->kind == kST_Open)
            return true;
        return player->kind == kST_Reserved && player->partyID == id;
    };
    if (partyId != 0 && partyId == party->GetSessionID()) {
        // Only a member of the host's own party may name it: its user must
        // be in the party session's player table.
        if (!IsMember(m_stack.NetSessionOf(party), net->AcceptingGuid())) {
            Trace::Printf(TT_Net, TL_Warning, "A joiner named the host's party without being in it: refused");
            return false;
        }
        // A member of the host's own party: the slot it asked for, when that
        // slot is free or reserved for the party; else the first free one.
        slot = slotTakes(slotHint, partyId) ? slotHint : setup.FindFreeSlot();
        return true;
    }
    // Slots with party id 0 are skipped. first stays true only if no slot carries a party id yet;
    // one slot with a different id is enough to refuse the joiner.
    bool first = true;
    for (uint32_t i = 0; i < setup.PlayerCount(); ++i) {
        const PlayerSetupData* player = setup.GetPlayer(int32_t(i));
        if (player == nullptr || player->partyID == 0)
            continue;
        if (player->partyID != partyId)
            return false;  // a second party is refused
        first = false;
    }
    slot = setup.FindFreeSlot();
    if (slot < 0)
        return true;
    // The first arrival with no party id on any slot sets the expiry to the present moment, so
    // CheckExpiry finds it due as soon as the clock advances. A full match has returned above and
    // keeps its expiry.
    if (first)
        session.SetExpiryTime(session.SessionClock());
    if (PlayerSetupData* player = setup.GetPlayer(slot)) {
        // The slot is marked at once, so the scan above already sees this party's id when the next
        // joiner arrives.
        player->partyID = partyId;
        player->kind = kST_Reserved;
    }
    return true;
}

// ---- The active session

void SessionManager::ActivateSession(const GameSession* target) {
    // Advertising stops before anything is popped, so that no session about to go is still
    // offered. Advertise starts it again for the target.
    if (m_lobby)
        m_lobby->StopAdvertising();
    // Sessions are popped from the top until the target is reached. A null target matches none, so
    // the whole stack is emptied; both lookups below use this when they find nothing.
    while (GameSession* top = m_stack.Top()) {
        if (top == target) {
            Advertise(*top);
            if (NetSession* net = m_stack.NetSessionOf(top))
                if (top->IsHost() && top->GetHostType() > kHT_LAN)
                    net->Registration().ApplyToLobby();
            // Only the pending state is cleared when the target is found; m_state stays, and a
            // caller that needs another one must set it.
            m_pendingState = kSMS_Idle;
            ForgetLeftSessions();
            return;
        }
        m_stack.PopTop();
    }
    m_state = m_pendingState = kSMS_Idle;
    ForgetLeftSessions();
}

void SessionManager::SetActiveSession(int32_t hostType) {
    const GameSession* session = m_stack.FindByHostType(hostType);
    if (session == nullptr)
        Trace::Printf(TT_Net, TL_Info, "No stacked session of host type %d: the stack is emptied", hostType);
    ActivateSession(session);
}

void SessionManager::SetActiveSessionByID(uint64_t sessionId) {
    const GameSession* session = m_stack.FindBySessionID(sessionId);
    if (session == nullptr)
        Trace::Printf(TT_Net, TL_Info, "No stacked session has the id %016llx: the stack is emptied",
                      static_cast<unsigned long long>(sessionId));
    ActivateSession(session);
}

// ---- Host types

void SessionManager::MutateType(int32_t hostType, bool singleTeam) {
    // The type is not changed here. The host checks the request, builds the new setup and sends it
    // as a message; ApplyHostType takes the same three values and makes the change.
    if (hostType < 0 || hostType >= kHT_NUM || (IsPlatformHostType(hostType) && !Client().IsLoggedOn()))
        return;
    GameSession* session = Current();
    NetSession* net = CurrentNet();
    if (session == nullptr || net == nullptr || net->Description() == nullptr || net->GetState() >= kNSS_Arbitrating ||
        !session->IsHost() || (m_state != kSMS_Lobby && m_state != kSMS_Starting))
        return;
    NetSessionInfo description = *net->Description();
    FillDescription(true, hostType, uint32_t(session->GetNatType()), singleTeam, description.multiplex, description);
    // Nobody is thrown out to make the type fit. Going from 8 players in 2 teams to a single team
    // leaves room for 4, so with 5 connected the request is dropped.
    if (description.maxPlayers < uint32_t(session->CountConnectedPlayers()))
        return;
    // Limits joining to the smaller size while the message is on its way. ApplyHostType sets this
    // back to 0.
    if (description.maxPlayers < session->Setup().Game().maxPlayers)
        m_maxJoinPlayers = int32_t(description.maxPlayers);
    std::unique_ptr<SetupData> setup(CreateSetupData());
    setup->ApplySessionInfo(&description);
    ConfigureSetupData(*setup, hostType);
    setup->CopyRoster(session->Setup());
    setup->Game().singleTeam = singleTeam;
    session->SendMessage(new NetMsgMutateType(uint32_t(hostType), singleTeam ? 1 : 0, *setup));
}

void SessionManager::ApplyHostType(int32_t hostType, bool singleTeam, const SetupData& setup) {
    // Cleared before any early return, so the limit set by MutateType cannot outlast the change it
    // was meant for.
    m_maxJoinPlayers = 0;
    if (m_state == kSMS_Finding)
        return;
    GameSession* session = Current();
    NetSession* net = session != nullptr ? m_stack.NetSessionOf(session) : nullptr;
    if (net == nullptr || net->Description() == nullptr)
        return;
    NetSessionInfo description = *net->Description();
    FillDescription(true, hostType, uint32_t(session->GetNatType()), singleTeam, description.multiplex, description);
    // With the same type only the description is renewed, and only before arbitration begins; the
    // setup passed in is not used.
    if (hostType == session->GetHostType()) {
        if (net->GetState() < kNSS_Arbitrating)
            net->UpdateSessionInfo(description);
        Advertise(*session);
        return;
    }
    if (!session->ApplySessionInfo(description, setup))
        return;
    Advertise(*session);
    // The state follows the type: a party belongs to kSMS_Lobby and other types to kSMS_Starting.
    // Any other state is left alone.
    if (m_state == kSMS_Lobby && hostType != kHT_Party)
        m_state = kSMS_Starting;
    else if (m_state == kSMS_Starting && hostType == kHT_Party)
        m_state = kSMS_Lobby;
}

}  // namespace Yx
