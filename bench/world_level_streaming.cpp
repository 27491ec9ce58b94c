// Streaming a generated N x N tiled level while the bubble follows a walk
// across it: the time per focus update (mean, 99th percentile, maximum,
// and the shifts split into their phases), beside the floor of a shift (the
// shift added to as many positions as the kit world holds); the forced
// dangling-resource sweep and a game-state switch against the tile count.
// Then the hibernation table on its own: shifting and waking 10^2..10^5
// records, beside a loop adding the shift to as many positions and
// std::sort of as many keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/box3.h"
#include "core/name.h"
#include "core/thread.h"
#include "core/timer.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype_library.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_system.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/tile_manager.h"
#include "world/level_rules.h"
#include "worldgen/world_gen.h"

namespace Yx {
namespace {

// The generator makes at most 64 x 64 tiles, within 4096 units a side.
constexpr float kTileSide = 32.0f;

class FollowingRules : public LevelRules {
public:
    bool IsWorldBuilderMode() const override { return true; }
};

// A generated side x side level with perTile placed objects a tile, loaded
// following the focus; nightTiles tiles have a "Night" variant with other
// placed objects.
class LoadedLevel {
public:
    LoadedLevel(uint32_t side, uint32_t perTile, uint32_t nightTiles = 0) {
        SetMainThreadId(OsCurrentThreadId());
        if (!StartPhysicsKit()) {
            error = "the physics kit does not start";
            return;
        }
        m_kit = true;
        m_physics = InstallPhysicsWorldHooks();
        m_previousRules = SetLevelRules(&m_rules);
        Rs_Init();
        HeightfieldRsMgr::Get().RestoreDefaultPool();
        RegisterBaseEntityPrototype();
        m_file = std::make_unique<worldgen::WorldFile>("bench");
        worldgen::LevelDescription plan = worldgen::TiledDescription("Walk", side, kTileSide, perTile);
        if (nightTiles != 0) {
            worldgen::ObjectList night;
            for (uint32_t i = 0; i < perTile + 1; ++i) {
                worldgen::PlacedObject lamp;
                lamp.name = "Lamp" + std::to_string(i);
                lamp.prototype = "BaseEntity";
                night.objects.push_back(lamp);
            }
            std::vector<std::pair<int32_t, int32_t>> at;
            for (uint32_t i = 0; i < nightTiles; ++i)
                at.emplace_back(int32_t(i % 3) - 1, int32_t(i / 3 % 3) - 1);
            plan.overrideTiles["Night"] = {at, night};
        }
        std::string why;
        const bool made = worldgen::Generate(plan, *m_file, why);
        m_manager = std::make_unique<OxilSimulationManager>();
        m_manager->Init();
        level = std::make_unique<Level>();
        if (!made)
            error = "the level cannot be generated: " + why;
        else if (!level->Load(LevelDataRef::Resolve(worldgen::LevelName("Walk").c_str()), false, nullptr))
            error = "the level does not load";
    }
    ~LoadedLevel() {
        if (!m_kit)
            return;
        // As the rules unload a level: the tiles' reads still in flight end
        // first, or their buffers hold pool blocks the level's pool
        // restoration must not free.
        if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
            resources->WaitForAllLoads(true);
        level->Unload();
        level.reset();
        m_manager->Reset();
        m_manager.reset();
        Rs_Shutdown();
        m_file.reset();
        ClearPrototypeTable();
        HeightfieldRsMgr::Get().ReservePool(HeightfieldRsMgr::kDefaultSide, 0);
        SetLevelRules(m_previousRules);
        SetPhysicsHooks(m_physics);
        ShutdownPhysicsKit();
    }
    LoadedLevel(const LoadedLevel&) = delete;
    LoadedLevel& operator=(const LoadedLevel&) = delete;

    TileManager& Tiles() { return *level->GetTileManager(); }

