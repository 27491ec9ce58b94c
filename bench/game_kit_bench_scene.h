// What the gameplay benchmarks that cast rays through the physics kit share:
// the kit started for the program, the partition's team filter, static
// bodies and kit boxes owned by entities, a weapon inventory by holder, the
// fighters (a bodiless physics body, a team and a damageable), the scene
// that holds them all and the counters of its tick times.
//
// Header-only, for one benchmark program each.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_inventory_link.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"
#include "sim/sim_world.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx::bench {

struct KitStart {
    KitStart() {
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        PkBaseSystem::Start(&memory, main, nullptr, nullptr);
        main->RemoveReference();
    }
    ~KitStart() { PkBaseSystem::Shutdown(); }
    PkHeapMemory memory;
};

// The collision filter's team test on a query word.
inline bool TeamCollides(Entity& entity, uint32_t word) {
    const uint32_t mode = (word >> 15) & 3u;
    const int32_t team = int32_t((word >> 17) & 0xFu);
    if (mode == 1)
        return entity.GetTeamIndex() == team;
    return mode != 2 || entity.GetTeamIndex() != team;
}

class StaticBody : public test::BodilessPhysics {
public:
    bool IsStatic() const override { return true; }
};

// A kit box at centre owned by body's entity; the caller removes and
// releases it.
inline PkWorldObject* AddKitBox(KitPhysicsWorld& physics, Component& body, const vec3& centre, const vec3& half) {
    PkBoxShape* shape = PkBoxShape::Create(half, 0.0f);
    PkWorldObject* object = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform{centre, quat()}, 0);
    shape->RemoveReference();
    object->SetUserData(reinterpret_cast<uintptr_t>(&body));
    object->SetProperty(kPhysProp_Component, 1);
    physics.GetKitWorld()->AddObject(object);
    return object;
}

// A wall: a static entity owning a kit box.
inline PkWorldObject* AddWall(KitPhysicsWorld& physics, EntityWorld& world, Domain& domain, const vec3& centre,
                              const vec3& half) {
    Entity* wall = Entity::Create(Name::Intern("BenchWall"), &world, &domain);
    auto* body = new StaticBody();
    wall->AddComponent(body);
    return AddKitBox(physics, *body, centre, half);
}

// Takes the kit objects out of the world and releases them.
inline void RemoveKitObjects(KitPhysicsWorld& physics, std::vector<PkWorldObject*>& objects) {
    for (PkWorldObject* object : objects) {
        physics.GetKitWorld()->RemoveObject(object);
        object->RemoveReference();
    }
    objects.clear();
}

// Moves a fighter's bodiless body to at, with the velocity of one step at
// 30 ticks a second.
inline void MoveFighter(EntityPartition& partition, Entity& fighter, const vec3& at) {
    auto* body = static_cast<test::BodilessPhysics*>(fighter.GetCoTransform());
    body->velocity = (at - body->GetAbsPosition()) * 30.0f;
    body->SetAbsPosition(at);
    partition.Reinsert(fighter);
}

// The holders' weapons as the inventory would answer them: the current one
// in slots 0 to lastSlot.
class BenchInventory : public CombatInventoryLink {
public:
    BenchInventory() : m_previous(SetCombatInventoryLink(this)) {}
    ~BenchInventory() override { SetCombatInventoryLink(m_previous); }
    BenchInventory(const BenchInventory&) = delete;
    BenchInventory& operator=(const BenchInventory&) = delete;
    Entity* GetCurrentWeapon(const Entity& holder) const override {
        const auto found = weapons.find(&holder);
        return found != weapons.end() ? found->second : nullptr;
    }
    Entity* GetWeaponInSlot(const Entity& holder, int32_t slot) const override {
        return slot >= 0 && slot <= lastSlot ? GetCurrentWeapon(holder) : nullptr;
    }
    bool HasInventory(const Entity& holder) const override { return weapons.count(&holder) != 0; }
    std::map<const Entity*, Entity*> weapons;
    int32_t lastSlot = 0;

private:
    CombatInventoryLink* m_previous;
};

