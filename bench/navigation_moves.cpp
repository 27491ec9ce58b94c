// The movement actions per tick on a generated level of 2 x 2 tiles of 128
// cells: 100 and 500 units each running a direct move to a point, a direct
// move to a moving entity, a path-to move following its route, or a
// recovery off the ground (probing every second, never stuck: the clock
// stands), beside an empty movement action on the same units (the floor).
// A tick is every unit's think and, for those that asked, its apply step;
// the bodies stand, so every tick is alike and nothing arrives. The route
// and detail searches of the path-to moves run before the timing and are
// reported apart (RouteSearches: 100 units asking for routes across the
// level until every route and its first details have come). Heap blocks
// per steady tick are counted through the engine allocator.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/get_back_on_path_action.h"
#include "navigation/move_to_entity_action.h"
#include "navigation/move_to_point_action.h"
#include "navigation/movement_path.h"
#include "navigation/path_request_manager.h"
#include "navigation/path_to_actions.h"
#include "navigation_bench_world.h"
#include "navigation_counted_heap.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "support/fixtures/bodiless_physics.h"

namespace {

using namespace Yx;

constexpr float kGround = 100.0f;
constexpr float kStep = 1.0f / 30.0f;

class BenchLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float scale) const override { return scale * 5.0f; }
};

class BrakingBody : public test::BodilessPhysics {
public:
    float GetMaxDeceleration(float scale) const override { return -8.0f * scale; }
};

// The floor: a movement action that thinks nothing and stays in progress.
class EmptyMove : public NavCore::MovementAction {
public:
    Status OnThink(float) override { return InProgress; }
};

worldgen::LevelDescription MovesPlan() {
    worldgen::LevelDescription plan = bench::FlatPlan("MovesBench", 2, 128.0f);
    // A solid block for the recoveries, cells 40..80 of the first tile.
    const int32_t first = worldgen::FirstTile(2);
    plan.pathTiles.blocked.push_back({first, first, 40, 40, 80, 80});
    return plan;
}

struct MovesLevel {
    bench::NavBenchRuntime runtime;
    bench::NavBenchLevel level{runtime, MovesPlan()};
};

MovesLevel& Level() {
    static MovesLevel level;
    return level;
}

void EndTick() {
    PathRequestManager::DispatchNavResults();
    PathRequestManager::ProcessRequests();
    PathRequestManager::DispatchHLGResults();
}

enum MoveKind : int64_t { kEmpty = 0, kToPoint = 1, kToEntity = 2, kPathTo = 3, kRecovery = 4 };

// A Game world of units on the level, each with its move under a root.
struct MovesBench {
    MovesBench() : m_level(Level().level) {
        EntityWorld::Register(&world);
        m_level.Activate();
        PathRequestManager::PrepareLevel(false);
    }
    ~MovesBench() {
        for (Unit& unit : units)
            unit.root.reset();
        domain.DestroyEntities();
        world.ProcessDestroyList();
        PathRequestManager::ReleaseLevel();
        EntityWorld::Unregister(&world);
    }
    vec3 Cell(int32_t x, int32_t z) const {
        const int32_t first = m_level.First();
        return m_level.Cell(first, first, 0, 0, kGround) + vec3(float(x), 0.0f, float(z));
    }

