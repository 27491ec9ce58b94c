// Entities in a simulation world and message delivery, beside the usual
// standard-library forms: objects in unique_ptrs found through an
// unordered_map of ids, and shared_ptr messages handed to std::function
// handlers. The entity rows report the bytes a population holds per entity
// (the engine's: its allocator's blocks in use with their headers; the
// peer's: the C heap's chunks).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bench_smoke.h"
#include "core/memory.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/message.h"
#include "object/reflection/rtti_define.h"
#include "object/script/co_script.h"
#include "sim/sim_world.h"

namespace Yx {

class BenchComponent : public Component {
    YX_RTTI_DECLARE(BenchComponent)
public:
    uint32_t received = 0;
    void HandleMessage(Message&) override { ++received; }
};
class BenchMessage : public Message {
    YX_RTTI_DECLARE(BenchMessage)
};
YX_RTTI_DEFINE(BenchComponent, Component)
YX_RTTI_DEFINE(BenchMessage, Message)

namespace {

const int kMessages = bench::SmokeOr(1000000, 1000);

// Rows from 1k to 250k entities: the cost per entity should stay flat.
void EntityCounts(benchmark::internal::Benchmark* bench) {
    bench->ArgName("entities");
    for (int count : {1000, 10000, 100000, 250000})
        bench->Arg(count);
}

// Bytes in use: the engine's blocks with their headers (freed ones its
// allocator keeps for reuse do not count), and the C heap's chunks.
double EngineBytes() { return double(Memory::TotalBytes()); }
double CHeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// Runs the first round untimed (it grows the tables and the heap) and
// reports what the population holds at its peak, per entity: create() makes
// count entities, destroy() takes them all away.
template <class Create, class Destroy>
void RunRounds(benchmark::State& state, int count, double (*inUse)(), Create&& create, Destroy&& destroy) {
    const double before = inUse();
    create();
    state.counters["bytes_per_entity"] = (inUse() - before) / double(count);
    destroy();
    for (auto _ : state) {
        create();
        destroy();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_EntitiesCreateDestroy(benchmark::State& state) {
    SimWorld world(WORLD_Game);
    world.Init();
    Domain domain(Name::Intern("Bench"));
    const Name name = Name::Intern("Unit");
    const int count = int(state.range(0));
    auto create = [&] {
        for (int i = 0; i < count; ++i) {
            Entity* entity = Entity::Create(name, &world, &domain);
            entity->AddComponent(new CoTransform);
            entity->AddComponent(new CoScript);
            entity->AddComponent(new BenchComponent);
        }
    };
    auto destroy = [&] {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    };
    RunRounds(state, count, &EngineBytes, create, destroy);
}
BENCHMARK(BM_EntitiesCreateDestroy)->Apply(EntityCounts)->Unit(benchmark::kMillisecond);

struct StdComponent {
    virtual ~StdComponent() = default;
    virtual void OnAdded() {}
};
struct StdTransform : StdComponent {
    float placement[7] = {0, 0, 0, 0, 0, 0, 1};
};
struct StdScript : StdComponent {};
struct StdOther : StdComponent {};
struct StdEntity {
    uint32_t id;
    std::vector<std::unique_ptr<StdComponent>> components;
};

void BM_StdEntitiesCreateDestroy(benchmark::State& state) {
    std::unordered_map<uint32_t, std::unique_ptr<StdEntity>> entities;
    std::vector<StdComponent*> transforms, scripts, others;
    uint32_t nextId = 0;
    const int count = int(state.range(0));
    auto create = [&] {
        for (int i = 0; i < count; ++i) {
            auto entity = std::make_unique<StdEntity>();
            entity->id = nextId++;
            entity->components.push_back(std::make_unique<StdTransform>());
            transforms.push_back(entity->components.back().get());
            entity->components.push_back(std::make_unique<StdScript>());
            scripts.push_back(entity->components.back().get());
            entity->components.push_back(std::make_unique<StdOther>());
            others.push_back(entity->components.back().get());
            for (auto& component : entity->components)
                component->OnAdded();
            entities.emplace(entity->id, std::move(entity));
        }
    };
    auto destroy = [&] {
        transforms.clear();
        scripts.clear();
        others.clear();
        entities.clear();
    };
    RunRounds(state, count, &CHeapBytes, create, destroy);
}
BENCHMARK(BM_StdEntitiesCreateDestroy)->Apply(EntityCounts)->Unit(benchmark::kMillisecond);

void BM_SendMessage(benchmark::State& state) {
    SimWorld world(WORLD_Game);
    Domain domain(Name::Intern("Bench"));
    Entity* entity = Entity::Create(Name::Intern("Target"), &world, &domain);
    entity->AddComponent(new CoTransform);
    entity->AddComponent(new CoScript);
    BenchComponent* counter = new BenchComponent;
    entity->AddComponent(counter);
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i)
            SendMessage(new BenchMessage, entity);
    }
    benchmark::DoNotOptimize(counter->received);
    state.SetItemsProcessed(state.iterations() * kMessages);
    entity->Destroy();
}
BENCHMARK(BM_SendMessage)->Unit(benchmark::kMillisecond);

struct StdMessage {
    virtual ~StdMessage() = default;
};

void BM_StdSendMessage(benchmark::State& state) {
    uint32_t received = 0;
    std::vector<std::function<void(const StdMessage&)>> handlers;
    for (int h = 0; h < 3; ++h)
        handlers.emplace_back([&received, h](const StdMessage&) { received += h == 2 ? 1 : 0; });
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            std::shared_ptr<StdMessage> message = std::make_shared<StdMessage>();
            for (auto& handler : handlers)
                handler(*message);
        }
    }
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_StdSendMessage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
