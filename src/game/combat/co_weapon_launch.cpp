// CoWeapon's projectile launch: the launch velocity by trajectory affinity
// with target leading, and the making of one projectile with what the weapon
// hands to its components.
//
// Lock-step: launches run in the Game world's tick on every peer; the draws
// come from the weapon's generator in this order: the miss offset (r, then
// the angle), the spread (x, y, z), the prototype.
#include <cmath>

#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/solvers.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_physics.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "physics/components/co_physics.h"

namespace Yx {

namespace {

constexpr float kLaunchEpsilon = 0.00001f;

// dir flattened and normalised, then raised by tan(angle) and normalised.
vec3 RaisedDirection(const vec3& dir, float angle) {
    vec3 flat(dir.x, 0.0f, dir.z);
    flat.Normalize();
    flat.y = Tan(angle);
    flat.Normalize();
    return flat;
}

// The ground-spawn rotation: the frame whose third row is the ground normal
// and whose first comes from the holder's forward axis and the normal, its
// first row negated and its second and third exchanged (the normal becomes
// the up axis).
quat GroundRotation(const vec3& normal, const vec3& forward) {
    vec3 side = vec3::Cross(forward, normal);
    if (side.LengthSquared() < kLaunchEpsilon * kLaunchEpsilon)
        side = vec3(1.0f, 0.0f, 0.0f);
    side.Normalize();
    const vec3 second = vec3::Cross(normal, side);
    quat q = quat::FromMatrix(BasisToMatrix(-side, normal, second));
    const float length = std::sqrt(quat::Dot(q, q));
    return length > 0.0f ? q * (1.0f / length) : quat::Identity();
}

// The slow projectile's range fraction: how far between MinRange and Range
// the target lies. Without a span (Range not above MinRange) it is 1 at or
// beyond MinRange and 0 nearer.
float RangeFraction(float distance, float minRange, float range) {
    if (!(range > minRange))
        return distance >= minRange ? 1.0f : 0.0f;
    return Clamp((distance - minRange) / (range - minRange), 0.0f, 1.0f);
}

}  // namespace

vec3 CoWeapon::ComputeLaunchVelocity(vec3& target, const vec3& firePoint) {
    vec3 t = GetAimPoint(true);
    if (factorTargetVelocityIntoTrajectory && muzzleVelocity > kLaunchEpsilon)
        t += GetTargetVelocity() * ((t - firePoint).Length() / muzzleVelocity);
    vec3 toTarget = t - firePoint;
    const float distance = toTarget.Length();
    toTarget.Normalize();
    t = firePoint + toTarget * (Min(distance, range - 1.0f) + 1.0f);
    vec3 direction = t - firePoint;
    direction.Normalize();
    vec3 velocity = direction * muzzleVelocity;
    float angle = DegToRad(muzzleAngle);
    float speed = muzzleVelocity;
    const float gravity = -GetCombatPhysics().Gravity().y;
    switch (trajectoryAffinity) {
        case kTA_AdjustAngle:
            if (BallisticSolveAngle(t, firePoint, &angle, &speed, gravity))
                velocity = RaisedDirection(velocity, angle) * speed;
            break;
        case kTA_AdjustVelocity:
            if (BallisticAngle(t, firePoint, &angle, &speed, gravity))
                velocity = RaisedDirection(velocity, angle) * speed;
            break;
        case kTA_StraightFire: {
            vec3 axis = vec3::Cross(vec3(0.0f, 1.0f, 0.0f), direction);
            axis.Normalize();
            float half = muzzleAngle * 0.5f;
            if (half < 0.0f)
                half += 180.0f;
            half = DegToRad(half);
            const float s = Sin(half);
            const quat turn{axis.x * s, axis.y * s, axis.z * s, Cos(half)};
            velocity = quat::Rotate(direction, turn) * speed;
            break;
        }
        default:
            break;
    }
    target = t;
    return velocity;
}

Entity* CoWeapon::SpawnProjectile(vec3& spawnPoint) {
    Entity* self = GetEntity();
    Entity* holder = GetHolder();
    if (self == nullptr || holder == nullptr || twinRole == kTwin_Local || projectiles.IsEmpty())
        return nullptr;
    CoTransform* holderTransform = holder->GetCoTransform();
    const quat holderRotation = holderTransform != nullptr ? holderTransform->GetAbsOrientation() : quat::Identity();
    vec3 point = GetFirePointPosition();
    vec3 target = point;
    vec3 velocity;
    quat rotation = quat::Identity();
    if (spawnOnGround) {
        float height = 0.0f;
        vec3 normal;
        if (!GetCombatPhysics().GetGroundHeightAndNormal(point, height, normal))
            return nullptr;
        point.y = height;
        rotation = GroundRotation(normal, QuatForwardAxis(holderRotation));
    } else {
        velocity = ComputeLaunchVelocity(target, point);
        if (velocity.Length() > kLaunchEpsilon)
            rotation = projectileInheritsParentOrientation ? holderRotation : quat::FromToZ(velocity.SafeNormalize());
    }
    const bool aiProjectile = rangedWeaponMode == kRWM_AIProjectile;
    RandomGenerator& rng = GetRNG();
    if (!aiProjectile && shotSprayAngle > kLaunchEpsilon) {
        const float x = rng.FloatInRange(-shotSprayAngle, shotSprayAngle);
        const float y = rng.FloatInRange(-shotSprayAngle, shotSprayAngle);
        const float z = rng.FloatInRange(-shotSprayAngle, shotSprayAngle);
        velocity = vec3::FromEulerRotate(velocity, Euler(x, y, z));
    }
    const PrototypeRef& chosen = projectiles[rng.Next() % projectiles.Count()];
    // The projectile joins its world at once: it ticks from the next pass.
    Entity* projectile = chosen.Get() != nullptr
                             ? Prototype::CreateEntity(point, chosen.Get(), self->GetDomain(), Prototype::kCreate_AddToWorld,
                                                       rotation, self->GetWorld())
                             : nullptr;
    if (projectile == nullptr)
        return nullptr;
    if (!aiProjectile) {
        if (CoPhysics* physics = BodyOf(projectile)) {
            physics->SetVelocity(velocity);
            if (projectileAngularImpulse.LengthSquared() > kLaunchEpsilon)
                physics->AddAngularImpulse(projectileAngularImpulse);
        }
    }
    if (CoSelfDestruct* destruct = CoSelfDestruct::Of(projectile)) {
        destruct->SetOwner(holder);
        destruct->damageScale = GetDamageMultiplier();
    }
    Entity* aimed = m_aimMode == kAim_Entity ? m_aimEntity.Get() : nullptr;
    CombatGameplay& gameplay = GetCombatGameplay();
    ProjectileLaunch launch;
    launch.owner = holder;
    launch.homingTarget = aimed;
    launch.homing = ProjectileHoming();
    launch.reportTarget = opportunisticShot;
    launch.damageMultiplier = GetDamageMultiplier();
    launch.chatterType = int32_t(chatterType);
    for (int32_t i = 0; i < 4; ++i)
        launch.armorMultipliers[i] = damageModifiers[i];
    launch.launchVelocity = velocity;
    launch.target = target;
    launch.hasTarget = true;
    launch.targetEntity = aimed;
    gameplay.LaunchProjectile(*projectile, launch);
    gameplay.ApplyBuffVisuals(*holder, *projectile);
    const vec3 toTarget(target.x - point.x, 0.0f, target.z - point.z);
    gameplay.SetSlowProjectileTarget(*projectile, target, RangeFraction(toTarget.Length(), minRange, range));
    if (holder->GetTeamIndex() >= 0 && !projectileIsNeutralTeam)
        gameplay.SetTeam(*projectile, holder->GetTeamIndex(), false);
    if (reloadDestroysProjectiles)
        TrackProjectile(projectile);
    spawnPoint = point;
    return projectile;
}

}  // namespace Yx
