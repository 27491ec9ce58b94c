// Streaming a generated N x N tiled level while the bubble follows a walk
// across it: the time per focus update (mean, 99th percentile, maximum,
// and the share spent in shifts), beside the floor of a shift (the shift
// added to as many positions as the kit world holds). Then the hibernation
// table on its own: shifting and waking 10^2..10^5 records, beside a loop
// adding the shift to as many positions and std::sort of as many keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/box3.h"
#include "core/thread.h"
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

// The walk: from the start along +x to the level's far edge and back, a
// twentieth of a tile per tick.
void FollowingWalk(benchmark::State& state) {
    const auto tiles = uint32_t(state.range(0));
    const auto perTile = uint32_t(state.range(1));
    SetMainThreadId(OsCurrentThreadId());
    if (!StartPhysicsKit()) {
        state.SkipWithError("the physics kit does not start");
        return;
    }
    const PhysicsHooks physics = InstallPhysicsWorldHooks();
    FollowingRules rules;
    LevelRules* previousRules = SetLevelRules(&rules);
    Rs_Init();
    HeightfieldRsMgr::Get().RestoreDefaultPool();
    RegisterBaseEntityPrototype();
    auto file = std::make_unique<worldgen::WorldFile>("bench");
    std::string error;
    const bool made = worldgen::Generate(worldgen::TiledDescription("Walk", tiles, kTileSide, perTile), *file, error);
    auto manager = std::make_unique<OxilSimulationManager>();
    manager->Init();
    auto level = std::make_unique<Level>();
    if (!made || !level->Load(LevelDataRef::Resolve(worldgen::LevelName("Walk").c_str()), false, nullptr)) {
        state.SkipWithError(made ? "the level does not load" : ("the level cannot be generated: " + error).c_str());
    } else {
        TileManager& grid = *level->GetTileManager();
        const float far = float(tiles / 2) * kTileSide - kTileSide;
        const float step = kTileSide / 20.0f;
        std::vector<double> ticks;
        double inShifts = 0.0;
        uint64_t shifts = 0;
        int kitObjects = 0;
        const auto tick = [&](float x) {
            const uint32_t before = grid.ShiftCount();
            const auto start = std::chrono::steady_clock::now();
            grid.UpdateCenter(vec3(x, 0.0f, 0.0f));
            const double took =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            ticks.push_back(took);
            if (grid.ShiftCount() != before) {
                inShifts += took;
                ++shifts;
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
        state.counters["tick_mean_us"] = ticks.empty() ? 0.0 : sum / double(ticks.size());
        state.counters["tick_p99_us"] = ticks.empty() ? 0.0 : ticks[size_t(double(ticks.size() - 1) * 0.99)];
        state.counters["tick_max_us"] = ticks.empty() ? 0.0 : ticks.back();
        state.counters["shift_mean_us"] = shifts == 0 ? 0.0 : inShifts / double(shifts);
        state.counters["kit_objects"] = kitObjects;
        state.counters["tile_records"] = grid.RecordCount();
        state.counters["hibernated"] = grid.HibernatedCount();
        state.counters["heightfield_bytes"] =
            double(HeightfieldRsMgr::Get().LoadedCount()) * double(HeightfieldRsMgr::Get().PoolBlockBytes());
    }
    level->Unload();
    level.reset();
    manager->Reset();
    manager.reset();
    Rs_Shutdown();
    file.reset();
    ClearPrototypeTable();
    HeightfieldRsMgr::Get().ReservePool(HeightfieldRsMgr::kDefaultSide, 0);
    SetLevelRules(previousRules);
    SetPhysicsHooks(physics);
    ShutdownPhysicsKit();
}
BENCHMARK(FollowingWalk)
    ->ArgNames({"side", "per_tile"})
    ->Args({8, 4})
    ->Args({32, 4})
    ->Args({64, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
