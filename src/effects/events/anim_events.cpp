/*
 * Carries out what an animation clip asks for at a joint: sounds, effects, spawned or removed
 * entities and ragdolls. Trigger starts the work and stores a handle or entity reference, Update
 * resolves it again and answers whether the event is still running, and Stop ends it as the
 * event's flags allow. Removal and ragdoll act in Trigger alone and keep no state. Questions about
 * the local player and living damageables go through one replaceable table of functions, whose
 * slots are tested before each call.
 */
#include "effects/events/anim_events.h"

#include "animation/co_ragdoll.h"
#include "animation/skeleton.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/memory.h"
#include "core/seam_registry.h"
#include "effects/effect_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "sim/world_type.h"

namespace Yx {

YX_RTTI_DEFINE(AnimEvent_PlaySound, AnimEvent)
YX_RTTI_DEFINE(AnimEvent_SpawnParticles, AnimEvent)
YX_RTTI_DEFINE(AnimEvent_SpawnEntity, AnimEvent)
YX_RTTI_DEFINE(AnimEvent_RemoveEntity, AnimEvent)
YX_RTTI_DEFINE(AnimEvent_Footstep, AnimEvent)
YX_RTTI_DEFINE(AnimEvent_GoRagdoll, AnimEvent)

#define YX_ANIM_EVENT_ALLOCATION(Class)                                                      \
    void* Class::operator new(size_t size) noexcept { return Memory::NewAnimRuntime(size); } \
    void Class::operator delete(void* block) noexcept { Memory::Free(block); }              \
    AnimEvent* Class::Clone() const { return new Class(*this); }
YX_ANIM_EVENT_ALLOCATION(AnimEvent_PlaySound)
YX_ANIM_EVENT_ALLOCATION(AnimEvent_SpawnParticles)
YX_ANIM_EVENT_ALLOCATION(AnimEvent_SpawnEntity)
YX_ANIM_EVENT_ALLOCATION(AnimEvent_RemoveEntity)
YX_ANIM_EVENT_ALLOCATION(AnimEvent_Footstep)
YX_ANIM_EVENT_ALLOCATION(AnimEvent_GoRagdoll)
#undef YX_ANIM_EVENT_ALLOCATION

namespace {

AnimEventServices g_animEventServices;

// A null entity, or one that is in no world, counts as the Game world. A sound triggered without
// an entity is therefore timed by simulation time.
int32_t WorldOf(const Entity* entity) {
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    return world != nullptr ? int32_t(world->Index()) : int32_t(WORLD_Game);
}

}  // namespace

// The whole table is replaced, so a slot left null in services clears the one installed before. To
// change a single slot, start from a copy of the returned table and install that.
AnimEventServices SetAnimEventServices(const AnimEventServices& services) {
    const AnimEventServices previous = g_animEventServices;
    g_animEventServices = services;
    return previous;
}
YX_SEAM("SetAnimEventServices.localPlayerEntity", "effects", g_animEventServices.localPlayerEntity != nullptr);
YX_SEAM("SetAnimEventServices.hasLivingDamageable", "effects", g_animEventServices.hasLivingDamageable != nullptr);

// ---- AnimEvent_PlaySound.

const AttributeList& AnimEvent_PlaySound::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimEvent_PlaySound, AnimEvent>([](AttributeDeclarer<AnimEvent_PlaySound>& d) {
        d.Member("Sound", &AnimEvent_PlaySound::sound);
        // The default repeats the member's initialiser in the header, so the two have to change
        // together.
        d.Member("StopAtEnd", &AnimEvent_PlaySound::stopAtEnd).SetDefault(Any::Make(false));
    });
}

void AnimEvent_PlaySound::Trigger(Skeleton* context, Entity* entity) {
    if (context == nullptr)
        return;
    m_gameWorld = WorldOf(entity) == int32_t(WORLD_Game);
    m_elapsed = 0.0f;
    AudioManager* audio = AudioManager::Get();
    // The Game world's copy lives for the cue's length from the cue table,
    // which every peer holds alike (a looping cue until the clip stops it).
    const SoundProperties* properties = audio != nullptr ? audio->FindCue(sound) : nullptr;
    // Set before the return for a null audio manager, so a copy that is triggered again does not
    // keep its old length. A delay of 0.5 and a duration of 2 give 2.5 seconds; an unknown cue
    // gives 0, which ends a Game-world copy at its first Update.
    m_length = properties == nullptr ? 0.0f
               : properties->loops   ? -1.0f
                                     : properties->soundDelayTime + properties->duration;
    if (audio == nullptr)
        return;
    // The handle and the parameter index have to be stored before SetPlayerParameter runs, because
    // it reads both.
    m_sound = audio->PlaySound3D(ComputeTransform(*context).position, sound);
    m_playerParameter = sound.GetParameterIndex("player");
    SetPlayerParameter(entity);
}

