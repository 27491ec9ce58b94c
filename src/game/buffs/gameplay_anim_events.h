// The game's animation events: firing the entity's current weapon, an
// explosion at a joint, and the entity's death (scrap) effect at a joint,
// following it while it plays.
//
// Ownership: events belong to their clip's keys; the skeleton fires, updates
// and deletes its own copies (Clone), allocated under the animation runtime
// tag. A scrap copy owns its effect handle (never a pointer). Main thread.
//
// Lock-step: firing and explosions act on Game-world state; the scrap effect
// is presentation, never read back.
#pragma once

#include "animation/anim_event.h"
#include "effects/effect_instance.h"
#include "game/combat/data/explosion_data.h"

namespace Yx {

// Restarts firing of the entity's current weapon; with ReparentWeapon the
// weapon re-attaches at the event's joint once, after its next shot. Enable
// is kept and copied, and read by nothing.
class AnimEvent_WeaponActivation : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_WeaponActivation)
public:
    static const AttributeList& GetAttributeList();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;

    bool enable = false;
    bool reparentWeapon = false;
};

// An explosion at the event's transform, the entity both its source and its
// attacker.
class AnimEvent_MakeExplosion : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_MakeExplosion)
public:
    static const AttributeList& GetAttributeList();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;

    ExplosionData explosion;
};

// The entity's damageable DeathEffect at the event's transform, owned by the
// entity; Update keeps it on the joint while it lives.
class AnimEvent_ScrapCreation : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_ScrapCreation)
public:
    // Declares no attributes of its own; its list is its parent's.
    static const AttributeList& GetAttributeList();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    AnimEvent_ScrapCreation() = default;
    // A copy starts without an effect.
    AnimEvent_ScrapCreation(const AnimEvent_ScrapCreation& other) : AnimEvent(other) {}

    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;
    // True while the effect lives.
    bool Update(Skeleton* context, Entity* entity, float dt) override;

    const EffectHandle& Effect() const { return m_effect; }

private:
    EffectHandle m_effect;
};

}  // namespace Yx
