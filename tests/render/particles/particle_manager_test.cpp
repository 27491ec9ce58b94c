/*
 * Drives a particle manager through its frame and tick passes on one thread and checks the
 * bookkeeping around the emitters. The fixture builds a manager, a shared system and a pool
 * without workers, so a pass has finished its tasks when it returns. Tests create emitters,
 * address them by handle, run UpdateFrame, UpdateDeferred, Tick or PostUpdate and then read the
 * manager's lists, batch sizes and emitter times. Two more groups cover state that outlives a
 * manager: the hooks the simulation calls through, and the terrain tile table with its replaceable
 * source.
 */
#include "render/particles/particle_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/random_generator.h"
#include "core/thread_pool.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_services.h"
#include "render/particles/particle_tiles.h"
#include "render/particles/particle_test_systems.h"
#include "sim/sim_hooks.h"

namespace Yx {
namespace {

// A manager over a pool without workers (tasks run at once) and a limited
// system that lives long enough for every test.
class ParticleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static because the override is handed a pointer: the array has to outlive this function,
        // until TearDown removes the override.
        static const uint64_t kClock[] = {1234};
        ParticleClock::SetOverride(kClock, 1);
        manager = std::make_unique<ParticleManager>(generator, &pool);
        system = test::MakeSystem(kDURATION_Limited, 10.0f, 2.0f, 100.0f);
    }
    void TearDown() override {
        // Members are destroyed in reverse order, which would take the system before the manager.
        // Resetting here lets the emitters go while their system still exists.
        manager.reset();
        ParticleClock::SetOverride(nullptr, 0);
    }
    // A started emitter of world 2 (never deferred).
    ParticleEmitterHandle Started(uint8_t world = 2) {
        const ParticleEmitterHandle handle = manager->CreateEmitter(system.get(), vec3(), quat::Identity(), 1.0f, world);
        manager->Resolve(handle)->Start(quat::Identity(), vec3());
        return handle;
    }

    // The seed matters: the test of the shared tables repeats the manager's draws with a second
    // generator of seed 7.
    RandomGenerator generator{7};
    ThreadPool pool{"particles", 0};
    std::unique_ptr<ParticleManager> manager;
    std::unique_ptr<ParticleSystemData> system;
};

TEST_F(ParticleManagerTest, HandlesResolveOnlyWhileTheirEmitterLives) {
    EXPECT_EQ(manager->Resolve(ParticleEmitterHandle()), nullptr);
    // A missing system gives the null value and creates nothing.
    const ParticleEmitterHandle missing = manager->CreateEmitter(ParticleSystemDataRef(), vec3(), quat::Identity(),
                                                                 vec3(), quat::Identity(), 0, 0.0f, 1.0f, 0, kNoEntity);
    EXPECT_TRUE(missing.IsNull());
    // The null handle has all bits set in both fields, so index 0 remains an ordinary slot.
    EXPECT_EQ(missing.index, 0xFFFFFFFFu);
    EXPECT_EQ(missing.generation, 0xFFFFFFFFu);
    EXPECT_EQ(manager->Emitters().Count(), 0u);

    const ParticleEmitterHandle first = Started();
    manager->Resolve(first)->Kill();
    manager->UpdateFrame(0.1f);  // finishing and empty: released, then freed
    EXPECT_EQ(manager->Resolve(first), nullptr);
    const ParticleEmitterHandle second = Started();
    // The index alone cannot tell the two emitters apart. The first handle has to keep failing
    // because its generation no longer matches the slot's.
    EXPECT_EQ(second.index, first.index);  // the slot is reused
    EXPECT_EQ(manager->Resolve(first), nullptr);
    EXPECT_NE(manager->Resolve(second), nullptr);

    // Null and stale handles change nothing.
    manager->SetSimTicked(ParticleEmitterHandle());
    manager->SetSimTicked(first);
    // One stale end is enough to refuse a link, on either side, so the live emitter must not come
    // out marked as grouped.
    manager->LinkEmitters(first, second);
    manager->LinkEmitters(second, ParticleEmitterHandle());
    EXPECT_EQ(manager->SimTickedEmitters().Count(), 0u);
    EXPECT_FALSE(manager->Resolve(second)->HasFlag(kEMITTERFLAG_Grouped));

    manager->SetSimTicked(second);
    // The repeated call checks that the list holds an emitter once; a second entry could step it
    // twice in one tick.
    manager->SetSimTicked(second);
    EXPECT_EQ(manager->SimTickedEmitters().Count(), 1u);
    EXPECT_TRUE(manager->Resolve(second)->HasFlag(kEMITTERFLAG_SimTicked));
}

