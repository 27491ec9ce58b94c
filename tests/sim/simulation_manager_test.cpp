// The simulation manager: its worlds, the frame's ticks and counters, the
// render break, time scale, entity lookup, levels, teardown and the
// deferred physics releases.
#include "sim/simulation_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/name_table.h"
#include "core/thread.h"
#include "object/entity/domain.h"
#include "object/entity/entity_handle.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "sim/oxil_sim_world.h"
#include "sim/sim_level.h"
#include "sim/sim_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

constexpr float kStep = SimWorld::kBaseStep;

using test::ManagerRig;

TEST(SimulationManager, CreatesTheGamesFiveWorlds) {
    ManagerRig rig;
    SimulationManager& manager = rig.manager;
    EXPECT_EQ(SimulationManager::Get(), &manager);
    ASSERT_EQ(manager.WorldCount(), kSimWorldCount);
    for (uint32_t index = 0; index < kSimWorldCount; ++index) {
        SCOPED_TRACE(index);
        SimWorld* world = manager.World(index);
        ASSERT_NE(dynamic_cast<OxilSimWorld*>(world), nullptr);
        EXPECT_EQ(world->Index(), index);
        EXPECT_EQ(EntityWorld::Get(index), world);
        EXPECT_EQ(world->ListCount(), OxilSimWorld::kListTypeCount);
        const bool physics = index == WORLD_Game || index == WORLD_LocalGame;
        // The Game and LocalGame worlds get a physics world and workers; the other three have a
        // null physics world and an empty pool.
        EXPECT_EQ(world->GetPhysicsWorld(), physics ? rig.seams.physicsWorlds[index] : nullptr);
        EXPECT_EQ(world->Pool().WorkerCount(), physics ? SimWorld::kWorkerCount : 0);
    }
    EXPECT_EQ(rig.seams.sharedObjects, 1);
    EXPECT_NE(KnownDomainTable::Get(kKD_Player), nullptr);

    // The second call must leave the worlds alone instead of adding five more.
    manager.CreateWorlds();  // once only
    EXPECT_EQ(manager.WorldCount(), kSimWorldCount);
    manager.DestroyWorlds();
    EXPECT_EQ(manager.WorldCount(), 0u);
    EXPECT_EQ(EntityWorld::Get(WORLD_Game), nullptr);
    EXPECT_FALSE(manager.IsRunning());
}

TEST(SimulationManager, TickCountsGameFxAndDebugTicks) {
    ManagerRig rig;
    SimulationManager::TickCounts counts;
    // The answer is the sum over the three worlds, 1 + 1 + 1. The Debug world has no part in it.
    EXPECT_EQ(rig.manager.TickWorlds(kStep, counts), 3u);  // Game, LocalGame, FX
    EXPECT_EQ(counts.game, 1u);
    EXPECT_EQ(counts.localGame, 1u);
    EXPECT_EQ(counts.fx, 1u);

    rig.manager.Tick(kStep);
    // Tick adds one Game, one FX and one Debug tick, which makes 3. The direct TickWorlds call
    // above left the total alone.
    EXPECT_EQ(rig.manager.TotalTicks(), 3u);  // LocalGame ticks are not counted
    for (uint32_t world : {0u, 1u, 2u, 3u})
        EXPECT_EQ(rig.Ticks(world), 2u - (world == WORLD_Debug)) << world;
    EXPECT_EQ(rig.Ticks(4), 0u);
    EXPECT_EQ(rig.seams.particleAdvances, std::vector<float>{kStep});
    EXPECT_EQ(rig.seams.fadeAdvances, std::vector<float>{kStep});
}

