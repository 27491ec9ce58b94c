// A ray queue of 1,000 rays cast on a worker of a one-worker pool and
// completed on the main thread, beside the same rays cast one by one on the
// main thread, in a scene of 2,000 boxes owned by entities.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/random_generator.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "physics/world/raycast_queue.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"

namespace {

using namespace Yx;

constexpr int kBodies = 2000;
constexpr int kRays = 1000;

// Boxes on a 40 x 50 grid, five to an owner, and rays from near the
// middle out across them.
struct Scene {
    Scene() {
        SetMainThreadId(OsCurrentThreadId());
        StartPhysicsKit(false);
        PhysicsSystem::Init();
        world = std::make_unique<KitPhysicsWorld>(0, Box3(vec3(-300, -300, -300), vec3(300, 300, 300)), 1);
        entities = std::make_unique<EntityWorld>(WORLD_Game);
        PkBoxShape* shape = PkBoxShape::Create(vec3(1.0f, 2.0f, 1.0f), 0.0f);
        for (int i = 0; i < kBodies; ++i) {
            if (i % 5 == 0) {
                owners.push_back(new Component);
                Entity::Create(Name::Intern("Crate"), entities.get(), &domain)->AddComponent(owners.back());
            }
            PkRigidBodyDesc desc;
            desc.shape = shape;
            desc.motionType = PkMotionType::Fixed;
            desc.transform.position =
                vec3(-120.0f + 6.0f * float(i % 40), float(i % 7), -150.0f + 6.0f * float(i / 40));
            PkRigidBody* body = PkRigidBody::Create(desc);
            body->SetUserData(reinterpret_cast<uintptr_t>(owners.back()));
            world->GetKitWorld()->AddObject(body);
            body->RemoveReference();
        }
        shape->RemoveReference();
        RandomGenerator seq;
        seq.Seed(4321);
        for (int i = 0; i < kRays; ++i) {
            starts.PushBack(vec3(seq.FloatInRange(-40, 40), 3.0f, seq.FloatInRange(-40, 40)));
            ends.PushBack(vec3(seq.FloatInRange(-120, 120), seq.FloatInRange(0, 6), seq.FloatInRange(-120, 120)));
        }
    }

    Domain domain{Name::Intern("Bench")};
    std::unique_ptr<EntityWorld> entities;
    std::vector<Component*> owners;
    std::unique_ptr<KitPhysicsWorld> world;
    Array<vec3> starts{kMEMTAG_PhysicsRuntime};
    Array<vec3> ends{kMEMTAG_PhysicsRuntime};
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

void StartWorker(void*) { InitThreadPhysicsMemory(); }
void EndWorker(void*) { ReleaseThreadPhysicsMemory(); }

// Fill, submit, and collect at the pass's wait: one iteration per batch.
void BM_RaycastQueueOnAWorker(benchmark::State& state) {
    Scene& scene = GetScene();
    ThreadPool pool("Sim", 1, &StartWorker, &EndWorker);
    pool.Start();
    TaskDispatcher dispatcher(0, 0, &pool, 1);
    RaycastQueue queue(scene.world.get());
    for (auto _ : state) {
        queue.Clear();
        queue.SetRays(scene.starts, scene.ends, EntityRef());
        queue.query = 0;
        queue.Submit(&dispatcher);
        dispatcher.Wait(true);
        benchmark::DoNotOptimize(queue.results[0].Data());
    }
    queue.Clear();
    pool.Shutdown();
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_RaycastQueueOnAWorker)->UseRealTime();

// The same rays, each cast on its own on the main thread.
void BM_RaysOneByOneOnTheMainThread(benchmark::State& state) {
    Scene& scene = GetScene();
    RayHit hit;
    for (auto _ : state) {
        for (int i = 0; i < kRays; ++i) {
            hit.entity.Reset();
            benchmark::DoNotOptimize(scene.world->CastRay(scene.starts[i], scene.ends[i], &hit, 1, 0));
        }
    }
    hit.entity.Reset();
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_RaysOneByOneOnTheMainThread)->UseRealTime();

}  // namespace
