// Weapon shots over the physics world: 64 ray weapons each firing one round
// per tick through a row of ten damageable targets (three struck a round),
// beside a plain peer that makes the same 64 ray casts and nothing else;
// and 32 melee weapons each sweeping eight shape contact queries per tick
// through a crowd, beside the same number of bare contact queries. The
// difference to its peer is the weapons' own work: the hit walk, damage,
// the traces' checks, the bookkeeping of each contact.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/quat.h"
#include "core/thread.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_physics.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

constexpr int kRayWeapons = 64;
constexpr int kTargets = 10;
constexpr int kMeleeWeapons = 32;
constexpr int kSweepQueries = 8;
constexpr uint32_t kShotQuery = 29;
constexpr uint32_t kMeleeQuery = 27;
constexpr float kStep = SimWorld::kBaseStep;

// A melee weapon whose hit shape is the scene's sphere.
class BenchBlade : public CoWeapon {
public:
    explicit BenchBlade(const PkShape* shape) : m_shape(shape) {}
    const PkShape* GetHitShape() const override { return m_shape; }

private:
    const PkShape* m_shape;
};

class ShotWorld : public EntityWorld {
public:
    ShotWorld() : EntityWorld(WORLD_Game) {}
    ~ShotWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(kStep); }
};

struct Range {
    Range() {
        SetMainThreadId(OsCurrentThreadId());
        StartPhysicsKit(false);
        PhysicsSystem::Init();
        physics = std::make_unique<KitPhysicsWorld>(0, Box3(vec3(-300, -300, -300), vec3(300, 300, 300)), 1);
        world = std::make_unique<ShotWorld>();
        holder = Target("Holder", vec3(0, 0, -200), vec3(1, 1, 1));
        // A row of wide slabs along +Z that every ray passes through.
        for (int i = 0; i < kTargets; ++i)
            Target("Slab", vec3(0, 0, 10.0f + 4.0f * float(i)), vec3(40, 4, 0.5f));
        // A crowd the blades sweep through.
        for (int i = 0; i < 16; ++i)
            Target("Grunt", vec3(-61.7f + 8.0f * float(i), 0, 100), vec3(0.5f, 1, 0.5f));
        sphere = PkSphereShape::Create(0.6f);
        for (int i = 0; i < kRayWeapons; ++i) {
            Entity* entity = Entity::Create(Name::Intern("Rifle"), world.get(), &domain);
            auto* transform = new CoTransform();
            entity->AddComponent(transform);
            transform->SetAbsPosition(vec3(-32.0f + float(i), 0, 0));
            auto* weapon = new CoWeapon();
            weapon->range = 80.0f;
            weapon->rangedDamage = 1.0f;
            weapon->maxNumEnemyHits = 3;
            entity->AddComponent(weapon);
            weapon->SetHolder(holder, false, kSLOT_Ranged);
            weapon->SetAimTargetPosition(vec3(-32.0f + float(i), 0, 60));
            rifles.push_back(weapon);
        }
        for (int i = 0; i < kMeleeWeapons; ++i) {
            Entity* entity = Entity::Create(Name::Intern("Blade"), world.get(), &domain);
            auto* transform = new CoTransform();
            entity->AddComponent(transform);
            auto* blade = new BenchBlade(sphere);
            blade->subdivide = 10.0f;  // a 75-degree swing: seven sub-steps, eight queries
            entity->AddComponent(blade);
            blade->SetHolder(holder, false, kSLOT_Melee);
            blades.push_back(blade);
        }
    }
    ~Range() {
        rifles.clear();
        blades.clear();
        world.reset();
        sphere->RemoveReference();
        physics->Release();
        physics.reset();
        ReleaseThreadPhysicsMemory();
    }
    Entity* Target(const char* name, const vec3& position, const vec3& half) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetAbsPosition(position);
        auto* damageable = new CoDamageable();
        damageable->SetMaxHealth(1e30f);
        entity->AddComponent(damageable);
        damageable->currentHealth = 1e30f;
        PkRigidBody* body = PkRigidBody::CreateBox(half, Transform{position, quat()}, 0);
        body->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(transform)));
        physics->GetKitWorld()->AddObject(body);
        body->RemoveReference();
        return entity;
    }
    // The blade's pose of this tick: a 75-degree swing and a 0.6 m step,
    // back and forth, through the crowd.
    void Pose(int tick) {
        const bool back = tick % 2 != 0;
        for (int i = 0; i < kMeleeWeapons; ++i) {
            CoTransform* transform = blades[size_t(i)]->GetEntity()->GetCoTransform();
            const float x = -62.0f + 4.0f * float(i % 32);
            transform->SetAbsPosition(vec3(x + (back ? 0.6f : 0.0f), 0, 100));
            transform->SetAbsOrientation(quat::FromAxisAngle(vec3(0, 1, 0), back ? 1.3089969f : 0.0f));
        }
    }

    Domain domain{Name::Intern("BenchShots")};
    std::unique_ptr<KitPhysicsWorld> physics;
    std::unique_ptr<ShotWorld> world;
    Entity* holder = nullptr;
    PkSphereShape* sphere = nullptr;
    std::vector<CoWeapon*> rifles;
    std::vector<CoWeapon*> blades;
};

