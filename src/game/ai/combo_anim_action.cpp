/*
 * Plays one melee combo clip and switches the damage of its hot weapons on and off by the clip's
 * phase. OnActivate saves and overrides the owner's movement settings and starts one record per
 * hot weapon; OnTick derives root motion, speed, damage and facing from the phase; OnDeactivate
 * undoes this and stops the records. Damage windows are tested against the span from
 * m_lastFraction to the current phase, not the current phase alone. Hits on the owner arrive
 * through the damage listener in OnDamaged, where an open parry window can answer them.
 */
#include "game/ai/combo_anim_action.h"

#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "dialogue/co_voice.h"
#include "game/ai/ai_unit_queries.h"
#include "game/ai/co_controller_ai.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/damage_info.h"
#include "game/player/co_controller.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx {

YX_RTTI_DEFINE(ComboAnimAction, PlayAnimAction)

namespace {

constexpr float kComboEpsilon = 1e-5f;
// Inventory slots run from 0 to 13; StartRecord treats other numbers as no weapon, apart from -1.
constexpr int32_t kInventorySlotCount = 14;

bool HasRigidBody(const Entity* entity) {
    return entity != nullptr &&
           entity->GetCachedComponent(kEntityCache_Physics, CoPhysicsRigidBody::StaticType()) != nullptr;
}

// Both ends belong to the window, so 0..0 still contains phase 0, while a window with min above
// max contains nothing.
bool InWindow(const Range<float>& window, float f) { return f >= window.min && f <= window.max; }

}  // namespace

// A null combo is accepted here and leaves the clip empty; OnActivate then fails the action.
ComboAnimAction::ComboAnimAction(const vec3& targetOffset, const ComboAnim* combo, const vec3& approach, Entity* target,
                                 bool structure, bool finalMove)
    : PlayAnimAction(combo != nullptr ? combo->animation : RsRef<AnimResource>()),
      m_combo(combo),
      m_approach(approach),
      m_targetOffset(targetOffset),
      m_structure(structure),
      m_finalMove(finalMove) {
    m_target.Set(target);
    // A blend time of 0 is a real setting and passes this test. A clearly negative one, such as
    // -1, leaves the value the base class set.
    if (combo != nullptr && combo->blendInTime > -kComboEpsilon)
        m_blendIn = combo->blendInTime;
    if (combo != nullptr && combo->blendOutTime > -kComboEpsilon)
        m_blendOut = combo->blendOutTime;
}

// Covers an action destroyed while still registered, which would leave the damageable with a
// dangling listener.
ComboAnimAction::~ComboAnimAction() {
    if (m_listening)
        if (CoDamageable* damageable = CoDamageable::Of(OwnerEntity()))
            damageable->RemoveListener(this);
}

Entity* ComboAnimAction::OwnerEntity() const { return GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr; }

// ---- The computations.

float ComboAnimAction::PlaybackSpeedAt(const Array<vec2>& speeds, float fraction) {
    // A step function over pairs of start fraction and speed, with speed 1 before the first pair.
    // The pairs must be sorted, as the loop stops at the first one beyond the fraction. With (0.2,
    // 2) and (0.6, 0.5), fraction 0.1 gives 1, 0.3 gives 2 and 0.6 gives 0.5.
    float w = 1.0f;
    for (uint32_t i = 0; i < speeds.Count() && speeds[i].x <= fraction; ++i)
        w = speeds[i].y;
    return w;
}

