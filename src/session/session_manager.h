// SessionManager: the game's sessions as the application sees them. It is
// made by type name (the configuration's GameType followed by
// "SessionManager"), holds the stack of game sessions and the current one,
// hosts, joins and leaves them, starts their games with or without
// lock-step, shows the player why a session failed, resets, and passes the
// life of a game (started, running, ended, paused, unpaused) to the
// callbacks the application hands it.
//
// Local play (host type 0) runs on the in-process transport; every other
// host type runs a game session over a network session on the manager's
// socket and platform client. The session messages and callbacks reach the
// manager through SessionManagerView, never through a global, so tests may
// run several managers in one process; only the program's manager (Get)
// installs the process's hooks and current-session slot.
//
// The rules ticked by the Game world are those of the session that started
// the running game (held from StartGame or StartLockstep until that
// session's game is left), whatever the current-session rule answers in a
// frame: a search or lobby event on one peer must not change which rules
// tick there.
//
// Threading: main thread; the callbacks run inside Update.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "net/game_session.h"
#include "net/game_session_callbacks.h"
#include "net/session_manager_view.h"
#include "object/reflection/rtti_object.h"
#include "session/game_setup_records.h"
#include "session/session_callbacks.h"
#include "session/session_stack.h"

namespace Yx {

class LoopbackNetwork;
class NetGameSession;
class NetJoinRequestListener;
class NetLobby;
class NetMessage;
class NetSession;
class NetSocket;
struct NetSessionInfo;
class PlatformClient;
class PlatformVoice;
class GameProfile;
class VoiceChat;
struct GameOptions;

// The platform's requests to the game: a lobby to join once the manager
// can.
struct PlatformCallbackRecord {
    uint64_t lobbyToJoin = 0;
    bool joinPending = false;
};

// The session kinds the front end hosts.
enum SessionKind : int32_t {
    kSessionKind_Local = 0,
    kSessionKind_LocalNetwork = 1,
    kSessionKind_InternetLobby = 3,
};

// Host and join results.
enum SessionResult : int32_t {
    kSessionResult_Ok = 0,
    kSessionResult_Unavailable = 1,  // the platform is not available
    kSessionResult_Busy = 2,         // a session is already hosted or joined
    kSessionResult_UnknownKind = 3,
};

// Host, join and search answers the manager itself gives (the others are
// the network session's reasons).
inline constexpr int32_t kJoinResult_NoLobby = 2;
inline constexpr int32_t kJoinResult_SignedOut = 4;
inline constexpr int32_t kJoinResult_NotLoggedOn = 5;
// Shown to nobody: the player chose it.
inline constexpr int32_t kJoinResult_Quiet = 6;
inline constexpr int32_t kJoinResult_NoDescription = 11;
// The reason a player is dropped with by the lock-step layer.
inline constexpr int32_t kDropReason_Lockstep = 24;

// The mode of the manager's dialogs with one button.
inline constexpr int32_t kSessionDialogModeOk = 1;

// A session's network state.
inline constexpr int32_t kSessionState_Failed = 4;
inline constexpr int32_t kSessionState_Ready = 5;
// The request word's values (the front end's own).
inline constexpr int32_t kRequestWord_Start = 1;
inline constexpr int32_t kRequestWord_Join = 2;

// Why the manager leaves a session.
inline constexpr int32_t kLeaveReason_QuitRequested = 1;
inline constexpr int32_t kLeaveReason_AloneInMatch = 4;

// What a reset leaves for the application to do.
enum SessionResetMode : int32_t {
    kResetMode_None = 0,
    kResetMode_Restart = 1,     // host anew
    kResetMode_Joined = 2,      // a session is being joined
    kResetMode_PartyLobby = 3,  // the party went back to its lobby
};

// The local time of the telemetry log's name.
struct SessionLocalTime {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class SessionManager : public RTTIObject, public SessionManagerView {
    YX_RTTI_DECLARE(SessionManager)
public:
    SessionManager();
    ~SessionManager() override;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // The process's manager, null when none.
    static SessionManager* Get();
    // Answers the previous one; the slot does not own the manager.
    static SessionManager* Set(SessionManager* manager);
    // A new manager of the type named gameType + "SessionManager"; null
    // (logged) when no such type exists or it is not a session manager.
    static SessionManager* CreateByName(const String& gameType);