    std::string error;
    std::unique_ptr<Level> level;

private:
    bool m_kit = false;
    PhysicsHooks m_physics;
    FollowingRules m_rules;
    LevelRules* m_previousRules = nullptr;
    std::unique_ptr<worldgen::WorldFile> m_file;
    std::unique_ptr<OxilSimulationManager> m_manager;
};

double Microseconds(uint64_t cycles) { return double(cycles) * SecondsPerCycle() * 1.0e6; }

// The walk: from the start along +x to the level's far edge and back, a
// twentieth of a tile per tick. The shifts' time is split into their
// phases: eviction, the kit's shift, the border objects, populating the
// grid (with the centre visuals) and the wake.
void FollowingWalk(benchmark::State& state) {
    const auto tiles = uint32_t(state.range(0));
    LoadedLevel loaded(tiles, uint32_t(state.range(1)));
    if (!loaded.error.empty()) {
        state.SkipWithError(loaded.error.c_str());
        return;
    }
    TileManager& grid = loaded.Tiles();
    const float far = float(tiles / 2) * kTileSide - kTileSide;
    const float step = kTileSide / 20.0f;
    std::vector<double> ticks;
    double inShifts = 0.0;
    TileManager::ShiftCycles phases;
    uint64_t shifts = 0;
    int kitObjects = 0;
    const auto tick = [&](float x) {
        const uint32_t before = grid.ShiftCount();
        const auto start = std::chrono::steady_clock::now();
        grid.UpdateCenter(vec3(x, 0.0f, 0.0f));
        const double took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ticks.push_back(took);
        if (grid.ShiftCount() != before) {
            inShifts += took;
            ++shifts;
            const TileManager::ShiftCycles& last = grid.LastShiftCycles();
            phases.evict += last.evict;
            phases.kitShift += last.kitShift;
            phases.border += last.border;
            phases.populate += last.populate;
            phases.wake += last.wake;
        }
    };
    for (auto _ : state) {
        for (float x = 0.0f; x <= far; x += step)
            tick(x);
        for (float x = far; x >= 0.0f; x -= step)
            tick(x);
        kitObjects = KitPhysicsWorld::Game()->GetKitWorld()->ObjectCount();
    }
    std::sort(ticks.begin(), ticks.end());
    double sum = 0.0;
    for (double t : ticks)
        sum += t;
    const double perShift = shifts == 0 ? 0.0 : 1.0 / double(shifts);
    state.counters["tick_mean_us"] = ticks.empty() ? 0.0 : sum / double(ticks.size());
    state.counters["tick_p99_us"] = ticks.empty() ? 0.0 : ticks[size_t(double(ticks.size() - 1) * 0.99)];
    state.counters["tick_max_us"] = ticks.empty() ? 0.0 : ticks.back();
    state.counters["shift_mean_us"] = inShifts * perShift;
    state.counters["shift_evict_us"] = Microseconds(phases.evict) * perShift;
    state.counters["shift_kit_us"] = Microseconds(phases.kitShift) * perShift;
    state.counters["shift_border_us"] = Microseconds(phases.border) * perShift;
    state.counters["shift_populate_us"] = Microseconds(phases.populate) * perShift;
    state.counters["shift_wake_us"] = Microseconds(phases.wake) * perShift;
    state.counters["kit_objects"] = kitObjects;
    state.counters["tile_records"] = grid.RecordCount();
    state.counters["hibernated"] = grid.HibernatedCount();
    state.counters["heightfield_bytes"] =
        double(HeightfieldRsMgr::Get().LoadedCount()) * double(HeightfieldRsMgr::Get().PoolBlockBytes());
}
BENCHMARK(FollowingWalk)
    ->ArgNames({"side", "per_tile"})
    ->Args({8, 4})
    ->Args({32, 4})
    ->Args({64, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The forced sweep of dangling tile resources over every tile variant of
// the level. The sweep runs once in 31 Game-world ticks, forced or not:
// the world ticks (untimed) between two sweeps.
void DanglingSweep(benchmark::State& state) {
    LoadedLevel loaded(uint32_t(state.range(0)), 1);
    SimWorld* world = OxilSimulationManager::GameWorld();
    if (!loaded.error.empty() || world == nullptr) {
        state.SkipWithError(loaded.error.empty() ? "no Game world" : loaded.error.c_str());
        return;
    }
    SessionHooks session = GetSessionHooks();
    session.isGameSessionActive = [] { return true; };
    const SessionHooks previous = SetSessionHooks(session);
    TileManager& grid = loaded.Tiles();
    const uint32_t before = grid.DanglingSweepCount();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 31; ++i)
            world->Tick();
        state.ResumeTiming();
        grid.RemoveDanglingTileResources(true);
    }
    SetSessionHooks(previous);
    state.counters["tile_records"] = grid.RecordCount();
    state.counters["sweeps"] = grid.DanglingSweepCount() - before;
}
BENCHMARK(DanglingSweep)->Arg(8)->Arg(32)->Arg(64)->Iterations(20)->Unit(benchmark::kMicrosecond);

// Switching between two game states whose variants differ on the centre's
// nine tiles (placed objects diffed) and agree everywhere else.
void GameStateSwitch(benchmark::State& state) {
    LoadedLevel loaded(uint32_t(state.range(0)), 4, 9);
    if (!loaded.error.empty()) {
        state.SkipWithError(loaded.error.c_str());
        return;
    }
    TileManager& grid = loaded.Tiles();
    const Name night = Name::Intern("Night");
    const Name day = Name::Intern("Day");
    bool atNight = false;
    for (auto _ : state) {
        atNight = !atNight;
        grid.SetGameState(atNight ? night : day);
        CleanupDeletedDomains();
        if (SimWorld* world = OxilSimulationManager::GameWorld())
            world->ProcessDestroyList();
    }
    state.counters["tile_records"] = grid.RecordCount();
}
BENCHMARK(GameStateSwitch)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// The floor of a shift: the shift added to as many positions as the kit
// world of a walk holds.
void ShiftFloor(benchmark::State& state) {
    std::vector<vec3> positions(size_t(state.range(0)), vec3(1, 2, 3));
    const vec3 shift(-64, 0, 0);
    for (auto _ : state) {
        for (vec3& p : positions)
            p = p + shift;
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(ShiftFloor)->Arg(40)->Arg(200)->Arg(1000);

// A kit world of n boxes, hibernated one by one as bare bodies.
struct HibernatedBodies {
    explicit HibernatedBodies(uint32_t n) : tiles(1, vec3(64, 100, 64), nullptr, 1, 1) {
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-1.0e6f, -1.0e6f, -1.0e6f), vec3(1.0e6f, 1.0e6f, 1.0e6f));
        world = PkWorld::Create(settings);
        PkBoxShape* box = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f));
        for (uint32_t i = 0; i < n; ++i) {
            PkRigidBodyDesc desc;
            desc.shape = box;
            desc.transform.position = vec3(float(i % 1000) * 2.0f, 0.0f, float(i / 1000) * 2.0f);
            desc.motionType = PkMotionType::Fixed;
            bodies.push_back(PkRigidBody::Create(desc));
        }
        box->RemoveReference();
    }
    ~HibernatedBodies() {
        for (PkRigidBody* body : bodies) {
            if (body->World() != nullptr)
                body->World()->RemoveObject(body);
            body->RemoveReference();
        }
        world->RemoveReference();
    }
    void HibernateAll() {
        for (PkRigidBody* body : bodies) {
            if (body->World() == nullptr)
                world->AddObject(body);
            tiles.HibernateBody(nullptr, *body, Box3(body->Position(), body->Position()));
        }
    }
    TileManager tiles;
    PkWorld* world = nullptr;
    std::vector<PkRigidBody*> bodies;
};