// Average ground speed of the clip: horizontal travel divided by the real playing time after the
// speed changes. A result of 0 means no dead reckoning, since FindIntercept refuses such a speed.
float ComboAnimAction::ComputeDashSpeed(const ComboAnim& combo, const AnimResource* clip) {
    const float duration = clip != nullptr ? clip->Duration() : 0.0f;
    vec3 travel = combo.translation;
    // A combo translation of exactly zero counts as not given, and the clip's own travel is used.
    if (travel.x == 0.0f && travel.y == 0.0f && travel.z == 0.0f)
        travel = clip != nullptr ? clip->RootTranslation() : vec3();
    const float distance = Sqrt(travel.x * travel.x + travel.z * travel.z);
    float time = duration;
    const Array<vec2>& speeds = combo.playbackSpeeds;
    if (!speeds.IsEmpty()) {
        float covered = 0.0f;
        float spanTime = 0.0f;
        for (uint32_t i = 0; i < speeds.Count(); ++i) {
            const float speed = speeds[i].y;
            // A speed that is not a positive number would give a negative
            // or infinite time: no dead reckoning at all.
            if (!(speed > 0.0f) || !std::isfinite(speed))
                return 0.0f;
            // Each pair holds until the next one starts, and the last holds until the clip ends.
            const float end = i + 1 < speeds.Count() ? speeds[i + 1].x : 1.0f;
            const float span = end - speeds[i].x;
            covered += span;
            spanTime += span * duration / speed;
        }
        // The part before the first pair plays at normal speed. For a clip of 2 seconds with the
        // one pair (0.5, 2), half the clip takes 1 second and the other half 0.5, so the time is
        // 1.5; a travel of 3 then gives a speed of 2.
        time = (1.0f - covered) * duration + spanTime;
    }
    if (!(time > kComboEpsilon) || !std::isfinite(distance))
        return 0.0f;
    return distance / time;
}

// Finds the time t at which a dash of speed s can reach a target at offset d moving with velocity
// v, using x and z only. It solves |d + v t| = s t, which is a quadratic with a = v.v - s s. On
// false, t may hold an unusable value.
bool ComboAnimAction::InterceptTime(const vec3& d, const vec3& v, float s, float& t) {
    const float dv = d.x * v.x + d.z * v.z;
    const float dd = d.x * d.x + d.z * d.z;
    const float a = v.x * v.x + v.z * v.z - s * s;
    if (std::fabs(a) < kComboEpsilon) {
        // As fast as the dash: 2 (d.v) t + d.d = 0 meets only a target
        // coming closer.
        if (!(dv < 0.0f))
            return false;
        // With d = (10, 0), v = (-5, 0) and s = 5, t = -100 / (2 * -50) = 1, and both have covered
        // 5.
        t = -dd / (2.0f * dv);
        return std::isfinite(t) && t >= 0.0f;
    }
    const float discriminant = 4.0f * dv * dv - 4.0f * dd * a;
    // The comparison is negated so that a NaN is refused along with a negative discriminant, which
    // means the target cannot be caught.
    if (!(discriminant >= 0.0f))
        return false;
    // This root fits both signs of a. If the dash is faster (a < 0) it is the one that is not
    // negative; if the target is faster it is the earlier meeting. For a still target at 10 and s
    // = 5, a = -25 and t = -100 / -50 = 2.
    t = (-2.0f * dv - Sqrt(discriminant)) / (2.0f * a);
    return std::isfinite(t) && t >= 0.0f;
}

// Works out, axis by axis, the factor that stretches the clip's travel to the wanted length: 4
// wanted over a travel of 2 gives 2. The travel's sign is dropped, so a clip moving by -2 still
// moves backwards, to -4. An axis with nothing wanted or no travel keeps factor 1.
vec3 ComboAnimAction::TranslationScale(const vec3& wanted, const vec3& clipTravel) {
    auto axis = [](float want, float travel) {
        const float product = std::fabs(travel);
        if (!(want > 0.0f) || product == 0.0f)
            return 1.0f;
        const float scale = want / product;
        return std::isfinite(scale) ? scale : 1.0f;
    };
    return vec3(axis(wanted.x, clipTravel.x), axis(wanted.y, clipTravel.y), axis(wanted.z, clipTravel.z));
}

// ---- Activation.

