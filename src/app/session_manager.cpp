/*
 * Hosts one local session at a time on an in-process network, starts its game and steps both from
 * Update. Host builds the network and points m_session at its first peer, LaunchGame fills in the
 * setup and creates the gateway, and Update then runs the gateway before the network until the
 * session is dropped. Init has to come before Host, because Host passes on the callbacks and
 * launch flags that Init stored. The installed hooks find the manager through g_manager, so while
 * that slot is empty they report no game and no pause.
 */
#include "app/session_manager.h"

#include <algorithm>
#include <cmath>

#include "app/level_registry.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "net/net_socket.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "profile/data/game_options.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/sim_hooks.h"
#include "ui/modal_dialog.h"

namespace Yx {

YX_RTTI_DEFINE(SessionManager, RTTIObject)
YX_RTTI_DEFINE(OxilSessionManager, SessionManager)

namespace {

SessionManager* g_manager = nullptr;

// A local game has one player: the host.
constexpr int32_t kLocalPeers = 1;

bool ManagerGameSetUp() { return g_manager != nullptr && g_manager->IsGameSetUp(); }
bool ManagerGamePaused() { return g_manager != nullptr && g_manager->IsGamePaused(); }
void ManagerReleasePause() {
    if (g_manager != nullptr)
        g_manager->ReleasePause();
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

SessionManager::SessionManager() = default;

// The session goes first, while the hooks still answer for it. The hooks are read, changed and
// written back so that entries set by others survive, and a manager that never ran Init leaves
// them alone. g_manager is cleared only if it still names this object, since Set may have put
// another there.
SessionManager::~SessionManager() {
    CloseAllSessions();
    if (m_hooksInstalled) {
        SessionHooks hooks = GetSessionHooks();
        hooks.isGameSessionActive = nullptr;
        hooks.isGamePaused = nullptr;
        hooks.pumpSocket = nullptr;
        SetSessionHooks(hooks);
        ModalDialog::SetReleaseSessionPause(nullptr);
    }
    if (g_manager == this)
        g_manager = nullptr;
}

SessionManager* SessionManager::Get() { return g_manager; }

SessionManager* SessionManager::Set(SessionManager* manager) {
    SessionManager* previous = g_manager;
    // The hooks read this slot and not the manager that installed them, so a swap here redirects
    // them at once without another Init.
    g_manager = manager;
    return previous;
}

SessionManager* SessionManager::CreateByName(const String& gameType) {
    // GameType "Oxil" gives "OxilSessionManager", which has to match the class name as registered;
    // renaming the class breaks the lookup.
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
        // The object exists but is of some other type. Nobody else holds it, so it is freed here,
        // and the failed cast makes the result null.
        delete object;
    }
    return manager;
}

void SessionManager::Init(const OxilGameParams& game, const PlayerSetupParams& players, const TeamSetupParams& teams,
                          SessionManagerCallbacks* callbacks) {
    m_gameParams = game;
    m_playerParams = players;
    m_teamParams = teams;
    // Only the pointer is kept, and Host hands it to the session, so the callbacks must outlive
    // any session hosted with them. A later Init does not reach a session that is already hosted.
    m_callbacks = callbacks;
    InstallSessionHooks();
}

void SessionManager::InstallSessionHooks() {
    // Hooks are process-wide: the one manager answers them.
    SessionHooks hooks = GetSessionHooks();
    hooks.isGameSessionActive = &ManagerGameSetUp;
    hooks.isGamePaused = &ManagerGamePaused;
    hooks.pumpSocket = &ManagerPumpSocket;
    SetSessionHooks(hooks);
    ModalDialog::SetReleaseSessionPause(&ManagerReleasePause);
    m_hooksInstalled = true;
}

int32_t SessionManager::Host(int32_t kind, bool, bool) {
    // The tests run in this order, so a second Host answers Busy whatever kind it asks for and
    // leaves the existing session as it was.
    if (m_session != nullptr) {
        m_lastResult = kSessionResult_Busy;
    } else if (kind == kSessionKind_InternetLobby) {
        // No online transport exists yet, whatever the platform answers.
        m_lastResult = kSessionResult_Unavailable;
    } else if (kind != kSessionKind_Local) {
        m_lastResult = kSessionResult_UnknownKind;
    } else {
        SetupData setup;
        PlayerSetupData host;
        host.name.AppendUtf8("Player");
        host.kind = kST_Human;
        // The host's slot is taken by its human player, or the rules make
        // no player for it: no avatar, no mech, no camera.
        host.kind = kST_Human;
        setup.AppendPlayer(host);
        m_network = std::make_unique<LoopbackNetwork>(kLocalPeers, setup);
        // m_session points into the network that m_network owns, so the two have to be given up
        // together, as DropSession does.
        m_session = &m_network->Peer(0);
        m_session->SetCallbacks(m_callbacks);
        // The launch flag of background checksums: the session's sync trace.
        m_session->SetTraceSetting((m_gameParams.flags & kGameFlag_BackgroundChecksum) != 0);
        SetCurrentGameSession(m_session);
        m_lastResult = kSessionResult_Ok;
        // A new session plays the levels the data lists now.
        if (LevelRegistry* levels = LevelRegistry::Get())
            levels->LoadAll();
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
    // A session with a gateway already has its game. The refusal comes before the override is
    // read, so a rejected launch does not use it up.
    if (m_session == nullptr || m_session->Gateway() != nullptr)
        return false;
    // Zero counts as an override, since only negative values mean none. It is cleared before the
    // gateway is created, so it serves a single attempt.
    if (g_overrideLevel >= 0) {
        Trace::Printf(TT_Net, TL_Info, "Launching level %d mission %d in place of level %d", g_overrideLevel,
                      g_overrideMission, levelId);
        levelId = g_overrideLevel;
        m_session->Setup().Game().missionID = g_overrideMission;
        g_overrideLevel = g_overrideMission = -1;
    }
    // The map id is unsigned: level -1 becomes 0 here, where a plain cast would give 4294967295.
    m_session->Setup().Game().mapID = uint32_t(levelId > 0 ? levelId : 0);
    // The host's content gates hold for everybody in the game (and travel in
    // its recording): its options decide them when the game starts.
    if (const GameOptions* options = m_localProfile != nullptr ? m_localProfile->Options() : nullptr) {
        m_session->Setup().Game().goreAllowed = options->gore;
        m_session->Setup().Game().profanityAllowed = options->profanity;
    }
    m_session->SetPauseAtStart(pausedAtStart);
    return m_session->CreateGateway(0, false);
}

int32_t SessionManager::TopSessionState() const { return m_session != nullptr ? kSessionState_Ready : -1; }

GameSession* SessionManager::GetCurrentSession() const { return m_session; }

void SessionManager::DropSession() {
    if (m_session == nullptr)
        return;
    // The process-wide pointer is cleared before the network can be destroyed, so that it is not
    // left dangling. If it names another session by now, it stays.
    if (GetCurrentGameSession() == m_session)
        SetCurrentGameSession(nullptr);
    m_session->SetCallbacks(nullptr);
    // From here on the manager answers as if it had no session, even inside Update, where the
    // network itself lives on in m_retired. After that move the reset below finds an empty pointer
    // and does nothing.
    m_session = nullptr;
    // A callback inside the session's own update may leave it: the session
    // and its gateway live until that update has returned.
    if (m_updating)
        m_retired.push_back(std::move(m_network));
    m_network.reset();
}

void SessionManager::Leave(int32_t reason) {
    if (m_session != nullptr)
        Trace::Printf(TT_Net, TL_Info, "Leaving the session (reason %d)", reason);
    DropSession();
}

void SessionManager::Reset() {
    m_platform.joinPending = false;
    requestWord = 0;
    DropSession();
}

void SessionManager::CloseAllSessions() { DropSession(); }

void SessionManager::RequestPause() {
    DeterministicGateway* gateway = DeterministicGateway::Of(m_session);
    // The gateway test stands first so that m_session is read only when a gateway was found for
    // it.
    if (gateway != nullptr && m_session->ConnectedPlayerCount() <= 1)
        gateway->Pause();
}

void SessionManager::ReleasePause() {
    if (DeterministicGateway* gateway = DeterministicGateway::Of(m_session))
        gateway->Unpause(false);
}

bool SessionManager::IsGamePaused() const {
    return m_session != nullptr && m_session->Gateway() != nullptr && m_session->Gateway()->IsPaused();
}

bool SessionManager::HasLiveSession() const { return m_session != nullptr && m_session->IsActive(); }

bool SessionManager::SetNetworkTimeout(int32_t seconds) {
    if (!HasLiveSession())
        return false;
    NetSocket::Get().SetTimeout(TimeoutMsFromSeconds(seconds));
    return true;
}

void SessionManager::SetConnectionMonitoring(bool on) {
    if (HasLiveSession())
        m_session->SetConnectionMonitoring(on);
}

bool SessionManager::IsGameSetUp() const { return m_session != nullptr && m_session->Gateway() != nullptr; }

void SessionManager::SetInGame(bool inGame) {
    if (m_inGame == inGame)
        return;
    // The flag is stored before the notification, so an override of OnInGameChanged that asks
    // InGame gets the new value.
    m_inGame = inGame;
    OnInGameChanged();
}

SessionProfile* SessionManager::SetLocalProfile(SessionProfile* profile) {
    SessionProfile* previous = m_localProfile;
    m_localProfile = profile;
    return previous;
}
// The session manager's own slot: filled when the manager has a profile.
YX_SEAM("SessionManager::SetLocalProfile", "app",
        SessionManager::Get() != nullptr && SessionManager::Get()->LocalProfile() != nullptr);

void SessionManager::Update(float frameTime) {
    // A quit request is acted on here only while no game is set up; with a gateway present the
    // session goes on being updated.
    if (m_session != nullptr && m_session->QuitRequested() && m_session->Gateway() == nullptr)
        Leave(kLeaveReason_QuitRequested);
    if (m_session == nullptr)
        return;
    m_updating = true;
    if (SessionGateway* gateway = m_session->Gateway())
        gateway->Update();
    // The callbacks may have left the session.
    if (m_network != nullptr) {
        m_network->DeliverAll();
        const float ms = frameTime * 1000.0f;
        // A frame of 0.0166 s passes 16 whole milliseconds. Negative, infinite and NaN times pass
        // 0, and the cap of 4.0e9 keeps the conversion within 32 bits, whose limit is 4294967295.
        m_network->Advance(std::isfinite(ms) && ms > 0.0f ? uint32_t(std::min(ms, 4.0e9f)) : 0);
    }
    // The flag falls before the list is emptied: the sessions left during this update are
    // destroyed only now, when their own calls have returned.
    m_updating = false;
    m_retired.clear();
}

}  // namespace Yx
