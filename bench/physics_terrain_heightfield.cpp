// A 512 x 512 terrain tile stitched to its neighbour at +x: the height
// lookup every query goes through (interior and border samples), and one
// ray per call straight down onto the tile in the kit's world.
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/terrain/stitched_height_field.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace {

using namespace Yx;

// Times two queries on a random height field: reading a sample by its indices and casting a
// vertical ray through the physics world. Scene starts the kit, builds a tile with its neighbour
// and draws the query points in advance, so the loops only step through prepared lists. Both
// benchmarks share that one scene through GetScene.
constexpr uint32_t kSide = 512;
constexpr int kPoints = 4096;

// A linear congruential generator that relies on unsigned wraparound. The low 8 bits are dropped
// because they repeat after short periods (the lowest just alternates), which would show up in the
// remainders taken below.
uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

YxStitchedSampledHeightFieldShape* MakeTile(uint32_t seed) {
    std::vector<uint16_t> samples(size_t(kSide) * kSide);
    for (uint32_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(Next(seed) & 0xFFFF);
    YxStitchedSampledHeightFieldShape::Desc desc;
    // The tile has 512 samples of its own per side, and the extra one is the border shared with
    // the neighbour. At a scale of 2 the 512 cells span 1024.
    desc.settings.xResolution = desc.settings.zResolution = int(kSide) + 1;
    desc.settings.scale = vec3(2.0f, 1.0f, 2.0f);
    desc.heightRange = 200.0f;
    desc.bordered = true;
    return YxStitchedSampledHeightFieldShape::Create(desc, samples.data());
}

struct Scene {
    Scene() {
        // The kit has to be started before the shapes, the world and the body are made.
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        PkBaseSystem::Start(&memory, main, nullptr, nullptr);
        main->RemoveReference();
        tile = MakeTile(1);
        east = MakeTile(2);
        tile->SetNeighbourX(east);
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-100, -500, -100), vec3(1200, 500, 1200));
        world = PkWorld::Create(settings);
        PkRigidBodyDesc desc;
        desc.shape = tile;
        desc.motionType = PkMotionType::Fixed;
        body = PkRigidBody::Create(desc);
        world->AddObject(body);
        uint32_t state = 99;
        for (int i = 0; i < kPoints; ++i) {
            // x may be 512, the border column, which about 8 of the 4096 points hit. z stops at
            // 511 because a neighbour is set along x alone.
            const uint32_t x = Next(state) % (kSide + 1);
            const uint32_t z = Next(state) % kSide;
            points.push_back({int(x), int(z)});
            // Gives 0.0 to 1023.9 on both axes, inside the tile's span of 1024.
            rays.push_back(vec3(float(Next(state) % 10240) / 10.0f, 0.0f, float(Next(state) % 10240) / 10.0f));
        }
    }

    PkHeapMemory memory;
    YxStitchedSampledHeightFieldShape* tile = nullptr;
    YxStitchedSampledHeightFieldShape* east = nullptr;
    PkWorld* world = nullptr;
    PkRigidBody* body = nullptr;
    std::vector<std::pair<int, int>> points;
    std::vector<vec3> rays;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_HeightAtSample(benchmark::State& state) {
    Scene& scene = GetScene();
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = scene.points[i++ % kPoints];
        benchmark::DoNotOptimize(scene.tile->HeightAtSample(p.first, p.second));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightAtSample);

void BM_HeightfieldRay(benchmark::State& state) {
    Scene& scene = GetScene();
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const vec3& at = scene.rays[i++ % kPoints];
        PkRayOutput hit;
        PkWorldRayCaster().CastRayClosest(*scene.world, {at + vec3(0, 300, 0), at - vec3(0, 100, 0)}, hit);
        hits += hit.HasHit();
    }
    state.SetItemsProcessed(state.iterations());
    // A rate of 1 means that all rays met the tile; a lower one means that part of the time went
    // into misses.
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_HeightfieldRay);

}  // namespace
