// A current game session of human players for tests, on rules of type Rules
// whose static makePlayer gives player i's entity (player 0 is the local
// one). End (or the destructor) leaves the game and restores what it
// replaced.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <functional>
#include <memory>

#include "game/rules/game_rules.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "sim/lockstep/input_records.h"

namespace Yx::test {

template <class Rules>
class TestRulesSession {
public:
    TestRulesSession() = default;
    ~TestRulesSession() { End(); }
    TestRulesSession(const TestRulesSession&) = delete;
    TestRulesSession& operator=(const TestRulesSession&) = delete;

    GameRules* Start(int32_t count, std::function<Entity*(int32_t)> makePlayer) {
        m_session = std::make_unique<SessionDouble>(count);
        for (int32_t i = 0; i < count; ++i) {
            PlayerSetupData player;
            player.kind = kST_Human;
            m_session->Setup().AppendPlayer(player);
        }
        Rules::makePlayer = std::move(makePlayer);
        m_previousFactory = SetRulesFactory([](int32_t) -> SessionRules* { return new Rules(); });
        m_previousSession = SetCurrentGameSession(m_session.get());
        m_session->CreateLevelRules(0);
        return GameRules::Current();
    }
    void End() {
        if (!m_session)
            return;
        m_session->LeaveGame();
        // The players' gamepad bindings, which a level's unload drops.
        InputRecords::Get().ClearInputRecords();
        SetCurrentGameSession(m_previousSession);
        SetRulesFactory(m_previousFactory);
        Rules::makePlayer = nullptr;
        m_session.reset();
    }
    SessionDouble* Session() const { return m_session.get(); }

private:
    std::unique_ptr<SessionDouble> m_session;
    GameSession* m_previousSession = nullptr;
    RulesFactory m_previousFactory = nullptr;
};

}  // namespace Yx::test
