#include "session/session_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/voice_chat.h"
#include "core/seam_registry.h"
#include "effects/event.h"
#include "core/trace.h"
#include "game/rules/rules_application.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "net/net_game_session.h"
#include "net/net_lobby.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_socket.h"
#include "net/net_startup.h"
#include "net/rules_level_list.h"
#include "net/session_messages.h"
#include "net/setup_data.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "platform/online/online_types.h"
#include "platform/online/platform_client.h"
#include "platform/online/platform_voice.h"
#include "game/rules/stat_list.h"
#include "profile/data/game_options.h"
#include "profile/game_profile.h"
#include "profile/profile_services.h"
#include "profile/save_storage.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_recording.h"
#include "sim/sim_hooks.h"
#include "ui/modal_dialog.h"

namespace Yx {

YX_RTTI_DEFINE(SessionManager, RTTIObject)

namespace {

SessionManager* g_manager = nullptr;

// A local game has one player: the host.
constexpr int32_t kLocalPeers = 1;

// The hooks the program's manager replaced, given back when it goes.
SessionHooks g_previousHooks{};

// Levels the list does not hold run in lock-step, as every level did.
bool LevelRunsInLockstep(uint32_t map) {
    const RulesLevelList* list = InstalledRulesLevelList();
    RulesLevelInfo level;
    return list == nullptr || map == 0 || !list->FindLevel(map, level) || level.RunsInLockstep();
}

// A platform id of the lobby (group) kind.
bool IsLobbyId(uint64_t id) { return IsValidPlatformId(id) && PlatformIdType(id) == kPlatformAccount_Group; }

bool ManagerGameSetUp() { return g_manager != nullptr && g_manager->IsGameSetUp(); }
void ManagerSimulationStep(float step) {
    if (g_manager != nullptr)
        g_manager->OnSimulationStep(step);
    else if (g_previousHooks.tickStep != nullptr)
        g_previousHooks.tickStep(step);
}
bool ManagerGamePaused() { return g_manager != nullptr && g_manager->IsGamePaused(); }
void ManagerReleasePause() {
    if (g_manager != nullptr)
        g_manager->ReleasePause();
}
// The effects' gore filter reads the local profile's option.
bool ManagerGoreOption(bool& goreOn) {
    GameProfile* profile = g_manager != nullptr ? g_manager->LocalProfile() : nullptr;
    const GameOptions* options = profile != nullptr ? profile->Options() : nullptr;
    if (options == nullptr)
        return false;
    goreOn = options->gore;
    return true;
}

// A game is left only once the profile's pending writes are on disk.
void ManagerWaitForSaves() {
    if (GameProfile* profile = GameProfile::GetLocal())
        if (SaveStorage* storage = profile->Storage())
            storage->Flush();
}

// After each Game tick: counted, so that the socket's service thread sends
// no keep-alives while the simulation runs.
void ManagerPumpSocket() {
    if (NetSocket* socket = NetSocket::Current()) {
        OsLock lock(socket->Lock());
        socket->KeepAlive(true);
    }
}

}  // namespace

SessionManager::SessionManager()
    : m_notifierCallbacks(std::make_unique<NetNotifierCallbackImpl>(*this)),
      m_profileCallbacks(std::make_unique<GameProfileCallbackImpl>(*this)) {}

SessionManager::~SessionManager() {
    CloseAllSessions();
    m_lobby.reset();
    m_joinListener.reset();
    DestroyVoiceChat();
    if (m_hooksInstalled)
        RemoveSessionHooks();
    if (m_ownProfile && GameProfile::GetLocal() == m_ownProfile.get())
        GameProfile::SetLocal(nullptr);
    if (m_processManager)
        SetCurrentSetupFlags(0);
    if (g_manager == this)
        g_manager = nullptr;
}

SessionManager* SessionManager::Get() { return g_manager; }

SessionManager* SessionManager::Set(SessionManager* manager) {
    SessionManager* previous = g_manager;
    g_manager = manager;
    return previous;
}

SessionManager* SessionManager::CreateByName(const String& gameType) {
    const String typeName = String::Concat(gameType, String("SessionManager"));
    RTTIObject* object = TypeRegistry::CreateDataObject(typeName.CStr());
    if (object == nullptr) {
        Trace::Printf(TT_Net, TL_Error, "No session manager type '%s': the game runs without sessions",
                      typeName.CStr());
        return nullptr;
    }
    SessionManager* manager = RTTICast<SessionManager>(object);
    if (manager == nullptr) {
        Trace::Printf(TT_Net, TL_Error, "'%s' is not a session manager", typeName.CStr());
        delete object;
    }
    return manager;
}

void SessionManager::Attach(PlatformClient& client, NetSocket& socket) {
    m_client = &client;
    m_socket = &socket;
    m_processManager = false;
}

NetSocket& SessionManager::Socket() { return m_socket != nullptr ? *m_socket : NetSocket::Get(); }

PlatformClient& SessionManager::Client() { return m_client != nullptr ? *m_client : PlatformClient::Get(); }

void SessionManager::Init(const OxilGameParams& game, const Yx::PlayerSetupParams& players,
                          const Yx::TeamSetupParams& teams, SessionManagerCallbacks* callbacks) {
    m_callbacks = callbacks;
    m_gameParams = game;
    m_playerParams = players;
    m_teamParams = teams;
    if (!m_sessionCallbacks)
        m_sessionCallbacks = std::make_unique<GameSessionCallbackImpl>(*this);
    if (!m_processManager && game.gameTimeout > 0)
        Socket().SetTimeout(TimeoutMsFromSeconds(game.gameTimeout));
    if (!m_joinListener)
        m_joinListener = std::make_unique<NetJoinRequestListener>(Client(), m_notifierCallbacks.get());
    // The profile reads whether this game may save (kSetupFlag_NoSaves) as
    // it is made.
    if (m_processManager)
        SetCurrentSetupFlags(uint32_t(game.flags));
    // The profile lives from here until the manager goes.
    CreateProfileFor(0, true, false);
    OnInit();
    if (m_processManager)
        InstallSessionHooks();
}

void SessionManager::ToggleGameFlags(int32_t bits) {
    m_gameParams.flags ^= bits;
    if (m_processManager)
        SetCurrentSetupFlags(uint32_t(m_gameParams.flags));
}

void SessionManager::InstallSessionHooks() {
    // Hooks are process-wide: the one manager answers them.
    SessionHooks hooks = GetSessionHooks();
    // A second manager finds the first one's hooks: what they replaced
    // stays the previous, never the manager's own step (which would then
    // call itself once no manager is left).
    if (hooks.tickStep != &ManagerSimulationStep)
        g_previousHooks = hooks;
    hooks.isGameSessionActive = &ManagerGameSetUp;
    hooks.isGamePaused = &ManagerGamePaused;
    hooks.pumpSocket = &ManagerPumpSocket;
    hooks.tickStep = &ManagerSimulationStep;
    SetSessionHooks(hooks);
    ModalDialog::SetReleaseSessionPause(&ManagerReleasePause);
    m_previousSavesWait = SetPendingSavesWait(&ManagerWaitForSaves);
    m_previousGoreSource = SetGoreOptionSource(&ManagerGoreOption);
    m_hooksInstalled = true;
}

void SessionManager::RemoveSessionHooks() {
    SessionHooks hooks = GetSessionHooks();
    hooks.isGameSessionActive = nullptr;
    hooks.isGamePaused = nullptr;
    hooks.pumpSocket = nullptr;
    if (hooks.tickStep == &ManagerSimulationStep)
        hooks.tickStep = g_previousHooks.tickStep;
    SetSessionHooks(hooks);
    ModalDialog::SetReleaseSessionPause(nullptr);
    SetPendingSavesWait(m_previousSavesWait);
    SetGoreOptionSource(m_previousGoreSource);
    m_hooksInstalled = false;
}

void SessionManager::PublishCurrentSession() {
    if (!m_processManager)
        return;
    // While a game runs the world asks about the session that runs it.
    GameSession* session = m_ticking != nullptr ? m_ticking : GetCurrentSession();
    if (GetCurrentGameSession() != session)
        SetCurrentGameSession(session);
}

// ---- Sessions

std::unique_ptr<NetGameSession> SessionManager::NewNetGameSession(NetSocket& socket, PlatformClient& client,
                                                                  uint64_t user) {
    return std::make_unique<NetGameSession>(socket, client, user);
}

std::unique_ptr<LoopbackNetwork> SessionManager::NewLocalNetwork(int32_t peers, const SetupData& setup) {
    return std::make_unique<LoopbackNetwork>(peers, setup);
}

int32_t SessionManager::Host(int32_t kind, bool, bool) {
    if (m_stack.CountSessions() != 0) {
        m_lastResult = kSessionResult_Busy;
    } else if (kind == kSessionKind_InternetLobby) {
        // A private platform lobby over the network; its answer is kept.
        m_lastResult = CreateSession(kHT_Private, false, false);
    } else if (kind == kSessionKind_LocalNetwork) {
        m_lastResult = CreateSession(kHT_LAN, false, false);
    } else if (kind != kSessionKind_Local) {
        m_lastResult = kSessionResult_UnknownKind;
    } else {
        SetupData setup;
        PlayerSetupData host;
        host.name.AppendUtf8("Player");
        // The host's slot is taken by its human player, or the rules make
        // no player for it: no avatar, no mech, no camera.
        host.kind = kST_Human;
        setup.AppendPlayer(host);
        std::unique_ptr<LoopbackNetwork> network = NewLocalNetwork(kLocalPeers, setup);
        GameSession& session = network->Peer(0);
        // The manager hears of its levels' ends as of a network session's.
        if (!m_sessionCallbacks)
            m_sessionCallbacks = std::make_unique<GameSessionCallbackImpl>(*this);
        session.SetSessionCallbacks(m_sessionCallbacks.get());
        session.SetCallbacks(m_callbacks);
        // The launch flag of background checksums: the session's sync trace.
        session.SetTraceSetting((m_gameParams.flags & kGameFlag_BackgroundChecksum) != 0);
        m_stack.PushLocal(std::move(network), 0);
        // The local player's slot takes the profile's record (name, options,
        // extended record) as a network peer's does on its first contact:
        // the rules read the medals, experience and loadout from there.
        if (GameProfile::GetLocal() != nullptr)
            session.BroadcastPlayerData(-1);
        m_state = kSMS_Hosting;
        m_pendingState = kSMS_Idle;
        PublishCurrentSession();
        m_lastResult = kSessionResult_Ok;
    }
    if (m_lastResult != kSessionResult_Ok)
        Trace::Printf(TT_Net, TL_Info, "Hosting a session of kind %d failed (%d)", kind, m_lastResult);
    return m_lastResult;
}

namespace {
// Main thread only; -1: no override.
int32_t g_overrideLevel = -1;
int32_t g_overrideMission = -1;
}  // namespace

void SessionManager::OverrideNextLaunch(int32_t levelId, int32_t missionId) {
    g_overrideLevel = levelId;
    g_overrideMission = missionId;
}

bool SessionManager::LaunchGame(int32_t levelId, bool pausedAtStart) {
    GameSession* session = Current();
    if (session == nullptr || session->Gateway() != nullptr)
        return false;
    if (g_overrideLevel >= 0) {
        Trace::Printf(TT_Net, TL_Info, "Launching level %d mission %d in place of level %d", g_overrideLevel,
                      g_overrideMission, levelId);
        levelId = g_overrideLevel;
        session->Setup().Game().missionID = g_overrideMission;
        g_overrideLevel = g_overrideMission = -1;
    }
    session->Setup().Game().mapID = uint32_t(levelId > 0 ? levelId : 0);
    // The host's content gates hold for everybody in the game (and travel in
    // its recording): its options decide them when the game starts.
    GameProfile* profile = GameProfile::GetLocal();
    if (const GameOptions* options = profile != nullptr ? profile->Options() : nullptr) {
        session->Setup().Game().goreAllowed = options->gore;
        session->Setup().Game().profanityAllowed = options->profanity;
    }
    // A level without lock-step (the lobby) starts at once, its Game world
    // ticking from the session's frames; a playback always needs the
    // gateway, whose recording names the level.
    const RecordingSettings& recording = GetRecordingSettings();
    if (!LevelRunsInLockstep(session->Setup().Game().mapID) && recording.mode != kRecordingPlayback) {
        if (recording.mode == kRecordingRecord)
            Trace::Printf(TT_Net, TL_Info, "Level %d runs without lock-step: nothing of it is recorded", levelId);
        StartGame(false);
        return m_ticking == session;
    }
    session->SetPauseAtStart(pausedAtStart);
    // The session that starts the game ticks its rules until it is left.
    m_ticking = session;
    PublishCurrentSession();
    if (session->CreateGateway(0, false))
        return true;
    m_ticking = nullptr;
    return false;
}

int32_t SessionManager::TopSessionState() const {
    const GameSession* top = m_stack.Top();
    if (top == nullptr)
        return -1;
    const int32_t state = top->NetworkSessionState();
    if (state < 0 || state >= kNSS_Lobby)
        return state == kNSS_Dropped ? kSessionState_Failed : kSessionState_Ready;
    return state == kNSS_Failed ? kSessionState_Failed : state;
}

namespace {
// A local session has no network session: it is live while it exists.
bool IsLiveSession(const GameSession& session) {
    const int32_t state = session.NetworkSessionState();
    return state < 0 || state >= kNSS_Lobby;
}
}  // namespace

GameSession* SessionManager::_HostedSession() const { return m_stack.CountSessions() > 1 ? m_stack.At(0) : nullptr; }

GameSession* SessionManager::_TopLiveSession() const {
    for (int32_t i = m_stack.TopIndex(); i >= 0; --i)
        if (IsLiveSession(*m_stack.At(i)))
            return m_stack.At(i);
    return nullptr;
}

GameSession* SessionManager::GetCurrentSession() const {
    if (m_state == kSMS_Hosting || m_state == kSMS_Finding)
        if (GameSession* hosted = _HostedSession())
            return hosted;
    return _TopLiveSession();
}

NetSession* SessionManager::CurrentNet() const {
    GameSession* session = Current();
    return session != nullptr ? m_stack.NetSessionOf(session) : nullptr;
}

void SessionManager::ForgetLeftSessions() {
    if (m_ticking == nullptr)
        return;
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i)
        if (m_stack.At(i) == m_ticking)
            return;
    m_ticking = nullptr;
}