// A fighter of team at at: a bodiless body (radius 0.5, box 2 high), a
// team, a damageable and, when given, one more component; placed in the
// partition.
inline Entity* MakeFighter(EntityWorld& world, Domain& domain, EntityPartition& partition, const char* name,
                           int32_t team, const vec3& at, Component* extra = nullptr) {
    Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
    entity->SetCreating(true);
    auto* body = new test::BodilessPhysics();
    body->box = Box3(vec3(-0.5f, 0.0f, -0.5f), vec3(0.5f, 2.0f, 0.5f));
    body->SetCollisionRadius(0.5f);
    entity->AddComponent(body);
    body->UpdateBounds();
    body->SetAbsPosition(at);
    auto* teamComponent = new CoTeam();
    entity->AddComponent(teamComponent);
    teamComponent->SetTeam(team, false);
    entity->AddComponent(new CoDamageable());
    if (extra != nullptr)
        entity->AddComponent(extra);
    entity->SetCreating(false);
    partition.Insert(*entity);
    return entity;
}

// The scene of a ray-casting benchmark: the kit started, the partition's team
// filter, a Game world of type World (made from the kit's physics world and
// seeded 7) with its partition, the domain of its entities, and the kit
// objects the benchmark adds (walls, boxes), all undone in reverse. With
// workers at 0 or more the simulation uses that many workers while the scene
// lives.
template <class World>
struct KitScene {
    explicit KitScene(const char* domainName, int workers = -1) : domain(Name::Intern(domainName)) {
        if (workers >= 0)
            previousWorkers = SimWorld::SetWorkerCount(workers);
        previousHooks = EntityPartition::SetHooks(EntityPartitionHooks{nullptr, &TeamCollides, nullptr});
        physics = new KitPhysicsWorld(WORLD_Game, Box3(vec3(-200, -50, -200), vec3(200, 50, 200)), 1);
        world = std::make_unique<World>(physics);
        world->Random().Seed(7);
        partition = world->GetOrCreateEntityPartition(vec3(), 8, 16.0f);
    }
    ~KitScene() {
        Teardown();
        EntityPartition::SetHooks(previousHooks);
        if (previousWorkers >= 0)
            SimWorld::SetWorkerCount(previousWorkers);
    }
    KitScene(const KitScene&) = delete;
    KitScene& operator=(const KitScene&) = delete;

    // Removes the kit objects and destroys the world: for a derived scene
    // whose own members (a navigation, an inventory) must outlive the
    // world's entities.
    void Teardown() {
        if (world == nullptr)
            return;
        RemoveKitObjects(*physics, kitObjects);
        world.reset();
    }

    // count walls of the given half extents standing evenly on a ring of
    // radius about the origin, their centres at height y.
    void AddWallRing(int count, float radius, float y, const vec3& half) {
        for (int i = 0; i < count; ++i) {
            const float angle = float(i) * 6.2831853f / float(count);
            kitObjects.push_back(
                AddWall(*physics, *world, domain, vec3(std::sin(angle) * radius, y, std::cos(angle) * radius), half));
        }
    }
    Entity* MakeFighter(const char* name, int32_t team, const vec3& at, Component* extra = nullptr) {
        return bench::MakeFighter(*world, domain, *partition, name, team, at, extra);
    }

    KitStart start;
    int previousWorkers = -1;
    EntityPartitionHooks previousHooks;
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<World> world;
    Domain domain;
    EntityPartition* partition = nullptr;
    std::vector<PkWorldObject*> kitObjects;
};

// The mean, 99th percentile and worst of the ticks' milliseconds as the
// benchmark's counters ("mean_ms" and so on, each name followed by suffix);
// answers how many ticks there were.
inline double ReportTickTimes(benchmark::State& s, const std::vector<double>& ticks, const std::string& suffix = "") {
    if (ticks.empty())
        return 0.0;
    std::vector<double> sorted = ticks;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (double t : ticks)
        sum += t;
    const double count = double(ticks.size());
    s.counters["mean_ms" + suffix] = sum / count;
    s.counters["p99_ms" + suffix] = sorted[size_t(double(sorted.size() - 1) * 0.99)];
    s.counters["worst_ms" + suffix] = sorted.back();
    return count;
}

}  // namespace Yx::bench
