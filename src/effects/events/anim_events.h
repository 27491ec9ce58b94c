// The animation events that reach the effects and the audio: a sound at a
// joint, an effect at a joint, a prop spawned onto or removed from a joint,
// a footstep marker and a character going limp.
//
// Ownership: events belong to their clip's keys; the skeleton fires, updates,
// stops and deletes its own copies (Clone), which hold every per-play state
// (a sound handle, an effect handle, the spawned entity) and reset it.
// Allocated under the animation runtime tag. Main thread.
//
// Lock-step: clips of Game-world skeletons tick in the Game world, so the
// effects and entities their events create there are simulation; sounds and
// the "player" parameter are presentation. A sound copy on a Game-world
// skeleton lives for its cue's length on simulation time, never for as long
// as the local audio plays it.
#pragma once
#include <cstdint>

#include "animation/anim_event.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/name.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

// What the animation events ask of the game above the effects: the local
// player's entity and whether an entity's damageable still lives. The game
// fills the slot at static initialisation; empty: no local player, no
// damageable.
struct AnimEventServices {
    // The current rules' local player entity; null without one.
    Entity* (*localPlayerEntity)() = nullptr;
    // Whether entity has a damageable that is not dead.
    bool (*hasLivingDamageable)(const Entity& entity) = nullptr;
};
// Installs services; answers the previous ones.
AnimEventServices SetAnimEventServices(const AnimEventServices& services);

// Plays Sound at the event's joint while the sound lasts, with its "player"
// parameter 1 on the local player's entity and 0 elsewhere (0 as well
// without a session); StopAtEnd stops it when the clip's event ends.
class AnimEvent_PlaySound : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_PlaySound)
public:
    static const AttributeList& GetAttributeList();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    AnimEvent_PlaySound() = default;
    // A copy starts without a sound.
    AnimEvent_PlaySound(const AnimEvent_PlaySound& other)
        : AnimEvent(other), sound(other.sound), stopAtEnd(other.stopAtEnd) {}

    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;
    // Keeps the sound at the joint; true while it lasts.
    bool Update(Skeleton* context, Entity* entity, float dt) override;
    void Stop(bool immediate) override;

    const SoundHandle& Sound() const { return m_sound; }
    int32_t PlayerParameter() const { return m_playerParameter; }

    SoundCue sound;
    bool stopAtEnd = false;

private:
    void SetPlayerParameter(const Entity* entity);

    SoundHandle m_sound;
    int32_t m_playerParameter = -1;
    bool m_gameWorld = false;  // lives on simulation time
    float m_elapsed = 0.0f;
    float m_length = 0.0f;  // Game world: seconds to live; negative: until stopped
};

// Starts an effect (despite the name) at the event's joint in the entity's
// world, following the joint with AttachToJoint; StopOnAnimEnd winds it down
// when the clip's event ends.
class AnimEvent_SpawnParticles : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_SpawnParticles)
public:
    static const AttributeList& GetAttributeList();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    AnimEvent_SpawnParticles() = default;
    // A copy starts without an effect.
    AnimEvent_SpawnParticles(const AnimEvent_SpawnParticles& other)
        : AnimEvent(other),
          particleSystem(other.particleSystem),
          attachToJoint(other.attachToJoint),
          stopOnAnimEnd(other.stopOnAnimEnd) {}

    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;
    // True while the effect lives.
    bool Update(Skeleton* context, Entity* entity, float dt) override;
    void Stop(bool immediate) override;

    const EffectHandle& Effect() const { return m_effect; }

    RsRef<Yx::Effect> particleSystem;
    bool attachToJoint = true;
    bool stopOnAnimEnd = true;

private:
    EffectHandle m_effect;
};

// Spawns Prototype onto the event's joint (or at the event's transform)
// while the clip's event lasts; a name that names no prototype is cleared.
class AnimEvent_SpawnEntity : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_SpawnEntity)
public:
    static const AttributeList& GetAttributeList();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    AnimEvent_SpawnEntity() = default;
    // A copy starts without an entity.
    AnimEvent_SpawnEntity(const AnimEvent_SpawnEntity& other)
        : AnimEvent(other),
          prototype(other.prototype),
          attachToJoint(other.attachToJoint),
          rotOffsetEuler(other.rotOffsetEuler) {}
    // Destroys the spawned entity when it still exists.
    ~AnimEvent_SpawnEntity() override;

    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;
    // True while the spawned entity exists.
    bool Update(Skeleton* context, Entity* entity, float dt) override;
    // Destroys the spawned entity.
    void Stop(bool immediate) override;

    Entity* Spawned() { return m_spawned.Get(); }

    Name prototype;
    bool attachToJoint = true;
    vec3 rotOffsetEuler{0.0f, 0.0f, 0.0f};  // degrees

private:
    EntityRef m_spawned;
};

// Destroys the entity attached at the event's joint, if any.
class AnimEvent_RemoveEntity : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_RemoveEntity)
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;
};

// A marker: the footstep sounds and effects belong to the locomotion.
class AnimEvent_Footstep : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_Footstep)
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    AnimEvent* Clone() const override;
    void Trigger(Skeleton*, Entity*) override {}
};

// A ragdoll for an entity without a living damageable and without one
// already, when the ragdoll budget admits one.
class AnimEvent_GoRagdoll : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_GoRagdoll)
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;
};

}  // namespace Yx
