// OxilSession: the game's layer of a game session. The lobby world (map 4)
// and the campaign's missions follow each other in one session: it decides
// which missions may be chosen and which is offered first, steps the map
// and mission choices, assigns joiners' slots, runs the deploy countdown,
// awards experience and shares rewards, and records the match's result.
//
// The transport stays the base's (the network session, or the in-process
// loopback of local play), so the game's layer is a mix-in: OxilSessionOver
// joins it to a transport and routes the base's hooks to it. Find it from a
// GameSession with Of.
//
// Determinism: the lobby is not lock-step; the mission is. What runs inside
// a Game tick (AwardXP, AwardKillXP, ShareReward, RecordMatchResult, the
// random map's availability) reads only Game-world state and the set-up,
// never the transport's player table, frame clocks or local configuration.
// Main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "net/game_session.h"
#include "object/entity/message.h"

namespace Yx {

class OxilGameData;
class RsClumpInstance;
struct NetLeaderboardEntry;
class OxilPlayerData;
class SetupExtendedRecord;
class ExtendedOxilProfileData;

// Delivered to the local player's entity when the lobby's intro ends
// (setup.EndIntro); level scripts wait for it by name.
class IntroCutsceneCompleteMessage : public Message {
    YX_RTTI_DECLARE(IntroCutsceneCompleteMessage)
};

// The fixed map ids of the campaign.
inline constexpr uint32_t kMap_Lobby = 4;
inline constexpr uint32_t kMap_Survival = 7;
inline constexpr uint32_t kMap_Bonus = 8;
// Waves of a survival mission that count it as beaten.
inline constexpr uint32_t kSurvivalBeatenWaves = 15;
// The deploy countdown's start, in seconds.
inline constexpr float kDeployCountdownSeconds = 60.0f;

// What the session's lobby sends to its peers: the lobby messages
// (lobby_messages.h) through the session's transport. Tests install
// recorders.
class OxilLobbyMessages {
public:
    virtual ~OxilLobbyMessages() = default;
    virtual void SendSetGameMap(GameSession& session, uint32_t map);
    virtual void SendSetMission(GameSession& session, uint32_t mission);
    virtual void SendRelaunch(GameSession& session, uint32_t map, uint32_t mission);
    virtual void SendPatchVersion(GameSession& session, uint32_t patch);
    // One per human slot, before the seed and the launch.
    virtual void SendSyncLoadout(GameSession& session, int32_t player);
    virtual void SendSetExpiration(GameSession& session, float seconds);
    // An expired match: every peer starts the public search's next attempt.
    virtual void SendFindSessions(GameSession& session, uint32_t attempt);
};
// Never null; Set answers the previous one (null: the defaults).
OxilLobbyMessages& GetOxilLobbyMessages();
OxilLobbyMessages* SetOxilLobbyMessages(OxilLobbyMessages* messages);

// Where the session's leaderboard rows go: the network session's upload
// queue, only while the platform user is logged on. Tests install
// recorders.
class OxilLeaderboardUploads {
public:
    virtual ~OxilLeaderboardUploads() = default;
    virtual bool IsLoggedOn() const;
    // The network session queues it for the player when that player is the
    // signed-in user; false without a network session.
    virtual bool Queue(GameSession& session, int32_t player, const NetLeaderboardEntry& entry);
};
// Never null; Set answers the previous one (null: the defaults).
OxilLeaderboardUploads& GetOxilLeaderboardUploads();
OxilLeaderboardUploads* SetOxilLeaderboardUploads(OxilLeaderboardUploads* uploads);

// The leaderboards a match's rows go to.
inline constexpr int32_t kBoard_Lifetime = 0;
inline constexpr int32_t kBoard_Survival = 2;
inline constexpr int32_t kBoard_Swamp = 4;
inline constexpr int32_t kBoard_Settlement = 6;
// The board's platform name; empty for any other id.
const char* LeaderboardName(int32_t board);

// What a relaunch asks of the manager (OxilSessionManager answers it).
class OxilSessionOwner {
public:
    virtual ~OxilSessionOwner() = default;
    // The configuration's switch: every mission offered in the local lobby.
    virtual bool UnlockAllMissions() const { return false; }
    // The mission chosen in the lobby is prepared and launched.
    virtual void SelectMission(uint32_t map, uint32_t mission) {}
    virtual void RelaunchMatch() {}
    virtual float SearchTimeout() const { return 15.0f; }
    virtual bool OwnsHostedSession(uint64_t sessionId) const { return false; }
    virtual uint32_t SearchNumber() const { return 0; }
};

class OxilSession {
public:
    explicit OxilSession(GameSession& self) : m_self(self) {}
    virtual ~OxilSession();
    OxilSession(const OxilSession&) = delete;
    OxilSession& operator=(const OxilSession&) = delete;

    static OxilSession* Of(GameSession* session) { return dynamic_cast<OxilSession*>(session); }
    static const OxilSession* Of(const GameSession* session) { return dynamic_cast<const OxilSession*>(session); }
    GameSession& Self() { return m_self; }
    const GameSession& Self() const { return m_self; }
    void SetOwner(OxilSessionOwner* owner) { m_owner = owner; }
    OxilSessionOwner* Owner() const { return m_owner; }

    // ---- Missions.
    // Offered in the local lobby: the local switch, then the set-up's judge.
    bool IsMissionUnlocked(uint32_t map, uint32_t mission) const;
    // Judged from the set-up alone (equal on every peer): gates and rank.
    bool IsMissionAvailable(uint32_t map, uint32_t mission) const;
    bool AreMissionGatesMet(uint32_t map, uint32_t mission) const;
    // False (1 and 1) when nothing was found.
    bool PickDefaultMission(uint32_t& map, uint32_t& mission) const;
    bool IsSurvivalMissionBeaten(uint32_t mission) const;
    uint32_t GetHighestPlayerXP() const;
    // Without a human slot with a record: localXP (the local profile's).
    uint32_t GetAveragePlayerXP(uint32_t localXP = 0) const;

