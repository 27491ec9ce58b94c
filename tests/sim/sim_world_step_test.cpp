// The passes of a tick: their order in the engine's and the game's world,
// list membership, the destroy loop, the trace lines, the partition, the
// physics listeners and the order of physics changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "object/entity/co_transform.h"
#include "object/entity/entity_partition.h"
#include "object/reflection/type_registry.h"
#include "core/task_dispatcher.h"
#include "object/script/co_script.h"
#include "sim/oxil_sim_world.h"
#include "sim/sim_test_support.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

using test::SimLog;
using test::Spawn;
using Log = std::vector<std::string>;

// Spawns one component of each type, in order, each on its own entity.
void SpawnAll(SimWorld& world, const std::vector<const char*>& types) {
    for (const char* type : types)
        Spawn(world, nullptr, type, type);
}

// The first part of every Game step, through the entity partition: the
// passes before the component passes.
Log GameStepBegin() {
    // A bare type name is a component's tick, and the suffix " locked" marks a tick made while
    // physics is locked. The entries from CoPhysics to CoTriggerVolume lack the suffix although
    // the tests that use this list do pass a physics world. CoRagdoll is ticked locked, between
    // the skeleton tasks and the queued character updates.
    return {
        "gateway input",
        "cutscenes",
        "apply CoPhysics",
        "apply CoPhysicsCharacter",
        "apply CoPhysicsRover",
        "apply CoPhysicsRigidBody",
        "listener pre-step",
        "physics step",
        "queue skeleton",
        "finish skeleton",
        "CoRagdoll locked",
        "queue CoPhysicsCharacter",
        "queue CoPhysicsRover",
        "CoPhysics",
        "CoPhysicsCharacter",
        "CoPhysicsRover",
        "CoPhysicsRigidBody",
        "listener post-step",
        "notify skeleton",
        "CoCameraController",
        "CoCamera",
        "CoTriggerVolume",
        "particles",
    };
}

// Closes the expected log of the Game world for both world classes. "after step" is expected in
// the tests that pass a physics world; the ticks without one, further down, go without it.
Log GameStepEnd() {
    return {"release contacts", "session step",       "nav results", "after step",
            "path requests",    "high-level results", "checksums"};
}

