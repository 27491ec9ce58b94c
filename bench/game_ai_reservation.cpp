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

#include "game/ai/ai_controller_link.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/target_circling.h"
#include "game/player/co_controller.h"
#include "navigation/navigation_queries.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

// An AI controller for the bench's attackers: a circling object, every
// target valid.
class BenchAIController : public CoControllerAgent, public AIControllerLink {
    YX_RTTI_DECLARE(BenchAIController)
public:
    TargetCircling* GetTargetCirclingHandler() override { return &circling; }
    bool IsValidTarget(const Entity* target) override { return target != nullptr; }
    TargetCircling circling;
};

YX_RTTI_DEFINE(BenchAIController, CoControllerAgent)

namespace {

constexpr int kAttackers = 50;
constexpr uint32_t kSlots = 5;

class BenchWorld : public EntityWorld {
public:
    BenchWorld() : EntityWorld(WORLD_Game) {}
    ~BenchWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(SimWorld::kBaseStep); }
};

// Every point navigable with room everywhere.
class OpenNavigation : public NavigationQueries {
public:
    OpenNavigation() : m_previous(SetNavigationQueries(this)) {}
    ~OpenNavigation() override { SetNavigationQueries(m_previous); }
    bool IsNavigablePosition(const vec3&, float) const override { return true; }
    bool FindGraphNode(const vec3&, const NavigationGraph*& graph, uint32_t&) const override {
        graph = nullptr;
        return false;
    }
    bool HasClearance(const vec3&, float) const override { return true; }

private:
    NavigationQueries* m_previous;
};

Entity* MakeBody(BenchWorld& world, Domain& domain, const char* name, const vec3& at, float radius) {
    Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
    entity->SetCreating(true);
    auto* body = new test::BodilessPhysics();
    body->SetCollisionRadius(radius);
    entity->AddComponent(body);
    body->SetAbsPosition(at);
    return entity;
}

vec3 Around(int i, float distance) {
    const float angle = float(i) * 0.7f;
    return vec3(std::cos(angle) * distance, 0.0f, std::sin(angle) * distance);
}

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
