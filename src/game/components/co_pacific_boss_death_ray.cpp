/*
 * Keeps a breath weapon pointed at one skeleton joint of a target entity and holds its effects and
 * sound at that joint. BeginTargeting stores the joint and the entity and raises m_targeting;
 * Activate lowers it again and starts the effects at the target point, so it relies on a target
 * stored earlier. While shots are requested or m_targeting is set, Tick reads the joint anew,
 * turns the weapon and moves the effects and sound before the base class ticks. EndImpact is the
 * shared clean-up behind EndFire, OnRemoved and the destructor.
 */
#include "game/components/co_pacific_boss_death_ray.h"

#include "animation/co_skeleton.h"
#include "animation/skeleton.h"
#include "audio/sound_instance.h"
#include "core/transform.h"
#include "effects/effect_manager.h"
#include "game/combat/weapon_helpers.h"
#include "game/components/weapon_variant_support.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoPacificBossDeathRay, CoBreathWeapon)

namespace {

constexpr float kRayTinyLength = 1e-5f;
const vec3 kRayUp{0.0f, 1.0f, 0.0f};

// d normalised, or as it is when shorter than kRayTinyLength.
vec3 RayNormalised(const vec3& d) {
    const float length = d.Length();
    // The threshold keeps the division away from zero. (0, 0, 4) becomes (0, 0, 1), but callers
    // can also get back a vector that is not of unit length.
    return length >= kRayTinyLength ? d * (1.0f / length) : d;
}

quat RayFacing(const vec3& direction) { return quat::LookRotation(direction, kRayUp); }

}  // namespace

const AttributeList& CoPacificBossDeathRay::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPacificBossDeathRay, CoBreathWeapon>([](AttributeDeclarer<CoPacificBossDeathRay>& d) {
        using C = CoPacificBossDeathRay;
        // clang-format off
        d.Member("TargetingEffect", &C::targetingEffect).SetDescription("The effect to play while warming up.");
        d.Member("SplashEffect", &C::splashEffect).SetDescription("An effect to play at the point of impact.");
        d.Member("ImpactEffect", &C::impactEffect).SetDescription("An effect to play at the point of impact.");
        d.Member("ImpactSound", &C::impactSound).SetDescription("The sound that plays where the death ray is targeting.");
        d.Member("SpawnEventClumpReference", &C::spawnEventClumpReference).SetDescription("Only used as a reference to a spawn event used by the Redovuv Avur.  Not really used by this component.");
        // clang-format on
    });
}

CoPacificBossDeathRay* CoPacificBossDeathRay::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoPacificBossDeathRay>() : nullptr;
}

CoPacificBossDeathRay::~CoPacificBossDeathRay() {
    // Repeats the clean-up of OnRemoved, so the handles are also ended when the component is
    // destroyed without having been removed first.
    EndWeaponEffect(m_targetingEffect, EffectEnd::kImmediately);
    EndImpact();
}

void CoPacificBossDeathRay::OnRemoved() {
    CoBreathWeapon::OnRemoved();
    // Nothing else would ever end them.
    EndWeaponEffect(m_targetingEffect, EffectEnd::kImmediately);
    EndImpact();
}

void CoPacificBossDeathRay::EndImpact() {
    EndWeaponEffect(m_splashEffect, EffectEnd::kImmediately);
    EndWeaponEffect(m_impactEffect, EffectEnd::kImmediately);
    StopWeaponSound(m_impactSound);
}

vec3 CoPacificBossDeathRay::WeaponPosition() const {
    CoTransform* transform = GetWeaponCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

vec3 CoPacificBossDeathRay::GetTargetPoint() const {
    // Each lookup may give null and then falls through to the vec3() answer. Callers need no check
    // of their own, but they cannot tell a missing joint from one that really is at the origin.
    Entity* target = LiveEntity(m_targetEntity.Peek());
    CoSkeleton* skeleton = target != nullptr ? target->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* root = skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
    Transform joint;
    if (root == nullptr || !root->GetJointWorldTransform(m_targetJoint, joint))
        return vec3();
    return joint.position;
}

void CoPacificBossDeathRay::BeginTargeting(const Name& joint, Entity* target, bool withEffect) {
    m_targeting = true;
    m_targetJoint = joint;
    m_targetEntity.Set(target);
    // The joint and entity are stored before this return, so a repeated call changes the aim while
    // a targeting effect that still lives is kept.
    if (m_targetingEffect.Get() != nullptr || !targetingEffect.IsValid() || !withEffect)
        return;
    const vec3 position = WeaponPosition();
    const vec3 d = RayNormalised(GetTargetPoint() - position);
    const EntityWorld* world = World();
    m_targetingEffect =
        SpawnEffect(nullptr, int32_t(world != nullptr ? world->Index() : 0), targetingEffect, position, RayFacing(d));
}

void CoPacificBossDeathRay::Activate() {
    m_targeting = false;
    EndWeaponEffect(m_targetingEffect, EffectEnd::kImmediately);
    const vec3 t = GetTargetPoint();
    const vec3 weapon = WeaponPosition();
    // Height is dropped so that the effects turn only about the vertical axis. With the weapon at
    // the origin and the target at (3, 5, 4), the vector (3, 0, 4) normalises to (0.6, 0, 0.8).
    const quat rotation = RayFacing(RayNormalised(vec3(t.x - weapon.x, 0.0f, t.z - weapon.z)));
    const EntityWorld* world = World();
    const int32_t worldIndex = int32_t(world != nullptr ? world->Index() : 0);
    // A second Activate keeps effects that still live, whereas the sound below is stopped and
    // started again on each call.
    if (m_splashEffect.Get() == nullptr && splashEffect.IsValid())
        m_splashEffect = SpawnEffect(nullptr, worldIndex, splashEffect, t, rotation);
    if (m_impactEffect.Get() == nullptr && impactEffect.IsValid())
        m_impactEffect = SpawnEffect(nullptr, worldIndex, impactEffect, t, rotation);
    StopWeaponSound(m_impactSound);
    m_impactSound = PlayWeaponSoundAt(impactSound, t);
}

void CoPacificBossDeathRay::Tick(float dt) {
    if (ShotsRequested() != 0 || m_targeting) {
        const vec3 t = GetTargetPoint();
        const vec3 d = RayNormalised(t - WeaponPosition());
        if (CoTransform* transform = GetWeaponCoTransform())
            transform->SetAbsOrientation(RayFacing(d));
        // Dropping y shortens d, so it is normalised again: (0.6, 0.8, 0) becomes (0.6, 0, 0) and
        // then (1, 0, 0).
        const quat flat = RayFacing(RayNormalised(vec3(d.x, 0.0f, d.z)));
        for (const EffectHandle* handle : {&m_splashEffect, &m_impactEffect})
            if (EffectInstance* effect = handle->Get())
                effect->SetTransform(flat, t);
        if (SoundInstance* sound = ResolveSound(m_impactSound))
            sound->Set3DPosition(t);
        vec3 position;
        quat rotation;
        // The warm-up effect follows the breath's transform, not the target point. When
        // GetBreathTransform gives none, the effect stays where it was.
        if (EffectInstance* effect = m_targetingEffect.Get(); effect != nullptr && GetBreathTransform(position, rotation))
            effect->SetTransform(rotation, position);
    }
    // Runs last so that the base class works with the orientation set above in this tick, not with
    // that of the tick before.
    CoBreathWeapon::Tick(dt);
}

void CoPacificBossDeathRay::EndFire() {
    // The targeting effect and m_targeting are not touched here; Activate ends the warm-up.
    CoBreathWeapon::EndFire();
    EndImpact();
}

}  // namespace Yx
