/*
 * Lets keys in an animation clip act on the entity that plays it: restart its weapon, set off an
 * explosion, or spawn its death effect. Each event is cloned for playback and its Trigger does the
 * work, returning quietly when something it needs is absent. The scrap event alone goes on after
 * Trigger, with Update moving its effect along with the joint until the effect is gone.
 */
#include "game/buffs/gameplay_anim_events.h"

#include "core/memory.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/explosion.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(AnimEvent_WeaponActivation, AnimEvent)
YX_RTTI_DEFINE(AnimEvent_MakeExplosion, AnimEvent)
YX_RTTI_DEFINE(AnimEvent_ScrapCreation, AnimEvent)

const AttributeList& AnimEvent_ScrapCreation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimEvent_ScrapCreation, AnimEvent>([](AttributeDeclarer<AnimEvent_ScrapCreation>&) {});
}

// Defines new and delete as a pair, so a block from NewAnimRuntime goes back through Memory::Free.
// Because operator new is noexcept, a null block makes the new expression in Clone yield null
// without running the constructor.
#define YX_ANIM_RUNTIME_ALLOCATION(Class)                                                           \
    void* Class::operator new(size_t size) noexcept { return Memory::NewAnimRuntime(size); } \
    void Class::operator delete(void* block) noexcept { Memory::Free(block); }

YX_ANIM_RUNTIME_ALLOCATION(AnimEvent_WeaponActivation)
YX_ANIM_RUNTIME_ALLOCATION(AnimEvent_MakeExplosion)
YX_ANIM_RUNTIME_ALLOCATION(AnimEvent_ScrapCreation)

#undef YX_ANIM_RUNTIME_ALLOCATION

// ---- AnimEvent_WeaponActivation.

const AttributeList& AnimEvent_WeaponActivation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimEvent_WeaponActivation, AnimEvent>([](AttributeDeclarer<AnimEvent_WeaponActivation>& d) {
        using C = AnimEvent_WeaponActivation;
        d.Member("Enable", &C::enable).SetDefault(Any::Make(false)).SetDescription("Turns the weapon on or off.");
        d.Member("ReparentWeapon", &C::reparentWeapon)
            .SetDefault(Any::Make(false))
            .SetDescription("Reparents the weapon to the event joint when firing.");
    });
}

AnimEvent* AnimEvent_WeaponActivation::Clone() const { return new AnimEvent_WeaponActivation(*this); }

void AnimEvent_WeaponActivation::Trigger(Skeleton*, Entity* entity) {
    if (entity == nullptr)
        return;
    CoWeapon* weapon = CoWeapon::Of(GetCombatInventoryLink().GetCurrentWeapon(*entity));
    if (weapon == nullptr)
        return;
    // Stored before firing begins, so the first shot already finds the joint. When the option is
    // off, a joint set earlier stays as it is.
    if (reparentWeapon)
        weapon->attachJointAfterShot = jointName;
    // Ending first makes this a restart for a weapon that is already firing.
    weapon->EndFire();
    weapon->BeginFire(1);
}

// ---- AnimEvent_MakeExplosion.

const AttributeList& AnimEvent_MakeExplosion::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimEvent_MakeExplosion, AnimEvent>([](AttributeDeclarer<AnimEvent_MakeExplosion>& d) {
        d.Member("Explosion", &AnimEvent_MakeExplosion::explosion);
    });
}

AnimEvent* AnimEvent_MakeExplosion::Clone() const { return new AnimEvent_MakeExplosion(*this); }

void AnimEvent_MakeExplosion::Trigger(Skeleton* context, Entity* entity) {
    if (context == nullptr || entity == nullptr)
        return;
    const Transform at = ComputeTransform(*context);
    // Takes the position alone; the rotation of the event's transform is not used.
    MakeExplosion(*entity, entity, at.position, explosion, nullptr, 1.0f, nullptr);
}

// ---- AnimEvent_ScrapCreation.

AnimEvent* AnimEvent_ScrapCreation::Clone() const { return new AnimEvent_ScrapCreation(*this); }

void AnimEvent_ScrapCreation::Trigger(Skeleton* context, Entity* entity) {
    const CoDamageable* damageable = CoDamageable::Of(entity);
    if (damageable == nullptr || context == nullptr)
        return;
    const Transform at = ComputeTransform(*context);
    // An entity outside a world spawns its effect under world index 0.
    const EntityWorld* world = entity->GetWorld();
    m_effect = SpawnEffect(nullptr, int32_t(world != nullptr ? world->Index() : 0), damageable->deathEffect,
                           at.position, at.rotation);
    if (EffectInstance* instance = m_effect.Get())
        instance->AttachToEntity(entity->Handle(), vec3());
}

bool AnimEvent_ScrapCreation::Update(Skeleton* context, Entity*, float) {
    // The effect can end by itself between updates, so the handle is resolved anew on each call
    // and the pointer is not kept.
    EffectInstance* instance = m_effect.Get();
    if (instance == nullptr)
        return false;
    // Without a skeleton the effect stays where it is, yet the result is still true because it
    // lives.
    if (context != nullptr) {
        const Transform at = ComputeTransform(*context);
        // Rotation comes first here, while SpawnEffect takes the position first.
        instance->SetTransform(at.rotation, at.position);
    }
    return true;
}

}  // namespace Yx
