// A current game session for combat's tests: rules whose player i is an
// entity the test makes (player 0 is the local one), and the controller
// types the entity caches (the player and AI controllers are later
// packages', so the tests bring their own of the same names; they are
// defined once, in co_damageable_impact_test.cpp).
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <functional>
#include <memory>

#include "game/rules/game_rules.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/component.h"
#include "sim/lockstep/input_records.h"

namespace Yx {

class CoController : public Component {
    YX_RTTI_DECLARE(CoController)
};
class CoControllerAI : public CoController {
    YX_RTTI_DECLARE(CoControllerAI)
};

namespace test {

// The session's rules: player i is what makePlayer answers.
class CombatTestRules : public GameRules {
public:
    static inline std::function<Entity*(int32_t)> makePlayer;
    void _CreatePlayer(int32_t, const vec3&, const quat&, const SetupPlayer&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = makePlayer ? makePlayer(playerIndex) : nullptr;
    }
};

// Count human players in a current session while started; End (or the
// destructor) leaves the game and restores what it replaced.
class CombatSession {
public:
    CombatSession() = default;
    ~CombatSession() { End(); }
    CombatSession(const CombatSession&) = delete;
    CombatSession& operator=(const CombatSession&) = delete;

    GameRules* Start(int32_t count, std::function<Entity*(int32_t)> makePlayer) {
        m_session = std::make_unique<SessionDouble>(count);
        for (int32_t i = 0; i < count; ++i) {
            SetupPlayer player;
            player.kind = kSetupPlayer_Human;
            player.slotStatus = kST_Human;
            m_session->Setup().players.PushBack(player);
        }
        CombatTestRules::makePlayer = std::move(makePlayer);
        m_previousFactory = SetRulesFactory([](int32_t) -> SessionRules* { return new CombatTestRules(); });
        m_previousSession = SetCurrentGameSession(m_session.get());
        m_session->CreateLevelRules(0);
        m_started = true;
        return GameRules::Current();
    }
    void End() {
        if (!m_started)
            return;
        m_session->LeaveGame();
        // The players' gamepad bindings, which a level's unload drops.
        InputRecords::Get().ClearInputRecords();
        SetCurrentGameSession(m_previousSession);
        SetRulesFactory(m_previousFactory);
        CombatTestRules::makePlayer = nullptr;
        m_session.reset();
        m_started = false;
    }

private:
    std::unique_ptr<SessionDouble> m_session;
    GameSession* m_previousSession = nullptr;
    RulesFactory m_previousFactory = nullptr;
    bool m_started = false;
};

}  // namespace test
}  // namespace Yx