// Runs at the trigger and again in each Update while the sound resolves, so the value follows a
// change of local player during the sound.
void AnimEvent_PlaySound::SetPlayerParameter(const Entity* entity) {
    SoundInstance* instance = ResolveSound(m_sound);
    if (instance == nullptr)
        return;
    const Entity* local =
        g_animEventServices.localPlayerEntity != nullptr ? g_animEventServices.localPlayerEntity() : nullptr;
    // Without the null test, a missing local player would equal a null entity and give 1.
    const float value = local != nullptr && local == entity ? 1.0f : 0.0f;
    if (instance->Event() != nullptr && m_playerParameter != -1)
        instance->SetParameter(m_playerParameter, value);
}

bool AnimEvent_PlaySound::Update(Skeleton* context, Entity* entity, float dt) {
    SoundInstance* instance = ResolveSound(m_sound);
    if (instance != nullptr) {
        if (context != nullptr)
            instance->Set3DPosition(ComputeTransform(*context).position);
        SetPlayerParameter(entity);
    }
    // Outside the Game world the sound itself decides how long the event lasts. In it the instance
    // is ignored here: with a length of 2.5 and steps of 0.5, four updates answer true and the
    // fifth, at 2.5, answers false, whether or not the sound is still heard.
    if (!m_gameWorld)
        return instance != nullptr;
    m_elapsed += dt;
    return m_length < 0.0f || m_elapsed < m_length;
}

void AnimEvent_PlaySound::Stop(bool) {
    // Without stopAtEnd the sound is left to play on after the event has ended.
    if (!stopAtEnd)
        return;
    if (SoundInstance* instance = ResolveSound(m_sound))
        instance->Stop();
}

// ---- AnimEvent_SpawnParticles.

const AttributeList& AnimEvent_SpawnParticles::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimEvent_SpawnParticles, AnimEvent>([](AttributeDeclarer<AnimEvent_SpawnParticles>& d) {
        using C = AnimEvent_SpawnParticles;
        d.Member("ParticleSystem", &C::particleSystem);
        d.Member("AttachToJoint", &C::attachToJoint)
            .SetDefault(Any::Make(true))
            .SetDescription("If true the fx is parented under the joint. If false the fx stays at the spawn position.");
        d.Member("StopOnAnimEnd", &C::stopOnAnimEnd)
            .SetDefault(Any::Make(true))
            .SetDescription("True to stop the particles when the animation ends, false to leave them playing");
    });
}

void AnimEvent_SpawnParticles::Trigger(Skeleton* context, Entity* entity) {
    EffectManager* effects = EffectManager::Get();
    if (!particleSystem.IsValid() || context == nullptr || entity == nullptr || effects == nullptr)
        return;
    const Transform at = ComputeTransform(*context);
    // In the entity's world: simulation for a Game-world skeleton, local for
    // a presentation one (the manager asserts a local caller never reaches
    // the Game world).
    m_effect = effects->CreateEffect(particleSystem, at.position, 1.0f, at.rotation, WorldOf(entity), entity,
                                     kAllEventKinds, 1.0f, true);
    // CreateEffect may answer the null handle, for example from a disabled manager, so the handle
    // is resolved before use. In that case the next Update answers false.
    if (EffectInstance* instance = m_effect.Get())
        instance->AttachToEntity(entity->Handle(), vec3(0.0f, 0.0f, 0.0f));
}

bool AnimEvent_SpawnParticles::Update(Skeleton* context, Entity*, float) {
    EffectInstance* instance = m_effect.Get();
    if (instance == nullptr)
        return false;
    // The joint moves with the animation, so its transform is computed afresh and passed on each
    // time. Without attachToJoint this function leaves the effect's placement alone, but still
    // reports whether the effect lives.
    if (attachToJoint && context != nullptr) {
        const Transform at = ComputeTransform(*context);
        instance->SetTransform(at.rotation, at.position);
    }
    return true;
}

void AnimEvent_SpawnParticles::Stop(bool) {
    if (!stopOnAnimEnd)
        return;
    // The handle stops resolving at once although the effect is still fading, so an Update after
    // this answers false. A null or stale handle does nothing here.
    if (EffectManager* effects = EffectManager::Get())
        effects->DestroyEffect(m_effect, EffectEnd::kWindDown);
}

