// 200 rovers per tick (the flush that places their phantoms, the dispatch
// of their moves and the completions), on the calling thread alone and on
// a pool of two workers, over a floor with a ramp and a wall; the rovers
// drive back and forth so that the scene stays the same. Beside them, the
// collision library's kinematic character controller: 200 sphere ghosts
// walked over the same floor, ramp and wall, one tick being every
// controller's update and the world's collision pass.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_smoke.h"
#include "core/name.h"
#include "core/task_dispatcher.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_rover.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace {

using namespace Yx;

// A smoke run skips most of the set-up: adding a rover refreshes every phantom.
const int kRovers = Yx::bench::SmokeOr(200, 20);
// Also turns velocities into steps for the library's controllers, which take a distance per
// update.
constexpr float kTick = 1.0f / 30.0f;
// Ticks between two turns of every rover.
constexpr int kLeg = 60;

// A fixed box given by its half extents, its centre and a turn about the z axis. The rover scene
// and the library scene are both built from the same list.
struct Fixed {
    vec3 half;
    vec3 centre;
    float degrees;
};

// The floor (top at 0), a 30-degree ramp from x = 20 and a wall at x = -24.
std::vector<Fixed> Geometry() {
    const float a = 30.0f * 3.14159265f / 180.0f;
    // The middle of the ramp's upper face, half its length of 10 up the slope from (20, 0):
    // (24.33, 2.5). The box centre lies half the thickness below it along the slope's normal, at
    // about (24.58, 2.07), so the upper face meets the floor exactly at x = 20.
    const vec3 top(20.0f + 5.0f * std::cos(a), 5.0f * std::sin(a), 0.0f);
    // The floor's centre is at -0.5 with a half height of 0.5, which puts its top at 0. The wall
    // fills x from -24.5 to -23.5 and rises to y = 4.
    return {
        {vec3(50, 0.5f, 50), vec3(0, -0.5f, 0), 0.0f},
        {vec3(5, 0.5f, 20), top - vec3(-0.5f * std::sin(a), 0.5f * std::cos(a), 0.0f), 30.0f},
        {vec3(0.5f, 2, 20), vec3(-24, 2, 0), 0.0f},
    };
}

// A grid of 20 columns 2.5 apart and rows 3 apart; the integer division gives the row. Rover 27 is
// in column 7 of row 1, at x = -7.5 and z = -12.
vec3 Start(int i) { return vec3(float(i % 20) * 2.5f - 25.0f, 0.0f, float(i / 20) * 3.0f - 15.0f); }
// Every third rover heads for -x, the others for +x, with a sideways speed from -2 to 2. Rover 7
// gets (4, 0, 0) and rover 9 gets (-5, 0, 2).
vec3 Velocity(int i) { return vec3(i % 3 == 0 ? -5.0f : 4.0f, 0.0f, float(i % 5) - 2.0f); }

quat AboutZ(float degrees) { return quat::FromAxisAngle(vec3(0, 0, 1), degrees * 3.14159265f / 180.0f); }

void StartWorker(void*) { InitThreadPhysicsMemory(); }
void EndWorker(void*) { ReleaseThreadPhysicsMemory(); }

// Starts the kit directly in its constructor, with no once-only guard, so the process may make
// just one. The static in BM_RoversPerTick sees to that.
struct RoverScene {
    RoverScene() {
        SetMainThreadId(OsCurrentThreadId());
        StartPhysicsKit(false);
        PhysicsSystem::Init();
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        for (const Fixed& f : Geometry()) {
            PkBoxShape* shape = PkBoxShape::Create(f.half, 0.0f);
            PkRigidBodyDesc desc;
            desc.shape = shape;
            desc.motionType = PkMotionType::Fixed;
            desc.transform = Transform{f.centre, AboutZ(f.degrees)};
            PkRigidBody* body = PkRigidBody::Create(desc);
            // The body was created with the shape and the world is given the body, so the local
            // references can be dropped, each after its hand-over.
            shape->RemoveReference();
            physics->GetKitWorld()->AddObject(body);
            body->RemoveReference();
        }
        char name[32];
        for (int i = 0; i < kRovers; ++i) {
            // Gives each rover a distinct name, from Rover000 upwards.
            std::snprintf(name, sizeof name, "Rover%03d", i);
            Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
            auto* rover = new CoPhysicsRover;
            entity->AddComponent(rover);
            // Position and velocity are set after the component has joined its entity; the first
            // Tick flushes them before it schedules any move.
            rover->SetAbsPosition(Start(i));
            rover->SetVelocity(Velocity(i));
            rovers.push_back(rover);
        }
    }
    // Entities are destroyed while the world still exists, and the world's destroy list is then
    // worked off before the members go.
    ~RoverScene() {
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }

    void Tick(TaskDispatcher& dispatcher) {
        // Turns come at ticks 60, 120 and so on. A leg of 60 ticks lasts 2 seconds, so a rover at
        // 4 units per second covers up to 8 units before it turns back.
        if (++ticks % kLeg == 0)
            for (CoPhysicsRover* rover : rovers)
                rover->SetVelocity(-rover->GetVelocity());
        // All rovers are flushed before the first is scheduled, so no move runs against a phantom
        // that has yet to be placed, and the flush stays outside the lock.
        for (CoPhysicsRover* rover : rovers)
            rover->ApplyPendingChanges();
        physics->LockCriticalOperations();
        for (CoPhysicsRover* rover : rovers)
            rover->ScheduleUpdate(kTick, dispatcher);
        // Runs and completions both finish here, before the lock is released.
        dispatcher.Wait(true);
        physics->UnlockCriticalOperations();
    }

