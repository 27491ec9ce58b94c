/*
 * Runs KitPhysicsWorld's ray casts, sphere casts, contact and radius queries against small
 * hand-placed scenes and checks the hit records they fill. The fixture builds the kit world and,
 * on first need, an entity world; its helpers add fixed bodies whose user data points at a
 * CoPhysics, and the queries turn that pointer back into the entity and material of a hit. Two
 * tests repeat casts on worker threads, which set up and release physics memory of their own.
 * Teardown takes the kit world apart before the entities its bodies point at.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_collectors.h"
#include "physics/world/physics_component_hooks.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_test_support.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

class KitPhysicsWorldQueryTest : public test::PkKitTest {
protected:
    // The main thread id is set first because some of the tested work, such as purging dead
    // entries, depends on running on the main thread. The hooks are in place before the world is
    // made, and the previous ones are kept for TearDown.
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        test::PkKitTest::SetUp();
        m_previousHooks = SetPhysicsComponentHooks(test::CoPhysicsHooks());
        m_world = new KitPhysicsWorld(0, test::kWorldBox, 1);
    }
    // Undoes SetUp in reverse. The kit world goes first, so its bodies, which hold raw component
    // pointers, are gone before the entities are destroyed. m_world is null when a test has
    // deleted it itself, and m_entities_world is null when MakeOwner was not called; deleting null
    // does nothing.
    void TearDown() override {
        delete m_world;
        for (Entity* entity : m_entities)
            entity->Destroy();
        delete m_entities_world;
        SetPhysicsComponentHooks(m_previousHooks);
        test::PkKitTest::TearDown();
    }

    PkWorld& Kit() { return *m_world->GetKitWorld(); }

    // An entity with a physics component.
    CoPhysics* MakeOwner(const char* name) {
        if (m_entities_world == nullptr)
            m_entities_world = new EntityWorld(WORLD_Game);
        Entity* entity = Entity::Create(Name::Intern(name), m_entities_world, &m_domain);
        auto* physics = static_cast<CoPhysics*>(entity->AddComponentOfType(CoPhysics::StaticType()));
        m_entities.push_back(entity);
        return physics;
    }

    // A fixed body over shape at position owned by owner (may be null).
    PkRigidBody* AddBody(PkShape* shape, const vec3& position, const Component* owner = nullptr) {
        PkRigidBodyDesc desc;
        desc.shape = shape;
        desc.motionType = PkMotionType::Fixed;
        desc.transform.position = position;
        PkRigidBody* body = PkRigidBody::Create(desc);
        shape->RemoveReference();
        body->SetUserData(reinterpret_cast<uintptr_t>(owner));
        EXPECT_TRUE(Kit().AddObject(body));
        body->RemoveReference();
        return body;
    }
    // A unit cube, so its faces lie 0.5 from position. The material sits above the low 16 bits of
    // the shape's user data: material 3 is stored as 0x30000.
    PkRigidBody* AddCube(const vec3& position, const Component* owner = nullptr, uint32_t material = 0) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f);
        shape->SetUserData(uintptr_t(material) << 16);
        return AddBody(shape, position, owner);
    }

    KitPhysicsWorld* m_world = nullptr;
    EntityWorld* m_entities_world = nullptr;
    Domain m_domain{Name::Intern("QueryTest")};
    // What TearDown destroys. A test that destroys one of these itself has to take it out of the
    // list.
    std::vector<Entity*> m_entities;
    PhysicsComponentHooks m_previousHooks;
};

TEST_F(KitPhysicsWorldQueryTest, CastRayIgnoresAnEntityAndKeepsTheNearest) {
    CoPhysics* blocker = MakeOwner("Blocker");
    AddCube(vec3(0, 5, 0), blocker, 3);
    AddBody(PkBoxShape::Create(vec3(50, 1, 50), 0.0f), vec3(0, -1, 0));  // the ground
    RayHit hit;
    // The ray drops from y 10 to -10, through the cube's top at 5.5 and then the ground's top at
    // 0. With one slot the cube wins; with its entity ignored the ground is left, which has no
    // owner and so gives a null entity.
    ASSERT_EQ(m_world->CastRay(vec3(0, 10, 0), vec3(0, -10, 0), &hit, 1, 0), 1);
    EXPECT_EQ(hit.entity.Peek(), blocker->GetEntity());
    ASSERT_EQ(m_world->CastRay(vec3(0, 10, 0), vec3(0, -10, 0), &hit, 1, 0, blocker->GetEntity()), 1);
    EXPECT_EQ(hit.entity.Peek(), nullptr);
    EXPECT_NEAR(hit.position.y, 0.0f, 1e-4f);
    RayHit two[2];
    // Two slots and still one hit: an ignored body does not use up a slot.
    ASSERT_EQ(m_world->CastRay(vec3(0, 10, 0), vec3(0, -10, 0), two, 2, 0, blocker->GetEntity()), 1);

    // Five cubes on a ray, the three nearest in increasing fraction.
    for (int i = 0; i < 5; ++i)
        AddCube(vec3(10.0f + 4.0f * float(4 - i), 20, 0), nullptr, 10 + i);
    // The cubes went in farthest first: i = 0 stands at x 26 with material 10, i = 4 at x 10 with
    // material 14. The three records must hold the front faces at 9.5, 13.5 and 17.5, so the
    // nearest have to be kept whatever order the bodies were added in.
    RayHit hits[3];
    ASSERT_EQ(m_world->CastRay(vec3(0, 20, 0), vec3(40, 20, 0), hits, 3, 0), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hits[i].material, 14 - i);
        EXPECT_NEAR(hits[i].position.x, 9.5f + 4.0f * float(i), 1e-4f);
    }
}

TEST_F(KitPhysicsWorldQueryTest, CastRaysFillByIndexOrPacked) {
    CoPhysics* owner = MakeOwner("Target");
    AddCube(vec3(10, 0, 0), owner, 6);
    // Only ray 1 runs along the x axis into the cube, hitting it at x 9.5, fraction 0.475. The
    // others are offset by 5 and pass it by.
    const vec3 starts[4] = {vec3(0, 5, 0), vec3(0, 0, 0), vec3(0, 5, 5), vec3(0, -5, 0)};
    const vec3 ends[4] = {vec3(20, 5, 0), vec3(20, 0, 0), vec3(20, 5, 5), vec3(20, -5, 0)};
    const vec3 targets[4] = {vec3(20, 5, 0), vec3(20, 0, 0), vec3(20, 5, 5), vec3(20, -5, 0)};
    // 7 lies outside the 0 to 1 that a ray hit can have, so a record that still reads 7 was not
    // written.
    auto filled = [](int n) {
        Array<RayHit> out(kMEMTAG_Container);
        out.Resize(n);
        for (RayHit& r : out)
            r.fraction = 7.0f;
        return out;
    };
    // With keepIndex there is one record per ray, and the hit on ray 1 gives the result 2, one
    // past its index. Packed, that hit moves to record 0 and the result is 1. Either way an array
    // of five records is cut down to the new count.
    struct Case {
        const char* name;
        int before;
        bool keepIndex;
        int result;
        int count;  // records afterwards
    } cases[] = {
        {"empty, by index", 0, true, 2, 4},
        {"empty, packed", 0, false, 1, 1},
        {"five records, packed", 5, false, 1, 1},
        {"five records, by index", 5, true, 2, 4},
    };
    for (const Case& c : cases) {
        for (bool fromPoint : {false, true}) {
            Array<RayHit> out = filled(c.before);
            const int32_t result = fromPoint
                                       ? m_world->CastRaysFromPoint(vec3(0, 0, 0), targets, 4, out, 0, c.keepIndex)
                                       : m_world->CastRays(starts, ends, 4, out, 0, c.keepIndex);
            if (fromPoint)
                continue;  // other rays from one point: checked below
            EXPECT_EQ(result, c.result) << c.name;
            ASSERT_EQ(int(out.Count()), c.count) << c.name;
            const RayHit& hit = out[c.keepIndex ? 1 : 0];
            EXPECT_EQ(hit.entity.Peek(), owner->GetEntity()) << c.name;
            EXPECT_EQ(hit.material, 6) << c.name;
            EXPECT_NEAR(hit.position.x, 9.5f, 1e-4f) << c.name;
            if (c.keepIndex)
                for (uint32_t i : {0u, 2u, 3u}) {
                    EXPECT_TRUE(out[i].entity.IsEmpty()) << c.name;
                    // Unwritten: new records are cleared, old ones kept.
                    EXPECT_EQ(out[i].fraction, c.before > 0 ? 7.0f : 1.0f) << c.name;
                }
        }
    }
    // No hit at all leaves the array alone.
    Array<RayHit> out = filled(5);
    // Cast from starts[0], (0, 5, 0), this ray goes straight up and away from the cube.
    const vec3 miss[1] = {vec3(0, 50, 0)};
    EXPECT_EQ(m_world->CastRays(starts, miss, 1, out, 0, false), 0);
    EXPECT_EQ(out.Count(), 5u);
    EXPECT_EQ(m_world->CastRays(starts, ends, 0, out, 0, false), 0);
    // A ray with a non-finite point hits nothing; the others still cast.
    const vec3 bad[2] = {vec3(kNan, 0, 0), vec3(20, 0, 0)};
    const vec3 badStarts[2] = {vec3(0, 0, 0), vec3(0, 0, 0)};
    Array<RayHit> some(kMEMTAG_Container);
    // Again the hit on ray 1 gives 2, and ray 0 still has a cleared record in its place.
    EXPECT_EQ(m_world->CastRays(badStarts, bad, 2, some, 0, true), 2);
    EXPECT_TRUE(some[0].entity.IsEmpty());

    // From one point through the box cache: the answers of single casts.
    const vec3 fan[4] = {vec3(20, 0, 0), vec3(20, 0.4f, 0.4f), vec3(20, 3, 0), vec3(-20, 0, 0)};
    Array<RayHit> cached(kMEMTAG_Container);
    ASSERT_EQ(m_world->CastRaysFromPoint(vec3(0, 0, 0), fan, 4, cached, 0, true), 2);
    for (int i = 0; i < 4; ++i) {
        RayHit single;
        const int32_t n = m_world->CastRay(vec3(0, 0, 0), fan[i], &single, 1, 0);
        EXPECT_EQ(n == 1, !cached[i].entity.IsEmpty()) << i;
        if (n == 1) {
            // Compared exactly, with no tolerance: the cache may narrow the search but must not
            // change the numbers.
            EXPECT_EQ(cached[i].fraction, single.fraction) << i;
            EXPECT_EQ(cached[i].position.y, single.position.y) << i;
        }
    }
    // This world has no bodies of its own, so rays that hit the cube in m_world find nothing here.
    KitPhysicsWorld local(3, test::kWorldBox, 1);
    EXPECT_EQ(local.CastRays(starts, ends, 4, out, 0, true), 0);
}

// Answers the casts of a worker as (fraction bits, entity) pairs.
std::vector<std::pair<float, const Entity*>> Summary(const Array<RayHit>& hits) {
    std::vector<std::pair<float, const Entity*>> summary;
    for (const RayHit& hit : hits)
        summary.emplace_back(hit.fraction, hit.entity.Peek());
    return summary;
}

// Casts from two threads running at once have to give what the main thread gets, for both batch
// calls. Casting by index ties record i to ray i, so the arrays can be compared in order.
TEST_F(KitPhysicsWorldQueryTest, ConcurrencyCastRaysOnTwoWorkersMatchTheMainThread) {
    std::vector<CoPhysics*> owners;
    for (int i = 0; i < 6; ++i) {
        owners.push_back(MakeOwner(i % 2 ? "Odd" : "Even"));
        AddCube(vec3(4.0f + 3.0f * float(i), float(i % 3) - 1.0f, 0), owners.back(), 1 + i);
    }
    std::vector<vec3> starts, ends;
    // 300 steps of 0.021 radians make about one full turn, with the end height swinging between -2
    // and 2, so the batch mixes hits and misses.
    for (int i = 0; i < 300; ++i) {
        const float a = float(i) * 0.021f;
        starts.push_back(vec3(0, 0, 0));
        ends.push_back(vec3(30.0f * std::cos(a), 2.0f * std::sin(a * 7.0f), 30.0f * std::sin(a)));
    }
    auto cast = [&](Array<RayHit>& out, bool fromPoint) {
        if (fromPoint)
            return m_world->CastRaysFromPoint(vec3(0, 0, 0), ends.data(), int32_t(ends.size()), out, 0, true);
        return m_world->CastRays(starts.data(), ends.data(), int32_t(ends.size()), out, 0, true);
    };
    for (bool fromPoint : {false, true}) {
        Array<RayHit> mainHits(kMEMTAG_Container);
        // Without at least one hit, the comparisons below would pass on empty records.
        ASSERT_GT(cast(mainHits, fromPoint), 0);
        Array<RayHit> workerHits[2] = {Array<RayHit>(kMEMTAG_Container), Array<RayHit>(kMEMTAG_Container)};
        std::thread workers[2];
        for (int w = 0; w < 2; ++w)
            workers[w] = std::thread([&, w] {
                // A worker needs its own physics memory before it casts and gives it back before
                // the thread ends. A failed ASSERT leaves just this lambda, not the test, but the
                // missing hits then fail the comparison.
                ASSERT_TRUE(InitThreadPhysicsMemory());
                cast(workerHits[w], fromPoint);
                ReleaseThreadPhysicsMemory();
            });
        // The arrays may be read only after both joins. They are then destroyed on the main
        // thread, together with the entity handles in them.
        for (std::thread& worker : workers)
            worker.join();
        EXPECT_EQ(Summary(workerHits[0]), Summary(mainHits));
        EXPECT_EQ(Summary(workerHits[1]), Summary(mainHits));
    }
}

// A batch of casts whose hit entities are destroyed before the completion,
// then three entities created: the handles they get.
std::vector<EntityHandle> HandlesAfterCasts(KitPhysicsWorld& world, int workers) {
    EntityWorld entities(WORLD_Game);
    Domain domain(Name::Intern("HandleTest"));
    std::vector<Entity*> targets;
    std::vector<PkRigidBody*> bodies;
    for (int i = 0; i < 4; ++i) {
        targets.push_back(Entity::Create(Name::Intern("Target"), &entities, &domain));
        Component* physics = targets.back()->AddComponentOfType(CoPhysics::StaticType());
        PkRigidBody* body =
            PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(10, 0, 3.0f * float(i)), quat()}, 0);
        body->SetUserData(reinterpret_cast<uintptr_t>(physics));
        world.GetKitWorld()->AddObject(body);
        // The creation reference is kept in this list, so World() can still be asked at the end
        // about bodies already removed.
        bodies.push_back(body);
    }
    // Rays i and 4 + i hit target i.
    std::vector<vec3> starts, ends;
    for (int i = 0; i < 8; ++i) {
        starts.push_back(vec3(0, 0, 3.0f * float(i % 4)));
        ends.push_back(vec3(20, 0, 3.0f * float(i % 4)));
    }
    // Sized before the threads start, so each one writes its own element and the vector does not
    // move under them.
    std::vector<Array<RayHit>> results(2);
    if (workers == 0) {
        for (int half = 0; half < 2; ++half)
            world.CastRays(&starts[4 * half], &ends[4 * half], 4, results[half], 0, true);
    } else {
        std::vector<std::thread> threads;
        for (int half = 0; half < 2; ++half)
            threads.emplace_back([&, half] {
                InitThreadPhysicsMemory();
                world.CastRays(&starts[4 * half], &ends[4 * half], 4, results[half], 0, true);
                ReleaseThreadPhysicsMemory();
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    // Two targets die while the records still hold them; the completion
    // drops the records on the main thread, in add order.
    for (int i : {2, 0}) {
        // The body leaves first, while its user data still points at a live component. Target 2
        // goes before target 0, so the order of destruction is not the order of creation.
        world.GetKitWorld()->RemoveObject(bodies[i]);
        targets[i]->Destroy();
    }
    // Runs once while the records still refer to the two dead targets and again after they are
    // cleared, so both stages are done before the new entities ask for handles.
    entities.ProcessDestroyList();
    for (Array<RayHit>& result : results)
        result.Clear();
    entities.ProcessDestroyList();
    std::vector<EntityHandle> handles;
    for (int i = 0; i < 3; ++i)
        handles.push_back(Entity::Create(Name::Intern("Later"), &entities, &domain)->Handle());
    // Bodies 1 and 3 are still in the world while 2 and 0 are out, hence the check. The world
    // outlives this function and serves a second run, so no body may stay behind pointing at a
    // component that is about to die.
    for (PkRigidBody* body : bodies) {
        if (body->World() != nullptr)
            world.GetKitWorld()->RemoveObject(body);
        body->RemoveReference();
    }
    entities.DestroyAllEntities();
    entities.ProcessDestroyList();
    return handles;
}

TEST_F(KitPhysicsWorldQueryTest, ConcurrencyHandlesAfterWorkerCastsMatchThoseWithout) {
    // Both runs start from an emptied handle table; otherwise the second could get other handles
    // just for coming second. This test makes no entity through MakeOwner, so none is alive when
    // the table is released.
    EntityHandleTable::ReleaseAll();
    const std::vector<EntityHandle> alone = HandlesAfterCasts(*m_world, 0);
    EntityHandleTable::ReleaseAll();
    const std::vector<EntityHandle> withWorkers = HandlesAfterCasts(*m_world, 2);
    EXPECT_EQ(withWorkers, alone);
    EXPECT_EQ(alone.size(), 3u);
}

TEST_F(KitPhysicsWorldQueryTest, EntitiesInRadiusCountPhantomsWithoutEntitiesOnce) {
    ASSERT_TRUE(PhysicsSystem::Init());
    // Both boxes lie within the radius and have no user data, so they share the same empty entity
    // and are counted as one.
    for (float x : {1.0f, -1.0f}) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f);
        PkWorldObject* phantom =
            PkWorldObject::Create(PkBroadPhaseType::Phantom, shape, Transform{vec3(x, 0, 0), quat()}, 0);
        shape->RemoveReference();
        ASSERT_TRUE(Kit().AddObject(phantom));
        phantom->RemoveReference();
    }
    Array<TrackedEntry> found(kMEMTAG_Container);
    EXPECT_EQ(m_world->GetEntitiesInRadius(vec3(0, 0, 0), 3.0f, found, 0), 1);
    EXPECT_TRUE(found[0].entity.IsEmpty());
    EXPECT_EQ(found[0].mass, 0.0f);
    // The array rules: an empty entry appended, removal moves the last in.
    EXPECT_EQ(TrackedEntry::PushBackEmpty(found), 1);
    // Marks the appended entry, so it can be recognised in slot 0 once the removal has moved it
    // there.
    found[1].filterWord = 9;
    TrackedEntry::RemoveAt(found, 0);
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0].filterWord, 9u);
    found.Clear();
    // The world has to go before the physics system shuts down, which is earlier than TearDown
    // would delete it. Nulling the pointer keeps TearDown from deleting it twice.
    delete m_world;
    m_world = nullptr;
    PhysicsSystem::Shutdown();
    ReleaseThreadPhysicsMemory();
}

// A shape placed at a pose answers every body it touches as a contact:
// overlapping ones with a negative distance and the normal as the third
// vector, nearest first.
TEST_F(KitPhysicsWorldQueryTest, ShapeContactsAnswerEveryTouchedBodyNearestFirst) {
    CoPhysics* near = MakeOwner("Near");
    CoPhysics* far = MakeOwner("Far");
    // Far is added before near, so the order of the hits cannot come from the order of adding.
    // Far's face at x 0.1 lies 0.4 deep in the sphere. Near's cube holds the sphere's centre, 0.2
    // from its closest face, which makes an overlap of 0.7. The third cube is out of reach.
    AddCube(vec3(0.6f, 0, 0), far);
    AddCube(vec3(-0.3f, 0, 0), near);
    AddCube(vec3(10, 0, 0));
    PkSphereShape* sphere = PkSphereShape::Create(0.5f);
    Array<RayHit> hits(kMEMTAG_Container);
    EXPECT_EQ(m_world->GetShapeContacts(vec3(0, 0, 0), quat(), *sphere, 0, hits), 2);
    ASSERT_EQ(hits.Count(), 2u);
    EXPECT_EQ(hits[0].entity.Peek(), near->GetEntity());
    EXPECT_EQ(hits[1].entity.Peek(), far->GetEntity());
    // Here fraction carries the signed distance, not a share of a path, so the deeper overlap is
    // the smaller value and sorts first.
    EXPECT_LT(hits[0].fraction, hits[1].fraction);
    EXPECT_LT(hits[0].fraction, 0.0f);
    EXPECT_EQ(hits[0].direction, hits[0].normal);
    hits.Clear();
    EXPECT_EQ(m_world->GetShapeContacts(vec3(0, 50, 0), quat(), *sphere, 0, hits), 0);
    // The query just borrowed the shape, so the creation reference is still the test's to drop.
    sphere->RemoveReference();
}

// The swept sphere answers each touched entity once, nearest first, and
// refuses a non-finite query without running it.
TEST_F(KitPhysicsWorldQueryTest, ClosestPointsToSphereAnswerEachEntityOnceNearestFirst) {
    CoPhysics* low = MakeOwner("Low");
    CoPhysics* high = MakeOwner("High");
    // Low owns two cubes with tops at y -2.5, both reached by the sweep, yet it has to appear
    // once. High's cube spans y 1 to 2 and overlaps the sphere where it starts. The cube at y 40
    // is out of reach.
    AddCube(vec3(0, -3, 0), low);
    AddCube(vec3(0.4f, -3, 0), low);
    AddCube(vec3(0, 1.5f, 0), high);
    AddCube(vec3(0, 40, 0));
    Array<RayHit> hits(kMEMTAG_Container);
    // The third argument is an end point, not a displacement: the sphere's bottom travels from y 1
    // down to -3 and meets low's cubes when its centre is at -1.5.
    ASSERT_TRUE(m_world->GetClosestPointsToSphere(vec3(0, 2, 0), 1.0f, vec3(0, -2, 0), hits, 0, false));
    ASSERT_EQ(hits.Count(), 2u);
    EXPECT_EQ(hits[0].entity.Peek(), high->GetEntity());
    EXPECT_EQ(hits[1].entity.Peek(), low->GetEntity());
    hits.Clear();
    EXPECT_FALSE(m_world->GetClosestPointsToSphere(vec3(NAN, 0, 0), 1.0f, vec3(0, 0, 0), hits, 0, false));
    EXPECT_FALSE(m_world->GetClosestPointsToSphere(vec3(0, 0, 0), INFINITY, vec3(0, 0, 0), hits, 0, false));
    EXPECT_TRUE(hits.IsEmpty());
}

// Two sub-parts of one triangle each, materials 11 and 12 (the second
// sub-part sits 10 above the first).
PkExtendedMeshShape* TwoPartMesh() {
    static const vec3 low[3] = {vec3(-5, 0, -5), vec3(5, 0, -5), vec3(0, 0, 5)};
    static const vec3 high[3] = {vec3(-5, 10, -5), vec3(5, 10, -5), vec3(0, 10, 5)};
    static const uint32_t indices[3] = {0, 1, 2};
    static const uint16_t materials[2] = {11, 12};
    PkMeshSubPart parts[2];
    for (int i = 0; i < 2; ++i) {
        parts[i].vertices = i == 0 ? low : high;
        parts[i].vertexCount = 3;
        parts[i].indices = indices;
        parts[i].triangleCount = 1;
        parts[i].materials = &materials[i];
        parts[i].materialCount = 1;
    }
    return PkExtendedMeshShape::Create(parts, 2, 0.0f);
}

// A list of two cubes side by side on x (0 and 2), materials 3 and 4.
PkListShape* TwoCubeList() {
    PkShape* cubes[2];
    for (int i = 0; i < 2; ++i) {
        PkBoxShape* cube = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f);
        cube->SetUserData(uintptr_t(3 + i) << 16);
        PkConvexTranslateShape* moved = PkConvexTranslateShape::Create(cube, vec3(2.0f * float(i), 0, 0));
        cube->RemoveReference();
        cubes[i] = moved;
        moved->SetUserData(uintptr_t(3 + i) << 16);
    }
    PkListShape* list = PkListShape::Create(cubes, 2);
    for (PkShape* cube : cubes)
        cube->RemoveReference();
    return list;
}

TEST_F(KitPhysicsWorldQueryTest, MaterialOfEveryContainerKindOnRayAndContactPaths) {
    // Each kind stands at its own z; rays come down from above.
    struct Kind {
        const char* name;
        PkShape* shape;
        float z;
        float x;  // where the ray meets the second child / sub-part
        int32_t material;
    };
    // These two are kept in variables because the key checks below compare against them after the
    // trees have taken them over.
    PkExtendedMeshShape* mesh = TwoPartMesh();
    PkListShape* list = TwoCubeList();
    Kind kinds[] = {
        {"list", TwoCubeList(), 0, 2, 4},
        {"tree over a list", PkBvTreeShape::Create(list), 20, 2, 4},
        {"extended mesh", TwoPartMesh(), 40, 0, 12},
        {"tree over an extended mesh", PkBvTreeShape::Create(mesh), 60, 0, 12},
    };
    // The trees hold the collections now.
    list->RemoveReference();
    mesh->RemoveReference();
    for (Kind& kind : kinds) {
        ASSERT_NE(kind.shape, nullptr) << kind.name;
        // AddBody drops the creation reference of kind.shape; the body in the world keeps it alive
        // for the key checks after this loop.
        AddBody(kind.shape, vec3(0, 0, kind.z));
        RayHit hit;
        // For the lists x is 2, over the second cube; for the meshes it is 0, where the upper part
        // covers the lower. Picking the first child would give material 3, and the first sub-part
        // 11.
        ASSERT_EQ(m_world->CastRay(vec3(kind.x, 20, kind.z), vec3(kind.x, -20, kind.z), &hit, 1, 0), 1) << kind.name;
        EXPECT_EQ(hit.material, kind.material) << kind.name;
    }
    // Contact paths name a tree's key once; a ray's twice.
    const PkBvTreeShape* listTree = static_cast<const PkBvTreeShape*>(kinds[1].shape);
    // kPkKeyEnd closes each array before the 8 passed along with it, so it has to be there to stop
    // the walk.
    const PkShapeKey rayKeys[3] = {1, 1, kPkKeyEnd};
    const PkShapeKey contactKeys[2] = {1, kPkKeyEnd};
    const PkShape* second = list->ChildByKey(1);
    EXPECT_EQ(GetLeafShape(listTree, rayKeys, 8, true, false), second);
    EXPECT_EQ(GetLeafShape(listTree, contactKeys, 8, false, false), second);
    // With no keys and no descent asked for, the shape comes back as it went in.
    EXPECT_EQ(GetLeafShape(listTree, nullptr, 0, false, false), listTree);
    // Descending from the tree ends at the first cube itself.
    EXPECT_EQ(GetLeafShape(listTree, nullptr, 0, false, true)->Type(), PkShapeType::Box);
    const PkBvTreeShape* meshTree = static_cast<const PkBvTreeShape*>(kinds[3].shape);
    // This key names a triangle, not a child shape, so the walk ends at the mesh that holds it.
    const PkShapeKey triangle[2] = {mesh->KeyOf(1, 0), kPkKeyEnd};
    EXPECT_EQ(GetLeafShape(meshTree, triangle, 8, false, true), mesh);
    EXPECT_EQ(GetLeafShape(nullptr, triangle, 8, false, true), nullptr);

    // A sphere cast down onto the mesh tree: the contact path's material.
    Array<RayHit> swept(kMEMTAG_Container);
    // The sphere meets the upper triangle with its centre at y 10.5; the position reported is the
    // touching point on the surface, at 10.
    ASSERT_GE(m_world->LinearCastSphere(vec3(0, 15, 60), 0.5f, vec3(0, -5, 60), swept, 0, false), 1);
    EXPECT_EQ(swept[0].material, 12);
    EXPECT_NEAR(swept[0].position.y, 10.0f, 1e-3f);

    // A component's override wins; its default fills a shape without one.
    CoPhysics* owner = MakeOwner("Painted");
    // The shape says 5 and the override 40, so the hit reports 40. The second cube's shape has
    // material 0, so its owner's default of 41 is used.
    owner->materialOverride = 40;
    AddCube(vec3(0, 0, -20), owner, 5);
    CoPhysics* plain = MakeOwner("Plain");
    plain->defaultMaterial = 41;
    AddCube(vec3(0, 0, -30), plain, 0);
    RayHit hit;
    ASSERT_EQ(m_world->CastRay(vec3(0, 5, -20), vec3(0, -5, -20), &hit, 1, 0), 1);
    EXPECT_EQ(hit.material, 40);
    ASSERT_EQ(m_world->CastRay(vec3(0, 5, -30), vec3(0, -5, -30), &hit, 1, 0), 1);
    EXPECT_EQ(hit.material, 41);
    // The same rule without a cast: a null component leaves the 7, the override replaces it, and
    // the default gives way to it and applies only once the hit's material is 0.
    hit.material = 7;
    EXPECT_EQ(KitPhysicsWorld::GetComponentMaterial(hit, nullptr), 7);
    EXPECT_EQ(KitPhysicsWorld::GetComponentMaterial(hit, owner), 40);
    EXPECT_EQ(KitPhysicsWorld::GetComponentMaterial(hit, plain), 7);
    hit.material = 0;
    EXPECT_EQ(KitPhysicsWorld::GetComponentMaterial(hit, plain), 41);
}

TEST_F(KitPhysicsWorldQueryTest, LinearCasts) {
    CoPhysics* owner = MakeOwner("Wall");
    AddCube(vec3(10, 0, 0), owner, 8);
    AddCube(vec3(20, 0, 0), nullptr, 9);
    Array<RayHit> hits(kMEMTAG_Container);
    // The wall's front face is at x 9.5, so a sphere of radius 1 touches it with its centre at
    // 8.5, fraction about 0.283. The second cube is met at 18.5, about 0.617.
    ASSERT_EQ(m_world->LinearCastSphere(vec3(0, 0, 0), 1.0f, vec3(30, 0, 0), hits, 0, false), 2);
    EXPECT_EQ(hits[0].entity.Peek(), owner->GetEntity());
    EXPECT_EQ(hits[0].material, 8);
    EXPECT_LT(hits[0].fraction, hits[1].fraction);
    EXPECT_EQ(hits[0].direction.x, hits[0].normal.x);
    // The normal points from the cube back towards the sphere, against the motion.
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-3f);
    RayHit closest;
    ASSERT_TRUE(m_world->LinearCastSphereClosest(vec3(0, 0, 0), 1.0f, vec3(30, 0, 0), closest, 0));
    EXPECT_EQ(closest.material, 8);
    // The closest-only call has to agree exactly with the first record of the full cast.
    EXPECT_EQ(closest.fraction, hits[0].fraction);
    // Touching at the start: only with the start points.
    EXPECT_EQ(m_world->LinearCastSphere(vec3(11.5f, 3, 0), 1.0f, vec3(11.5f, 10, 0), hits, 0, false), 0);
    // At y 0 the sphere's surface, 11.5 minus 1, lies right on the cube's face at 10.5, so the
    // contact exists before any motion and is admitted by the last argument.
    EXPECT_EQ(m_world->LinearCastSphere(vec3(11.5f, 0, 0), 1.0f, vec3(11.5f, 10, 0), hits, 0, true), 1);
    // A start outside the shrunk broad phase, or a bad sphere: no cast.
    EXPECT_EQ(m_world->LinearCastSphere(vec3(95, 0, 0), 1.0f, vec3(0, 0, 0), hits, 0, false), 0);
    // The refused cast empties the array, which held a record from the call before. CastRays
    // differs: it leaves its array alone when nothing is hit.
    EXPECT_EQ(hits.Count(), 0u);
    EXPECT_FALSE(m_world->LinearCastSphereClosest(vec3(kNan, 0, 0), 1.0f, vec3(30, 0, 0), closest, 0));
    EXPECT_FALSE(m_world->LinearCastSphereClosest(vec3(0, 0, 0), 1.0f, vec3(0, kNan, 0), closest, 0));
    KitPhysicsWorld local(3, test::kWorldBox, 1);
    EXPECT_FALSE(local.LinearCastSphereClosest(vec3(0, 0, 0), 1.0f, vec3(30, 0, 0), closest, 0));
}

TEST_F(KitPhysicsWorldQueryTest, TriggerPointCollectorFiltersAndPurges) {
    CoPhysics* ignored = MakeOwner("Ignored");
    CoPhysics* kept = MakeOwner("Kept");
    AddCube(vec3(5, 0, 0), ignored);
    AddCube(vec3(10, 0, 0), kept);
    // A phantom is a contact only with property 7000.
    for (float x : {15.0f, 20.0f}) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f);
        PkWorldObject* phantom =
            PkWorldObject::Create(PkBroadPhaseType::Phantom, shape, Transform{vec3(x, 0, 0), quat()}, 0);
        shape->RemoveReference();
        if (x == 20.0f)
            phantom->SetProperty(kPhysProp_TriggerPointPhantom, 1);
        ASSERT_TRUE(Kit().AddObject(phantom));
        phantom->RemoveReference();
    }
    PkSphereShape* sphere = PkSphereShape::Create(0.5f);
    // The probe is not added to the world; the cast just borrows its collidable as the moving
    // shape.
    PkWorldObject* probe = PkWorldObject::Create(PkBroadPhaseType::Phantom, sphere, Transform{vec3(), quat()}, 0);
    sphere->RemoveReference();
    TriggerPointCollector collector;
    collector.AddIgnore(ignored->GetEntity());
    PkLinearCastInput input;
    input.to = vec3(30, 0, 0);
    // The 0 returned is not a number of hits, since the collector ends up holding two.
    ASSERT_EQ(m_world->LinearCast(input, probe->Collidable(), collector, nullptr), 0);
    // Sorting puts the hits in order along the path: Hit(0) is then the cube at x 10 and Hit(1)
    // the phantom at 20.
    collector.Sort();
    ASSERT_EQ(collector.HitCount(), 2);
    EXPECT_EQ(GetEntityOfCdBody(*collector.Hit(0).collidableB), kept->GetEntity());
    EXPECT_TRUE(collector.Hit(1).collidableB->Owner()->HasProperty(kPhysProp_TriggerPointPhantom));
    // Purge drops the points and, on the main thread, dead entries.
    collector.AddIgnore(kept->GetEntity());
    kept->GetEntity()->Destroy();
    m_entities_world->ProcessDestroyList();
    // kept was the last entity made and is already destroyed, so its pointer leaves the list
    // before TearDown can destroy it again.
    m_entities.pop_back();
    // Of the two ignore entries, the one for the dead entity goes and the one for the living
    // entity stays.
    collector.Purge();
    EXPECT_EQ(collector.HitCount(), 0);
    ASSERT_EQ(collector.IgnoreList().Count(), 1u);
    EXPECT_EQ(collector.IgnoreList()[0], ignored->GetEntity()->Handle());
    probe->RemoveReference();
}

TEST_F(KitPhysicsWorldQueryTest, ContactRecordFromAPoint) {
    CoPhysics* owner = MakeOwner("Other");
    PkRigidBody* body = AddCube(vec3(3, 0, 0), owner);
    PkRootContactPoint point;
    point.position = vec3(2.5f, 0, 0);
    // The first three values are the normal and the fourth is the signed distance, -0.25 being an
    // overlap. The call splits them into two fields.
    point.normal = vec4(-1, 0, 0, -0.25f);
    PhysicsContact contact;
    // Set to 5 beforehand, so the 0 checked below shows that the call resets the field.
    contact.value = 5.0f;
    contact.FillFromContactPoint(body->Collidable(), point);
    EXPECT_EQ(contact.other.entity.Peek(), owner->GetEntity());
    EXPECT_EQ(contact.other.mass, 0.0f);  // fixed: infinite mass
    EXPECT_EQ(contact.position.x, 2.5f);
    EXPECT_EQ(contact.distance, -0.25f);
    EXPECT_EQ(contact.normal.x, -1.0f);
    EXPECT_EQ(contact.value, 0.0f);
    // The call is given one body, which becomes the other side of the contact, so own stays empty.
    EXPECT_TRUE(contact.own.IsEmpty());
}

}  // namespace
}  // namespace Yx
