/*
 * Covers the ragdoll component on its own: when it becomes active, how its bodies are filtered,
 * repaired, woken and read back into the skeleton, and who lets go of the shared instance. A
 * ragdoll needs a physics component, a skeleton and a rig with a usable setup on one entity; once
 * active it has bodies in the world, and these drive the joints and the entity's place. Several
 * tests call single steps such as PrepareStep or _RagdollUpdateCompleted directly instead of
 * ticking the world, so that no simulation changes the values between setting and reading them.
 */
#include "animation/co_ragdoll.h"

#include <gtest/gtest.h>

#include <cmath>

#include "animation/ragdoll_scene.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/impact_effects_test_services.h"
#include "physics/world/collision_filter_info.h"
#include "platform/physkit/pk_world_object.h"
#include "support/trace_text.h"

namespace Yx::test {
namespace {

class CoRagdollTest : public RagdollScene {};

float Distance(const vec3& a, const vec3& b) { return (a - b).Length(); }

TEST_F(CoRagdollTest, WithoutAUsableSetupTheComponentStaysInactive) {
    struct Case {
        const char* what;
        RagdollRigRecipe recipe;
        bool withSetup;
    };
    RagdollRigRecipe tooMany;
    tooMany.bones = 31;  // sub-part ids would wrap past 5 bits
    const Case cases[] = {{"no setup", RagdollRigRecipe(), false}, {"31 bodies", tooMany, true}};
    for (const Case& c : cases) {
        CoRagdoll* ragdoll = Spawn<CoRagdoll>(c.what, MakeRig(c.recipe, c.withSetup), vec3(1, 2, 3));
        EXPECT_FALSE(ragdoll->IsActive()) << c.what;
        EXPECT_EQ(ragdoll->GetBodyCount(), 0) << c.what;
        EXPECT_FALSE(ragdoll->UpdateFromRagdoll(world->Step())) << c.what;
        // Ticks must leave the entity where it was spawned, with its skeleton's events still on;
        // an active ragdoll would move the one and turn off the other.
        Tick();
        Tick();
        Entity* entity = ragdoll->GetEntity();
        EXPECT_EQ(GetEntityPhysics<CoPhysics>(entity)->GetAbsPosition(), vec3(1, 2, 3)) << c.what;
        EXPECT_TRUE(CoSkeleton::Of(entity)->GetRootSkeleton()->EventsEnabled()) << c.what;
    }
}

TEST_F(CoRagdollTest, AChainTakesOneNewGroupAndExcludesEachParent) {
    CoRagdoll* first = Spawn<CoRagdoll>("First", MakeRig(), vec3());
    CoRagdoll* second = Spawn<CoRagdoll>("Second", MakeRig(), vec3(5, 0, 0));
    ASSERT_EQ(first->GetBodyCount(), 3);
    const uint32_t group = CollisionFilterInfo(first->GetBody(0)->Collidable().FilterInfo()).SystemGroup();
    EXPECT_NE(group, 0u);
    EXPECT_NE(CollisionFilterInfo(second->GetBody(0)->Collidable().FilterInfo()).SystemGroup(), group);
    for (int32_t i = 0; i < 3; ++i) {
        const CollisionFilterInfo info(first->GetBody(i)->Collidable().FilterInfo());
        EXPECT_EQ(info.Layer(), 6u) << i;
        EXPECT_EQ(info.SystemGroup(), group) << i;
        // Ids start at 1 and each body leaves out the id of the one before it: body 2 has id 3 and
        // excludes 2. Body 0 has no parent and excludes 0, an id no body of the chain has.
        EXPECT_EQ(info.SubPartId(), uint32_t(i + 1)) << i;
        EXPECT_EQ(info.SubPartExcluded(), uint32_t(i)) << i;
        EXPECT_STREQ(first->GetBody(i)->Name(), i == 0 ? "ragdoll0" : "ragdoll") << i;
        EXPECT_EQ(first->GetBody(i)->World(), &Kit()) << i;
        EXPECT_EQ(GetEntityOfObject(*first->GetBody(i)), first->GetEntity()) << i;
    }
    // A new layer: a new group for the whole ragdoll; the same layer again
    // changes nothing.
    first->SetCollisionLayer(12);
    const CollisionFilterInfo moved(first->GetBody(2)->Collidable().FilterInfo());
    EXPECT_EQ(moved.Layer(), 12u);
    EXPECT_NE(moved.SystemGroup(), group);
    first->SetCollisionLayer(12);
    // The whole word is compared, so a new group taken for an unchanged layer would show here too.
    EXPECT_EQ(first->GetBody(2)->Collidable().FilterInfo(), moved.word);
}

TEST_F(CoRagdollTest, StretchIsTheSquaredLengthsDifferenceBeyond6_25) {
    // One bone of reference length r at distance d from its parent.
    struct Case {
        float r, d;
        bool stretched;
    };
    // Squares of the two lengths are compared, either way round: 9 - 1 = 8 is stretched and 6.25 -
    // 1 = 5.25 is not. A bone that is too short counts as well, with 9 - 1 = 8 again, while 9 - 4
    // = 5 is within the limit.
    const Case cases[] = {{1.0f, 3.0f, true}, {1.0f, 2.5f, false}, {3.0f, 1.0f, true}, {3.0f, 2.0f, false}};
    const int parents[2] = {-1, 0};
    for (const Case& c : cases) {
        const Transform reference[2] = {{vec3(), quat::Identity()}, {vec3(0, -c.r, 0), quat::Identity()}};
        const Transform model[2] = {{vec3(), quat::Identity()}, {vec3(0, -c.d, 0), quat::Identity()}};
        EXPECT_EQ(CoRagdoll::IsStretched(parents, reference, 2, model), c.stretched) << c.r << " " << c.d;
    }
}

TEST_F(CoRagdollTest, AStretchedRagdollIsRepairedInTheSameCompletion) {
    RagdollRigRecipe recipe;
    recipe.length = 1.0f;
    CoRagdoll* ragdoll = Spawn<CoRagdoll>("Stretched", MakeRig(recipe), vec3(0, 5, 0));
    ASSERT_EQ(ragdoll->GetBodyCount(), 3);
    // The last bone pulled 3 from its parent; every body moving.
    PkRigidBody* last = ragdoll->GetBody(2);
    // At 3 from its parent with a reference length of 1 the bone gives 9 - 1 = 8, above 6.25, so
    // the completion has to repair it.
    last->SetTransform(Transform{ragdoll->GetBody(1)->Position() - vec3(0, 3, 0), quat::Identity()});
    for (int32_t i = 0; i < 3; ++i) {
        ragdoll->GetBody(i)->SetLinearVelocity(vec3(2, 0, float(i)));
        ragdoll->GetBody(i)->SetAngularVelocity(vec3(0, 4, 0));
    }
    ragdoll->_RagdollUpdateCompleted();
    EXPECT_NEAR(Distance(last->Position(), ragdoll->GetBody(1)->Position()), 1.0f, 1e-4f);
    EXPECT_FALSE(ragdoll->IsStretchedFlag());
    for (int32_t i = 0; i < 3; ++i) {
        // The repair also halves every body's velocities, not just those of the bone that was
        // pulled away: x from 2 to 1, z from i to i / 2, spin from 4 to 2.
        EXPECT_NEAR(ragdoll->GetBody(i)->LinearVelocity().x, 1.0f, 1e-5f) << i;
        EXPECT_NEAR(ragdoll->GetBody(i)->LinearVelocity().z, 0.5f * float(i), 1e-5f) << i;
        EXPECT_NEAR(ragdoll->GetBody(i)->AngularVelocity().y, 2.0f, 1e-5f) << i;
    }
    // At 2.5 nothing is repaired.
    last->SetTransform(Transform{ragdoll->GetBody(1)->Position() - vec3(0, 2.5f, 0), quat::Identity()});
    // Back to 2, since the repair had halved it; a second repair would show as 1.
    last->SetLinearVelocity(vec3(2, 0, 0));
    ragdoll->_RagdollUpdateCompleted();
    EXPECT_NEAR(Distance(last->Position(), ragdoll->GetBody(1)->Position()), 2.5f, 1e-4f);
    EXPECT_NEAR(last->LinearVelocity().x, 2.0f, 1e-5f);
}

TEST_F(CoRagdollTest, MotorsWantedWakeASleepingFirstBodyFirst) {
    CoRagdoll* ragdoll = Spawn<CoRagdoll>("Sleeper", MakeRig(), vec3());
    PkRigidBody* first = ragdoll->GetBody(0);
    PkMotionState asleep = first->SaveMotionState();
    asleep.active = false;
    first->RestoreMotionState(asleep);
    ASSERT_FALSE(first->IsActive());
    TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    ragdoll->SetPowered(true);
    // Called by hand in place of a world tick, so that the waking and the motors are read before
    // the simulation has run.
    ragdoll->PrepareStep();
    SetSyncTraceSink(previous);
    EXPECT_TRUE(first->IsActive());
    EXPECT_TRUE(ragdoll->MotorsOn());
    for (int32_t i = 0; i < ragdoll->GetRagdoll()->ConstraintCount(); ++i)
        EXPECT_TRUE(ragdoll->GetRagdoll()->Constraint(i)->MotorsEnabled()) << i;
    EXPECT_NE(trace.lines.find("UpdateMotors true \n"), std::string::npos) << trace.lines;
    ragdoll->SetPowered(false);
    ragdoll->PrepareStep();
    EXPECT_FALSE(ragdoll->GetRagdoll()->Constraint(0)->MotorsEnabled());
}

TEST_F(CoRagdollTest, TheReadBackWritesTheBaseJointsAndMovesTheEntity) {
    RagdollRigRecipe recipe;
    recipe.fineJoints = 1;
    CoRagdoll* ragdoll = Spawn<CoRagdoll>("Reader", MakeRig(recipe), vec3(2, 3, 4));
    Skeleton& skeleton = *CoSkeleton::Of(ragdoll->GetEntity())->GetRootSkeleton();
    // Joint 0 is the root, joints 1 to 3 carry the three bodies, and joint 4 is the finer one,
    // beyond the base joints.
    ASSERT_EQ(skeleton.BaseJointCount(), 4);
    // The blend's transform of the finer joint, which the ragdoll keeps.
    JointTransform fine = MakeJoint(vec3(0.25f, 0.5f, 0), quat::FromAxisAngle(vec3(1, 0, 0), 0.7f));
    skeleton.GetPose().SetLocalTransform(fine, 4);
    // Turn the whole ragdoll and move it.
    const Transform move{vec3(1, 6, -2), quat::FromAxisAngle(vec3(0, 0, 1), 1.0f)};
    Transform model[3];
    // The pose is read relative to the identity and written back relative to move, so the bodies
    // turn and shift as one and the bones keep their lengths.
    ragdoll->GetRagdoll()->GetPoseModelSpace(model, Transform{vec3(), quat::Identity()});
    ragdoll->GetRagdoll()->SetPoseModelSpace(model, move);

    EXPECT_FALSE(ragdoll->UpdateFromRagdoll(world->Step()));
    CoTransform& transform = *GetEntityPhysics<CoPhysics>(ragdoll->GetEntity());
    EXPECT_EQ(transform.GetAbsPosition(), ragdoll->GetRootTransform().position);
    // Each bone joint's world placement is its body's.
    for (int32_t i = 0; i < 3; ++i) {
        const JointTransform& m = skeleton.GetPose().GetModelTransform(i + 1);
        const Transform joint =
            Transform::Multiply(transform.GetAbsTransform(), Transform{m.translation.xyz(), m.rotation});
        const Transform body = ragdoll->GetBody(i)->GetTransform();
        EXPECT_NEAR(Distance(joint.position, body.position), 0.0f, 1e-4f) << i;
        // A quaternion and its negative are the same rotation, so the dot product is taken without
        // its sign.
        EXPECT_NEAR(std::fabs(quat::Dot(joint.rotation, body.rotation)), 1.0f, 1e-4f) << i;
    }
    ExpectSameTransform(skeleton.GetPose().GetLocalTransform(4), fine);
}

TEST_F(CoRagdollTest, EventsStopWhileTheRagdollLivesAndTheInstanceGoesWithThePhysics) {
    CoRagdoll* ragdoll = Spawn<CoRagdoll>("Events", MakeRig(), vec3());
    Entity* entity = ragdoll->GetEntity();
    Skeleton& skeleton = *CoSkeleton::Of(entity)->GetRootSkeleton();
    EXPECT_FALSE(skeleton.EventsEnabled());
    PkRagdollInstance* instance = ragdoll->GetRagdoll();
    // The test's own reference keeps the instance readable after the components have let go of it.
    instance->AddReference();
    CoPhysics* physicsComponent = GetEntityPhysics<CoPhysics>(entity);
    EXPECT_NE(physicsComponent->GetRagdollInstance(), nullptr);

    // Outside a step the physics component releases the instance at once:
    // out of the world, no user data, forgotten by both.
    Component::Destroy(physicsComponent);
    EXPECT_EQ(instance->World(), nullptr);
    EXPECT_EQ(instance->Body(0)->UserData(), 0u);
    EXPECT_EQ(ragdoll->GetRagdoll(), nullptr);
    EXPECT_FALSE(ragdoll->IsActive());
    EXPECT_EQ(instance->ReferenceCount(), 1);  // the test's
    instance->RemoveReference();

    // The ragdoll component has outlived its instance; the events are found on again once it goes
    // itself.
    Component::Destroy(ragdoll);
    EXPECT_TRUE(skeleton.EventsEnabled());
}

TEST_F(CoRagdollTest, ARemovedRagdollLeavesTheWorldAndItsInstanceGoes) {
    CoRagdoll* ragdoll = Spawn<CoRagdoll>("Removed", MakeRig(), vec3());
    Entity* entity = ragdoll->GetEntity();
    PkRagdollInstance* instance = ragdoll->GetRagdoll();
    instance->AddReference();
    Component::Destroy(ragdoll);
    EXPECT_EQ(instance->World(), nullptr);
    // Here the ragdoll goes first. The physics component stays on the entity and has to forget the
    // instance, or it would hold on to one that has left the world.
    EXPECT_EQ(GetEntityPhysics<CoPhysics>(entity)->GetRagdollInstance(), nullptr);
    EXPECT_EQ(instance->ReferenceCount(), 1);
    EXPECT_TRUE(CoSkeleton::Of(entity)->GetRootSkeleton()->EventsEnabled());
    instance->RemoveReference();
}

TEST_F(CoRagdollTest, ImpactsPlayWithTheFirstBodysSquaredSpeed) {
    ImpactServicesScope services;
    TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    Entity* entity = Entity::Create(Name::Intern("Thumper"), world.get(), &domain);
    entity->AddComponent(new RagdollTestBody);
    auto* ragdoll = new CoRagdoll;
    ragdoll->SetImpactEffects(MakeImpactEffects(0.0f, -1.0f));
    // With the ragdoll added before the skeleton there is no rig yet; the listener comes with the
    // skeleton, through OnSiblingAdded, as the trace line below confirms.
    entity->AddComponent(ragdoll);
    auto* skeleton = new CoSkeleton;
    skeleton->SetRig(MakeRig());
    entity->AddComponent(skeleton);
    ASSERT_NE(ragdoll->GetListener(), nullptr);

    ragdoll->GetBody(0)->SetLinearVelocity(vec3(3, 4, 0));
    ragdoll->GetBody(1)->SetLinearVelocity(vec3(30, 0, 0));
    Array<PhysicsContact> added;
    Array<PhysicsContact> removed;
    added.PushBack(PhysicsContact());
    added[0].position = vec3(1, 2, 3);
    added[0].normal = vec3(0, 1, 0);
    ragdoll->OnCollisionEvents(removed, added);  // removals alone play nothing
    EXPECT_EQ(Impacts().sounds, 0);
    ragdoll->OnCollisionEvents(added, removed);
    ASSERT_EQ(Impacts().speeds.size(), 1u);
    // The length of (3, 4, 0) is sqrt(9 + 16) = 5. Body 1 moves at 30 and does not count.
    EXPECT_FLOAT_EQ(Impacts().speeds[0], 5.0f);
    EXPECT_EQ(Impacts().lastPosition, vec3(1, 2, 3));

    // Done before the sink is put back, so that the deletion line is caught; without the skeleton
    // the listener goes and the ragdoll is inactive.
    Component::Destroy(skeleton);
    SetSyncTraceSink(previous);
    EXPECT_EQ(ragdoll->GetListener(), nullptr);
    const size_t created = trace.lines.find("Creating RigidBodyListener in CoRagdoll::OnSiblingAdded Thumper \n");
    const size_t deleted = trace.lines.find("Deleting RigidBodyListener in CoRagdoll::OnSiblingRemoved Thumper \n");
    ASSERT_NE(created, std::string::npos) << trace.lines;
    EXPECT_LT(created, deleted);
    EXPECT_FALSE(ragdoll->IsActive());
}

TEST_F(CoRagdollTest, AnImpulseDrawsPerBodyAndIgnoresADirectionThatIsNotFinite) {
    CoRagdoll* ragdoll = Spawn<CoRagdoll>("Pushed", MakeRig(), vec3());
    const uint32_t start = world->Random().Peek();
    ragdoll->ApplyImpulse(vec3(NAN, 0, 0));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(ragdoll->GetBody(i)->LinearVelocity(), vec3()) << i;
    const uint32_t afterIgnored = world->Random().Peek();
    // The ignored impulse left the bodies still but had already drawn from the world's random
    // numbers.
    EXPECT_NE(afterIgnored, start);
    ragdoll->ApplyImpulse(vec3(0, 0, 1));
    for (int32_t i = 0; i < 3; ++i) {
        // Impulse = direction x mass x f, so the velocity change is f.
        const float f = ragdoll->GetBody(i)->LinearVelocity().z;
        EXPECT_GE(f, 0.95f) << i;
        EXPECT_LT(f, 1.05f) << i;
    }
    // The same three draws either way.
    world->Random().Seed(1);
    for (int i = 0; i < 3; ++i)
        world->Random().Next();
    const uint32_t threeDraws = world->Random().Peek();
    world->Random().Seed(1);
    ragdoll->ApplyImpulse(vec3(NAN, 0, 0));
    EXPECT_EQ(world->Random().Peek(), threeDraws);
}

}  // namespace
}  // namespace Yx::test
