// GameSession: what the lock-step gateway needs of the session layer: the
// agreed set-up, the players and their connections, the host, sending to
// every player, and the slot through which the session makes its gateway.
//
// The transport is the implementation's (the in-process loopback now, the
// network later). A message sent to all reaches every connected player, the
// sender included, each link in send order per channel.
//
// The session owns its gateway and its level's rules and deletes them with
// itself, the rules first (their game ends before the gateway goes). Threading: main
// thread; received messages are handled inside the session's update.
#pragma once
#include <cstdint>

#include <memory>

#include "core/array.h"
#include "net/setup_data.h"

namespace Yx {

class FlashMovieInstance;
class NetMessage;
class GameSession;
struct NetSessionInfo;
class SessionManagerView;

// What the session reports to and asks of its manager; the base answers
// let a session live alone (tests, local games).
class GameSessionCallbacks {
public:
    virtual ~GameSessionCallbacks() = default;
    // The two version numbers of the game's set-up parameters.
    virtual uint32_t GetGameVersion() { return 0; }
    virtual uint32_t GetDataVersion() { return 0; }
    virtual void OnRegistrationDone(GameSession& session, bool success) {}
    // The local player's slot in its session of that host type (-1: none).
    virtual int32_t GetPreferredSlot(GameSession& session, int32_t hostType) { return -1; }
    virtual uint64_t GetPartyID(GameSession& session, int32_t hostType) { return 0; }
    virtual bool AssignJoinSlot(GameSession& session, uint64_t partyId, int32_t slotHint, int32_t& slot) {
        return true;
    }
    // 0 when a newcomer may join, else the network session's reason.
    virtual int32_t CheckJoinable(GameSession& session) { return 0; }
    // The session is the one the player plays in.
    virtual bool IsCurrentSession(const GameSession& session) { return true; }
    virtual void OnLocalRegistered(GameSession& session) {}
    virtual void OnPlayerInfo(GameSession& session, int32_t player) {}
    // False: no judgement; true: complete says whether the set-up may start.
    virtual bool CheckReady(GameSession& session, bool& complete) { return false; }
    virtual void OnPlayerLeft(GameSession& session, int32_t player, int32_t reason, bool local) {}
    virtual void OnJoinTypeChanged(GameSession& session, uint32_t joinType) {}
    virtual void OnHostChanged(GameSession& session, int32_t host) {}
    virtual void OnPoliced(GameSession& session, int32_t reason) {}
    virtual void OnRemainingReady(GameSession& session) {}
    virtual int32_t PollSessionEvent() { return 0; }
    // The set-up of a new network session, sized by the configuration.
    virtual SetupData* CreateSetupData() { return new SetupData(kDefaultPlayers, kDefaultTeams); }
    // The game's lives, passed to the application.
    virtual void OnGameStart(GameSession& session) {}
    virtual void OnSimulationStarted(GameSession& session) {}
    // The game of a session ended.
    virtual void OnGameEnd(GameSession& session) {}
    virtual void OnPaused(GameSession& session) {}
    virtual void OnUnpaused(GameSession& session) {}
    // The manager as the session messages see it; the base has none.
    virtual SessionManagerView& Manager();

