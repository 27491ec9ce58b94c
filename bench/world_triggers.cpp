// The player triggers' pass: 10, 100 and 1000 triggers (box, sphere and
// oriented box in turn) against 1 to 4 players and 8 tracked entities each,
// on steady ticks (nobody enters or leaves) and on ticks where every
// player crosses in or out; counters: allocations per tick (steady ticks
// should make none). Beside it the floor: the same containment tests in a
// plain loop over the same positions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "core/shapes.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "world/triggers/co_player_trigger.h"
#include "world/triggers/trigger_rules.h"

namespace Yx {
namespace {

constexpr int kTracked = 8;

class BenchRules : public TriggerRules {
public:
    int32_t PlayerCount() const override { return int32_t(players.size()); }
    Entity* PlayerEntity(int32_t index) const override { return players[size_t(index)]; }
    int32_t LocalPlayerIndex() const override { return 0; }
    bool IsMissionCompleted(const Name&) const override { return false; }
    std::vector<Entity*> players;
};

int64_t Allocations() {
    int64_t total = 0;
    for (uint32_t tag = 0; tag < kMemTagCount; ++tag)
        total += Memory::TagStats(tag).count;
    return total;
}

// Triggers spaced 10 apart along x, each a shape of radius 2 about its
// entity; the players stand in trigger 0 (or beside it) and each trigger
// tracks 8 entities, half of them inside.
struct BenchScene {
    BenchScene(int triggers, int players) {
        previous = SetTriggerRules(&rules);
        for (int p = 0; p < players; ++p)
            rules.players.push_back(Place(vec3(0.5f * float(p), 0, 0)));
        for (int t = 0; t < triggers; ++t) {
            const vec3 at(10.0f * float(t), 0, 0);
            Entity* entity = Entity::Create(Name(), &world, nullptr);
            auto* trigger = new CoPlayerTrigger;
            if (t % 3 == 0) {
                trigger->SetAABB(Box3(vec3(-2, -2, -2), vec3(2, 2, 2)));
            } else if (t % 3 == 1) {
                trigger->SetSphere(Sphere{vec3(), 2.0f});
            } else {
                OrientedBox3 box;
                box.matrix = Matrix44::FromQuat(quat::FromAxisAngle(vec3(0, 1, 0), 0.5f));
                box.matrix.SetRow(3, vec3(), 1.0f);
                box.halfExtents = vec3(2, 2, 2);
                trigger->SetOBB(box);
            }
            trigger->SetAbsPosition(at);
            entity->AddComponent(trigger);
            for (int k = 0; k < kTracked; ++k)
                trigger->AddTrackedEntity(Place(at + vec3(0, 0, k % 2 == 0 ? 1.0f : 5.0f)));
            this->triggers.push_back(trigger);
        }
        Tick();
    }
    ~BenchScene() { SetTriggerRules(previous); }
    Entity* Place(const vec3& position) {
        Entity* entity = Entity::Create(Name(), &world, nullptr);
        auto* transform = new CoTransform;
        transform->SetAbsPosition(position);
        entity->AddComponent(transform);
        return entity;
    }
    void Tick() {
        for (CoPlayerTrigger* trigger : triggers)
            trigger->Tick(0.0f);
    }
    void MovePlayers(float x) {
        for (size_t p = 0; p < rules.players.size(); ++p)
            rules.players[p]->GetCoTransform()->SetAbsPosition(vec3(x + 0.5f * float(p), 0, 0));
    }

    EntityWorld world{WORLD_Game};
    BenchRules rules;
    TriggerRules* previous = nullptr;
    std::vector<CoPlayerTrigger*> triggers;
};

void BM_TriggerPassSteady(benchmark::State& s) {
    BenchScene scene(int(s.range(0)), int(s.range(1)));
    const int64_t before = Allocations();
    int64_t ticks = 0;
    for (auto _ : s) {
        scene.Tick();
        ++ticks;
    }
    s.counters["allocs_per_tick"] = double(Allocations() - before) / double(ticks);
}

void BM_TriggerPassChanging(benchmark::State& s) {
    BenchScene scene(int(s.range(0)), int(s.range(1)));
    bool inside = true;
    for (auto _ : s) {
        inside = !inside;
        scene.MovePlayers(inside ? 0.0f : 5.0f);
        scene.Tick();
    }
}

// The floor: the same containment tests of the same positions, in a plain
// loop over the volumes.
void BM_ContainmentFloor(benchmark::State& s) {
    BenchScene scene(int(s.range(0)), int(s.range(1)));
    std::vector<vec3> players;
    for (Entity* player : scene.rules.players)
        players.push_back(player->GetCoTransform()->GetAbsPosition());
    std::vector<std::vector<vec3>> tracked;
    for (CoPlayerTrigger* trigger : scene.triggers) {
        tracked.emplace_back();
        for (uint32_t k = 0; k < trigger->GetTrackedEntities().Count(); ++k)
            tracked.back().push_back(trigger->GetTrackedEntities().Peek(k)->GetCoTransform()->GetAbsPosition());
    }
    for (auto _ : s) {
        int inside = 0;
        for (size_t t = 0; t < scene.triggers.size(); ++t) {
            CoPlayerTrigger* trigger = scene.triggers[t];
            for (const vec3& p : players)
                inside += trigger->Contains(p) ? 1 : 0;
            for (const vec3& p : tracked[t])
                inside += trigger->Contains(p) ? 1 : 0;
        }
        benchmark::DoNotOptimize(inside);
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int triggers : {10, 100, 1000})
        for (int players : {1, 4})
            b->Args({triggers, players});
}

BENCHMARK(BM_TriggerPassSteady)->Apply(Sizes);
BENCHMARK(BM_TriggerPassChanging)->Apply(Sizes);
BENCHMARK(BM_ContainmentFloor)->Apply(Sizes);

}  // namespace
}  // namespace Yx
