// MakeExplosion: sets off one explosion at an epicentre. Every entity whose
// bodies overlap the sphere (in the physics world's order, each once) is a
// victim; each damageable victim takes one hit through CoDamageable::Impact
// of the same amount and impulse length wherever it stands (no fall-off),
// plus a fixed bonus inside the inner radius; every victim gets the buff;
// the effect starts once and the local cameras shake.
//
// Lock-step: the victims, hits and buffs depend only on Game-world state.
// The kill award, the achievement and the camera shake are local and read
// back by nothing. Main thread, inside the tick of the source's world.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Entity;
struct ExplosionData;

// source: the exploding entity (required; never a victim; its world is
// searched). attacker: credited with the hits and the buffs (may equal
// source; may be null). excluded: never a victim (may be null). scale:
// multiplies both damage amounts and is the buffs' factor; the impulse is
// not scaled. armorMultipliers: four factors by ArmorTypes, or null.
// Answers the number of victims with a controller whose hit applied damage
// above 0; a radius of 0 or less does nothing and answers 0.
int32_t MakeExplosion(Entity& source, Entity* attacker, const vec3& epicentre, const ExplosionData& explosion,
                      Entity* excluded, float scale, const float* armorMultipliers);

// The most victims (and inner-sphere entities) an explosion keeps without
// reaching the heap.
inline constexpr uint32_t kExplosionInlineVictims = 64;
// Kills of the local player's enemies by one explosion that unlock the
// achievement.
inline constexpr int32_t kExplosionKillsForAchievement = 5;

}  // namespace Yx
