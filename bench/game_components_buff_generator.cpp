// The buff generator's tick: one generator of radius 10 among 100 entities,
// ten of which cross its edge each tick (a left report, a persistent
// instance removed, an entered report, one added, and every fade), beside
// the floor: the same moves and a plain query of the same radius run by
// EntityPartition::FindEntitiesNear without a listener.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/combat/co_damageable.h"
#include "game/components/co_buff_generator.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

constexpr int kEntities = 100;
constexpr int kCrossing = 10;
constexpr float kRadius = 10.0f;
constexpr float kStep = 1.0f / 30.0f;

class GeneratorBenchWorld : public SimWorld {
public:
    GeneratorBenchWorld() : SimWorld(WORLD_Game) {}
    ~GeneratorBenchWorld() override { DestroyAllEntities(); }
};

// Entities on rays around the origin: the first half inside, the rest
// outside; each tick one group of ten swaps sides across the edge.
struct GeneratorScene {
    GeneratorScene() {
        Rs_Init();
        Rs_Descriptor& type = Buff::StaticRsDescriptor();
        auto* templ = static_cast<Buff*>(type.manager->CreateObject(type));
        templ->lastsForever = true;
        buff = RsRef<Buff>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, templ))));
        partition = world.GetOrCreateEntityPartition(vec3(), 16, 4.0f);
        for (int i = 0; i < kEntities; ++i) {
            Entity* entity = Entity::Create(Name::Intern("BenchUnit"), &world, &domain);
            entity->AddComponent(new CoTransform());
            entity->AddComponent(new CoDamageable());
            AddBuffAggregator(*entity);
            entities.push_back(entity);
            inside.push_back(i < kEntities / 2);
            Place(i, inside.back() ? kRadius - 1.0f : kRadius + 1.0f);
            partition->Insert(*entity);
        }
        Entity* source = Entity::Create(Name::Intern("BenchGenerator"), &world, &domain);
        source->AddComponent(new CoTransform());
        generator = new CoBuffGenerator;
        source->AddComponent(generator);
        generator->SetRadiusOfEffect(kRadius);
        generator->SetBuff(buff);
        generator->SetActive(true);
        partition->Insert(*source);
        partition->Update(nullptr);
    }
    ~GeneratorScene() {
        generator->ReleaseAffectedEntities();
        for (Entity* entity : entities)
            partition->Remove(*entity);
        world.DestroyAllEntities();
        Rs_Shutdown();
    }
    void Place(int i, float distance) {
        const float angle = float(i) * 0.0628f;
        entities[size_t(i)]->GetCoTransform()->SetAbsPosition(
            vec3(distance * std::cos(angle), 0.0f, distance * std::sin(angle)));
    }
    // Ten entities cross the edge, five each way (those with i % 10 equal
    // to the tick's), so that half stay inside.
    void Move(int tick) {
        for (int i = tick % kCrossing; i < kEntities; i += kCrossing) {
            inside[size_t(i)] = !inside[size_t(i)];
            Place(i, inside[size_t(i)] ? kRadius - 1.0f : kRadius + 1.0f);
        }
        partition->Update(nullptr);
    }

    GeneratorBenchWorld world;
    Domain domain{Name::Intern("BenchGenerators")};
    RsRef<Buff> buff;
    EntityPartition* partition = nullptr;
    CoBuffGenerator* generator = nullptr;
    std::vector<Entity*> entities;
    std::vector<bool> inside;
};

void BM_GeneratorTick(benchmark::State& s) {
    GeneratorScene scene;
    int tick = 0;
    for (auto _ : s) {
        scene.Move(tick++);
        scene.generator->Tick(kStep);
    }
    s.counters["affected"] = double(scene.generator->Affected().Count());
    s.counters["found"] = double(scene.generator->Query() != nullptr ? scene.generator->Query()->results.Count() : 0);
}
BENCHMARK(BM_GeneratorTick)->Unit(benchmark::kMicrosecond);

// The floor: the same moves and a plain query without a listener.
void BM_PlainQuery(benchmark::State& s) {
    GeneratorScene scene;
    scene.generator->SetActive(false);
    PartitionQuery query(vec3(), 0, kRadius, "BenchFloor", 27, 0);
    int tick = 0;
    for (auto _ : s) {
        scene.Move(tick++);
        EntityPartition::FindEntitiesNear(query, scene.partition);
        benchmark::DoNotOptimize(query.results.Count());
    }
}
BENCHMARK(BM_PlainQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
