// The records of the gameplay subsystems above combat (buffs and gib data,
// AI damage responses, gameplay components) as combat reads them: copies of
// the fields combat uses, filled through CombatGameplay (combat_gameplay.h).
// The owners keep their own records; these views are plain values.
#pragma once
#include <cstdint>

#include "animation/rig.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/euler.h"
#include "core/name.h"
#include "core/range.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "object/prototype/prototype_ref.h"
#include "physics/components/impact_effects_data.h"
#include "physics/components/physics_rigid_body.h"
#include "render/device/mesh_set.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class Entity;
class State;

// One damage state of a gib description ("DamageStates", in order).
struct GibDamageState {
    // The health fraction at which the state applies.
    float threshold = 0.0f;
    RsRef<Effect> loopingEffect;
    RsRef<MeshSet> visualMesh;
    RsRef<PhysicsRigidBody> collisionMesh;
    Name effectJoint;
    vec3 effectOffset;
    Euler effectOrientation;
    Array<Name> jointsToDismember;
    SoundCue entranceSound;
};

// One dismemberment part of a gib description ("DismembermentParts").
struct GibDismembermentPart {
    // When set the gib is made from it and the body and mesh fields are
    // ignored.
    PrototypeRef prototype;
    int32_t collisionLayer = 0;
    RsRef<PhysicsRigidBody> rigidBody;
    // The rig of a ragdoll gib ("Bindpose", also read as "Rig").
    RsRef<Rig> bindpose;
    RsRef<MeshSet> meshSet;
    RsRef<MeshSet> damagedMeshSet;
    RsRef<MeshSet> stumpCapMeshSet;
    ImpactEffectsData impactEffects;
    RsRef<Effect> partEffect;
    RsRef<Effect> jointEffect;
    vec3 jointEffectPosition;
    Euler jointEffectOrientation;
    vec3 dismembermentAngularVelocity;
    vec3 dismembermentDirection;
    float dismembermentMag = 0.0f;
    float damageImpulseFraction = 0.0f;
    float mass = 0.0f;
    Name joint;
    vec3 posOffset;
    Euler rotOffset;
    float probability = 0.0f;
    Range<float> lifetime;  // seconds
    float characterRammingDamage = 0.0f;
    // Whether the joint can be gibbed while the entity is still alive.
    bool liveDismemberment = false;
};

// Whether a hit whose impulse has the squared length impulseSquared meets
// a pair's minimum impulse: a minimum of 0 or less always passes (squaring
// a negative minimum would demand an impulse of its size).
inline bool DamagePairImpulsePasses(float minImpulseMag, float impulseSquared) {
    return minImpulseMag <= 0.0f || impulseSquared >= minImpulseMag * minImpulseMag;
}

// One candidate reaction of a damage response table, as the table answers
// the pairs of a damage type (those that list it or list no type), in table
// order.
struct DamagePairView {
    float probability = 0.0f;
    float minDamage = 0.0f;
    float minOverdamage = -3.402823466e38f;  // the record's default: any health passes
    float minImpulseMag = 0.0f;
    Array<DamageTypes> damageTypes;
    Array<Directions> directions;
    bool blocking = false;
    bool blockingSet = false;
    bool noInterrupt = false;
    bool noInterruptSet = false;
    bool knockedDown = false;
    bool knockedDownSet = false;
    // The prototype state of the reaction (owned by the table), or null:
    // a pair without one never matches.
    const State* response = nullptr;

    // The impulse condition, compared as DamagePairImpulsePasses does.
    bool ImpulsePasses(float impulseSquared) const { return DamagePairImpulsePasses(minImpulseMag, impulseSquared); }
};

// A unit's team description (CoOxilTeam).
struct OxilTeamInfo {
    int32_t unitType = 0;        // ChatterUnitType
    int32_t weaponCategory = 0;  // WeaponCategory; 0: none
    int32_t nameLineCode = -1;   // LineCode
};

// What a buff generator (CoBuffGenerator) shows combat.
struct BuffGeneratorState {
    bool startActive = false;
    bool limitedLife = false;
    // Ticks left of a limited life.
    int32_t remainingLife = 0;
};

// A tracer bullet's flight (CoBullet).
struct BulletFlight {
    vec3 start;
    vec3 end;
    float speed = 0.0f;      // world units per second
    float minLength = 0.0f;  // world units
    bool active = false;
};

// What the projectile launch gives a thrown body (CoProjectile).
struct ProjectileLaunch {
    Entity* owner = nullptr;
    Entity* homingTarget = nullptr;
    float homing = 0.0f;
    // The owner hears whether the homing target was hit or missed (an AI's
    // attack of opportunity); a nonzero homing reports as well.
    bool reportTarget = false;
    // The point aimed at, when hasTarget.
    vec3 target;
    bool hasTarget = false;
    Entity* targetEntity = nullptr;
    float damageMultiplier = 1.0f;
    int32_t chatterType = 0;
    float armorMultipliers[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // by ArmorTypes
    vec3 launchVelocity;
};

// A loot, cash or scrap pickup (CoResource).
struct ResourceState {
    int32_t type = 0;                // 1: loot
    float rigidBodyLifetime = 0.0f;  // seconds
    bool beingSucked = false;
};

}  // namespace Yx
