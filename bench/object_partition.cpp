// Radius queries over 10k entities: the entity partition (and its grid on
// its own) beside a brute-force scan of the same points.
#include <benchmark/benchmark.h>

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

struct Scene {
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("PartitionBench")};
    EntityPartition partition{vec3(), kSide};
    std::vector<vec3> points;
    std::vector<vec3> centres;

    Scene() {
        RandomGenerator random;
        random.Seed(7);
        auto draw = [&] { return random.FloatInRange(-0.5f * kSide, 0.5f * kSide); };
        for (int i = 0; i < kEntities; ++i) {
            const vec3 p(draw(), 0.0f, draw());
            points.push_back(p);
            Entity* entity = Entity::Create(Name::Intern("E"), &world, &domain);
            CoTransform* transform = new CoTransform;
            entity->AddComponent(transform);
            transform->SetAbsPosition(p);
            partition.Insert(*entity);
        }
        for (int i = 0; i < kCentres; ++i)
            centres.emplace_back(draw(), 0.0f, draw());
    }
    ~Scene() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
};

Scene& GetScene() {
    static Scene* scene = new Scene;  // kept to the end: the entities' teardown is not measured
    return *scene;
}

void BM_PartitionQueryRect(benchmark::State& state) {
    Scene& scene = GetScene();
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
    Scene& scene = GetScene();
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
    Scene& scene = GetScene();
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

}  // namespace
}  // namespace Yx