    static constexpr uint32_t kDefaultPlayers = 4;
    static constexpr uint32_t kDefaultTeams = 2;
};

// The set-up changes and launch steps the session sends while a network
// session is in its lobby or later. The messages that carry them are made
// through a slot (their classes sit with the session messages); without it
// nothing is sent.
struct SessionRequest {
    enum Kind : uint8_t {
        kSetMap,        // a: map id, b: flag
        kRequestTeam,   // a: team, b: player
        kAssignTeam,    // a: team, b: player
        kSetSlot,       // a: player, b: kind
        kAIDifficulty,  // a: difficulty
        kReady,         // a: ready byte
        kSeed,          // a: the start value
        kLaunch,        // a: input delay, b: launch flags
        kPreLaunch,     // b: launch flags
        kSyncRequest,   // a: player
        // The local player's data from its profile, to everybody.
        kPlayerInfo,
        kPlayerOptions,
        kPlayerGUID,
        kPlayerStats,
        kPlayerExtended,
    };
    Kind kind = kSetMap;
    int32_t a = 0;
    int32_t b = 0;
    // The sending session (its manager's records fill player data).
    GameSession* session = nullptr;
};
using SessionMessageFactory = NetMessage* (*)(const SessionRequest& request);
// Answers the previous factory.
SessionMessageFactory SetSessionMessageFactory(SessionMessageFactory factory);

// The input-delay configuration (ticks from milliseconds); the application
// fills it from its configuration.
struct InputDelaySettings {
    double baseline = 2.0;
    double rttDifference = 0.0;
    double rttDivisor = 66.0;
    double stdevDivisor = 33.0;
    double lossDivisor = 33.0;
};
// Answers the previous settings.
InputDelaySettings SetInputDelaySettings(const InputDelaySettings& settings);
const InputDelaySettings& GetInputDelaySettings();

// The launch flags (the session manager's configuration flags word).
enum LaunchFlags : uint32_t {
    kLaunch_Police = 0x2,
    kLaunch_ForceRelay = 0x8,
    kLaunch_SyncTracing = 0x100,
    kLaunch_Voice = 0x800,
    kLaunch_Telemetry = 0x2000,
    kLaunch_HostInputDelay = 0x4000,
};
// The gateway never takes more ticks of input delay.
inline constexpr int32_t kMaxGatewayInputDelay = 30;

// Why a session failed or dropped, as the player reads it: the string
// tables' text of the reason (a network-session reason code) and the
// socket's NAT value.
const char* GetSessionErrorText(int32_t reason, int32_t nat);
// The line code of that text: an id (>= 0) or, with name set, a named
// line code.
int32_t SessionErrorLineCode(int32_t reason, int32_t nat, const char** name);

// What the session layer reports to the game of a session's game; the
// session manager hands one to each session it hosts or joins.
class SessionManagerCallbacks {
public:
    virtual ~SessionManagerCallbacks() = default;
    virtual void OnGameStarted(GameSession& session) = 0;
    // The post-start countdown ended.
    virtual void OnGameRunning(GameSession& session) = 0;
    virtual void OnGameEnded(GameSession& session) = 0;
    virtual void OnGamePaused(GameSession& session) = 0;
    virtual void OnGameUnpaused(GameSession& session) = 0;
};

// The session's view of its lock-step gateway; the simulation implements it
// and fills the factory slot at start-up.
class SessionGateway {
public:
    virtual ~SessionGateway() = default;
    // Once per gateway: the set-up, the initial input delay (ticks) and
    // whether delay changes travel as lock-step input.
    virtual void Init(const SetupData* setup, uint32_t initialDelay, bool delayBySync) = 0;
    // Once per frame.
    virtual void Update() = 0;
    // A peer's input delay notice (message 47).
    virtual void OnPeerInputDelay(int32_t sender, uint32_t delay) = 0;
    // The same operation under its other name; the delay is held to
    // kMaxGatewayInputDelay.
    void SetPlayerInputDelay(int32_t sender, uint32_t delay);
    virtual bool IsRunning() const = 0;
    virtual bool IsPaused() const = 0;
    // Pauses the game as a player's pause would; the base ignores it.
    virtual void RequestPause() {}
    // Asks the game to end (with the rules' checkpoint save when asked).
    virtual void RequestQuit(bool saveCheckpoint) {}
    virtual void Unpause() {}
    // The game ended: the session deletes the gateway.
    virtual bool HasEnded() const { return false; }
    // Lock-step input the session submits (surrender: type 7 with a team;
    // options: type 5 with the options text).
    virtual void SendSurrender(int32_t team) {}
    virtual bool IsRecording() const { return false; }
    virtual void SendOptions(const String& optionsText) {}
    // Ticks run and the tick length in seconds.
    virtual uint32_t TickCount() const { return 0; }
    virtual double TickSeconds() const { return 1.0 / 30.0; }
    // Stops and deletes the input recorder.
    virtual void DropRecorder() {}
};

// The rules object of the session's running level as the session sees it;
// the game rules implement it and fill the factory slot at start-up.
class SessionRules {
public:
    virtual ~SessionRules() = default;
    // Once, when the session's level starts; false when no level could be
    // loaded.
    virtual bool StartGame(GameSession& session) = 0;
    // Once, before the session deletes the rules.
    virtual void EndGame() = 0;
    // Once per Game tick, at its end (after every component); dt in seconds.
    virtual void Tick(float dt) {}
    // The application asked for a pause after a tick (ShouldPauseGame).
    virtual void Pause() {}
    // A player joined a level that runs without lock-step.
    virtual void AddPlayer(int32_t player) {}
    // A player left a level that runs without lock-step.
    virtual void RemovePlayer(int32_t player) {}
    // The rules still hold a live entity for player.
    virtual bool HoldsLivePlayer(int32_t player) const { return false; }
};

// Makes the rules of a level of the given determinism mode (null: none).
using RulesFactory = SessionRules* (*)(int32_t determinism);
// Answers the previous factory.
RulesFactory SetRulesFactory(RulesFactory factory);
RulesFactory GetRulesFactory();

// The HUD's notice of a player who left a session this peer is in (quit:
// it closed its side); the rules fill it. Null: no notice.
using DepartureNotice = void (*)(int32_t player, const WString& name, bool quit);
// Answers the previous one.
DepartureNotice SetDepartureNotice(DepartureNotice notice);
// The log's words for why a player left (a network-session reason code).
const char* DepartureReasonText(int32_t reason);
// "player N (persona) left at tick T: reason": the line every survivor logs
// and the notice shows, tick the game's gateway's (0 without one).
String DepartureLine(int32_t player, const WString& name, uint32_t tick, int32_t reason);
// Logs the line for player (of session, with its tick and the set-up's name)
// and shows the notice.
void NotifyDeparture(GameSession& session, int32_t player, int32_t reason);

// Gives the profile's pending save writes time to finish before a game is
// left (the profile sits above this layer; null: nothing waits).
using PendingSavesWait = void (*)();
// Answers the previous one.
PendingSavesWait SetPendingSavesWait(PendingSavesWait wait);

// Makes the gateway of session (null: none).
using GatewayFactory = SessionGateway* (*)(GameSession& session);
// Answers the previous factory.
GatewayFactory SetGatewayFactory(GatewayFactory factory);
GatewayFactory GetGatewayFactory();

class GameSession {
public:
    GameSession();
    virtual ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // ---- The transport.
    // The network session is up; handlers ignore messages otherwise.
    virtual bool IsActive() const = 0;
    virtual int32_t LocalPlayerIndex() const = 0;
    virtual int32_t ConnectedPlayerCount() const = 0;
    // The session counts player as a host (it keeps two host indices).
    virtual bool IsHostPlayer(int32_t player) const = 0;
    // To every connected player, the sender included; takes ownership.
    virtual void SendMessage(NetMessage* message) = 0;
    // To one player; the base has nobody to send to.
    virtual void SendToPlayer(NetMessage& message, int32_t player) {}
    // The network session fails with reason and its owner hears it.
    virtual void FailNetwork(int32_t reason) {}
    // Closes the connection to a dropped player.
    virtual void DisconnectPlayer(int32_t player) = 0;

