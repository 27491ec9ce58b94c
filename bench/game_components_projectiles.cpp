// Projectiles in flight: 300 shells crossing a field of 100 static bodies
// and 50 damageable characters, and 200 lobbed pods on their curves, ticked
// for 600 ticks (each projectile moved a tick's travel, then its tick: the
// sweep, the hits, the spawner, the marker and trail checks; each pod's
// walk along its curve). Beside it the plain peer: the same 300 sweeps
// through the same cast shapes, without the component. The difference is
// the components' own work. Counters: the mean and 99th percentile of a
// tick, microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench_smoke.h"
#include "core/thread.h"
#include "game/combat/co_damageable.h"
#include "game/components/co_projectile.h"
#include "game/components/co_slow_projectile_ai.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "physics/components/linear_cast_shape.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "sim/sim_world.h"
#include "tick_timing.h"

namespace Yx {
namespace {

constexpr int kShells = 300;
constexpr int kStatics = 100;
constexpr int kCharacters = 50;
constexpr int kPods = 200;
const int kTicks = bench::SmokeOr(600, 10);
constexpr float kStep = SimWorld::kBaseStep;
constexpr float kShellSpeed = 30.0f;  // world units per second, along +X
constexpr float kFieldHalf = 60.0f;   // shells wrap at the field's edge

struct Field {
    Field() {
        SetMainThreadId(OsCurrentThreadId());
        StartPhysicsKit(false);
        PhysicsSystem::Init();
        // The simulation world owns its physics world.
        physics = new KitPhysicsWorld(0, Box3(vec3(-300, -300, -300), vec3(300, 300, 300)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        // Posts in a 20 x 5 grid, characters between them.
        for (int i = 0; i < kStatics; ++i)
            Body("Post", vec3(-47.5f + 5.0f * float(i % 20), 0, -20.0f + 10.0f * float(i / 20)), vec3(0.5f, 2, 0.5f),
                 kLAYER_Fixed, false);
        for (int i = 0; i < kCharacters; ++i)
            Body("Grunt", vec3(-45.0f + 10.0f * float(i % 10), 0, -15.0f + 10.0f * float(i / 10)),
                 vec3(0.5f, 1, 0.5f), kLAYER_Character, true);
        // Shells in 30 lanes across the field, ten to a lane.
        for (int i = 0; i < kShells; ++i) {
            Entity* entity = Entity::Create(Name::Intern("Proj_Shell"), world.get(), &domain);
            auto* shell = new CoProjectile();
            shell->damageAmount = 10.0f;
            shell->destroyOnContact = false;  // the field keeps its 300
            shell->castShapeCollisionQuery = kQUERY_All;
            shell->SetAbsPosition(vec3(-kFieldHalf + 12.0f * float(i % 10), 0.0f, -22.0f + 1.5f * float(i / 10)));
            entity->AddComponent(shell);
            shell->SetVelocity(vec3(kShellSpeed, 0, 0));
            shells.push_back(shell);
        }
        for (int i = 0; i < kPods; ++i) {
            Entity* entity = Entity::Create(Name::Intern("Slow_Lob"), world.get(), &domain);
            auto* transform = new CoTransform();
            entity->AddComponent(transform);
            transform->SetAbsPosition(vec3(-50.0f + 0.5f * float(i), 0, 40));
            auto* pod = new CoSlowProjectileAI();
            pod->pinballOnSplineComplete = true;
            pod->movementSpeed = 1.0f;  // on the curve for the whole run
            entity->AddComponent(pod);
            pod->SetTarget(vec3(-50.0f + 0.5f * float(i), 0, 70), 0.5f);
            pods.push_back(pod);
        }
    }
    ~Field() {
        shells.clear();
        pods.clear();
        world->DestroyAllEntities();
        world->ProcessDestroyList();
        world.reset();
        PhysicsSystem::Shutdown();
        ReleaseThreadPhysicsMemory();
    }
    void Body(const char* name, const vec3& at, const vec3& half, int32_t layer, bool damageable) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetAbsPosition(at);
        if (damageable) {
            auto* health = new CoDamageable();
            health->SetMaxHealth(1e30f);
            entity->AddComponent(health);
            health->currentHealth = 1e30f;
        }
        PkRigidBody* body = PkRigidBody::CreateBox(half, Transform{at, quat()}, uint32_t(layer));
        body->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(transform)));
        body->SetProperty(kPhysProp_Component, 1);
        physics->GetKitWorld()->AddObject(body);
        body->RemoveReference();
    }
    // A tick's travel; a shell past the far edge starts again at the near
    // one (that tick's sweep crosses the field, in both benchmarks alike).
    static vec3 Advance(CoProjectile& shell) {
        vec3 at = shell.GetAbsPosition() + vec3(kShellSpeed * kStep, 0, 0);
        if (at.x > kFieldHalf)
            at.x -= 2.0f * kFieldHalf;
        return at;
    }

    Domain domain{Name::Intern("BenchProjectiles")};
    KitPhysicsWorld* physics = nullptr;
    std::unique_ptr<SimWorld> world;
    std::vector<CoProjectile*> shells;
    std::vector<CoSlowProjectileAI*> pods;
};

void BM_ProjectileTicks(benchmark::State& s) {
    Field field;
    bench::TimeTicks(s, kTicks, [&] {
        for (CoProjectile* shell : field.shells) {
            shell->SetAbsPosition(Field::Advance(*shell));
            shell->Tick(kStep);
        }
        for (CoSlowProjectileAI* pod : field.pods)
            pod->GetStateMachine()->Tick(kStep);
    });
    s.counters["hits"] = 0;
    for (CoProjectile* shell : field.shells)
        s.counters["hits"] += double(shell->HitCount());
}
BENCHMARK(BM_ProjectileTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: the same sweeps through the same cast shapes, and nothing else.
void BM_PlainSweeps(benchmark::State& s) {
    Field field;
    std::vector<vec3> previous;
    for (CoProjectile* shell : field.shells)
        previous.push_back(shell->GetAbsPosition());
    RayHit hits[LinearCastShape::kMaxHits];
    int64_t found = 0;
    bench::TimeTicks(s, kTicks, [&] {
        for (size_t i = 0; i < field.shells.size(); ++i) {
            CoProjectile& shell = *field.shells[i];
            const vec3 at = Field::Advance(shell);
            shell.SetAbsPosition(at);
            found += shell.GetCastShape()->Sweep(hits, at, previous[i]);
            previous[i] = at;
        }
    });
    for (RayHit& hit : hits)
        hit.entity.Reset();
    s.counters["hits_per_tick"] = double(found) / double(kTicks);
}
BENCHMARK(BM_PlainSweeps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
