/*
 * Checks a physics component through a test body that logs the pushes it gets and lets a test set
 * the kit side by hand. Setters queue changes, ApplyPendingChanges pushes them to the body, and
 * Tick pulls the body's state back except for what is still queued. The fixture supplies one game
 * world, one physics world and a logging tile manager, and Spawn puts a body on a fresh entity.
 * Later tests follow the component into its neighbours: world queries, the entity partition and
 * the release of a ragdoll during a step. Hooks, the trace sink and the collision filter outlive a
 * single test, so the tests that change them put them back or release them at the end.
 */
#include "physics/components/co_physics.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/components/test_physics_body.h"
#include "physics/components/test_tile_manager.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "core/string.h"
#include "object/entity/domain.h"
#include "object/entity/entity_partition.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_component_hooks.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_seams.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_test_support.h"
#include "sim/sim_world.h"
#include "support/test_support.h"
#include "support/trace_text.h"

namespace Yx {

using Log = std::vector<std::string>;

namespace {

// Logs the entity forms of hibernation.
class TestTiles : public test::TestTileManager {
public:
    void HibernateEntity(Entity& entity, const Box3&) override {
        log.push_back("hibernate " + std::string(entity.CStr()));
    }
    // Answers with the wakes flag, so a test decides whether the entity counts as woken.
    bool Wake(Entity& entity) override {
        log.push_back("wake " + std::string(entity.CStr()));
        return wakes;
    }
    void RemoveHibernated(Entity& entity) override { log.push_back("unhibernate " + std::string(entity.CStr())); }

    Log log;
    bool wakes = false;
};

// The kit runs for the collision filter.
class CoPhysicsTest : public test::PkKitTest {
protected:
    // The world's constructor takes the physics pointer, so physics has to be declared, and
    // thereby initialised, before world.
    CoPhysicsTest()
        : physics(new KitPhysicsWorld(3, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1)),
          world(WORLD_Game, physics),
          domain(Name::Intern("PhysicsDomain")) {}
    ~CoPhysicsTest() override {
        // Destruction is only carried out by ProcessDestroyList, so it runs here while the world
        // and the tile manager are still whole.
        domain.DestroyEntities();
        world.ProcessDestroyList();
        // tiles is declared last and so is destroyed first, before world. Detaching it here keeps
        // the physics world from holding a dead pointer during its own teardown.
        physics->SetTileManager(nullptr);
    }

    // A body on a new entity at position.
    TestPhysicsBody* Spawn(const char* name, const vec3& position = vec3(), bool withTiles = true) {
        // This replaces the tile manager of the whole physics world, not just of the new body, so
        // the latest Spawn decides for bodies made earlier too.
        physics->SetTileManager(withTiles ? &tiles : nullptr);
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* body = new TestPhysicsBody;
        // Set before the component is added, so the body enters the world at its position instead
        // of moving there afterwards.
        body->SetAbsPosition(position);
        EXPECT_TRUE(entity->AddComponent(body));
        // Adding logs an "add" entry. Clearing it lets tests compare the log with just the calls
        // they cause.
        body->log.clear();
        return body;
    }