    // ---- Choosing.
    void SetMap(uint32_t map);
    void SetMission(uint32_t mission);
    // Each listed level is visited at most once; the current map when none
    // qualifies.
    uint32_t StepGameMap(uint32_t map, bool backwards) const;
    uint32_t StepMission(uint32_t map, uint32_t mission, bool backwards) const;

    // ---- Readiness and launch.
    void RequestRelaunch();
    void ClearReadyFlags();
    bool IsPlayerReadyToDeploy(int32_t player) const;
    // A player declared itself ready to deploy: the countdown starts at 60
    // seconds, or drops to 0 when every human is ready.
    void OnReadyToDeploy(int32_t player);
    const SetupExtendedRecord* GetPlayerProfileData(int32_t player) const;
    bool IsLobbyRunning() const;
    // Signed in: a local or local-network session becomes private; signed
    // out: a platform session becomes local. Nothing without a network
    // session.
    void UpdateHostTypeForSignIn(bool signedIn);
    bool relaunchPending = false;
    int32_t latchedPlayerCount = 0;

    // ---- Experience and results (inside a Game tick).
    void AwardXP(int32_t player, uint32_t amount, bool kill);
    void AwardKillXP(uint32_t amount);
    // Every player entity's controller takes the share
    // (CoControllerPlayer::AddRewardShare). The divisor is the rules'
    // lock-step player count; with none, nothing is shared. Answers the
    // share handed out.
    float ShareReward(uint32_t amount);
    void DoRecordMatchResult(int32_t outcome);

    // ---- The end of a match for one human player: its lifetime, mech and
    // pilot columns into its slot's statistics row (and the local profile's
    // copy), and the leaderboard rows to the upload. True when they were
    // handed to the upload; false when the platform user is not logged on.
    bool SubmitPlayerStats(int32_t player);
    void DoRemovePlayer(int32_t player, int32_t outcome);
    void DoEndMatch(int32_t outcome);
    // A won game (reason 1) counts toward the local profile's multiplayer
    // achievements; other reasons change nothing.
    void DoGameOver(int32_t reason);

    // ---- The current mechs' and pilots' resources stay loaded until the
    // next refresh or the session's end (run when a level is left).
    void RefreshResourceLocks();
    // The locked resources' keys, ascending, each once.
    const Array<uint32_t>& LockedResourceKeys() const { return m_lockedKeys; }

    // ---- The base's hooks.
    bool DoIsMapAvailable(uint32_t map) const { return IsMissionAvailable(map, 1); }
    void DoOnBeforeLaunch();
    void DoSendPreLaunch() { m_self.RequestLaunch(); }
    int32_t DoCheckJoinable();
    bool DoAssignJoinSlot(uint64_t partyId, int32_t slotHint, int32_t& slot);
    void DoCheckExpiration();
    bool DoIsLobbyMap() const;
    // The host's loadout sync, before the base's seed and launch.
    void DoLaunchPrologue();
    void DoUpdate(double dt);
    void DoLatchPlayerCount();

    OxilGameData* Game() const;
    OxilPlayerData* Player(int32_t slot) const;
    // The relaunch message's handler on this peer: the owner selects the
    // mission and relaunches.
    void SelectMissionThroughOwner(uint32_t map, uint32_t mission);

private:
    const ExtendedOxilProfileData* ProgressOf(int32_t slot) const;
    void ReleaseResourceLocks();

    GameSession& m_self;
    OxilSessionOwner* m_owner = nullptr;
    Array<RsClumpInstance*> m_resourceLocks = Array<RsClumpInstance*>(kMEMTAG_TitleMisc);
    Array<uint32_t> m_lockedKeys = Array<uint32_t>(kMEMTAG_TitleMisc);
};

// A transport with the game's layer.
template <class Transport>
class OxilSessionOver final : public Transport, public OxilSession {
public:
    template <class... Args>
    explicit OxilSessionOver(Args&&... args) : Transport(static_cast<Args&&>(args)...), OxilSession(static_cast<GameSession&>(*this)) {}

    bool IsMapAvailable(uint32_t map) const override { return DoIsMapAvailable(map); }
    void OnBeforeLaunch() override { DoOnBeforeLaunch(); }
    void SendPreLaunch() override { DoSendPreLaunch(); }
    int32_t CheckJoinable() override { return DoCheckJoinable(); }
    bool AssignJoinSlot(uint64_t partyId, int32_t slotHint, int32_t& slot) override {
        return DoAssignJoinSlot(partyId, slotHint, slot);
    }
    void CheckExpiration() override { DoCheckExpiration(); }
    bool IsRelaunchPending() const override { return relaunchPending; }
    bool IsLobbyMap() const override { return DoIsLobbyMap(); }
    void Launch() override {
        DoLaunchPrologue();
        Transport::Launch();
    }
    void Update(double dt) override { DoUpdate(dt); }
    void LatchPlayerCount() override { DoLatchPlayerCount(); }
    void OnLeaveGame() override { RefreshResourceLocks(); }
    void RemovePlayer(int32_t player, int32_t outcome) override { DoRemovePlayer(player, outcome); }
    void EndMatch(int32_t code) override {
        Transport::EndMatch(code);
        DoEndMatch(code);
    }
    void OnGameOver(int32_t reason) override { DoGameOver(reason); }
    void RecordMatchResult(int32_t code) override {
        Transport::RecordMatchResult(code);
        DoRecordMatchResult(code);
    }
};

}  // namespace Yx