void SessionManager::DropSession() {
    m_stack.LeaveAll();
    ForgetLeftSessions();
    if (m_processManager && GetCurrentGameSession() != nullptr)
        SetCurrentGameSession(nullptr);
    if (!m_updating)
        m_stack.DeleteLeft();
}

void SessionManager::Leave(int32_t reason) {
    if (m_stack.CountSessions() != 0)
        Trace::Printf(TT_Net, TL_Info, "Leaving the session (reason %d)", reason);
    DropSession();
    m_state = m_pendingState = kSMS_Idle;
}

void SessionManager::CloseAllSessions() {
    DropSession();
    m_state = m_pendingState = kSMS_Idle;
}

// ---- Pause

void SessionManager::RequestPause() {
    GameSession* session = Current();
    if (session == nullptr || session->ConnectedPlayerCount() > 1)
        return;
    // A game already running pauses now; one still starting when it runs.
    DeterministicGateway* gateway = DeterministicGateway::Of(session);
    if (gateway != nullptr && (session->SimulationStarted() || gateway->IsRunning()))
        gateway->Pause();
    else
        session->RequestPause();
}

void SessionManager::ReleasePause() {
    if (DeterministicGateway* gateway = DeterministicGateway::Of(Current()))
        gateway->Unpause(false);
}

