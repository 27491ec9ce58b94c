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
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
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

constexpr int kCharacters = 200;
constexpr int kTicks = 600;
constexpr float kTick = 1.0f / 30.0f;
constexpr int kLeg = 60;  // ticks between two turns
constexpr int kSamples = 65;
constexpr float kRadius = 0.4f;
constexpr float kHalfSegment = 0.5f;

// The tile's heights, 64 m square from (-32, -32), gentle hills.
const std::vector<float>& Heights() {
    static const std::vector<float> heights = [] {
        std::vector<float> h(size_t(kSamples) * kSamples);
        for (int z = 0; z < kSamples; ++z)
            for (int x = 0; x < kSamples; ++x)
                h[size_t(z) * kSamples + size_t(x)] = 0.6f * std::sin(float(x) * 0.21f) * std::cos(float(z) * 0.17f);
        return h;
    }();
    return heights;
}

class BenchHeightField final : public PkSampledHeightFieldShape {
public:
    static Settings Make() {
        Settings s;
        s.xResolution = kSamples;
        s.zResolution = kSamples;
        s.minHeight = -1.0f;
        s.maxHeight = 1.0f;
        return s;
    }
    BenchHeightField() : PkSampledHeightFieldShape(Make()) {}
    float HeightAtSample(int x, int z) const override { return Heights()[size_t(z) * kSamples + size_t(x)]; }
};

vec3 CrateCentre(int i) { return vec3(float(i % 4) * 12.0f - 18.0f, 1.0f, float(i / 4) * 12.0f - 18.0f); }
vec3 Start(int i) { return vec3(float(i % 20) * 2.5f - 25.0f, 1.6f, float(i / 20) * 3.0f - 15.0f); }
vec3 Walk(int i) { return vec3(i % 3 == 0 ? -3.0f : 2.5f, 0.0f, float(i % 5) - 2.0f); }

void StartWorker(void*) { InitThreadPhysicsMemory(); }
void EndWorker(void*) { ReleaseThreadPhysicsMemory(); }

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

struct Walker {
    static void Run(Walker* w, TaskDispatcher::ThreadTask*) { w->proxy->Advance(true, w->start, w->info, w->cast); }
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
    TaskInstance<Walker> task{this, &Run, &Complete};
};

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
            PkCapsuleShape* shape = PkCapsuleShape::Create(vec3(0, -kHalfSegment, 0), vec3(0, kHalfSegment, 0), kRadius);
            w->phantom = PkShapePhantom::Create(PkPhantomType::SimpleShape, shape, Transform{Start(i), quat()}, 0);
            shape->RemoveReference();
            kit.AddObject(w->phantom);
            PkCharacterProxyInfo info;
            info.position = Start(i);
            info.shapePhantom = w->phantom;
            info.maxSlope = 0.785398f;
            info.characterMass = 100.0f;
            w->proxy = YxCharacterProxy::Create(info, kTick, physics, &w->owner);
            w->listener = std::make_unique<CharacterListener>(*w->proxy, w->owner, world.get());
            w->info.deltaTime = kTick;
            w->info.invDeltaTime = 1.0f / kTick;
            walkers[size_t(i)] = std::move(w);
        }
    }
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
        physics->LockCriticalOperations();
        for (int i = 0; i < kCharacters; ++i) {
            Walker& w = *walkers[size_t(i)];
            w.owner.velocity = Walk(i) * sign + vec3(0.0f, -2.0f, 0.0f);
            w.proxy->SetVelocity(w.owner.velocity);
            w.proxy->skipCastsOnSmallSteps = skipEverySecond && ticks % 2 == 0;
            dispatcher.AddTask(&w.task);
        }
        dispatcher.Wait(true);
        physics->UnlockCriticalOperations();
        for (auto& w : walkers)
            w->listener->Dispatch();
    }

    Domain domain{Name::Intern("ProxyBench")};
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    std::vector<std::unique_ptr<Walker>> walkers;
    int ticks = 0;
};

