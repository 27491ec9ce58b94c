// 500 rigid-body components of one resource (a 1 m crate of 20 kg on the
// debris layer, each with impact effects and so with its listener) dropped
// in a 10 x 10 x 5 stack onto a fixed floor: one tick is the Game world's step update (the
// flush, the kit step, the pull and the listeners' dispatch). Each iteration
// drops the stack anew and runs 60 ticks; time per tick.
//
// Beside it the collision library's own dynamics world with the same boxes,
// masses, gravity, solver iterations and step, stepped once per tick.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "core/thread.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "physics_kit_started.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace {

using namespace Yx;

// Times the same stack of crates in two worlds, one of engine components and one of plain
// btRigidBody objects. Scene builds both worlds in its constructor, and the two benchmarks share
// it through GetScene, so crates stay where the last run left them. An iteration therefore first
// puts them back at StartOf with the clock paused, through Drop or DropPlain, and then steps its
// own world kTicks times. The order of Scene's members and of the steps in its destructor matters,
// because the worlds point at objects that Scene holds.
constexpr int kBodies = 500;
constexpr int kTicks = 60;
constexpr float kMass = 20.0f;
constexpr float kGravity = -16.0f;

// The index runs along x first, then z, then up, with 100 crates to a layer. Crate 237 gets x = 7
// * 1.5 - 7 = 3.5, y = 1 + 2 * 1.5 = 4 and z = 3 * 1.5 - 7 = -2.5. The pitch of 1.5 leaves gaps of
// 0.5 between the 1 m crates.
vec3 StartOf(int i) {
    return vec3(float(i % 10) * 1.5f - 7.0f, 1.0f + float(i / 100) * 1.5f, float((i / 10) % 10) * 1.5f - 7.0f);
}

// A rigid body whose resource is the scene's record.
class BenchRigidBody : public CoPhysicsRigidBody {
public:
    BenchRigidBody(const PhysicsRigidBody* record, const RsRef<PhysicsRigidBody>& ref, uint32_t layer)
        : CoPhysicsRigidBody(ref, layer), m_record(record) {}

protected:
    // Answers with the record given at construction and does not look at the reference. The record
    // is not owned, so it has to outlive the component.
    const PhysicsRigidBody* ResolveResource() const override { return m_record; }

private:
    const PhysicsRigidBody* m_record;
};

struct Scene {
    PhysicsKitStarted kit;