bool SessionManager::IsGamePaused() const {
    const GameSession* session = GetCurrentSession();
    return session != nullptr && session->Gateway() != nullptr && session->Gateway()->IsPaused();
}

bool SessionManager::HasLiveSession() const {
    const GameSession* session = GetCurrentSession();
    return session != nullptr && session->IsActive();
}

bool SessionManager::SetNetworkTimeout(int32_t seconds) {
    if (!HasLiveSession())
        return false;
    Socket().SetTimeout(TimeoutMsFromSeconds(seconds));
    return true;
}

void SessionManager::SetConnectionMonitoring(bool on) {
    if (HasLiveSession())
        Current()->SetConnectionMonitoring(on);
}

bool SessionManager::IsGameSetUp() const {
    // The session that started the game, whichever is current this frame;
    // a level without lock-step is set up while its rules run.
    const GameSession* session = m_ticking != nullptr ? m_ticking : GetCurrentSession();
    return session != nullptr && (session->Gateway() != nullptr || session->RunsGame());
}

void SessionManager::SetInGame(bool inGame) {
    if (m_inGame == inGame)
        return;
    m_inGame = inGame;
    OnInGameChanged();
}

GameProfile* SessionManager::LocalProfile() const { return GameProfile::GetLocal(); }

std::unique_ptr<GameProfile> SessionManager::CreateProfile(int32_t userIndex) {
    return std::make_unique<GameProfile>(userIndex, m_profileCallbacks.get());
}