// Batch sizes start at 4 and rise by 4 to the limit of 20, so 60 emitters fill 4 + 8 + 12 + 16 +
// 20 exactly. The task taken next finds nothing to do and goes back. With 85 emitters, 25 are left
// after that: one more batch of 20 and a last one of 5, which is submitted.
TEST_F(ParticleManagerTest, BatchesGrowByFourUpToTwentyAndAnEmptyTaskGoesBack) {
    // returned: the task taken after the last full batch (or the only
    // one) went back to the pool unsubmitted.
    struct Case {
        uint32_t emitters;
        std::vector<uint32_t> batches;
        bool returned;
        bool fixedEight = false;
    };
    const Case cases[] = {
        {0, {}, true},
        {4, {4}, true},
        {5, {4, 1}, false},
        {60, {4, 8, 12, 16, 20}, true},
        {85, {4, 8, 12, 16, 20, 20, 5}, false},
        {20, {8, 8, 4}, false, true},
    };
    for (const Case& c : cases) {
        // Start size, growth and limit: 20 emitters then split into 8, 8 and 4. The setting stays
        // on the manager, so a case that expects growing batches has to come before this one.
        if (c.fixedEight)
            manager->SetBatchSizes(8, 0, 8);
        manager->RemoveAllEmitters();
        for (uint32_t i = 0; i < c.emitters; ++i)
            Started();
        manager->UpdateFrame(0.1f);
        const Array<uint32_t>& batches = manager->LastBatches();
        EXPECT_EQ(std::vector<uint32_t>(batches.begin(), batches.end()), c.batches) << c.emitters;
        EXPECT_EQ(manager->LastTaskReturned(), c.returned) << c.emitters;
        // Submitted and returned tasks alike must give their blocks back by the end of the frame.
        EXPECT_EQ(manager->TaskPool().BlockCount(), 0u) << c.emitters;
    }
}

TEST_F(ParticleManagerTest, OnlyUnmovedDeferrableEmittersOfTheGameWorldsWait) {
    auto skeleton = test::MakeSystem(kDURATION_Limited, 10.0f, 2.0f, 100.0f);
    // Changes only the type, so this system differs from the fixture's in nothing else that could
    // decide the deferral.
    skeleton->emitterType = kEMITTER_Skeleton;
    struct Case {
        const char* name;
        uint8_t world;
        bool moved;
        bool started;
        bool skeletal;
        bool deferred;
    };
    const Case cases[] = {
        {"game world, unmoved", 0, false, true, false, true},
        {"local world, unmoved", 1, false, true, false, true},
        {"world 2", 2, false, true, false, false},
        {"moved", 0, true, true, false, false},
        {"idle", 0, false, false, false, false},
        {"skeleton", 0, false, true, true, false},
    };
    for (const Case& c : cases) {
        manager->RemoveAllEmitters();
        const ParticleEmitterHandle handle =
            manager->CreateEmitter(c.skeletal ? skeleton.get() : system.get(), vec3(), quat::Identity(), 1.0f, c.world);
        ParticleEmitter* emitter = manager->Resolve(handle);
        if (c.started)
            emitter->Start(quat::Identity(), vec3());
        // Comes after Start, so the new position differs from the one the emitter was started at
        // and counts as movement.
        if (c.moved)
            emitter->SetTransform(quat::Identity(), vec3(1.0f, 0.0f, 0.0f));
        manager->UpdateFrame(0.1f);
        EXPECT_EQ(manager->DeferredEmitters().Count(), c.deferred ? 1u : 0u) << c.name;
        // The list of batches is empty when no task was submitted, so its first entry may only be
        // read after the check.
        const uint32_t queued = manager->LastBatches().IsEmpty() ? 0u : manager->LastBatches()[0];
        // An idle emitter is in neither place: it is not deferred and not queued. The others are
        // in exactly one of the two.
        EXPECT_EQ(queued, c.deferred || !c.started ? 0u : 1u) << c.name;
        if (c.deferred) {
            // The Game tick's early pass takes them and empties the list.
            manager->UpdateDeferred();
            EXPECT_EQ(manager->DeferredEmitters().Count(), 0u) << c.name;
            EXPECT_EQ(manager->LastBatches().Count(), 1u) << c.name;
            // UpdateDeferred takes no time step, so the 0.1 has to be carried over from the frame
            // that deferred the emitter.
            EXPECT_FLOAT_EQ(emitter->Elapsed(), 0.1f) << c.name;
        }
    }
}