void ComboAnimAction::OnActivate() {
    // Failing before anything is overridden leaves m_started false, so OnDeactivate has nothing of
    // this class to undo.
    if (m_combo == nullptr || !m_clip.IsValid()) {
        Fail();
        return;
    }
    const ComboAnim& combo = *m_combo;
    PlayAnimAction::OnActivate();
    Entity* owner = OwnerEntity();
    const AnimResource* clip = m_clip.Get();
    const vec3& want = combo.translation;
    // In the structure case the clip's own translation is scaled to nothing, whatever travel the
    // combo asks for.
    if (m_structure) {
        m_rootTranslationScale = vec3(0.0f, 0.0f, 0.0f);
        if (m_node != nullptr)
            m_node->SetRootMotionScales(m_rootTranslationScale, m_node->RotationScale());
    } else if (std::fabs(want.x) + std::fabs(want.y) + std::fabs(want.z) > kComboEpsilon) {
        // The clip's root velocity times its duration is its travel.
        m_rootTranslationScale = TranslationScale(want, clip != nullptr ? clip->RootTranslation() : vec3());
        if (m_node != nullptr)
            m_node->SetRootMotionScales(m_rootTranslationScale, m_node->RotationScale());
    }
    // All records are added before any is started, because adding may move the array while
    // StartRecord works on its elements in place.
    m_records.Clear();
    for (uint32_t i = 0; i < combo.hotWeapons.Count(); ++i) {
        HotWeaponRecord record;
        record.hot = combo.hotWeapons[i];
        m_records.PushBack(record);
    }
    for (uint32_t i = 0; i < m_records.Count(); ++i)
        StartRecord(m_records[i]);
    if (CoLocomotion* locomotion = CoLocomotion::Of(owner)) {
        // Saved even when the combo sets no rate of its own; OnDeactivate writes it back only
        // under the same condition as the override here.
        m_savedTurnRate = locomotion->GetTurnRate();
        if (combo.maxAngularVelocity >= 0.0f)
            locomotion->SetTurnRate(combo.maxAngularVelocity);
        if (CoLocomotionCharacter* character = CoLocomotionCharacter::Of(owner)) {
            m_savedTurnSuppression = character->AreTurnsSuppressed();
            character->SetTurnsSuppressed(true);
        }
    }
    if (combo.stopOnContact)
        if (CoPhysicsCharacter* physics = CoPhysicsCharacter::Of(owner)) {
            const bool player = CoControllerPlayer::Of(owner) != nullptr;
            float tolerance = combo.stopOnContactTolerance;
            // A negative tolerance selects the default for a player or an AI. Values from 0.99999
            // up skip the player and AI distances and use a fixed pair.
            if (tolerance < 0.0f)
                tolerance = player ? kPlayerContactTolerance : kAIContactTolerance;
            if (tolerance < 0.99999f)
                physics->SetContactStop(tolerance, player ? kPlayerContactDistance : kAIContactDistance);
            else
                physics->SetContactStop(1.1f, 100.0f);
        }
    if (combo.deadReckon)
        m_dashSpeed = ComputeDashSpeed(combo, clip);
    if (combo.disableHeadTracking)
        if (CoControllerAI* ai = CoControllerAI::Of(owner))
            ai->SetHeadTracking(false);
    // m_listening remembers that the registration was made, so OnDeactivate and the destructor
    // remove it once.
    if (CoDamageable* damageable = CoDamageable::Of(owner)) {
        damageable->AddListener(this);
        m_listening = true;
    }
    if (owner != nullptr)
        if (auto* voice = owner->GetComponent<CoVoiceBase>())
            voice->PlayDialogSetByName(combo.attackVoiceOverride.IsEmpty() ? Name::Intern("DT_BeginMeleeAttack")
                                                                        : combo.attackVoiceOverride);
    // Starting from 0 makes the first tick cover everything from the clip's beginning, even if the
    // phase has already moved on.
    m_lastFraction = 0.0f;
    m_started = true;
}

