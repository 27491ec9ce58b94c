// The doubles the gameplay libraries test with: the scripted navigation, the
// blend stack's listeners and the physics script's batches and casts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "animation/animation_priority.h"
#include "game/buffs/test_gameplay_doubles.h"
#include "game/buffs/test_navigation_script.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_combat_skeleton.h"
#include "navigation/movement_actions.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/world/raycast_queue.h"
#include "resources/rs_test_support.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

using test::ServiceCalls;

class GameplayDoubles : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        ServiceCalls().clear();
    }
    void TearDown() override {
        for (Entity* entity : entities)
            delete entity;
        test::RsFixture::TearDown();
    }
    Entity* Make(const char* name) {
        entities.push_back(Entity::Create(Name::Intern(name), &world, &domain));
        return entities.back();
    }
    // Runs action under a root action of owner until it ends (at most
    // limit ticks); answers the ticks it ran.
    static int32_t RunToEnd(Component& owner, Action* action, Action::Status& status, int32_t limit = 20) {
        Action root;
        root.SetOwner(&owner);
        root.AddChild(action);
        for (int32_t tick = 1; tick <= limit; ++tick) {
            status = root.Tick(1.0f / 30.0f);
            if (status != Action::InProgress)
                return tick;
        }
        return limit;
    }

    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("GameplayDoublesDomain")};
    std::vector<Entity*> entities;
};

TEST_F(GameplayDoubles, ScriptedNavigationBlocksDisksAndAnswersClearances) {
    test::ScriptedNavigationQueries navigation;
    navigation.Block(vec3(10, 0, 0), 2.0f);
    navigation.SetClearance(vec3(4, 0, 4), 1.5f);
    const NavigationQueries& queries = GetNavigationQueries();
    EXPECT_TRUE(queries.IsNavigablePosition(vec3(0, 0, 0), 1.0f));
    EXPECT_FALSE(queries.IsNavigablePosition(vec3(11, 5, 1), 1.0f));
    EXPECT_FALSE(queries.IsNavigablePosition(vec3(12, 0, 0), 1.0f));  // the edge is blocked
    EXPECT_FALSE(queries.NavigationLineTest(vec3(0, 0, 1), vec3(20, 0, 1), nullptr));
    EXPECT_TRUE(queries.NavigationLineTest(vec3(0, 0, 5), vec3(20, 0, 5), nullptr));
    EXPECT_TRUE(queries.HasClearance(vec3(4, 0, 4), 1.5f));
    EXPECT_FALSE(queries.HasClearance(vec3(4, 0, 4), 2.0f));
    EXPECT_TRUE(queries.HasClearance(vec3(5, 0, 5), 50.0f));
    vec3 found;
    EXPECT_TRUE(
        queries.FindNavigablePositionAround(vec3(9, 0, 0), vec3(1, 0, 0), 1.0f, found, 1.0f, 10.0f, 0.5f, 180.0f));
    EXPECT_EQ(found, vec3(13, 0, 0));  // 10 and 11 are blocked, 13 is not
    EXPECT_EQ(ServiceCalls().size(), 9u);
}

// A path action succeeds on the tick the test set, or fails at once when
// asked to; either way the move ends with its message.
TEST_F(GameplayDoubles, ScriptedPathActionsSucceedOnTheTickSetOrFail) {
    Entity* mover = Make("Mover");
    Entity* target = Make("Target");
    auto* navigation = new test::ScriptedNavigation();
    ASSERT_TRUE(mover->AddComponent(navigation));
    navigation->pathTicks = 4;
    Action::Status status = Action::Inactive;
    EXPECT_EQ(RunToEnd(*navigation, new PathToPointAction(vec3(3, 0, 3)), status), 4);
    EXPECT_EQ(status, Action::Succeeded);
    EXPECT_EQ(navigation->GetMoveState(), CoNavigation::kMove_Completed);

    EXPECT_EQ(RunToEnd(*navigation, new PathToEntityAction(vec3(), false, target), status), 4);
    EXPECT_EQ(status, Action::Succeeded);

    navigation->failPaths = true;
    EXPECT_EQ(RunToEnd(*navigation, new PathToEntityAction(vec3(), false, target), status), 1);
    EXPECT_EQ(status, Action::Failed);
    // Each request action stops the navigation before it asks.
    const std::vector<std::string> expected = {"CoNavigation::Stop", "CoNavigation::PathToPoint <3 0 3>",
                                               "CoNavigation::Stop", "CoNavigation::PathToEntity Target",
                                               "CoNavigation::Stop", "CoNavigation::PathToEntity Target"};
    EXPECT_EQ(ServiceCalls(), expected);
}

