// The AI controllers' perception: 200 units (half melee, half ranged) against
// four moving players and one defence target, each unit's vision, ally scan
// and target refresh run through the controllers' pass for 310 ticks (ten
// vision periods), the rays cast through the physics kit's world (walls owned
// by static entities) with the pair cache of the current game in use; beside
// the floor, a plain loop that for each unit walks every hostile entity for
// the squared distance and the facing dot. Arguments: the pass dispatcher's
// workers (0 or 2) and whether every countdown starts in one phase (the worst
// case). Counters: the mean, 99th percentile and worst tick in milliseconds,
// and per tick the partition queries, the rays and the Remember calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "bench_players_session.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/co_controller_ai.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/rules/game_rules.h"
#include "game_kit_bench_scene.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "open_navigation.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/raycast_queue.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"
#include "sim/oxil_sim_world.h"
#include "sim/world_type.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {
namespace {

constexpr int kUnits = 200;
constexpr int kPlayers = 4;
constexpr int kWalls = 24;
constexpr uint32_t kTicks = 310;
constexpr float kStep = SimWorld::kBaseStep;

// Counts the Remember calls a sighting makes (its own and its allies').
class CountingAI : public CoControllerAI {
public:
    void OnEntitySeen(Entity& entity) override {
        *remembers += 1 + NearbyAllies().Count();
        CoControllerAI::OnEntitySeen(entity);
    }
    uint64_t* remembers = nullptr;
};

class BenchWorld : public OxilSimWorld {
public:
    explicit BenchWorld(PhysicsWorld* physics) : OxilSimWorld(WORLD_Game, physics) { Init(); }
    ~BenchWorld() override { DestroyAllEntities(); }
    void Step() {
        AdvanceTime(kStep);
        GetEntityPartition()->Update(nullptr);
        TickComponentList(TypeList("CoController"), kStep);
    }
};

struct PerceptionScene : bench::KitScene<BenchWorld> {
    PerceptionScene(int workers, bool samePhase) : KitScene("BenchPerception", workers) {
        session.Start(kPlayers, [this](int32_t i) {
            Entity* player = MakeFighter("BenchPlayer", 1, PlayerAt(i, 0));
            auto* reservation = new CoCombatReservation();
            player->AddComponent(reservation);
            players.push_back(player);
            return player;
        });
        defence = MakeFighter("BenchDefence", 1, vec3(0, 0, 0));
        defence->AddComponent(new CoCombatReservation());
        AddWallRing(kWalls, 22.0f, 1.5f, vec3(1.5f, 3.0f, 0.3f));
        for (int i = 0; i < kUnits; ++i) {
            const float angle = float(i) * 0.0314159f;
            const float radius = 14.0f + float(i % 10) * 1.8f;
            auto* ai = new CountingAI();
            ai->remembers = &remembers;
            Entity* unit =
                MakeFighter("BenchGrunt", 2, vec3(std::sin(angle) * radius, 0, std::cos(angle) * radius), ai);
            Entity* weaponEntity = Entity::Create(Name::Intern("BenchWeapon"), world.get(), &domain);
            auto* weapon = new CoWeapon();
            weapon->range = i % 2 == 0 ? 0.0f : 30.0f;
            weapon->unboundMeleeRadius = i % 2 == 0 ? 2.0f : 0.0f;
            weaponEntity->AddComponent(weapon);
            inventory.weapons[unit] = weaponEntity;
            if (samePhase)
                ai->SetPerceptionPhase(0, 0);
            units.push_back(ai);
        }
    }
    // The session ends, then the world goes while the navigation and the
    // inventory its entities use still stand.
    ~PerceptionScene() {
        session.End();
        Teardown();
    }

    static vec3 PlayerAt(int i, uint32_t tick) {
        const float phase = float(tick) * 0.01f + float(i) * 1.5707964f;
        return vec3(std::sin(phase) * 12.0f, 0, std::cos(phase) * 12.0f);
    }

    // One tick: the players move, then every unit's update; answers the
    // milliseconds it took.
    double Tick() {
        for (size_t i = 0; i < players.size(); ++i)
            bench::MoveFighter(*partition, *players[i], PlayerAt(int(i), tick));
        const auto start = std::chrono::steady_clock::now();
        world->Step();
        const auto end = std::chrono::steady_clock::now();
        ++tick;
        for (CoControllerAI* ai : units) {
            queries += (ai->VisionCountdown() == CoControllerAI::kVisionPeriod) +
                       (ai->AllyScanCountdown() == CoControllerAI::kAllyScanPeriod);
            if (ai->VisionRays() != nullptr && !ai->VisionRays()->busy)
                rays += ai->VisionRays()->targets.Count();
        }
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    bench::BenchPlayersSession session;
    bench::OpenNavigation navigation;
    bench::BenchInventory inventory;
    std::vector<Entity*> players;
    Entity* defence = nullptr;
    std::vector<CoControllerAI*> units;
    uint32_t tick = 0;
    uint64_t queries = 0;
    uint64_t rays = 0;
    uint64_t remembers = 0;
};

void BM_Perception(benchmark::State& s) {
    PerceptionScene scene(int(s.range(0)), s.range(1) != 0);
    std::vector<double> ticks;
    for (auto _ : s) {
        for (uint32_t i = 0; i < kTicks; ++i)
            ticks.push_back(scene.Tick());
    }
    const double count = bench::ReportTickTimes(s, ticks);
    s.counters["queries_per_tick"] = double(scene.queries) / count;
    s.counters["rays_per_tick"] = double(scene.rays) / count;
    s.counters["remember_per_tick"] = double(scene.remembers) / count;
    s.counters["cache_entries"] = double(GameRules::CurrentPairCache()->Count());
}
BENCHMARK(BM_Perception)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The floor: per unit, every hostile entity's squared distance and facing
// dot, every tick.
void BM_PerceptionFloor(benchmark::State& s) {
    std::vector<vec3> units;
    std::vector<vec3> forwards;
    for (int i = 0; i < kUnits; ++i) {
        const float angle = float(i) * 0.0314159f;
        const float radius = 14.0f + float(i % 10) * 1.8f;
        units.push_back(vec3(std::sin(angle) * radius, 0, std::cos(angle) * radius));
        forwards.push_back(vec3(0, 0, 1));
    }
    std::vector<vec3> hostiles(kPlayers + 1);
    uint32_t tick = 0;
    for (auto _ : s) {
        for (int i = 0; i < kPlayers; ++i)
            hostiles[size_t(i)] = PerceptionScene::PlayerAt(i, tick);
        float sum = 0.0f;
        for (size_t u = 0; u < units.size(); ++u) {
            for (const vec3& hostile : hostiles) {
                const vec3 d = hostile - units[u];
                const float lengthSquared = vec3::Dot(d, d);
                sum += lengthSquared + vec3::Dot(d, forwards[u]) / std::sqrt(lengthSquared + 1e-6f);
            }
        }
        benchmark::DoNotOptimize(sum);
        ++tick;
    }
}
BENCHMARK(BM_PerceptionFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