    bool IsLocalHost() const { return IsHostPlayer(LocalPlayerIndex()); }
    // The network session's GUID (0 without one) and the game session's
    // sync identifier, as the desync logs name them. The base answers 0.
    virtual uint64_t SessionGuid() const { return 0; }
    virtual uint64_t SyncId() const { return 0; }
    // More than one connected player; from the match on (or once latched
    // without a network session) the value taken when it was entered.
    bool IsMultiplayer() const;
    void LatchMultiplayer() { m_multiplayerLatched = ConnectedPlayerCount() > 1; }

    // ---- The network session as the game session sees it. The base has
    // none: every answer is the one without a network session.
    virtual bool IsPlayerConnected(int32_t player) const {
        return player >= 0 && player < ConnectedPlayerCount();
    }
    virtual uint64_t GetPlayerGUID(int32_t player) const { return 0; }
    virtual int32_t GetHostType() const { return 0; }
    virtual uint64_t GetSessionID() const { return 0; }
    virtual int32_t GetNatType() const { return 0; }
    virtual bool AllRegistered() const { return true; }
    virtual void StartArbitration() {}
    virtual void SetNetworkSessionState(int32_t state) {}
    // The network session's per-frame update.
    virtual void UpdateNetwork(double dt) {}
    virtual void SetPolicing(bool on) {}
    // The worst link's round trip and deviation (ms) and loss; zeros without.
    virtual void WorstLink(double& rtt, double& deviation, double& loss) const { rtt = deviation = loss = 0.0; }
    // The joining link's estimate; false when none.
    virtual bool RouteQuality(double rttWeight, double deviationWeight, double& rtt, double& deviation,
                              double& loss) {
        return false;
    }
    virtual uint32_t SendRateDivisor() const { return 1; }
    virtual bool UpdateSessionInfo(const NetSessionInfo& info) { return false; }
    // The join type of the network session's description (none: nothing).
    virtual void SetDescriptionJoinType(uint32_t joinType) {}
    // Swaps two entries of the player table (and the host indices).
    virtual void SwapPlayerTableSlots(int32_t a, int32_t b) {}
    virtual void SendVoice(int32_t player, const uint8_t* bytes, uint32_t length) {}
    // The registration hears that the game ended.
    virtual void OnRegistrationGameEnded() {}

