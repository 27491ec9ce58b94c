/*
 * Casts queued rays against a physics world of unit cubes and checks what comes back, when it
 * comes back and what is traced. The fixture ties three things together: a body in the physics
 * world, the component stored in its user data, and the entity that owns the component. A test
 * fills a queue with rays, then either runs it in place or submits it to a dispatcher, where
 * waiting has two stages: first the casts, then the completions. Entities destroyed between the
 * stages must show up as empty in the results. The last test repeats one tick with and without
 * worker threads and demands the same trace and the same entity handles.
 */
#include "physics/world/raycast_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/thread.h"
#include "core/thread_pool.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/world/physics_component_hooks.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_test_support.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx {
namespace {

// Stores each appended piece as its own string, so a test can index the trace by line. The sink
// lives on the test's stack, so the previous sink has to be put back before it goes out of scope.
class LineSink final : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    int Count(const char* prefix) const {
        int n = 0;
        for (const std::string& line : lines)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> lines;
};

// Each pool thread sets up its own physics memory on entry and gives it back on exit. Tick passes
// both functions to its pool.
void StartWorker(void*) { InitThreadPhysicsMemory(); }
void EndWorker(void*) { ReleaseThreadPhysicsMemory(); }

// A Game world with cubes owned by entities, and a small owner of its own:
// the queue a test fills.
class RaycastQueueTest : public test::PkKitTest {
protected:
    // The old hooks are kept so that TearDown can put them back. One test calls TearDown and SetUp
    // again in its middle, so the pair must be repeatable.
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        test::PkKitTest::SetUp();
        previousHooks = SetPhysicsComponentHooks(test::CoPhysicsHooks());
        world = new KitPhysicsWorld(0, test::kWorldBox, 1);
        entities = new EntityWorld(WORLD_Game);
        EntityWorld::Register(entities);
    }
    void TearDown() override {
        // A body that DestroyCube already took out has no world and skips the removal, but its
        // creation reference is still held here and must be dropped.
        for (PkRigidBody* body : bodies) {
            if (body->World() != nullptr)
                world->GetKitWorld()->RemoveObject(body);
            body->RemoveReference();
        }
        // Cleared so that a second SetUp starts with indices from 0 and a later TearDown releases
        // nothing twice.
        bodies.clear();
        delete world;
        entities->DestroyAllEntities();
        entities->ProcessDestroyList();
        EntityWorld::Unregister(entities);
        delete entities;
        SetPhysicsComponentHooks(previousHooks);
        test::PkKitTest::TearDown();
    }

    // A cube of side 1 at position, owned by a new entity of that name.
    Entity* AddCube(const char* name, const vec3& position) {
        Entity* entity = Entity::Create(Name::Intern(name), entities, &domain);
        Component* physics = entity->AddComponentOfType(CoPhysics::StaticType());
        // Half extents of 0.5 give the side of 1.
        PkRigidBody* body = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{position, quat()}, 0);
        // This is the link from a body that a ray hits back to the component, and through it to
        // the entity.
        body->SetUserData(reinterpret_cast<uintptr_t>(physics));
        EXPECT_TRUE(world->GetKitWorld()->AddObject(body));
        // The list keeps the creation reference until TearDown.
        bodies.push_back(body);
        return entity;
    }
    // bodyIndex must be the place in bodies of this entity's own cube. The body leaves the world
    // but stays in the list, so the other indices remain valid and TearDown can release it. The
    // destroy list is processed at once, so the entity is gone when this returns.
    void DestroyCube(Entity* entity, size_t bodyIndex) {
        world->GetKitWorld()->RemoveObject(bodies[bodyIndex]);
        entity->Destroy();
        entities->ProcessDestroyList();
    }

    static Array<vec3> Points(std::initializer_list<vec3> points) {
        return Array<vec3>(points, kMEMTAG_PhysicsRuntime);
    }

    KitPhysicsWorld* world = nullptr;
    EntityWorld* entities = nullptr;
    Domain domain{Name::Intern("RaycastQueueTest")};
    std::vector<PkRigidBody*> bodies;
    PhysicsComponentHooks previousHooks;
};

