// The combat reservation's per-tick work and the circling layout's joins.
// - Reservation: 50 attackers around one target with 5 slots, each giving
//   up its slot and taking one again every tick (as the melee attack action
//   does), plus the target's tick; beside the floor, a flat loop of the same
//   squared distances from every attacker to every slot point.
// - Circling storm: 50 circlers joining one layout one after another, every
//   join reassigning the arcs and telling every listener (which counts).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "game/ai/co_combat_reservation.h"
#include "game_ai_bench_scene.h"

namespace Yx {

namespace {

constexpr int kAttackers = 50;
constexpr uint32_t kSlots = 5;

using bench::Around;
using bench::BenchWorld;
using bench::MakeBody;
using bench::OpenNavigation;

struct ReservationScene {
    ReservationScene() {
        Entity* target = MakeBody(world, domain, "BenchTarget", vec3(), 1.0f);
        reservation = new CoCombatReservation();
        reservation->numSlots = kSlots;
        reservation->meleeSlotCircleRadius = 2.0f;
        target->AddComponent(reservation);
        target->SetCreating(false);
        for (int i = 0; i < kAttackers; ++i) {
            Entity* attacker = MakeBody(world, domain, "BenchAttacker", Around(i, 6.0f + float(i % 7)), 0.5f);
            attacker->AddComponent(new BenchAIController());
            attacker->SetCreating(false);
            attackers.push_back(attacker);
        }
        // Until every slot is valid, then the first five reserve.
        for (int tick = 0; tick < 40; ++tick) {
            world.Advance();
            reservation->Tick(SimWorld::kBaseStep);
        }
        for (Entity* attacker : attackers)
            if (reservation->Reserve(attacker))
                reservation->AssignSlot(attacker);
    }
    OpenNavigation navigation;
    BenchWorld world;
    Domain domain{Name::Intern("BenchReservation")};
    CoCombatReservation* reservation = nullptr;
    std::vector<Entity*> attackers;
};

void BM_ReservationTick(benchmark::State& s) {
    ReservationScene scene;
    for (auto _ : s) {
        for (Entity* attacker : scene.attackers) {
            scene.reservation->UnassignSlot(attacker);
            scene.reservation->AssignSlot(attacker);
        }
        scene.world.Advance();
        scene.reservation->Tick(SimWorld::kBaseStep);
        benchmark::DoNotOptimize(scene.reservation->Records().Data());
    }
    s.counters["holders"] = double(scene.reservation->CountLiveReservations());
}
BENCHMARK(BM_ReservationTick);

void BM_ReservationFloor(benchmark::State& s) {
    ReservationScene scene;
    std::vector<vec3> positions;
    for (Entity* attacker : scene.attackers)
        positions.push_back(attacker->GetCoTransform()->GetAbsPosition());
    std::vector<vec3> slots;
    for (uint32_t i = 0; i < kSlots; ++i)
        slots.push_back(scene.reservation->SlotPoint(i, 0.0f, true));
    for (auto _ : s) {
        float sum = 0.0f;
        for (const vec3& position : positions)
            for (const vec3& slot : slots)
                sum += (slot - position).LengthSquared();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReservationFloor);

class CountingListener : public TargetCirclingListener {
public:
    void OnLayoutChanged(TargetCirclingLayout&) override { *calls += *counting ? 1 : 0; }
    long* calls = nullptr;
    bool* counting = nullptr;
};

void BM_CirclingStorm(benchmark::State& s) {
    BenchWorld world;
    Domain domain(Name::Intern("BenchCircling"));
    Entity* target = MakeBody(world, domain, "BenchTarget", vec3(), 1.0f);
    target->SetCreating(false);
    std::vector<TargetCircling> circlers(kAttackers);
    for (int i = 0; i < kAttackers; ++i) {
        Entity* circler = MakeBody(world, domain, "BenchCircler", Around(i, 10.0f), 0.5f);
        circler->SetCreating(false);
        circlers[size_t(i)].owner.Set(circler);
    }
    long calls = 0;
    bool counting = true;
    std::vector<CountingListener> listeners(kAttackers);
    for (CountingListener& listener : listeners) {
        listener.calls = &calls;
        listener.counting = &counting;
    }
    long storms = 0;
    for (auto _ : s) {
        TargetCirclingLayout layout;
        layout.SetTarget(target);
        for (int i = 0; i < kAttackers; ++i)
            layout.AddCircler(&circlers[size_t(i)], &listeners[size_t(i)]);
        s.PauseTiming();
        counting = false;
        for (int i = 0; i < kAttackers; ++i)
            layout.RemoveCircler(&circlers[size_t(i)], &listeners[size_t(i)]);
        counting = true;
        s.ResumeTiming();
        ++storms;
    }
    // The joins' listener calls per storm (the removals' are not counted).
    s.counters["listener_calls_per_storm"] = storms > 0 ? double(calls) / double(storms) : 0.0;
}
BENCHMARK(BM_CirclingStorm);

}  // namespace
}  // namespace Yx