void SessionManager::CreateProfileFor(int32_t userIndex, bool, bool) {
    if (GameProfile* profile = GameProfile::GetLocal()) {
        profile->SetUserIndex(userIndex);
        return;
    }
    if (!m_processManager)
        return;
    m_ownProfile = CreateProfile(userIndex);
    GameProfile::SetLocal(m_ownProfile.get());
    // Loads the options, saves and statistics, and applies the options.
    m_ownProfile->Init(0, 0, 0, 0, true);
    m_localUserIndex = userIndex;
    OnProfileCreated();
}

// ---- Queries

int32_t SessionManager::GetLocalPlayerIndex() const {
    const GameSession* session = GetCurrentSession();
    return session != nullptr ? session->GetLocalPlayerIndex() : -1;
}

int32_t SessionManager::CountConnectedPlayers() const {
    const GameSession* session = GetCurrentSession();
    return session != nullptr ? session->CountConnectedPlayers() : 0;
}

bool SessionManager::IsHostOfCurrent() const {
    const GameSession* session = GetCurrentSession();
    return session != nullptr && session->IsHost();
}

uint64_t SessionManager::GetSessionIDByHostType(int32_t hostType) {
    GameSession* session = m_stack.FindByHostType(hostType);
    const NetSession* net = session != nullptr ? m_stack.NetSessionOf(session) : nullptr;
    if (net == nullptr || net->Description() == nullptr)
        return 0;
    return session->GetSessionID();
}