// Finds the record's weapon, works out its damage bonus and starts it firing. The record is kept
// even when there is no weapon, and later calls skip it.
void ComboAnimAction::StartRecord(HotWeaponRecord& record) {
    Entity* owner = OwnerEntity();
    CombatInventoryLink& inventory = GetCombatInventoryLink();
    Entity* current = owner != nullptr ? inventory.GetCurrentWeapon(*owner) : nullptr;
    Entity* weaponEntity = nullptr;
    const int32_t slot = int32_t(record.hot.slot);
    // A slot outside the inventory's names no weapon; -1 is the current one.
    if (owner != nullptr && slot == -1)
        weaponEntity = current;
    else if (owner != nullptr && slot >= 0 && slot < kInventorySlotCount)
        weaponEntity = inventory.GetWeaponInSlot(*owner, slot);
    record.weapon.Set(weaponEntity);
    // When the hot weapon is not the one in hand, the multiplier of the one in hand is carried
    // over to it. For the same weapon the factor stays 1, so its own multiplier is not folded into
    // the bonus.
    float x = 1.0f;
    if (current != nullptr && current != weaponEntity)
        if (const CoWeapon* currentWeapon = CoWeapon::Of(current))
            x = currentWeapon->GetDamageMultiplier();
    // Stored as an amount to add: a multiplier of 1.5 with x = 1.2 gives 1.8 - 1 = 0.8. Keeping it
    // in the record lets DamageOff subtract exactly what DamageOn added.
    record.damageBonus = record.hot.damageMultiplier * x - 1.0f;
    const Range<float>& window = record.hot.damageWindow;
    // A window that opens at phase 0 is opened now, without waiting for the first tick.
    if (window.max - window.min > 0.0f && window.min == 0.0f)
        DamageOn(record);
    // BeginFire is matched by the EndFire in StopRecord.
    if (CoWeapon* weapon = CoWeapon::Of(weaponEntity)) {
        weapon->BeginWarmup();
        weapon->BeginFire(0);
    }
}

// Opens the record's damage. The early return for an open record matters: a second run would save
// the combo's flinch values as the weapon's own and add the bonus twice.
void ComboAnimAction::DamageOn(HotWeaponRecord& record) {
    CoWeapon* weapon = CoWeapon::Of(record.weapon.Get());
    if (record.damageActive || weapon == nullptr)
        return;
    record.damageActive = true;
    const HotWeapon& hot = record.hot;
    Entity* target = m_target.Get();
    weapon->meleeDamageType = hot.damageType;
    weapon->SetMeleeDamageImpulseDir(hot.GetImpulseDir());
    float magnitude = hot.impulseMag;
    // A ratio of -1 means no limit by mass. Otherwise the smaller value wins: with mass 80 and
    // ratio 5 the limit is 400, so an impulse of 600 becomes 400 and one of 300 stays.
    if (hot.impulseToMassRatio != -1.0f)
        if (const CoPhysics* physics = ai_unit::PhysicsOf(target)) {
            const float byMass = physics->GetMass() * hot.impulseToMassRatio;
            magnitude = byMass < magnitude ? byMass : magnitude;
        }
    weapon->meleeDamageImpulseMag = magnitude;
    // The weapon's own flinch values have to be read before the next lines replace them.
    record.savedFlinchDistance = weapon->meleeFlinchDistance;
    record.savedFlinchTime = weapon->meleeFlinchTime;
    weapon->meleeFlinchDistance = hot.flinchDistance;
    weapon->meleeFlinchTime = hot.flinchTime;
    weapon->DamageModifier().Add(record.damageBonus);
    Entity* owner = OwnerEntity();
    // A particular victim is named only when the owner is an AI and the target has a rigid body;
    // in other cases the weapon gets null.
    Entity* victim = CoControllerAI::Of(owner) != nullptr && HasRigidBody(target) ? target : nullptr;
    weapon->SetWeaponActive(true, m_finalMove, victim);
}

