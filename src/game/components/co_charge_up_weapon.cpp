/*
 * Runs a weapon through charging, firing and refilling on top of CoWeapon. BeginFire starts the
 * charge and Tick counts it; once m_firing is set, Tick stops calling CoWeapon::Tick and drives
 * the beam itself until the firing time is used up. FinishFiring then clears both flags and starts
 * a reload or refills the clip, while EndFire drops back to idle at any point. The two flags
 * choose the path and the two timers are only meaningful within their own phase.
 */
#include "game/components/co_charge_up_weapon.h"

#include <algorithm>

#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "effects/effect_manager.h"
#include "game/combat/weapon_helpers.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"

namespace Yx {

YX_RTTI_DEFINE(CoChargeUpWeapon, CoWeapon)

const AttributeList& CoChargeUpWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoChargeUpWeapon, CoWeapon>([](AttributeDeclarer<CoChargeUpWeapon>& d) {
        using C = CoChargeUpWeapon;
        constexpr const char* kRecord = "CoChargeUpWeapon";
        // The defaults here repeat the member initialisers in the header, so both places have to
        // change together.
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::chargeDuration), "ChargeDuration", kRecord))
            .SetDefault(Any::MakeFloat(2.0f))
            .SetDescription("Amount of time we need to charge the weapon before it fires.");
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::firingDuration), "FiringDuration", kRecord))
            .SetDefault(Any::MakeFloat(3.0f))
            .SetDescription("Amount of time the weapon continuous fires.");
        d.Member("ChargeEffect", &C::chargeEffect).SetDescription("Effect to play when the weapon is charging.");
        d.Member("BeamEffect", &C::beamEffect).SetDescription("Effect to play when the weapon is firing.");
    });
}

CoChargeUpWeapon::~CoChargeUpWeapon() {
    // The handles go away with the weapon, so the effects are cut at once instead of winding down.
    EndWeaponEffect(m_chargeEffect, EffectEnd::kImmediately);
    EndWeaponEffect(m_beamEffect, EffectEnd::kImmediately);
}

void CoChargeUpWeapon::BeginFire(int32_t shots) {
    if (!m_charging) {
        m_charging = true;
        m_firing = false;
        m_chargeTime = 0.0f;
        m_firingTime = 0.0f;
        CoTransform* transform = GetWeaponCoTransform();
        if (chargeEffect.IsValid() && transform != nullptr) {
            // An effect still held from an earlier charge is ended before its handle is
            // overwritten; otherwise nothing here could end it later.
            EndWeaponEffect(m_chargeEffect, EffectEnd::kWindDown);
            const EntityWorld* world = World();
            m_chargeEffect = SpawnEffect(nullptr, int32_t(world != nullptr ? world->Index() : 0), chargeEffect,
                                         transform->GetAbsPosition(), transform->GetAbsOrientation());
            if (EffectInstance* instance = m_chargeEffect.Get())
                instance->AttachToTransform(transform);
        }
    }
    CoWeapon::BeginFire(shots);
}

void CoChargeUpWeapon::Tick(float dt) {
    if (!m_firing) {
        if (m_charging) {
            m_chargeTime += dt;
            // The test is strict: with a duration of 2 and ticks of 0.5 the fourth tick reaches
            // 2.0 and still charges, the fifth sets m_firing, and the first beam comes on the
            // sixth.
            if (m_chargeTime > chargeDuration)
                m_firing = true;
        }
        // This also runs on the tick that ends the charge, with m_firing already set, so
        // CanFireAtTarget can pass during the call.
        CoWeapon::Tick(dt);
        return;
    }
    m_firingTime += dt;
    if (m_firingTime > firingDuration)
        FinishFiring();
    else
        FireBeam();
}

void CoChargeUpWeapon::FinishFiring() {
    m_firing = false;
    m_charging = false;
    EndWeaponEffect(m_beamEffect, EffectEnd::kWindDown);
    EndFireAnimation();
    // A reload needs both the animation and a skeleton to play it on; lacking either, the clip is
    // refilled at once.
    if (reloadAnim.IsValid() && CoSkeleton::Of(GetEntity()) != nullptr) {
        SetReloading(true);
    } else {
        SetRoundsLeft(numberOfRoundsInClip);
        StopFireEffects();
    }
}

void CoChargeUpWeapon::FireBeam() {
    const vec3 from = GetFirePointPosition();
    RayHit first;
    RayHit last;
    FireRay(from, GetAimPoint(false), first, last, nullptr);
    const vec3 end = first.position;
    first.entity.Set(nullptr);
    last.entity.Set(nullptr);
    // The ray has been fired by now, so a weapon with no beam effect differs only in its looks.
    if (!beamEffect.IsValid())
        return;
    const vec3 span = end - from;
    const float length = span.Length();
    const vec3 centre = from + span * 0.5f;
    const quat rotation = quat::FromToZ(span.SafeNormalize());
    if (m_beamEffect.Get() == nullptr) {
        const EntityWorld* world = World();
        m_beamEffect = SpawnEffect(nullptr, int32_t(world != nullptr ? world->Index() : 0), beamEffect, centre, rotation);
    }
    // The handle is resolved again because the spawn above may have given no instance.
    if (EffectInstance* instance = m_beamEffect.Get()) {
        instance->SetTransform(rotation, centre);
        // The effect sits at the midpoint and is scaled by half the length: a beam of 10 gets a Z
        // scale of 5, which reaches both ends if the effect spans -1 to 1 along Z.
        instance->SetScale(vec3(1.0f, 1.0f, 0.5f * length));
    }
}

bool CoChargeUpWeapon::CanFireAtTarget() { return m_firing && CoWeapon::CanFireAtTarget(); }

void CoChargeUpWeapon::FireWeapon() {
    m_firing = true;
    // With 3 rounds per shot this leaves 6, and with 0 it leaves 1, so the clip is not empty when
    // CoWeapon::FireWeapon runs.
    SetRoundsLeft(std::max(2 * GetNumberOfRoundsFiredPerShot(), 1));
    CoWeapon::FireWeapon();
}

void CoChargeUpWeapon::EndFire() {
    m_charging = false;
    m_firing = false;
    m_chargeTime = 0.0f;
    m_firingTime = 0.0f;
    EndWeaponEffect(m_chargeEffect, EffectEnd::kWindDown);
    EndWeaponEffect(m_beamEffect, EffectEnd::kWindDown);
    if (BlendNode* node = FireAnimationNode()) {
        CoSkeleton* skeleton = CoSkeleton::Of(GetEntity());
        BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
        if (stack != nullptr)
            stack->StopNode(node);
    }
    // The clip is filled to at least 1 round, even when numberOfRoundsInClip is 0, before the base
    // class ends the fire.
    SetRoundsLeft(std::max(numberOfRoundsInClip, 1));
    CoWeapon::EndFire();
}

void CoChargeUpWeapon::StopFireEffects() {
    m_charging = false;
    m_chargeTime = 0.0f;
    EndWeaponEffect(m_chargeEffect, EffectEnd::kWindDown);
}

}  // namespace Yx