// ---- The current session for the lock-step layer

void SessionManager::SendToCurrent(NetMessage& message) {
    if (NetSession* net = CurrentNet())
        net->SendMessage(message);
}

void SessionManager::DropFromCurrent(int32_t player) {
    if (NetSession* net = CurrentNet())
        net->DropPlayer(player, kDropReason_Lockstep);
}

void SessionManager::RequestLateJoinSyncOnCurrent() {
    if (GameSession* session = Current())
        session->RequestLateJoinSync();
}

int32_t SessionManager::CurrentHostInputDelay() {
    GameSession* session = Current();
    return session != nullptr && CurrentNet() != nullptr ? session->HostInputDelay() : 0;
}

int32_t SessionManager::CurrentLocalInputDelay() {
    GameSession* session = Current();
    return session != nullptr && CurrentNet() != nullptr ? session->LocalInputDelay() : 0;
}

uint64_t SessionManager::GetCurrentSyncID() const {
    const NetSession* net = CurrentNet();
    return net != nullptr && net->Description() != nullptr ? net->Description()->syncId : 0;
}

// ---- Every stacked session

void SessionManager::LeaveGameAll() {
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i)
        m_stack.At(i)->LeaveGame();
}

void SessionManager::ClearAllReady() {
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i) {
        SetupData& setup = m_stack.At(i)->Setup();
        for (uint32_t p = 0; p < setup.PlayerCount(); ++p)
            if (PlayerSetupData* player = setup.GetPlayer(int32_t(p)))
                player->ready = false;
    }
}

void SessionManager::UpdateSocketRate() {
    const GameSession* session = GetCurrentSession();
    if (session == nullptr || m_stack.NetSessionOf(session) == nullptr)
        return;
    const bool crowded = session->NetworkSessionState() > kNSS_Arbitrating && session->CountConnectedPlayers() >= 5;
    Socket().SetSendRateDivisor(crowded ? 2 : 1);
}

SetupData* SessionManager::CreateSetupData() {
    return new SetupData(uint32_t(std::max(m_gameParams.maxPlayers, 1)), uint32_t(std::max(m_gameParams.maxTeams, 1)));
}

// ---- Games

void SessionManager::CompactAllPlayers() {
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i) {
        int32_t index = 0;
        for (int32_t kind : {int32_t(kST_Human), int32_t(kST_ActiveAI), int32_t(kST_PassiveAI)})
            m_stack.At(i)->CompactPlayers(kind, index);
    }
}

void SessionManager::StartGame(bool compactPlayers) {
    GameSession* session = Current();
    if (session == nullptr || (session->Rules() != nullptr && session->Gateway() == nullptr))
        return;
    if (NetSession* net = CurrentNet())
        net->SetMultiplex(true);
    if (compactPlayers)
        CompactAllPlayers();
    m_ticking = session;
    PublishCurrentSession();
    if (m_callbacks != nullptr)
        m_callbacks->OnGameStarted(*session);
    SetInGame(true);
    session->SendMessage(new NetMsgReady(1));
}

void SessionManager::EnterMatch() {
    if (m_lobby)
        m_lobby->StopAdvertising();
    CompactAllPlayers();
    // Every session not yet in game goes in game.
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i) {
        GameSession* session = m_stack.At(i);
        if (session->NetworkSessionState() == kNSS_InGame)
            continue;
        if (NetSession* net = m_stack.NetSessionOf(session)) {
            net->Registration().SetInGame(true);
            if (session->IsHost() && session->GetHostType() > kHT_LAN)
                net->Registration().ApplyToLobby();
        }
        session->EnterMatch();
    }
}

