// The placed turrets' target search: 50 turrets on a ring, 200 hostile
// damageables within their reach, each turret's search (the partition query,
// the filters, the nearest in x/z and its visibility ray through the physics
// kit's world, walls owned by static entities) run once per iteration, and
// reported per tick as the game amortises it (one search every 16 ticks).
// Beside it the same search with every candidate fired at blind (no rays).
// Counters: mean and 99th percentile per tick in milliseconds, targets found
// and rays per search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_smoke.h"
#include "game/combat/co_damageable.h"
#include "game/components/co_turret_ai.h"
#include "game_kit_bench_scene.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/raycast_queue.h"
#include "sim/oxil_sim_world.h"

namespace Yx {
namespace {

constexpr int kTurrets = 50;
constexpr int kHostiles = 200;
constexpr int kWalls = 16;
const int kSearches = bench::SmokeOr(200, 5);  // per turret
constexpr double kTicksPerSearch = double(CoTurretAI::kThinkInterval + 1);

// Counts the turrets' visibility rays.
class CountingRays : public RaycastQueue::RayCaster {
public:
    explicit CountingRays(KitPhysicsWorld& physics) : m_physics(physics), m_previous(RaycastQueue::SetRayCaster(this)) {}
    ~CountingRays() override { RaycastQueue::SetRayCaster(m_previous); }
    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t filter,
                    const Entity* ignore) const override {
        ++casts;
        return m_physics.CastRay(from, to, hits, max, filter, ignore);
    }
    mutable uint64_t casts = 0;

private:
    KitPhysicsWorld& m_physics;
    const RaycastQueue::RayCaster* m_previous;
};

// The Game world of the turrets, its entities destroyed with it.
class TurretWorld : public OxilSimWorld {
public:
    explicit TurretWorld(PhysicsWorld* physics) : OxilSimWorld(WORLD_Game, physics) { Init(); }
    ~TurretWorld() override { DestroyAllEntities(); }
};

struct TurretScene : bench::KitScene<TurretWorld> {
    explicit TurretScene(bool blind) : KitScene("BenchTurrets") {
        AddWallRing(kWalls, 12.0f, 2.0f, vec3(2.0f, 4.0f, 0.3f));
        for (int i = 0; i < kHostiles; ++i) {
            const float angle = float(i) * 0.0314159f;
            const float radius = 4.0f + float(i % 8) * 2.5f;
            const vec3 at(std::sin(angle) * radius, 0, std::cos(angle) * radius);
            Entity* hostile = MakeFighter("BenchHostile", 2, at);
            CoDamageable::Of(hostile)->shouldBeFiredAtBlind = blind;
            // The rays meet the hostiles' bodies.
            kitObjects.push_back(bench::AddKitBox(*physics, *hostile->GetCoTransform(), at + vec3(0.0f, 1.0f, 0.0f),
                                                  vec3(0.5f, 1.0f, 0.5f)));
        }
        for (int i = 0; i < kTurrets; ++i) {
            const float angle = float(i) * 0.1256637f;
            auto* turret = new CoTurretAI();
            MakeFighter("BenchTurret", 1, vec3(std::sin(angle) * 16.0f, 0, std::cos(angle) * 16.0f), turret);
            turrets.push_back(turret);
        }
        partition->Update(nullptr);
    }

    std::vector<CoTurretAI*> turrets;
};

void RunSearch(benchmark::State& s, bool blind) {
    TurretScene scene(blind);
    CountingRays rays(*scene.physics);
    std::vector<double> perTick;
    uint64_t found = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : s) {
        for (int i = 0; i < kSearches; ++i) {
            const auto begin = Clock::now();
            for (CoTurretAI* turret : scene.turrets)
                found += turret->FindTarget();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            perTick.push_back(ms / kTicksPerSearch);
        }
    }
    const double searches = bench::ReportTickTimes(s, perTick, "_per_tick") * double(kTurrets);
    s.counters["found_per_search"] = double(found) / searches;
    s.counters["rays_per_search"] = double(rays.casts) / searches;
}

void BM_TurretSearch(benchmark::State& s) { RunSearch(s, false); }
BENCHMARK(BM_TurretSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: every candidate fired at blind, so the search casts no ray.
void BM_TurretSearchBlind(benchmark::State& s) { RunSearch(s, true); }
BENCHMARK(BM_TurretSearchBlind)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
