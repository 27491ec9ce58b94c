// Particle heightfield collision, one emitter per pass over a 3 x 3 set of
// bumpy 64-sample tiles: the best case (512 particles above the terrain,
// 16-sample span), a typical case (32 sparks near the ground, 16-sample
// span) and the worst case the limits allow (512 particles at ground level
// over a 128-sample span, which the cell budget cuts short). Beside each,
// the same particles tested with one ray each (dropping one unit, as far
// as the pass reaches) against the same heights as a heightfield terrain
// shape of the Bullet collision library in a collision world; that row
// also times the pass over the same scene and reports the ratio. Target:
// under 50 us per emitter in the typical case.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench_smoke.h"
#include "physics/terrain/stitched_height_field.h"
#include "physics/world/physics_memory.h"
#include "render/particles/data/particle_system_data.h"
#include "render/particles/particle_collision.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_tiles.h"

namespace {

using namespace Yx;
using Shape = YxStitchedSampledHeightFieldShape;

constexpr int32_t kTile = 64;
constexpr int32_t kGridHalf = kTile * 3 / 2;  // samples from the origin to the set's edge

// The terrain's integer height at global sample (x, z), in [1, 9].
uint16_t Height(int32_t x, int32_t z) {
    return uint16_t(std::lround(5.0 + 3.0 * std::sin(0.2 * x) * std::cos(0.15 * z) + ((x * 7 + z * 13) & 1)));
}

// The nine tiles, stitched to their neighbours, and the table entries.
struct Terrain {
    std::vector<Shape*> shapes;
    std::vector<HeightfieldTileEntry> entries;

    Terrain() {
        StartPhysicsKit();
        for (int32_t tz = -1; tz <= 1; ++tz)
            for (int32_t tx = -1; tx <= 1; ++tx) {
                std::vector<uint16_t> samples(size_t(kTile) * kTile);
                for (int32_t j = 0; j < kTile; ++j)
                    for (int32_t i = 0; i < kTile; ++i)
                        samples[size_t(j) * kTile + i] = Height(kTile * tx - kTile / 2 + i, kTile * tz - kTile / 2 + j);
                Shape::Desc desc;
                desc.settings.xResolution = desc.settings.zResolution = kTile + 1;
                desc.heightRange = 65535.0f;
                desc.bordered = true;
                shapes.push_back(Shape::Create(desc, samples.data()));
                HeightfieldTileEntry entry;
                entry.column = tx;
                entry.row = tz;
                entry.sampleSpacing = 1.0f;
                entry.firstSampleX = float(kTile * tx - kTile / 2);
                entry.firstSampleZ = float(kTile * tz - kTile / 2);
                entry.centre = vec3(float(kTile * tx), 0.0f, float(kTile * tz));
                entry.shape = shapes.back();
                entries.push_back(entry);
            }
        for (int32_t k = 0; k < 9; ++k) {
            const int32_t tx = k % 3, tz = k / 3;
            if (tx < 2)
                shapes[size_t(k)]->SetNeighbourX(shapes[size_t(k + 1)]);
            if (tz < 2)
                shapes[size_t(k)]->SetNeighbourZ(shapes[size_t(k + 3)]);
            if (tx < 2 && tz < 2)
                shapes[size_t(k)]->SetNeighbourXZ(shapes[size_t(k + 4)]);
        }
    }
    ~Terrain() {
        for (Shape* shape : shapes)
            shape->RemoveReference();
    }
};

Terrain& SharedTerrain() {
    static Terrain terrain;
    return terrain;
}

enum Case { kBest = 0, kTypical = 1, kWorst = 2 };

// An emitter at the origin with its particles (world positions) and bounds.
struct Scene {
    ParticleSystemData system;
    ParticleEmitter emitter;
    std::vector<vec3> positions;