    // A manager of a test peer: its own platform client and socket (both
    // outlive it). Such a manager installs no process hook. Before Init.
    void Attach(PlatformClient& client, NetSocket& socket);

    // Keeps copies of the set-up parameters and the callbacks (not owned;
    // null: nobody hears); the socket's time-out follows the parameters'.
    virtual void Init(const OxilGameParams& game, const Yx::PlayerSetupParams& players,
                      const Yx::TeamSetupParams& teams, SessionManagerCallbacks* callbacks);
    const OxilGameParams& GameParams() const { return m_gameParams; }
    // Flips bits of the game parameters' flags word (the sync-tracing switch).
    void ToggleGameFlags(int32_t bits);
    SessionManagerCallbacks* Callbacks() const { return m_callbacks; }

    // ---- Sessions.
    // Creates a session of kind (kSessionKind_Local: local play over the
    // in-process transport; kSessionKind_InternetLobby: a private session
    // over the network, kSessionKind_LocalNetwork: one advertised on the
    // local network, each CreateSession's answer); kSessionResult_Ok when
    // it is hosted.
    int32_t Host(int32_t kind, bool advertise, bool online);
    // Sets the current session's game up (its gateway) and starts it on
    // levelId, paused once in play when pausedAtStart; false without a
    // session or when its game already runs.
    bool LaunchGame(int32_t levelId, bool pausedAtStart = false);
    // The next game launched starts on levelId's mission missionId instead
    // of the level asked for (once): the tests' copy of the program goes
    // straight to a mission. Main thread, before that launch.
    static void OverrideNextLaunch(int32_t levelId, int32_t missionId);
    // The top session's network state: kSessionState_Ready while a session
    // waits in its lobby or plays, -1 without one.
    int32_t TopSessionState() const;
    // The session the game, the HUD and the scripts mean: in states 1 and 3
    // the hosted session under a stacked one, otherwise the topmost session
    // in its lobby or later (a local session always counts).
    GameSession* GetCurrentSession() const;
    // The stack's slot 0 while it holds more than one session.
    GameSession* _HostedSession() const;
    GameSession* _TopLiveSession() const;
    GameSession* GetTopSession() const { return m_stack.Top(); }
    SessionStack& Stack() { return m_stack; }
    int32_t LastResult() const { return m_lastResult; }
    // Leaves the current session (reason logged).
    void Leave(int32_t reason);
    // Leaves the current game and sessions as far as needed; the
    // application then reads ResetMode.
    void Reset();
    // Closes every session (shut-down).
    void CloseAllSessions();
    // A pause of the current session's game for a modal dialog: taken only
    // while at most one player is connected (nobody else waits on it).
    void RequestPause();
    // Gives back a pause a modal dialog held.
    void ReleasePause();
    bool IsGamePaused() const;
    // A game is set up in the current session.
    bool IsGameSetUp() const;
    // A session is hosted or joined and its network is up.
    bool HasLiveSession() const;
    // With a live session, the socket's time-out becomes seconds (zero or
    // less: none); answers whether it changed.
    bool SetNetworkTimeout(int32_t seconds);
    // Every live session's in-game connection monitoring.
    void SetConnectionMonitoring(bool on);

    // ---- Hosting, joining and matchmaking; each answers a reason code
    // (0: success) and keeps it as the last join result.
    // A session of host type (kHT_None: local play over the in-process
    // transport; any other over a network session on the socket).
    int32_t CreateSession(int32_t hostType, bool singleTeam, bool multiplex);
    int32_t JoinSession(const NetSessionInfo* description);
    void JoinFromSearchResult(int32_t result) override;
    int32_t JoinResult(int32_t result);
    void JoinSessionByID(uint64_t sessionId) override;
    // The description of a session to host (hosting) or to search for.
    void FillDescription(bool hosting, int32_t hostType, uint32_t nat, bool singleTeam, bool multiplex,
                         NetSessionInfo& description);
    void Advertise(GameSession& session) override;
    void RefreshAdvertisement(GameSession& session);
    // A lobby serving hostType (made when missing); whether it is available.
    bool EnsureLobby(int32_t hostType);
    NetLobby* Lobby() const { return m_lobby.get(); }
    // Searches for a session of hostType for session (null: the current
    // one; without any, this peer lists games for itself, as a host would
    // search, leaving the state as it is; a party match needs its party);
    // true when the search started or was noted.
    bool StartFind(GameSession* session, int32_t hostType, int32_t attempt);
    void FindSessions(GameSession* session, int32_t hostType, int32_t attempt) override {
        StartFind(session, hostType, attempt);
    }
    void FindNext() override;
    void StopSearch() override;
    void OnPartyJoinFailed(uint64_t sessionId, GameSession& session, int32_t sender) override;
    // The locally hosted sessions whose expiry time passed.
    void CheckExpiry();
    bool AssignJoinSlotForParty(GameSession& session, uint64_t partyId, int32_t slotHint, int32_t& slot) override;
    void SetActiveSession(int32_t hostType) override;
    void SetActiveSessionByID(uint64_t sessionId) override;
    void MutateType(int32_t hostType, bool singleTeam) override;
    void ApplyHostType(int32_t hostType, bool singleTeam, const SetupData& setup) override;