// The first log is taken by value, so the appends change a private copy and the caller's list
// stays as it was.
Log Concat(Log a, const Log& b, const Log& c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

// CoTeam is spawned with the rest but has no entry in the expected logs, so a pass that began to
// tick it would fail the order tests. SimProbe has no list of its own and stands for the
// components that are ticked last.
const std::vector<const char*> kEngineTypes = {
    "CoSkeleton",       "CoRagdoll",          "CoPhysics",           "CoPhysicsCharacter",
    "CoPhysicsRover",   "CoPhysicsRigidBody", "CoCameraController",  "CoCamera",
    "CoTriggerVolume",  "CoSimulation",       "CoController",        "CoInteraction",
    "CoDamageableBase", "CoNavigation",       "CoObstacleAvoidance", "CoLocomotion",
    "CoTeam",           "SimProbe",
};

// One tick of world, with a physics listener, over one component of each
// type; answers the log.
Log LogOneTick(SimWorld& world, const std::vector<const char*>& types) {
    world.Init();
    SpawnAll(world, types);
    test::LoggingListener listener;
    world.AddPhysicsListener(&listener);
    // Cleared after the set-up, so that the answer holds nothing but what the tick itself logs.
    SimLog().clear();
    world.Tick();
    // The listener lives in this function's frame. The world must drop its pointer before the
    // return, or a later step would call a dead object.
    world.RemovePhysicsListener(&listener);
    return SimLog();
}

TEST(SimWorld, StepRunsThePassesInOrder) {
    // Locals are destroyed in reverse order, so the seams, declared first, are still in place
    // while the world is torn down.
    test::SimSeams seams;
    test::FakePhysicsWorld* physics = new test::FakePhysicsWorld;
    SimWorld world(WORLD_Game, physics);
    const Log log = LogOneTick(world, kEngineTypes);
    // CoNavigation shows up three times: its tick comes before obstacle avoidance, its step and
    // update after it. The begin and end entries enclose the avoidance pass, and locomotion
    // follows once navigation has been updated.
    const Log middle = {
        "CoSimulation locked",   "CoController locked",     "CoInteraction locked",       "CoDamageableBase locked",
        "CoNavigation locked",   "avoidance begin",         "CoObstacleAvoidance locked", "avoidance end",
        "nav step CoNavigation", "nav update CoNavigation", "CoLocomotion locked",
        "SimProbe locked",  // uncached, after every named pass
    };
    EXPECT_EQ(log, Concat(GameStepBegin(), middle, GameStepEnd()));
    // The count is back at zero, so the locks taken during the tick were all given back, and the
    // world no longer counts as inside a step.
    EXPECT_EQ(physics->locks, 0);
    EXPECT_TRUE(SimWorld::IsOutsideStep());
}

// The character pass runs its tasks while the physics world is locked and
// their completions after the unlock, so that what the kit deferred during
// the runs (adds, removals) is done before the completions look.
struct CharacterPassProbe {
    // Run and Complete do nothing but copy the lock count at the moment they are called, which
    // lets the test tell afterwards on which side of the unlock they ran.
    static void Run(CharacterPassProbe* p, TaskDispatcher::ThreadTask*) { p->runLocks = p->physics->locks; }
    static void Complete(CharacterPassProbe* p, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        p->completeLocks = p->physics->locks;
    }
    test::FakePhysicsWorld* physics = nullptr;
    // Both counts start at -1, meaning not called yet. The test expects 1 and 0, so a callback
    // that was skipped cannot pass for one that ran.
    int32_t runLocks = -1;
    int32_t completeLocks = -1;
    // The task keeps a pointer to its probe, so the probe must stay at one address and outlive the
    // tick that runs the task.
    TaskInstance<CharacterPassProbe> task{this, &Run, &Complete};
};
// The hook in the test below captures nothing and finds the probe through this pointer, which
// therefore has to be set before the tick.
CharacterPassProbe* g_characterPassProbe = nullptr;

TEST(SimWorld, CharacterCompletionsRunAfterThePhysicsUnlock) {
    test::SimSeams seams;
    CharacterPassProbe probe;
    probe.physics = new test::FakePhysicsWorld;
    g_characterPassProbe = &probe;
    // Starts from the hooks already installed and replaces one of them, so the other physics calls
    // behave as in the other tests.
    PhysicsHooks hooks = GetPhysicsHooks();
    hooks.queueCharacterUpdate = [](Component&, TaskDispatcher& dispatcher) {
        dispatcher.AddTask(&g_characterPassProbe->task);
    };
    SetPhysicsHooks(hooks);
    SimWorld world(WORLD_Game, probe.physics);
    world.Init();
    SpawnAll(world, {"CoPhysicsCharacter"});
    world.Tick();
    // One lock is held while the task runs and none when it completes. Completing inside the
    // locked section would leave 1 in completeLocks.
    EXPECT_EQ(probe.runLocks, 1);
    EXPECT_EQ(probe.completeLocks, 0);
    g_characterPassProbe = nullptr;
}

TEST(OxilSimWorld, StepRunsTheGamesPassesInOrder) {
    test::SimSeams seams;
    OxilSimWorld world(WORLD_Game, new test::FakePhysicsWorld);
    std::vector<const char*> types = kEngineTypes;
    // These types are spawned in nearly the reverse of the order in which they are expected to
    // tick, for example CoEffect before CoWeapon before CoVoiceBase. A world that simply followed
    // spawn order would fail. CoInventory and CoPathObstruction have no expected entry, so here
    // they must stay unticked.
    types.insert(types.end(),
                 {"SimUnitNavigation", "CoEffect", "CoEmplacement", "CoTurretAI", "CoWeapon", "CoCombatRegion",
                  "CoBuffAggregator", "CoVoiceBase", "CoCombatReservation", "CoInventory", "CoPathObstruction"});
    const Log log = LogOneTick(world, types);
    // Compared with the base world, reservations go in before CoDamageableBase, and the game's own
    // passes run between locomotion and the uncached components. Step and update go component by
    // component: CoNavigation gets both before SimUnitNavigation gets its step.
    const Log middle = {
        "CoSimulation locked",
        "CoController locked",
        "CoInteraction locked",
        "CoCombatReservation locked",
        "CoDamageableBase locked",
        // The unit list, once per component; the CoNavigation list itself
        // is not ticked.
        "CoNavigation locked",
        "SimUnitNavigation locked",
        "avoidance begin",
        "CoObstacleAvoidance locked",
        "avoidance end",
        "nav step CoNavigation",
        "nav update CoNavigation",
        "nav step SimUnitNavigation",
        "nav update SimUnitNavigation",
        "CoLocomotion locked",
        "CoVoiceBase locked",
        "CoBuffAggregator locked",
        "CoCombatRegion locked",
        "CoWeapon locked",
        "CoTurretAI locked",
        "CoEmplacement locked",
        "CoEffect locked",
        "SimProbe locked",
    };
    EXPECT_EQ(log, Concat(GameStepBegin(), middle, GameStepEnd()));
}

TEST(OxilSimWorld, OnlyTheGameWorldTracesListensAndChecksums) {
    for (uint32_t index = WORLD_FX; index < kSimWorldCount; ++index) {
        SCOPED_TRACE(index);
        test::SimSeams seams;
        test::SimTraceLines trace;
        OxilSimWorld world(index, new test::FakePhysicsWorld);
        const Log log = LogOneTick(world, {"CoSimulation", "SimProbe"});
        // LogOneTick registers a listener in these worlds too, yet no listener lines are expected,
        // nor the input, session and checksum entries of the Game world.
        Log expected = {"physics step",  "CoSimulation locked", "avoidance begin",
                        "avoidance end", "SimProbe locked",     "release contacts"};
        // The local effects come after the contacts are released and before the after-step call,
        // so the position of this push matters.
        if (index == WORLD_LocalGame)
            expected.push_back("local effects");
        expected.push_back("after step");
        EXPECT_EQ(log, expected);
        EXPECT_TRUE(trace.lines.empty());
    }
}

TEST(OxilSimWorld, ListsTakeTheNearestRegisteredType) {
    test::EnsureSimTypes();
    OxilSimWorld world(WORLD_FX);
    world.Init();
    ASSERT_EQ(world.ListCount(), OxilSimWorld::kListTypeCount);
    // Looking up the type behind list i must answer i. A name entered twice would fail here, since
    // one lookup cannot answer two indices.
    for (uint32_t i = 0; i < OxilSimWorld::kListTypeCount; ++i) {
        SCOPED_TRACE(OxilSimWorld::kListTypeNames[i]);
        EXPECT_EQ(world.FindComponentListIndex(test::SimType(OxilSimWorld::kListTypeNames[i])), int32_t(i));
    }
    auto indexOf = [&](const char* name) { return world.FindComponentListIndex(test::SimType(name)); };
    // A derived type without a list of its own shares its base's list. A type with no listed base,
    // such as SimProbe, answers -1.
    EXPECT_EQ(indexOf("CoPhysicsCharacter"), indexOf("CoPhysics"));
    EXPECT_EQ(indexOf("SimUnitNavigation"), indexOf("CoNavigation"));
    EXPECT_EQ(indexOf("SimProbe"), -1);
    EXPECT_EQ(world.FindComponentListIndex(CoScript::StaticType()), indexOf("CoScript"));
}

TEST(OxilSimWorld, UnitNavigationFollowsTheNavigationComponents) {
    test::SimSeams seams;
    OxilSimWorld world(WORLD_Game);
    world.Init();
    Component* plain = Spawn(world, nullptr, "CoNavigation", "Plain");
    Component* unit = Spawn(world, nullptr, "SimUnitNavigation", "Unit");
    Spawn(world, nullptr, "CoLocomotion", "Walker");
    // The unit list takes the plain component as well as the derived one, and leaves out
    // CoLocomotion. The CoNavigation type list holds the same two.
    ASSERT_EQ(world.UnitNavigation().Count(), 2u);
    EXPECT_EQ(world.TypeList("CoNavigation").Count(), 2u);

    // Leaving the world's lists (hibernation) and coming back.
    plain->GetEntity()->RemoveComponentsFromWorld();
    EXPECT_EQ(world.UnitNavigation().Count(), 1u);
    EXPECT_EQ(world.UnitNavigation()[0], unit);
    // The component left the list a few lines up, so this second removal must be harmless and must
    // not take the remaining unit out instead.
    world.RemoveComponent(*plain);  // not there: nothing changes
    EXPECT_EQ(world.UnitNavigation().Count(), 1u);
    // Added twice in a row: the count has to return to 2, not 3, or the component would be ticked
    // twice per step.
    plain->GetEntity()->AddComponentsToWorld();
    plain->GetEntity()->AddComponentsToWorld();
    EXPECT_EQ(world.UnitNavigation().Count(), 2u);

    unit->GetEntity()->Destroy();
    // Destroy merely queues the entity; its components leave the lists when the queue is
    // processed.
    world.ProcessDestroyList();
    ASSERT_EQ(world.UnitNavigation().Count(), 1u);
    EXPECT_EQ(world.UnitNavigation()[0], plain);
}

TEST(OxilSimWorld, InactiveNavigationIsTickedButNotUpdated) {
    test::SimSeams seams;
    seams.navigationActive = false;
    OxilSimWorld world(WORLD_FX);
    world.Init();
    auto* unit = static_cast<SimProbe*>(Spawn(world, nullptr, "SimUnitNavigation", "Unit"));
    SimLog().clear();
    world.Tick();
    // The component is ticked once and gets its navigation step, but the log has no "nav update"
    // entry. Names come without " locked" because this world was made without a physics world.
    EXPECT_EQ(unit->ticks, 1u);
    EXPECT_EQ(SimLog(), (Log{"SimUnitNavigation", "avoidance begin", "avoidance end", "nav step SimUnitNavigation",
                             "release contacts"}));
}

TEST(SimWorld, TickDestroysQueuedEntitiesBeforeAndAfterTheStep) {
    test::SimSeams seams;
    SimWorld world(WORLD_Game);
    world.Init();
    auto* early = static_cast<SimProbe*>(Spawn(world, nullptr, "SimProbe", "Early"));
    // CoSimulation's pass runs before the navigation pass, so Keeper's callback can queue Late
    // while Late still has its own tick ahead.
    auto* keeper = static_cast<SimProbe*>(Spawn(world, nullptr, "CoSimulation", "Keeper"));
    auto* late = static_cast<SimProbe*>(Spawn(world, nullptr, "SimUnitNavigation", "Late"));
    early->GetEntity()->Destroy();
    // During the step: its own entity and a later one. Destroying queues, so
    // the later one is still ticked in this step.
    static Entity* s_victim;
    // The callback captures nothing, so the victim is handed over through a static, set again on
    // each run of the test.
    s_victim = late->GetEntity();
    keeper->onTick = [](SimProbe& probe) {
        probe.GetEntity()->Destroy();
        s_victim->Destroy();
    };
    SimLog().clear();

    world.Tick();
    // Early was queued before the tick and never shows up in the log, so it went before the
    // passes. Keeper and Late both logged their ticks and are gone as well, so the queue was
    // processed again after the step.
    EXPECT_EQ(world.EntityCount(), 0u);
    EXPECT_EQ(SimLog(),
              (Log{"gateway input", "cutscenes", "particles", "CoSimulation", "SimUnitNavigation", "avoidance begin",
                   "avoidance end", "nav step SimUnitNavigation", "nav update SimUnitNavigation", "release contacts",
                   "session step", "nav results", "path requests", "high-level results", "checksums"}));
}

TEST(SimWorld, TickWritesTheTraceLinesOfTheGameWorld) {
    test::SimSeams seams;
    SimWorld world(WORLD_Game);
    world.Init();
    Spawn(world, nullptr, "SimProbe", "Unit")->GetEntity()->SetName(Name::Intern("Unit"));
    // The longest of these lines has 26 characters: 13 of label, a space, 10 for the hexadecimal
    // number, a space and the newline. With the terminator that is 27 of the 40 bytes.
    char expected[5][40];
    std::snprintf(expected[0], 40, "Elapsed Time 0x%08X \n", 0x3D088889u);
    std::snprintf(expected[1], 40, "Elapsed Ticks 0x%08X \n", 1u);
    // Both random states are read before the tick, so the traced values must be those the tick
    // started with.
    std::snprintf(expected[2], 40, "Universe Rand 0x%08X \n", world.Random().Peek());
    std::snprintf(expected[3], 40, "Sim Rand 0x%08X \n", SimRandom().Peek());
    std::snprintf(expected[4], 40, "Num Entities 0x%08X \n", 1u);
    // The capture starts after the spawn, which keeps the lines for creating the entity and adding
    // its component out of the comparison.
    test::SimTraceLines trace;

    world.Tick();
    EXPECT_EQ(trace.lines, (Log{expected[0], expected[1], expected[2], expected[3], expected[4],
                                "Beginning PreStep Update on physics listeners, size: 0x00000000 \n",
                                "Component Tick: Unit->SimProbe\n"}));
}

TEST(SimWorld, StepUpdatesThePartition) {
    test::SimSeams seams;
    SimWorld world(WORLD_Game);
    world.Init();
    Component* probe = Spawn(world, nullptr, "CoTransform", "Placed");
    EntityPartition* partition = world.GetOrCreateEntityPartition(vec3(0, 0, 0), 4, 16.0f);
    // While the partition is suspended an insert is accepted but stays pending. The test does not
    // resume it, so the tick has to bring the entity in.
    partition->Suspend();
    ASSERT_TRUE(partition->Insert(*probe->GetEntity()));
    ASSERT_EQ(partition->PendingCount(), 1u);

    world.Tick();
    EXPECT_EQ(partition->PendingCount(), 0u);
    EXPECT_TRUE(partition->Contains(*probe->GetEntity()));
}

TEST(SimWorld, PhysicsListenersMayRemoveThemselves) {
    test::SimSeams seams;
    SimWorld world(WORLD_Game);
    world.Init();
    test::LoggingListener first, second, third;
    first.name = "first";
    second.name = "second";
    third.name = "third";
    second.removeSelf = true;
    second.world = &world;
    for (auto* listener : {&first, &second, &third})
        world.AddPhysicsListener(listener);
    SimLog().clear();

    world.StepUpdate(world.Step());
    auto listenerLines = [] {
        Log lines;
        // The hyphen matters: "-step" matches the listeners' pre-step and post-step entries but
        // not "physics step" or "after step".
        for (const std::string& line : SimLog())
            if (line.find("-step") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    // Listeners are called from the last added to the first. Second leaves during its pre-step
    // call; first must still get its own, and the post-step round goes on with the two that
    // remain.
    EXPECT_EQ(listenerLines(),
              (Log{"third pre-step", "second pre-step", "first pre-step", "third post-step", "first post-step"}));
    EXPECT_EQ(world.PhysicsListenerCount(), 2u);
}

// A listener that removes an earlier one moves down the list; it is not
// called a second time, and the rest still run once.
TEST(SimWorld, PhysicsListenerRemovingAnEarlierOneRunsOnce) {
    test::SimSeams seams;
    SimWorld world(WORLD_Game);
    world.Init();
    test::LoggingListener first, second, third, fourth;
    first.name = "first";
    second.name = "second";
    third.name = "third";
    fourth.name = "fourth";
    // The calls run down from index 3. Third, at index 2, removes second at index 1 and slides
    // into that place, which is the next index due. Without a guard third would be called again
    // there.
    third.removeOther = &second;
    third.world = &world;
    for (auto* listener : {&first, &second, &third, &fourth})
        world.AddPhysicsListener(listener);
    SimLog().clear();

    world.StepUpdate(world.Step());
    Log lines;
    for (const std::string& line : SimLog())
        if (line.find("pre-step") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines, (Log{"fourth pre-step", "third pre-step", "first pre-step"}));
    EXPECT_EQ(world.PhysicsListenerCount(), 3u);
}

TEST(SimWorld, PhysicsChangesApplyToParentsBeforeChildren) {
    test::SimSeams seams;
    SimWorld world(WORLD_Game);
    world.Init();
    // Created child first: C under B under A; D alone.
    std::vector<Entity*> entities;
    for (const char* name : {"C", "B", "A", "D"}) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, nullptr);
        entity->AddComponent(new CoTransform);
        entity->AddComponent(static_cast<Component*>(test::SimType("CoPhysics").CreateInstance()));
        entities.push_back(entity);
    }
    // The vector follows creation order, so 0 is C, 1 is B, 2 is A and 3 is D.
    entities[0]->GetCoTransform()->SetParent(entities[1]->GetCoTransform());
    entities[1]->GetCoTransform()->SetParent(entities[2]->GetCoTransform());

    world.StepUpdate(world.Step());
    // A reference to the world's own list, so the checks after the destruction see the list as it
    // is then.
    const Array<Component*>& list = world.TypeList("CoPhysics");
    std::string order;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        order += list[i]->GetEntity()->CStr();
        // Applying the changes reorders the list, so the position stored in each component has to
        // be rewritten to match.
        EXPECT_EQ(list[i]->WorldListIndex(), int32_t(i));
    }
    // The result goes by depth: A and D have no parent, B is one level down and C two. Within a
    // level creation order is kept, which puts A before D. Walking the tree depth first would give
    // ABCD instead.
    EXPECT_EQ(order, "ADBC");

    // The indices stay right for removal.
    entities[2]->Destroy();
    world.ProcessDestroyList();
    EXPECT_EQ(list.Count(), 3u);
    for (uint32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list[i]->WorldListIndex(), int32_t(i));
}