    Scene() {
        hooks = InstallPhysicsComponentHooks();
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        world->Init();

        PkBoxShape* box = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f));
        PkRigidBodyDesc desc;
        desc.shape = box;
        desc.mass = kMass;
        // A solid cube has the moment mass * side * side / 6 about each axis, here 20 / 6 = 3.33.
        // Bullet computes the same for plainBox below.
        desc.localInertia = vec3(1, 1, 1) * (kMass / 6.0f);
        crate.m_pBody = PkRigidBody::Create(desc);
        box->RemoveReference();
        const RsRef<PhysicsRigidBody> ref((5u << 4) | 1u);

        // Debris meets debris and the fixed layer, as every pair of the
        // peer's world does.
        floor = new BenchRigidBody(&crate, ref, kLAYER_Fixed);
        floor->SetFixed(true);
        // The floor reuses the crate's record. Scaled by 40, the 1 m cube is 40 m wide, and
        // centred at y = -20 it has its top at y = 0, which matches plainFloorShape with its half
        // extents of 20.
        floor->SetUniformScale(40.0f);
        floor->SetAbsPosition(vec3(0, -20, 0));
        Entity::Create(Name::Intern("Floor"), world.get(), &domain)->AddComponent(floor);
        ImpactEffectsData effects;
        effects.SetEffects(EffectTableRef((3u << 4) | 1u));
        effects.minImpactSpeed = 1.0f;
        effects.minTimeBetweenImpacts = 0.5f;
        for (int i = 0; i < kBodies; ++i) {
            auto* body = new BenchRigidBody(&crate, ref, kLAYER_Debris);
            body->GetImpactEffects() = effects;
            body->SetAbsPosition(StartOf(i));
            Entity::Create(Name::Intern("Crate"), world.get(), &domain)->AddComponent(body);
            bodies.push_back(body);
        }

        plain.setGravity(btVector3(0, kGravity, 0));
        plain.getSolverInfo().m_numIterations = 2;
        // Bullet treats a body of zero mass as static, so gravity and contacts do not move the
        // floor.
        plainFloor = std::make_unique<btRigidBody>(0.0f, nullptr, &plainFloorShape);
        plainFloor->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -20, 0)));
        plain.addRigidBody(plainFloor.get());
        btVector3 inertia;
        plainBox.calculateLocalInertia(kMass, inertia);
        for (int i = 0; i < kBodies; ++i) {
            // No start transform is given, so the boxes all sit at the origin until DropPlain
            // spreads them out. It has to run before the first step.
            plainBodies.push_back(std::make_unique<btRigidBody>(kMass, nullptr, &plainBox, inertia));
            plain.addRigidBody(plainBodies.back().get());
        }
    }
    ~Scene() {
        // The plain world keeps raw pointers, so the bodies leave it before their owners free
        // them. On the engine side the entities go first, then the world, and only then the
        // crate's body, because the components refer to that record.
        for (auto& body : plainBodies)
            plain.removeRigidBody(body.get());
        plain.removeRigidBody(plainFloor.get());
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        PkRelease(crate.m_pBody);
        SetPhysicsHooks(hooks);
        PhysicsSystem::Shutdown();
    }

    // Resets the kit bodies directly instead of making new components, so the bodies must already
    // exist. Velocities are cleared because the last run's motion would otherwise carry over, and
    // Activate wakes crates that came to rest.
    void Drop() {
        for (int i = 0; i < kBodies; ++i) {
            BenchRigidBody* body = bodies[size_t(i)];
            PkRigidBody* rb = body->GetRigidBody();
            rb->SetTransform(Transform{physics->WorldToPhysics(StartOf(i)), quat()});
            rb->SetLinearVelocity(vec3());
            rb->SetAngularVelocity(vec3());
            rb->Activate();
            body->PullBodyState();
        }
    }
    void DropPlain() {
        for (int i = 0; i < kBodies; ++i) {
            btRigidBody& body = *plainBodies[size_t(i)];
            const vec3 at = StartOf(i);
            body.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            body.activate(true);
        }
    }

    PhysicsHooks hooks;
    Domain domain{Name::Intern("RigidBodyBench")};
    PhysicsRigidBody crate;
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    std::vector<BenchRigidBody*> bodies;
    BenchRigidBody* floor = nullptr;

    // The dynamics world takes pointers to these four, so they are declared before it: they are
    // built earlier and destroyed later.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadPhase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld plain{&dispatcher, &broadPhase, &solver, &configuration};
    btBoxShape plainBox{btVector3(0.5f, 0.5f, 0.5f)};
    btBoxShape plainFloorShape{btVector3(20, 20, 20)};
    std::unique_ptr<btRigidBody> plainFloor;
    std::vector<std::unique_ptr<btRigidBody>> plainBodies;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_RigidBodyComponentsTick(benchmark::State& state) {
    Scene& scene = GetScene();
    for (auto _ : state) {
        state.PauseTiming();
        scene.Drop();
        state.ResumeTiming();
        for (int tick = 0; tick < kTicks; ++tick)
            scene.world->StepUpdate(SimWorld::kBaseStep);
        benchmark::DoNotOptimize(scene.bodies.back()->GetAbsPosition());
    }
    // An iteration covers 60 ticks, so counting ticks as items makes the item rate one of ticks
    // per second.
    state.SetItemsProcessed(state.iterations() * kTicks);
    // The last crate, number 499, starts at y = 1 + 4 * 1.5 = 7. Its final height shows whether
    // the stack fell, and can be compared with the plain world's counter.
    state.counters["height"] = scene.bodies.back()->GetAbsPosition().y;
}
BENCHMARK(BM_RigidBodyComponentsTick)->Unit(benchmark::kMillisecond);

void BM_PlainDynamicsWorldTick(benchmark::State& state) {
    Scene& scene = GetScene();
    for (auto _ : state) {
        state.PauseTiming();
        scene.DropPlain();
        state.ResumeTiming();
        // With a substep limit of 0 Bullet takes one step of exactly the time passed in, without
        // accumulating or interpolating.
        for (int tick = 0; tick < kTicks; ++tick)
            scene.plain.stepSimulation(SimWorld::kBaseStep, 0, SimWorld::kBaseStep);
        benchmark::DoNotOptimize(scene.plainBodies.back()->getWorldTransform());
    }
    state.SetItemsProcessed(state.iterations() * kTicks);
    state.counters["height"] = scene.plainBodies.back()->getWorldTransform().getOrigin().y();
}
BENCHMARK(BM_PlainDynamicsWorldTick)->Unit(benchmark::kMillisecond);

}  // namespace
