/*
 * Reads a weapon's surroundings for its callers and keeps no state: whether an entity can still be
 * used, how long a step lasts and where a shot starts.
 */
#include "game/components/weapon_variant_support.h"

#include "game/combat/co_weapon.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/sim_world.h"

namespace Yx {

Entity* LiveEntity(Entity* entity) { return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr; }

float WorldStep(const EntityWorld* world) {
    // Casting a null pointer gives null, so a missing world needs no test.
    const auto* sim = dynamic_cast<const SimWorld*>(world);
    return sim != nullptr ? sim->Step() : SimWorld::kBaseStep;
}

bool GetFireTransform(const CoWeapon& weapon, Transform& out) {
    CoTransform* transform = weapon.GetWeaponCoTransform();
    if (transform == nullptr)
        return false;
    out.rotation = transform->GetAbsOrientation();
    out.position = weapon.GetFirePointPosition();
    return true;
}

}  // namespace Yx