// The wall spans z 5.5 to 6.5, so the ray at z = 6 meets it and those at 0, 3 and 9 pass by. Its
// near face is at x = 9.5, which on a ray 20 long is the fraction 0.475.
TEST_F(RaycastQueueTest, KeepIndexGivesOneRecordPerRayAndOnlyTheBlockedOneHolds) {
    Entity* wall = AddCube("Wall", vec3(10, 0, 6));
    RaycastQueue queue(world);
    const Array<vec3> starts = Points({vec3(0, 0, 0), vec3(0, 0, 3), vec3(0, 0, 6), vec3(0, 0, 9)});
    const Array<vec3> ends = Points({vec3(20, 0, 0), vec3(20, 0, 3), vec3(20, 0, 6), vec3(20, 0, 9)});
    queue.SetRays(starts, ends, EntityRef());
    EXPECT_EQ(queue.query, RaycastQueue::kQueryHardObstruction);
    EXPECT_TRUE(queue.keepIndex);
    EXPECT_EQ(queue.maxHits, 1);
    // The second round shows that the rays survive a submit: emptying the results is enough to
    // cast them again.
    for (int round = 0; round < 2; ++round) {
        queue.Submit(nullptr);  // no dispatcher: at once
        EXPECT_FALSE(queue.busy);
        // With one hit per ray and keepIndex set, all rays share a single list. A miss still takes
        // a record, with an empty entity, so record i belongs to ray i.
        ASSERT_EQ(queue.results.Count(), 1u);
        const HitList& list = queue.results[0];
        ASSERT_EQ(list.Count(), 4u);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(list[i].entity.Peek(), i == 2 ? wall : nullptr) << i;
        EXPECT_NEAR(list[2].fraction, 9.5f / 20.0f, 1e-4f);
        // The owner clears before the next use.
        queue.results.Resize(0);
    }
    // Ignoring the wall leaves every ray clear.
    queue.SetRays(starts, ends, EntityRef(wall));
    // Run casts on the calling thread without going through Submit.
    queue.Run();
    ASSERT_EQ(queue.results[0].Count(), 4u);
    EXPECT_TRUE(queue.results[0][2].entity.IsEmpty());
    queue.Clear();
    EXPECT_TRUE(queue.results.IsEmpty() && queue.ends.IsEmpty() && queue.ignore.IsEmpty());
}

TEST_F(RaycastQueueTest, SeveralHitsPerRayComeInIncreasingFractionUpToTheLimit) {
    // The row is built from the far end, x = 20 for the first cube down to x = 2 for the last, so
    // creation order cannot pass for sorted order.
    for (int i = 0; i < 10; ++i)
        AddCube("Row", vec3(2.0f + 2.0f * float(9 - i), 0, 0));
    AddCube("Near", vec3(5, 0, 4));
    AddCube("Far", vec3(15, 0, 4));
    RaycastQueue queue(world);
    queue.starts = Points({vec3(0, 0, 0), vec3(0, 0, 4), vec3(0, 0, 8)});
    queue.ends = Points({vec3(30, 0, 0), vec3(30, 0, 4), vec3(30, 0, 8)});
    queue.maxHits = 8;
    queue.keepIndex = true;
    queue.query = 0;
    queue.Run();
    ASSERT_EQ(queue.results.Count(), 3u);
    // The first ray crosses ten cubes and stops at the limit of 8, the second meets Near and Far,
    // and the third meets nothing. With more than one hit allowed, each ray has its own list, and
    // a miss leaves that list empty.
    const uint32_t counts[3] = {8, 2, 0};
    for (uint32_t j = 0; j < 3; ++j) {
        const HitList& list = queue.results[j];
        ASSERT_EQ(list.Count(), counts[j]) << j;
        EXPECT_TRUE(list.UsesInlineRoom());
        for (uint32_t k = 1; k < list.Count(); ++k)
            EXPECT_LT(list[k - 1].fraction, list[k].fraction) << j << " " << k;
    }
    EXPECT_EQ(queue.results[1][0].entity.Peek()->GetName(), Name::Intern("Near"));
}

