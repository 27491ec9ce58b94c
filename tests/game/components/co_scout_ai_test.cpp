// The scout: sent at a target it leaves Dormant, ends its approach within
// the offset's length of the target point, circles in twelve hops per turn,
// goes home when the target dies and is gone within a step of home.
#include "game/components/co_scout_ai.h"

#include <gtest/gtest.h>

#include "game/combat/test_damageable_fixture.h"
#include "core/math_util.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

constexpr float kScoutTick = SimWorld::kBaseStep;

class ScoutTest : public test::DamageableFixture {
protected:
    CoScoutAI* Scout(const vec3& at, float approachSpeed = 10.0f) {
        Entity* entity = Make("Scout", nullptr, at);
        auto* scout = new CoScoutAI();
        scout->approachSpeed = approachSpeed;
        EXPECT_TRUE(entity->AddComponent(scout));
        return scout;
    }
    template <class S>
    static bool In(CoScoutAI& scout) {
        return &scout.GetStateMachine()->GetCurrentState()->GetType() == &S::StaticType();
    }
    static void Step(CoScoutAI& scout) { scout.GetStateMachine()->Tick(kScoutTick); }
    static vec3 Position(CoScoutAI& scout) { return scout.GetEntity()->GetCoTransform()->GetAbsPosition(); }
};

TEST_F(ScoutTest, TheApproachEndsWithinTheOffsetsLength) {
    Entity* target = Make("Player", nullptr, vec3(0, 0, 0));
    CoScoutAI* scout = Scout(vec3(0, 15, -40));
    Step(*scout);
    EXPECT_TRUE(In<CoScoutAI::Dormant>(*scout));
    EXPECT_EQ(Position(*scout), vec3(0, 15, -40));
    scout->Approach(target);
    EXPECT_TRUE(In<CoScoutAI::ApproachingTarget>(*scout));
    EXPECT_EQ(scout->GetArrivalDistance(), 17.0f);
    const vec3 point(0, 15, 8);
    float before = 0.0f;
    int ticks = 0;
    while (In<CoScoutAI::ApproachingTarget>(*scout) && ticks++ < 1000) {
        before = (point - Position(*scout)).Length();
        Step(*scout);
    }
    ASSERT_TRUE(In<CoScoutAI::InspectingTarget>(*scout));
    EXPECT_LT(before, 17.0f);
    EXPECT_GT(before, 17.0f - 10.0f * kScoutTick * 1.01f);
    EXPECT_EQ(scout->GetAnchor(), Position(*scout));
}

// With a step longer than any hop, each tick is one hop of 30 degrees:
// after twelve the circling offset is back where it began.
TEST_F(ScoutTest, TwelveHopsPerTurn) {
    Entity* target = Make("Player", nullptr, vec3(5, 0, 5));
    CoScoutAI* scout = Scout(vec3(5, 15, 13), 1000.0f);
    scout->inspectDuration = 100.0f;
    scout->Approach(target);
    Step(*scout);
    ASSERT_TRUE(In<CoScoutAI::InspectingTarget>(*scout));
    const vec3 first = scout->GetCirclingOffset();
    EXPECT_EQ(first, CoScoutAI::TurnByHop(vec3(0, 15, 8)));
    float phase = 0.0f;
    for (int hop = 1; hop <= 12; ++hop) {
        const vec3 goal = vec3(5, 0, 5) + scout->GetCirclingOffset();
        Step(*scout);
        phase += 2.0f * kScoutTick;
        EXPECT_EQ(scout->GetAnchor(), goal) << hop;
        EXPECT_EQ(hop == 12, (scout->GetCirclingOffset() - first).Length() < 1e-3f) << hop;
    }
    // The bob: sin(phase) x 3 above the anchor.
    EXPECT_NEAR(Position(*scout).y - scout->GetAnchor().y, Sin(phase) * 3.0f, 1e-4f);
}

// A target that dies while circled sends the scout home at once; a scout
// within one step of home is gone in that tick.
TEST_F(ScoutTest, HomeWhenTheTargetDiesAndGoneThere) {
    Entity* target = Make("Player", nullptr, vec3(0, 0, 0));
    CoScoutAI* scout = Scout(vec3(0, 15, 8));
    scout->Approach(target);
    Step(*scout);
    ASSERT_TRUE(In<CoScoutAI::InspectingTarget>(*scout));
    target->Destroy();
    world.ProcessDestroyList();
    Step(*scout);
    EXPECT_TRUE(In<CoScoutAI::Retreating>(*scout));
    // Home is where it was added: within one step of 1 unit (30 / 30).
    scout->GetEntity()->GetCoTransform()->SetAbsPosition(vec3(0, 15, 18));
    Step(*scout);
    EXPECT_FALSE(scout->GetEntity()->IsDestroyed());
    EXPECT_EQ(Position(*scout), vec3(0, 15, 17));
    scout->GetEntity()->GetCoTransform()->SetAbsPosition(vec3(0, 15, 8.5f));
    Step(*scout);
    EXPECT_TRUE(scout->GetEntity()->IsDestroyed());
}

}  // namespace
}  // namespace Yx