TEST(SimWorld, ListPassSkipsComponentsWithoutEntity) {
    test::SimSeams seams;
    SimWorld world(WORLD_Game);
    world.Init();
    auto* loose = static_cast<SimProbe*>(test::SimType("SimProbe").CreateInstance());
    Array<Component*> list;
    list.PushBack(loose);
    // The list is the test's own and is passed straight to the pass, because a component without
    // an entity does not get into a world's lists by the usual route.
    world.TickComponentList(list, world.Step());
    EXPECT_EQ(loose->ticks, 0u);
    // No entity or world ever took this component, so the test has to delete it.
    delete loose;
}

TEST(SimWorld, ShutdownEmptiesTheWorld) {
    test::SimSeams seams;
    test::FakePhysicsWorld* physics = new test::FakePhysicsWorld;
    SimWorld world(WORLD_Game, physics);
    world.Init();
    Entity* named = Spawn(world, nullptr, "SimProbe", "Named")->GetEntity();
    named->SetName(Name::Intern("Named"));
    // Leaves the entity queued but not yet destroyed, so Shutdown has to clear a pending
    // destruction and the name table too.
    named->Destroy();
    world.Shutdown();
    EXPECT_EQ(world.EntityNames().Count(), 0u);
    EXPECT_EQ(world.EntityCount(), 0u);
    EXPECT_TRUE(physics->tornDown);
}