// Completed, looped and deleted, a node tells each of its listeners once;
// a layer's fade-out reaches its nodes.
TEST_F(GameplayDoubles, TheBlendStackTellsEachListenerOnce) {
    Entity* owner = Make("Rigged");
    test::CombatSkeletonDouble skeleton(*owner, {{"Root", -1, vec3()}, {"Spine", 0, vec3(0, 1, 0)}});
    ASSERT_NE(skeleton.stack, nullptr);
    BlendStack& stack = *skeleton.stack;
    test::LoggingCompleteListener completed;
    test::LoggingLoopListener looped;
    test::LoggingDeleteListener deleted;
    auto* node = new test::RecordingClipNode(RsRef<AnimResource>(0x21), true);
    node->SetCompleteListener(&completed);
    node->SetDeleteListener(&deleted);
    node->loopListener = &looped;
    node->fraction = 0.4f;
    EXPECT_EQ(node->GetPhase(), 0.4f);
    ASSERT_TRUE(stack.AddNode(node, kAP_AIAnim, 0.0f, 0.0f));

    looped.keepLooping = false;
    node->Loop(0.05f);
    stack.Evaluate(0.1f, nullptr);
    EXPECT_FALSE(node->loop);
    node->End();
    for (int i = 0; i < 3; ++i) {
        stack.Evaluate(0.1f, nullptr);
        stack.NotifyCompleted();
    }
    const std::vector<std::string> expected = {"LoopListener::OnLoop 0.05 0", "CompleteListener::OnNodeComplete",
                                               "DeleteListener::OnNodeDelete", "RecordingClipNode::~RecordingClipNode"};
    EXPECT_EQ(ServiceCalls(), expected);

    // A layer's fade-out: its node goes; a priority without a layer is
    // refused.
    ServiceCalls().clear();
    auto* idle = new test::RecordingClipNode(RsRef<AnimResource>(0x31), true);
    ASSERT_TRUE(stack.AddNode(idle, kAP_Idle, 0.0f, 0.5f));
    EXPECT_TRUE(stack.FadeOutLayer(kAP_Idle, 0.0f));
    EXPECT_FALSE(stack.FadeOutLayer(kAP_Count + 3, 0.0f));
    for (int i = 0; i < 3; ++i)
        stack.Evaluate(0.1f, nullptr);
    EXPECT_EQ(ServiceCalls(), std::vector<std::string>({"RecordingClipNode::~RecordingClipNode"}));
}

// Ray batches and sphere casts answer by fraction, equal fractions by
// entity handle, whatever the script's order.
TEST_F(GameplayDoubles, ScriptedBatchesAndCastsAnswerByFractionThenHandle) {
    // first has the lower handle, second the higher; the script lists
    // second first.
    Entity* first = Make("First");
    Entity* second = Make("Second");
    if (second->Handle() < first->Handle())
        std::swap(first, second);
    test::ScriptedCombatPhysics physics;
    using Hit = test::ScriptedCombatPhysics::Hit;
    physics.batchHits = {{vec3(5, 0, 0), Hit(second, 0.5f)},
                         {vec3(5, 0, 0), Hit(first, 0.5f)},
                         {vec3(5, 0, 0), Hit(nullptr, 0.25f)},
                         {vec3(0, 0, 5), Hit(second, 0.75f)}};
    physics.castHits = {Hit(second, 2.0f), Hit(first, 2.0f), Hit(second, 1.0f)};

    RaycastQueue queue;
    Array<vec3> starts;
    Array<vec3> ends;
    for (const vec3& end : {vec3(5, 0, 0), vec3(0, 0, 5), vec3(9, 9, 9)}) {
        starts.PushBack(vec3());
        ends.PushBack(end);
    }
    queue.SetRays(starts, ends, EntityRef(second));
    queue.maxHits = 8;
    queue.Run();
    ASSERT_EQ(queue.results.Count(), 3u);
    // The ignored entity is left out of the batch.
    ASSERT_EQ(queue.results[0].Count(), 2u);
    EXPECT_EQ(queue.results[0][0].fraction, 0.25f);
    EXPECT_EQ(queue.results[0][1].entity.Handle(), first->Handle());
    EXPECT_EQ(queue.results[1].Count(), 0u);
    EXPECT_EQ(queue.results[2].Count(), 0u);

    // One hit per ray, in a record per ray.
    queue.Clear();
    queue.SetRays(starts, ends, EntityRef());
    queue.keepIndex = true;
    queue.Run();
    ASSERT_EQ(queue.results.Count(), 1u);
    ASSERT_EQ(queue.results[0].Count(), 3u);
    EXPECT_EQ(queue.results[0][0].fraction, 0.25f);
    EXPECT_EQ(queue.results[0][1].entity.Handle(), second->Handle());
    EXPECT_TRUE(queue.results[0][2].entity.IsEmpty());
    queue.Clear();

    Array<RayHit> hits;
    ASSERT_EQ(GetCombatPhysics().LinearCastSphere(vec3(), 0.5f, vec3(0, 0, 9), hits, 23, false), 3);
    EXPECT_EQ(hits[0].fraction, 1.0f);
    EXPECT_EQ(hits[1].entity.Handle(), first->Handle());
    EXPECT_EQ(hits[2].entity.Handle(), second->Handle());
}

// The stand-ins of the components that have not landed keep their owners'
// sums and limits.
TEST_F(GameplayDoubles, ComponentStandInsKeepTheirAccumulators) {
    Entity* unit = Make("Unit");
    auto* damageable = new test::TestDamageable();
    auto* weapon = new test::TestWeapon();
    auto* emplacement = new test::TestEmplacement();
    ASSERT_TRUE(unit->AddComponent(damageable));
    ASSERT_TRUE(unit->AddComponent(weapon));
    ASSERT_TRUE(unit->AddComponent(emplacement));
    EXPECT_EQ(unit->GetComponent<test::TestWeapon>(), weapon);
    ASSERT_TRUE(damageable->resistance.Add(1.0f));
    EXPECT_EQ(damageable->resistance.effective, 0.75f);
    damageable->Damage(40.0f, nullptr);
    EXPECT_EQ(damageable->health, 90.0f);
    weapon->attackRate.Add(1.0f);
    EXPECT_EQ(weapon->attackRate.factor, 1.25f);
    EXPECT_EQ(weapon->damage.factor, 1.0f);
    emplacement->SetEnabled(false);
    EXPECT_EQ(ServiceCalls(), std::vector<std::string>({"CoDamageable::Damage 40 -", "CoEmplacement::SetEnabled 0"}));
}

}  // namespace
}  // namespace Yx
