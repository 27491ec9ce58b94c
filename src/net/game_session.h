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

#include "core/array.h"
#include "net/setup_data.h"

namespace Yx {

class FlashMovie;
class NetMessage;
class GameSession;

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
    virtual bool IsRunning() const = 0;
    virtual bool IsPaused() const = 0;
    // Pauses the game as a player's pause would; the base ignores it.
    virtual void RequestPause() {}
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
};

// Makes the rules of a level of the given determinism mode (null: none).
using RulesFactory = SessionRules* (*)(int32_t determinism);
// Answers the previous factory.
RulesFactory SetRulesFactory(RulesFactory factory);
RulesFactory GetRulesFactory();

// Makes the gateway of session (null: none).
using GatewayFactory = SessionGateway* (*)(GameSession& session);
// Answers the previous factory.
GatewayFactory SetGatewayFactory(GatewayFactory factory);
GatewayFactory GetGatewayFactory();

class GameSession {
public:
    GameSession() = default;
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
    // Closes the connection to a dropped player.
    virtual void DisconnectPlayer(int32_t player) = 0;

    bool IsLocalHost() const { return IsHostPlayer(LocalPlayerIndex()); }
    // The network session's GUID (0 without one) and the game session's
    // sync identifier, as the desync logs name them. The base answers 0.
    virtual uint64_t SessionGuid() const { return 0; }
    virtual uint64_t SyncId() const { return 0; }
    // More than one connected player; latched once the game has started.
    bool IsMultiplayer() const { return m_multiplayerLatched || ConnectedPlayerCount() > 1; }
    void LatchMultiplayer() { m_multiplayerLatched = ConnectedPlayerCount() > 1; }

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
    // The rules end their game and are deleted; nothing without rules.
    void LeaveGame();
    SessionRules* Rules() const { return m_rules; }
    const SetupData& Setup() const { return m_setup; }
    SetupData& Setup() { return m_setup; }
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

    // Quitting: the session tells its players it leaves the game; the base
    // only records it.
    virtual void Quit() { m_quitting = true; }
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
    const String& PlayerName(int32_t player) const { return m_setup.GetPlayerName(player); }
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
    FlashMovie* SetPostMissionMovie(FlashMovie* movie);
    FlashMovie* PostMissionMovie() const { return m_postMissionMovie; }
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
    SetupData m_setup;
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
    FlashMovie* m_postMissionMovie = nullptr;
    bool m_busy = false;
};

}  // namespace Yx