    // ---- Queries.
    int32_t GetLocalPlayerIndex() const { return LocalPlayerIndex(); }
    int32_t CountConnectedPlayers() const { return ConnectedPlayerCount(); }
    uint64_t GetLocalPlayerID() const { return GetPlayerGUID(LocalPlayerIndex()); }
    bool IsHost() const { return IsLocalHost(); }
    int32_t CountSetupSlots() const { return int32_t(Setup().PlayerCount()); }
    int32_t CountConnectedOnTeam(int32_t player) const;
    bool IsSingleTeamGame() const;
    bool IsPartyMatch() const { return GetHostType() == 6; }
    // The network session is in its lobby or later: set-up changes travel
    // as messages.
    bool SendsSetupMessages() const { return NetworkSessionState() >= 5; }

    // ---- The hooks of the game layer's session (the base's answers).
    virtual bool IsMapAvailable(uint32_t mapId) const { return true; }
    virtual void OnBeforeLaunch() {}
    virtual void SendPreLaunch();
    virtual void PickRandomMap();
    virtual int32_t CheckJoinable();
    virtual bool AssignJoinSlot(uint64_t partyId, int32_t slotHint, int32_t& slot) { return true; }
    virtual uint32_t GetPlayerSkill(int32_t player) const { return 0; }
    virtual void CheckExpiration() {}
    virtual bool IsRelaunchPending() const { return false; }
    virtual bool IsLobbyMap() const { return false; }
    virtual void OnLeaveGame() {}
    virtual void Launch();
    virtual void OnSessionEvent(int32_t code) {}
    virtual void Update(double dt) {}
    virtual void OnReturnToLobby() {}
    virtual void LatchPlayerCount() {}
    virtual void RemovePlayer(int32_t player, int32_t outcome) {}
    virtual void OnGameOver(int32_t reason) {}

    // ---- Creation. A new set-up from the callbacks, the description's
    // sizes and a source's copy; the network session itself is the
    // transport's (the base has none).
    void CreateSetup(const NetSessionInfo* info, const SetupData* source);
    // False without a network session or when it refuses the description;
    // otherwise copies source and, on the host, sends every human its team.
    bool ApplySessionInfo(const NetSessionInfo& info, const SetupData& source);
    GameSessionCallbacks& SessionCallbacks() const { return *m_sessionCallbacks; }
    // Null: the defaults. Not owned.
    void SetSessionCallbacks(GameSessionCallbacks* callbacks);

    // ---- The map.
    uint32_t FindAvailableMap(int32_t start, bool backwards, bool stopAtEnd) const;
    bool SetMap(uint32_t mapId, bool backwards);
    void SetMapFile(const char* name);
    void CycleMap(bool backwards);