void HibernatedShift(benchmark::State& state) {
    if (!StartPhysicsKit()) {
        state.SkipWithError("the physics kit does not start");
        return;
    }
    {
        HibernatedBodies set(uint32_t(state.range(0)));
        set.HibernateAll();
        for (auto _ : state)
            set.tiles.ShiftHibernated(vec3(0.0f, 0.0f, 0.0f));
        state.counters["records"] = set.tiles.HibernatedCount();
    }
    ShutdownPhysicsKit();
}
BENCHMARK(HibernatedShift)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);

void HibernatedWake(benchmark::State& state) {
    if (!StartPhysicsKit()) {
        state.SkipWithError("the physics kit does not start");
        return;
    }
    {
        HibernatedBodies set(uint32_t(state.range(0)));
        const Box3 everywhere(vec3(-1.0e5f, -1.0e5f, -1.0e5f), vec3(1.0e5f, 1.0e5f, 1.0e5f));
        for (auto _ : state) {
            state.PauseTiming();
            set.HibernateAll();
            state.ResumeTiming();
            set.tiles.WakeInBox(everywhere);
        }
        state.counters["records"] = double(state.range(0));
    }
    ShutdownPhysicsKit();
}
BENCHMARK(HibernatedWake)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);

// The floors: the shift added to as many positions, and std::sort of as
// many 32-bit keys.
void HibernatedFloorShift(benchmark::State& state) {
    std::vector<vec3> positions(size_t(state.range(0)), vec3(1, 2, 3));
    for (auto _ : state) {
        for (vec3& p : positions)
            p = p + vec3(0.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(HibernatedFloorShift)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);

void HibernatedFloorSort(benchmark::State& state) {
    std::vector<uint32_t> keys(size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = uint32_t((i * 2654435761u) & 0x0FFFFFFF) | 0xF0000000u;
        state.ResumeTiming();
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(HibernatedFloorSort)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