    // ---- Players, notices and telemetry.
    // The first player of the current session that is not connected, shown
    // through the notice slot once per change.
    void CheckUnconnected();
    void WriteTelemetryLog();
    // The folder the "Telemetry" folder of the logs goes in; empty: the
    // file system's write root.
    static void SetTelemetryRoot(const String& folder);
    void OnJoinRequested(int32_t userIndex);
    // A platform notice: leave stops the search; otherwise the local game
    // (or outside a level the sessions) is left.
    void OnSystemNotice(bool leave);
    // Shows the profile's requested system notice once (levels 1-6).
    void UpdateSystemNotice();
    uint32_t NoticesShown() const { return m_noticesShown; }

    // ---- Voice (launch flag kGameFlag_Voice); without a chat every voice
    // operation does nothing.
    // Made once, by the first session hosted or joined over the network.
    void CreateVoiceChat();
    VoiceChat* Voice() const { return m_voice.get(); }
    // The platform's voice functions of the chat; null without the
    // platform's user interface (then nothing is captured).
    PlatformVoice* PlatformVoiceFunctions() const { return m_platformVoice.get(); }
    // Whether the local voice goes to player of session: a human other than
    // the local one, not muted either way, and a team mate, or an opponent
    // outside the match (a party match: once ended) or one of two humans.
    void UpdateVoiceFlag(int32_t player, GameSession& session) override;
    void UpdateAllVoiceFlags() override;
    // The local mute of a human player, told to that player alone.
    void SetMute(GameSession& session, int32_t player, bool muted) override;
    // The same in the current session.
    void SetMute(int32_t player, bool muted);
    // Every human player of every session is told its mute again.
    void ResendMutes();
    bool IsVoiceTransmitting() const;
    // Of the current session's player index.
    bool IsPlayerTalking(int32_t player) const;
    bool IsPlayerMuted(int32_t player) const;
    // Every stacked session sends the local player's data of mask.
    void BroadcastPlayerDataAll(int32_t mask);
    bool SignOutReset() const { return m_signOutReset; }
    PlatformClient& PlatformUser() { return Client(); }
    // The socket's own NAT value (3: strict).
    int32_t LocalNat();
    NetNotifierCallbackImpl& NotifierCallbacks() { return *m_notifierCallbacks; }
    GameProfileCallbackImpl& ProfileCallbacks() { return *m_profileCallbacks; }
    // "%02d%02d%d_%02d%02d%02d" of month, day, year, hour, minute, second.
    static String TelemetryStamp(const SessionLocalTime& time);
    static SessionLocalTime LocalTimeNow();
    const String& TelemetryName() const { return m_telemetryName; }
    uint32_t TelemetryLogs() const { return m_telemetryLogs; }
    virtual bool SelectProfile(int32_t userIndex);
    void OnPlayerInfo(GameSession& session, int32_t player) override;
    void OnPlayerLeft(GameSession& session, int32_t player, int32_t reason, bool local) override;
    // The notice slot the HUD fills: a player index (-1: none) to show as
    // not connected.
    using UnconnectedNotice = void (*)(int32_t player);
    static UnconnectedNotice SetUnconnectedNotice(UnconnectedNotice notice);
    // Whether a game without other players pauses its rules' step now;
    // null: the rules' application decides (its pause menu and focus).
    using PauseSource = bool (*)();
    void SetPauseSource(PauseSource source) { m_pauseSource = source; }
    // Seconds between two telemetry logs.
    static constexpr double kTelemetryPeriod = 5.0;
    uint32_t ErrorsShown() const { return m_errorsShown; }
    uint32_t SocketResets() const { return m_socketResets; }