// Workers start and end through the world's callbacks, and a pass waits
// for the tasks its components queue and applies them on the main thread.
std::atomic<int> g_workerStarts{0};
// Atomic because the callbacks run on the worker threads and several of them may count at the same
// time.
std::atomic<int> g_workerEnds{0};

struct PassWork {
    static constexpr int kTasks = 8;
    // The runs are counted by several workers at once and need an atomic. The completions happen
    // on the main thread, where a plain int will do.
    std::atomic<int> ran{0};
    int completed = 0;
    // Held by pointer so that the addresses given to the dispatcher do not change when the vector
    // grows.
    std::vector<std::unique_ptr<TaskInstance<PassWork>>> tasks;
};
PassWork* g_passWork = nullptr;

TEST(SimWorldConcurrency, GameWorkersRunTheirCallbacksAndTheirPassesTasks) {
    test::SimSeams seams;
    PhysicsHooks hooks = GetPhysicsHooks();
    hooks.threadStart = [] { ++g_workerStarts; };
    hooks.threadEnd = [] { ++g_workerEnds; };
    // The earlier hooks go back at the end of the test, after the world's scope has closed,
    // because the workers still call threadEnd while the world is destroyed.
    const PhysicsHooks previous = SetPhysicsHooks(hooks);
    g_workerStarts = 0;
    g_workerEnds = 0;
    PassWork work;
    g_passWork = &work;
    for (int i = 0; i < PassWork::kTasks; ++i)
        work.tasks.push_back(std::make_unique<TaskInstance<PassWork>>(
            &work, [](PassWork* w, TaskDispatcher::ThreadTask*) { ++w->ran; },
            [](PassWork* w, TaskDispatcher*, TaskDispatcher::ThreadTask*) { ++w->completed; }));
    {
        SimWorld world(WORLD_Game);
        world.Init();
        EXPECT_EQ(world.Pool().WorkerCount(), SimWorld::kWorkerCount);
        EXPECT_STREQ(world.Pool().Name(), "Sim");
        // Read straight after Init without any wait, so Init must not return before the workers
        // have run their start callback.
        EXPECT_EQ(g_workerStarts.load(), SimWorld::kWorkerCount);

        auto* probe = static_cast<SimProbe*>(Spawn(world, nullptr, "CoSimulation", "Worker"));
        probe->onTick = [](SimProbe& p) {
            TaskDispatcher& dispatcher = SimWorld::Of(p.GetEntity()->GetWorld())->PassDispatcher();
            for (auto& task : g_passWork->tasks)
                dispatcher.AddTask(task.get());
        };
        world.Tick();
        // Nothing waits between the tick and these checks. All 8 tasks must have run and completed
        // by the time Tick returns.
        EXPECT_EQ(work.ran.load(), PassWork::kTasks);
        EXPECT_EQ(work.completed, PassWork::kTasks);
    }
    // The world was destroyed by the end of the inner scope, so its workers must have run their
    // end callback by now.
    EXPECT_EQ(g_workerEnds.load(), SimWorld::kWorkerCount);
    SetPhysicsHooks(previous);
}

TEST(SimWorld, OnlyTheGameAndLocalGameWorldsHaveWorkers) {
    test::SimSeams seams;
    for (uint32_t index = 0; index < kSimWorldCount; ++index) {
        SimWorld world(index);
        world.Init();
        const bool workers = index == WORLD_Game || index == WORLD_LocalGame;
        EXPECT_EQ(world.Pool().WorkerCount(), workers ? SimWorld::kWorkerCount : 0) << index;
        // A world with no workers still has its dispatcher tied to its own pool, so passes can
        // queue tasks in the same way in all the worlds.
        EXPECT_EQ(world.PassDispatcher().Pool(), &world.Pool());
    }
}

}  // namespace
}  // namespace Yx
