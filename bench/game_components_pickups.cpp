// Pickups and corpses in a long game: 500 scrap pickups lying around 4
// player doubles just beyond their pickup distance (so every ninth tick each
// one measures all four players and none is collected; lifetimes and body
// countdowns running) and 100 corpses in their de-rez delay, ticked for
// 3,000 ticks. Beside it the plain peer: the same 600 components with an
// empty tick. The difference is the components' own work. Counters: the
// mean and 99th percentile of a tick, microseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_players_session.h"
#include "core/thread.h"
#include "game/components/co_derez.h"
#include "game/components/co_resource.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "platform/os/os_thread.h"
#include "sim/sim_world.h"
#include "support/fixtures/inert_player_controller.h"
#include "tick_timing.h"

namespace Yx {
namespace {

constexpr int kPlayers = 4;
constexpr int kPickups = 500;
constexpr int kCorpses = 100;
constexpr int kTicks = 3000;
constexpr float kStep = SimWorld::kBaseStep;
constexpr float kReach = 3.0f;  // the pickups' PickupDistance, world units

class PickupBenchWorld : public SimWorld {
public:
    PickupBenchWorld() : SimWorld(WORLD_Game, nullptr) {}
    ~PickupBenchWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(kStep); }
};

// The player double: a controller that takes nothing.
using BenchController = test::InertPlayerController;

// Every player double has the one controller.
class BenchPlayerSeams : public RulesPlayerSeams {
public:
    BenchPlayerSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~BenchPlayerSeams() override { SetRulesPlayerSeams(m_previous); }
    BenchPlayerSeams(const BenchPlayerSeams&) = delete;
    BenchPlayerSeams& operator=(const BenchPlayerSeams&) = delete;
    RulesPlayerController* GetPlayerController(const Entity& entity) const override {
        for (const Entity* player : players)
            if (player == &entity)
                return &m_controller;
        return nullptr;
    }

    std::vector<const Entity*> players;

private:
    mutable BenchController m_controller;
    RulesPlayerSeams* m_previous;
};

// The peer's component: ticked, doing nothing.
class IdleComponent : public Component {
public:
    void Tick(float) override {}
};

vec3 PlayerAt(int i) { return vec3(20.0f * float(i), 0.0f, 0.0f); }

struct PickupField {
    // plain: idle components in place of the pickups and corpses.
    explicit PickupField(bool plain) {
        SetMainThreadId(OsCurrentThreadId());
        world = std::make_unique<PickupBenchWorld>();
        session.Start(kPlayers, [this](int32_t i) {
            Entity* player = Make("BenchPlayer", PlayerAt(i));
            seams.players.push_back(player);
            return player;
        });
        // Around each player, on rings just beyond the reach.
        for (int i = 0; i < kPickups; ++i) {
            const float angle = float(i) * 0.61803f;
            const float radius = kReach + 0.25f + 0.5f * float(i % 3);
            const vec3 at = PlayerAt(i % kPlayers) + vec3(std::sin(angle) * radius, 0.0f, std::cos(angle) * radius);
            Entity* entity = Make("BenchScrap", at);
            if (plain) {
                Add(*entity, new IdleComponent());
                continue;
            }
            auto* scrap = new CoResource();
            scrap->alive = true;
            scrap->lifetime = 1.0e6f;  // never hands over to the de-rez here
            scrap->pickupDistance = kReach;
            Add(*entity, scrap);
        }
        for (int i = 0; i < kCorpses; ++i) {
            Entity* entity = Make("BenchCorpse", vec3(-10.0f - float(i % 10), 0.0f, float(i / 10)));
            if (plain) {
                Add(*entity, new IdleComponent());
                continue;
            }
            auto* derez = new CoDerez();
            derez->Init(2.0f, i % 2 == 0, 5.0f, 1.0e6f);  // in its delay for the whole run
            Add(*entity, derez);
        }
    }
    ~PickupField() {
        ticked.clear();
        session.End();
        world->DestroyAllEntities();
        world->ProcessDestroyList();
        world.reset();
    }
    Entity* Make(const char* name, const vec3& at) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetAbsPosition(at);
        return entity;
    }
    void Add(Entity& entity, Component* component) {
        entity.AddComponent(component);
        ticked.push_back(component);
    }
    void Tick() {
        for (Component* component : ticked)
            component->Tick(kStep);
        world->Advance();
    }

    Domain domain{Name::Intern("BenchPickups")};
    BenchPlayerSeams seams;
    bench::BenchPlayersSession session;
    std::unique_ptr<PickupBenchWorld> world;
    std::vector<Component*> ticked;
};

void BM_PickupAndCorpseTicks(benchmark::State& s) {
    PickupField field(false);
    bench::TimeTicks(s, kTicks, [&] { field.Tick(); });
    int collected = 0;
    for (Component* component : field.ticked)
        if (const auto* scrap = dynamic_cast<const CoResource*>(component))
            collected += scrap->IsCollected() ? 1 : 0;
    s.counters["collected"] = collected;  // 0: every pickup stayed in play
}
BENCHMARK(BM_PickupAndCorpseTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: the same 600 components, each with an empty tick.
void BM_PlainComponentTicks(benchmark::State& s) {
    PickupField field(true);
    bench::TimeTicks(s, kTicks, [&] { field.Tick(); });
}
BENCHMARK(BM_PlainComponentTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
