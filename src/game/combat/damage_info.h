// DamageInfo: the description of one hit, and ImpactResult: what the
// damageable's impact routine made of it (CoDamageable::Impact answers it;
// the reaction states, the listeners and the death routine read it).
//
// The source and attacker are counted entity handles (-1: none): the
// constructor and every copy take a reference, destruction releases it, so
// a hit kept by a listener never names a reused slot.
//
// Plain values; main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/entity_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class Entity;

struct DamageInfo {
    DamageInfo() = default;
    // source, attacker: either may be null (-1).
    DamageInfo(Entity* sourceEntity, Entity* attackerEntity, float amountBeforeModifiers, DamageTypes type,
               const vec3& hitPosition, const vec3& hitDirection, const vec3& hitImpulse, float distance, float time,
               bool friendlyFire, int32_t chatterType = 0)
        : source(sourceEntity),
          attacker(attackerEntity),
          amount(amountBeforeModifiers),
          damageType(type),
          position(hitPosition),
          direction(hitDirection),
          impulse(hitImpulse),
          responseDistance(distance),
          responseTime(time),
          allowFriendlyFire(friendlyFire),
          chatterWeaponType(chatterType) {}

    // The entity that delivered the hit (projectile, exploding entity,
    // weapon entity); its prototype chain meets the impervious lists.
    EntityRef source;
    // The entity credited with the hit.
    EntityRef attacker;
    float amount = 0.0f;  // before the damaged entity's own modifiers
    DamageTypes damageType = kDAMAGE_None;
    vec3 position{0.0f, 0.0f, 0.0f};   // world
    vec3 direction{0.0f, 0.0f, 0.0f};  // its horizontal part picks the hit direction
    vec3 impulse{0.0f, 0.0f, 0.0f};
    float responseDistance = -1.0f;  // world units; -1: not given
    float responseTime = -1.0f;      // seconds; -1: not given
    // Skips the friendly-fire test.
    bool allowFriendlyFire = false;
    // The weapon's chatter category; 0 when not a weapon.
    int32_t chatterWeaponType = 0;
};

struct ImpactResult : DamageInfo {
    ImpactResult() = default;
    explicit ImpactResult(const DamageInfo& hit) : DamageInfo(hit), hitDirection(-hit.impulse) {}

    // The negated impulse until the flattened hit direction is known.
    vec3 hitDirection{0.0f, 0.0f, 0.0f};
    Directions primaryDirection = kDIRECTION_None;
    Directions secondaryDirection = kDIRECTION_None;
    float damageApplied = 0.0f;
    bool killedByThisHit = false;
    // False only in the record a forced kill builds.
    bool impactFlag = true;
    // Read by the weapon's choice of impact effects.
    bool lastFlag = true;
};

}  // namespace Yx