TEST_F(RaycastQueueTest, AQueueWithoutRaysLeavesItsResults) {
    RaycastQueue queue(world);
    queue.results.Resize(2);
    queue.results[1].Resize(1);
    // A fraction on a ray lies between 0 and 1, so 7 can survive only if the run left the record
    // alone.
    queue.results[1][0].fraction = 7.0f;
    queue.originResults.Resize(1);
    queue.Run();
    EXPECT_FALSE(queue.busy);
    ASSERT_EQ(queue.results.Count(), 2u);
    EXPECT_EQ(queue.results[1][0].fraction, 7.0f);
    EXPECT_EQ(queue.originResults.Count(), 1u);
}

TEST_F(RaycastQueueTest, CompletionTracesEachListAndDropsEntitiesDestroyedSinceTheCast) {
    Entity* doomed = AddCube("Doomed", vec3(10, 0, 0));
    AddCube("Post", vec3(10, 0, 5));
    AddCube("Behind", vec3(14, 0, 5));
    LineSink sink;
    SyncTraceSink* previous = SetSyncTraceSink(&sink);
    // The pool has no workers and is not started, so the test decides through Wait when each stage
    // runs.
    ThreadPool pool("Sim", 0);
    TaskDispatcher dispatcher(0, 0, &pool, 4);
    RaycastQueue queue(world);
    queue.traceResults = true;
    queue.label = String("RC:Owner");
    queue.SetRays(Points({vec3(0, 0, 0), vec3(0, 0, 2)}), Points({vec3(20, 0, 0), vec3(20, 0, 2)}), EntityRef());
    queue.query = 0;
    // All three rays start at (0, 0, 5). The first and third run straight through Post and Behind.
    // The second slants to z = 1 and is already at z = 3 when x reaches 10, so it misses both
    // posts and Doomed.
    queue.SetRaysFromPoint(Points({vec3(20, 0, 5), vec3(20, 0, 1), vec3(20, 0, 5)}), vec3(0, 0, 5), EntityRef());
    queue.originQuery = 0;
    queue.originMaxHits = 4;
    queue.Submit(&dispatcher);
    EXPECT_TRUE(queue.busy);
    dispatcher.Wait(false);  // cast, not completed
    EXPECT_TRUE(queue.busy);
    EXPECT_TRUE(sink.lines.empty());
    // The cast has already recorded a hit on this entity, and the completion has yet to look at
    // it.
    DestroyCube(doomed, 0);
    dispatcher.Wait(true);
    SetSyncTraceSink(previous);

    EXPECT_FALSE(queue.busy);
    ASSERT_EQ(queue.results.Count(), 1u);
    // The record itself stays, with its fraction, as the trace below shows; just the entity is
    // dropped.
    EXPECT_TRUE(queue.results[0][0].entity.IsEmpty());
    ASSERT_EQ(queue.originResults.Count(), 3u);
    EXPECT_EQ(queue.originResults[0].Count(), 2u);
    EXPECT_EQ(queue.originResults[1].Count(), 0u);
    EXPECT_EQ(queue.originResults[2].Count(), 2u);
    // The destruction's own line comes first.
    ASSERT_EQ(sink.lines.size(), 1u + 1u + 2u + 4u);
    sink.lines.erase(sink.lines.begin());
    // The two numbers agree with the list counts, 1 and 3: the two regular rays share one list.
    EXPECT_EQ(sink.lines[0], "Casting complete:  RC:Owner 0x00000001 0x00000003 \n");
    // The fraction is traced as the bits of the float, so even a difference in the last bit would
    // change the line.
    EXPECT_EQ(sink.lines[1].rfind("Regular hit: 0x3EF33333 ", 0), 0u) << sink.lines[1];  // 0.475
    EXPECT_NE(sink.lines[1].find(" NULL \n"), std::string::npos);
    EXPECT_NE(sink.lines[2].find(" NULL \n"), std::string::npos);  // ray 1 hit nothing
    EXPECT_EQ(sink.Count("Origin hit: "), 4);
    EXPECT_NE(sink.lines[3].find(" Post \n"), std::string::npos);
    EXPECT_NE(sink.lines[4].find(" Behind \n"), std::string::npos);
}