void SessionManager::StartLockstep(int32_t inputDelay) {
    GameSession* session = Current();
    if (session == nullptr)
        return;
    if (NetSession* net = CurrentNet()) {
        Socket().CompactSlots();
        net->SetMultiplex(false);
    }
    UpdateAllVoiceFlags();
    UpdateSocketRate();
    m_ticking = session;
    PublishCurrentSession();
    if (!session->StartGateway(inputDelay)) {
        Trace::Printf(TT_Net, TL_Error, "The session's gateway could not start");
        m_ticking = nullptr;
    }
}

void SessionManager::StartSimulation() {
    if ((m_gameParams.flags & kGameFlag_Telemetry) != 0) {
        m_telemetryTimer = kTelemetryPeriod;
        m_telemetryTime = LocalTimeNow();
    }
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i) {
        GameSession* session = m_stack.At(i);
        // A level without lock-step comes into play here, as a gateway's
        // countdown puts its level in play: the application hears it once.
        if (session == m_ticking && session->Gateway() == nullptr && session->RunsGame()) {
            session->OnInPlay();
            continue;
        }
        session->StartSimulation();
        // The application hears of a running level once, from its session.
        if (m_ticking == nullptr)
            session->SessionCallbacks().OnSimulationStarted(*session);
    }
}

void SessionManager::OnSimulationStep(float step) {
    // The rules of the session that started the game, whichever session is
    // current this frame.
    GameSession* session = m_ticking;
    if (session == nullptr || !session->RunsGame())
        return;
    SessionRules* rules = session->Rules();
    if (rules == nullptr)
        return;
    rules->Tick(step);
    if (ShouldPauseSimulation())
        rules->Pause();
}

bool SessionManager::ShouldPauseSimulation() const {
    const GameSession* session = m_ticking != nullptr ? m_ticking : GetCurrentSession();
    if (session == nullptr || session->IsMultiplayer())
        return false;
    // A replay pauses where its recording's pause inputs say, never where
    // this window's focus or menus are now.
    const DeterministicGateway* gateway = DeterministicGateway::Of(session);
    if (gateway != nullptr && gateway->IsPlayback())
        return false;
    return m_pauseSource != nullptr ? m_pauseSource() : GetRulesApplication().ShouldPauseGame();
}

void SessionManager::EndSession(int32_t reason) {
    const GameSession* current = GetCurrentSession();
    if ((m_gameParams.flags & kGameFlag_Telemetry) != 0 && current != nullptr &&
        current->NetworkSessionState() == kNSS_InGame)
        WriteTelemetryLog();
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i)
        m_stack.At(i)->CloseGame(reason);
    UpdateAllVoiceFlags();
    if (reason != 0 && reason != 4)
        if (GameProfile* profile = GameProfile::GetLocal()) {
            profile->AppendMatch(StatStore::Game(), StatStore::Teams(), StatStore::Players());
            profile->RefreshOwnStats();
        }
    // The local statistics go to everybody of every stacked session.
    BroadcastPlayerDataAll(4);
}

void SessionManager::BroadcastPlayerDataAll(int32_t mask) {
    if (GameProfile::GetLocal() == nullptr)
        return;
    // Every stacked session, a local game's among them: its loopback peer
    // applies the data to the local player's own slot.
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i)
        m_stack.At(i)->BroadcastPlayerData(mask);
}

// ---- Reset

void SessionManager::ClearPending() {
    m_searchResultIndex = -1;
    m_joiningByID = false;
    if (m_resetMode != 4)
        m_resetMode = kResetMode_None;
    m_lastUnconnected = -1;
    m_findAttempt = 0;
    m_maxJoinPlayers = 0;
    EndSession(m_endPending ? 4 : 0);
    m_lobby.reset();
    m_endPending = false;
}

bool SessionManager::NetworkLevelLeft() const {
    const GameSession* session = Current();
    return session != nullptr && session->Rules() == nullptr && session->Gateway() == nullptr &&
           m_stack.NetSessionOf(session) != nullptr;
}

void SessionManager::OnGameEnded(GameSession& session) {
    // A level relaunched or a match left for the lobby: the session goes
    // back to its lobby and sends its ready, and the host launches the next
    // level once everybody's ready came back. Not within the session's own
    // tick, which reported the end.
    if (m_returnToLobby && m_stack.NetSessionOf(&session) != nullptr)
        m_returnPending = true;
}

