/*
 * Checks how PhysicsSystem creates, keeps and drops one shared TeamCollisionFilter, and how that
 * filter hands collision words to its relation table. The first and last tests go through
 * PhysicsSystem's static calls and so share its state: the first sets the filter up, uses it and
 * releases it before it ends. The middle test builds a filter of its own on the stack and needs no
 * set-up call.
 */
#include "physics/world/physics_system.h"

#include <gtest/gtest.h>

#include "object/entity/entity_world.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world_object.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class PhysicsSystemTest : public test::PkKitTest {};

TEST_F(PhysicsSystemTest, FilterLivesInKitMemoryAndLevelUnloadRestartsGroups) {
    ASSERT_TRUE(PhysicsSystem::SetUpCollisionFilter());
    TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(PhysicsSystem::SetUpCollisionFilter());  // kept
    EXPECT_EQ(PhysicsSystem::GetCollisionFilter(), filter);
    EXPECT_TRUE(filter->Matrix().Collides(kLAYER_Character, kQUERY_Character));

    EntityWorld game(WORLD_Game);
    // Two groups are taken first, so the 13 below shows that the unload restarted the count.
    filter->GetNewSystemGroup(&game);
    filter->GetNewSystemGroup(&game);
    PhysicsSystem::OnLevelUnloaded();
    EXPECT_EQ(filter->GetNewSystemGroup(&game), 13u);
    PhysicsSystem::ReleaseCollisionFilter();
    EXPECT_EQ(PhysicsSystem::GetCollisionFilter(), nullptr);
}

TEST_F(PhysicsSystemTest, KitTestsPassTheirWordsInOrder) {
    // The relation table is not symmetric: an opponent-only Player0 meets a
    // team-less herbivore (relation 2), but not the other way round.
    const uint32_t opponent = CollisionFilterInfo::Make(kLAYER_Character, kTCM_Opponent, kTEAM_Player0).word;
    const uint32_t herbivore = CollisionFilterInfo::Make(kLAYER_Character, kTCM_NoTeam, kTEAM_Small_Herbivore).word;
    test::Ref<PkSphereShape> sphere(PkSphereShape::Create(1.0f));
    test::Ref<PkWorldObject> a(PkWorldObject::Create(PkBroadPhaseType::Entity, sphere.get(), Transform(), opponent));
    test::Ref<PkWorldObject> b(PkWorldObject::Create(PkBroadPhaseType::Entity, sphere.get(), Transform(), herbivore));
    ASSERT_TRUE(a && b);
    const TeamCollisionFilter filter;
    EXPECT_TRUE(filter.IsCollidablePairEnabled(a->Collidable(), b->Collidable()));
    EXPECT_FALSE(filter.IsCollidablePairEnabled(b->Collidable(), a->Collidable()));
    PkRayInput ray;
    // The ray's word takes the first place and the body's the second, so these two calls repeat
    // the pair above with the ray standing in for the first body.
    ray.filterInfo = herbivore;
    EXPECT_FALSE(filter.IsRayCollidableEnabled(ray, a->Collidable()));
    ray.filterInfo = opponent;
    EXPECT_TRUE(filter.IsRayCollidableEnabled(ray, b->Collidable()));
}

TEST_F(PhysicsSystemTest, SetUpFailsLoggedWhenTheKitCannotAllocate) {
    // With the allocation failing, set-up returns false, logs its own name and leaves no filter,
    // and the unload at the end has to cope with that.
    memory.FailAllocation(0);
    test::TraceCapture trace;
    EXPECT_FALSE(PhysicsSystem::SetUpCollisionFilter());
    EXPECT_TRUE(trace.Contains("PhysicsSystem::SetUpCollisionFilter"));
    EXPECT_EQ(PhysicsSystem::GetCollisionFilter(), nullptr);
    PhysicsSystem::OnLevelUnloaded();  // nothing to reset
}

}  // namespace
}  // namespace Yx
