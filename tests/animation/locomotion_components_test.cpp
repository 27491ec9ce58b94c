/*
 * Checks which stance a locomotion component takes up: the requested one if set, else the base
 * one, and none while both are missing. The first test drives a bare component without an entity,
 * each step building on the stance the last one left. The second attaches the component to an
 * entity and calls the creation callback by hand, to see a deferred request entered.
 */
#include "animation/locomotion_components.h"

#include <gtest/gtest.h>

#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

const StanceRef kBase(0x31);
const StanceRef kAsked(0x41);

TEST(CoLocomotionAnimation, TheRequestedStanceComesBeforeTheBaseStance) {
    CoLocomotionAnimation animation;
    animation.ApplyRequestedStance(0.1f);
    EXPECT_FALSE(animation.GetCurrentStance().IsValid());  // neither is set
    animation.SetBaseStance(kBase);
    animation.ApplyRequestedStance(0.1f);
    EXPECT_EQ(animation.GetCurrentStance(), kBase);
    animation.SetRequestedStance(kAsked);
    animation.ApplyRequestedStance(0.1f);
    EXPECT_EQ(animation.GetCurrentStance(), kAsked);
    // The request made above no longer wins after this call.
    animation.ReturnToBaseStance(0.1f);
    EXPECT_EQ(animation.GetCurrentStance(), kBase);
    animation.SetLocked(true);
    animation.ApplyRequestedStance(0.1f);
    EXPECT_EQ(animation.GetCurrentStance(), kBase);
}

// A component that defers enters the requested stance once its entity is
// created, and only once.
TEST(CoLocomotionAnimation, ADeferredStanceIsEnteredWhenTheEntityIsCreated) {
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("LocomotionDomain")};
    Entity* entity = Entity::Create(Name::Intern("Walker"), &world, &domain);
    ASSERT_NE(entity, nullptr);
    auto* animation = new CoLocomotionAnimation();
    animation->SetRequestedStance(kAsked);
    animation->SetDeferringStance(true);
    ASSERT_TRUE(entity->AddComponent(animation));
    // Being added to the entity does not enter the stance yet; the callback does.
    EXPECT_FALSE(animation->GetCurrentStance().IsValid());
    animation->OnEntityCreated();
    EXPECT_EQ(animation->GetCurrentStance(), kAsked);
    EXPECT_FALSE(animation->IsDeferringStance());
    // Moves to another stance first, so that a second entry of the requested one would show.
    animation->SwitchStance(kBase, 0.0f);
    animation->OnEntityCreated();
    EXPECT_EQ(animation->GetCurrentStance(), kBase);
    delete entity;
}

}  // namespace
}  // namespace Yx
