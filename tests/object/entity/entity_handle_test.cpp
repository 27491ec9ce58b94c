/*
 * Exercises the counted handle tables behind entities: how reference counts move, when a handle
 * stops resolving, and when and in what order a slot is handed out again. The tests make entities
 * in a TestWorld and call ProcessDestroyList to play the end of a tick. That call empties the
 * slots of entities queued by Destroy, and it also frees slots whose last reference has gone, so
 * many checks come in pairs around it. The tables are shared by the whole process, so a test
 * compares against a count or a round taken earlier, or clears the tables first. The last tests
 * repeat the counting from several threads.
 */
#include "object/entity/entity_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_test_util.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::TestWorld;

// The steps form one sequence, each starting from the state the one before left, so they can't be
// reordered or run alone. After each step the raw handle h is looked up again; h owns no reference
// and so doesn't disturb the counts.
TEST(EntityHandle, LifeCycle) {
    TestWorld w;
    // Taken before the entity is made, so that slots already in use in the shared table don't
    // upset the comparison at the end.
    const uint32_t usedBefore = EntityHandleTable::UsedCount(WORLD_Game);
    Entity* entity = w.Make("Crate");
    const EntityHandle h = entity->Handle();
    EntityRef a;
    EntityRef b;
    // A plain copy of the number, with no reference behind it. It has to stay untouched until the
    // last step, when its slot belongs to another entity.
    EntityHandle uncounted = h;
    Entity* reused = nullptr;

    struct Step {
        const char* what;
        std::function<void()> act;
        int32_t refs;  // of h; -1 once the slot is freed
        bool live;
    };
    // The counts trace as follows: 2 at creation, 3 with a, 4 with b. Emptying the slot drops the
    // entity's and the domain's references, leaving the 2 of a and b; a.Get() gives up one, and
    // b.Reset() the last.
    const Step steps[] = {
        {"created: the entity's own reference and its domain's", [] {}, 2, true},
        {"a counted reference", [&] { a.Set(entity); }, 3, true},
        {"a copy adds one", [&] { b = a; }, 4, true},
        {"assigning a handle over itself keeps the count", [&] { EntityRef::Assign(h, h); }, 4, true},
        {"Destroy only queues", [&] { entity->Destroy(); }, 4, true},
        {"the end of the tick empties the slot", [&] { w.world.ProcessDestroyList(); }, 2, false},
        {"a stale Resolve releases the handle and sets it to -1",
         [&] {
             // Get must come before the check of Handle: it is the lookup that notices the dead
             // entity and clears a.
             EXPECT_EQ(a.Get(), nullptr);
             EXPECT_EQ(a.Handle(), kNoEntity);
         },
         1, false},
        {"the last release releases the slot", [&] { b.Reset(); }, -1, false},
        {"not reused before the end of the tick",
         [&] {
             // Deleted directly, not through Destroy, because running ProcessDestroyList here
             // would free the slot of h and spoil the next step.
             Entity* other = w.Make("Other");
             EXPECT_NE(EntityHandleTable::IndexOf(other->Handle()), EntityHandleTable::IndexOf(h));
             delete other;
         },
         -1, false},
        {"then the slot comes back with a new generation",
         [&] {
             // Makes the released slot available. Barrel gets the index of h back, and the changed
             // generation is what keeps the old handle from matching it.
             w.world.ProcessDestroyList();
             reused = w.Make("Barrel");
             EXPECT_EQ(EntityHandleTable::IndexOf(reused->Handle()), EntityHandleTable::IndexOf(h));
             EXPECT_NE(reused->Handle(), h);
         },
         -1, false},
        {"an uncounted old copy resolves to null and releases nothing",
         [&] {
             // The stale copy has the same index as Barrel's handle. If the generation were
             // ignored, this would return Barrel, and a release on the strength of the index would
             // take its count from 2 to 1.
             EXPECT_EQ(EntityRef::Resolve(&uncounted), nullptr);
             EXPECT_EQ(uncounted, kNoEntity);
             EXPECT_EQ(EntityHandleTable::RefCount(reused->Handle()), 2);
         },
         -1, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(EntityHandleTable::RefCount(h), step.refs);
        EXPECT_EQ(EntityRef::IsValid(h), step.live);
    }
    // Barrel has no counted reference from the test, so one ProcessDestroyList both empties and
    // frees its slot.
    reused->Destroy();
    w.world.ProcessDestroyList();
    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), usedBefore);
}

