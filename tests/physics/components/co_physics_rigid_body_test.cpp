/*
 * Tests the rigid body component over its whole life: cloning the resource body or falling back to
 * a placeholder box, applying scale, mass, layer and centre of mass, moving state to and from the
 * kit body, and keeping the kit world, hibernation and the impact listener in step when the body
 * is rebuilt or removed. Most cases use the fixture's Add, whose callback sets up the component
 * before it is added, so those settings shape the first build. Settings changed afterwards act on
 * the live body or replace it, so the body pointer has to be fetched again after a rebuild.
 */
#include "physics/components/co_physics_rigid_body.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/components/impact_effects_test_services.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/components/rigid_body_fixture.h"
#include "physics/components/rigid_body_listener.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_system.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_rigid_body.h"

namespace Yx {
namespace {

using CoPhysicsRigidBodyTest = test::RigidBodyTest;
using test::CrateBody;

TEST_F(CoPhysicsRigidBodyTest, PlaceholderPrefixesMatchOverTheirOwnLength) {
    // A name matches when it begins with a whole prefix, case included; what follows is free.
    // "SlowTurret_1" matches while "SlowTurret" is too short, and "grenade" fails on its first
    // letter. Empty and null names are accepted as input and answer false.
    struct Case {
        const char* name;
        bool placeholder;
    } cases[] = {
        {"MB_Crate", true},
        {"Grenade", true},
        {"GrenadeLauncher", true},
        {"SlowTurret_1", true},
        {"FlakTurret_A", true},
        {"E05_Rock", true},
        {"E04_Rock", true},
        {"ExplosiveBolt2", true},
        {"CannonShellBig", true},
        {"SmokeMarker", true},
        {"ClusterGrenade", true},
        {"MagnetCannonShell", true},
        {"Mine_03_Bomblet7", true},
        {"MortarTurretProjectile", true},
        {"MB", false},
        {"grenade", false},
        {"E06_Rock", false},
        {"SlowTurret", false},
        {"Mine_03_Bomb", false},
        {"Crate", false},
        {"", false},
        {nullptr, false},
    };
    // The message swaps in the text "null" because streaming a null char pointer is undefined
    // behaviour.
    for (const Case& c : cases)
        EXPECT_EQ(CoPhysicsRigidBody::UsesPlaceholderBody(c.name), c.placeholder) << (c.name ? c.name : "null");
}

TEST_F(CoPhysicsRigidBodyTest, AddedBodyIsAPlacedCloneOfTheResourceInTheKitWorld) {
    CrateBody* body = Add("Crate", vec3(3, 4, 5));
    PkRigidBody* rb = body->GetRigidBody();
    ASSERT_NE(rb, nullptr);
    // The clone is a body of its own but shares the resource's shape, so an unscaled crate costs
    // no second shape.
    EXPECT_NE(rb, crate.m_pBody);
    EXPECT_STREQ(rb->Name(), "crate");
    EXPECT_EQ(rb->Collidable().Shape(), crate.m_pBody->Collidable().Shape());
    EXPECT_FLOAT_EQ(body->GetMass(), 20.0f);
    EXPECT_EQ(rb->GetProperty(CoPhysicsRigidBody::kProperty_ResourceRow), 5u);
    // The word holds the address of the CoPhysics base, so code reading it back must cast to
    // CoPhysics first and not straight to a derived type.
    EXPECT_EQ(rb->UserData(), reinterpret_cast<uintptr_t>(static_cast<CoPhysics*>(body)));
    EXPECT_EQ(rb->World(), &Kit());
    EXPECT_EQ(body->GetKitWorld(), physics);
    EXPECT_EQ(rb->Collidable().FilterInfo(), uint32_t(kLAYER_Dressing));
    EXPECT_EQ(rb->MotionType(), PkMotionType::Dynamic);
    // Kit positions are in physics space and have to go through PhysicsToWorld before they are
    // compared with world coordinates.
    const vec3 at = physics->PhysicsToWorld(rb->Position());
    EXPECT_NEAR(at.x, 3.0f, 1e-5f);
    EXPECT_NEAR(at.y, 4.0f, 1e-5f);
    EXPECT_NEAR(at.z, 5.0f, 1e-5f);
    EXPECT_EQ(body->GetCenterOfMassOffset(), vec3(0, 0.25f, 0));
    // Both rigid-body types answer through the entity's physics slot.
    EXPECT_EQ(GetEntityPhysics<CoPhysicsRigidBody>(body->GetEntity()), body);

    body->GetEntity()->RemoveComponent(body);
    // The pointer can still be read here because the component, not yet deleted, keeps its body
    // after it has left the kit world.
    EXPECT_EQ(rb->World(), nullptr);
    EXPECT_EQ(body->GetKitWorld(), nullptr);
    delete body;
}

TEST_F(CoPhysicsRigidBodyTest, PrefixedEntityGetsThePlaceholderBox) {
    CrateBody* body = Add("MB_Crate");
    PkRigidBody* rb = body->GetRigidBody();
    ASSERT_NE(rb, nullptr);
    EXPECT_NE(rb->Collidable().Shape(), crate.m_pBody->Collidable().Shape());
    EXPECT_FLOAT_EQ(rb->Mass(), 100.0f);
    Box3 box;
    body->GetLocalAabb(box);
    // Half extents (0.5, 1, 0.5) and the convex radius 0.05.
    EXPECT_NEAR(box.max.x, 0.55f, 1e-3f);
    EXPECT_NEAR(box.max.y, 1.05f, 1e-3f);
    EXPECT_NEAR(box.max.z, 0.55f, 1e-3f);
    // The placeholder is not built from a resource, so it carries no resource row; code that reads
    // the row has to allow for its absence.
    EXPECT_FALSE(rb->HasProperty(CoPhysicsRigidBody::kProperty_ResourceRow));

    // A reference that does not resolve gives the placeholder too.
    CrateBody* lost = Add("Lost", vec3(5, 0, 0), [](CrateBody& b) { b.m_record = nullptr; });
    ASSERT_NE(lost->GetRigidBody(), nullptr);
    EXPECT_FLOAT_EQ(lost->GetMass(), 100.0f);
}

// Scales within half a percent of 1 keep sharing the resource's shape, and a scale two percent off
// already gets a shape of its own. For that one the scale is baked into the geometry: at 2.0 the
// box must reach twice as far as the crate's.
TEST_F(CoPhysicsRigidBodyTest, ScaleNearOneKeepsTheShapeAndFartherBakesIt) {
    Box3 crateBox;
    crateBox = crate.m_pBody->Collidable().Shape()->GetBox(Transform{}, 0.0f);
    struct Case {
        float scale;
        bool same;
    } cases[] = {{1.005f, true}, {0.995f, true}, {1.02f, false}, {2.0f, false}};
    float x = 0.0f;
    for (const Case& c : cases) {
        // Each crate is placed 5 further along x, so the bodies of earlier rounds, which stay in
        // the world, do not overlap it.
        CrateBody* body = Add("Scaled", vec3(x += 5.0f, 0, 0), [&](CrateBody& b) { b.SetUniformScale(c.scale); });
        const PkShape* shape = body->GetRigidBody()->Collidable().Shape();
        EXPECT_EQ(shape == crate.m_pBody->Collidable().Shape(), c.same) << c.scale;
        if (!c.same) {
            EXPECT_NEAR(shape->GetBox(Transform{}, 0.0f).max.x, crateBox.max.x * c.scale, 1e-3f) << c.scale;
        }
    }
}

TEST_F(CoPhysicsRigidBodyTest, MassOverrideScalesTheInertiaAndKeyframedKeepsMass) {
    const vec3 inertia = crate.m_pBody->LocalInertia();
    // A mass of 0 means no override, so the crate's own 20 stays.
    CrateBody* plain = Add("Plain", vec3(), [](CrateBody& b) { b.SetMass(0.0f); });
    EXPECT_FLOAT_EQ(plain->GetMass(), 20.0f);
    CrateBody* five = Add("Five", vec3(5, 0, 0), [](CrateBody& b) { b.SetMass(5.0f); });
    EXPECT_FLOAT_EQ(five->GetMass(), 5.0f);
    // Inertia follows the mass in proportion: going from 20 to 5 leaves a quarter of the crate's
    // inertia.
    EXPECT_NEAR(five->GetRigidBody()->LocalInertia().x, inertia.x * 5.0f / 20.0f, 1e-5f);
    five->SetMass(5.000001f);  // within the tolerance: no change
    EXPECT_FLOAT_EQ(five->GetMass(), 5.0f);

    CrateBody* keyed = Add("Keyed", vec3(10, 0, 0), [](CrateBody& b) { b.SetKeyframed(true); });
    EXPECT_EQ(keyed->GetRigidBody()->MotionType(), PkMotionType::Keyframed);
    // On a keyframed body the new mass is stored as the override but not applied, so the component
    // reports 7 as its override while the kit body still has 20.
    keyed->SetMass(7.0f);
    EXPECT_FLOAT_EQ(keyed->GetMassOverride(), 7.0f);
    EXPECT_FLOAT_EQ(keyed->GetRigidBody()->Mass(), 20.0f);
    keyed->SetKeyframed(false);
    EXPECT_EQ(keyed->GetRigidBody()->MotionType(), PkMotionType::Dynamic);
}

TEST_F(CoPhysicsRigidBodyTest, StaticLayersAndFixedAreNotPulled) {
    // Either the layer or the fixed flag makes a body static. The building and fixed layers do it
    // with the flag off, while Dressing needs the flag, as its two rows show.
    struct Case {
        uint32_t layer;
        bool fixed;
        bool isStatic;
    } cases[] = {
        {kLAYER_Building, false, true}, {kLAYER_Fixed, false, true},     {kLAYER_FixedPhysicalOnly, false, true},
        {kLAYER_Dressing, true, true},  {kLAYER_Dressing, false, false},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        CrateBody* body = Add(
            "Layered", vec3(x += 5.0f, 0, 0), [&](CrateBody& b) { b.SetFixed(c.fixed); }, c.layer);
        EXPECT_EQ(body->IsStatic(), c.isStatic) << c.layer;
        EXPECT_EQ(body->IsStationary(), c.isStatic) << c.layer;
        EXPECT_EQ(body->GetRigidBody()->MotionType() == PkMotionType::Fixed, c.isStatic) << c.layer;
        // Move the body behind the component's back: only a pull brings it.
        body->ApplyPendingChanges();
        // The height of 9 exists only on the kit body at this point. A body that is pulled brings
        // it into the component on the next tick; a static one leaves the component where it was
        // added.
        body->GetRigidBody()->SetTransform(Transform{physics->WorldToPhysics(vec3(x, 9, 0)), quat()});
        body->Tick(0.1f);
        EXPECT_EQ(body->GetAbsPosition().y == 9.0f, !c.isStatic) << c.layer;
    }
    // This type starts out fixed and on the Dressing layer without any setup, and it is still
    // found through the entity's physics slot as a CoPhysicsRigidBody.
    auto* fixedType = new CoPhysicsFixedRigidBody;
    EXPECT_TRUE(fixedType->IsFixed());
    EXPECT_EQ(fixedType->GetCollisionFilter(), uint32_t(kLAYER_Dressing));
    Entity* scenery = Entity::Create(Name::Intern("Scenery"), world.get(), &domain);
    ASSERT_TRUE(scenery->AddComponent(fixedType));
    EXPECT_EQ(GetEntityPhysics<CoPhysicsRigidBody>(scenery), fixedType);
    EXPECT_EQ(fixedType->GetRigidBody()->MotionType(), PkMotionType::Fixed);
}

TEST_F(CoPhysicsRigidBodyTest, CenterOfMassAtOriginComesBackWhenCleared) {
    // With the flag set, the kit body's centre of mass and the reported offset are both zero.
    // Clearing it brings back the resource's offset of 0.25 in y, so the original value must
    // remain available while the flag is on.
    CrateBody* body = Add("Centred", vec3(), [](CrateBody& b) { b.SetCenterOfMassAtOrigin(true); });
    EXPECT_EQ(body->GetRigidBody()->CentreOfMassLocal(), vec3());
    EXPECT_EQ(body->GetCenterOfMassOffset(), vec3());
    body->SetCenterOfMassAtOrigin(false);
    EXPECT_EQ(body->GetRigidBody()->CentreOfMassLocal(), vec3(0, 0.25f, 0));
    EXPECT_EQ(body->GetCenterOfMassOffset(), vec3(0, 0.25f, 0));

    // Cleared without ever being set: left as it is.
    CrateBody* never = Add("Never", vec3(5, 0, 0));
    // This value differs from both zero and the resource's 0.25, so a needless restore on clearing
    // would show up.
    never->GetRigidBody()->SetCentreOfMassLocal(vec3(0.1f, 0, 0));
    never->SetCenterOfMassAtOrigin(false);
    EXPECT_EQ(never->GetRigidBody()->CentreOfMassLocal(), vec3(0.1f, 0, 0));
}

TEST_F(CoPhysicsRigidBodyTest, PushesMoveTheBodyAndFixedBodiesIgnoreThem) {
    CrateBody* body = Add("Pushed", vec3());
    // A push reaches the kit body at once, without waiting for a tick. The component's own
    // position and velocity are checked further down, after PullBodyState has copied them back.
    body->PushVelocity(vec3(1, 2, 3));
    EXPECT_EQ(body->GetRigidBody()->LinearVelocity(), vec3(1, 2, 3));
    body->PushAngularVelocity(vec3(0, 1, 0));
    EXPECT_EQ(body->GetRigidBody()->AngularVelocity(), vec3(0, 1, 0));
    body->PushTransform(6, vec3(7, 8, 9), quat());
    const vec3 at = physics->PhysicsToWorld(body->GetRigidBody()->Position());
    EXPECT_NEAR(at.x, 7.0f, 1e-5f);
    body->PullBodyState();
    EXPECT_NEAR(body->GetAbsPosition().y, 8.0f, 1e-5f);
    EXPECT_EQ(body->GetVelocity(), vec3(1, 2, 3));

    // A fixed body must ignore both velocity and impulse pushes, so its velocity stays exactly
    // zero.
    CrateBody* fixed = Add("Still", vec3(20, 0, 0), [](CrateBody& b) { b.SetFixed(true); });
    fixed->PushVelocity(vec3(1, 0, 0));
    fixed->PushLinearImpulse(vec3(100, 0, 0));
    EXPECT_EQ(fixed->GetRigidBody()->LinearVelocity(), vec3());
}

// For a body whose component has a parent, the usual direction of the pull is turned round on the
// ghost layer: the component keeps its place and the kit body is moved to it. Velocity is still
// read from the kit body. On another layer the pull moves neither the component nor the body.
TEST_F(CoPhysicsRigidBodyTest, ParentedGhostBodyFollowsItsComponent) {
    CrateBody* parent = Add("Parent", vec3(0, 0, 0));
    CrateBody* ghost = Add(
        "Ghost", vec3(2, 0, 0), [](CrateBody&) {}, kLAYER_Ghost);
    CrateBody* child = Add("Child", vec3(4, 0, 0));
    ghost->SetParent(parent);
    child->SetParent(parent);
    ghost->GetRigidBody()->SetLinearVelocity(vec3(0, 1, 0));
    // Puts the child's body at y = 9, away from its component, so that a copy in either direction
    // would be noticed.
    child->GetRigidBody()->SetTransform(Transform{physics->WorldToPhysics(vec3(4, 9, 0)), quat()});
    parent->SetAbsPosition(vec3(0, 3, 0));
    // Both places are taken after the parent has moved, so they already contain what the children
    // inherited from it.
    const vec3 ghostAt = ghost->GetAbsPosition();
    const vec3 childAt = child->GetAbsPosition();
    ghost->PullBodyState();
    child->PullBodyState();
    EXPECT_EQ(ghost->GetAbsPosition(), ghostAt);
    EXPECT_NEAR(physics->PhysicsToWorld(ghost->GetRigidBody()->Position()).y, ghostAt.y, 1e-5f);
    EXPECT_EQ(ghost->GetVelocity(), vec3(0, 1, 0));
    // Any other layer: neither side moves.
    EXPECT_EQ(child->GetAbsPosition(), childAt);
    EXPECT_NEAR(physics->PhysicsToWorld(child->GetRigidBody()->Position()).y, 9.0f, 1e-5f);
}

TEST_F(CoPhysicsRigidBodyTest, RebuildKeepsVelocitiesAndTheWorld) {
    CrateBody* body = Add("Rebuilt", vec3(1, 2, 3));
    PkRigidBody* before = body->GetRigidBody();
    before->SetLinearVelocity(vec3(0, 0, 4));
    // Changing the scale of an added component rebuilds its body. The new one must take over
    // velocity, position, kit world and user data, and the base class must point to it as well.
    body->SetUniformScale(2.0f);
    PkRigidBody* after = body->GetRigidBody();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->Collidable().Shape(), crate.m_pBody->Collidable().Shape());
    EXPECT_EQ(after->World(), &Kit());
    EXPECT_EQ(after->LinearVelocity(), vec3(0, 0, 4));
    EXPECT_EQ(after->UserData(), reinterpret_cast<uintptr_t>(static_cast<CoPhysics*>(body)));
    EXPECT_EQ(body->GetBody(), after);
    EXPECT_NEAR(physics->PhysicsToWorld(after->Position()).z, 3.0f, 1e-5f);
    // A reference that no longer resolves leaves the body alone.
    body->m_record = nullptr;
    // The rebuild needs the resource record. With none to be had, the existing body is kept, not
    // swapped for the placeholder that a first build would use.
    body->SetUniformScale(3.0f);
    EXPECT_EQ(body->GetRigidBody(), after);
}

TEST_F(CoPhysicsRigidBodyTest, ADeregisteredBodyLeavesTheKitWorldUntilItIsRegisteredAgain) {
    CrateBody* body = Add("Held", vec3(1, 2, 3));
    PkRigidBody* rb = body->GetRigidBody();
    ASSERT_EQ(rb->World(), &Kit());
    // Deregistering takes the body out of the kit world but does not destroy it: the same pointer
    // is back in the world after the switch is undone. Repeating either switch has no further
    // effect.
    body->SetDeregistered(true);
    body->SetDeregistered(true);  // a second switch changes nothing
    EXPECT_TRUE(body->IsDeregistered());
    EXPECT_EQ(rb->World(), nullptr);
    EXPECT_EQ(body->GetKitWorld(), nullptr);
    body->SetDeregistered(false);
    EXPECT_EQ(rb->World(), &Kit());
    EXPECT_EQ(body->GetKitWorld(), physics);
    body->SetDeregistered(false);
    EXPECT_EQ(rb->World(), &Kit());
}

// Records the tile manager's hibernation calls.
class HibernatingTiles : public test::TestTileManager {
public:
    // Both overrides only write to the log, so the entity's hibernated flag checked below is not
    // set by the tile manager.
    void HibernateEntity(Entity&, const Box3&) override { log.push_back("hibernate"); }
    void RemoveHibernated(Entity&) override { log.push_back("unhibernate"); }
    test::Log log;
};

TEST_F(CoPhysicsRigidBodyTest, RebuildOutsideTheBroadPhaseHibernatesAndStaysThereWhileHibernated) {
    HibernatingTiles hibernating;
    physics->SetTileManager(&hibernating);
    CrateBody* body =
        Add("Grown", vec3(8, 0, 0), [](CrateBody& b) { b.GetImpactEffects() = test::MakeImpactEffects(0, 0); });
    // At x = 8 and normal size the crate still fits inside the broad phase, so it starts out in
    // the kit world.
    ASSERT_EQ(body->GetRigidBody()->World(), &Kit());
    body->SetUniformScale(4.0f);  // bounds reach past 10
    EXPECT_EQ(body->GetRigidBody()->World(), nullptr);
    EXPECT_TRUE(body->GetEntity()->hibernated);
    EXPECT_EQ(hibernating.log, (test::Log{"hibernate"}));

    // Rebuilt while hibernated: the table forgets the old body and keeps the
    // new one, which waits there for the tile manager to wake it.
    body->SetUniformScale(1.0f);
    // The old body has to be taken off the table before the new one is entered. Although the crate
    // would fit at scale 1 again, the rebuild alone does not bring it back into the kit world.
    EXPECT_EQ(hibernating.log, (test::Log{"hibernate", "unhibernate", "hibernate"}));
    EXPECT_TRUE(body->GetEntity()->hibernated);
    EXPECT_EQ(body->GetRigidBody()->World(), nullptr);
    // The impact listener follows the new body.
    ASSERT_NE(body->GetListener(), nullptr);
    // A single watched body shows that the old one was dropped from the listener as well as the
    // new one added.
    ASSERT_EQ(body->GetListener()->GetWatchedBodies().Count(), 1u);
    EXPECT_EQ(body->GetListener()->GetWatchedBodies()[0], body->GetRigidBody());
    // The component goes first, while the tile manager it is hibernated with is still set; the
    // manager is a local object and is detached after that.
    body->GetEntity()->RemoveComponent(body);
    delete body;
    physics->SetTileManager(nullptr);
}

TEST_F(CoPhysicsRigidBodyTest, ImpactEffectsMakeTheListenerTracedOnlyInTheGameWorld) {
    // Without impact effects the component makes no listener, and nothing is registered on the kit
    // body.
    CrateBody* plain = Add("Plain");
    EXPECT_EQ(plain->GetListener(), nullptr);
    EXPECT_EQ(plain->GetRigidBody()->CollisionListenerCount(), 0);

    SimWorld local(WORLD_LocalGame);
    // Both worlds run the same steps and both get a listener; what differs is the trace, which
    // must stay empty for the local game world.
    struct Case {
        SimWorld* world;
        const char* trace;
    } cases[] = {
        {world.get(),
         "Creating RigidBodyListener in CoPhysicsRigidBody::OnAdded Loud \n"
         "Deleting RigidBodyListener in CoPhysicsRigidBody::OnRemoved Loud \n"},
        {&local, ""},
    };
    for (const Case& c : cases) {
        test::TraceText trace;
        // The sink is a local object, so the previous one is put back in each round, after the
        // component's deletion so that its lines are still caught.
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        Entity* entity = Entity::Create(Name::Intern("Loud"), c.world, &domain);
        auto* body = new CrateBody(&crate);
        body->GetImpactEffects() = test::MakeImpactEffects(0, 0);
        ASSERT_TRUE(entity->AddComponent(body));
        ASSERT_NE(body->GetListener(), nullptr);
        EXPECT_EQ(body->GetListener()->GetEventListeners().Count(), 1u);
        entity->RemoveComponent(body);
        EXPECT_EQ(body->GetListener(), nullptr);
        delete body;
        SetSyncTraceSink(previous);
        // Only the lines of this component (the listener list's lines aside).
        std::string own;
        // Finds each mention of the listener, widens it to the whole line and appends that line. A
        // missing newline before the match means the line starts at 0; otherwise it starts one
        // past the newline. Moving on to the end of the line keeps it from being found twice.
        for (size_t at = 0; (at = trace.lines.find("RigidBodyListener in", at)) != std::string::npos;) {
            const size_t begin = trace.lines.rfind('\n', at) == std::string::npos ? 0 : trace.lines.rfind('\n', at) + 1;
            const size_t end = trace.lines.find('\n', at) + 1;
            own += trace.lines.substr(begin, end - begin);
            at = end;
        }
        EXPECT_EQ(own, c.trace) << c.world->Index();
    }
}

TEST_F(CoPhysicsRigidBodyTest, RemovalWhileTheWorldIsLockedEndsTheListenerAtTheSafePoint) {
    CrateBody* body =
        Add("Removed", vec3(), [](CrateBody& b) { b.GetImpactEffects() = test::MakeImpactEffects(0, 0); });
    RigidBodyListener* listener = body->GetListener();
    ASSERT_NE(listener, nullptr);
    PkRigidBody* rb = body->GetRigidBody();
    // This extra reference keeps the body alive after the component is deleted, so its listener
    // counts can be read until the end.
    rb->AddReference();
    test::TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    // While the kit world is locked, the removal cannot be completed. The listener therefore
    // outlives its component and stays registered until the lock is released.
    Kit().Lock();
    body->GetEntity()->RemoveComponent(body);
    delete body;
    EXPECT_GE(world->FindPhysicsListener(listener), 0);
    // The two listeners are the impact listener, whose removal is still waiting, and the shape
    // listener that remains at the end.
    EXPECT_EQ(rb->EntityListenerCount(), 2);
    // Unlocking carries out the waiting operations, which end the listener's registration and take
    // the body out of the kit world.
    Kit().Unlock();
    SetSyncTraceSink(previous);
    EXPECT_LT(world->FindPhysicsListener(listener), 0);
    EXPECT_EQ(rb->EntityListenerCount(), 1);  // the shape listener alone
    EXPECT_EQ(rb->World(), nullptr);
    // The component reports the deletion when it is removed, and the listener is detached later,
    // at the unlock, so the two lines must appear in this order.
    const size_t deleting = trace.lines.find("Deleting RigidBodyListener");
    const size_t removing = trace.lines.find("Removing listener via hkWorldOperation::UserCallback");
    EXPECT_NE(deleting, std::string::npos);
    EXPECT_NE(removing, std::string::npos);
    EXPECT_LT(deleting, removing);
    rb->RemoveReference();
}

TEST_F(CoPhysicsRigidBodyTest, TheBodysOwnSpeedDecidesAnImpact) {
    test::ImpactServicesScope services;
    CrateBody* body =
        Add("Resting", vec3(), [](CrateBody& b) { b.GetImpactEffects() = test::MakeImpactEffects(1.0f, 0); });
    Array<PhysicsContact> added;
    added.PushBack(PhysicsContact());
    added[0].position = vec3(0, -0.5f, 0);
    added[0].normal = vec3(0, 1, 0);
    added[0].other.velocity = vec3(50, 0, 0);  // a fast party hits a resting body
    const Array<PhysicsContact> removed;
    // AdvanceTime is not publicly accessible. A derived struct may name it, and the member pointer
    // taken that way has the base class's type, so it can be called on a plain SimWorld.
    struct TimeAccess : SimWorld {
        static void Advance(SimWorld& w, float s) { (w.*(&TimeAccess::AdvanceTime))(s); }
    };
    TimeAccess::Advance(*world, 1.0f);
    // The other party moves at 50 but the crate itself is at rest, so no effect may play.
    body->OnCollisionEvents(added, removed);
    EXPECT_EQ(test::Impacts().effects, 0);
    // Moving down at 2 as of one pull; the step that meets the ground also
    // stops it (its solver answers the contact the step found), and the
    // impact reads the speed the body met the ground with.
    body->PushVelocity(vec3(0, -2, 0));
    body->PullBodyState();
    body->PushVelocity(vec3());
    body->PullBodyState();
    // The last pull has already read a velocity of zero. The impact must still report 2, the speed
    // from the pull before it, so that earlier velocity has to be kept across one pull.
    body->OnCollisionEvents(added, removed);
    EXPECT_EQ(test::Impacts().effects, 1);
    EXPECT_EQ(test::Impacts().lastPosition, vec3(0, -0.5f, 0));
    ASSERT_EQ(test::Impacts().speeds.size(), 1u);
    EXPECT_FLOAT_EQ(test::Impacts().speeds[0], 2.0f);
}

TEST_F(CoPhysicsRigidBodyTest, ImpactsOfARealStepPlayNoMoreOftenThanTheirInterval) {
    test::ImpactServicesScope services;
    // The call returns the hooks that were installed before, and these are put back at the end.
    // Installation comes before the world's Init.
    const PhysicsHooks hooks = InstallPhysicsComponentHooks();
    world->Init();
    struct TimeAccess : SimWorld {
        static void Advance(SimWorld& w, float s) { (w.*(&TimeAccess::AdvanceTime))(s); }
    };
    Add("Floor", vec3(0, 0, 0), [](CrateBody& b) { b.SetFixed(true); });
    // The centres are 1.6 apart at the start, and two stacked crates rest 1.0 apart, so the crate
    // falls 0.6 and may touch the floor crate repeatedly before it settles.
    CrateBody* fast = Add("Bouncer", vec3(0, 1.6f, 0),
                          [](CrateBody& b) { b.GetImpactEffects() = test::MakeImpactEffects(0.5f, 10.0f); });
    fast->PushVelocity(vec3(0, -3, 0));
    // The interval counts from world time 0 too.
    TimeAccess::Advance(*world, 20.0f);
    for (int i = 0; i < 45; ++i) {
        TimeAccess::Advance(*world, SimWorld::kBaseStep);
        world->StepUpdate(SimWorld::kBaseStep);
    }
    EXPECT_NEAR(fast->GetAbsPosition().y, 1.0f, 0.1f);
    // Later contacts fall within the interval of 10 after the first impact, so one effect and one
    // sound are all that may play.
    EXPECT_EQ(test::Impacts().effects, 1);
    EXPECT_EQ(test::Impacts().sounds, 1);
    EXPECT_GT(fast->GetImpactEffects().lastImpactTime, 0.0f);
    // The entities are destroyed while the component hooks are still installed; the previous hooks
    // return only when the destroy list has been processed.
    domain.DestroyEntities();
    world->ProcessDestroyList();
    SetPhysicsHooks(hooks);
}

}  // namespace
}  // namespace Yx
