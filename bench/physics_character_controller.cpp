// The character pass for 200 character controllers walking over a
// heightfield tile among fixed crates for 600 ticks: each tick flushes
// their queued changes, schedules every controller with the kit world
// locked, waits for the runs on a pool of one or two workers, unlocks,
// runs the completions in order, then the pulls and the state machines.
// With TickStep 1 and 3. Beside it, the collision library's kinematic
// character controller over the same tile and crates.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/name.h"
#include "core/task_dispatcher.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "physics_character_bench_scene.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "sim/sim_world.h"

namespace {

using namespace Yx;
using namespace character_bench;

// Passed with EndWorker to the ThreadPool constructor, so that a worker's physics memory is set up
// and released in pairs.
void StartWorker(void*) { InitThreadPhysicsMemory(); }
void EndWorker(void*) { ReleaseThreadPhysicsMemory(); }

// The simulation world with its clock in the benchmark's hands.
class BenchWorld final : public SimWorld {
public:
    using SimWorld::SimWorld;
    using EntityWorld::AdvanceTime;
};

// One complete run of the scene. It is built, ticked kTicks times and destroyed within a single
// benchmark iteration, so every iteration starts from the same poses.
struct ControllerScene {
    explicit ControllerScene(uint32_t tickStep) {
        // A function-local static is initialised once per process, so the global start-up runs for
        // the first scene and is skipped for each later iteration and argument set.
        static const bool started = [] {
            SetMainThreadId(OsCurrentThreadId());
            StartPhysicsKit(false);
            PhysicsSystem::Init();
            return true;
        }();
        (void)started;
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<BenchWorld>(WORLD_Game, physics);
        PkWorld& kit = *physics->GetKitWorld();
        // Uses up the caller's reference to the shape. The body is created before the shape's
        // reference is dropped, and added to the kit world before its own is dropped; releasing
        // either earlier could free it while still needed.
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
        // The vector holds half extents, so each crate is 2 units along every side.
        for (int i = 0; i < 16; ++i)
            addFixed(PkBoxShape::Create(vec3(1, 1, 1), 0.0f), CrateCentre(i));
        const Name walker = Name::Intern("Walker");
        const Name onGround = Name::Intern("CoPhysicsCharacter::PhysOnGround");
        for (int i = 0; i < kCharacters; ++i) {
            Entity* entity = Entity::Create(walker, world.get(), &domain);
            auto* c = new CoPhysicsCharacter;
            // The proxy benchmark puts the centre of its capsule at Start(i); here the component's
            // position goes 0.6 below that point.
            c->SetAbsPosition(Start(i) - vec3(0.0f, 0.6f, 0.0f));
            c->capsuleRadius = kRadius;
            // The height from tip to tip: the whole segment plus one cap radius at each end.
            c->capsuleHeight = 2.0f * (kRadius + kHalfSegment);
            c->tickStep = tickStep;
            // Size, tick step and initial state are all set before AddComponent, so the component
            // already has them when it joins its entity.
            c->initialState = onGround;
            entity->AddComponent(c);
            characters.push_back(c);
        }
    }
    // The borrowed pointers go first, then the entities, then the world's destroy list. All of it
    // happens here because the world is still alive in the destructor's body and goes later, with
    // the members.
    ~ControllerScene() {
        characters.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }

    void Tick(TaskDispatcher& dispatcher) {
        ++ticks;
        // The count is raised before the test, so ticks 1 to kLeg - 1 walk forward, kLeg to 2 *
        // kLeg - 1 walk back, and so on. The first leg is one tick shorter than the others.
        const float sign = (ticks / kLeg) % 2 == 0 ? 1.0f : -1.0f;
        for (int i = 0; i < kCharacters; ++i) {
            CoPhysicsCharacter& c = *characters[size_t(i)];
            c.SetVelocity(Walk(i) * sign);
            c.ApplyPendingChanges();
        }
        physics->LockCriticalOperations();
        for (CoPhysicsCharacter* c : characters)
            c->ScheduleUpdate(kTick, &dispatcher);
        // Wait(false) leaves the completions pending and Wait(true) below runs them. The unlock
        // between the two keeps the lock over the whole of the parallel part and off the
        // completions.
        dispatcher.Wait(false);
        physics->UnlockCriticalOperations();
        dispatcher.Wait(true);
        // Each component is ticked before its state machine, so the machine works on the state
        // just pulled. A component may have no machine, hence the test.
        for (CoPhysicsCharacter* c : characters) {
            c->Tick(kTick);
            if (StateMachine* machine = c->GetStateMachine())
                machine->Tick(kTick);
        }
        // The clock moves last, so all the work of one tick sees the same time.
        world->AdvanceTime(kTick);
    }

    // Declared before the world, so it is destroyed after it.
    Domain domain{Name::Intern("ControllerBench")};
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<BenchWorld> world;
    std::vector<CoPhysicsCharacter*> characters;
    int ticks = 0;
};

void BM_Controllers600Ticks(benchmark::State& state) {
    const int workers = int(state.range(0));
    const auto tickStep = uint32_t(state.range(1));
    // Made and started outside the timed loop, so thread start-up is not measured. The scene is
    // built inside the loop, and its set-up and teardown count towards the time.
    ThreadPool pool("Characters", workers, &StartWorker, &EndWorker);
    pool.Start();
    TaskDispatcher dispatcher(0, 0, &pool, 16);
    int grounded = 0;
    int fell = 0;
    float height = 0.0f;
    for (auto _ : state) {
        ControllerScene scene(tickStep);
        for (int t = 0; t < kTicks; ++t)
            scene.Tick(dispatcher);
        // Reset in each iteration, so the counters describe the last run and do not add up over
        // iterations.
        grounded = 0;
        fell = 0;
        height = 0.0f;
        for (CoPhysicsCharacter* c : scene.characters) {
            grounded += c->IsOnGround() ? 1 : 0;
            height += c->GetAbsPosition().y / float(kCharacters);
            fell += c->GetAbsPosition().y < -2.0f ? 1 : 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kTicks);
    state.counters["grounded"] = grounded;
    state.counters["fell"] = fell;
    state.counters["meanHeight"] = height;
}
// Each pair is the worker count, then the tick step, in the order range(0) and range(1) read them.
// Real time is used because much of the work is done on pool threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_Controllers600Ticks)
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 3})
    ->Args({2, 3})
    ->ArgNames({"workers", "tickStep"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_LibraryCharacterControllers600Ticks(benchmark::State& state) { RunLibrary(state); }
BENCHMARK(BM_LibraryCharacterControllers600Ticks)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
