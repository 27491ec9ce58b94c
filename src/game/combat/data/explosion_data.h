// ExplosionData: the description of one explosion (a one-shot area blow):
// radii, damage and its type, the impulse, the effect, the buff, friendly
// fire, the flinch values and the camera shake. A plain reflected value
// that weapons, damageables, self-destructs, buffs, animation events, mech
// legs and the locomotion character embed or own, and a resource type of
// its own ("ExplosionData", tag "Xplod", read as a bare record).
//
// Owners hold it either embedded (a member written as a nested record) or
// as an optional owned record behind a pointer member (written as the type
// name before the record, or the null value; reading creates a default
// record only when the text holds one; the owner deletes it). Its numbers
// are read through FiniteAttribute: data cannot give a victim NaN health.
//
// Setting it off (MakeExplosion) is combat's. Threading: data, read on the
// loading thread, then read-only.
#pragma once
#include <cstddef>

#include "core/vec3.h"
#include "effects/data/camera_shake_data.h"
#include "game/combat/data/combat_refs.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "physics/terrain/effect_ref.h"
#include "resources/rs_descriptor.h"
#include "sim/game_enums.h"

namespace Yx {

struct ExplosionData : Object {
    YX_RECORD_DECLARE(ExplosionData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Owned records count under kMEMTAG_Gameplay.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    bool operator==(const ExplosionData& other) const;

    // A vector shorter than 0.00001 is stored unchanged, any other
    // normalised; a non-finite one is refused (logged, the value kept).
    const vec3& GetImpulseDir() const { return m_impulseDir; }
    void SetImpulseDir(const vec3& direction);

    // In declaration order.
    float radius = 0.0f;        // world units; <= 0: the explosion does nothing
    float innerRadius = -1.0f;  // <= 0: no inner tier
    float damageAmount = 0.0f;
    float additionalInnerDamageAmount = 0.0f;
    DamageTypes damageType = kDAMAGE_Explosion;

private:
    // In the frame whose +Z points from the epicentre to the victim.
    vec3 m_impulseDir{0.0f, 0.0f, 1.0f};

public:
    float impulseMag = 0.0f;
    EffectRef effect;
    BuffRef buff;
    bool allowFriendlyFire = false;
    float damageResponseDistance = -1.0f;  // -1: not given
    float damageResponseTime = -1.0f;      // seconds; -1: not given
    CameraShakeData cameraShake;
};

}  // namespace Yx