    // ---- Teams and slots.
    void RequestTeam(int32_t team, int32_t player);
    void AssignTeam(int32_t team, int32_t player);
    void SetSlotKind(int32_t player, int32_t kind);
    void SetAIDifficulty(uint32_t difficulty);
    int32_t AddAI(int32_t team, bool active);
    void MovePlayerSlot(int32_t a, int32_t b);
    void CompactPlayers(int32_t kind, int32_t& index);

    // ---- Ready and launch.
    void SendReady();
    // A ready message arrived from player.
    void OnReady(int32_t player, bool ready);
    // The player's ready flag; the local player's set one is its echo.
    void SetPlayerReady(int32_t player, bool ready);
    bool LocalReadyEchoed() const { return m_localReadyEchoed; }
    void BeginArbitration();
    // Arbitration done: the pre-launch.
    void OnArbitrationDone() { SendPreLaunch(); }
    bool RequestLaunch();
    // The launch flags of this session (the manager's configuration).
    uint32_t LaunchFlagsWord() const { return m_launchFlags; }
    void SetLaunchFlagsWord(uint32_t flags) { m_launchFlags = flags; }
    // A pre-launch or launch arrived: its flags are taken.
    void TakeLaunchFlags(uint32_t flags);
    bool SyncTracing() const { return m_syncTracing; }
    bool HostInputDelayFlag() const { return m_hostInputDelay; }
    // The match is entered: in game, the multiplayer flag latched, the
    // player count latched and the match clock zeroed.
    void EnterMatch();

    // ---- The input delay.
    double EstimateInputDelay(double rtt, double deviation, double loss);
    int32_t HostInputDelay();
    int32_t LocalInputDelay();
    double LastEstimate() const { return m_lastEstimate; }
    double LastMinimum() const { return m_lastMinimum; }
    // The gateway of a lock-step match with the input delay (at most
    // kMaxGatewayInputDelay ticks) and the host-delay flag.
    bool StartGateway(int32_t inputDelay);

    // ---- The frame and the match.
    void Tick(double dt);
    double SessionClock() const { return m_sessionClock; }
    double MatchClock() const { return m_matchClock; }
    double ExpiryTime() const { return m_expiryTime; }
    void SetExpiryTime(double time) { m_expiryTime = time; }
    double PolicingDelay() const { return m_policingDelay; }
    // The simulation started: policing in 10 seconds, a pending pause
    // applied.
    void StartSimulation();
    bool SimulationStarted() const { return m_simulationStarted; }
    bool PausePending() const { return m_pausePending; }
    void EndGame(bool saveCheckpoint, bool report);
    bool EndPending() const { return m_endPending; }
    // The match time in seconds: the gateway's ticks times the tick length
    // when a gateway ran the match (equal on every peer), else the clock.
    double MatchTime() const;
    // Stores the match time as "MatchTime" (the statistics the results and
    // leaderboards read, never the simulation) and records the result.
    void RecordMatchTime(int32_t outcome);
    double RecordedMatchTime() const { return m_recordedMatchTime; }
    void Surrender();
    void SyncRequest(int32_t player);
    // On the host of a loaded level (not a party): a sync request for every
    // player the current rules still hold an entity for while the player's
    // connection is gone (it left while another peer hosted).
    void RequestLateJoinSync();
    void ReturnToLobby();
    void CloseGame(int32_t reason);
    void SendVoiceToAll(const uint8_t* bytes, uint32_t length);
    // The local player's profile data changed (mask -1: all of it, else bits
    // 1 options, 2 identity, 4 statistics, 8 extended record). An options
    // change of a recorded game also becomes lock-step input (optionsText:
    // the options record as text).
    void BroadcastPlayerData(int32_t mask, const String* optionsText = nullptr);
    // A player's information was applied: the callbacks hear it, readiness
    // is tried again and, in a level without lock-step, the player joins
    // the running rules (on team 0 when it has none).
    void OnPlayerInfoApplied(int32_t player);
    void DropGatewayRecorder();

