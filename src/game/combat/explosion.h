// MakeExplosion: sets off one explosion at an epicentre: one impact per
// damageable victim, one buff application per victim, one effect and one
// camera shake. The explosion package completes it; until then nothing
// happens.
//
// Main thread, inside the Game world's tick.
#pragma once

#include "core/vec3.h"

namespace Yx {

class Entity;
struct ExplosionData;

// source, attacker, excluded may be null; armorMultipliers: four factors by
// ArmorTypes, or null for none.
void MakeExplosion(const ExplosionData& explosion, const vec3& epicentre, Entity* source, Entity* attacker,
                   Entity* excluded, float scale, const float* armorMultipliers);

}  // namespace Yx
