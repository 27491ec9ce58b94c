// The slow projectile's two script functions: their argument counts, and
// coordinates that must be finite numbers.
#include <gtest/gtest.h>

#include "game/combat/test_damageable_fixture.h"
#include "game/components/co_slow_projectile_ai.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

// Two entities make the scene: "Pod" carries the projectile AI, and "Plain" stands at (4, 5, 6)
// without one. The fixture's world is registered because the scripts name entities only by string.
class SlowProjectileScripts : public test::GameScriptFixtureOn<test::DamageableFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        EntityWorld::Register(&world);
        Entity* pod = Make("Pod", nullptr);
        pod->SetName(Name::Intern("Pod"));
        ai = new CoSlowProjectileAI();
        EXPECT_TRUE(pod->AddComponent(ai));
        Make("Plain", nullptr, vec3(4, 5, 6))->SetName(Name::Intern("Plain"));
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the world is unregistered before the base fixture tears down.
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
    }
    bool Pathing() const {
        // Compares the address of the state's type, so a state class derived from PathingToTarget
        // would not count.
        return &ai->GetStateMachine()->GetCurrentState()->GetType() == &CoSlowProjectileAI::PathingToTarget::StaticType();
    }

    CoSlowProjectileAI* ai = nullptr;
};

TEST_F(SlowProjectileScripts, SetSlowProjectileAITargetNeedsFourFiniteNumbers) {
    // One fault per call: none, three or five arguments, a string, nil, infinity (1/0), NaN (0/0),
    // and an entity without the AI. All are refused silently, with no script error. Pod is shared
    // by the calls, so the valid one must come last.
    for (const char* call : {"game.SetSlowProjectileAITarget()", "game.SetSlowProjectileAITarget('Pod', 1, 2)",
                             "game.SetSlowProjectileAITarget('Pod', 1, 2, 3, 4)",
                             "game.SetSlowProjectileAITarget('Pod', 'a', 2, 3)",
                             "game.SetSlowProjectileAITarget('Pod', 1, nil, 3)",
                             "game.SetSlowProjectileAITarget('Pod', 1, 2, 1/0)",
                             "game.SetSlowProjectileAITarget('Pod', 0/0, 2, 3)",
                             "game.SetSlowProjectileAITarget('Plain', 1, 2, 3)"}) {
        EXPECT_EQ(Run(call), "") << call;
        EXPECT_FALSE(Pathing()) << call;
    }
    EXPECT_EQ(Run("game.SetSlowProjectileAITarget('Pod', 1, 2, 3)"), "");
    EXPECT_TRUE(Pathing());
    EXPECT_EQ(ai->GetTargetPosition(), vec3(1, 2, 3));
    EXPECT_EQ(ai->GetHorizontalTangentFactor(), 2.0f);
    EXPECT_EQ(ai->GetVerticalTangentFactor(), 3.0f);
}

TEST_F(SlowProjectileScripts, SetSlowProjectileAITargetEntityNeedsTwoEntities) {
    // Counts of none, one and three, then a nil target. In the last call Pod is only the target,
    // so its own AI must stay untouched.
    for (const char* call :
         {"game.SetSlowProjectileAITargetEntity()", "game.SetSlowProjectileAITargetEntity('Pod')",
          "game.SetSlowProjectileAITargetEntity('Pod', 'Plain', 'Pod')", "game.SetSlowProjectileAITargetEntity('Pod', nil)",
          "game.SetSlowProjectileAITargetEntity('Plain', 'Pod')"}) {
        EXPECT_EQ(Run(call), "") << call;
        EXPECT_FALSE(Pathing()) << call;
        EXPECT_EQ(ai->GetTargetEntity(), nullptr) << call;
    }
    EXPECT_EQ(Run("game.SetSlowProjectileAITargetEntity('Pod', 'Plain')"), "");
    EXPECT_TRUE(Pathing());
    ASSERT_NE(ai->GetTargetEntity(), nullptr);
    EXPECT_STREQ(ai->GetTargetEntity()->CStr(), "Plain");
    // The position comes from the target entity, which is why Plain stands away from the origin.
    EXPECT_EQ(ai->GetTargetPosition(), vec3(4, 5, 6));
}

}  // namespace
}  // namespace Yx