// Undoes DamageOn, and does nothing when damage is not open, so it can be called at any time. The
// flinch values and the bonus go back; damage type and impulse stay as set until they are next
// written.
void ComboAnimAction::DamageOff(HotWeaponRecord& record) {
    if (!record.damageActive)
        return;
    // Cleared before the weapon is looked up, so the record closes even if the weapon has
    // vanished.
    record.damageActive = false;
    CoWeapon* weapon = CoWeapon::Of(record.weapon.Get());
    if (weapon == nullptr)
        return;
    weapon->meleeFlinchDistance = record.savedFlinchDistance;
    weapon->meleeFlinchTime = record.savedFlinchTime;
    weapon->DamageModifier().Subtract(record.damageBonus);
    weapon->SetWeaponActive(false, false, nullptr);
}

// ---- The tick.

bool ComboAnimAction::FindIntercept(vec3& point) const {
    Entity* owner = OwnerEntity();
    Entity* target = m_target.Peek();
    CoTransform* own = owner != nullptr ? owner->GetCoTransform() : nullptr;
    const CoLocomotion* targetLocomotion = CoLocomotion::Of(target);
    // Without a usable dash speed there is no time to solve for. Face then falls back to looking
    // at the target itself.
    if (ai_unit::PhysicsOf(target) == nullptr || own == nullptr || CoLocomotion::Of(owner) == nullptr ||
        targetLocomotion == nullptr || !(m_dashSpeed > kComboEpsilon))
        return false;
    vec3 direction = targetLocomotion->GetMovementDirection();
    // The height is dropped before normalising, so that the target's full speed counts along the
    // ground.
    direction.y = 0.0f;
    const vec3 unit = direction.SafeNormalize();
    const vec3 v = unit * targetLocomotion->GetSpeedForDirection(unit);
    const vec3& targetPosition = target->GetCoTransform()->GetAbsPosition();
    const vec3 d = targetPosition - own->GetAbsPosition();
    float t = 0.0f;
    if (!InterceptTime(d, v, m_dashSpeed, t))
        return false;
    // Moves the target ahead along x and z and keeps its present height: from x = 10 at speed 2, t
    // = 3 gives x = 16.
    point = vec3(targetPosition.x + v.x * t, targetPosition.y, targetPosition.z + v.z * t);
    return true;
}