void BM_RayWeaponsTick(benchmark::State& s) {
    Range range;
    for (auto _ : s) {
        for (CoWeapon* rifle : range.rifles)
            rifle->FireWeapon();
        range.world->Advance();
    }
    s.SetItemsProcessed(s.iterations() * kRayWeapons);
}
BENCHMARK(BM_RayWeaponsTick)->Unit(benchmark::kMicrosecond);

// The peer: the same casts (from 4 m behind each muzzle, 100 hits at most,
// the holder ignored) and nothing else.
void BM_PlainRayCasts(benchmark::State& s) {
    Range range;
    RayHit hits[CoWeapon::kMaxRayHits];
    CombatPhysics& physics = GetCombatPhysics();
    int64_t found = 0;
    for (auto _ : s) {
        for (CoWeapon* rifle : range.rifles) {
            const vec3 from = rifle->GetFirePointPosition();
            found += physics.CastRay(from - vec3(0, 0, 4), from + vec3(0, 0, 61), hits, CoWeapon::kMaxRayHits,
                                     kShotQuery, range.holder);
        }
        benchmark::DoNotOptimize(hits);
    }
    for (RayHit& hit : hits)
        hit.entity.Reset();
    s.counters["hits"] = benchmark::Counter(double(found) / double(s.iterations()));
    s.SetItemsProcessed(s.iterations() * kRayWeapons);
}
BENCHMARK(BM_PlainRayCasts)->Unit(benchmark::kMicrosecond);

void BM_MeleeWeaponsTick(benchmark::State& s) {
    Range range;
    int tick = 0;
    for (auto _ : s) {
        range.Pose(tick++);
        // A new swing window every tick: its contacts are struck again.
        for (CoWeapon* blade : range.blades) {
            blade->SetWeaponActive(false, false, nullptr);
            blade->SetWeaponActive(true, false, nullptr);
            blade->Tick(kStep);
        }
        range.world->Advance();
    }
    s.SetItemsProcessed(s.iterations() * kMeleeWeapons);
}
BENCHMARK(BM_MeleeWeaponsTick)->Unit(benchmark::kMicrosecond);

// The peer: eight contact queries of the same sphere per blade along the
// same swing, and nothing else.
void BM_PlainShapeContacts(benchmark::State& s) {
    Range range;
    Array<RayHit> contacts(kMEMTAG_Gameplay);
    CombatPhysics& physics = GetCombatPhysics();
    int tick = 0;
    int64_t found = 0;
    for (auto _ : s) {
        const bool back = tick++ % 2 != 0;
        for (int i = 0; i < kMeleeWeapons; ++i) {
            const float x = -62.0f + 4.0f * float(i % 32);
            const vec3 start(x + (back ? 0.0f : 0.6f), 0, 100);
            const vec3 end(x + (back ? 0.6f : 0.0f), 0, 100);
            for (int q = 1; q <= kSweepQueries; ++q) {
                const float t = float(q) / float(kSweepQueries);
                const quat turn = quat::FromAxisAngle(vec3(0, 1, 0), 1.3089969f * (back ? t : 1.0f - t));
                found +=
                    physics.GetShapeContacts(start + (end - start) * t, turn, *range.sphere, kMeleeQuery, contacts);
                ResizeRayHits(contacts, 0);
            }
        }
    }
    s.counters["contacts"] = benchmark::Counter(double(found) / double(s.iterations()));
    s.SetItemsProcessed(s.iterations() * kMeleeWeapons);
}
BENCHMARK(BM_PlainShapeContacts)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