void RunProxies(benchmark::State& state, bool skipEverySecond) {
    const int workers = int(state.range(0));
    ThreadPool pool("Proxies", workers, &StartWorker, &EndWorker);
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
        supported = 0;
        fell = 0;
        height = 0.0f;
        for (auto& w : scene.walkers) {
            supported += w->proxy->supportedState == YxCharacterProxy::kSupported;
            height += w->proxy->newPosition.y / float(kCharacters);
            fell += w->proxy->newPosition.y < -2.0f;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kTicks);
    state.counters["supported"] = supported;
    state.counters["fell"] = fell;
    state.counters["meanHeight"] = height;
}

void BM_Proxies600Ticks(benchmark::State& state) { RunProxies(state, false); }
BENCHMARK(BM_Proxies600Ticks)->Arg(0)->Arg(2)->ArgName("workers")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Proxies600TicksSkipCastsEverySecondTick(benchmark::State& state) { RunProxies(state, true); }
BENCHMARK(BM_Proxies600TicksSkipCastsEverySecondTick)
    ->Arg(2)
    ->ArgName("workers")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The library's kinematic character controller over the same tile and crates.
struct LibraryScene {
    LibraryScene()
        : terrain(kSamples, kSamples, Heights().data(), 1.0f, -1.0f, 1.0f, 1, PHY_FLOAT, false),
          capsule(kRadius, 2.0f * kHalfSegment) {
        world.getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        // The terrain shape is centred on its box: its middle at (0, 0, 0)
        // of a tile from (-32, -32) with heights in [-1, 1].
        addFixed(&terrain, btVector3(0, 0, 0));
        for (int i = 0; i < 16; ++i) {
            const vec3 c = CrateCentre(i);
            addFixed(&crate, btVector3(c.x, c.y, c.z));
        }
        for (int i = 0; i < kCharacters; ++i) {
            auto* ghost = new btPairCachingGhostObject();
            const vec3 at = Start(i);
            ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
            ghost->setCollisionShape(&capsule);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            world.addCollisionObject(ghost, btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            ghosts.emplace_back(ghost);
            controllers.emplace_back(new btKinematicCharacterController(ghost, &capsule, 0.0f, btVector3(0, 1, 0)));
            controllers.back()->setMaxSlope(0.785398f);
        }
    }
    ~LibraryScene() {
        controllers.clear();
        for (auto& ghost : ghosts)
            world.removeCollisionObject(ghost.get());
        for (auto& body : fixed)
            world.removeCollisionObject(body.get());
    }
    void addFixed(btCollisionShape* shape, const btVector3& at) {
        auto* body = new btCollisionObject();
        body->setCollisionShape(shape);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        world.addCollisionObject(body, btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        fixed.emplace_back(body);
    }

    void Tick() {
        ++ticks;
        const float sign = (ticks / kLeg) % 2 == 0 ? 1.0f : -1.0f;
        world.performDiscreteCollisionDetection();
        for (int i = 0; i < kCharacters; ++i) {
            const vec3 v = Walk(i) * (sign * kTick);
            controllers[size_t(i)]->setWalkDirection(btVector3(v.x, v.y, v.z));
            controllers[size_t(i)]->updateAction(&world, kTick);
        }
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadPhase;
    btCollisionWorld world{&dispatcher, &broadPhase, &configuration};
    btGhostPairCallback ghostPairs;
    btHeightfieldTerrainShape terrain;
    btBoxShape crate{btVector3(1, 1, 1)};
    btCapsuleShape capsule;
    std::vector<std::unique_ptr<btCollisionObject>> fixed;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
    int ticks = 0;
};

void BM_LibraryCharacterControllers600Ticks(benchmark::State& state) {
    int grounded = 0;
    int fell = 0;
    float height = 0.0f;
    for (auto _ : state) {
        LibraryScene scene;
        for (int t = 0; t < kTicks; ++t)
            scene.Tick();
        grounded = 0;
        fell = 0;
        height = 0.0f;
        for (size_t i = 0; i < scene.controllers.size(); ++i) {
            grounded += scene.controllers[i]->onGround();
            const float y = float(scene.ghosts[i]->getWorldTransform().getOrigin().y());
            height += y / float(kCharacters);
            fell += y < -2.0f;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kTicks);
    state.counters["grounded"] = grounded;
    state.counters["fell"] = fell;
    state.counters["meanHeight"] = height;
}
BENCHMARK(BM_LibraryCharacterControllers600Ticks)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