// Reads the phase once and uses it for the whole tick. The action fails if the owner, the combo,
// the inventory or a current weapon is missing, even when the hot weapons sit in other slots.
Action::Status ComboAnimAction::OnTick(float dt) {
    const float f = m_node != nullptr ? m_node->GetPhase() : 0.0f;
    Entity* owner = OwnerEntity();
    CombatInventoryLink& inventory = GetCombatInventoryLink();
    if (owner == nullptr || m_combo == nullptr || !inventory.HasInventory(*owner))
        return Failed;
    Entity* currentEntity = inventory.GetCurrentWeapon(*owner);
    CoWeapon* current = CoWeapon::Of(currentEntity);
    if (current == nullptr)
        return Failed;
    const ComboAnim& combo = *m_combo;
    CoTransform* own = owner->GetCoTransform();
    Entity* target = m_target.Get();
    // Contact and overshoot.
    if (combo.stopOnContact || (combo.maxOvershoot >= 0.0f && target != nullptr)) {
        bool overshoot = false;
        if (combo.maxOvershoot >= 0.0f && target != nullptr && own != nullptr && target->GetCoTransform() != nullptr) {
            m_approach = target->GetCoTransform()->GetAbsPosition() - own->GetAbsPosition();
            // The dot product is the target's distance ahead, negative once it is behind. With
            // maxOvershoot 1, a target 1.5 behind gives -1.5 <= -1 and counts as overshot.
            overshoot = vec3::Dot(own->GetAbsZAxis(), m_approach) <= -combo.maxOvershoot;
        }
        CoPhysicsCharacter* physics = CoPhysicsCharacter::Of(owner);
        // A wall or an overshoot switches the clip's translation off; otherwise it is switched on
        // again, so movement resumes as soon as the cause is gone.
        if (combo.stopOnContact && physics != nullptr && physics->WasBlockedByWall())
            m_nodeFlags = uint8_t(m_nodeFlags & ~BlendNode_Control::kRootMotionTranslation);
        else if (overshoot)
            m_nodeFlags = uint8_t(m_nodeFlags & ~BlendNode_Control::kRootMotionTranslation);
        else
            m_nodeFlags = uint8_t(m_nodeFlags | BlendNode_Control::kRootMotionTranslation);
        if (m_node != nullptr)
            m_node->SetRootMotionFlags(m_nodeFlags);
    }
    // Speed.
    const ComboDamageWindow& window = combo.GetDamageWindow();
    const float w = PlaybackSpeedAt(combo.playbackSpeeds, f);
    const CoLocomotion* locomotion = CoLocomotion::Of(owner);
    // A combo with a valid damage window follows the weapon's attack rate; one without follows the
    // owner's movement speed scale, or 1 if it has no locomotion.
    const float rate = window.valid ? current->GetAttackRateMultiplier()
                                    : (locomotion != nullptr ? locomotion->GetSpeedScaler() : 1.0f);
    m_speed = w * rate;
    if (m_node != nullptr)
        m_node->SetSpeed(m_speed);
    for (uint32_t i = 0; i < m_records.Count(); ++i)
        TickRecord(m_records[i], m_lastFraction, f);
    // Written anew on every tick, so the protection ends by itself when the phase leaves the
    // window.
    if (CoDamageable* damageable = CoDamageable::Of(owner))
        damageable->noInterrupt = InWindow(combo.noInterruptWindow, f);
    // Facing.
    const AnimResource* clip = m_node != nullptr ? m_node->GetResource() : nullptr;
    const bool rotating = clip != nullptr && std::fabs(clip->RotationSpeed()) > kComboEpsilon;
    const bool orienting = InWindow(combo.orientWindow, f);
    // Facing is steered here only when there is no target or the target has no rigid body.
    if (target == nullptr || !HasRigidBody(target))
        Face(combo, f, rotating, orienting);
    if (!combo.deadReckon && own != nullptr) {
        // Stops the clip from turning the owner once the approach lies ahead, or while a rotating
        // clip is outside its orient window. These lines only clear the flag and never set it,
        // unlike the translation flag above.
        if (vec3::Dot(own->GetAbsZAxis(), m_approach) > 0.99f || (rotating && !orienting)) {
            m_nodeFlags = uint8_t(m_nodeFlags & ~BlendNode_Control::kRootMotionRotation);
            if (m_node != nullptr)
                m_node->SetRootMotionFlags(m_nodeFlags);
        }
    }
    // Stored only after the records have been ticked, because they need the previous phase as the
    // start of their span.
    m_lastFraction = f;
    return TimeAndDoneStatus(dt);
}

void ComboAnimAction::Face(const ComboAnim& combo, float, bool rotating, bool orienting) {
    CoLocomotion* locomotion = CoLocomotion::Of(OwnerEntity());
    if (locomotion == nullptr)
        return;
    Entity* target = m_target.Get();
    // Facing is steered when exactly one of the two holds: a clip that does not turn inside the
    // orient window, or a turning clip outside it. If both or neither hold, the look request is
    // made empty.
    if (rotating == orienting) {
        // An active request for no facing outranks the lower ones.
        locomotion->SetLookAtEntity(m_facingSlot, nullptr, kFacingChannels, kFacingPriority, vec3());
        return;
    }
    // Filled by FindIntercept only when it succeeds. If it fails, the last branch looks at the
    // target where it stands.
    vec3 point;
    if (target == nullptr)
        locomotion->SetLookAtPosition(m_facingSlot, m_approach, kFacingChannels, kFacingPriority, true);
    else if (combo.deadReckon && FindIntercept(point))
        locomotion->SetLookAtPosition(m_facingSlot, point, kFacingChannels, kFacingPriority, false);
    else
        locomotion->SetLookAtEntity(m_facingSlot, target, kFacingChannels, kFacingPriority, m_targetOffset);
}

