// The physics queries of combat tests without a physics world: the sphere
// query answers the live entities of a world whose transforms lie within
// the radius, in the world's order. Installed while it lives.
// ForEachLiveDamageable walks the Game world's living damageable entities,
// in the world's order, for doubles that answer rays and sweeps.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>

#include "game/combat/co_damageable.h"
#include "game/combat/combat_physics.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/world/kit_physics_world.h"

namespace Yx::test {

// f(entity, position) for each live, not dead damageable entity with a
// transform of the registered Game world, in the world's order.
template <class F>
void ForEachLiveDamageable(F&& f) {
    EntityWorld* world = EntityWorld::Get(WORLD_Game);
    for (uint32_t i = 0; world != nullptr && i < world->EntityCount(); ++i) {
        Entity* entity = world->EntityAt(i);
        const CoDamageable* damageable = CoDamageable::Of(entity);
        CoTransform* transform = entity->GetCoTransform();
        if (damageable != nullptr && !damageable->dead && !entity->IsDestroyed() && transform != nullptr)
            f(entity, transform->GetAbsPosition());
    }
}

class WorldOrderPhysics : public CombatPhysics {
public:
    // world: the one searched (null: the registered Game world at each query).
    explicit WorldOrderPhysics(EntityWorld* world = nullptr) : m_world(world), m_previous(SetCombatPhysics(this)) {}
    ~WorldOrderPhysics() override { SetCombatPhysics(m_previous); }
    WorldOrderPhysics(const WorldOrderPhysics&) = delete;
    WorldOrderPhysics& operator=(const WorldOrderPhysics&) = delete;

    int32_t GetEntitiesInRadius(const vec3& centre, float radius, uint32_t, Array<TrackedEntry>& out) const override {
        EntityWorld* world = m_world != nullptr ? m_world : EntityWorld::Get(WORLD_Game);
        for (uint32_t i = 0; world != nullptr && i < world->EntityCount(); ++i) {
            Entity* entity = world->EntityAt(i);
            CoTransform* transform = entity->GetCoTransform();
            if (entity->IsDestroyed() || transform == nullptr ||
                (transform->GetAbsPosition() - centre).Length() > radius)
                continue;
            TrackedEntry entry;
            entry.entity.Set(entity);
            out.PushBack(entry);
        }
        return int32_t(out.Count());
    }

private:
    EntityWorld* m_world;
    CombatPhysics* m_previous;
};

}  // namespace Yx::test