TEST_F(ParticleManagerTest, PostUpdateFreesTheDeadAndSortsByCost) {
    std::vector<ParticleEmitterHandle> handles;
    // emplace_back returns a reference to the new handle, which is resolved at once, before the
    // vector grows again. The costs are deliberately out of order.
    for (uint32_t cost : {5u, 40u, 10u, 30u, 20u})
        manager->Resolve(handles.emplace_back(Started()))->SetUpdateCost(cost);
    // Release only marks the emitter here; PostUpdate takes it out of the list and ends its
    // handle.
    manager->Resolve(handles[2])->Release();
    manager->PostUpdate();
    EXPECT_EQ(manager->Emitters().Count(), 4u);
    EXPECT_EQ(manager->Resolve(handles[2]), nullptr);
    for (int pass = 0; pass < 4; ++pass)
        manager->PostUpdate();
    std::vector<uint32_t> costs;
    for (ParticleEmitter* emitter : manager->Emitters())
        costs.push_back(emitter->UpdateCost());
    // Order is checked after several more passes, so the sort need not be complete after the
    // first. The cost of 10 went with the released emitter.
    EXPECT_EQ(costs, (std::vector<uint32_t>{40, 30, 20, 5}));
}

TEST_F(ParticleManagerTest, GroupBoundsJoinLiveVisibleMembersOnly) {
    const ParticleEmitterHandle a = Started(), b = Started(), c = Started();
    // Two links make the chain a, b, c, although a and c are never linked directly.
    manager->LinkEmitters(a, b);
    manager->LinkEmitters(b, c);
    ParticleEmitter* ea = manager->Resolve(a);
    ParticleEmitter* eb = manager->Resolve(b);
    ParticleEmitter* ec = manager->Resolve(c);
    EXPECT_TRUE(ea->HasFlag(kEMITTERFLAG_Grouped) && ec->HasFlag(kEMITTERFLAG_Grouped));

    // No live particles anywhere: the inverted box.
    manager->PostUpdate();
    // The box starts with its minimum at the largest float and its maximum at the negative of it,
    // so the first member joined replaces both corners.
    EXPECT_FLOAT_EQ(eb->GroupBoundsMin().x, ParticleEmitter::kFloatMax);
    EXPECT_FLOAT_EQ(eb->GroupBoundsMax().x, -ParticleEmitter::kFloatMax);

    ea->SetLiveCount(1);
    ea->SetBounds(vec4(-1, 0, 0, 0), vec4(1, 1, 1, 0));
    eb->SetLiveCount(1);
    eb->SetBounds(vec4(0, -2, 0, 0), vec4(3, 0, 0, 0));
    ec->SetLiveCount(1);
    ec->SetBounds(vec4(-9, -9, -9, 0), vec4(9, 9, 9, 0));
    // The third member has live particles but is culled, so its box of -9 to 9 must not show in
    // the union. Joining the other two gives x from -1 to 3 and y from -2 to 1.
    ec->SetFlag(kEMITTERFLAG_DistanceCulled, true);
    manager->PostUpdate();
    // The culled member adds nothing to the group's box but still receives it.
    for (ParticleEmitter* member : {ea, eb, ec}) {
        EXPECT_FLOAT_EQ(member->GroupBoundsMin().x, -1.0f);
        EXPECT_FLOAT_EQ(member->GroupBoundsMin().y, -2.0f);
        EXPECT_FLOAT_EQ(member->GroupBoundsMax().x, 3.0f);
        EXPECT_FLOAT_EQ(member->GroupBoundsMax().y, 1.0f);
    }

    // Destroying the middle member joins its neighbours.
    eb->Release();
    manager->PostUpdate();
    EXPECT_EQ(ea->Next(), ec);
    EXPECT_EQ(ec->Previous(), ea);
}