TEST(EntityHandle, TheChangeCountMovesWhenAHandleMayStopResolving) {
    TestWorld w;
    Entity* entity = w.Make("Crate");
    // Keeps the slot from being freed, so the later Peek meets an emptied slot and not a reused
    // one.
    EntityRef held(entity);
    const uint64_t created = EntityHandleTable::ChangeCount();
    entity->Destroy();  // only queued: the handle still resolves
    EXPECT_EQ(EntityHandleTable::ChangeCount(), created);
    EXPECT_EQ(held.Peek(), entity);
    w.world.ProcessDestroyList();
    // Tests that the number grew, not by how much; a caller can rely on no exact step.
    EXPECT_GT(EntityHandleTable::ChangeCount(), created);
    EXPECT_EQ(held.Peek(), nullptr);
}

TEST(EntityHandle, NoneAndMalformedHandles) {
    EntityHandle none = kNoEntity;
    EXPECT_EQ(EntityRef::Resolve(&none), nullptr);
    EXPECT_FALSE(EntityRef::IsValid(kNoEntity));
    EntityRef::Assign(kNoEntity, kNoEntity);  // nothing happens
    EntityRef::Release(&none);
    EXPECT_EQ(none, kNoEntity);
    // The first handle names a table one past the last valid number, kTableCount - 1; the second
    // names slot 200000 of table 0, which the test expects not to exist.
    for (EntityHandle bad :
         {EntityHandleTable::Make(EntityHandleTable::kTableCount, 0, 0), EntityHandleTable::Make(0, 200000, 0)}) {
        // Resolve overwrites its argument with kNoEntity, so it gets a copy and the bad value is
        // left for AddRef and Release.
        EntityHandle copy = bad;
        EXPECT_EQ(EntityRef::Resolve(&copy), nullptr);
        EXPECT_EQ(copy, kNoEntity);
        EXPECT_FALSE(EntityHandleTable::AddRef(bad));
        EntityHandleTable::Release(bad);  // ignored
    }
}

TEST(EntityHandle, TableFollowsTheWorldIndex) {
    for (uint32_t index : {uint32_t(WORLD_Game), uint32_t(WORLD_LocalGame), 4u}) {
        TestWorld w(index);
        Entity* entity = w.Make("Probe");
        // The table number is carried in the handle itself, so a handle alone is enough to find
        // its table.
        EXPECT_EQ(EntityHandleTable::TableOf(entity->Handle()), index);
        EXPECT_EQ(EntityHandleTable::SlotName(entity->Handle()), Name::Intern("Probe"));
    }
}

TEST(EntityHandle, EntitiesWithoutAWorldLeaveTheGameTableAlone) {
    // The Game world's next handle, with and without loose entities made
    // and freed in between.
    const auto nextGameHandle = [](int looseEntities) {
        // Both runs must start from the same tables. Otherwise the second would meet the
        // generations left by the first and return another handle even if loose entities had no
        // effect.
        EntityHandleTable::ReleaseAll();
        TestWorld w;
        Entity* first = w.Make("First");
        for (int i = 0; i < looseEntities; ++i) {
            Entity* loose = Entity::Create(Name::Intern("Loose"), nullptr, nullptr);
            EXPECT_EQ(EntityHandleTable::TableOf(loose->Handle()), EntityHandleTable::kWorldlessTable);
            // With five loose entities, 0, 2 and 4 go through the destroy queue and 1 and 3 are
            // deleted at once, so both ways of freeing are covered.
            if (i % 2 == 0) {
                loose->Destroy();
                ProcessPendingDestroys();
            } else {
                delete loose;
            }
        }
        // First gives its slot back before Second is made, so the returned handle shows both index
        // and generation after a reuse.
        first->Destroy();
        w.world.ProcessDestroyList();
        return w.Make("Second")->Handle();
    };
    const EntityHandle quiet = nextGameHandle(0);
    EXPECT_EQ(EntityHandleTable::TableOf(quiet), uint32_t(WORLD_Game));
    EXPECT_EQ(nextGameHandle(5), quiet);
    // Run once more before counting, so that a slot released but not yet freed isn't taken for one
    // in use.
    ProcessPendingDestroys();
    EXPECT_EQ(EntityHandleTable::UsedCount(EntityHandleTable::kWorldlessTable), 0u);
}