    // ---- Queries program-wide; defaults without a current session.
    int32_t GetLocalPlayerIndex() const;
    int32_t CountConnectedPlayers() const;
    bool IsHostOfCurrent() const;
    // The registration id of the topmost session of that host type; 0
    // without one or without its description.
    uint64_t GetSessionIDByHostType(int32_t hostType) override;

    // ---- The current session for the lock-step layer; nothing (or 0)
    // without a current network session.
    void SendToCurrent(NetMessage& message);
    void DropFromCurrent(int32_t player);
    void RequestLateJoinSyncOnCurrent();
    int32_t CurrentHostInputDelay();
    int32_t CurrentLocalInputDelay();
    uint64_t GetCurrentSyncID() const;

    // ---- Every stacked session.
    void LeaveGameAll();
    void ClearAllReady();
    // The socket sends at half rate for an in-game session of five or more.
    void UpdateSocketRate();

    // ---- Games.
    // A level without lock-step on the current session (the lobby).
    void StartGame(bool compactPlayers) override;
    void EnterMatch() override;
    void StartLockstep(int32_t inputDelay) override;
    // The gateway's countdown ended (or a level without lock-step began).
    void StartSimulation();
    // The Game world's step: the rules of the session that started the
    // running game tick.
    void OnSimulationStep(float step);
    bool ShouldPauseSimulation() const;
    // Every stacked session's human, then active computer, then passive
    // computer players at the lowest indices.
    void CompactAllPlayers();
    // The session whose rules the Game world ticks; null when none.
    GameSession* TickingSession() const { return m_ticking; }
    void EndSession(int32_t reason);

    // ---- Reset's parts.
    void ClearPending();
    GameSession* LeaveForReset();
    void ResetTeardown();
    // The failures of the top session, shown to the player: the first step
    // of Update.
    void CheckSessionFailures();

    // ---- The state (SessionManagerView).
    int32_t State() const override { return m_state; }
    void SetState(int32_t state) override { m_state = state; }
    int32_t PendingState() const override { return m_pendingState; }
    void SetPendingState(int32_t state) override { m_pendingState = state; }
    bool IsSearching() const override;
    bool JoiningByID() const override { return m_joiningByID; }
    void SetJoiningByID(bool joining) override { m_joiningByID = joining; }
    void SetAttempt(int32_t attempt) override { m_findAttempt = attempt; }
    void SetReturnToLobby(bool value) override { m_returnToLobby = value; }
    bool ReturnsToLobby() const { return m_returnToLobby; }
    void OnGameEnded(GameSession& session) override;
    // The current session is a network session's and its level is gone.
    bool NetworkLevelLeft() const;
    int32_t MaxJoinPlayers() const override { return m_maxJoinPlayers; }
    void SetMaxJoinPlayers(int32_t players) { m_maxJoinPlayers = players; }
    int32_t ResetMode() const { return m_resetMode; }
    void SetResetMode(int32_t mode) { m_resetMode = mode; }
    int32_t LastJoinResult() const { return m_lastJoinResult; }
    void SetLastJoinResult(int32_t result) { m_lastJoinResult = result; }
    int32_t RequestedProfile() const { return m_requestedProfile; }
    // The local user whose profile is selected.
    int32_t LocalUserIndex() const { return m_localUserIndex; }
    void SetRequestedProfile(int32_t user) { m_requestedProfile = user; }
    void SetRestartRequested(bool restart) { m_restartRequested = restart; }
    void SetEndPending(bool pending) { m_endPending = pending; }
    int32_t FindAttempt() const { return m_findAttempt; }
    // When not 0, Update sleeps this long at its end.
    void SetSleepMilliseconds(int32_t ms) { m_sleepMilliseconds = ms; }
    uint32_t Sleeps() const { return m_sleeps; }
    bool LevelReady() const { return m_levelReady; }
    void SetLevelReady(bool ready) { m_levelReady = ready; }