TEST_F(ParticleManagerTest, TickUpdatesOnlySimTickedEmittersAndRemoveAllEmptiesEveryList) {
    const ParticleEmitterHandle ticked = Started(), framed = Started();
    manager->SetSimTicked(ticked);
    manager->Tick(0.25f);
    // The two passes divide the emitters between them: Tick steps just the marked one and
    // UpdateFrame just the other. An emitter stepped by both would show 0.75 here.
    EXPECT_FLOAT_EQ(manager->Resolve(ticked)->Elapsed(), 0.25f);
    EXPECT_FLOAT_EQ(manager->Resolve(framed)->Elapsed(), 0.0f);
    manager->UpdateFrame(0.5f);
    EXPECT_FLOAT_EQ(manager->Resolve(ticked)->Elapsed(), 0.25f);
    EXPECT_FLOAT_EQ(manager->Resolve(framed)->Elapsed(), 0.5f);
    EXPECT_FLOAT_EQ(manager->LastFrameTime(), 0.5f);

    manager->ClearAll();
    EXPECT_EQ(manager->Emitters().Count(), 0u);
    EXPECT_EQ(manager->SimTickedEmitters().Count(), 0u);
    EXPECT_EQ(manager->HandleCount(), 0u);
    EXPECT_EQ(manager->Resolve(ticked), nullptr);
}

TEST_F(ParticleManagerTest, SharedTablesComeFromTheGivenGenerator) {
    // Repeats the manager's draws in its order: the noise tables, then kCount curve randoms, then
    // the random values. An added, dropped or reordered draw in the manager moves every later
    // value and fails the comparison.
    RandomGenerator same(7);
    NoiseTables noise;
    NoiseTables::Build(noise, same);
    for (uint32_t i = 0; i < ParticleCurveRandoms::kCount; ++i)
        same.Next();
    EXPECT_EQ(manager->RandomValues()[0], ParticleUnit(same.Next()));
    EXPECT_EQ(manager->Constants().log2, 1);
    EXPECT_FLOAT_EQ(manager->Constants().log2Eighth, 0.125f);
    EXPECT_EQ(manager->TaskPool().Capacity(), ParticleManager::kTaskBlocks);
}

// The process's manager fills the simulation's two particle calls while it
// lives.
TEST(ParticleManagerHooks, TheProcesssManagerFillsTheSimulationHooks) {
    // There is one manager per process, so this test needs the earlier ones to have left none
    // behind. The fixture's managers are built directly and do not register here.
    ASSERT_EQ(ParticleManager::Get(), nullptr);
    ParticleManager* made = ParticleManager::Create(nullptr);
    ASSERT_NE(made, nullptr);
    // A second Create is refused while the first manager lives, and does not return the existing
    // one.
    EXPECT_EQ(ParticleManager::Create(nullptr), nullptr);
    EXPECT_NE(GetPresentationHooks().updateParticles, nullptr);
    EXPECT_NE(GetPresentationHooks().advanceParticles, nullptr);
    // Goes through the hook as the simulation would; the frame time read next shows that the call
    // reached this manager.
    GetPresentationHooks().advanceParticles(0.5f);
    EXPECT_FLOAT_EQ(made->LastFrameTime(), 0.5f);
    ParticleManager::Destroy();
    EXPECT_EQ(ParticleManager::Get(), nullptr);
    // Destroy has to clear the hook, or the simulation would call into a manager that is gone.
    EXPECT_EQ(GetPresentationHooks().updateParticles, nullptr);
}