TEST(EntityHandle, ReleasedSlotsAreFreedInIndexOrder) {
    // However the last references go, the freed slots come back lowest index
    // first.
    const std::vector<std::vector<int>> releaseOrders = {{0, 1, 2, 3}, {3, 1, 0, 2}, {2, 3, 1, 0}};
    std::vector<uint32_t> expected;
    for (const std::vector<int>& order : releaseOrders) {
        // A new world on the same table in each round. Its end must give back the four Next
        // entities, or the next round would count more than 4 used slots.
        TestWorld w(WORLD_Debug);
        std::vector<EntityRef> refs;
        for (int i = 0; i < 4; ++i) {
            Entity* entity = w.Make("Dying");
            refs.emplace_back(entity);
            entity->Destroy();
        }
        w.world.ProcessDestroyList();  // emptied; each slot still held once
        for (int i : order)
            refs[size_t(i)].Reset();
        // The references are gone but the slots still count as used. Freeing waits for
        // ProcessDestroyList, which is what hides the order of the releases.
        EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Debug), 4u);
        w.world.ProcessDestroyList();
        EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Debug), 0u);
        std::vector<uint32_t> next;
        for (int i = 0; i < 4; ++i)
            next.push_back(EntityHandleTable::IndexOf(w.Make("Next")->Handle()));
        // The first round sets the pattern. Indices are compared and not whole handles, since the
        // generations move on from round to round.
        if (expected.empty())
            expected = next;
        EXPECT_EQ(next, expected);
    }
    EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
}

TEST(EntityHandle, ResetTableGivesTheNextGameAFreshProcessesHandles) {
    // A peer that played a game before must hand out the handles of one that
    // just started: generation 0 and the lowest index first.
    TestWorld w(WORLD_Debug);
    EntityRef held;
    for (int i = 0; i < 3; ++i) {
        Entity* entity = w.Make("Old");
        // Keeps the middle slot alive past the entity's end, so the first ResetTable has a reason
        // to refuse.
        if (i == 1)
            held = EntityRef(entity);
        entity->Destroy();
    }
    w.world.ProcessDestroyList();
    EXPECT_FALSE(EntityHandleTable::ResetTable(WORLD_Debug));  // still referenced
    const EntityHandle heldHandle = held.Handle();
    EXPECT_EQ(EntityHandleTable::RefCount(heldHandle), 1);
    held.Reset();
    // Succeeds without another ProcessDestroyList: a slot that is released but still waiting to be
    // freed doesn't block the reset.
    ASSERT_TRUE(EntityHandleTable::ResetTable(WORLD_Debug));
    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Debug), 0u);
    // Slots 0 and 1 were used by the Old entities, so generation 0 here proves that the
    // generations were reset too.
    EXPECT_EQ(w.Make("New")->Handle(), EntityHandleTable::Make(WORLD_Debug, 0, 0));
    EXPECT_EQ(w.Make("New")->Handle(), EntityHandleTable::Make(WORLD_Debug, 1, 0));
    EXPECT_FALSE(EntityHandleTable::ResetTable(EntityHandleTable::kTableCount));
}

