// SessionManagerView: the session manager as the session messages and the
// session callbacks reach it. The manager sits above the simulation and the
// profile, so the session layer knows it only through this interface,
// handed out by a game session's callbacks object (never a process global:
// several peers may live in one process).
//
// The base is a manager without sessions: every query answers "none" and
// every operation does nothing, so a session without a manager runs alone.
// Threading: main thread.
#pragma once
#include <cstdint>

namespace Yx {

class GameSession;
class NetSession;
class SessionManagerCallbacks;
class SetupData;
class Stream;
class TeamSetupData;

// A parameter record of the manager (a player's or a team's game data), in
// the byte form the player-information and team-settings messages carry.
class SessionParamsRecord {
public:
    virtual ~SessionParamsRecord() = default;
    virtual bool Write(Stream& stream) const = 0;
    // False, with the record unchanged or reset, when the bytes do not
    // hold a whole record.
    virtual bool Read(Stream& stream) = 0;
    // A team's settings hand their party's team record over (a hook of the
    // game layer).
    virtual void ApplyTeam(const TeamSetupData& team) {}
};

// The manager's states.
enum SessionManagerState : int32_t {
    kSMS_Idle = 0,
    kSMS_Hosting = 1,
    kSMS_Lobby = 2,
    kSMS_Finding = 3,
    kSMS_Starting = 4,
};
inline constexpr int32_t kSessionManagerStateCount = 5;

class SessionManagerView {
public:
    virtual ~SessionManagerView() = default;

    // ---- The stack of sessions.
    virtual GameSession* FindByNetSession(const NetSession* net) { return nullptr; }
    virtual GameSession* GetCurrentSession() { return nullptr; }
    // The topmost session of that host type.
    virtual GameSession* FindByHostType(int32_t hostType) { return nullptr; }
    // The stack's bottom session while the stack holds more than one.
    virtual GameSession* HostedSession() { return nullptr; }
    // The topmost session whose network session is in its lobby or later.
    virtual GameSession* TopLiveSession() { return nullptr; }
    virtual int32_t StackSize() const { return 0; }

    // ---- The state.
    virtual int32_t State() const { return kSMS_Idle; }
    virtual void SetState(int32_t state) {}
    virtual int32_t PendingState() const { return kSMS_Idle; }
    virtual void SetPendingState(int32_t state) {}
    virtual bool IsSearching() const { return false; }
    virtual bool JoiningByID() const { return false; }
    virtual void SetJoiningByID(bool joining) {}
    virtual void SetAttempt(int32_t attempt) {}
    virtual void SetReturnToLobby(bool value) {}
    // 0: no limit.
    virtual int32_t MaxJoinPlayers() const { return 0; }

    // ---- Operations the messages and callbacks call.
    virtual void ApplyHostType(int32_t hostType, bool singleTeam, const SetupData& setup) {}
    virtual void SetMute(GameSession& session, int32_t player, bool muted) {}
    virtual void UpdateVoiceFlag(int32_t player, GameSession& session) {}
    virtual void UpdateAllVoiceFlags() {}
    virtual void FindSessions(GameSession* session, int32_t hostType, int32_t attempt) {}
    virtual void StopSearch() {}
    virtual void SetActiveSession(int32_t hostType) {}
    virtual void SetActiveSessionByID(uint64_t sessionId) {}
    virtual void MutateType(int32_t hostType, bool singleTeam) {}
    virtual void JoinSessionByID(uint64_t sessionId) {}
    virtual void OnPartyJoinFailed(uint64_t sessionId, GameSession& session, int32_t sender) {}
    virtual void OnExitMatch() {}
    virtual void EnterMatch() {}
    virtual void StartGame(bool compactPlayers) {}
    virtual void StartLockstep(int32_t inputDelay) {}
    virtual void OnPlayerReady(int32_t player) {}
    // Owned by the caller; null: none.
    virtual SetupData* CreateSetupData() { return nullptr; }
    virtual SessionParamsRecord* CreatePlayerSetupParams() { return nullptr; }
    virtual SessionParamsRecord* CreateTeamSetupParams() { return nullptr; }
    // The manager's own records (null: none), not owned.
    virtual const SessionParamsRecord* PlayerSetupParams() const { return nullptr; }
    virtual SessionParamsRecord* TeamSetupParams() { return nullptr; }
    // The two version numbers of the game's set-up parameters (0: none).
    virtual uint32_t GameVersion() const { return 0; }
    virtual uint32_t DataVersion() const { return 0; }
    virtual uint64_t GetSessionIDByHostType(int32_t hostType) { return 0; }
    virtual bool AssignJoinSlotForParty(GameSession& session, uint64_t partyId, int32_t slotHint, int32_t& slot) {
        return true;
    }
    virtual void Advertise(GameSession& session) {}
    virtual void OnLocalRegistered(GameSession& session) {}
    virtual void OnPlayerInfo(GameSession& session, int32_t player) {}
    virtual void OnPlayerLeft(GameSession& session, int32_t player, int32_t reason, bool local) {}
    virtual void OnRemainingReady(GameSession& session) {}
    // A session's game ended (after the application heard of it).
    virtual void OnGameEnded(GameSession& session) {}
    virtual int32_t PollSessionEvent() { return 0; }
    virtual void FindNext() {}
    // Joins the lobby's search result (-1: none).
    virtual void JoinFromSearchResult(int32_t result) {}
    // The application's callbacks; null: nobody hears.
    virtual SessionManagerCallbacks* AppCallbacks() { return nullptr; }
};

// A manager without sessions (the base answers).
SessionManagerView& NullSessionManagerView();

}  // namespace Yx
