// CoWeapon's hits: the ranged hit, the common damage step, impact sounds and
// effects, the hit-capsule test, and the melee sweep with its processing.
//
// Lock-step: everything here runs in the Game world's tick; every draw is
// the weapon's own generator (the random-damage mode included), in the
// order the steps give. Sounds and effects are presentation.
#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "core/trace.h"
#include "core/transform.h"
#include "effects/co_effect.h"
#include "effects/data/effect_table.h"
#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_physics.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/explosion.h"
#include "game/combat/weapon_helpers.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/physics_rigid_body.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// Collision layers of the melee query.
constexpr uint32_t kMeleeWorldLayer = 29;
// Passed as the sweep's filter when meleeHitsWorld is off. With it on, the sweep passes the layer
// above instead.
constexpr uint32_t kMeleeLayer = 27;
// A hit box that moved no more than 0.4 m is not subdivided.
constexpr float kSweepMinMove = 0.4f;
// Compared with the resolved material of a melee hit to decide whether the hit counts as a flesh
// hit.
constexpr uint32_t kFleshMaterial = 3;

// The squared distance between segments p0 .. p1 and q0 .. q1.
float SegmentDistanceSquared(const vec3& p0, const vec3& p1, const vec3& q0, const vec3& q1) {
    // Both segments are written as a start plus a fraction: s along p, t along q, each held to 0
    // .. 1. The method finds the closest pair of fractions and measures between those two points.
    // The result stays squared, so callers compare it with a squared radius and no root is taken.
    const vec3 d1 = p1 - p0;
    const vec3 d2 = q1 - q0;
    const vec3 r = p0 - q0;
    const float a = vec3::Dot(d1, d1);
    const float e = vec3::Dot(d2, d2);
    const float f = vec3::Dot(d2, r);
    float s = 0.0f;
    float t = 0.0f;
    // A squared length this small is treated as a point. These branches come first because the
    // general case divides by a and e, which would be zero for a point.
    if (a <= 1e-12f && e <= 1e-12f)
        return r.LengthSquared();
    if (a <= 1e-12f) {
        t = Clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = vec3::Dot(d1, r);
        if (e <= 1e-12f) {
            s = Clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = vec3::Dot(d1, d2);
            const float denominator = a * e - b * b;
            // The denominator is zero when the segments are parallel. Every s is then equally good
            // on the infinite lines, so 0 is taken and the clamping of t below corrects it.
            s = denominator > 0.0f ? Clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // When t leaves its range it is pinned to the nearer end of q, and s has to be solved
            // again for that end. Keeping the old s would give a point that is not the closest.
            // Example: p from (0,0,0) to (4,0,0) and q from (1,1,0) to (3,1,0) are parallel, so s
            // = 0 and t = -2 / 4 = -0.5. Pinning t to 0 gives s = 4 / 16 = 0.25, the point
            // (1,0,0), and a squared distance of 1.
            if (t < 0.0f) {
                t = 0.0f;
                s = Clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = Clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    return ((p0 + d1 * s) - (q0 + d2 * t)).LengthSquared();
}

// Lets the trace lines below take an entity that may be null; it then gives an empty name.
const char* NameOf(const Entity* entity) { return entity != nullptr ? entity->CStr() : ""; }

}  // namespace

// The mode is not a field of the weapon: both calls forward to a setting held elsewhere. DoDamage
// reads it once per hit, so one hit uses the same mode for its damage and its shred roll.
bool CoWeapon::RandomDamageMode() { return IsRandomDamageModeOn(); }
void CoWeapon::SetRandomDamageMode(bool on) { SetRandomDamageModeOn(on); }

// The explosion goes first, then the direct hit with its buff, then the sound and effect. The
// return value and killed describe the direct hit alone; what the explosion did is not reported
// through either. True is returned only if the struck entity has a CoDamageable and its result
// carries impactFlag.
bool CoWeapon::RangedWeaponHit(const Matrix44& frame, const vec3& position, const vec3& normal, Entity* struck,
                               int32_t material, bool& killed) {
    WriteSyncTraceLine(World(), "CoWeapon::RangedWeaponHit");
    killed = false;
    Entity* self = GetEntity();
    Entity* holder = GetHolder();
    const bool explodes = m_rangedExplosion != nullptr && m_rangedExplosion->radius > 0.0f;
    if (explodes && self != nullptr) {
        // The damage is scaled on a copy, because the explosion data belongs to the weapon's
        // settings and would otherwise grow or shrink with each shot.
        ExplosionData copy = *m_rangedExplosion;
        copy.damageAmount *= GetDamageMultiplier();
        MakeExplosion(*self, holder, position, copy, struck, 1.0f, damageModifiers);
    }
    ImpactResult result;
    bool damaged = false;
    // The weapon itself and its holder take no direct hit, though the impact effects below still
    // play for them. The two -1 arguments stand where a melee hit passes its flinch distance and
    // time.
    if (struck != nullptr && struck != self && struck != holder) {
        const vec3 impulse = ApplyShotFrame(frame, m_rangedImpulseDir * GetRangedDamageImpulseMag(struck));
        DoDamage(struck, rangedDamage, rangedDamageType, position, normal, impulse, -1.0f, -1.0f, &result);
        damaged = CoDamageable::Of(struck) != nullptr;
        killed = result.killedByThisHit;
        // The buff does not depend on the damage: it is applied to a struck entity that has no
        // CoDamageable too.
        if (!buff.IsEmpty())
            GetCombatGameplay().ApplyBuff(buff, *struck, holder, false, GetDamageMultiplier());
    }
    // A shot that struck nothing still shows an impact if it explodes. A null result goes in when
    // no damage was dealt, which PlayImpactEffects takes as leave to play.
    if (struck != nullptr || explodes)
        PlayImpactEffects(damaged ? &result : nullptr, struck, material, position, normal, true);
    return damaged && result.impactFlag;
}

// The damage step shared by ranged, swept melee and targeted melee hits. An entity without a
// CoDamageable is left alone, and out is then not written, so callers must pass a result that
// already holds usable values. The random draws happen in a fixed order, damage first and shred
// second, and each only under its own condition; moving or adding one shifts every later draw of
// this generator.
void CoWeapon::DoDamage(Entity* struck, float amount, DamageTypes type, const vec3& position, const vec3& direction,
                        const vec3& impulse, float responseDistance, float responseTime, ImpactResult* out) {
    CoDamageable* damageable = CoDamageable::Of(struck);
    if (damageable == nullptr)
        return;
    WriteSyncTraceLine(World(), "CoWeapon::DoDamage");
    RandomGenerator& rng = GetRNG();
    const bool randomMode = RandomDamageMode();
    // The remainder is 0, 1 or 2, so the amount becomes zero, one third or two thirds of itself.
    // An amount of 30 gives 0, 10 or 20.
    if (randomMode)
        amount = amount * float(rng.Next() % 3u) / 3.0f;
    const int32_t armor = int32_t(damageable->armorType);
    // The armor type indexes the four modifiers. A value outside 0 .. 3 leaves the damage
    // unmodified instead of reading past the array.
    const float modifier = armor >= 0 && armor < 4 ? damageModifiers[armor] : 1.0f;
    amount = modifier * GetDamageMultiplier() * amount;
    const DamageInfo hit(GetEntity(), GetHolder(), amount, type, position, direction, impulse, responseDistance,
                         responseTime, false, int32_t(chatterType));
    const ImpactResult result = damageable->Impact(hit);
    // Read after Impact, so it reflects the armor as the hit left it. An armor accessory still
    // worn holds back the shred effect.
    const bool armored = damageable->usingArmorAccessory && !damageable->armorDropped;
    if (shredImpactEffect.IsValid() && damageable->allowImpactSpawns && !armored && result.impactFlag &&
        result.damageApplied > 0.0f) {
        // Drawn only once all the conditions above hold. In random mode the roll runs from 0 to
        // 0.99 in steps of 0.01, so a chance of 1 always passes and a chance of 0 never does.
        const float chance = randomMode ? float(rng.Next() % 100u) * 0.01f : rng.UnitFloat();
        if (chance < shredImpactEffectPercentChance)
            SpawnEffect(nullptr, int32_t(struck->GetWorld() != nullptr ? struck->GetWorld()->Index() : 0),
                        shredImpactEffect, position, quat::FromToZ(direction));
    }
    // Independent of the damage result, so a hit that did nothing to an invulnerable target can
    // still show that it was blocked.
    if (damageable->IsInvulnerable() && blockedEffect.IsValid())
        SpawnEffect(struck, int32_t(struck->GetWorld() != nullptr ? struck->GetWorld()->Index() : 0), blockedEffect,
                    position, quat::FromToZ(direction));
    if (out != nullptr)
        *out = result;
}

void CoWeapon::PlayImpactEffects(const ImpactResult* result, Entity* struck, int32_t material, const vec3& position,
                                 const vec3& normal, bool ranged) {
    // Without a result, or with one lacking impactFlag, the impact plays. With impactFlag set it
    // needs both lastFlag and applied damage, so a flagged hit that dealt 0 is silent and shows no
    // effect.
    const bool chosen = result == nullptr || !result->impactFlag || (result->lastFlag && result->damageApplied > 0.0f);
    if (!chosen)
        return;
    const SoundCue& sound = ranged ? rangedImpactSound : meleeImpactSound;
    const RsRef<EffectTable>& table = ranged ? rangedImpactEffectTable : meleeImpactEffectTable;
    AudioManager* audio = AudioManager::Get();
    if (audio != nullptr && sound.IsValid()) {
        SoundHandle handle = audio->PlaySound3D(position, sound);
        // Only a melee hit by the local player's own entity sets the parameter to 1; ranged hits
        // always give 0. A cue without a "player" parameter is left as it is.
        const bool localHolder = !ranged && GetHolder() != nullptr && GetHolder() == GetLocalPlayerEntity();
        const int32_t parameter = sound.GetParameterIndex("player");
        if (SoundInstance* instance = ResolveSound(handle); instance != nullptr && parameter >= 0)
            instance->SetParameter(parameter, localHolder ? 1.0f : 0.0f);
    }
    // The entry of the material, else the table's first.
    const EffectTable* effects = table.IsValid() ? table.Get() : nullptr;
    const EffectRef* entry = effects != nullptr ? effects->EffectOrDefault(material) : nullptr;
    const RsRef<Effect> effect(entry != nullptr ? entry->Value() : kRsNullRef);
    if (!effect.IsValid())
        return;
    EntityWorld* world = World();
    CoTransform* struckTransform = struck != nullptr ? struck->GetCoTransform() : nullptr;
    // The effect is carried by an entity of its own here, parented to the struck one if that has a
    // transform. The other route below spawns a plain effect instance and attaches that instead.
    if (attachImpactFXToTarget) {
        Entity* self = GetEntity();
        Entity* fx = CreateAttachImpactFX(WORLD_Game, self != nullptr ? self->GetDomain() : nullptr, position);
        if (fx == nullptr)
            return;
        if (CoTransform* transform = fx->GetCoTransform()) {
            transform->SetAbsPositionAndOrientation(quat::FromToZ(normal), position);
            if (struckTransform != nullptr)
                transform->SetParent(struckTransform);
        }
        if (CoEffect* player = fx->GetComponent<CoEffect>()) {
            // The effect must be set before it is started, since the component was created without
            // one.
            player->SetEffect(effect);
            player->StartEffect();
        }
        return;
    }
    quat rotation = quat::FromToZ(normal);
    if (randomizeImpactEffectOrientation && world != nullptr)
        rotation = quat::FromAxisAngle(vec3(0, 1, 0), world->Random().FloatInRange(0.0f, 2.0f * kPi));
    const EffectHandle handle =
        SpawnEffect(struck, int32_t(world != nullptr ? world->Index() : 0), effect, position, rotation);
    EffectInstance* instance = handle.Get();
    if (instance == nullptr || struckTransform == nullptr)
        return;
    Entity* holder = GetHolder();
    // The effect follows the holder from a zero offset, or the struck entity from the offset
    // between its origin and the impact point. Example: an impact at height 1.5 on an entity at
    // height 1 keeps an offset of 0.5.
    if (targetImpactFXToHolder && holder != nullptr)
        instance->AttachToEntity(holder->Handle(), vec3());
    else
        instance->AttachToEntity(struck->Handle(), position - struckTransform->GetAbsPosition());
}

// Narrows a coarse hit down to the skeleton's capsules. Entities that don't ask for this, or have
// no skeleton or capsules, pass untested. The length of direction matters: the tested segment ends
// at position + direction, so a unit vector would reach only one unit.
bool CoWeapon::PassesHitCapsuleTest(const vec3& position, const vec3& direction, Entity* entity) const {
    const CoDamageable* damageable = CoDamageable::Of(entity);
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    if (damageable == nullptr || !damageable->weaponsHitRagdoll || skeleton == nullptr)
        return true;
    const Array<CoSkeleton::HitCapsule>& capsules = skeleton->GetHitCapsules();
    if (capsules.IsEmpty())
        return true;
    const vec3 end = position + direction;
    for (const CoSkeleton::HitCapsule& capsule : capsules) {
        Transform joint;
        // A capsule whose joint can't be resolved is skipped, not counted as a hit. If that
        // happens to all of them the test fails.
        if (!skeleton->GetJointWorldTransform(capsule.joint, joint))
            continue;
        const vec3 c0 = joint.position + quat::Rotate(capsule.p0, joint.rotation);
        const vec3 c1 = joint.position + quat::Rotate(capsule.p1, joint.rotation);
        const float distance = (c1 - c0).LengthSquared() <= 0.00001f ? (c0 - position).LengthSquared()
                                                                      : SegmentDistanceSquared(position, end, c0, c1);
        // Both sides are squared: a radius of 0.2 passes a squared distance below 0.04. A segment
        // that just touches the surface does not pass.
        if (distance < capsule.radius * capsule.radius)
            return true;
    }
    return false;
}

bool CoWeapon::IsTargetInRange(const Entity* entity) const {
    const CoPhysics* physics = entity != nullptr ? entity->GetComponent<CoPhysics>() : nullptr;
    if (unboundMeleeRadius == 0.0f || physics == nullptr)
        return false;
    return unboundMeleeRadius > physics->GetBoundingRadius();
}

// ---- Melee.

bool CoWeapon::GetHitBoxTransform(Transform& out) const {
    // Falls back to the weapon's own transform if no joint is named, the entity has no skeleton or
    // the joint can't be resolved. False therefore means that the weapon has no transform either.
    if (!meleeHitBoxJoint.IsEmpty())
        if (CoSkeleton* skeleton = CoSkeleton::Of(GetEntity()); skeleton != nullptr)
            if (skeleton->GetJointWorldTransform(meleeHitBoxJoint, out))
                return true;
    return GetOwnTransform(out);
}

bool CoWeapon::GetOwnTransform(Transform& out) const {
    CoTransform* transform = GetWeaponCoTransform();
    if (transform == nullptr)
        return false;
    out = transform->GetAbsTransform();
    return true;
}

// Null at any missing link: no rigid body, or one without a physics body behind it. SweepMeleeHits
// does nothing in that case.
const PkShape* CoWeapon::GetHitShape() const {
    if (!rigidBody.IsValid())
        return nullptr;
    const PhysicsRigidBody* body = rigidBody.Get();
    return body != nullptr && body->m_pBody != nullptr ? body->m_pBody->Collidable().Shape() : nullptr;
}

// Gives the number of extra poses between start and end; 0 means that the end pose alone is
// queried. The count depends on the turn, but a short move gives 0 however far the box turned. The
// first test also keeps a zero subdivide out of the division below.
int32_t CoWeapon::CountSweepSubdivisions(const quat& startRotation, const quat& endRotation, const vec3& startPosition,
                                         const vec3& endPosition) const {
    if (subdivide <= 0.00001f || (endPosition - startPosition).LengthSquared() <= kSweepMinMove * kSweepMinMove)
        return 0;
    const float turn = 2.0f * AcosClamped(quat::Dot(startRotation, endRotation));
    // A quaternion and its negative are the same rotation, so the measured turn may go the long
    // way round. A turn of 300 becomes 60, and with subdivide at 20 that gives 3 steps.
    const float angle = Min(turn, 360.0f - turn);
    const float steps = std::floor(angle / subdivide);
    // The limit is checked while the count is still a float, and bounds the number of shape
    // queries one sweep can make.
    if (steps > float(kMaxSweepSteps)) {
        const Name prototype = GetEntity() != nullptr ? GetEntity()->GetPrototypeName() : Name();
        if (FirstWarningForPrototype(prototype, "Subdivide"))
            Trace::Printf(TT_Gameplay, TL_Warning, "CoWeapon %s: Subdivide %g asks for %g sweep steps; %d used",
                          prototype.CStr(), double(subdivide), double(steps), kMaxSweepSteps);
        return kMaxSweepSteps;
    }
    return FloatToInt32Saturating(steps);
}

// Moves the hit shape from the pose UpdateMelee last stored to the current one and gathers
// contacts. No damage is dealt here: ProcessWeaponHits consumes the contacts later. m_sweepHits
// and m_sweepLengths run in parallel, one length per contact, and must be filled and cleared
// together.
void CoWeapon::SweepMeleeHits() {
    const PkShape* shape = GetHitShape();
    if (!m_weaponActive || shape == nullptr)
        return;
    Transform current;
    if (!GetHitBoxTransform(current))
        return;
    ResizeRayHits(m_sweepHits, 0);
    m_sweepLengths.Clear();
    vec3 startPosition = m_previousHitBoxPosition;
    quat startRotation = m_previousHitBoxRotation;
    vec3 endPosition = current.position;
    quat endRotation = current.rotation;
    // Limits the sweep to part of the move. With a move of 2 m, a start of 0.25 and an end of
    // 0.75, it runs from 0.5 m to 1.5 m, and the rotation is cut at the same fractions.
    if (m_sweepStart > 0.0f || m_sweepEnd < 1.0f) {
        const vec3 move = current.position - m_previousHitBoxPosition;
        startPosition = m_previousHitBoxPosition + move * m_sweepStart;
        endPosition = m_previousHitBoxPosition + move * m_sweepEnd;
        startRotation = quat::Slerp(m_previousHitBoxRotation, current.rotation, m_sweepStart);
        endRotation = quat::Slerp(m_previousHitBoxRotation, current.rotation, m_sweepEnd);
    }
    OnSweepEndPose();
    const int32_t steps = CountSweepSubdivisions(startRotation, endRotation, startPosition, endPosition);
    const uint32_t filter = meleeHitsWorld ? kMeleeWorldLayer : kMeleeLayer;
    CombatPhysics& physics = GetCombatPhysics();
    const auto query = [&](const vec3& position, const quat& rotation, float length) {
        // The query appends to the hits of earlier steps, so only the contacts from this index on
        // get the current length.
        const uint32_t before = m_sweepHits.Count();
        physics.GetShapeContacts(position, rotation, *shape, filter, m_sweepHits);
        for (uint32_t i = before; i < m_sweepHits.Count(); ++i)
            m_sweepLengths.PushBack(length);
    };
    if (steps > 0) {
        vec3 previous = startPosition;
        // Counts from 1 because the start pose is not queried. Three steps give queries at 0.25,
        // 0.5, 0.75 and 1, so the last one lands exactly on the end pose.
        for (int32_t i = 1; i <= steps + 1; ++i) {
            const float t = float(i) / float(steps + 1);
            const vec3 position = startPosition + (endPosition - startPosition) * t;
            // The length is that of this step alone, not of the whole sweep, because
            // ProcessWeaponHit scales a contact's fraction by it.
            query(position, quat::Slerp(startRotation, endRotation, t), (position - previous).Length());
            previous = position;
        }
    } else {
        query(endPosition, endRotation, (endPosition - startPosition).Length());
    }
    // A partial range holds for one sweep; the next covers the full move unless it is set again.
    // The early returns above leave the range unchanged.
    m_sweepStart = 0.0f;
    m_sweepEnd = 1.0f;
    // m_blocked is raised by ProcessWeaponHit when a contact turns out to be blocking.
    if (m_weaponActive && m_blocked)
        OnSweepBlocked();
}

// Handles the contacts in the order the sweep found them, which decides the order of damage and
// random draws. Both arrays are then emptied so that no contact is handled twice, and UpdateMelee
// stores the current pose as the start of the next sweep.
void CoWeapon::ProcessWeaponHits() {
    const EntityWorld* world = World();
    if (IsSyncTraced(world)) {
        String line("Processing weapon hits: ");
        AppendSyncTraceName(line, NameOf(GetEntity()));
        line.AppendChar(' ');
        AppendSyncTraceHex(line, m_sweepHits.Count());
        line.AppendChar('\n');
        GetSyncTraceSink()->Append(line.CStr(), line.Length());
    }
    // A contact without a matching length gets 0, which turns off the position correction in
    // ProcessWeaponHit.
    for (uint32_t i = 0; i < m_sweepHits.Count(); ++i)
        ProcessWeaponHit(i < m_sweepLengths.Count() ? m_sweepLengths[i] : 0.0f, m_sweepHits[i], nullptr);
    ResizeRayHits(m_sweepHits, 0);
    m_sweepLengths.Clear();
    UpdateMelee(SimWorld::kBaseStep);
}

// Turns one contact into damage, buff, effects and block state. Without a holder, or with an
// entity that is gone or destroyed, the contact is dropped before it is recorded, so it does not
// use up that entity's one hit.
void CoWeapon::ProcessWeaponHit(float length, const RayHit& hit, ImpactResult* result) {
    Entity* struck = hit.entity.Peek();
    Entity* holder = GetHolder();
    if (struck == nullptr || struck->IsDestroyed() || holder == nullptr)
        return;
    // Several contacts often belong to one entity, from different steps or different ticks. Only
    // the first counts for as long as the entity stays in this list.
    if (m_hitEntities.Find(struck->Handle()) >= 0)
        return;
    m_hitEntities.PushBack(struck);
    const EntityWorld* world = World();
    if (IsSyncTraced(world)) {
        String line("Processing weapon hit: ");
        AppendSyncTraceName(line, NameOf(GetEntity()));
        line.AppendChar(' ');
        AppendSyncTraceName(line, NameOf(struck));
        line.AppendChar(' ');
        AppendSyncTraceName(line, NameOf(holder));
        line.AppendChar(' ');
        line.AppendChar('\n');
        GetSyncTraceSink()->Append(line.CStr(), line.Length());
    }
    vec3 position = hit.position;
    // A negative fraction moves the point forward along the direction. With a fraction of -0.5 and
    // a length of 2 the position shifts by 1.
    if (hit.fraction < 0.0f)
        position = position - hit.direction * (hit.fraction * length);
    CoPhysics* physics = struck->GetComponent<CoPhysics>();
    const int32_t material = HitMaterial(physics, hit.material);
    const int32_t worldIndex = int32_t(world != nullptr ? world->Index() : 0);
    if (m_meleeHitEffect.IsValid())
        SpawnEffect(GetEntity(), worldIndex, m_meleeHitEffect, position, quat::FromToZ(hit.normal));
    // Without a physics component there is no damage, buff or block. The struck entity is passed
    // as null, so the effect is not attached to it.
    if (physics == nullptr) {
        if (meleeHitsWorld)
            PlayImpactEffects(nullptr, nullptr, material, position, hit.normal, false);
        return;
    }
    CoTransform* holderTransform = holder->GetCoTransform();
    const vec3 holderPosition = holderTransform != nullptr ? holderTransform->GetAbsPosition() : vec3();
    // The impulse is set up in the weapon's terms and turned by yaw alone, from the positions of
    // the struck entity and the holder, so its vertical part is kept.
    const quat turn = YawRotationBetween(physics->GetAbsPosition(), holderPosition);
    const vec3 impulse = quat::Rotate(m_meleeImpulseDir * GetMeleeDamageImpulseMag(struck), turn);
    ImpactResult local;
    // The steps below need the result even if the caller wants none, so a local one stands in.
    ImpactResult& impact = result != nullptr ? *result : local;
    DoDamage(struck, meleeDamage, meleeDamageType, position, hit.normal, impulse, meleeFlinchDistance,
             meleeFlinchTime, &impact);
    if (!buff.IsEmpty())
        GetCombatGameplay().ApplyBuff(buff, *struck, holder, false, GetDamageMultiplier());
    PlayImpactEffects(&impact, struck, material, position, hit.normal, false);
    // Needs damage that was really applied: a flesh hit that dealt 0 neither updates the tick nor
    // shakes.
    if (uint32_t(material) == kFleshMaterial && impact.damageApplied > 0.0f) {
        lastFleshHitTick = world != nullptr ? world->ElapsedTicks() : 0;
        GetRulesPlayerSeams().AddMeleeHitShake(*holder);
    }
    if (IsBlockingHit(*physics))
        m_blocked = true;
}

// A character is judged by its flag alone and never reaches the rigid body test. A physics
// component of any other kind does not block.
bool CoWeapon::IsBlockingHit(const CoPhysics& physics) {
    // A character blocks while its blocking flag is up; a body when fixed.
    if (RTTICast<CoPhysicsCharacter>(&physics) != nullptr) {
        const CoLocomotionCharacter* character = CoLocomotionCharacter::Of(physics.GetEntity());
        return character != nullptr && character->IsBlocking();
    }
    if (const auto* body = RTTICast<CoPhysicsRigidBody>(&physics))
        return body->IsFixed();
    return false;
}

// Stores the hit box pose that the next sweep starts from, then settles a pending target. If no
// transform can be had, the previous pose is kept. The time step is not used.
void CoWeapon::UpdateMelee(float) {
    Transform current;
    if (GetHitBoxTransform(current)) {
        m_previousHitBoxPosition = current.position;
        m_previousHitBoxRotation = current.rotation;
    }
    Entity* target = m_meleeTarget.Peek();
    if (target == nullptr)
        return;
    CoPhysics* physics = target->GetComponent<CoPhysics>();
    // The target is hit directly, without a sweep or the m_hitEntities check, and no buff or
    // impact effect follows from here.
    if (m_weaponActive && GetHolder() != nullptr && physics != nullptr && !target->IsDestroyed()) {
        vec3 direction = MuzzlePoint() - physics->GetAbsPosition();
        direction.Normalize();
        DoDamage(target, meleeDamage, meleeDamageType, MuzzlePoint(), direction, direction * meleeDamageImpulseMag,
                 -1.0f, -1.0f, nullptr);
    }
    // Cleared even when the conditions above failed, so a target is tried once and not carried
    // over to a later update.
    m_meleeTarget.Reset();
}

}  // namespace Yx