    KitPhysicsWorld* physics;
    SimWorld world;
    Domain domain;
    TestTiles tiles;
};

// The flush order is fixed and does not follow the order of the setter calls: transform,
// velocities, then impulses. Impulses come after the velocities, since a velocity set later would
// overwrite what they add.
TEST_F(CoPhysicsTest, QueuedChangesReachTheBodyOnceInTheirOrder) {
    TestPhysicsBody* body = Spawn("Body");
    body->SetVelocity(vec3(1, 0, 0));
    body->SetVelocity(vec3(2, 0, 0));  // the last wins
    body->AddLinearImpulse(vec3(1, 1, 0));
    body->AddLinearImpulse(vec3(2, 0, 0));  // summed
    body->AddAngularImpulse(vec3(0, 3, 0));
    body->SetAngularVelocity(vec3(0, 0, 4));
    body->SetAbsPosition(vec3(1, 2, 3));
    body->SetCollisionFilter(body->GetCollisionFilter());  // unchanged: no push
    body->ApplyPendingChanges();
    // The linear impulse is (1,1,0) + (2,0,0) = (3,1,0), while the velocity is the last one set.
    // No "filter" entry appears, because that word did not change.
    EXPECT_EQ(body->log, (Log{"transform 2 1,2,3", "velocity 2,0,0", "angular 0,0,4", "linear impulse 3,1,0",
                              "angular impulse 0,3,0"}));
    // Flags and sums must both be reset by the flush; a sum left behind would be added again to
    // the next impulse.
    EXPECT_EQ(body->GetPendingFlags(), 0u);
    EXPECT_EQ(body->GetLinearImpulseSum(), vec3());

    body->log.clear();
    body->ApplyPendingChanges();
    EXPECT_TRUE(body->log.empty());
    // Flipping one bit gives a word that differs from the current one, whatever that is.
    body->SetCollisionFilter(body->GetCollisionFilter() ^ 4);
    // Setting the same word again must neither cancel the pending push nor add a second one.
    body->SetCollisionFilter(body->GetCollisionFilter());
    body->ApplyPendingChanges();
    EXPECT_EQ(body->log, (Log{"filter"}));
}

TEST_F(CoPhysicsTest, PullKeepsWhatWasQueuedAfterTheFlush) {
    TestPhysicsBody* body = Spawn("Body");
    // Empties the queue first, since anything still pending would hold back the pull checked
    // below.
    body->ApplyPendingChanges();
    body->bodyPosition = vec3(5, 0, 0);
    body->bodyVelocity = vec3(7, 0, 0);
    body->bodyAngular = vec3(0, 1, 0);
    body->Tick(1.0f / 30);
    EXPECT_EQ(body->GetAbsPosition(), vec3(5, 0, 0));
    EXPECT_EQ(body->GetVelocity(), vec3(7, 0, 0));
    EXPECT_EQ(body->GetPendingFlags(), 0u);  // the pull queues nothing

    body->SetVelocity(vec3(1, 0, 0));
    body->SetAbsPosition(vec3(0, 1, 0));
    body->bodyPosition = vec3(6, 0, 0);
    body->bodyVelocity = vec3(8, 0, 0);
    // Velocity and position are queued, so this pull skips them and takes only the angular
    // velocity from the body.
    body->Tick(1.0f / 30);
    EXPECT_EQ(body->GetVelocity(), vec3(1, 0, 0));
    EXPECT_EQ(body->GetAbsPosition(), vec3(0, 1, 0));
    EXPECT_EQ(body->GetAngularVelocity(), vec3(0, 1, 0));  // not queued: the body's
    body->log.clear();
    body->ApplyPendingChanges();
    // The two queued values survive the pull and are pushed now. Angular velocity was pulled, not
    // set, so it is not pushed back.
    EXPECT_EQ(body->log, (Log{"transform 2 0,1,0", "velocity 1,0,0"}));
}

TEST_F(CoPhysicsTest, ImpulseAtAPointTurnsAboutTheCentreOfMass) {
    TestPhysicsBody* body = Spawn("Body", vec3(1, 0, 0));
    // The point lies 5e-6 from the centre of mass. So small an arm counts as none, and no angular
    // impulse is queued.
    body->ApplyImpulseAtPoint(vec3(0, 1, 0), vec3(1, 0, 0) + vec3(5e-6f, 0, 0));
    EXPECT_EQ(body->GetPendingFlags() & CoPhysics::kPending_AngularImpulse, 0u);
    // Off the origin but at a shifted centre: still no turn.
    body->SetCenterOfMassOffset(vec3(2, 0, 0));
    // The centre of mass is now at position plus offset, (1,0,0) + (2,0,0) = (3,0,0), exactly
    // where the impulse is applied.
    body->ApplyImpulseAtPoint(vec3(0, 1, 0), vec3(3, 0, 0));
    EXPECT_EQ(body->GetPendingFlags() & CoPhysics::kPending_AngularImpulse, 0u);
    // At the origin it turns about the centre, not the origin.
    body->ApplyImpulseAtPoint(vec3(0, 1, 0), vec3(1, 0, 0));
    // The arm is (1,0,0) - (3,0,0) = (-2,0,0), and its cross product with (0,1,0) is (0,0,-2).
    EXPECT_EQ(body->GetAngularImpulseSum(), vec3(0, 0, -2));
    // Nothing was flushed in between, so the three unit impulses add up to 3, those without a turn
    // included.
    EXPECT_EQ(body->GetLinearImpulseSum(), vec3(0, 3, 0));
}

TEST_F(CoPhysicsTest, HorizontalMotionHasHysteresis) {
    TestPhysicsBody* body = Spawn("Body");
    // The cases share one body and each starts from the state the one before left, so their order
    // matters. 0.5 and 1.0 give false on the way up but true once 1.5 has started the motion; only
    // 0.005 ends it.
    const struct {
        float speedSquared;
        bool expected;
    } cases[] = {{0.5f, false}, {1.0f, false}, {1.5f, true}, {0.5f, true}, {1.0f, true}, {0.005f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speedSquared);
        // The vertical speed of 5 must not count: with it, even the first case would be far above
        // the starting threshold.
        body->SetVelocity(vec3(std::sqrt(c.speedSquared), 5, 0));
        EXPECT_EQ(body->IsMovingHorizontally(), c.expected);
    }
}

TEST_F(CoPhysicsTest, CollisionFieldsAndBadTeams) {
    // Declared ahead of the body, so that errors raised from here on are counted.
    test::TraceCapture capture;
    TestPhysicsBody* body = Spawn("Body");
    body->SetCollisionLayer(9);
    body->SetCollisionTeamMode(2);
    body->SetCollisionTeam(12);
    // The layer sits in the low bits, the team mode from bit 15 and the team from bit 17: 9 +
    // 0x10000 + 0x180000 = 0x190009.
    EXPECT_EQ(body->GetCollisionFilter(), 9u | 2u << 15 | 12u << 17);
    // Each refused team leaves the old one in place and reports one error, hence the three errors
    // counted below.
    for (int32_t team : {-2, 13, 14}) {
        body->SetCollisionTeam(team);
        EXPECT_EQ(body->GetCollisionTeam(), 12);
    }
    EXPECT_EQ(capture.ErrorCount(), 3);
    // The attribute goes through the same setter.
    const Attribute* attribute = CoPhysics::StaticType().FindAttribute(Name::Intern("CollisionTeam"));
    ASSERT_NE(attribute, nullptr);
    // The list includes inherited attributes, so the test compares with the parent's count. Adding
    // or removing an attribute on CoPhysics means changing the 12.
    EXPECT_EQ(CoPhysics::StaticType().GetAttributeList().Count(),
              CoTransform::StaticType().GetAttributeList().Count() + 12);
    // The registry's abstract system type adds one attribute.
    const RTTIType* system = TypeRegistry::FindByName("CoPhysicsSystem");
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->IsAbstract());
    EXPECT_EQ(system->Parent(), &CoPhysics::StaticType());
    EXPECT_NE(system->FindAttribute(Name::Intern("WarpTolerance")), nullptr);
    EXPECT_EQ(system->GetAttributeList().Count(), CoPhysics::StaticType().GetAttributeList().Count() + 1);
}

TEST_F(CoPhysicsTest, BoundsGiveTheRadii) {
    TestPhysicsBody* body = Spawn("Body");
    // The half extents are 3, 12 and 4. The horizontal radius is sqrt(9 + 16) = 5 and the bounding
    // radius sqrt(9 + 144 + 16) = 13. Both are measured from the box's centre, not from the
    // component's origin.
    body->aabb = Box3(vec3(-3, 0, -4), vec3(3, 24, 4));
    body->UpdateBounds();
    EXPECT_FLOAT_EQ(body->GetHorizontalRadius(), 5.0f);
    EXPECT_FLOAT_EQ(body->GetBoundingRadius(), 13.0f);
}

TEST_F(CoPhysicsTest, BroadphaseMarginAndWhoMayStayOutside) {
    const Box3 broadphase(vec3(-10, -10, -10), vec3(10, 10, 10));
    // With the margin the limit is -10 + 0.125 = -9.875. A box that just touches it is inside, and
    // one at -9.9 is not.
    EXPECT_TRUE(PhysicsTileManager::BoxInside(broadphase, Box3(vec3(-9.875f, 0, 0), vec3(0, 1, 1)), 0.125f));
    EXPECT_FALSE(PhysicsTileManager::BoxInside(broadphase, Box3(vec3(-9.9f, 0, 0), vec3(0, 1, 1)), 0.125f));

    // Inside: added; moving out: hibernated at the next flush.
    TestPhysicsBody* body = Spawn("Crate");
    EXPECT_NE(body->GetKitWorld(), nullptr);
    body->SetAbsPosition(vec3(9.5f, 0, 0));
    body->ApplyPendingChanges();
    EXPECT_EQ(tiles.log, (Log{"hibernate Crate"}));
    // TestTiles only logs the call, so the entity's flag has to be set by the code that calls it.
    EXPECT_TRUE(body->GetEntity()->hibernated);

    // A player body (7007) stays.
    tiles.log.clear();
    TestPhysicsBody* player = Spawn("Player");
    // Set after the body was added inside, so only the later move depends on it.
    player->keepInWorld = true;
    player->SetAbsPosition(vec3(50, 0, 0));
    player->ApplyPendingChanges();
    EXPECT_TRUE(tiles.log.empty());
    EXPECT_FALSE(player->GetEntity()->IsDestroyed());

    // May not hibernate, allowed outside: added outside, destroyed at its
    // first move that stays outside.
    physics->SetTileManager(&tiles);
    Entity* entity = Entity::Create(Name::Intern("Shell"), &world, &domain);
    entity->mayHibernate = false;
    auto* shell = new TestPhysicsBody;
    // Must precede AddComponent, because the body already starts outside at x = 50.
    shell->SetAllowOutsideBroadphase(true);
    shell->SetAbsPosition(vec3(50, 0, 0));
    ASSERT_TRUE(entity->AddComponent(shell));
    EXPECT_EQ(shell->log, (Log{"add"}));
    EXPECT_FALSE(entity->IsDestroyed());
    shell->SetAbsPosition(vec3(51, 0, 0));
    // No flush is needed here: the setter itself destroys the entity, unlike the crate, which
    // waited for ApplyPendingChanges.
    EXPECT_TRUE(entity->IsDestroyed());

    // Without a tile manager the world is wholly inside.
    TestPhysicsBody* far = Spawn("Far", vec3(500, 0, 0), false);
    EXPECT_NE(far->GetKitWorld(), nullptr);
}

TEST_F(CoPhysicsTest, TraceLinesForTheGameWorldOnly) {
    test::TraceText trace;
    TestPhysicsBody* body = Spawn("Body");
    // The sink is installed after Spawn, so the lines written while spawning stay out of the
    // comparison. The former sink is put back before the results are checked.
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    body->SetVelocity(vec3(1, 0, 0));
    body->SetAngularVelocity(vec3(0, -2, 0));
    body->SetCollisionFilter(0x12345);
    body->AddLinearImpulse(vec3(0, 0, 0.5f));
    body->AddAngularImpulse(vec3(1, 0, 0));
    // The numbers are the bits of the floats: 0x3F800000 is 1 and 0xC0000000 is -2. The two
    // impulses write nothing yet; their lines come with the flush.
    EXPECT_EQ(trace.lines,
              "SetVelocity < 0x3F800000 0x00000000 0x00000000 > \n"
              "SetAngularVelocity < 0x00000000 0xC0000000 0x00000000 > \n"
              "SetCollisionFilter 0x00012345 \n");
    body->SetAbsPosition(vec3(0, 1, 0));
    trace.lines.clear();  // the transform's own line
    body->ApplyPendingChanges();
    SetSyncTraceSink(previous);
    // Velocity, angular velocity and filter are flushed here as well, but they were traced when
    // set and are not written twice.
    EXPECT_EQ(trace.lines,
              "_SetTransform Body < 0x00000000 0x3F800000 0x00000000 > [ 0x00000000 0x00000000 0x00000000 "
              "0x3F800000 ] \n"
              "LinearImpulse Body < 0x00000000 0x00000000 0x3F000000 > \n"
              "AngularImpulse < 0x3F800000 0x00000000 0x00000000 > \n");

    // A LocalGame world writes nothing.
    SimWorld local(WORLD_LocalGame);
    Entity* entity = Entity::Create(Name::Intern("Local"), &local, &domain);
    auto* other = new TestPhysicsBody;
    ASSERT_TRUE(entity->AddComponent(other));
    trace.lines.clear();
    previous = SetSyncTraceSink(&trace);
    other->SetVelocity(vec3(1, 0, 0));
    other->SetAbsPosition(vec3(0, 1, 0));
    other->ApplyPendingChanges();
    SetSyncTraceSink(previous);
    EXPECT_EQ(trace.lines, "");
}

TEST_F(CoPhysicsTest, TheEntityAnswersItsPhysicsComponent) {
    TestPhysicsBody* body = Spawn("Body");
    Entity* entity = body->GetEntity();
    EXPECT_EQ(entity->GetCoTransform(), body);
    EXPECT_EQ(GetEntityPhysics(entity), body);
    EXPECT_EQ(GetEntityPhysics<TestPhysicsBody>(entity), body);
    // Removing hands the component back to the caller, which is why it can still be read below and
    // is deleted at the end.
    ASSERT_TRUE(entity->RemoveComponent(body));
    EXPECT_EQ(body->log, (Log{"remove"}));
    EXPECT_EQ(GetEntityPhysics(entity), nullptr);
    EXPECT_EQ(entity->GetCoTransform(), nullptr);
    delete body;
}

// The physics world's queries read a component's materials and bounds
// through the hooks the components install at start-up.
TEST_F(CoPhysicsTest, WorldQueriesSeeTheComponentsMaterialsAndBounds) {
    TestPhysicsBody* body = Spawn("Surface");
    // These hooks are global, so the current ones are saved before installing and restored at the
    // end.
    const PhysicsComponentHooks before = GetPhysicsComponentHooks();
    const EntityPartitionHooks partitionHooks = EntityPartition::GetHooks();
    const PhysicsHooks previous = InstallPhysicsComponentHooks();
    RayHit hit;
    hit.material = 5;
    // The component has no material of its own yet, so the one in the hit is used.
    EXPECT_EQ(KitPhysicsWorld::GetComponentMaterial(hit, body), 5);
    body->SetPhysicalMaterial(PhysicalMaterialType(9));
    EXPECT_EQ(KitPhysicsWorld::GetComponentMaterial(hit, body), 9);
    body->SetPhysicalMaterial(kPMT_None);
    body->SetDefaultMaterial(PhysicalMaterialType(7));
    hit.material = 0;
    // With no material on the component and 0 in the hit, the component's default is the answer.
    EXPECT_EQ(KitPhysicsWorld::GetComponentMaterial(hit, body), 7);

    const PhysicsComponentHooks& hooks = GetPhysicsComponentHooks();
    Box3 bounds;
    body->UpdateBounds();
    ASSERT_TRUE(hooks.localBounds(*body, &bounds));
    EXPECT_EQ(bounds.max, body->aabb.max);
    hooks.setVelocity(*body, vec3(1, 2, 3));
    EXPECT_EQ(body->GetVelocity(), vec3(1, 2, 3));
    // The hook goes through the component's setter queue, so the velocity reaches the body only at
    // the next flush.
    EXPECT_TRUE(body->GetPendingFlags() & CoPhysics::kPending_Velocity);

    RemovePhysicsComponentHooks();
    // Without the hooks the component is not asked: its default of 7 is ignored and the hit's own
    // 0 comes back.
    EXPECT_EQ(KitPhysicsWorld::GetComponentMaterial(hit, body), 0);
    SetPhysicsComponentHooks(before);
    EntityPartition::SetHooks(partitionHooks);
    SetPhysicsHooks(previous);
}

// The partition places a body by its physics component and filters it by its
// word, the query's word first.
TEST_F(CoPhysicsTest, ThePartitionPlacesAndFiltersByThePhysicsComponent) {
    // The filter must exist before the partition queries and the direct IsCollisionEnabled calls
    // below; it is released at the end of the test.
    ASSERT_TRUE(PhysicsSystem::SetUpCollisionFilter());
    const EntityPartitionHooks previous = EntityPartition::SetHooks(PhysicsPartitionHooks());
    EntityPartition* partition = world.GetOrCreateEntityPartition(vec3(), 2, 64.0f);
    ASSERT_NE(partition, nullptr);
    TestPhysicsBody* body = Spawn("Body", vec3(20, 0, 0));
    body->ApplyPendingChanges();
    Array<Entity*> found;
    const uint32_t anyWord = CollisionFilterInfo::Make(1).word;
    // Bounding radius sqrt(3) about (20, 1, 0), 4.5 from the centre.
    EXPECT_EQ(partition->QueryRect(vec3(24.5f, 1, 0), 2.8f, found, anyWord, false), 1u);
    // The body reaches 4.5 - 1.732 = 2.768 towards the query point, so a radius of 2.8 touches it
    // and 2.7 falls just short.
    EXPECT_EQ(partition->QueryRect(vec3(24.5f, 1, 0), 2.7f, found, anyWord, false), 0u);

    // Where the pull put it, after the partition's update.
    body->bodyPosition = vec3(-20, 0, 0);
    // The queue was flushed above, so the pull is free to overwrite the position.
    body->Tick(1.0f / 30);
    partition->Update(nullptr);
    found.Clear();
    EXPECT_EQ(partition->QueryRect(vec3(-20, 1, 0), 0.5f, found, anyWord, false), 1u);

    // Every ordered pair of teams answers as the filter does with the
    // query's word first; the relation table makes some pair differ the
    // other way round.
    const TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
    bool asymmetric = false;
    for (int32_t queryTeam = 0; queryTeam < CollisionFilterInfo::kTeamCount; ++queryTeam) {
        for (int32_t team = 0; team < CollisionFilterInfo::kTeamCount; ++team) {
            const uint32_t query = CollisionFilterInfo::Make(1, kTCM_Opponent, queryTeam).word;
            const uint32_t own = CollisionFilterInfo::Make(1, kTCM_Opponent, team).word;
            // No flush follows, so the partition has to read the word from the component, not from
            // the kit body.
            body->SetCollisionFilter(own);
            found.Clear();
            const bool expected = filter->IsCollisionEnabled(query, own);
            asymmetric |= expected != filter->IsCollisionEnabled(own, query);
            EXPECT_EQ(partition->QueryRect(vec3(-20, 1, 0), 0.5f, found, query, false), expected ? 1u : 0u)
                << queryTeam << " " << team;
        }
    }
    // If every pair answered alike both ways, the loop would also pass with the two words swapped
    // and prove nothing about their order.
    EXPECT_TRUE(asymmetric);
    EntityPartition::SetHooks(previous);
    PhysicsSystem::ReleaseCollisionFilter();
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// Counts what the release does to it.
class TestRagdoll : public PhysicsRagdollInstance {
public:
    void ClearBodyUserData() override { ++cleared; }
    // Only counts and frees nothing, so the tests can keep ragdolls on the stack.
    void RemoveReference() override { ++released; }
    int cleared = 0;
    int released = 0;
};

// Asks for its ragdoll's release from its pull, inside the step.
class RagdollBody : public TestPhysicsBody {
    YX_RTTI_DECLARE(RagdollBody)
public:
    // The release is asked for once per request, after the normal pull, for other if it is set and
    // for this body otherwise.
    void Tick(float dt) override {
        TestPhysicsBody::Tick(dt);
        if (releaseInTick) {
            CoPhysics* target = other != nullptr ? other : this;
            target->RequestRagdollRelease();
            // Records whether the instance was gone right after the request, which the test cannot
            // see from outside the step.
            releasedInTick = target->GetRagdollInstance() == nullptr;
            releaseInTick = false;
        }
    }
    // As the ragdoll component does when the entity goes.
    void OnRemoved() override {
        // Asks before the base class removes the component, while it is still attached.
        if (releaseOnRemove)
            RequestRagdollRelease();
        TestPhysicsBody::OnRemoved();
    }
    bool releaseInTick = false;
    bool releasedInTick = false;
    bool releaseOnRemove = false;
    CoPhysics* other = nullptr;
};
YX_RTTI_DEFINE(RagdollBody, TestPhysicsBody)

TEST(CoPhysicsRagdoll, ReleasedOutsideAStepAtOnceInsideAtItsEnd) {
    const PhysicsHooks previous = InstallPhysicsComponentHooks();
    const EntityPartitionHooks partitionHooks = EntityPartition::GetHooks();
    {
        // The inner scope destroys the domain and the world before the hooks are put back.
        SimWorld world(WORLD_LocalGame);
        world.Init();
        Domain domain(Name::Intern("RagdollDomain"));
        Entity* entity = Entity::Create(Name::Intern("Ragdolled"), &world, &domain);
        auto* body = new RagdollBody;
        ASSERT_TRUE(entity->AddComponent(body));

        TestRagdoll outside;
        body->SetRagdollInstance(&outside);
        body->RequestRagdollRelease();
        EXPECT_EQ(outside.released, 1);
        EXPECT_EQ(outside.cleared, 1);
        EXPECT_FALSE(body->IsRagdollReleasePending());

        TestRagdoll inside;
        body->SetRagdollInstance(&inside);
        body->releaseInTick = true;
        world.StepUpdate(SimWorld::kBaseStep);
        // During the tick the ragdoll was still attached; by the time StepUpdate returns, it has
        // been released exactly once.
        EXPECT_FALSE(body->releasedInTick);
        EXPECT_EQ(inside.released, 1);

        // Asked inside a step for a component in no list of the world: the
        // pass misses it and its destructor releases.
        TestRagdoll pending;
        // Never added to an entity, so the world does not know it and the test has to delete it.
        auto* loose = new TestPhysicsBody;
        loose->SetRagdollInstance(&pending);
        body->other = loose;
        body->releaseInTick = true;
        world.StepUpdate(SimWorld::kBaseStep);
        EXPECT_TRUE(loose->IsRagdollReleasePending());
        EXPECT_EQ(pending.released, 0);
        delete loose;
        EXPECT_EQ(pending.released, 1);

        // From the destroy list (outside a step): at once.
        TestRagdoll destroyed;
        body->SetRagdollInstance(&destroyed);
        // loose has been deleted, so the pointer to it must not be kept.
        body->other = nullptr;
        body->releaseOnRemove = true;
        entity->Destroy();
        // Destroy only puts the entity on the list. This call runs OnRemoved, where the release is
        // requested.
        world.ProcessDestroyList();
        EXPECT_EQ(destroyed.released, 1);
        world.Shutdown();
    }
    EntityPartition::SetHooks(partitionHooks);
    SetPhysicsHooks(previous);
}

}  // namespace
}  // namespace Yx
