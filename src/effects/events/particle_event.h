// ParticleEvent: plays a particle system as part of an effect. Its instance
// creates one emitter in the particle manager at build time, keeps it on
// the effect's transform or a joint of the owner, forwards the effect's
// scale, colour, intensity and distances to it and reports its state.
//
// MetaparticleEvent: a particle event whose particles are not drawn but
// carry effects: each live particle gets a child effect that follows it,
// and a death effect is spawned where a child ends.
//
// Lock-step: emitters are presentation (frame-stepped, deferred by the
// local camera). An instance of the Game world (0) therefore keeps its own
// state on simulation time: playing from Start, ending once the system's
// emission time (times the duration scale) has passed or, for an endless
// system, once stopped or killed, and finished once the system's longest
// particle lifetime has passed as well; the emitter only shows. Instances
// of other worlds answer their emitter's state. Metaparticle children and
// death effects are created in the effects world (1) whatever the
// instance's world, so the Game world never depends on particle counts.
//
// Ownership: an Effect owns its events, an EffectInstance its event
// instances; the emitter belongs to the particle manager and is reached by
// handle; children belong to the effect manager. Main thread only.
#pragma once
#include <cstdint>

#include "core/arc_length_spline.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "effects/event.h"
#include "render/particles/particle_emitter.h"

namespace Yx {

class ParticleManager;

class ParticleEvent : public Event {
    YX_RTTI_DECLARE(ParticleEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_Particle.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    ParticleSystemDataRef particleSystem;
    Name attachJoint;
    int32_t sortOrder = 0;
};

class MetaparticleEvent : public ParticleEvent {
    YX_RTTI_DECLARE(MetaparticleEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_Metaparticle.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    void CollectNestedEffects(Array<RsRef<Effect>>& out) const override;

    RsRef<Effect> childEffect;
    RsRef<Effect> deathEffect;
};

// The Game world's clock of a particle instance (see the header comment):
// what the instance answers in world 0, independent of its emitter.
class ParticleSimClock {
public:
    // timing: the system's; durationScale: the effect instance's.
    void Init(const ParticleEmissionTiming& timing, float durationScale);
    void Start();
    // Stop and Kill: spawning ends now (a finite system too).
    void End();
    // Advances by dt; answers the state after the step.
    int32_t Tick(float dt);
    int32_t State() const { return m_state; }

private:
    int32_t m_state = kFXS_NotStarted;
    bool m_endless = false;
    float m_emission = 0.0f;
    float m_longest = 0.0f;
    float m_age = 0.0f;
    float m_endingAge = 0.0f;
};

// What both instance kinds share: the emitter, its attachment and the
// Game world's clock.
// Not a reflected type of its own: the instances' type parent is
// EventInstance.
class ParticleInstanceBase : public EventInstance {
public:
    ParticleInstanceBase(const Transform& parent, Entity* owner, const EffectInstance& effect, int32_t index,
                         int32_t world);
    // Asks a live emitter that has not finished to release itself.
    ~ParticleInstanceBase() override;

    void SetColor(const vec4& colour) override;
    void SetScale(const vec3& scale) override;
    // Each distance that is 0 or more (not NaN) replaces the emitter's.
    void SetDistanceRange(float nearDistance, float farDistance) override;
    // Spline emitters only; the instance keeps the curve the emitter follows.
    void SetSpline(const Spline* spline) override;
    void AttachToEntity(EntityHandle entity, const vec3& offset) override;
    bool IsLive() const override;
    bool IsParticle() const override { return true; }

    // The emitter while its handle resolves (null otherwise).
    ParticleEmitter* Emitter() const;
    const ParticleEmitterHandle& EmitterHandle() const { return m_emitter; }
    // Whether the state comes from the Game world's clock.
    bool SimTimed() const { return m_simTimed; }
    int32_t JointIndex() const { return m_joint; }

protected:
    // Creates the emitter (the gore filter, the system) and the clock.
    void CreateEmitter(const ParticleEvent& event, const EffectInstance& effect, float scale);
    // The state the instance answers: the clock's in world 0 (the emitter
    // is asked to release itself once it finishes), else the emitter's.
    int32_t Answer(int32_t emitterState);
    void StartEmitter();
    void StopEmitter();
    void KillEmitter();

    EntityRef m_attached;
    vec3 m_attachOffset;
    uint8_t m_joint = 255;
    ParticleEmitterHandle m_emitter;
    bool m_simTimed = false;
    ParticleSimClock m_clock;
    ArcLengthSpline m_spline;
};

class ParticleEventInstance : public ParticleInstanceBase {
    YX_RTTI_DECLARE(ParticleEventInstance)
public:
    ParticleEventInstance(const ParticleEvent& event, float scale, const Transform& parent, Entity* owner,
                          EffectInstance& effect, int32_t index, int32_t world);

    void Start() override;
    void Stop() override;
    void Kill() override;
    void UnloadResources() override;
    void SetTransform(const Transform& parent) override;
    int32_t Tick(float dt) override;
    int32_t TickWithTransform(float dt, const Transform& parent) override;
    void SetIntensity(float intensity) override;
    void SetSortBias(float bias) override;

    uint8_t PosedAncestor() const { return m_ancestor; }
    const Transform& AncestorOffset() const { return m_ancestorOffset; }

private:
    void FindJoint(const ParticleEvent& event, Entity* owner);
    void UpdateTransform(const Transform& parent);
    // The joint's world transform; false when it cannot be computed.
    bool JointWorldTransform(Transform& out);

    uint8_t m_ancestor = 255;
    Transform m_ancestorOffset{vec3(), quat::Identity()};
};

class MetaparticleEventInstance : public ParticleInstanceBase {
    YX_RTTI_DECLARE(MetaparticleEventInstance)
public:
    MetaparticleEventInstance(const MetaparticleEvent& event, float scale, const Transform& parent, Entity* owner,
                              EffectInstance& effect, int32_t index, int32_t world);
    // Kills every remaining child.
    ~MetaparticleEventInstance() override;

    void Start() override;
    void Stop() override;
    void Kill() override;
    void UnloadResources() override;
    void SetTransform(const Transform& parent) override;
    int32_t Tick(float dt) override;
    int32_t TickWithTransform(float dt, const Transform& parent) override;

    using ChildTable = HashTable<uint32_t, EffectHandle>;
    const ChildTable& Children() const { return m_children; }

    // One pass over the emitter's live particles (see the .cpp).
    void UpdateChildEffects(ParticleEmitter& emitter);
    // Ends the children left in the table, spawning their death effects.
    void EndDeadChildren(ChildTable& table, EntityHandle owner);

private:
    int32_t TickWith(float dt, const Transform* parent);
    void UpdateTransform(const Transform& parent);
    template <class F>
    void ForEachChild(F&& f);

    RsRef<Effect> m_childEffect;
    RsRef<Effect> m_deathEffect;
    bool m_childAllowed = false;
    bool m_deathAllowed = false;
    ChildTable m_children{kMEMTAG_Effect};
};

}  // namespace Yx
