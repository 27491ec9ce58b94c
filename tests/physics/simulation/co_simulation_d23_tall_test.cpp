/*
 * Checks the two-particle pendulum component from the moment it joins an entity until it is taken
 * away. Adding it looks up two joints in the entity's skeleton, builds the simulation and creates
 * an adjust node that has the component as its delete listener; ticks then turn the node's entry
 * toward the pendulum. The skeleton therefore has to be adopted before the component is added. The
 * tests go through a complete rig, a rig lacking one joint, the angle at which a rotation stops
 * being followed, and the loss of either partner in the component and node pair.
 */
#include "physics/simulation/co_simulation_d23_tall.h"

#include <gtest/gtest.h>

#include "animation/blend_node_adjust.h"
#include "core/math_test_helpers.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "physics/simulation/simulation_scene.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {
namespace {

class CoSimulationD23Tall : public test::SimulationScene {
protected:
    // The simulation is built inside AddComponent, so the entity needs its skeleton first. EXPECT
    // is used because gtest's ASSERT macros return without a value, which a function returning a
    // pointer does not allow.
    CoSimulation_D23_Tall* AddPendulum(Entity& entity) {
        auto* pendulum = new CoSimulation_D23_Tall();
        EXPECT_TRUE(entity.AddComponent(pendulum));
        return pendulum;
    }
};

TEST(CoSimulationTypes, BothComponentsAreRegisteredWithTheirAttributes) {
    const RTTIType* simulation = TypeRegistry::FindByName("CoSimulation");
    ASSERT_NE(simulation, nullptr);
    EXPECT_NE(simulation->GetAttributeList().FindByName("Debug"), nullptr);
    const RTTIType* pendulum = TypeRegistry::FindByName("CoSimulation_D23_Tall");
    ASSERT_NE(pendulum, nullptr);
    EXPECT_EQ(pendulum->GetAttributeList().FindByName("Debug"), nullptr);
    // The registry hands back a new object that the caller owns, hence the delete at the end.
    RTTIObject* made = TypeRegistry::CreateDataObject("CoSimulation_D23_Tall");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsA(CoSimulation_D23_Tall::StaticType()));
    delete made;
}

TEST_F(CoSimulationD23Tall, AddingBuildsTheStiffPendulumAndItsAdjustNode) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Prop");
    AdoptSkeleton(*entity);
    CoSimulation_D23_Tall* component = AddPendulum(*entity);
    ASSERT_NE(component->Pendulum(), nullptr);
    EXPECT_EQ(component->Joint(0), 16);
    EXPECT_EQ(component->Joint(1), 17);
    EXPECT_EQ(component->RestDirection(), vec3(0, -1, 0));
    const VerletSim& sim = *component->Pendulum();
    EXPECT_EQ(sim.Count(), 2u);
    EXPECT_EQ(sim.Params().gravityScale, 1.5f);
    EXPECT_EQ(sim.Params().damping, 0.998f);
    EXPECT_EQ(sim.Params().rootCarryTranslationWeights, vec3());
    EXPECT_EQ(sim.FrameCount(), 1u);
    ASSERT_NE(component->Node(), nullptr);
    EXPECT_EQ(component->Node()->GetDeleteListener(), component);
    EXPECT_EQ(component->Node()->Priority(), CoSimulation_D23_Tall::kAdjustLayer);
    EXPECT_EQ(component->Node()->EntryCount(), 1u);

    // Hanging still, the pendulum follows the animated direction.
    for (int tick = 0; tick < 3; ++tick)
        component->Tick(1.0f / 30.0f);
    EXPECT_TRUE(component->Node()->Entry(0).local);
}

