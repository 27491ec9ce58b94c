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
#include "game/rules/test_rules_session.h"
#include "object/entity/component.h"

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
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = makePlayer ? makePlayer(playerIndex) : nullptr;
    }
};

// Count human players in a current session while started.
using CombatSession = TestRulesSession<CombatTestRules>;

}  // namespace test
}  // namespace Yx