    Entity* Body(const vec3& at, const vec3& velocity) {
        Entity* entity = Entity::Create(Name::Intern(("U" + std::to_string(count++)).c_str()), &world, &domain);
        auto* body = new BrakingBody();
        body->velocity = velocity;
        body->SetCollisionRadius(0.5f);
        entity->AddComponent(body);
        body->SetAbsPosition(at);
        return entity;
    }
    void AddUnit(MoveKind kind, int i) {
        Unit unit;
        // Rows on the open ground of the level; recoveries inside the block.
        const int32_t x = kind == kRecovery ? 45 + i % 30 : 2 + (i % 60) * 2;
        const int32_t z = kind == kRecovery ? 45 + (i / 30) % 30 : 90 + (i / 60) % 30;
        const vec3 at = Cell(x, z);
        unit.entity = Body(at, vec3());
        unit.entity->AddComponent(new BenchLocomotion());
        unit.navigation = new CoNavigation();
        unit.entity->AddComponent(unit.navigation);
        unit.navigation->completionTolerance = 0.5f;
        unit.navigation->wasIdle = false;
        unit.root = std::make_unique<Action>();
        unit.root->SetOwner(unit.navigation);
        const vec3 goal = Cell(250 - x, 250 - z);
        unit.navigation->goalPosition = goal;
        switch (kind) {
            case kEmpty:
                unit.root->AddChild(new EmptyMove());
                break;
            case kToPoint:
                unit.root->AddChild(new NavCore::MoveToPointAction(unit.entity, goal, true, false, true));
                break;
            case kToEntity: {
                Entity* quarry = Body(goal, vec3(0.0f, 0.0f, 3.0f));
                unit.navigation->targetEntity.Set(quarry);
                unit.root->AddChild(new NavCore::MoveToEntityAction(vec3(), false, true, false, true, quarry));
                break;
            }
            case kPathTo:
                unit.root->AddChild(new NavCore::PathToPointAction(true, goal));
                break;
            case kRecovery: {
                const Attribute* allow = CoNavigation::GetAttributeList().FindByName("AllowTeleportBackToPath");
                allow->SetAny(unit.navigation, Any::Make(false));
                unit.root->AddChild(new NavCore::GetBackOnPathAction(goal));
                break;
            }
        }
        units.push_back(std::move(unit));
    }

    // Every unit's think, then the apply step of those that asked.
    void Tick() {
        for (Unit& unit : units) {
            unit.navigation->taskRequested = false;
            if (MovementPath* path = unit.navigation->currentPath)
                path->UpdatePosition(unit.entity->GetCoTransform()->GetAbsPosition());
            unit.root->Tick(kStep);
        }
        for (Unit& unit : units) {
            if (!unit.navigation->taskRequested)
                continue;
            Action* leading = unit.root->FirstLiveChild();
            if (leading != nullptr && leading->GetStatus() == Action::InProgress)
                NavCore::MovementAction::ApplyPendingMovement(leading, kStep);
        }
    }
    // Ends Game ticks (no thinking) until every path-to move follows its
    // route; false when one never comes.
    bool AwaitRoutes() {
        for (int t = 0; t < 400; ++t) {
            bool all = true;
            for (const Unit& unit : units) {
                const auto* move = RTTICast<NavCore::PathToPointAction>(unit.root->FirstLiveChild());
                all = all && (move == nullptr || (move->path != nullptr && !move->awaitingRoute));
            }
            if (all)
                return true;
            Tick();
            EndTick();
        }
        return false;
    }

    struct Unit {
        Entity* entity = nullptr;
        CoNavigation* navigation = nullptr;
        std::unique_ptr<Action> root;
    };
    bench::NavBenchLevel& m_level;
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("MovesBench")};
    std::vector<Unit> units;
    int count = 0;
};

// args: units, kind.
void MovesTick(benchmark::State& state) {
    if (!Level().level.ok) {
        state.SkipWithError("the level cannot be generated");
        return;
    }
    MovesBench bench;
    const auto kind = MoveKind(state.range(1));
    for (int i = 0; i < int(state.range(0)); ++i)
        bench.AddUnit(kind, i);
    if (!bench.AwaitRoutes()) {
        state.SkipWithError("a route never came");
        return;
    }
    for (int i = 0; i < 40; ++i)
        bench.Tick();  // past the first probes and their children
    int64_t blocks = 0;
    int64_t ticks = 0;
    {
        bench::CountedBlocks counted;
        for (auto _ : state) {
            bench.Tick();
            ++ticks;
        }
        blocks = counted.Blocks();
    }
    state.counters["allocs/tick"] = double(blocks) / double(ticks > 0 ? ticks : 1);
    state.counters["unit-ticks"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(MovesTick)
    ->ArgNames({"units", "kind"})
    ->ArgsProduct({{100, 500}, {kEmpty, kToPoint, kToEntity, kPathTo, kRecovery}})
    ->Unit(benchmark::kMicrosecond);

// The searches the path-to moves wait for, apart: 100 units from their
// requests to their routes (with the first details asked for), per batch.
void RouteSearches(benchmark::State& state) {
    if (!Level().level.ok) {
        state.SkipWithError("the level cannot be generated");
        return;
    }
    for (auto _ : state) {
        MovesBench bench;
        for (int i = 0; i < 100; ++i)
            bench.AddUnit(kPathTo, i);
        if (!bench.AwaitRoutes()) {
            state.SkipWithError("a route never came");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(RouteSearches)->Unit(benchmark::kMillisecond);

}  // namespace
