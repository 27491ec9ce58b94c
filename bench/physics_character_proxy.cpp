// 200 character proxies walking over a heightfield tile among fixed crates
// for 600 ticks: each tick sets every proxy's velocity, integrates them on a
// pool of two workers (or the calling thread alone) with the kit world
// locked, then runs their completions (phantom move, pushes) in order. The
// same scene with skipCastsOnSmallSteps on every second tick. Beside them,
// the collision library's kinematic character controller: 200 capsule
// ghosts of the same size (step height 0) over the same heightfield and
// crates, one tick being every controller's update and the world's
// collision pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/name.h"
#include "core/task_dispatcher.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics_character_bench_scene.h"
#include "physics/character/character_listener.h"
#include "physics/character/character_proxy_owner.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace {

using namespace Yx;

using namespace character_bench;

void StartWorker(void*) { InitThreadPhysicsMemory(); }
void EndWorker(void*) { ReleaseThreadPhysicsMemory(); }

// Answers the proxy's questions about its owner with constants, apart from the entity and the
// velocity. ProxyScene::Tick stores the velocity before it adds the walker's task, so a run reads
// the value of its own tick.
class BenchOwner final : public CharacterProxyOwner {
public:
    Entity* GetOwnerEntity() const override { return entity; }
    const char* GetOwnerName() const override { return "Walker"; }
    bool IsImmovable() const override { return false; }
    float GetImmovableThreshold() const override { return 0.0f; }
    float GetResistStrength() const override { return 5000.0f; }
    vec3 GetRequestedVelocity() const override { return velocity; }
    float GetMass() const override { return 100.0f; }
    bool IsDescending() const override { return false; }
    Entity* entity = nullptr;
    vec3 velocity;
};

// Everything one task touches for one character: proxy, collectors, step info and owner. Each
// walker has its own set, so parallel runs do not share these buffers.
struct Walker {
    // The parallel half of the step. It leaves the phantom's move to Complete, so the phantoms
    // that other runs may query stay put until then.
    static void Run(Walker* w, TaskDispatcher::ThreadTask*) { w->proxy->Advance(true, w->start, w->info, w->cast); }
    // The serial half: the phantom is brought to the proxy's new position first, and then the
    // surface interactions are queued with gravity along -y.
    static void Complete(Walker* w, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        w->proxy->SyncPhantomPosition();
        w->proxy->QueueSurfaceInteractions(vec3(0.0f, -9.8f, 0.0f));
    }
    BenchOwner owner;
    PkShapePhantom* phantom = nullptr;
    YxCharacterProxy* proxy = nullptr;
    std::unique_ptr<CharacterListener> listener;
    PkAllCdPointCollector start;
    PkAllCdPointCollector cast;
    CharacterProxyStepInfo info;
    // The task keeps the address of its walker, so a Walker must not be moved or copied once
    // built. It is also the last member, constructed after the fields its callbacks use.
    TaskInstance<Walker> task{this, &Run, &Complete};
};

// Holds the worlds and walkers of one benchmark iteration. A fresh scene per iteration puts every
// proxy back at its start and the tick count back to 0.
struct ProxyScene {
    ProxyScene() {
        static const bool started = [] {
            SetMainThreadId(OsCurrentThreadId());
            StartPhysicsKit(false);
            PhysicsSystem::Init();
            return true;
        }();
        (void)started;
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        PkWorld& kit = *physics->GetKitWorld();
        // Takes over the caller's reference to the shape and hands the finished body to the kit
        // world. Both local references are dropped, but each after the object has been passed on.
        auto addFixed = [&kit](PkShape* shape, const vec3& at) {
            PkRigidBodyDesc desc;
            desc.shape = shape;
            desc.motionType = PkMotionType::Fixed;
            desc.transform = Transform{at, quat()};
            PkRigidBody* body = PkRigidBody::Create(desc);
            shape->RemoveReference();
            kit.AddObject(body);
            body->RemoveReference();
        };
        addFixed(new BenchHeightField, vec3(-32.0f, 0.0f, -32.0f));
        for (int i = 0; i < 16; ++i)
            addFixed(PkBoxShape::Create(vec3(1, 1, 1), 0.0f), CrateCentre(i));
        walkers.resize(kCharacters);
        for (int i = 0; i < kCharacters; ++i) {
            auto w = std::make_unique<Walker>();
            w->owner.entity = Entity::Create(Name::Intern("Walker"), world.get(), &domain);
            // The segment is centred on the shape's origin, so the phantom's position is the
            // middle of the capsule, kHalfSegment + kRadius above its lowest point.
            PkCapsuleShape* shape = PkCapsuleShape::Create(vec3(0, -kHalfSegment, 0), vec3(0, kHalfSegment, 0), kRadius);
            // The reference from Create is kept by the walker and released in the destructor,
            // unlike the shape's, which is dropped at once.
            w->phantom = PkShapePhantom::Create(PkPhantomType::SimpleShape, shape, Transform{Start(i), quat()}, 0);
            shape->RemoveReference();
            kit.AddObject(w->phantom);
            PkCharacterProxyInfo info;
            info.position = Start(i);
            info.shapePhantom = w->phantom;
            // 45 degrees in radians.
            info.maxSlope = 0.785398f;
            info.characterMass = 100.0f;
            // The proxy gets the address of the owner inside the walker. Moving the unique_ptr
            // into the vector later does not move the Walker itself, so the address stays good.
            w->proxy = YxCharacterProxy::Create(info, kTick, physics, &w->owner);
            // Built from the proxy and the owner, so it comes after both and must go before the
            // proxy is destroyed.
            w->listener = std::make_unique<CharacterListener>(*w->proxy, w->owner, world.get());
            w->info.deltaTime = kTick;
            // Has to stay the reciprocal of deltaTime. Both are set once, as every tick has the
            // same length.
            w->info.invDeltaTime = 1.0f / kTick;
            walkers[size_t(i)] = std::move(w);
        }
    }
    // Takes each walker down in reverse order of its making: contacts, listener, proxy, and then
    // the phantom, which leaves the kit world before its last local reference is dropped. Entities
    // follow once no proxy or listener refers to them.
    ~ProxyScene() {
        for (auto& w : walkers) {
            w->proxy->ClearContacts();
            w->listener.reset();
            DestroyCharacterProxy(w->proxy);
            physics->GetKitWorld()->RemoveObject(w->phantom);
            w->phantom->RemoveReference();
        }
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }

    void Tick(TaskDispatcher& dispatcher, bool skipEverySecond) {
        ++ticks;
        const float sign = (ticks / kLeg) % 2 == 0 ? 1.0f : -1.0f;
        // Taken before the loop because a task may start as soon as it is added. For the same
        // reason the walker's velocity and flags are written before its AddTask.
        physics->LockCriticalOperations();
        for (int i = 0; i < kCharacters; ++i) {
            Walker& w = *walkers[size_t(i)];
            // The velocity is built afresh each tick, so falling speed does not add up. The
            // constant 2 units per second downwards keeps a walker pressed to the ground on
            // slopes.
            w.owner.velocity = Walk(i) * sign + vec3(0.0f, -2.0f, 0.0f);
            w.proxy->SetVelocity(w.owner.velocity);
            // With the option on, ticks 2, 4, 6 and so on skip the casts, and odd ticks make them.
            w.proxy->skipCastsOnSmallSteps = skipEverySecond && ticks % 2 == 0;
            dispatcher.AddTask(&w.task);
        }
        // Waits for the runs and the completions together, so the phantoms are moved while the kit
        // world is still locked.
        dispatcher.Wait(true);
        physics->UnlockCriticalOperations();
        // What the listeners gathered is dispatched after the unlock, on the calling thread and in
        // walker order.
        for (auto& w : walkers)
            w->listener->Dispatch();
    }

    // Outlives the world and the walkers, as members are destroyed in reverse order of
    // declaration.
    Domain domain{Name::Intern("ProxyBench")};
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    // Held by pointer because tasks and proxies keep addresses inside a Walker.
    std::vector<std::unique_ptr<Walker>> walkers;
    int ticks = 0;
};

// Shared body of both proxy benchmarks; the flag is the one difference between them.
void RunProxies(benchmark::State& state, bool skipEverySecond) {
    const int workers = int(state.range(0));
    ThreadPool pool("Proxies", workers, &StartWorker, &EndWorker);
    // With 0 workers the pool is left unstarted, and the tasks run on the calling thread inside
    // the dispatcher.
    if (workers > 0)
        pool.Start();
    TaskDispatcher dispatcher(0, 0, &pool, 16);
    int supported = 0;
    int fell = 0;
    float height = 0.0f;
    for (auto _ : state) {
        ProxyScene scene;
        for (int t = 0; t < kTicks; ++t)
            scene.Tick(dispatcher, skipEverySecond);
        // Cleared per iteration, so the counters show the last scene's end state: proxies
        // supported, proxies below y = -2, and the mean height.
        supported = 0;
        fell = 0;
        height = 0.0f;
        for (auto& w : scene.walkers) {
            supported += w->proxy->supportedState == YxCharacterProxy::kSupported;
            height += w->proxy->newPosition.y / float(kCharacters);
            fell += w->proxy->newPosition.y < -2.0f;
        }
    }
    // One item is one proxy for one tick, so the rate can be set beside that of the controller
    // benchmark.
    state.SetItemsProcessed(state.iterations() * kCharacters * kTicks);
    state.counters["supported"] = supported;
    state.counters["fell"] = fell;
    state.counters["meanHeight"] = height;
}

void BM_Proxies600Ticks(benchmark::State& state) { RunProxies(state, false); }
BENCHMARK(BM_Proxies600Ticks)->Arg(0)->Arg(2)->ArgName("workers")->UseRealTime()->Unit(benchmark::kMillisecond);

// Run with two workers only, to be compared with the two-worker row of BM_Proxies600Ticks.
void BM_Proxies600TicksSkipCastsEverySecondTick(benchmark::State& state) { RunProxies(state, true); }
BENCHMARK(BM_Proxies600TicksSkipCastsEverySecondTick)
    ->Arg(2)
    ->ArgName("workers")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_LibraryCharacterControllers600Ticks(benchmark::State& state) { RunLibrary(state); }
BENCHMARK(BM_LibraryCharacterControllers600Ticks)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