void ComboAnimAction::TickRecord(HotWeaponRecord& record, float a, float b) {
    CoWeapon* weapon = CoWeapon::Of(record.weapon.Get());
    if (weapon == nullptr)
        return;
    const HotWeapon& hot = record.hot;
    const Range<float>& damage = hot.damageWindow;
    if (damage.max - damage.min > 0.0f) {
        // Uses the whole span since the last tick, so damage can open even if the current phase
        // has already passed the window's end.
        const bool overlaps = Overlaps(a, b, damage.min, damage.max);
        if (record.damageActive && !overlaps)
            DamageOff(record);
        else if (!record.damageActive && overlaps)
            DamageOn(record);
        // The test also guards the divisions below, as the span is 0 when the phase has not moved.
        if (record.damageActive && b > a) {
            const float start = a > damage.min ? a : damage.min;
            const float end = b < damage.max ? b : damage.max;
            // Tells the weapon which part of this tick's movement may hit, as fractions of the
            // span. From 0.2 to 0.4 with a window of 0.3..0.8, the part is 0.5 to 1.
            weapon->SetSweepFractions((start - a) / (b - a), (end - a) / (b - a));
        }
    }
    // An effect window of -1..-1 means none was given, and the damage window is used for the
    // trail.
    const Range<float>& effect =
        hot.effectWindow.min == -1.0f && hot.effectWindow.max == -1.0f ? damage : hot.effectWindow;
    if (effect.max - effect.min > 0.0f)
        record.trailOn = effect.min <= b && b <= effect.max;
    if (!record.swingSoundStarted && b >= hot.swingSoundStartFraction)
        record.swingSoundStarted = true;
    Entity* target = m_target.Get();
    // Done once per record, after the middle of the damage window and for AI owners only: with a
    // window of 0.2..0.6 it happens once the phase is above 0.4.
    if (!record.targetRecorded && CoControllerAI::Of(OwnerEntity()) != nullptr && HasRigidBody(target) &&
        b > damage.min + (damage.max - damage.min) * 0.5f) {
        weapon->SetMeleeTarget(target);
        record.targetRecorded = true;
    }
}

// ---- Parry.

void ComboAnimAction::OnDamaged(const ImpactResult& hit, Entity&) {
    Entity* owner = OwnerEntity();
    CoTransform* own = owner != nullptr ? owner->GetCoTransform() : nullptr;
    const float f = m_node != nullptr ? m_node->GetPhase() : 0.0f;
    // Every record whose parry window is open may answer, so one hit can be parried by more than
    // one weapon.
    for (uint32_t i = 0; i < m_records.Count() && own != nullptr; ++i) {
        HotWeaponRecord& record = m_records[i];
        const Range<float>& parry = record.hot.parryWindow;
        if (!(parry.max - parry.min > 0.0f) || !InWindow(parry, f))
            continue;
        Entity* attacker = hit.attacker.Peek();
        Entity* weaponEntity = record.weapon.Get();
        const CoWeapon* weapon = CoWeapon::Of(weaponEntity);
        if (attacker == nullptr || attacker == owner || owner->GetTeamRelation(*attacker) != 2 ||
            hit.damageType < kDAMAGE_Normal || hit.damageType > kDAMAGE_Massive || weapon == nullptr ||
            attacker->GetCoTransform() == nullptr)
            continue;
        const vec3 toAttacker = (attacker->GetCoTransform()->GetAbsPosition() - own->GetAbsPosition()).SafeNormalize();
        const vec3 forward = own->GetAbsZAxis();
        // The ratio is the cosine of the widest allowed angle between the owner's forward axis and
        // the attacker: 0.5 allows 60 degrees to either side.
        if (vec3::Dot(forward, toAttacker) < record.hot.minParryRatio)
            continue;
        if (const CoLocomotionCharacter* character = CoLocomotionCharacter::Of(owner))
            if (const Stance* stance = character->GetCurrentStance();
                stance != nullptr && stance->parryAnim.IsValid()) {
                auto* flinch = new PlayAnimAction(stance->parryAnim);
                flinch->SetBlendIn(0.0f);
                const AnimResource* clip = stance->parryAnim.Get();
                // Fits the clip to the weapon's parry time: a clip of 1.2 seconds with a time of
                // 0.6 plays at speed 2. A time of 0 keeps the normal speed.
                if (weapon->parryAnimTime > 0.0f && clip != nullptr)
                    flinch->SetSpeed(clip->Duration() / weapon->parryAnimTime);
                AddChild(flinch);
            }
        // Turn to the attacker from the current heading.
        const vec3 up(0.0f, 1.0f, 0.0f);
        // The orientation is set as an absolute turn about the up axis, so the present heading is
        // measured first and the turn added: 30 plus 20 gives 50 degrees. Any tilt the owner had
        // is lost.
        const float heading = SignedAngleAroundAxis(vec3(0.0f, 0.0f, 1.0f), forward, up);
        const float turn = SignedAngleAroundAxis(forward, toAttacker, up);
        own->SetAbsOrientation(quat::FromAxisAngle(up, DegToRad(heading + turn)));
        if (CoDamageable* attackerDamageable = CoDamageable::Of(attacker)) {
            // The answering hit carries no damage, only the parry type and the weapon's parry
            // flinch. Its direction is that of the incoming hit reversed.
            const DamageInfo parryHit(weaponEntity, owner, 0.0f, kDAMAGE_Parry, hit.position, -hit.direction,
                                      vec3(0.0f, 0.0f, 0.0f), weapon->parryFlinchDistance, weapon->parryFlinchTime,
                                      false, int32_t(weapon->chatterType));
            attackerDamageable->Impact(parryHit);
        }
    }
}

