// The AI's fighting state: 200 ranged units in Attacking against four
// moving players over 3,000 ticks, each unit checking its line of fire with
// one ray every 15 ticks, cast as a batch on the pass dispatcher through the
// physics kit's world (walls owned by static entities). Timed per tick: the
// units' state machines (the states' ticks and thinks) and the wait for the
// ray batch; the controllers' own perception runs untimed. Beside it the
// plain peer: the same 200 controllers whose one state does nothing; the
// states' share is the difference of the two. Argument: the pass
// dispatcher's workers (0: one core). Counters: mean and 99th percentile per
// tick in milliseconds, rays per tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_players_session.h"
#include "bench_smoke.h"
#include "game/ai/ai_combat_states.h"
#include "game/ai/co_controller_ai.h"
#include "game/combat/co_weapon.h"
#include "game_kit_bench_scene.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"
#include "open_navigation.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/raycast_queue.h"
#include "sim/oxil_sim_world.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

// The plain peer's one state: it does nothing.
class BenchIdleAIState : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(BenchIdleAIState)
};

YX_RTTI_DEFINE(BenchIdleAIState, CoControllerAI::BaseState)

namespace {

constexpr int kUnits = 200;
constexpr int kPlayers = 4;
constexpr int kWalls = 12;
const uint32_t kTicks = bench::SmokeOr(3000u, 20u);
constexpr float kStep = SimWorld::kBaseStep;

class BenchWorld : public OxilSimWorld {
public:
    explicit BenchWorld(PhysicsWorld* physics) : OxilSimWorld(WORLD_Game, physics) { Init(); }
    ~BenchWorld() override { DestroyAllEntities(); }
    void Advance() {
        AdvanceTime(kStep);
        GetEntityPartition()->Update(nullptr);
    }
};

struct StatesScene : bench::KitScene<BenchWorld> {
    StatesScene(int workers, bool attacking) : KitScene("BenchAIStates", workers) {
        inventory.lastSlot = 1;
        session.Start(kPlayers, [this](int32_t i) {
            // No reservation: ranged units need no slot.
            Entity* player = MakeFighter("BenchPlayer", 1, PlayerAt(i, 0));
            players.push_back(player);
            return player;
        });
        // Walls between some units and the players: some lines are blocked.
        AddWallRing(kWalls, 16.0f, 1.5f, vec3(1.5f, 3.0f, 0.3f));
        for (int i = 0; i < kUnits; ++i) {
            const float angle = float(i) * 0.0314159f;
            const float radius = 18.0f + float(i % 10) * 1.2f;
            auto* ai = new CoControllerAI();
            ai->dontMove = true;  // the units fire from where they stand
            StateMachine& machine = ai->GetOrCreateStateMachine();
            if (attacking)
                machine.AddState(CoControllerAI::Attacking::StaticType());
            else
                machine.AddState(BenchIdleAIState::StaticType());
            Entity* unit =
                MakeFighter("BenchRifleman", 2, vec3(std::sin(angle) * radius, 0, std::cos(angle) * radius), ai);
            Entity* weaponEntity = Entity::Create(Name::Intern("BenchCarbine"), world.get(), &domain);
            auto* weapon = new CoWeapon();
            weapon->range = 40.0f;
            weaponEntity->AddComponent(weapon);
            inventory.weapons[unit] = weaponEntity;
            units.push_back(ai);
        }
    }
    // The session ends, then the world goes while the navigation and the
    // inventory its entities use still stand.
    ~StatesScene() {
        session.End();
        Teardown();
    }

    static vec3 PlayerAt(int i, uint32_t tick) {
        const float phase = float(tick) * 0.01f + float(i) * 1.5707964f;
        return vec3(std::sin(phase) * 8.0f, 0, std::cos(phase) * 8.0f);
    }

    // One tick: the players move, each controller's perception (untimed)
    // and state machine (timed), then the ray batch (timed); answers the
    // timed milliseconds.
    double Tick() {
        for (size_t i = 0; i < players.size(); ++i)
            bench::MoveFighter(*partition, *players[i], PlayerAt(int(i), tick));
        world->Advance();
        using Clock = std::chrono::steady_clock;
        Clock::duration timed{};
        for (CoControllerAI* ai : units) {
            ai->Tick(kStep);
            const auto start = Clock::now();
            ai->GetStateMachine()->Tick(kStep);
            timed += Clock::now() - start;
        }
        const auto start = Clock::now();
        world->PassDispatcher().Wait(true);
        timed += Clock::now() - start;
        ++tick;
        for (CoControllerAI* ai : units)
            if (auto* attacking = RTTICast<CoControllerAI::Attacking>(ai->GetStateMachine()->GetCurrentState()))
                rays += attacking->RayCountdown() == CoControllerAI::Attacking::kRayPeriod;
        return std::chrono::duration<double, std::milli>(timed).count();
    }

    bench::BenchPlayersSession session;
    bench::OpenNavigation navigation;
    bench::BenchInventory inventory;
    std::vector<Entity*> players;
    std::vector<CoControllerAI*> units;
    uint32_t tick = 0;
    uint64_t rays = 0;
};

void RunStates(benchmark::State& s, bool attacking) {
    StatesScene scene(int(s.range(0)), attacking);
    std::vector<double> ticks;
    for (auto _ : s)
        for (uint32_t i = 0; i < kTicks; ++i)
            ticks.push_back(scene.Tick());
    const double count = bench::ReportTickTimes(s, ticks);
    s.counters["rays_per_tick"] = double(scene.rays) / count;
}

void BM_AttackingStates(benchmark::State& s) { RunStates(s, true); }
BENCHMARK(BM_AttackingStates)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: the same controllers and pass with a state that does nothing.
void BM_PlainStates(benchmark::State& s) { RunStates(s, false); }
BENCHMARK(BM_PlainStates)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