    explicit Scene(Case which) {
        const uint32_t count = which == kTypical ? 32 : 512;
        const float span = which == kWorst ? 127.0f : 15.0f;
        std::mt19937 random(108);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (uint32_t i = 0; i < count; ++i) {
            const float x = unit(random) * span - span * 0.5f, z = unit(random) * span - span * 0.5f;
            const float ground = float(Height(int32_t(std::lround(x)), int32_t(std::lround(z))));
            const float y = which == kBest ? 50.0f : ground - 0.5f + unit(random);
            positions.push_back(vec3(x, y, z));
        }
        system.heightfieldCollision = true;
        emitter.InitWithSystem(ParticleEmitterHandle(), &system, vec3(), quat::Identity(), 1.0f, 2, kNoEntity);
        emitter.AllocateParticles(count + 4);
        vec3 lo = positions[0], hi = positions[0];
        for (uint32_t i = 0; i < count; ++i) {
            ParticleRecord& r = emitter.Particles()[i];
            r = ParticleRecord{};
            r.position = positions[i];
            r.velocity = vec3(1.0f, -5.0f, 0.5f);
            r.inverseLifetime = 1.0f;
            lo = vec3(std::min(lo.x, positions[i].x), std::min(lo.y, positions[i].y), std::min(lo.z, positions[i].z));
            hi = vec3(std::max(hi.x, positions[i].x), std::max(hi.y, positions[i].y), std::max(hi.z, positions[i].z));
        }
        emitter.SetLiveCount(count);
        emitter.SetBounds(vec4(lo, 0.0f), vec4(hi, 0.0f));
        Terrain& terrain = SharedTerrain();
        emitter.SetCollisionContext(terrain.entries.data(), uint32_t(terrain.entries.size()), kTile, vec3());
    }

    void Collide() { CollideParticlesWithHeightfield(emitter, system, 0.0f); }
};

const char* Name(Case which) { return which == kBest ? "best" : (which == kTypical ? "typical" : "worst"); }

void BM_Collide(benchmark::State& state) {
    Scene scene(Case(state.range(0)));
    for (auto _ : state) {
        scene.Collide();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.positions.size()));
    state.SetLabel(Name(Case(state.range(0))));
}
BENCHMARK(BM_Collide)->Arg(kBest)->Arg(kTypical)->Arg(kWorst)->Unit(benchmark::kMicrosecond);

// The same heights as one Bullet heightfield in a collision world.
struct BulletTerrain {
    static constexpr int kSide = 2 * kGridHalf + 1;
    std::vector<float> heights;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::unique_ptr<btHeightfieldTerrainShape> shape;
    btCollisionObject object;

    BulletTerrain() {
        heights.resize(size_t(kSide) * kSide);
        float lowest = 1e30f, highest = -1e30f;
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x) {
                const float h = float(Height(x - kGridHalf, z - kGridHalf));
                heights[size_t(z) * kSide + x] = h;
                lowest = std::min(lowest, h);
                highest = std::max(highest, h);
            }
        shape = std::make_unique<btHeightfieldTerrainShape>(kSide, kSide, heights.data(), lowest, highest, 1, false);
        // The shape is centred on its box: its middle height sits at 0.
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(btVector3(0.0f, 0.5f * (lowest + highest), 0.0f));
        object.setCollisionShape(shape.get());
        object.setWorldTransform(transform);
        world.addCollisionObject(&object);
        world.updateAabbs();
    }
    ~BulletTerrain() { world.removeCollisionObject(&object); }

    uint32_t Rays(const std::vector<vec3>& positions) {
        uint32_t hits = 0;
        for (const vec3& p : positions) {
            const btVector3 from(p.x, p.y + 1.0f, p.z), to(p.x, p.y, p.z);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            world.rayTest(from, to, result);
            hits += result.hasHit() ? 1 : 0;
        }
        return hits;
    }
};

void BM_BulletRaysPeer(benchmark::State& state) {
    Scene scene(Case(state.range(0)));
    BulletTerrain bullet;
    // Our pass over the same scene first, for the ratio in this run.
    const int passes = bench::SmokeOr(50, 1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i)
        scene.Collide();
    const double ours = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                        double(passes);
    uint32_t hits = 0;
    const auto peerStart = std::chrono::steady_clock::now();
    for (auto _ : state)
        hits = bullet.Rays(scene.positions);
    const double peer = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - peerStart).count() /
                        double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.positions.size()));
    state.counters["hits"] = double(hits);
    state.counters["ours_us"] = ours;
    state.counters["bullet_over_ours"] = ours > 0.0 ? peer / ours : 0.0;
    state.SetLabel(Name(Case(state.range(0))));
}
BENCHMARK(BM_BulletRaysPeer)->Arg(kBest)->Arg(kTypical)->Arg(kWorst)->Unit(benchmark::kMicrosecond);

}  // namespace
