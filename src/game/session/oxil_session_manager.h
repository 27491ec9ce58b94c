// OxilSessionManager: the game's session manager (GameType "Oxil"). It
// makes the game's set-up records and sessions (OxilSetupData,
// OxilSession over the network or the local loopback), filters found
// sessions by the two version numbers and the players' experience, picks
// the best found session, offers the configured default mission, starts
// the lobby world's simulation on its start counter, and carries the lobby
// into a mission and back (SelectMission, RelaunchMatch, OnExitMatch).
//
// The search time-out draws from a local generator: it never touches the
// lock-step generator. Main thread.
#pragma once
#include <cstdint>

#include "game/session/oxil_session.h"
#include "session/session_manager.h"

namespace Yx {

class LoopbackSession;

// A local play's peer: the game's session over the loopback, with the
// game's records (LoopbackNetwork's peer factory).
std::unique_ptr<LoopbackSession> MakeOxilLocalPeer(LoopbackNetwork& network, int32_t index);
// Makes session's set-up of the game's records (OxilSetupData), as a local
// peer's is made before the network copies its set-up in.
void CreateOxilSetup(GameSession& session);
// Gives a session made before its set-up the game's records, and answers it.
std::unique_ptr<LoopbackSession> WithOxilRecords(std::unique_ptr<LoopbackSession> session);

class OxilSessionManager : public SessionManager, public OxilSessionOwner {
    YX_RTTI_DECLARE(OxilSessionManager)
public:
    // The lobby start counter's steps.
    static constexpr int32_t kModeChangeTicks = 10;
    static constexpr int32_t kSimulationStartTicks = 15;

    // ---- The manager's operations.
    float GetSearchTimeout() const override;
    // The game's profile (OxilProfile).
    std::unique_ptr<GameProfile> CreateProfile(int32_t userIndex) override;
    bool IsSearching() const override;
    void OnExitMatch() override;
    void OnPlayerReady(int32_t player) override;
    void OnRemainingReady(GameSession& session) override;
    SetupData* CreateSetupData() override;
    bool AcceptSearchResult(const NetSessionInfo& result) override;
    bool AcceptSessionInfo(const NetSessionInfo& description) override;
    void OnProfileChanged() override;
    void OnPlayerInfo(GameSession& session, int32_t player) override;
    void OnPlayerLeft(GameSession& session, int32_t player, int32_t reason, bool local) override;
    void OnSearchExhausted() override;
    void OnUpdate(float frameTime) override;
    void ConfigureSetupData(SetupData& setup, int32_t hostType) override;
    void FillSessionInfo(bool hosting, NetSessionInfo& description) override;
    bool GetLocalPlayerName(WString& name) override;
    int32_t GetFirstSearchResult() const override;

    // ---- The lobby into a mission.
    void SelectMission(uint32_t map, uint32_t mission) override;
    void RelaunchMatch() override;
    bool UnlockAllMissions() const override { return GameParams().unlockAllMissions; }
    float SearchTimeout() const override { return GetSearchTimeout(); }
    bool OwnsHostedSession(uint64_t sessionId) const override;

    // ---- Matchmaking filters.
    double GetSkillWindow() const;
    uint32_t GetXPSpread() const;
    double GetXPCloseness(const NetSessionInfo& found) const;

    // -1: idle; 0 starts the count (the local lobby avatar's start delay ran
    // out).
    int32_t lobbyStartTicks = -1;
    // The local lobby avatar's start delay ran out: the count starts, unless
    // it runs already or the game's simulation has started (a gateway's
    // countdown started it), so that nothing starts it twice.
    void StartLobbyCount();

    // The current game session's game layer; null when none.
    OxilSession* CurrentOxil() const;

protected:
    std::unique_ptr<NetGameSession> NewNetGameSession(NetSocket& socket, PlatformClient& client,
                                                      uint64_t user) override;
    std::unique_ptr<LoopbackNetwork> NewLocalNetwork(int32_t peers, const SetupData& setup) override;
};

}  // namespace Yx