    // ---- SessionManagerView's stack.
    GameSession* FindByNetSession(const NetSession* net) override { return m_stack.FindByNetSession(net); }
    GameSession* GetCurrentSession() override { return static_cast<const SessionManager*>(this)->GetCurrentSession(); }
    GameSession* FindByHostType(int32_t hostType) override { return m_stack.FindByHostType(hostType); }
    GameSession* HostedSession() override { return _HostedSession(); }
    GameSession* TopLiveSession() override { return _TopLiveSession(); }
    int32_t StackSize() const override { return m_stack.CountSessions(); }
    SessionManagerCallbacks* AppCallbacks() override { return m_callbacks; }
    SetupData* CreateSetupData() override;
    uint32_t GameVersion() const override { return uint32_t(m_gameParams.codeBuildVersion); }
    uint32_t DataVersion() const override { return uint32_t(m_gameParams.dataChangeNumber); }

    // ---- The manager's own virtual operations (the game layer's
    // manager overrides them).
    virtual float GetSearchTimeout() const { return 0.0f; }
    // The profile factory: the game's manager makes the game's profile.
    virtual std::unique_ptr<GameProfile> CreateProfile(int32_t userIndex);
    virtual void OnProfileChanged() {}
    virtual void OnProfileCreated() {}
    virtual void OnSearchExhausted() {}
    virtual void OnInit() {}
    virtual void OnUpdate(float frameTime) {}
    virtual void OnShutdownSessions() {}
    virtual void ConfigureSetupData(SetupData& setup, int32_t hostType) {}
    virtual int32_t GetSearchFilter() const { return 0; }
    virtual void OnSessionClosed(int32_t value) {}
    virtual bool AcceptSearchResult(const NetSessionInfo& result) { return true; }
    virtual bool AcceptSessionInfo(const NetSessionInfo& description) { return true; }
    // The game layer's values of a description to host (hosting) or search.
    virtual void FillSessionInfo(bool hosting, NetSessionInfo& description) {}
    // The platform's persona name; false (and the system's user name) when
    // the platform has none.
    virtual bool GetLocalPlayerName(WString& name);
    // The lobby's first search result, -1 when none.
    virtual int32_t GetFirstSearchResult() const;
    // The game layer's lines of the telemetry log.
    virtual void WriteTelemetry(std::FILE* file) {}
    // On the host, a map a new player cannot take is replaced.
    virtual void RevalidateMap(int32_t player, GameSession& session);

    // The request word: 1 a game is to start, 2 a join is under way; the
    // front end resets it.
    int32_t requestWord = 0;

    // ---- The game's state.
    bool InGame() const { return m_inGame; }
    // Changes the in-game flag and notifies the manager when it changed.
    void SetInGame(bool inGame);
    uint32_t InGameNotifications() const { return m_inGameNotifications; }

    // The local player's profile: the profile layer's one slot
    // (GameProfile::GetLocal).
    GameProfile* LocalProfile() const;
    // The profile for userIndex: with one, only its user changes; without,
    // the program's manager makes one and installs it (a test peer's
    // manager never does: the slot is the process's).
    void CreateProfileFor(int32_t userIndex, bool sessionless, bool refresh);
    PlatformCallbackRecord& PlatformCallbacks() { return m_platform; }

    // Once per frame: failures, the platform's reports, the socket, every
    // stacked session and the lobby; frameTime in seconds.
    void Update(float frameTime);

protected:
    // The in-game flag changed.
    virtual void OnInGameChanged() { ++m_inGameNotifications; }
    // The game sessions this manager makes: over the network, and the local
    // play's loopback peers (the game layer's kinds of session).
    virtual std::unique_ptr<NetGameSession> NewNetGameSession(NetSocket& socket, PlatformClient& client,
                                                              uint64_t user);
    virtual std::unique_ptr<LoopbackNetwork> NewLocalNetwork(int32_t peers, const SetupData& setup);
    // Shows title and text (UTF-8) in the game's dialog; false without one.
    bool ShowError(const char* title, const char* text);
    NetSocket& Socket();
    PlatformClient& Client();

private:
    void InstallSessionHooks();
    void RemoveSessionHooks();
    // Forgets the ticking session once it left the stack.
    void ForgetLeftSessions();
    // Pushes session over net; false (popped again) when start failed.
    std::unique_ptr<NetGameSession> MakeNetSession();
    // Pops every session above target; none (null): the stack empties.
    void ActivateSession(const GameSession* target);
    void LeaveGameForNotice();
    void RecordDeparture(GameSession& session, int32_t player, int32_t outcome);
    // The process's current-session slot follows the current session.
    void PublishCurrentSession();
    void DropSession();
    GameSession* Current() const { return GetCurrentSession(); }
    NetSession* CurrentNet() const;