// A grid whose centre, radius and tiles the test sets.
class FakeTerrain : public ParticleTerrainSource {
public:
    bool GetCentre(int32_t* column, int32_t* row) const override {
        *column = centre[0];
        *row = centre[1];
        return true;
    }
    int32_t Radius() const override { return radius; }
    uint32_t Generation() const override { return generation; }
    // Reports a tile for whatever position is asked, 64 wide and centred at a multiple of 64, so
    // the table's size is limited by the radius and its own capacity alone.
    bool GetTile(int32_t column, int32_t row, ParticleTerrainTile* out) const override {
        out->sampleSpacing = 2.0f;
        out->extent = 64.0f;
        out->centre = vec3(float(column) * 64.0f, 0.0f, float(row) * 64.0f);
        out->shape = shape;
        return true;
    }
    float TileSize() const override { return 64.0f; }
    vec3 Origin() const override { return vec3(); }

    int32_t centre[2] = {0, 0};
    int32_t radius = 1;
    uint32_t generation = 0;
    // Never read: the table only carries it.
    const YxStitchedSampledHeightFieldShape* shape = reinterpret_cast<const YxStitchedSampledHeightFieldShape*>(this);
};

TEST_F(ParticleManagerTest, TheTileTableFollowsTheCentreAndTheTileSet) {
    FakeTerrain terrain;
    terrain.radius = 2;
    ParticleTerrainSource* before = SetParticleTerrainSource(&terrain);
    // The counter belongs to the table and not to the manager, so the test compares against the
    // value it finds.
    const uint32_t start = HeightfieldTileTable::RebuildCount();
    manager->UpdateHeightfieldTiles();
    EXPECT_EQ(HeightfieldTileTable::RebuildCount(), start + 1);
    // Radius 2 would name 25 tiles: the table keeps the nine around the centre.
    EXPECT_EQ(HeightfieldTileTable::Count(), HeightfieldTileTable::kCapacity);
    EXPECT_EQ(HeightfieldTileTable::Entries()[0].column, -1);
    EXPECT_EQ(HeightfieldTileTable::Entries()[8].row, 1);
    // Entry 4 is the middle tile, reaching from -32 to 32. With samples 2 apart, the first lies
    // half a spacing inside the edge at -31, and the first cell a full spacing inside at -30.
    EXPECT_FLOAT_EQ(HeightfieldTileTable::Entries()[4].firstSampleX, -31.0f);
    EXPECT_FLOAT_EQ(HeightfieldTileTable::Entries()[4].firstCellX, -30.0f);

    manager->UpdateHeightfieldTiles();
    EXPECT_EQ(HeightfieldTileTable::RebuildCount(), start + 1);  // same centre, same tiles
    // Centre and radius stay as they were, so the generation is the only sign that the tile set
    // has changed.
    terrain.generation = 1;  // a tile replaced in place
    manager->UpdateHeightfieldTiles();
    EXPECT_EQ(HeightfieldTileTable::RebuildCount(), start + 2);
    terrain.centre[0] = 5;
    manager->UpdateHeightfieldTiles();
    EXPECT_EQ(HeightfieldTileTable::RebuildCount(), start + 3);
    // The entries follow the new centre: the lowest column is 5 - 1 = 4.
    EXPECT_EQ(HeightfieldTileTable::Entries()[0].column, 4);

    // Collision emitters take the table in Prepare.
    system->heightfieldCollision = true;
    const ParticleEmitterHandle handle = Started();
    manager->UpdateFrame(0.1f);
    // Compares addresses: the emitter refers to the shared table itself and not to a copy of it.
    EXPECT_EQ(manager->Resolve(handle)->CollisionTiles(), HeightfieldTileTable::Entries());
    // The fake source is a local object, so the previous one has to be back before it goes out of
    // scope. The checks above are EXPECTs, which let a failing test still reach this line.
    SetParticleTerrainSource(before);
}

}  // namespace
}  // namespace Yx
