/*
 * Exercises task dispatch over a thread pool: tasks run on workers, or at once on the adding
 * thread when there are none, and their completions run later on the thread that calls a
 * collecting Wait. Parameterised tests repeat the same expectations for both pools. Small owner
 * types embed a task and note when and where it ran, and an atomic clock stamps runs so that
 * prerequisites can be checked. Completions write to plain vectors without locks, which relies on
 * their running only on the waiting thread. The last test compares a large workload with and
 * without workers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "core/task_dispatcher.h"
#include "platform/os/os_thread.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// An owner with its embedded task: the run writes the owner's own result,
// the completion applies it on the waiting thread.
struct Unit {
    // The task is given this address and its callbacks receive it back as self, so a Unit has to
    // stay where it was built.
    explicit Unit(int id = 0) : id(id), task(this, &Unit::Run, &Unit::Complete) {}

    static void Run(Unit* self, TaskDispatcher::ThreadTask*) {
        self->result = self->id * 3 + 1;
        self->ranOn = OsCurrentThreadId();
        // fetch_add returns the old value, so each run on a shared clock gets a distinct, rising
        // stamp. A stamp of -1 means the unit never ran; a unit without a clock gets 0.
        self->runStamp = self->clock ? self->clock->fetch_add(1) : 0;
    }
    static void Complete(Unit* self, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        self->completedOn = OsCurrentThreadId();
        if (self->applied)
            self->applied->push_back(self->id);
        ++self->completions;
    }

    int id;
    int result = 0;
    int runStamp = -1;
    int completions = 0;
    OsThreadId ranOn = 0;
    OsThreadId completedOn = 0;
    std::atomic<int>* clock = nullptr;
    std::vector<int>* applied = nullptr;
    TaskInstance<Unit> task;
};

// Every behaviour holds the same with two workers and with none.
class TaskDispatcherTest : public testing::TestWithParam<int> {
protected:
    // Start must succeed for a pool of zero workers as well, since that is one of the two
    // parameters.
    void SetUp() override { ASSERT_TRUE(pool.Start()); }
    bool Inline() const { return GetParam() == 0; }

    // Units are held by pointer because growth of the vector would otherwise move them away from
    // the addresses their tasks hold. Ids follow the index, so the applied list reads as the order
    // of completions.
    std::vector<std::unique_ptr<Unit>> MakeUnits(int count) {
        std::vector<std::unique_ptr<Unit>> units;
        for (int i = 0; i < count; ++i) {
            units.push_back(std::make_unique<Unit>(i));
            units.back()->clock = &clock;
            units.back()->applied = &applied;
        }
        return units;
    }

    // Fixture members outlive the dispatcher and units local to each test, which keep pointers to
    // the pool, the clock and the applied list.
    ThreadPool pool{"Sim", GetParam()};
    std::atomic<int> clock{0};
    std::vector<int> applied;
};

INSTANTIATE_TEST_SUITE_P(Workers, TaskDispatcherTest, testing::Values(0, 2));

TEST_P(TaskDispatcherTest, CompletionsRunOnTheWaitingThreadInAddOrder) {
    TaskDispatcher dispatcher(1, 0, &pool, 6);
    // All 40 units are built in place and the vector never grows, so their addresses stay fixed.
    std::vector<Unit> units(40);
    for (int i = 0; i < 40; ++i) {
        units[i].id = i;
        units[i].applied = &applied;
    }
    // The member pointer tells the dispatcher where the task sits inside each array element.
    dispatcher.AddTasks(40, units.data(), &Unit::task);
    dispatcher.Wait(true);

    std::vector<int> expected;
    for (int i = 0; i < 40; ++i)
        expected.push_back(i);
    // Workers may finish the runs in any order, but the completions must still follow the order of
    // adding.
    EXPECT_EQ(applied, expected);
    for (const Unit& unit : units) {
        EXPECT_EQ(unit.result, unit.id * 3 + 1);
        EXPECT_EQ(unit.completedOn, OsCurrentThreadId());
    }
    EXPECT_EQ(dispatcher.Tasks().Count(), 0u);
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
}

TEST_P(TaskDispatcherTest, WaitWithoutCollectKeepsTheListForLater) {
    TaskDispatcher dispatcher(0, 0, &pool, 4);
    auto units = MakeUnits(5);
    for (auto& unit : units)
        unit->task.Dispatch(&dispatcher);
    // This waits for the runs only. The completions stay owed, and the five entries remain listed
    // for a later collecting Wait.
    dispatcher.Wait(false);
    for (auto& unit : units)
        EXPECT_TRUE(unit->task.IsDone());
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(dispatcher.Tasks().Count(), 5u);

    // Reused before collection: still one entry and one completion each.
    units[2]->task.Dispatch(&dispatcher);
    dispatcher.Wait(true);
    EXPECT_EQ(applied, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(dispatcher.Tasks().Count(), 0u);

    // Next tick: the same tasks again.
    for (auto& unit : units)
        unit->task.Dispatch(&dispatcher);
    dispatcher.Wait(true);
    // Five completions come from the first collection and five from this tick. The extra dispatch
    // of unit 2 added none.
    EXPECT_EQ(applied.size(), 10u);
}

TEST_P(TaskDispatcherTest, DiamondOfPrerequisitesRunsInAValidOrder) {
    TaskDispatcher dispatcher(1, 0, &pool, 6);
    auto units = MakeUnits(4);
    Unit& a = *units[0];
    Unit& b = *units[1];
    Unit& c = *units[2];
    Unit& d = *units[3];
    // A run uses up its links, so each round has to build the diamond again before dispatching a.
    for (int round = 0; round < 50; ++round) {
        applied.clear();
        ASSERT_TRUE(a.task.AddDependant(&b.task));
        ASSERT_TRUE(a.task.AddDependant(&c.task));
        ASSERT_TRUE(b.task.AddDependant(&d.task));
        ASSERT_TRUE(c.task.AddDependant(&d.task));
        // One link comes from b and one from c, so d may start only after both have run.
        EXPECT_EQ(d.task.PrerequisiteCount(), 2);
        a.task.Dispatch(&dispatcher);  // records b, c and d too
        dispatcher.Wait(true);

        // The clock runs on across rounds, but each unit has a fresh stamp by now, so comparing
        // within the round is sound. Nothing is expected between b and c, which may run in either
        // order.
        EXPECT_LT(a.runStamp, b.runStamp);
        EXPECT_LT(a.runStamp, c.runStamp);
        EXPECT_LT(b.runStamp, d.runStamp);
        EXPECT_LT(c.runStamp, d.runStamp);
        EXPECT_EQ(applied, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(d.task.PrerequisiteCount(), 0);
        EXPECT_EQ(a.task.DependantCount(), 0u);  // links last one run
    }
}

TEST_P(TaskDispatcherTest, DependantAddedFirstWaitsForItsPrerequisite) {
    TaskDispatcher dispatcher(0, 0, &pool, 1);
    auto units = MakeUnits(2);
    ASSERT_TRUE(units[0]->task.AddDependant(&units[1]->task));
    dispatcher.AddTask(&units[1]->task);
    // This holds without workers too: adding a task runs it at once only if no prerequisite is
    // outstanding.
    EXPECT_FALSE(units[1]->task.IsDone());
    dispatcher.AddTask(&units[0]->task);
    dispatcher.Wait(true);
    EXPECT_LT(units[0]->runStamp, units[1]->runStamp);
    EXPECT_EQ(applied, (std::vector<int>{1, 0}));  // add order, not run order
}

TEST_P(TaskDispatcherTest, MissingOrCircularPrerequisitesDoNotHangWait) {
    test::TraceCapture trace;
    TaskDispatcher dispatcher(0, 0, &pool, 4);
    auto units = MakeUnits(4);
    // 0 waits on 3, which is never dispatched; 1 and 2 wait on each other.
    ASSERT_TRUE(units[3]->task.AddDependant(&units[0]->task));
    ASSERT_TRUE(units[1]->task.AddDependant(&units[2]->task));
    ASSERT_TRUE(units[2]->task.AddDependant(&units[1]->task));
    // The whole call is refused before anything is recorded; otherwise a stride of 0 would name
    // the same task three times.
    dispatcher.AddTasks(3, &units[0]->task, 0);  // stride 0 with 3 tasks: refused
    EXPECT_EQ(dispatcher.Tasks().Count(), 0u);
    EXPECT_TRUE(trace.Contains("stride 0"));
    for (int i = 0; i < 3; ++i)
        units[i]->task.Dispatch(&dispatcher);
    // None of the three tasks can ever become ready, so Wait has to notice this, report them and
    // drop them instead of blocking.
    dispatcher.Wait(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(units[i]->runStamp, -1);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
    EXPECT_TRUE(trace.Contains("3 tasks waited on prerequisites that never run"));

    // Dropped tasks are usable again.
    units[1]->task.Dispatch(&dispatcher);
    dispatcher.Wait(true);
    // Unit 1 runs although unit 2 never did, and unit 2 is not pulled in. Dropping the tasks
    // therefore cleared the links between them.
    EXPECT_EQ(applied, (std::vector<int>{1}));
}

TEST_P(TaskDispatcherTest, WithoutWorkersTasksRunWhenAdded) {
    TaskDispatcher dispatcher(0, 0, &pool, 4);
    auto units = MakeUnits(2);
    units[0]->task.Dispatch(&dispatcher);
    // With workers the task may or may not have finished by now, so its state can be checked only
    // in the inline case.
    if (Inline()) {
        EXPECT_TRUE(units[0]->task.IsDone());
        EXPECT_EQ(units[0]->ranOn, OsCurrentThreadId());
    }
    EXPECT_TRUE(applied.empty());  // completions still wait for the collecting Wait
    dispatcher.Wait(true);
    EXPECT_EQ(applied, (std::vector<int>{0}));
}

// A task run at once on the adding thread counts as pending while it runs;
// a Wait from inside it reports that it waits on itself.
TEST_P(TaskDispatcherTest, ATaskRunningInlineCountsAsPending) {
    if (!Inline())
        GTEST_SKIP() << "a worker's task cannot wait on its own dispatcher";
    // Derives from the task type directly to reach its own dispatcher from inside Execute.
    struct Probe : TaskDispatcher::ThreadTask {
        uint32_t seen = 0;
        void Execute() override {
            seen = Dispatcher()->PendingCount();
            // This task counts as pending until Execute returns, so a Wait that held out for zero
            // would never come back.
            Dispatcher()->Wait(false);
        }
    };
    TaskDispatcher dispatcher(0, 0, &pool, 4);
    Probe probe;
    test::TraceCapture trace;
    dispatcher.AddTask(&probe);
    dispatcher.Wait(true);
    EXPECT_EQ(probe.seen, 1u);
    // The single error comes from the inner Wait. The outer one finds nothing pending and adds
    // none.
    EXPECT_EQ(trace.ErrorCount(), 1);
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
}

TEST_P(TaskDispatcherTest, DestroyedTaskLeavesTheList) {
    TaskDispatcher dispatcher(0, 0, &pool, 4);
    auto units = MakeUnits(3);
    for (auto& unit : units)
        unit->task.Dispatch(&dispatcher);
    dispatcher.Wait(false);
    // The run is over but the completion is still owed. Destroying the unit must remove its entry,
    // or the next Wait would call into freed memory.
    units[1].reset();
    dispatcher.Wait(true);
    EXPECT_EQ(applied, (std::vector<int>{0, 2}));

    // One in flight (waiting on a prerequisite never dispatched): a bug,
    // reported; the dispatcher is waited on before the task goes.
    test::TraceCapture trace;
    test::AssertCapture asserts;
    Unit never(9);
    ASSERT_TRUE(never.task.AddDependant(&units[2]->task));
    units[2]->task.Dispatch(&dispatcher);
    // Unit 2 cannot start, because its prerequisite is never dispatched. Its destructor must
    // assert once and leave nothing pending.
    units[2].reset();
    EXPECT_EQ(asserts.Count(), 1);
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
    dispatcher.Wait(true);
    // The 2 in the list is from the earlier collection; the interrupted second dispatch adds no
    // completion.
    EXPECT_EQ(applied, (std::vector<int>{0, 2}));
}

// The callbacks here are ordinary member functions, so the task calls them on the object instead
// of passing it as an argument. Run takes value from 0 to 10, and Complete logs what Run left.
struct Step {
    std::vector<int>* log;
    int value = 0;
    void Run() { value += 10; }
    void Complete(TaskDispatcher* dispatcher) { log->push_back(value); }
};

TEST_P(TaskDispatcherTest, MemberCallbacksAndBatches) {
    TaskDispatcher dispatcher(1, 3, &pool, 2);
    std::vector<int> log;
    Step step{&log};
    TaskMemberInstance<Step> stepTask(&step, &Step::Run, &Step::Complete);

    // A lambda without captures can still use a static variable. It is set again for each
    // parameter, since the vector it pointed to before is gone.
    static std::vector<int>* finished;
    std::vector<int> finishOrder;
    finished = &finishOrder;
    // Items are doubled by the run and recorded by the finish, so 1, 2, 3 must arrive as 2, 4, 6.
    TaskBatch<int> batch([](int* item) { *item *= 2; }, [](int* item) { finished->push_back(*item); });
    int items[] = {1, 2, 3};
    for (int& item : items)
        ASSERT_TRUE(batch.Add(&item));

    stepTask.Dispatch(&dispatcher);
    batch.Dispatch(&dispatcher);
    // The dispatcher was built with 1 and 3: the first is the priority, the second the task type
    // that its tasks take over.
    EXPECT_EQ(stepTask.TaskType(), 3);  // copied from the dispatcher
    EXPECT_EQ(batch.Priority(), 1);
    dispatcher.Wait(true);
    EXPECT_EQ(log, (std::vector<int>{10}));
    EXPECT_EQ(finishOrder, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(batch.Count(), 0u);  // emptied after finishing
}

// Item functions fixed at compile time: each item run, then finished, in
// add order; a batch without a finish function only runs its items.
void DoubleItem(int* item) { *item *= 2; }
// The item functions receive nothing but the item, so the list reaches RecordItem through this
// pointer. It must be set before a Wait finishes the batch.
std::vector<int>* g_fixedFinished = nullptr;
void RecordItem(int* item) { g_fixedFinished->push_back(*item); }

TEST_P(TaskDispatcherTest, FixedBatchesRunThenFinishTheirItemsInOrder) {
    TaskDispatcher dispatcher(0, 0, &pool, 2);
    std::vector<int> finished;
    g_fixedFinished = &finished;
    TaskBatchOf<int, &DoubleItem, &RecordItem> batch;
    TaskBatchOf<int, &DoubleItem> runOnly;
    int items[] = {1, 2, 3};
    int more[] = {5, 6};
    for (int& item : items)
        ASSERT_TRUE(batch.Add(&item));
    for (int& item : more)
        ASSERT_TRUE(runOnly.Add(&item));

    // Only the first batch is refilled, with items already doubled once, so it records 2, 4, 6 and
    // then 4, 8, 12. The other is dispatched empty in round 2, which must leave its items at 10
    // and 12.
    for (int round = 1; round <= 2; ++round) {
        batch.Dispatch(&dispatcher);
        runOnly.Dispatch(&dispatcher);
        dispatcher.Wait(true);
        EXPECT_EQ(batch.Count(), 0u);
        EXPECT_EQ(runOnly.Count(), 0u);
        if (round == 1) {
            for (int& item : items)
                ASSERT_TRUE(batch.Add(&item));
        }
    }
    EXPECT_EQ(finished, (std::vector<int>{2, 4, 6, 4, 8, 12}));
    EXPECT_EQ(more[0], 10);
    EXPECT_EQ(more[1], 12);
}

// A completion that dispatches its task again, as owners do every tick.
struct Repeater {
    int runs = 0;
    int completions = 0;
    TaskInstance<Repeater> task{this, [](Repeater* self, TaskDispatcher::ThreadTask*) { ++self->runs; },
                                [](Repeater* self, TaskDispatcher* dispatcher, TaskDispatcher::ThreadTask* task) {
                                    // The first two completions dispatch again and the third
                                    // stops, which gives three runs. The task is added while the
                                    // dispatcher is still going through its completions.
                                    if (++self->completions < 3)
                                        task->Dispatch(dispatcher);
                                }};
};

TEST_P(TaskDispatcherTest, CompletionMayDispatchAgain) {
    TaskDispatcher dispatcher(0, 0, &pool, 4);
    Repeater repeater;
    repeater.task.Dispatch(&dispatcher);
    // Four waits are enough whether a task added during a Wait is collected by that Wait or by the
    // next.
    for (int tick = 0; tick < 4; ++tick)
        dispatcher.Wait(true);
    EXPECT_EQ(repeater.runs, 3);
    EXPECT_EQ(repeater.completions, 3);
}

// Many tasks over two dispatchers, like the simulation's pass and background
// dispatchers, with chains of prerequisites; what the completions apply must
// not depend on the worker count.
struct Work {
    int id = 0;
    uint64_t input = 0;
    uint64_t output = 0;
    Work* prerequisite = nullptr;
    // Atomic because a dependant may read it on another worker than the one that set it.
    std::atomic<bool> ran{false};
    bool orderKept = true;
    std::vector<int>* applied = nullptr;
    uint64_t* state = nullptr;
    TaskInstance<Work> task{this, &Work::Run, &Work::Complete};

    static void Run(Work* self, TaskDispatcher::ThreadTask*) {
        uint64_t x = self->input;
        for (int i = 0; i < 20; ++i)
            x = x * 6364136223846793005ull + 1442695040888963407ull;
        self->output = x;
        // A dependant that finds its prerequisite not yet run clears the flag, which is checked
        // after the last round.
        if (self->prerequisite && !self->prerequisite->ran.load())
            self->orderKept = false;
        self->ran.store(true);
    }
    // Mixes the output into the shared state by xor and then multiplication, so the final value
    // depends on the order of completions and not just on their set.
    static void Complete(Work* self, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        self->applied->push_back(self->id);
        *self->state = (*self->state ^ self->output) * 1099511628211ull;
    }
};

// Runs the whole workload on a pool of the given size and returns the final state, so that two
// pool sizes can be compared by one number.
uint64_t RunWorkload(int workers, int rounds, int perRound) {
    ThreadPool pool("Sim", workers);
    pool.Start();
    TaskDispatcher pass(1, 0, &pool, 6);
    TaskDispatcher background(0, 1, &pool, 4);
    // Built at full size and never resized: Work holds an atomic, which cannot be copied or moved,
    // and its task points back to it.
    std::vector<Work> work(static_cast<size_t>(perRound));
    std::vector<int> applied;
    uint64_t state = 1469598103934665603ull;
    for (int round = 0; round < rounds; ++round) {
        applied.clear();
        for (int i = 0; i < perRound; ++i) {
            Work& w = work[size_t(i)];
            w.id = i;
            w.input = uint64_t(round) * 1000003u + uint64_t(i);
            w.applied = &applied;
            w.state = &state;
            // Without this reset, the flag left by the previous round would hide a dependant that
            // ran too early.
            w.ran.store(false);
            // Every fifth task waits on the one before it.
            w.prerequisite = (i % 5 == 4) ? &work[size_t(i) - 1] : nullptr;
            // Tasks 4, 9, 14 and so on wait on 3, 8, 13. Each pair lies within one group of five,
            // so no link crosses from one dispatcher to the other.
            if (w.prerequisite)
                w.prerequisite->task.AddDependant(&w.task);
        }
        // Even-numbered groups go to the pass dispatcher, odd to background.
        for (int i = 0; i < perRound; i += 5) {
            // Tasks 0 to 4 go to pass, 5 to 9 to background, 10 to 14 to pass again.
            TaskDispatcher& dispatcher = (i / 5) % 2 ? background : pass;
            dispatcher.AddTasks(5, &work[size_t(i)], &Work::task);
        }
        // Collecting pass before background fixes which completions reach the state first, and the
        // comparison of the two runs depends on that.
        pass.Wait(true);
        background.Wait(true);
        // Within one dispatcher completions follow add order.
        std::vector<int> passOrder, backgroundOrder;
        // Separates the ids by the same rule that chose their dispatcher.
        for (int id : applied)
            ((id / 5) % 2 ? backgroundOrder : passOrder).push_back(id);
        for (size_t i = 1; i < passOrder.size(); ++i)
            EXPECT_LT(passOrder[i - 1], passOrder[i]);
        for (size_t i = 1; i < backgroundOrder.size(); ++i)
            EXPECT_LT(backgroundOrder[i - 1], backgroundOrder[i]);
        // Together with the strictly rising orders, this count shows that no completion was lost
        // or repeated.
        EXPECT_EQ(applied.size(), size_t(perRound));
    }
    for (const Work& w : work)
        EXPECT_TRUE(w.orderKept) << "task " << w.id;
    return state;
}

TEST(TaskDispatcherConcurrency, TenThousandTasksApplyTheSameWithOrWithoutWorkers) {
    const uint64_t withWorkers = RunWorkload(2, 5, 2000);
    const uint64_t inlineOnly = RunWorkload(0, 5, 2000);
    EXPECT_EQ(withWorkers, inlineOnly);
}

}  // namespace
}  // namespace Yx
