// Small operations the weapon kinds share: a live entity or null, the
// world's step length and a weapon's fire transform.
//
// Main thread.
#pragma once

#include "core/transform.h"

namespace Yx {

class CoWeapon;
class Entity;
class EntityWorld;

// The entity when it is set and not destroyed, else null.
Entity* LiveEntity(Entity* entity);
// The world's step length in seconds (the base step outside a simulated
// world or without a world).
float WorldStep(const EntityWorld* world);
// The fire point in the weapon's own orientation; false without a
// transform.
bool GetFireTransform(const CoWeapon& weapon, Transform& out);

}  // namespace Yx