TEST(EntityHandle, TablesGrowByBlocksUpToTheLimit) {
    test::TraceCapture capture;
    // One entity stands in as the occupant of every slot, so the table can be filled without
    // making an entity for each.
    Entity stand;
    const uint32_t table = 3;
    std::vector<EntityHandle> handles;
    std::set<EntityHandle> distinct;
    // Runs until Allocate returns kNoEntity for a full table; that one refusal accounts for the
    // single error expected below.
    for (EntityHandle h; (h = EntityHandleTable::Allocate(table, &stand, Name())) != kNoEntity;) {
        handles.push_back(h);
        distinct.insert(h);
        // One handle more than a block holds forces the second block, and the table grows by that
        // whole block at once.
        if (handles.size() == EntityHandleTable::kSlotsPerBlock + 1) {
            EXPECT_EQ(EntityHandleTable::SlotCount(table), 2 * EntityHandleTable::kSlotsPerBlock);
        }
    }
    EXPECT_EQ(handles.size(), EntityHandleTable::kMaxSlots);
    // The set drops duplicates, so equal sizes mean no handle was given out twice.
    EXPECT_EQ(distinct.size(), handles.size());
    EXPECT_EQ(capture.ErrorCount(), 1);
    for (EntityHandle h : handles)
        EntityHandleTable::Release(h);
    // Release alone leaves the slots in use; FreeReleased is the step that lets them go.
    EXPECT_EQ(EntityHandleTable::UsedCount(table), EntityHandleTable::kMaxSlots);
    EntityHandleTable::FreeReleased(table);
    EXPECT_EQ(EntityHandleTable::UsedCount(table), 0u);
    EXPECT_EQ(EntityHandleTable::IndexOf(EntityHandleTable::Allocate(table, &stand, Name())), 0u);
    // Drops the blocks even though one slot was just allocated. Old handles must then read as -1,
    // not reach into a block that is gone.
    EntityHandleTable::ReleaseAll();
    EXPECT_EQ(EntityHandleTable::SlotCount(table), 0u);
    EXPECT_EQ(EntityHandleTable::RefCount(handles.back()), -1);
}

TEST(EntityHandle, InitGivesEveryTableItsFirstBlock) {
    EntityHandleTable::ReleaseAll();
    for (uint32_t table = 0; table < EntityHandleTable::kTableCount; ++table)
        EXPECT_EQ(EntityHandleTable::SlotCount(table), 0u);
    EntityHandleTable::Init();
    EntityHandleTable::Init();  // once only
    for (uint32_t table = 0; table < EntityHandleTable::kTableCount; ++table) {
        // One block and not two, which shows that the second Init added nothing.
        EXPECT_EQ(EntityHandleTable::SlotCount(table), EntityHandleTable::kSlotsPerBlock);
        EXPECT_EQ(EntityHandleTable::UsedCount(table), 0u);
    }
}

TEST(EntityHandle, HandleArraysCountTheirHandles) {
    TestWorld w;
    Entity* e[3] = {w.Make("E0"), w.Make("E1"), w.Make("E2")};
    EntityHandleArray array;
    for (Entity* entity : e)
        array.PushBack(entity);
    EXPECT_EQ(EntityHandleTable::RefCount(e[0]->Handle()), 3);
    // Releases the reference to E0 and turns [E0, E1, E2] into [E2, E1], so index 1 below still
    // means E1.
    array.RemoveAtSwap(0);
    EXPECT_EQ(EntityHandleTable::RefCount(e[0]->Handle()), 2);
    ASSERT_EQ(array.Count(), 2u);
    EXPECT_EQ(array[0], e[2]->Handle());  // the last moved into the hole
    // Saved now, because resolving the dead element replaces it in the array.
    const EntityHandle dead = e[1]->Handle();
    e[1]->Destroy();
    w.world.ProcessDestroyList();
    // The array holds the last reference to E1, so this lookup also releases the slot, and the
    // count of dead becomes -1.
    EXPECT_EQ(array.Resolve(1), nullptr);
    EXPECT_EQ(array[1], kNoEntity);
    EXPECT_EQ(EntityHandleTable::RefCount(dead), -1);
    array.Clear();
    EXPECT_EQ(EntityHandleTable::RefCount(e[2]->Handle()), 2);
}

TEST(EntityHandle, SetEntityAndGetHandleMoveReferences) {
    TestWorld w;
    Entity* first = w.Make("First");
    Entity* second = w.Make("Second");
    // A bare handle variable that owns a reference by agreement. It must start at kNoEntity, since
    // each store releases what the variable held before.
    EntityHandle cell = kNoEntity;
    EntityRef::SetEntity(&cell, first);
    EXPECT_EQ(EntityHandleTable::RefCount(first->Handle()), 3);
    Entity::GetHandle(second, &cell);
    EXPECT_EQ(cell, second->Handle());
    EXPECT_EQ(EntityHandleTable::RefCount(first->Handle()), 2);
    EXPECT_EQ(EntityHandleTable::RefCount(second->Handle()), 3);
    // A null entity empties the variable, so it owns nothing when it goes out of scope.
    Entity::GetHandle(nullptr, &cell);
    EXPECT_EQ(cell, kNoEntity);
    EXPECT_EQ(EntityHandleTable::RefCount(second->Handle()), 2);
}