// ---- Deactivation.

void ComboAnimAction::OnDeactivate() {
    PlayAnimAction::OnDeactivate();
    Entity* owner = OwnerEntity();
    // Guards the rest when activation failed or this has already run. After a failed activation
    // m_combo may be null, and the lines below use it unchecked.
    if (!m_started)
        return;
    m_started = false;
    const ComboAnim& combo = *m_combo;
    if (CoLocomotion* locomotion = CoLocomotion::Of(owner)) {
        if (combo.maxAngularVelocity >= 0.0f)
            locomotion->SetTurnRate(m_savedTurnRate);
        locomotion->ReleaseLookRequest(m_facingSlot);
        if (CoLocomotionCharacter* character = CoLocomotionCharacter::Of(owner))
            character->SetTurnsSuppressed(m_savedTurnSuppression);
    }
    // The look request has been given up, so its number must not be used again.
    m_facingSlot = -1;
    // The contact stop is set to fixed values, since OnActivate did not save the earlier ones.
    if (combo.stopOnContact)
        if (CoPhysicsCharacter* physics = CoPhysicsCharacter::Of(owner))
            physics->SetContactStop(1.0f, 0.05f);
    if (CoDamageable* damageable = CoDamageable::Of(owner)) {
        if (m_listening)
            damageable->RemoveListener(this);
        damageable->noInterrupt = false;
    }
    m_listening = false;
    // Head tracking is switched on whatever its state was before the combo.
    if (combo.disableHeadTracking)
        if (CoControllerAI* ai = CoControllerAI::Of(owner))
            ai->SetHeadTracking(true);
    // The records are stopped before the list is cleared, because they hold the saved flinch
    // values and the bonus that must be taken back from the weapons.
    for (uint32_t i = 0; i < m_records.Count(); ++i)
        StopRecord(m_records[i]);
    m_records.Clear();
}

void ComboAnimAction::StopRecord(HotWeaponRecord& record) {
    if (CoWeapon* weapon = CoWeapon::Of(record.weapon.Get()))
        weapon->EndFire();
    record.trailOn = false;
    // Must come before the weapon reference is cleared: without the weapon, DamageOff could not
    // restore its values.
    DamageOff(record);
    record.weapon.Set(nullptr);
    record.swingSoundStarted = false;
}

}  // namespace Yx
