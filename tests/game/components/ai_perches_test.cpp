// The AI's perch state under the mission rules: snipers whose behaviour is
// to perch claim the points of the mission's nearest perch group, one unit
// each, through the query the program installs.
#include <gtest/gtest.h>

#include "core/array.h"
#include "game/ai/ai_idle_states.h"
#include "game/ai/co_controller_ai.h"
#include "game/components/test_pickup_world.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/state_machine.h"

namespace Yx::test {
namespace {

class AIPerches : public PickupWorld {
protected:
    // A unit at position whose machine holds the perch state alone.
    CoControllerAI::Perch& Sniper(const char* name, const vec3& position) {
        Entity* unit = Make(name, position);
        auto* controller = new CoControllerAI;
        controller->behavior = kEIB_Perch;
        StateMachine& machine = controller->GetOrCreateStateMachine();
        State* state = machine.AddState(Name::Intern("CoControllerAI::Perch"));
        EXPECT_NE(state, nullptr);
        EXPECT_TRUE(unit->AddComponent(controller));
        return *static_cast<CoControllerAI::Perch*>(state);
    }
};

TEST_F(AIPerches, SnipersClaimTheNearestGroupsPointsOneEach) {
    VantorRules* rules = StartMission(1);
    ASSERT_NE(rules, nullptr);
    CoControllerAI::Perch& first = Sniper("Sniper1", vec3(0, 0, 0));
    EXPECT_FLOAT_EQ(first.GetScore(), 0.0f) << "no perches yet";
    Array<Entity*> near;
    near.PushBack(Make("PerchA", vec3(10, 5, 0)));
    near.PushBack(Make("PerchB", vec3(12, 5, 0)));
    Array<Entity*> far;
    far.PushBack(Make("PerchFar", vec3(200, 5, 0)));
    rules->AddSniperPerch(near);
    rules->AddSniperPerch(far);

    CoControllerAI::Perch& second = Sniper("Sniper2", vec3(1, 0, 0));
    CoControllerAI::Perch& third = Sniper("Sniper3", vec3(2, 0, 0));
    EXPECT_FLOAT_EQ(first.GetScore(), 0.67f);
    EXPECT_EQ(first.PerchPoint(), vec3(10, 5, 0));
    EXPECT_FLOAT_EQ(second.GetScore(), 0.67f);
    EXPECT_EQ(second.PerchPoint(), vec3(12, 5, 0));
    // The nearest group is full; the far one is not offered.
    EXPECT_FLOAT_EQ(third.GetScore(), 0.0f);
}

}  // namespace
}  // namespace Yx::test