TEST(EntityHandleConcurrency, ReferencesCountedFromManyThreads) {
    TestWorld w;
    Entity* entity = w.Make("Shared");
    const EntityHandle h = entity->Handle();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([h] {
            // Each pass takes two references and drops both. After 4 threads of 5000 passes the
            // count must be back at the 2 of creation; a lost update would leave it off.
            for (int i = 0; i < 5000; ++i) {
                EntityRef ref = EntityRef::FromHandle(h);
                EntityRef copy = ref;
                EXPECT_EQ(copy.Peek() != nullptr, true);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(EntityHandleTable::RefCount(h), 2);
}

// A worker job over dying entities: looks each up, then drops its counted
// reference.
class DropReferences : public TaskDispatcher::ThreadTask {
public:
    std::vector<EntityRef> refs;
    uint32_t seen = 0;

protected:
    void Execute() override {
        for (EntityRef& ref : refs) {
            // While copy lives, ref.Reset() isn't the last release. For a dead entity the slot is
            // released when copy ends with the loop body, on the worker.
            EntityRef copy = ref;
            seen += copy.Peek() != nullptr ? 1 : 0;
            ref.Reset();
        }
    }
};

// The handles of entities made after a tick in which partition updates and
// other worker jobs dropped the last references of dead entities.
std::vector<EntityHandle> HandlesAfterWorkerReleases(int workers) {
    // Every run starts from the same empty tables.
    EntityHandleTable::ReleaseAll();
    // Declared outside the block, so the handles outlive the world, the jobs and the pool that
    // produced them.
    std::vector<EntityHandle> made;
    {
        ThreadPool pool("Release", workers);
        if (workers > 0) {
            EXPECT_TRUE(pool.Start());
        }
        TaskDispatcher dispatcher(0, 0, &pool, 2);
        TestWorld w;
        EntityPartition partition(vec3(), 1024.0f);
        constexpr int kJobs = 8;
        DropReferences jobs[kJobs];
        for (int i = 0; i < 800; ++i) {
            Entity* entity = w.Make("Dying");
            CoTransform* transform = new CoTransform;
            entity->AddComponent(transform);
            transform->SetAbsPosition(vec3(float(i % 40) * 3.0f, 0.0f, float(i / 40) * 3.0f));
            partition.Insert(*entity);
            // Deals the references out in turn, 100 to each job, so neighbouring slots are
            // released by different jobs.
            jobs[i % kJobs].refs.emplace_back(entity);
            if (i % 3 != 0)
                entity->Destroy();
        }
        w.world.ProcessDestroyList();  // two in three are gone, their slots held
        for (int tick = 0; tick < 2; ++tick) {
            // The jobs are queued before the partition update so that both can release references
            // during the same tick. Wait must finish before ProcessDestroyList frees the slots. On
            // the second tick the jobs find their references already empty.
            dispatcher.AddTasks(kJobs, jobs);
            partition.Update(&dispatcher);
            dispatcher.Wait(/*collect=*/true);
            w.world.ProcessDestroyList();
        }
        // Of the 800 entities 533 were destroyed, so 600 new ones use up all the freed slots and
        // take some fresh ones as well.
        for (int i = 0; i < 600; ++i)
            made.push_back(w.Make("After")->Handle());
        pool.Shutdown();
    }
    return made;
}

TEST(EntityHandleConcurrency, WorkerReleasesLeaveLaterHandlesAlone) {
    // With no workers the pool isn't started, and this run gives the handles the threaded ones
    // must match.
    const std::vector<EntityHandle> inline_ = HandlesAfterWorkerReleases(0);
    // Repeated because thread timing differs from run to run; whole handles are compared, index
    // and generation alike.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(HandlesAfterWorkerReleases(4), inline_);
}

}  // namespace
}  // namespace Yx
