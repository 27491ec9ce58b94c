// What the gameplay benchmarks that cast rays through the physics kit share:
// the kit started for the program, the partition's team filter, static
// bodies and kit boxes owned by entities, a weapon inventory by holder, and
// the fighters (a bodiless physics body, a team and a damageable).
//
// Header-only, for one benchmark program each.
#pragma once

#include <cstdint>
#include <map>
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

}  // namespace Yx::bench