class RaycastQueueTickTest : public RaycastQueueTest {
public:
    // Four queues of one tick on a pool of `workers`, two targets destroyed
    // between the casts and the completions: the tick's trace, and the
    // handles of three entities made after it.
    std::string Tick(int workers, std::vector<EntityHandle>* handles) {
        std::vector<Entity*> targets;
        // The tick's own bodies start here, which keeps the indices right if bodies already holds
        // others.
        const size_t firstBody = bodies.size();
        for (int i = 0; i < 4; ++i)
            targets.push_back(AddCube("Target", vec3(10, 0, 3.0f * float(i))));
        LineSink sink;
        SyncTraceSink* previous = SetSyncTraceSink(&sink);
        ThreadPool pool("Sim", workers, &StartWorker, &EndWorker);
        if (workers > 0) {
            EXPECT_TRUE(pool.Start());
        }
        TaskDispatcher dispatcher(0, 0, &pool, 1);
        std::vector<std::unique_ptr<RaycastQueue>> queues;
        for (int q = 0; q < 4; ++q) {
            queues.push_back(std::make_unique<RaycastQueue>(world));
            RaycastQueue& queue = *queues.back();
            queue.traceResults = true;
            queue.label = String(q % 2 ? "RC:Odd" : "RC:Even");
            Array<vec3> starts(kMEMTAG_PhysicsRuntime), ends(kMEMTAG_PhysicsRuntime);
            for (int i = 0; i < 4; ++i) {
                // Each queue starts one lane further on: queue 1 casts at z = 3, 6, 9 and then 0.
                // Equal traces therefore depend on the order of queues and rays being kept.
                starts.PushBack(vec3(0, 0, 3.0f * float((i + q) % 4)));
                ends.PushBack(vec3(20, 0, 3.0f * float((i + q) % 4)));
            }
            queue.SetRays(starts, ends, EntityRef());
            queue.query = 0;
            // Even queues give one shared list with a record per ray, odd ones a list per ray, so
            // both result layouts are traced.
            queue.maxHits = q % 2 ? 8 : 1;
            queue.Submit(&dispatcher);
        }
        // The casts must be over before bodies are removed, since workers may be reading the world
        // until then.
        dispatcher.Wait(false);
        // Targets go in an order other than that of their creation, so the handles made afterwards
        // also depend on the order of destruction.
        for (int i : {2, 0})
            DestroyCube(targets[size_t(i)], firstBody + size_t(i));
        dispatcher.Wait(true);
        SetSyncTraceSink(previous);
        std::string trace;
        for (const std::string& line : sink.lines)
            trace += line;
        // The results refer to entities, so the queues go before the destroy list is processed and
        // the new entities take their handles.
        queues.clear();
        entities->ProcessDestroyList();
        for (int i = 0; i < 3; ++i)
            handles->push_back(Entity::Create(Name::Intern("Later"), entities, &domain)->Handle());
        pool.Shutdown();
        return trace;
    }
};

TEST_F(RaycastQueueTickTest, ConcurrencyATickTracesAndHandsOutHandlesAlikeWithAndWithoutWorkers) {
    // Handles are compared between the two runs, so each run starts from a released table. The
    // second release waits until TearDown has destroyed the first run's entities.
    EntityHandleTable::ReleaseAll();
    std::vector<EntityHandle> alone;
    const std::string inline_ = Tick(0, &alone);
    TearDown();
    SetUp();
    EntityHandleTable::ReleaseAll();
    std::vector<EntityHandle> withWorkers;
    const std::string pooled = Tick(2, &withWorkers);
    EXPECT_EQ(pooled, inline_);
    EXPECT_EQ(withWorkers, alone);
    // Two empty traces would also be equal. These checks make sure the trace holds both dropped or
    // missed entities and surviving ones.
    EXPECT_NE(inline_.find("NULL"), std::string::npos);
    EXPECT_NE(inline_.find("Target"), std::string::npos);
}

}  // namespace
}  // namespace Yx