TEST(SimulationManager, InterleavesLocalGameTicksWithGameTicks) {
    ManagerRig rig;
    rig.seams.logInput = true;
    test::SimLog().clear();
    SimulationManager::TickCounts counts;
    rig.manager.TickWorlds(2 * kStep, counts);
    std::vector<std::string> input;
    for (const std::string& line : test::SimLog())
        if (line.rfind("input ", 0) == 0 && line.back() != '1')
            input.push_back(line);
    // The work of world 3 falls between the dispatch and the update of world 0. Two steps must
    // give this whole pattern twice; running both Game ticks first would group the lines by world.
    const std::vector<std::string> once = {"input fetch 0", "input dispatch 0", "input update 3",
                                           "input fetch 3", "input dispatch 3", "input update 0"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(input, twice);
}

TEST(SimulationManager, NothingTicksWithoutARunningSessionInPlay) {
    const struct {
        const char* name;
        bool running, session, paused;
        uint64_t total;
    } cases[] = {
        {"not running", false, true, false, 0},
        {"no session", true, false, false, 0},
        {"paused: the Debug world only", true, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerRig rig;
        rig.manager.SetRunning(c.running);
        rig.seams.sessionActive = c.session;
        rig.seams.paused = c.paused;
        // The Debug world has no stream: it must not matter.
        rig.seams.ready[WORLD_Debug] = c.paused;
        // The first two cases stop all the worlds. When paused, the Debug world still ticks once,
        // which is the total of 1, and the particles do not advance.
        rig.manager.Tick(kStep);
        EXPECT_EQ(rig.manager.TotalTicks(), c.total);
        EXPECT_EQ(rig.Ticks(WORLD_Game) + rig.Ticks(WORLD_FX) + rig.Ticks(WORLD_LocalGame), 0u);
        EXPECT_TRUE(rig.seams.particleAdvances.empty());
    }
}

TEST(SimulationManager, FrameWithoutGameTickGivesNoTime) {
    ManagerRig rig;
    rig.manager.Tick(0.5f * kStep);
    EXPECT_EQ(rig.manager.TotalTicks(), 0u);
    // Half a step is too short for a Game tick. The FX world's accumulator stays at zero because
    // it is fed from Game ticks and not from the frame's own length.
    EXPECT_EQ(rig.manager.World(WORLD_FX)->Accumulator(), 0.0f);
    EXPECT_TRUE(rig.seams.particleAdvances.empty());
    EXPECT_TRUE(rig.seams.fadeAdvances.empty());
}

TEST(SimulationManager, FxWorldGetsTheGameTicksTime) {
    ManagerRig rig;
    rig.manager.SetTimeScale(1, 2.0f);  // each world applies it at its next tick
    SimulationManager::TickCounts counts;
    // The new speed takes hold at a tick, so the early frames bring it in and the last one is
    // measured. The counts are those of one call: added up, three frames of at least 2 ticks would
    // give more than 4.
    for (int frame = 0; frame < 3; ++frame)
        rig.manager.TickWorlds(2 * kStep, counts);
    // Twice the speed: four Game ticks, and the FX world as many.
    EXPECT_EQ(counts.game, 4u);
    EXPECT_EQ(counts.fx, 4u);
}

TEST(SimulationManager, RenderBreakLetsAWaitingRendererTakeAFrame) {
    // The numbers in gameTicks are Game ticks per frame of 0.2. Without a break a frame runs 8.
    // With an idle renderer the first frame stops after tick 1; ticks 2 to 6 may not break, tick 7
    // does, so the second frame runs 6 ticks, and so on.
    const struct {
        const char* name;
        bool idle;
        float tickLength;  // time-scale channel 0
        float speed;       // channel 1
        std::vector<uint32_t> gameTicks;
    } cases[] = {
        {"renderer busy", false, 0.5f, 3.0f, {8, 8, 8, 8}},
        // A break after the first tick, then none for five ticks.
        {"renderer idle", true, 0.5f, 3.0f, {1, 6, 6, 6}},
        {"speed 2: never", true, 1.0f, 2.0f, {8, 8, 8, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerRig rig;
        rig.manager.SetTimeScale(0, c.tickLength);
        rig.manager.SetTimeScale(1, c.speed);
        SimWorld& game = *rig.manager.World(WORLD_Game);
        // A frame of no length followed by one tick brings the time scale into force before the
        // measured frames begin.
        game.BeginFrame(0.0f);
        game.Tick();  // applies the time scale
        // Set after the preparing tick, so that the idle renderer is first seen in the measured
        // frames.
        rig.seams.renderIdle = c.idle;
        std::vector<uint32_t> ticks;
        for (size_t frame = 0; frame < c.gameTicks.size(); ++frame) {
            SimulationManager::TickCounts counts;
            rig.manager.TickWorlds(0.2f, counts);
            ticks.push_back(counts.game);
        }
        EXPECT_EQ(ticks, c.gameTicks);
    }
}

TEST(SimulationManager, SetTimeScaleLeavesTheDebugWorld) {
    ManagerRig rig;
    rig.manager.SetTimeScale(1, 3.0f);
    for (uint32_t index = 0; index < kSimWorldCount; ++index)
        EXPECT_EQ(rig.manager.World(index)->TimeScale(1), index == WORLD_Debug ? 1.0f : 3.0f) << index;
}

TEST(SimulationManager, FindEntityPrefersTheLowestWorld) {
    ManagerRig rig;
    const Name twin = Name::Intern("Twin");
    // The entity in the higher world is created and named first, so picking the older one would
    // give the wrong answer.
    Entity* inFour = Entity::Create(twin, rig.manager.World(4), nullptr);
    Entity* inOne = Entity::Create(twin, rig.manager.World(WORLD_FX), nullptr);
    inFour->SetName(twin);
    inOne->SetName(twin);
    EXPECT_EQ(rig.manager.FindEntity(twin), inOne);
    inOne->Destroy();
    // The name is looked up again after the destroy list has been processed, since Destroy by
    // itself merely queues the entity.
    rig.manager.World(WORLD_FX)->ProcessDestroyList();
    EXPECT_EQ(rig.manager.FindEntity(twin), inFour);
    EXPECT_EQ(rig.manager.FindEntity(Name::Intern("Nobody")), nullptr);
}

TEST(SimulationManager, TickRunsOneNameCollectionStepWhileRunning) {
    ManagerRig rig;
    NameTable& names = NameTable::Instance();
    const uint32_t cursor = names.Cursor();
    const uint32_t slots = names.SlotCount();
    // One step moves the cursor by the sweep size, or by the slot count if that is smaller, and
    // wraps at the end. With 10 slots, the cursor at 8 and a sweep of 4 it ends at (8 + 4) % 10 =
    // 2. The sum is made in 64 bits so that it cannot overflow.
    const uint32_t after = uint32_t((uint64_t(cursor) + std::min(NameTable::kSweepSlots, slots)) % slots);
    // The frame has no length, so names are collected even when no world ticks. Once the manager
    // is not running, the cursor stays put.
    rig.manager.Tick(0.0f);
    EXPECT_EQ(names.Cursor(), after);
    rig.manager.SetRunning(false);
    rig.manager.Tick(0.0f);
    EXPECT_EQ(names.Cursor(), after);
}

// Stands in for a real level: it logs its calls, writes "-" when there is no start position, and
// refuses the name "Broken" so that the failure path can be tested.
class FakeLevel : public SimLevel {
public:
    bool Load(const Name& name, bool untiled, const vec3* start) override {
        test::SimLog().push_back(std::string("load ") + name.CStr() + " " + std::to_string(untiled) + " " +
                                 (start != nullptr ? std::to_string(start->x) : "-"));
        return std::string(name.CStr()) != "Broken";
    }
    void Unload() override { test::SimLog().push_back("unload"); }
};

TEST(SimulationManager, LoadsAndUnloadsTheLevel) {
    static const vec3 kStart(3, 4, 5);
    ManagerRig rig;
    {
        test::TraceCapture trace;
        // No level factory is set at this point, so loading fails and reports one error.
        EXPECT_FALSE(rig.manager.LoadLevel(Name::Intern("Field"), true, nullptr));
        EXPECT_EQ(trace.ErrorCount(), 1);
    }
    const SimLevelFactory previous = SetSimLevelFactory([]() -> SimLevel* { return new FakeLevel; });
    EXPECT_TRUE(rig.manager.LoadLevel(Name::Intern("Field"), true, nullptr));
    EXPECT_NE(rig.manager.Level(), nullptr);
    // A refused level is gone at once: nothing waits for a level that never
    // came.
    EXPECT_FALSE(rig.manager.LoadLevel(Name::Intern("Broken"), false, &kStart));
    EXPECT_EQ(rig.manager.Level(), nullptr);
    // Loading the second level unloads the first before it starts. The refused level is unloaded
    // too, which makes the second "unload" and the 2 level unloads counted below.
    EXPECT_EQ(test::SimLog(),
              (std::vector<std::string>{"load Field 1 -", "unload", "load Broken 0 3.000000", "unload"}));
    EXPECT_EQ(rig.seams.levelUnloads, 2);
    // No level is left by now, so this call must not log another unload.
    rig.manager.UnloadLevel();
    EXPECT_EQ(test::SimLog().size(), 4u);
    SetSimLevelFactory(previous);
}

TEST(SimulationManager, DestroyWorldsAndResetTakeEverythingDown) {
    test::SimSeams seams;
    OxilSimulationManager manager;
    manager.Init();
    manager.CreateWorlds();
    manager.SetRunning(true);
    Entity* player =
        Entity::Create(Name::Intern("Player1"), manager.World(WORLD_Game), KnownDomainTable::Get(kKD_Player));
    const EntityHandle handle = player->Handle();

    manager.DestroyWorlds();
    Entity* found = nullptr;
    // The handle outlives its entity and must be reported as stale instead of finding something
    // else.
    EXPECT_EQ(EntityHandleTable::Find(handle, &found), EntityHandleTable::kStale);
    EXPECT_EQ(manager.WorldCount(), 0u);
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_EQ(seams.inputClears, 1);
    // The known domains survive the destruction of the worlds, so new worlds can use them. Reset,
    // further down, removes them.
    EXPECT_NE(KnownDomainTable::Get(kKD_Player), nullptr);

    manager.CreateWorlds();
    // The next game's handles are those of a fresh process.
    Entity* next = Entity::Create(Name::Intern("Next"), manager.World(WORLD_Game), nullptr);
    // Player1 used a handle in the Game world before. The first entity of the new world must get
    // both numbers at zero again, so nothing carries over from one game to the next.
    EXPECT_EQ(next->Handle(), EntityHandleTable::Make(WORLD_Game, 0, 0));
    Entity::Create(Name::Intern("Left"), manager.World(WORLD_LocalGame), nullptr);
    manager.Reset();
    EXPECT_FALSE(manager.IsInitialised());
    EXPECT_EQ(manager.WorldCount(), 0u);
    EXPECT_EQ(KnownDomainTable::Get(kKD_Player), nullptr);
    // DestroyWorlds cleared the input once and Reset once more. The shared objects are back at
    // zero and the kit was shut down a single time.
    EXPECT_EQ(seams.inputClears, 2);
    EXPECT_EQ(seams.sharedObjects, 0);
    EXPECT_EQ(seams.kitShutdowns, 1);
}

// Rows of world and animation data that may unload go with the reset; game
// data and locked rows stay.
class CountedManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor&) override { return nullptr; }
    void DestroyObject(const Rs_Descriptor&, void* instance) override {
        // The instances are ints made with new in the test below, so they have to be deleted
        // through the same type.
        delete static_cast<int*>(instance);
        ++destroyed;
    }
    void WriteMunged(void*, const Rs_Descriptor&, File&) override {}
    int destroyed = 0;
};

TEST(SimulationManager, ResetUnloadsWorldAndAnimationResources) {
    // The manager and the descriptors are static because the registration keeps referring to them
    // after the test has returned.
    static CountedManager resources;
    static Rs_Descriptor world{"SimTestWorldData", "",        "", 4, kRsCategoryWorld, kRsFlagUnloadUnreferenced, 0,
                               kRsKindBinary,      &resources};
    static Rs_Descriptor game{"SimTestGameData", "",        "", 4, kRsCategoryGameData, kRsFlagUnloadUnreferenced, 0,
                              kRsKindBinary,     &resources};
    // The comma expression turns two registrations into one static initialiser, so they run once
    // even if the test is repeated in the same process.
    static const bool registered = (Rs_Descriptor::Register(world, nullptr, nullptr, nullptr),
                                    Rs_Descriptor::Register(game, nullptr, nullptr, nullptr), true);
    ASSERT_TRUE(registered);
    ASSERT_TRUE(Rs_Init());
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const int32_t free = rows->AddInstance(&world, new int(1));
    const int32_t locked = rows->AddInstance(&world, new int(2));
    const int32_t kept = rows->AddInstance(&game, new int(3));
    // The lock is held while the manager is reset and must protect this row, although its category
    // and flags are those of the free one.
    ASSERT_NE(rows->LockIfLoaded(uint32_t(locked)), nullptr);
    { ManagerRig rig; }
    // The rig that was made and dropped just above is what resets the manager. An instance word of
    // 0 means the row has been emptied, and the single destroyed object is that of the free row.
    EXPECT_EQ(rows->InstanceWord(uint32_t(free)), 0u);
    EXPECT_NE(rows->InstanceWord(uint32_t(locked)), 0u);
    EXPECT_NE(rows->InstanceWord(uint32_t(kept)), 0u);
    EXPECT_EQ(resources.destroyed, 1);
    Rs_Shutdown();
}

// A release that logs what it does.
PhysicsRelease LoggedRelease(int id) {
    PhysicsRelease release;
    // The id travels inside the pointer itself. It is never dereferenced; the callbacks turn it
    // back into a number for the log.
    release.object = reinterpret_cast<void*>(intptr_t(id));
    release.removeReference = [](void* object) {
        test::SimLog().push_back("remove " + std::to_string(reinterpret_cast<intptr_t>(object)));
    };
    // The owner carries the same id as the object, so the two log lines of a release can be
    // matched.
    release.owner = release.object;
    release.destructOwner = [](void* owner) {
        test::SimLog().push_back("destruct " + std::to_string(reinterpret_cast<intptr_t>(owner)));
    };
    return release;
}

TEST(SimulationManager, PhysicsReleasesWaitWhileGamePhysicsIsBusy) {
    ManagerRig rig;
    test::FakePhysicsWorld& physics = *rig.seams.physicsWorlds[WORLD_Game];
    // Two separate states count as busy: a held lock for release 1, and a step in progress without
    // any lock for release 2. A flush during the step must leave both waiting.
    physics.locks = 1;
    rig.manager.DeferPhysicsRelease(LoggedRelease(1));
    physics.locks = 0;
    physics.stepping = true;
    rig.manager.DeferPhysicsRelease(LoggedRelease(2));
    rig.manager.FlushPhysicsReleases();
    EXPECT_EQ(rig.manager.PendingReleaseCount(), 2u);
    EXPECT_TRUE(test::SimLog().empty());

    physics.stepping = false;
    // Physics is free now, so release 3 runs inside this call and overtakes 1 and 2, which wait
    // for the flush.
    rig.manager.DeferPhysicsRelease(LoggedRelease(3));  // at once
    rig.manager.FlushPhysicsReleases();
    EXPECT_EQ(rig.manager.PendingReleaseCount(), 0u);
    // In each release the owner is destructed before the reference is removed. The waiting ones
    // then follow in the order in which they were deferred.
    EXPECT_EQ(test::SimLog(),
              (std::vector<std::string>{"destruct 3", "remove 3", "destruct 1", "remove 1", "destruct 2", "remove 2"}));

    // Without a running simulation busy physics does not hold them back.
    rig.manager.SetRunning(false);
    physics.locks = 1;
    rig.manager.DeferPhysicsRelease(LoggedRelease(4));
    EXPECT_EQ(rig.manager.PendingReleaseCount(), 0u);
    physics.locks = 0;
}

// The release callback captures nothing, so it reports through these globals. They are atomic
// because a faulty run could call it from the worker.
std::atomic<int> g_released{0};
std::atomic<int> g_releasedOffMain{0};
// Starts at -1 so that the first id, 0, passes the check for being one more than the last.
std::atomic<intptr_t> g_lastReleased{-1};
std::atomic<int> g_releasedOutOfOrder{0};

TEST(SimulationManagerConcurrency, ReleasesFromAWorkerRunOnTheMainThreadInOrder) {
    ManagerRig rig;
    constexpr int kReleases = 2000;
    g_released = 0;
    g_releasedOffMain = 0;
    g_lastReleased = -1;
    g_releasedOutOfOrder = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kReleases; ++i) {
            PhysicsRelease release;
            // The ids are shifted by one so that the first object is not a null pointer; the
            // callback subtracts it again.
            release.object = reinterpret_cast<void*>(intptr_t(i + 1));
            release.removeReference = [](void* object) {
                const intptr_t id = reinterpret_cast<intptr_t>(object) - 1;
                // Each id must follow its predecessor directly, so a lost, repeated or swapped
                // release shows up here and not just in the total.
                if (id != g_lastReleased.load() + 1)
                    ++g_releasedOutOfOrder;
                g_lastReleased = id;
                if (!IsMainThread())
                    ++g_releasedOffMain;
                ++g_released;
            };
            // Physics is idle, so on the main thread this release would run at once. Called from
            // the worker, it has to wait for a flush on the main thread.
            rig.manager.DeferPhysicsRelease(release);
        }
        // Set after the last release has been deferred, so the flushing loop cannot end while the
        // worker is still adding.
        done = true;
    });
    // The main thread flushes while the worker defers.
    while (!done.load())
        rig.manager.FlushPhysicsReleases();
    worker.join();
    // The worker may have added releases after the loop's last flush and before it set the flag.
    // With the worker joined, this flush picks up the rest.
    rig.manager.FlushPhysicsReleases();
    EXPECT_EQ(g_released.load(), kReleases);
    EXPECT_EQ(g_releasedOffMain.load(), 0);
    EXPECT_EQ(g_releasedOutOfOrder.load(), 0);
}

}  // namespace
}  // namespace Yx