GameSession* SessionManager::LeaveForReset() {
    GameSession* session = Current();
    if (session == nullptr || session->GetHostType() != kHT_PartyMatch)
        return session;
    // A match the party is still launching is kept.
    if (m_state == kSMS_Starting && session->NetworkSessionState() < kNSS_InGame)
        return session;
    const NetSession* net = m_stack.NetSessionOf(session);
    if (net != nullptr && net->GetReason() == 0 && m_state == kSMS_Finding) {
        if (GameSession* party = m_stack.FindByHostType(kHT_Party))
            party->SendMessage(new NetMsgStopFind);
        m_returnToLobby = true;
    }
    SetActiveSession(kHT_Party);
    m_state = kSMS_Lobby;
    return Current();
}

void SessionManager::ResetTeardown() {
    m_returnToLobby = false;
    if (m_resetMode == kResetMode_None) {
        DropSession();
        DestroyVoiceChat();
        OnShutdownSessions();
        m_state = m_pendingState = kSMS_Idle;
        // Every connection and owner of the socket goes; the socket object
        // stays, as the left sessions hold it until they are deleted.
        if (NetSocket* socket = m_socket != nullptr ? m_socket : NetSocket::Current())
            socket->CloseAll();
        ++m_socketResets;
    }
    if (m_requestedProfile != -1) {
        if (m_profileSwitchPending && !SelectProfile(m_requestedProfile)) {
            m_requestedProfile = -1;
            return;
        }
        m_profileSwitchPending = false;
        // The requested lobby is looked up once; a foreign or malformed
        // id names no lobby and is dropped.
        uint64_t lobby = m_platform.lobbyToJoin;
        if (lobby == 0 && m_joinListener)
            lobby = m_joinListener->RequestedLobby();
        m_platform.lobbyToJoin = 0;
        if (m_joinListener)
            m_joinListener->SetRequestedLobby(0);
        if (lobby != 0 && !IsLobbyId(lobby)) {
            Trace::Printf(TT_Net, TL_Warning, "The lobby to join (%016llx) is not a lobby: ignored",
                          static_cast<unsigned long long>(lobby));
        } else if (lobby != 0 && EnsureLobby(kHT_Private) && m_lobby->QueryLobbyRef(&lobby)) {
            m_joiningByID = true;
            m_resetMode = kResetMode_Joined;
            // The front end waits for the joined lobby instead of hosting.
            requestWord = kRequestWord_Join;
            Trace::Printf(TT_Net, TL_Info, "Joining the lobby %016llx", static_cast<unsigned long long>(lobby));
        } else if (lobby != 0) {
            Trace::Printf(TT_Net, TL_Warning, "The lobby %016llx cannot be looked up: not joined",
                          static_cast<unsigned long long>(lobby));
        }
        m_requestedProfile = -1;
    } else if (m_restartRequested) {
        m_restartRequested = false;
        m_resetMode = kResetMode_Restart;
    }
}

void SessionManager::Reset() {
    requestWord = 0;
    ClearPending();
    if (m_requestedProfile == -1) {
        if (GameSession* session = LeaveForReset()) {
            if (_HostedSession() != nullptr) {
                m_stack.RemoveBottom();
                ForgetLeftSessions();
                m_resetMode = kResetMode_Joined;
            } else if (m_returnToLobby) {
                session->ReturnToLobby();
                if (session->IsHost())
                    Advertise(*session);
                m_resetMode = kResetMode_PartyLobby;
                UpdateSocketRate();
                session->SendMessage(new NetMsgReady(1));
            }
        }
    }
    ResetTeardown();
    PublishCurrentSession();
}

// ---- Failures

bool SessionManager::ShowError(const char* title, const char* text) {
    ++m_errorsShown;
    Trace::Printf(TT_Net, TL_Info, "Session error shown: %s", text != nullptr ? text : "");
    ModalDialog* dialog = ModalDialog::GameDialog();
    if (dialog == nullptr)
        return false;
    dialog->Display(title, text, kSessionDialogModeOk);
    return true;
}