TEST_F(CoSimulationD23Tall, ARigWithoutTheCagePropBuildsNothing) {
    MakeWorld(WORLD_Game);
    Rig bare;
    JointTransform reference;
    reference.SetIdentity();
    bare.AddJoint(Name::Intern("Root"), -1, reference);
    bare.AddJoint(Name::Intern("Cage"), 0, reference);
    Entity* entity = MakeEntity("Broken");
    // The skeleton is built on the address of a local rig, so it has to go before this body ends;
    // the last line drops it.
    CoSkeleton::Of(entity)->AdoptSkeleton(new Skeleton(&bare));
    CoSimulation_D23_Tall* component = AddPendulum(*entity);
    EXPECT_EQ(component->Pendulum(), nullptr);
    EXPECT_EQ(component->Node(), nullptr);
    // Cage was added second, hence index 1. One missing joint is enough to leave both the
    // simulation and the node unbuilt.
    EXPECT_EQ(component->Joint(0), 1);
    EXPECT_EQ(component->Joint(1), CoSimulation_D23_Tall::kMissingJoint);
    component->Tick(1.0f / 30.0f);  // nothing to do
    entity->RemoveComponent(component);
    delete component;
    CoSkeleton::Of(entity)->AdoptSkeleton(nullptr);
}

TEST_F(CoSimulationD23Tall, AnAnimatedDirectionFarFromTheSimulatedOneKeepsTheRotation) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Swinging");
    AdoptSkeleton(*entity);
    CoSimulation_D23_Tall* component = AddPendulum(*entity);
    VerletSim& sim = *component->Pendulum();
    JointTransform cage;
    cage.SetIdentity();
    cage.translation = vec4(0, 3, 0, 0);
    JointTransform prop = cage;
    prop.translation = vec4(0, 2, 0, 0);
    // 30 degrees off: followed.
    sim.Positions()[0] = vec4(0, 3, 0, 0);
    // The animated direction from cage to prop is straight down with length 1, so sin 30 = 0.5 and
    // cos 30 = 0.866 put the particle at (0.5, 2.134).
    sim.Positions()[1] = vec4(0.5f, 3.0f - 0.8660254f, 0, 0);
    ASSERT_TRUE(component->FollowPendulum(cage, prop));
    const quat followed = component->AppliedRotation();
    ExpectNear(quat::Rotate(vec3(0, -1, 0), followed), vec3(0.5f, -0.8660254f, 0), 1e-5f);
    // The entry is relative to the cage, whose orientation is identity here.
    EXPECT_NEAR(component->Node()->Entry(0).rotation.w, quat::ChangeFrame(followed, quat::Identity()).w, 1e-6f);
    // 80 degrees off what the applied rotation leaves: kept.
    const float a = 80.0f * kDegToRad + 30.0f * kDegToRad;
    // The angle a is 110 degrees from straight down, which puts the particle near (0.94, 3.34), 80
    // degrees past the 30 already applied.
    sim.Positions()[1] = vec4(Sin(a), 3.0f - Cos(a), 0, 0);
    EXPECT_FALSE(component->FollowPendulum(cage, prop));
    // Compared exactly, since a refused rotation must leave the earlier one untouched.
    EXPECT_EQ(component->AppliedRotation(), followed);
}

TEST_F(CoSimulationD23Tall, AfterRemovalOrALostNodeTheTickWritesNothing) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Removed");
    AdoptSkeleton(*entity);
    CoSimulation_D23_Tall* component = AddPendulum(*entity);
    // Taken before the removal so that the node can still be inspected once the component has let
    // go of it.
    BlendNode_Adjust* node = component->Node();
    ASSERT_NE(node, nullptr);
    entity->RemoveComponent(component);
    EXPECT_EQ(component->Pendulum(), nullptr);
    EXPECT_EQ(node->GetDeleteListener(), nullptr);  // the node stays, unheard
    component->Tick(1.0f / 30.0f);
    delete component;

    // The stack deletes the node while the component lives: it forgets the
    // node and its ticks write nowhere.
    CoSimulation_D23_Tall* second = AddPendulum(*entity);
    ASSERT_NE(second->Node(), nullptr);
    AdoptSkeleton(*entity);  // a new skeleton and stack; the old ones go
    EXPECT_EQ(second->Node(), nullptr);
    // Only the node is lost with the old stack; the simulation stays, so these ticks run with a
    // pendulum but without a node.
    ASSERT_NE(second->Pendulum(), nullptr);
    for (int tick = 0; tick < 3; ++tick)
        second->Tick(1.0f / 30.0f);
}

}  // namespace
}  // namespace Yx
