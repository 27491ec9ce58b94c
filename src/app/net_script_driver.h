// NetScriptDriver: runs one process of a multi-process test from its net
// script ("-netscript FILE", net_script.h). Nothing of it runs without
// the flag.
//
// The host hosts through the front end's online start, prints
// "oxil: hosting lobby 0x<16 hex digits>" on standard output (flushed) once
// its session is in the lobby, waits for the script's humans, takes its
// lobby actions, relaunches into the chosen mission once every human is
// ready to deploy, or at once when it is alone (the lobby's own launch
// rule; its ready action then sends nothing). Every process ends its match through its gateway's quit
// once the gateway ran tick Ticks, so every peer's last tick is the same.
// A joiner joins the lobby "+connect_lobby" names, or, for the local
// network, the first session its search finds. Every process takes its lobby actions
// once its lobby is in play with the script's humans in: a newcomer's
// arrival clears every ready flag, as it does for players, and a peer whose
// own flag is cleared after it was set sends it again.
//
// The lobby actions go through the lobby's own senders (the fittings, the
// ready flag, the mission choice), and the pad rows reach the game only
// through the local pad, as a player's hands do: the driver adds no path
// into the Game world. The clocks it reads (action seconds, the deadline)
// are machine-local and decide only when this process acts.
//
// At the mission's launch the set-up's binary form goes to
// "<write root>/setup.bin". The run's verdict: 0 after the match ended;
// kExitNetScriptFailed for a session failure, a desync log or the
// script's deadline, each logged.
//
// Main thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>

#include "app/net_script.h"
#include "input/pad_source.h"

namespace Yx {

class GameSession;
class SessionManager;

// The process's exit code when the net script's run failed.
inline constexpr int kExitNetScriptFailed = 6;

class NetScriptDriver final : public PadSource {
public:
    // setupPath: where the set-up's binary form is written at launch (a
    // system path; empty writes nothing).
    NetScriptDriver(const NetScript& script, const String& setupPath);
    ~NetScriptDriver() override;
    NetScriptDriver(const NetScriptDriver&) = delete;
    NetScriptDriver& operator=(const NetScriptDriver&) = delete;

    const NetScript& Script() const { return m_script; }
    bool IsHost() const { return m_script.parsedRole == NetScriptRole::kHost; }

    // Once a frame after the session manager's update: seconds is the
    // frame's game time (the lobby actions' clock); the deadline runs on
    // the wall clock from the first call. Answers true once the run is over (the caller
    // closes the game).
    bool Update(SessionManager* manager, double seconds);
    // The session's reports: a level came into play, a game started (its
    // launch) or ended.
    void OnLevelInPlay(GameSession* session);
    void OnGameStarted(GameSession* session);
    void OnGameEnded(GameSession* session);

    bool Finished() const { return m_finished; }
    int ExitCode() const { return m_exitCode; }

    // ---- PadSource: the script's pad on the local slot, the input
    // manager's for everything else.
    void Install();
    void GetPadState(InputState& pad, int32_t player) override;
    int32_t ActivePad() const override;
    void GetPadStateIgnoringBlock(InputState& pad, int32_t player) override;
    bool BlockPad(int32_t player) override;
    bool UnblockPad(int32_t player) override;

private:
    enum class Phase : uint8_t { kStarting, kLobby, kMission, kDone };
    enum class LanJoin : uint8_t { kIdle, kProfile, kSearching, kJoined };

    void Fail(const char* why);
    void Finish();
    // Fails the run when session's gateway found a desync; true then.
    bool FailOnDesync(GameSession* session);
    // A joiner's step on the local network: searches, joins the first
    // session found (again after a search that found none) and hands the
    // join to the front end; true once joined.
    bool JoinOnLocalNetwork(SessionManager& manager);
    void RunActions(SessionManager& manager, GameSession& session);
    void TakeAction(SessionManager& manager, GameSession& session, const NetScriptAction& action);
    void WriteSetup(const GameSession& session);
    // Each human's loadout and outfit in the set-up and on its mission
    // mech, one line each.
    void LogFittings(GameSession& session);
    // The ready flag through the lobby HUD, as the player's button sends it.
    void SendReady();
    bool ScriptPad(InputState& pad, int32_t player) const;
    // The script's pad, else the input manager's.
    void ReadPad(InputState& pad, int32_t player, bool ignoringBlock);

    NetScript m_script;
    String m_setupPath;
    PadSource* m_inner = nullptr;
    bool m_installed = false;
    Phase m_phase = Phase::kStarting;
    LanJoin m_lanJoin = LanJoin::kIdle;
    std::chrono::steady_clock::time_point m_started;
    bool m_clockStarted = false;
    double m_lobbySeconds = -1.0;  // since the lobby's actions began; -1 before
    uint32_t m_nextAction = 0;
    double m_readySentAt = -1.0;  // lobby seconds of the ready action; -1 once checked
    bool m_readySent = false;     // the ready action was taken
    bool m_readySeen = false;     // and this peer's flag was set since
    bool m_announced = false;
    bool m_relaunched = false;
    bool m_quitRequested = false;
    bool m_missionStarted = false;
    uint32_t m_lastLoggedHumans = 0;
    bool m_finished = false;
    int m_exitCode = 0;
};

}  // namespace Yx