void SessionManager::CheckSessionFailures() {
    GameSession* top = m_stack.Top();
    NetSession* net = top != nullptr ? m_stack.NetSessionOf(top) : nullptr;
    if (net != nullptr && (net->GetState() == kNSS_Failed || net->GetState() == kNSS_Dropped)) {
        const int32_t reason = net->GetReason();
        const bool gameRuns = (top->Gateway() != nullptr && top->Gateway()->IsRunning()) ||
                              (top->Rules() != nullptr && top->Gateway() == nullptr);
        GameSession* hosted = _HostedSession();
        const bool signedOut = top->GetHostType() > kHT_None && !Client().IsLoggedOn();
        if (gameRuns) {
            // Only this peer leaves its game; the others learn of it through
            // their network session and drop the player in lock-step.
            if (!top->IsQuitting()) {
                ShowError(SessionTextByName("kLC_TitleError"), GetSessionErrorText(reason, top->GetNatType()));
                top->EndGame(false, false);
            }
        } else if (hosted != nullptr && hosted != top) {
            // A party member's match failed: back to the party's search.
            const uint64_t failedId = top->GetSessionID();
            SetActiveSessionByID(hosted->GetSessionID());
            m_state = kSMS_Finding;
            m_stack.RefreshRegistrations();
            if (hosted->IsHost()) {
                if (reason != kNSR_Expired) {
                    if (m_lobby && m_searchResultIndex >= 0)
                        m_lobby->RemoveResult(uint32_t(m_searchResultIndex));
                    FindNext();
                } else {
                    hosted->SendMessage(new NetMsgFindSessions(kHT_PartyMatch, uint32_t(m_findAttempt + 1)));
                }
            } else {
                hosted->SendMessage(new NetMsgJoinFailed(failedId));
            }
        } else {
            if (m_state == kSMS_Hosting)
                m_lastJoinResult = signedOut ? kJoinResult_SignedOut : reason;
            else
                ShowError(SessionTextByName("kLC_TitleError"), signedOut
                                                                   ? SessionTextByName("kLC_LinkDisconnectPS3")
                                                                   : GetSessionErrorText(reason, top->GetNatType()));
            Reset();
        }
    }
    if (m_lastJoinResult != 0 && m_lastJoinResult != kJoinResult_Quiet) {
        if (m_state != kSMS_Finding)
            ShowError(SessionTextByName("kLC_TitleError"), GetSessionErrorText(m_lastJoinResult, 0));
        m_lastJoinResult = 0;
    }
}

// ---- The frame

void SessionManager::Update(float frameTime) {
    const double dt = std::isfinite(frameTime) && frameTime > 0.0f ? double(frameTime) : 0.0;
    CheckSessionFailures();
    // A join asked for at start-up waits for the platform's log-on: the
    // lobby can be looked up only then.
    if (m_platform.joinPending && (m_platform.lobbyToJoin == 0 || Client().IsLoggedOn())) {
        m_platform.joinPending = false;
        OnJoinRequested(0);
    }
    Client().RunCallbacks();
    if (m_voice) {
        m_voice->Update(float(dt));
        SendCapturedVoice();
    }
    if (GameProfile* profile = GameProfile::GetLocal())
        profile->Update(dt);
    UpdateSystemNotice();
    // A local session marked to quit outside a game is left.
    if (GameSession* top = m_stack.Top())
        if (top->QuitRequested() && top->Gateway() == nullptr && m_stack.LocalNetworkOf(top) != nullptr)
            Leave(kLeaveReason_QuitRequested);
    if (m_stack.CountSessions() != 0 || m_stack.PendingDeletions() != 0) {
        if (m_stack.NetSessionCount() != 0)
            Socket().Update(dt);
        m_updating = true;
        m_stack.TickAll(dt);
        m_updating = false;
        ForgetLeftSessions();
        // A level left for the lobby: its end was reported here, or (a
        // gateway's quit reaches only the application) its level is gone.
        if (m_returnPending || (m_returnToLobby && NetworkLevelLeft())) {
            m_returnPending = false;
            if (m_returnToLobby)
                Reset();
        }
        PruneVoice();
        CheckExpiry();
        if (m_levelReady) {
            m_unconnectedTimer -= dt;
            if (m_unconnectedTimer <= 0.0)
                CheckUnconnected();
        }
    }
    if (m_lobby)
        m_lobby->Update(dt);
    if (m_voice)
        PlayReceivedVoice();
    if (m_sleepMilliseconds != 0) {
        ++m_sleeps;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_sleepMilliseconds));
    }
    const GameSession* current = GetCurrentSession();
    if (current != nullptr && current->NetworkSessionState() == kNSS_InGame &&
        (m_gameParams.flags & kGameFlag_Telemetry) != 0) {
        m_telemetryTimer -= dt;
        if (m_telemetryTimer <= 0.0)
            WriteTelemetryLog();
    }
    PublishCurrentSession();
    OnUpdate(frameTime);
}

}  // namespace Yx