    // ---- The game.
    // The session has game rules: set while it holds the rules of its
    // level (tests set it directly).
    bool RunsGame() const { return m_runsGame; }
    void SetRunsGame(bool runs) { m_runsGame = runs; }
    // Makes the rules of the session's level through the factory slot and
    // starts their game; answers whether they loaded a level. Rules made
    // before leave their game first. False, without rules, when no factory
    // makes any.
    bool CreateLevelRules(int32_t determinism);
    // The same for the set-up's map, whose determinism mode the level list
    // gives (no map chosen yet: deterministic; the rules pick one). A map
    // the installed list lacks makes no rules: false, logged.
    bool CreateLevelRules();
    // The rules end their game and are deleted; nothing without rules.
    void LeaveGame();
    SessionRules* Rules() const { return m_rules; }
    const SetupData& Setup() const { return *m_setup; }
    SetupData& Setup() { return *m_setup; }
    // Makes the gateway through the factory slot and hands it the set-up;
    // false without a factory. A gateway made before is deleted first.
    bool CreateGateway(uint32_t initialDelay, bool delayBySync);
    void DeleteGateway();
    SessionGateway* Gateway() const { return m_gateway; }

    // Type-1 input (debug commands) from other peers runs only when the
    // host set the session up with this on. Off by default.
    bool AllowsRemoteDebugCommands() const { return m_allowRemoteDebugCommands; }
    void SetAllowsRemoteDebugCommands(bool allow) { m_allowRemoteDebugCommands = allow; }
    // Sync traces wanted (the session's trace setting).
    bool TraceSetting() const { return m_traceSetting; }
    void SetTraceSetting(bool traced) { m_traceSetting = traced; }

    // The target input delay in ticks: a floor of the latency figure for
    // synchronised (delayBySync) or local changes. The base answers 2.
    virtual int32_t TargetDelay(bool synchronised) const;
    // The host's sweep: drop requests for player slots that have no
    // connection. The base does nothing.
    virtual void SendDropRequests() {}
    // The start countdown ran out: every session is in play, the session
    // monitors its connections again, and a pause asked for at the start
    // is applied.
    virtual void OnInPlay();
    // The game is to pause once it is in play (a lobby opened on its menu).
    void SetPauseAtStart(bool pause) { m_pauseAtStart = pause; }
    bool PauseAtStart() const { return m_pauseAtStart; }
    bool IsInPlay() const { return m_inPlay; }
    // In-game connection monitoring: while on, the transport drops a player
    // it has heard nothing from for longer than the socket's time-out. Off
    // while a game loads and after it ends.
    void SetConnectionMonitoring(bool on) { m_monitoring = on; }
    bool ConnectionMonitoring() const { return m_monitoring; }

    // The gateway's reports (started, quit, paused, unpaused), passed on to
    // the callbacks.
    virtual void OnGameStarted();
    virtual void OnGameQuit();
    virtual void OnGamePaused();
    virtual void OnGameUnpaused();
    // Answers the previous callbacks; null: nobody hears.
    SessionManagerCallbacks* SetCallbacks(SessionManagerCallbacks* callbacks);
    SessionManagerCallbacks* Callbacks() const { return m_callbacks; }

    // Quitting, only in game: the last connected player of its team ends
    // the match, any other player is removed.
    virtual void Quit();
    bool IsQuitting() const { return m_quitting; }
    // The quit mark of a session without a gateway: its manager leaves it
    // at its next update.
    void MarkQuitRequest() { m_quitRequested = true; }
    bool QuitRequested() const { return m_quitRequested; }

    // The intro flag: set while the level's intro runs (the setup
    // namespace's ShowIntroCutscene answers it, EndIntro clears it).
    bool IntroFlag() const { return m_introFlag; }
    void SetIntroFlag(bool intro) { m_introFlag = intro; }

