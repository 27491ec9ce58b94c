// Radius queries over 10k entities: the entity partition (and its grid on
// its own) beside a brute-force scan of the same points; inserts and a
// domain's teardown at several sizes.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "core/random_generator.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_world.h"
#include "object/entity/partition_grid.h"

namespace Yx {
namespace {

constexpr int kEntities = 10000;
constexpr float kSide = 1024.0f;
constexpr float kRadius = 20.0f;
constexpr int kCentres = 256;

// An entity with a transform at p, or null when the world has no handle
// left for it.
Entity* CreatePlaced(EntityWorld& world, Domain& domain, const vec3& p) {
    Entity* entity = Entity::Create(Name::Intern("E"), &world, &domain);
    if (entity == nullptr)
        return nullptr;
    CoTransform* transform = new CoTransform;
    entity->AddComponent(transform);
    transform->SetAbsPosition(p);
    return entity;
}

// The scene's points and query centres, without entities.
struct Points {
    std::vector<vec3> points;
    std::vector<vec3> centres;

    Points() {
        RandomGenerator random;
        random.Seed(7);
        auto draw = [&] { return random.FloatInRange(-0.5f * kSide, 0.5f * kSide); };
        for (int i = 0; i < kEntities; ++i)
            points.emplace_back(draw(), 0.0f, draw());
        for (int i = 0; i < kCentres; ++i)
            centres.emplace_back(draw(), 0.0f, draw());
    }
};

// The points as entities in a partition. Each benchmark makes its own and
// tears it down at its end, so no row holds handles another row needs.
struct Scene : Points {
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("PartitionBench")};
    EntityPartition partition{vec3(), kSide};
    bool complete = true;  // false: an entity could not be made

    Scene() {
        for (const vec3& p : points) {
            Entity* entity = CreatePlaced(world, domain, p);
            if (entity == nullptr) {
                complete = false;
                return;
            }
            partition.Insert(*entity);
        }
    }
    ~Scene() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
};

void BM_PartitionQueryRect(benchmark::State& state) {
    Scene scene;
    if (!scene.complete) {
        state.SkipWithError("no entity handle left for the scene");
        return;
    }
    Array<Entity*> found;
    size_t i = 0;
    for (auto _ : state) {
        found.ClearKeepStorage();
        scene.partition.QueryRect(scene.centres[i++ % kCentres], kRadius, found, 0, false);
        benchmark::DoNotOptimize(found.Data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PartitionQueryRect);

void BM_PartitionGridQuery(benchmark::State& state) {
    const Points scene;
    PartitionGrid grid(vec3(), kSide);
    for (int i = 0; i < kEntities; ++i)
        grid.Add(uint32_t(i), grid.ToPoint(scene.points[i]), 0);
    Array<uint32_t> found;
    size_t i = 0;
    for (auto _ : state) {
        found.ClearKeepStorage();
        grid.Query(grid.ToPoint(scene.centres[i++ % kCentres]), PartitionGrid::RadiusToFixed(kRadius), found);
        benchmark::DoNotOptimize(found.Data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PartitionGridQuery);

void BM_BruteForceScan(benchmark::State& state) {
    const Points scene;
    std::vector<int> found;
    size_t i = 0;
    const float r2 = kRadius * kRadius;
    for (auto _ : state) {
        found.clear();
        const vec3& c = scene.centres[i++ % kCentres];
        for (int k = 0; k < kEntities; ++k) {
            const vec3& p = scene.points[k];
            const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
            if (dx * dx + dy * dy + dz * dz <= r2)
                found.push_back(k);
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceScan);

// Inserting n entities into an empty partition, per insert: a row per size
// shows whether the cost stays flat as the partition fills.
struct Population {
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("PartitionInsertBench")};
    std::vector<Entity*> entities;

    explicit Population(int count) {
        RandomGenerator random;
        random.Seed(11);
        for (int i = 0; i < count; ++i) {
            const float x = random.FloatInRange(-0.5f * kSide, 0.5f * kSide);
            const float z = random.FloatInRange(-0.5f * kSide, 0.5f * kSide);
            Entity* entity = CreatePlaced(world, domain, vec3(x, 0.0f, z));
            if (entity == nullptr)
                return;
            entities.push_back(entity);
        }
    }
    ~Population() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    // False (the row skipped) when fewer than count entities could be made.
    bool Complete(benchmark::State& state) const {
        if (entities.size() == size_t(state.range(0)))
            return true;
        state.SkipWithError("no entity handle left for the population");
        return false;
    }
};

void BM_PartitionInsert(benchmark::State& state) {
    Population population(int(state.range(0)));
    if (!population.Complete(state))
        return;
    std::optional<EntityPartition> partition;
    for (auto _ : state) {
        state.PauseTiming();  // the previous partition's teardown is not measured
        partition.emplace(vec3(), kSide);
        state.ResumeTiming();
        for (Entity* entity : population.entities)
            partition->Insert(*entity);
        benchmark::DoNotOptimize(partition->Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PartitionInsert)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same inserts while the partition is suspended, applied by Update.
void BM_PartitionQueuedInsert(benchmark::State& state) {
    Population population(int(state.range(0)));
    if (!population.Complete(state))
        return;
    std::optional<EntityPartition> partition;
    for (auto _ : state) {
        state.PauseTiming();
        partition.emplace(vec3(), kSide);
        state.ResumeTiming();
        partition->Suspend();
        for (Entity* entity : population.entities)
            partition->Insert(*entity);
        partition->Resume();
        partition->Update(nullptr);
        benchmark::DoNotOptimize(partition->Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PartitionQueuedInsert)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// Destroying every entity of one domain one by one (each leaves the domain's
// list as it goes), per entity: a row per size.
void BM_DomainDestroyEach(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        EntityWorld world{WORLD_Game};
        Domain domain{Name::Intern("DestroyBench")};
        std::vector<Entity*> entities;
        for (int i = 0; i < count; ++i) {
            Entity* entity = Entity::Create(Name::Intern("E"), &world, &domain);
            if (entity == nullptr)
                break;
            entities.push_back(entity);
        }
        state.ResumeTiming();
        if (entities.size() != size_t(count)) {
            state.SkipWithError("no entity handle left for the domain");
            domain.DestroyEntities();
            world.ProcessDestroyList();
            break;
        }
        for (Entity* entity : entities)
            entity->Destroy();
        world.ProcessDestroyList();
        benchmark::DoNotOptimize(domain.Entities().Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DomainDestroyEach)->Arg(32768)->Arg(131072)->Arg(262144)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
