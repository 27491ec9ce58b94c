// The session manager's callback objects: GameSessionCallbackImpl (every
// game session reports to its manager through it) and NetLobbyCallbackImpl
// (the lobby's search results). Each holds only its manager, not owned.
// Threading: main thread.
#pragma once
#include <cstdint>

#include "net/game_session.h"
#include "net/net_lobby.h"

namespace Yx {

class SessionManagerView;

class GameSessionCallbackImpl : public GameSessionCallbacks {
public:
    explicit GameSessionCallbackImpl(SessionManagerView& manager) : m_manager(manager) {}

    uint32_t GetGameVersion() override;
    uint32_t GetDataVersion() override;
    // On the host: the manager advertises the session. A party match's
    // member hands its party's team record to the manager's team settings.
    void OnRegistrationDone(GameSession& session, bool success) override;
    int32_t GetPreferredSlot(GameSession& session, int32_t hostType) override;
    uint64_t GetPartyID(GameSession& session, int32_t hostType) override;
    bool AssignJoinSlot(GameSession& session, uint64_t partyId, int32_t slotHint, int32_t& slot) override;
    // A party match admits only while the manager is finding (else 15); a
    // session stacked over the hosted one of the same id refuses with 10;
    // maxJoinPlayers reached refuses with 16, whatever came before.
    int32_t CheckJoinable(GameSession& session) override;
    bool IsCurrentSession(const GameSession& session) override;
    void OnLocalRegistered(GameSession& session) override;
    void OnPlayerInfo(GameSession& session, int32_t player) override;
    // Judges only a session stacked over a hosted one of another id: ready
    // when every human of both is in this one.
    bool CheckReady(GameSession& session, bool& complete) override;
    void OnPlayerLeft(GameSession& session, int32_t player, int32_t reason, bool local) override;
    void OnJoinTypeChanged(GameSession& session, uint32_t joinType) override;
    void OnHostChanged(GameSession& session, int32_t host) override;
    void OnRemainingReady(GameSession& session) override;
    int32_t PollSessionEvent() override;
    SetupData* CreateSetupData() override;
    void OnGameStart(GameSession& session) override;
    void OnSimulationStarted(GameSession& session) override;
    void OnGameEnd(GameSession& session) override;
    void OnPaused(GameSession& session) override;
    void OnUnpaused(GameSession& session) override;
    SessionManagerView& Manager() override { return m_manager; }

    // The current session as the manager decides it.
    static GameSession* CurrentSession(SessionManagerView& manager);

private:
    SessionManagerView& m_manager;
};

// Acts on a finished search (kind 5): joins the first result while joining
// by id, else the finding host looks for the next session.
class NetLobbyCallbackImpl : public NetLobbyCallbacks {
public:
    static constexpr int32_t kSearchFinished = 5;
    NetLobbyCallbackImpl(SessionManagerView& manager, const NetLobby* lobby = nullptr)
        : m_manager(manager), m_lobby(lobby) {}
    void OnLobbyEvent(int32_t kind, uint32_t result) override;
    void SetLobby(const NetLobby* lobby) { m_lobby = lobby; }

private:
    SessionManagerView& m_manager;
    const NetLobby* m_lobby;
};

}  // namespace Yx