    Domain domain{Name::Intern("RoverBench")};
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    std::vector<CoPhysicsRover*> rovers;
    int ticks = 0;
};

void BM_RoversPerTick(benchmark::State& state) {
    // Built once and kept for every call, so set-up is not timed. Rovers carry on from where the
    // previous call left them, including from the 0-worker run to the 2-worker run.
    static RoverScene scene;
    const int workers = int(state.range(0));
    ThreadPool pool("Rovers", workers, &StartWorker, &EndWorker);
    // An unstarted pool leaves all the moves to the calling thread.
    if (workers > 0)
        pool.Start();
    TaskDispatcher dispatcher(0, 0, &pool, 16);
    for (auto _ : state)
        scene.Tick(dispatcher);
    int grounded = 0;
    for (CoPhysicsRover* rover : scene.rovers)
        grounded += rover->IsOnGround();
    // One item is one rover's tick, so the result compares directly with the library's benchmark
    // below.
    state.SetItemsProcessed(state.iterations() * kRovers);
    state.counters["grounded"] = grounded;
}
BENCHMARK(BM_RoversPerTick)->Arg(0)->Arg(2)->ArgName("workers")->UseRealTime();

// The library's kinematic character controller over the same geometry.
struct LibraryScene {
    LibraryScene() {
        // Without this callback the ghosts' own overlap lists would stay empty. It is set before
        // the first object is added, because adding an object can already create pairs.
        world.getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        for (const Fixed& f : Geometry()) {
            shapes.emplace_back(new btBoxShape(btVector3(f.half.x, f.half.y, f.half.z)));
            const quat q = AboutZ(f.degrees);
            auto* body = new btCollisionObject();
            body->setCollisionShape(shapes.back().get());
            body->setWorldTransform(
                btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(f.centre.x, f.centre.y, f.centre.z)));
            // The mask is every group but the static one, so the fixed boxes are not paired with
            // each other.
            world.addCollisionObject(body, btBroadphaseProxy::StaticFilter,
                                     btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
            fixed.emplace_back(body);
        }
        for (int i = 0; i < kRovers; ++i) {
            auto* ghost = new btPairCachingGhostObject();
            // Start gives a point at floor height. The sphere's centre is raised by its radius and
            // a further 0.35, the same figure as the controller's step height, so it begins clear
            // of the floor and drops onto it.
            const vec3 at = Start(i) + vec3(0.0f, CoPhysicsRover::kSphereRadius + 0.35f, 0.0f);
            ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
            ghost->setCollisionShape(&sphere);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            // Pairs ghosts with static and default objects but not with each other. Bullet needs
            // both masks to agree, and the fixed boxes' mask includes the character group.
            world.addCollisionObject(ghost, btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            ghosts.emplace_back(ghost);
            // Bullet's controller takes +x as up unless told: the world's up is +y.
            controllers.emplace_back(new btKinematicCharacterController(ghost, &sphere, 0.35f, btVector3(0, 1, 0)));
            // 45 degrees plus 5, in radians, so the 30-degree ramp is well within the limit.
            controllers.back()->setMaxSlope(0.78539816f + 0.0872665f);
            controllers.back()->setFallSpeed(CoPhysicsRover::kFallSpeed);
            // Bullet's walk direction is the displacement per update, not a speed: 4 units per
            // second becomes about 0.133 per tick.
            const vec3 v = Velocity(i) * kTick;
            walk.emplace_back(v.x, v.y, v.z);
        }
    }
    ~LibraryScene() {
        // Controllers hold plain pointers to the ghosts and go first. The objects are then taken
        // out of the world while they are still alive, since the vectors that own them are
        // destroyed before it.
        controllers.clear();
        for (auto& ghost : ghosts)
            world.removeCollisionObject(ghost.get());
        for (auto& body : fixed)
            world.removeCollisionObject(body.get());
    }

    void Tick() {
        // The same turning rule as the rovers', so both scenes keep the same rhythm.
        if (++ticks % kLeg == 0)
            for (btVector3& w : walk)
                w = -w;
        // Refreshes the overlaps the controllers read. Moves made below are picked up by the pass
        // of the next tick.
        world.performDiscreteCollisionDetection();
        for (size_t i = 0; i < controllers.size(); ++i) {
            controllers[i]->setWalkDirection(walk[i]);
            controllers[i]->updateAction(&world, kTick);
        }
    }

    // The dispatcher takes the configuration's address, and the world takes those of the
    // dispatcher, broadphase and configuration, so this order of declaration must be kept.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadPhase;
    btCollisionWorld world{&dispatcher, &broadPhase, &configuration};
    btGhostPairCallback ghostPairs;
    btSphereShape sphere{CoPhysicsRover::kSphereRadius};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> fixed;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
    std::vector<btVector3> walk;
    int ticks = 0;
};

void BM_LibraryCharacterControllersPerTick(benchmark::State& state) {
    // Static for the same reason as the rovers' scene: set-up stays out of the timing, and the
    // state carries over between calls.
    static LibraryScene scene;
    for (auto _ : state)
        scene.Tick();
    int grounded = 0;
    for (auto& controller : scene.controllers)
        grounded += controller->onGround();
    state.SetItemsProcessed(state.iterations() * kRovers);
    state.counters["grounded"] = grounded;
}
BENCHMARK(BM_LibraryCharacterControllersPerTick)->UseRealTime();

}  // namespace