    // A voice registration of a session's player.
    struct VoiceRegistration {
        const GameSession* session;
        int32_t player;
        uint64_t user;
        bool self;
    };
    void DestroyVoiceChat();
    bool WantsVoice(int32_t player, const GameSession& session, const NetSession& net) const;
    void RegisterVoice(GameSession& session, int32_t player);
    void ForgetVoice(GameSession& session, int32_t player);
    void ReleaseVoice(const VoiceRegistration& registration);
    // Registrations of sessions no longer stacked are released.
    void PruneVoice();
    void SendCapturedVoice();
    void PlayReceivedVoice();

    OxilGameParams m_gameParams;
    Yx::PlayerSetupParams m_playerParams;
    Yx::TeamSetupParams m_teamParams;
    SessionManagerCallbacks* m_callbacks = nullptr;
    // The profile this manager made and installed; null when another was.
    std::unique_ptr<GameProfile> m_ownProfile;
    PlatformCallbackRecord m_platform;
    SessionStack m_stack;
    std::unique_ptr<GameSessionCallbackImpl> m_sessionCallbacks;
    std::unique_ptr<NetLobbyCallbackImpl> m_lobbyCallbacks;
    std::unique_ptr<NetNotifierCallbackImpl> m_notifierCallbacks;
    std::unique_ptr<GameProfileCallbackImpl> m_profileCallbacks;
    // The platform's join requests.
    std::unique_ptr<NetJoinRequestListener> m_joinListener;
    std::unique_ptr<NetLobby> m_lobby;
    // The chat refers to the platform's functions: made after, gone before.
    std::unique_ptr<PlatformVoice> m_platformVoice;
    std::unique_ptr<VoiceChat> m_voice;
    std::vector<VoiceRegistration> m_voiceUsers;
    PlatformClient* m_client = nullptr;
    NetSocket* m_socket = nullptr;
    // A test peer's socket; the program's is the process's.
    bool m_processManager = true;
    // The session whose rules the Game world ticks.
    GameSession* m_ticking = nullptr;
    int32_t m_lastResult = kSessionResult_Ok;

    int32_t m_state = kSMS_Idle;
    int32_t m_pendingState = kSMS_Idle;
    int32_t m_resetMode = kResetMode_None;
    int32_t m_lastJoinResult = 0;
    int32_t m_requestedProfile = -1;
    int32_t m_dialogState = -1;
    bool m_profileSwitchPending = false;
    int32_t m_searchResultIndex = -1;
    bool m_returnToLobby = false;
    // A network session's game ended on its way back to the lobby: the
    // next update resets, so that everybody is ready again.
    bool m_returnPending = false;
    bool m_joiningByID = false;
    bool m_restartRequested = false;
    bool m_endPending = false;
    int32_t m_findAttempt = 0;
    int32_t m_maxJoinPlayers = 0;
    bool m_signOutReset = false;
    int32_t m_lastUnconnected = -1;
    double m_unconnectedTimer = 1.0;
    double m_telemetryTimer = 1.0e9;
    bool m_levelReady = false;
    SessionLocalTime m_telemetryTime;
    int32_t m_sleepMilliseconds = 0;
    uint32_t m_sleeps = 0;

    bool m_inGame = false;
    uint32_t m_inGameNotifications = 0;
    bool m_hooksInstalled = false;
    PendingSavesWait m_previousSavesWait = nullptr;
    bool (*m_previousGoreSource)(bool& goreOn) = nullptr;
    bool m_updating = false;
    PauseSource m_pauseSource = nullptr;
    uint32_t m_errorsShown = 0;
    uint32_t m_socketResets = 0;
    uint32_t m_telemetryLogs = 0;
    uint32_t m_noticesShown = 0;
    String m_telemetryName;
    // The local user whose profile is selected.
    int32_t m_localUserIndex = 0;
};

}  // namespace Yx
