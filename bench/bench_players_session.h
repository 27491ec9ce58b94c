// A current game session of human players for the gameplay benchmarks:
// rules whose players the benchmark makes (makePlayer gives player i's
// entity), hosted on a session double. Start makes the rules current and
// their players; End (or the destructor) leaves the game and restores what
// Start replaced. End it before the players' world goes.
//
// Header-only, for one benchmark program each.
#pragma once

#include <functional>
#include <memory>

#include "game/rules/game_rules.h"
#include "net/current_session.h"
#include "net/session_double.h"

namespace Yx::bench {

class BenchRules : public GameRules {
public:
    static inline std::function<Entity*(int32_t)> makePlayer;
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = makePlayer ? makePlayer(playerIndex) : nullptr;
    }
};

class BenchPlayersSession {
public:
    BenchPlayersSession() = default;
    ~BenchPlayersSession() { End(); }
    BenchPlayersSession(const BenchPlayersSession&) = delete;
    BenchPlayersSession& operator=(const BenchPlayersSession&) = delete;

    void Start(int32_t players, std::function<Entity*(int32_t)> makePlayer) {
        End();
        m_session = std::make_unique<test::SessionDouble>(players);
        for (int32_t i = 0; i < players; ++i) {
            PlayerSetupData player;
            player.kind = kST_Human;
            m_session->Setup().AppendPlayer(player);
        }
        BenchRules::makePlayer = std::move(makePlayer);
        m_previousFactory = SetRulesFactory([](int32_t) -> SessionRules* { return new BenchRules(); });
        m_previousSession = SetCurrentGameSession(m_session.get());
        m_session->CreateLevelRules(0);
    }
    void End() {
        if (!m_session)
            return;
        m_session->LeaveGame();
        SetCurrentGameSession(m_previousSession);
        SetRulesFactory(m_previousFactory);
        BenchRules::makePlayer = nullptr;
        m_session.reset();
    }

private:
    std::unique_ptr<test::SessionDouble> m_session;
    GameSession* m_previousSession = nullptr;
    RulesFactory m_previousFactory = nullptr;
};

}  // namespace Yx::bench