// ---- AnimEvent_SpawnEntity.

const AttributeList& AnimEvent_SpawnEntity::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimEvent_SpawnEntity, AnimEvent>([](AttributeDeclarer<AnimEvent_SpawnEntity>& d) {
        using C = AnimEvent_SpawnEntity;
        d.Member("Prototype", &C::prototype);
        d.Member("AttachToJoint", &C::attachToJoint)
            .SetDefault(Any::Make(true))
            .SetDescription(
                "If true the prototype is parented under the joint. If false the prototype stays at the spawn "
                "position.");
        d.Member("RotOffsetEuler", &C::rotOffsetEuler);
    });
}

// Covers a copy that is deleted without a Stop. After a Stop the reference is already reset and
// there is nothing left to destroy.
AnimEvent_SpawnEntity::~AnimEvent_SpawnEntity() {
    if (Entity* spawned = m_spawned.Get())
        spawned->Destroy();
}

void AnimEvent_SpawnEntity::Trigger(Skeleton* context, Entity* entity) {
    if (context == nullptr || entity == nullptr)
        return;
    // An entity left from an earlier trigger is reused and just placed again, so repeated triggers
    // do not pile up entities.
    Entity* spawned = m_spawned.Get();
    if (spawned == nullptr) {
        if (prototype.IsEmpty())
            return;
        RTTIPrototype* found = FindPrototype(prototype);
        if (found == nullptr) {
            prototype = Name();  // not looked up again by this copy
            return;
        }
        // The origin and identity rotation are placeholders, since the real placement follows
        // below. Domain and world come from the animated entity, so both live in the same world.
        spawned = Prototype::CreateEntity(vec3(0.0f, 0.0f, 0.0f), found, entity->GetDomain(),
                                          Prototype::kCreate_AddToWorld, quat::Identity(), entity->GetWorld());
        if (spawned == nullptr)
            return;
        m_spawned.Set(spawned);
    }
    CoTransform* transform = spawned->GetComponent<CoTransform>();
    if (transform == nullptr)
        return;
    // The attached entity follows the joint with the event's position and rotation offset. The
    // other branch places it once, and Update does not move it afterwards.
    if (attachToJoint) {
        const Euler angles(rotOffsetEuler.x, rotOffsetEuler.y, rotOffsetEuler.z);
        context->AttachToJoint(*transform, jointName, Transform{position, quat::FromEuler(angles)});
    } else {
        const Transform at = ComputeTransform(*context);
        transform->SetAbsPositionAndOrientation(at.rotation, at.position);
    }
}

bool AnimEvent_SpawnEntity::Update(Skeleton*, Entity*, float) { return m_spawned.Get() != nullptr; }

void AnimEvent_SpawnEntity::Stop(bool) {
    if (Entity* spawned = m_spawned.Get())
        spawned->Destroy();
    // With the reference cleared, a later Trigger spawns a new entity instead of placing the
    // destroyed one.
    m_spawned.Reset();
}

// ---- AnimEvent_RemoveEntity.

void AnimEvent_RemoveEntity::Trigger(Skeleton* context, Entity*) {
    if (context == nullptr)
        return;
    const int32_t joint = context->FindJoint(jointName);
    // A joint that is not found is negative and must not reach the socket lookup.
    CoTransform* socket = joint >= 0 ? context->GetSocketTransform(joint) : nullptr;
    if (socket == nullptr)
        return;
    // One trigger removes at most one entity. If the first child is already destroyed and two live
    // ones follow, the second child goes and the third stays. Children without an entity are
    // passed over.
    for (CoTransform* attached = socket->FirstChild(); attached != nullptr; attached = attached->NextSibling())
        if (Entity* owner = attached->GetEntity(); owner != nullptr && !owner->IsDestroyed()) {
            owner->Destroy();
            return;
        }
}

// ---- AnimEvent_GoRagdoll.

void AnimEvent_GoRagdoll::Trigger(Skeleton*, Entity* entity) {
    if (entity == nullptr)
        return;
    // An empty slot counts as no living damageable, so the ragdoll request goes ahead. The null
    // test above has to come first, because the entity is passed by reference.
    if (g_animEventServices.hasLivingDamageable != nullptr && g_animEventServices.hasLivingDamageable(*entity))
        return;
    GoRagdoll(*entity);
}

}  // namespace Yx