    // ---- The players as the network session keeps them. These change when
    // a session message arrives, never inside a tick: the Game world reads
    // them only where every peer is made to agree on them.
    // The slot holds a player: by default a set-up slot of a human or an AI.
    virtual bool IsSlotOccupied(int32_t player) const;
    // The highest occupied slot of the set-up, -1 when none.
    int32_t HighestOccupiedSlot() const;
    // The host's player index (the first the session counts as a host, 0
    // when none) and the relay's (-1: no relay).
    virtual int32_t HostIndex() const;
    virtual int32_t RelayIndex() const { return -1; }
    // The players who quit the game, in the order they quit.
    const Array<int32_t>& QuitPlayers() const { return m_quitPlayers; }
    bool HasPlayerQuit(int32_t player) const { return m_quitPlayers.Find(player) >= 0; }
    void MarkPlayerQuit(int32_t player);
    // The set-up's name of player; empty outside the slots.
    const WString& PlayerName(int32_t player) const { return m_setup->GetPlayerName(player); }
    const WString& GetPlayerName(int32_t player) const { return m_setup->GetPlayerName(player); }
    // The map the session chose when the set-up names none (-1: none).
    int32_t MapChoice() const { return m_mapChoice; }
    void SetMapChoice(int32_t map) { m_mapChoice = map; }

    // ---- What the rules ask of the session and its manager.
    // The match's result code, kept for the session's later screens (-1
    // before one).
    virtual void RecordMatchResult(int32_t code) { m_matchResult = code; }
    int32_t MatchResult() const { return m_matchResult; }
    // Sends every player's records of a kind (8: the extended player
    // records). The base sends nothing.
    virtual void SendPlayerMessages(int32_t kind) {}
    // The post-mission movie the session keeps across the change to the
    // lobby; not owned: whoever shows it takes it back. Answers the
    // previous one.
    FlashMovieInstance* SetPostMissionMovie(FlashMovieInstance* movie);
    FlashMovieInstance* PostMissionMovie() const { return m_postMissionMovie; }
    // A pause as the player's own: the gateway's.
    virtual void RequestPause();
    // Ends the match with a result code; the base only keeps the code.
    virtual void EndMatch(int32_t code) { m_endMatchCode = code; }
    // The state of the session's network session (NetSessionState), -1
    // without one (a game of this machine alone).
    virtual int32_t NetworkSessionState() const { return -1; }
    // With a network session: whether its advertised record asks the
    // application for the loading screen back to the lobby at the end of
    // the results instead of ending the match here. The base: never.
    virtual bool ReturnsThroughLoadingScreen() const { return false; }
    int32_t EndMatchCode() const { return m_endMatchCode; }
    // Whether player speaks on voice chat now; no voice chat: false.
    virtual bool IsPlayerTalking(int32_t player) const { return false; }
    // Held set while the level's tiles shift; answers the earlier value.
    bool SetBusy(bool busy) {
        const bool was = m_busy;
        m_busy = busy;
        return was;
    }
    bool IsBusy() const { return m_busy; }

private:
    void SendRequest(SessionRequest::Kind kind, int32_t a, int32_t b = 0);

    std::unique_ptr<SetupData> m_setup = std::make_unique<SetupData>();
    GameSessionCallbacks* m_sessionCallbacks;
    uint32_t m_launchFlags = 0;
    bool m_syncTracing = false;
    bool m_hostInputDelay = false;
    bool m_simulationStarted = false;
    bool m_pausePending = false;
    bool m_localReadyEchoed = false;
    bool m_endPending = false;
    double m_sessionClock = 0.0;
    double m_matchClock = 0.0;
    double m_expiryTime = 0.0;
    double m_policingDelay = 0.0;
    double m_lastRoundTrip = 0.0;
    double m_lastDeviation = 0.0;
    double m_lastEstimate = 0.0;
    double m_lastMinimum = 0.0;
    double m_recordedMatchTime = -1.0;
    SessionGateway* m_gateway = nullptr;
    SessionRules* m_rules = nullptr;
    bool m_multiplayerLatched = false;
    bool m_allowRemoteDebugCommands = false;
    bool m_traceSetting = false;
    bool m_inPlay = false;
    bool m_monitoring = false;
    bool m_pauseAtStart = false;
    bool m_quitting = false;
    bool m_quitRequested = false;
    bool m_runsGame = false;
    bool m_introFlag = false;
    SessionManagerCallbacks* m_callbacks = nullptr;
    Array<int32_t> m_quitPlayers;
    int32_t m_mapChoice = -1;
    int32_t m_matchResult = -1;
    int32_t m_endMatchCode = -1;
    FlashMovieInstance* m_postMissionMovie = nullptr;
    bool m_busy = false;
};

}  // namespace Yx
