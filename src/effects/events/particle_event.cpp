/*
 * Plays particle systems as parts of effects, either drawn directly or as undrawn carriers of
 * child effects. An event's CreateInstance builds an instance whose constructor looks up the joint
 * and then creates the emitter; Start places and starts it, and the tick methods step the clock,
 * move the emitter and answer a state. The emitter is looked up by handle at each use, so an
 * instance keeps working without one. In the Game world the answer comes from ParticleSimClock
 * instead, so local rendering cannot change when an effect ends. Metaparticle instances also keep
 * a table from particle key to child effect, carried from pass to pass.
 */
#include "effects/events/particle_event.h"

#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/math_util.h"
#include "effects/effect_manager.h"
#include "effects/spline.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/particles/particle_manager.h"

namespace Yx {

YX_RTTI_DEFINE(ParticleEvent, Event)
YX_RTTI_DEFINE(MetaparticleEvent, ParticleEvent)
YX_RTTI_DEFINE_ABSTRACT(ParticleEventInstance, EventInstance)
YX_RTTI_DEFINE_ABSTRACT(MetaparticleEventInstance, EventInstance)

namespace {

// Below this speed a velocity gives no usable direction, and dividing by its length could
// overflow, so UpdateChildEffects falls back to a fixed axis.
constexpr float kMinVelocity = 0.00001f;
// Samples per Hermite segment when measuring a spline's arc length.
constexpr int kArcSamples = 8;

// A handle may still resolve to an entity that is marked destroyed. That counts as no entity here,
// so new effects are not given a dying owner.
Entity* LiveEntity(EntityHandle handle) {
    EntityRef ref = EntityRef::FromHandle(handle);
    Entity* entity = ref.Get();
    return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr;
}

// The owner's skeleton, through its root (the one that is posed).
Skeleton* RootSkeletonOf(Entity* owner) {
    auto* skeleton = owner != nullptr ? owner->GetComponent<CoSkeleton>() : nullptr;
    return skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
}

// Unloads ref's row when nothing locks it.
template <class T>
void UnloadUnlocked(const RsRef<T>& ref) {
    if (ref.IsValid())
        ref.UnloadIfUnused();
}

}  // namespace

// ---- Events.

const AttributeList& ParticleEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ParticleEvent, Event>([](AttributeDeclarer<ParticleEvent>& d) {
        d.Member("ParticleSystem", &ParticleEvent::particleSystem);
        d.Member("AttachJoint", &ParticleEvent::attachJoint);
        d.Member("SortOrder", &ParticleEvent::sortOrder);
    });
}

// Builds an instance only if the mask asks for particles; callers must accept null. The new
// instance passes to the caller.
EventInstance* ParticleEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                             const Transform& parent, float scale, int32_t world,
                                             Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Particle)) == 0)
        return nullptr;
    return new ParticleEventInstance(*this, scale, parent, owner, effect, index, world);
}

const AttributeList& MetaparticleEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MetaparticleEvent, ParticleEvent>([](AttributeDeclarer<MetaparticleEvent>& d) {
        d.Member("ChildEffect", &MetaparticleEvent::childEffect);
        d.Member("DeathEffect", &MetaparticleEvent::deathEffect);
    });
}

// Tests its own bit and not the parent class's, so a mask with kEVK_Particle but without
// kEVK_Metaparticle builds nothing here.
EventInstance* MetaparticleEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                                 const Transform& parent, float scale, int32_t world,
                                                 Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Metaparticle)) == 0)
        return nullptr;
    return new MetaparticleEventInstance(*this, scale, parent, owner, effect, index, world);
}

// Appends to the list without clearing it. Both effects are reported even if an instance would
// later refuse to spawn them.
void MetaparticleEvent::CollectNestedEffects(Array<RsRef<Effect>>& out) const {
    if (childEffect.IsValid())
        out.PushBack(childEffect);
    if (deathEffect.IsValid())
        out.PushBack(deathEffect);
}

// ---- The Game world's clock.

void ParticleSimClock::Init(const ParticleEmissionTiming& timing, float durationScale) {
    m_endless = timing.endless;
    // Two seconds of emission at a duration scale of 1.5 give 3 seconds. A NaN would make the age
    // comparison in Tick fail forever, so any value that is not finite and positive becomes 0, and
    // a system that is not endless then starts ending on its first step.
    const float emission = timing.emissionSeconds * durationScale;
    m_emission = std::isfinite(emission) && emission > 0.0f ? emission : 0.0f;
    // The same care for the tail: a NaN here would leave the clock in the ending state for good.
    m_longest = std::isfinite(timing.longestLifetime) ? Max(timing.longestLifetime, 0.0f) : 0.0f;
}

// Ignored while playing, ending or finished, so a repeated Start cannot prolong a running
// instance.
void ParticleSimClock::Start() {
    if (m_state != kFXS_NotStarted && m_state != kFXS_Stopped)
        return;
    m_state = kFXS_Playing;
}

void ParticleSimClock::End() {
    if (m_state == kFXS_Finished || m_state == kFXS_Ending)
        return;
    // Nothing was emitted, so there is no tail to wait for.
    if (m_state == kFXS_NotStarted) {
        m_state = kFXS_Finished;
        return;
    }
    m_state = kFXS_Ending;
    // The tail is counted from the current age: ended at 1.2 with a longest lifetime of 2, the
    // clock finishes at 3.2. A second End returns above and cannot move this mark.
    m_endingAge = m_age;
}

// Age stands still before Start and after the finish. Both thresholds are tested after the step is
// added.
int32_t ParticleSimClock::Tick(float dt) {
    if (m_state == kFXS_NotStarted || m_state == kFXS_Finished)
        return m_state;
    m_age += dt;
    if (m_state == kFXS_Playing && !m_endless && m_age >= m_emission) {
        m_state = kFXS_Ending;
        // Marks the exact emission end and not the current age, so the step length does not
        // stretch the tail. With 3 seconds of emission and a lifetime of 1, a step landing on 3.4
        // still leaves the finish at 4.
        m_endingAge = m_emission;
    }
    // Not an else branch, because one long step can cross both thresholds: with the same numbers,
    // a step reaching 4.2 goes straight from playing to finished.
    if (m_state == kFXS_Ending && m_age >= m_endingAge + m_longest)
        m_state = kFXS_Finished;
    return m_state;
}

// ---- What both kinds share.

ParticleInstanceBase::ParticleInstanceBase(const Transform& parent, Entity* owner, const EffectInstance& effect,
                                           int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world) {}

// The manager owns the emitter, so it is only told that its instance is going. This runs before
// the members are destroyed, while m_spline, whose address the emitter was given, still exists.
ParticleInstanceBase::~ParticleInstanceBase() {
    if (ParticleEmitter* emitter = Emitter(); emitter != nullptr && emitter->State() != kEMITTER_STATE_Dead)
        emitter->OnInstanceDestroyed();
}

// Resolves the handle afresh on each call. Null means no emitter was created, the manager is gone
// or the handle no longer resolves; callers test for it and do not keep the pointer between ticks.
ParticleEmitter* ParticleInstanceBase::Emitter() const {
    ParticleManager* manager = m_emitter.IsNull() ? nullptr : ParticleManager::Get();
    return manager != nullptr ? manager->Resolve(m_emitter) : nullptr;
}

bool ParticleInstanceBase::IsLive() const { return Emitter() != nullptr; }

// Sets up the clock first and the emitter second, because the clock must run even where no emitter
// can be made. With a kFinish verdict neither is set up, and the next tick answers finished.
void ParticleInstanceBase::CreateEmitter(const ParticleEvent& event, const EffectInstance& effect, float scale) {
    const GoreVerdict verdict = FilterGore(event, m_world);
    ParticleSystemData* system = ParticleSystemData::FromRef(event.particleSystem);
    // The Game world's instances run on the system's timing, which the data
    // alone decides: the same on every peer, whatever the emitter does.
    m_simTimed = m_world == int32_t(WORLD_Game) && system != nullptr && verdict != GoreVerdict::kFinish;
    if (m_simTimed)
        m_clock.Init(system->EmissionTiming(), effect.DurationScale());
    // From here on only the display is concerned. A verdict that is neither kShow nor kFinish
    // leaves the instance without an emitter while a Game world clock still runs its full time.
    if (verdict != GoreVerdict::kShow)
        return;
    ParticleManager* manager = ParticleManager::Get();
    if (manager == nullptr || system == nullptr)
        return;
    const Effect* resolved = effect.GetEffect().Get();
    // The event's own offset grows with the effect's scale; its orientation is passed as it is.
    // Placement on a joint follows in Start, through UpdateTransform.
    m_emitter = manager->CreateEmitter(event.particleSystem, m_transform.position, m_transform.rotation,
                                       event.position * scale, event.orientation, event.sortOrder,
                                       resolved != nullptr ? resolved->sortBias : 0.0f, effect.DurationScale(),
                                       uint8_t(m_world), m_owner.Handle());
    if (resolved != nullptr && resolved->simTicking && !m_emitter.IsNull())
        manager->SetSimTicked(m_emitter);
}

// Outside the Game world the emitter's state number is returned unconverted, so the kEMITTER_STATE
// and kFXS values have to correspond.
int32_t ParticleInstanceBase::Answer(int32_t emitterState) {
    if (!m_simTimed)
        return emitterState;
    // The clock can finish while the emitter is still alive, since the emitter is stepped apart
    // from it. The request is repeated on each call until the emitter is dead or gone.
    if (m_clock.State() == kFXS_Finished)
        if (ParticleEmitter* emitter = Emitter(); emitter != nullptr && emitter->State() != kEMITTER_STATE_Dead)
            emitter->OnInstanceDestroyed();
    return m_clock.State();
}

// The clock starts even without an emitter, so an instance with nothing to show still reaches its
// end. Where m_simTimed is false nothing reads the clock.
void ParticleInstanceBase::StartEmitter() {
    m_clock.Start();
    ParticleEmitter* emitter = Emitter();
    if (emitter == nullptr)
        return;
    // The emitter refuses a start once ending or dead; it stores its
    // previous state so that interpolation does not streak.
    emitter->Start(m_transform.rotation, m_transform.position);
}

// Stop and Kill end the clock in the same way, so in the Game world both wait out the longest
// lifetime; they differ only in what the emitter is told.
void ParticleInstanceBase::StopEmitter() {
    m_clock.End();
    if (ParticleEmitter* emitter = Emitter())
        emitter->Stop();
}

void ParticleInstanceBase::KillEmitter() {
    m_clock.End();
    if (ParticleEmitter* emitter = Emitter())
        emitter->Kill();
}

void ParticleInstanceBase::SetColor(const vec4& colour) {
    if (ParticleEmitter* emitter = Emitter())
        emitter->SetTint(colour);
}

void ParticleInstanceBase::SetScale(const vec3& scale) {
    if (ParticleEmitter* emitter = Emitter())
        emitter->SetEmitterScale(scale);
}

void ParticleInstanceBase::SetDistanceRange(float nearDistance, float farDistance) {
    ParticleEmitter* emitter = Emitter();
    if (emitter == nullptr)
        return;
    // A negative or NaN distance keeps the emitter's.
    emitter->SetDistanceCull(nearDistance >= 0.0f ? nearDistance : -1.0f, farDistance >= 0.0f ? farDistance : -1.0f);
}

// Rebuilds the curve from scratch on each call. A null or empty spline leaves no points and a
// length of 0, which is still attached and so replaces an earlier curve.
void ParticleInstanceBase::SetSpline(const Spline* spline) {
    ParticleEmitter* emitter = Emitter();
    if (emitter == nullptr || emitter->EmitterType() != kEMITTER_Spline)
        return;
    // The emitter reads points by arc length: measure the segments once.
    m_spline.Points().Clear();
    m_spline.Segments().Clear();
    uint32_t count = 0;
    const Spline::Segment* segments = spline != nullptr ? spline->SplineSegments(count) : nullptr;
    float length = 0.0f;
    for (uint32_t i = 0; segments != nullptr && i < count; ++i) {
        const HermiteSegment segment{segments[i].start, segments[i].end, segments[i].startTangent,
                                     segments[i].endTangent};
        // Only the first segment adds its start; later ones add just their end. The result is one
        // point more than there are segments, with segment i lying between points i and i + 1.
        if (i == 0) {
            ArcLengthSpline::Point first;
            first.position = segment.start;
            m_spline.Points().PushBack(first);
        }
        vec3 previous = segment.start;
        // Sums eight straight chords, so a bend measures slightly short. The length runs on across
        // segments: two straight ones of 3 and 4 units end at distances 3 and 7.
        for (int s = 1; s <= kArcSamples; ++s) {
            const vec3 at = HermiteSegment::Evaluate(segment, float(s) / float(kArcSamples));
            length += (at - previous).Length();
            previous = at;
        }
        ArcLengthSpline::Point end;
        end.position = segment.end;
        end.distance = length;
        m_spline.Points().PushBack(end);
        m_spline.Segments().PushBack(segment);
    }
    m_spline.SetTotalLength(length);
    emitter->AttachSpline(&m_spline);
}

void ParticleInstanceBase::AttachToEntity(EntityHandle entity, const vec3& offset) {
    m_attached = EntityRef::FromHandle(entity);
    m_attachOffset = offset;
    if (ParticleEmitter* emitter = Emitter())
        emitter->AttachToEntity(entity, offset);
}

// ---- Particle instances.

ParticleEventInstance::ParticleEventInstance(const ParticleEvent& event, float scale, const Transform& parent,
                                             Entity* owner, EffectInstance& effect, int32_t index, int32_t world)
    : ParticleInstanceBase(parent, owner, effect, index, world) {
    FindJoint(event, owner);
    CreateEmitter(event, effect, scale);
}

// Finds the joint to follow and the posed joint that carries it. On an early return m_joint stays
// 255, which means no joint, and the instance follows the effect's transform.
void ParticleEventInstance::FindJoint(const ParticleEvent& event, Entity* owner) {
    if (owner == nullptr || event.attachJoint.IsEmpty())
        return;
    Skeleton* skeleton = RootSkeletonOf(owner);
    const Rig* rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    const int32_t joint = skeleton != nullptr ? skeleton->FindJoint(event.attachJoint) : -1;
    // The index is stored in eight bits beside the 255 marker, so it is checked before it is
    // narrowed.
    if (rig == nullptr || joint < 0 || joint >= CoSkeleton::kMaxJoints)
        return;
    m_joint = uint8_t(joint);
    // Joints past the posed ones ride their nearest posed ancestor with the
    // fixed bind offset between them.
    const int32_t posed = skeleton->LevelJointCount();
    JointTransform offset;
    offset.SetIdentity();
    int32_t current = joint;
    // Climbs to the first posed joint, adding each bind transform on the parent side. With 40
    // posed joints and the chain 42, 41, 39, the offset is bind 42 times bind 41 and the ancestor
    // is 39. A joint that is itself posed skips the loop and keeps the identity. The step limit
    // stops the walk if the parent links form a loop.
    for (int32_t steps = 0; current >= posed && current >= 0 && steps < rig->JointCount(); ++steps) {
        offset = JointTransform::Multiply(offset, JointTransform::FromRigid(rig->GetJointLocalBindTransform(current)));
        current = rig->Parent(current);
    }
    // The walk left the root without meeting a posed joint, so the joint is given up altogether.
    if (current < 0) {
        m_joint = 255;
        return;
    }
    m_ancestor = uint8_t(current);
    vec3 scaleOut;
    // Only the rigid part of the offset is kept; scaleOut is dropped.
    JointTransform::SplitScale(offset, m_ancestorOffset, scaleOut);
}

bool ParticleEventInstance::JointWorldTransform(Transform& out) {
    if (m_joint == 255 || m_ancestor == 255)
        return false;
    Entity* owner = m_owner.Get();
    Skeleton* skeleton = RootSkeletonOf(owner);
    CoTransform* transform = owner != nullptr ? owner->GetCoTransform() : nullptr;
    // The posed count is compared on each call, so a skeleton that now poses fewer joints makes
    // the caller fall back and no pose is read past the end.
    if (skeleton == nullptr || transform == nullptr || m_ancestor >= skeleton->LevelJointCount())
        return false;
    JointTransform model = skeleton->GetJointModelTransform(m_ancestor);
    // JointTransform::Multiply takes the child first, whereas Transform::Multiply below takes the
    // parent first. Swapping either pair would misplace the emitter.
    if (m_ancestor != m_joint)
        model = JointTransform::Multiply(JointTransform::FromRigid(m_ancestorOffset), model);
    Transform rigid;
    vec3 scale;
    // Joint scale is removed here, because the emitter is given only a rotation and a position.
    JointTransform::SplitScale(model, rigid, scale);
    out = Transform::Multiply(transform->GetAbsTransform(), rigid);
    return true;
}

// The joint wins over the parent whenever it can be computed. Passing m_transform as the parent
// therefore means "stay where you are if the joint fails".
void ParticleEventInstance::UpdateTransform(const Transform& parent) {
    Transform joint;
    m_transform = JointWorldTransform(joint) ? joint : parent;
    if (ParticleEmitter* emitter = Emitter())
        emitter->SetTransform(m_transform.rotation, m_transform.position);
}

// The transform is refreshed before the emitter starts, so the first particles appear at the
// joint's current place.
void ParticleEventInstance::Start() {
    UpdateTransform(m_transform);
    StartEmitter();
}

void ParticleEventInstance::Stop() { StopEmitter(); }

void ParticleEventInstance::Kill() { KillEmitter(); }

void ParticleEventInstance::UnloadResources() {
    if (const auto* event = static_cast<const ParticleEvent*>(GetEvent()))
        UnloadUnlocked(event->particleSystem);
}

void ParticleEventInstance::SetTransform(const Transform& parent) { UpdateTransform(parent); }

int32_t ParticleEventInstance::Tick(float dt) {
    // Stepped before the emitter is looked up, so that a missing emitter cannot hold back
    // simulation time.
    if (m_simTimed)
        m_clock.Tick(dt);
    ParticleEmitter* emitter = Emitter();
    if (emitter == nullptr)
        return Answer(kFXS_Finished);
    const int32_t state = emitter->State();
    // Only a joint can have moved since the last call, as no new parent is given; without one the
    // emitter keeps its place.
    if (state != kEMITTER_STATE_Dead && state != kEMITTER_STATE_Idle && m_joint != 255)
        UpdateTransform(m_transform);
    return Answer(state);
}

int32_t ParticleEventInstance::TickWithTransform(float dt, const Transform& parent) {
    if (m_simTimed)
        m_clock.Tick(dt);
    ParticleEmitter* emitter = Emitter();
    if (emitter == nullptr)
        return Answer(kFXS_Finished);
    const int32_t state = emitter->State();
    // An idle or dead emitter is not moved, but the parent is remembered so that a later Start
    // begins from the latest place.
    if (state == kEMITTER_STATE_Dead || state == kEMITTER_STATE_Idle)
        m_transform = parent;
    else
        UpdateTransform(parent);
    return Answer(state);
}

void ParticleEventInstance::SetIntensity(float intensity) {
    if (ParticleEmitter* emitter = Emitter())
        emitter->SetIntensity(intensity);
}

void ParticleEventInstance::SetSortBias(float bias) {
    if (ParticleEmitter* emitter = Emitter())
        emitter->SetSortBias(bias);
}

// ---- Metaparticle instances.

MetaparticleEventInstance::MetaparticleEventInstance(const MetaparticleEvent& event, float scale,
                                                     const Transform& parent, Entity* owner, EffectInstance& effect,
                                                     int32_t index, int32_t world)
    : ParticleInstanceBase(parent, owner, effect, index, world),
      m_childEffect(event.childEffect),
      m_deathEffect(event.deathEffect) {
    // Keeps the joint index alone, without a posed ancestor: UpdateTransform asks the skeleton for
    // this joint's world transform directly.
    if (Skeleton* skeleton = owner != nullptr && !event.attachJoint.IsEmpty() ? RootSkeletonOf(owner) : nullptr) {
        const int32_t joint = skeleton->FindJoint(event.attachJoint);
        if (joint >= 0 && joint < CoSkeleton::kMaxJoints)
            m_joint = uint8_t(joint);
    }
    // Children that spawn entities, or that nest this effect again, are
    // never played from particles.
    const RsRef<Effect>& self = effect.GetEffect();
    // Decided once at construction and held for the instance's life. The validity test comes
    // first, so the other two checks are made only for a reference that is set.
    m_childAllowed = m_childEffect.IsValid() && Effect::SpawnsNoEntities(m_childEffect) &&
                     !Effect::Nests(m_childEffect, self, "MetaparticleEvent");
    m_deathAllowed = m_deathEffect.IsValid() && Effect::SpawnsNoEntities(m_deathEffect) &&
                     !Effect::Nests(m_deathEffect, self, "MetaparticleEvent");
    CreateEmitter(event, effect, scale);
}

MetaparticleEventInstance::~MetaparticleEventInstance() {
    // Killed without death effects, since EndDeadChildren is not involved.
    ForEachChild([](EffectInstance& child) { child.Kill(); });
    m_children.Clear();
}

// Skips handles that no longer resolve: the effect manager owns the children and may have released
// them already.
template <class F>
void MetaparticleEventInstance::ForEachChild(F&& f) {
    for (auto& entry : m_children)
        if (EffectInstance* child = entry.value.Get())
            f(*child);
}

void MetaparticleEventInstance::UpdateTransform(const Transform& parent) {
    m_transform = parent;
    if (m_joint != 255) {
        Entity* owner = m_owner.Get();
        Transform joint;
        // If the joint cannot be read, the parent transform set above stands.
        if (Skeleton* skeleton = RootSkeletonOf(owner);
            skeleton != nullptr && skeleton->GetJointWorldTransformByIndex(m_joint, joint))
            m_transform = joint;
    }
    if (ParticleEmitter* emitter = Emitter())
        emitter->SetTransform(m_transform.rotation, m_transform.position);
}

void MetaparticleEventInstance::Start() {
    m_children.Clear();
    UpdateTransform(m_transform);
    StartEmitter();
    // Its own particles carry effects and are not drawn.
    if (ParticleEmitter* emitter = Emitter())
        emitter->SetIntensity(0.0f);
}

// Children are stopped, not killed. Clearing the table then lets go of them, so a later
// EndDeadChildren neither kills them nor spawns their death effects.
void MetaparticleEventInstance::Stop() {
    ForEachChild([](EffectInstance& child) { child.Stop(); });
    StopEmitter();
    m_children.Clear();
}

void MetaparticleEventInstance::Kill() {
    ForEachChild([](EffectInstance& child) { child.Kill(); });
    KillEmitter();
    m_children.Clear();
}

void MetaparticleEventInstance::UnloadResources() {
    if (const auto* event = static_cast<const MetaparticleEvent*>(GetEvent())) {
        UnloadUnlocked(event->particleSystem);
        UnloadUnlocked(event->childEffect);
        UnloadUnlocked(event->deathEffect);
    }
    m_children.Clear();
}

void MetaparticleEventInstance::SetTransform(const Transform& parent) { UpdateTransform(parent); }

int32_t MetaparticleEventInstance::Tick(float dt) { return TickWith(dt, nullptr); }

int32_t MetaparticleEventInstance::TickWithTransform(float dt, const Transform& parent) {
    return TickWith(dt, &parent);
}

// Shared by both tick methods; a null parent means that the caller has no new transform.
int32_t MetaparticleEventInstance::TickWith(float dt, const Transform* parent) {
    if (m_simTimed)
        m_clock.Tick(dt);
    ParticleEmitter* emitter = Emitter();
    // Without an emitter no particle is left to follow, so the remaining children end now. The
    // owner is read from the emitter, so their death effects are spawned without one.
    if (emitter == nullptr) {
        EndDeadChildren(m_children, kNoEntity);
        return Answer(kFXS_Finished);
    }
    const int32_t state = emitter->State();
    if (state != kEMITTER_STATE_Dead && state != kEMITTER_STATE_Idle)
        UpdateTransform(parent != nullptr ? *parent : m_transform);
    else if (parent != nullptr)
        m_transform = *parent;
    // Runs after the transform update, so children are placed from the emitter's new position.
    UpdateChildEffects(*emitter);
    const int32_t answer = Answer(state);
    // In the Game world the clock may finish while particles are still alive; their children must
    // end with the instance.
    if (state == kEMITTER_STATE_Dead || answer == kFXS_Finished)
        EndDeadChildren(m_children, emitter->Owner());
    return answer;
}

// Matches children to live particles by key, not by index. Matched entries move from m_children to
// a new table; what stays behind belonged to particles that are gone and is ended, and the new
// table takes over.
void MetaparticleEventInstance::UpdateChildEffects(ParticleEmitter& emitter) {
    const uint32_t live = emitter.LiveCount();
    const ParticleRecord* particles = emitter.Particles();
    const RibbonParticleRecord* ribbons = emitter.RibbonParticles();
    // No live particle: every child's particle has gone.
    if (live == 0 || (particles == nullptr && ribbons == nullptr)) {
        EndDeadChildren(m_children, emitter.Owner());
        return;
    }
    const ParticleSystemData* system = emitter.System();
    const EntityHandle ownerHandle = emitter.Owner();
    Entity* owner = LiveEntity(ownerHandle);
    ChildTable current(kMEMTAG_Effect);
    current.Reserve(live);
    const vec3 origin = emitter.Position();
    for (uint32_t i = 0; i < live; ++i) {
        // Ribbon emitters hold the same record inside a larger one, so both kinds are read alike
        // from here.
        const ParticleRecord& particle = particles != nullptr ? particles[i] : ribbons[i].base;
        // Particle positions are relative to the emitter; effects need world positions.
        const vec3 position = particle.position + origin;
        const float speed = particle.velocity.Length();
        const vec3 direction = speed < kMinVelocity ? vec3(0.0f, 0.0f, -1.0f) : particle.velocity * (1.0f / speed);
        const quat rotation = quat::FromToZ(direction);
        // Age as a fraction of the lifetime: 0.5 seconds into a 2 second life gives 0.25. The
        // system's alpha curve at that point becomes the child's intensity, which keeps the child
        // fading with its particle.
        const float h = Clamp(particle.age * particle.inverseLifetime, 0.0f, 1.0f);
        const float alpha = system != nullptr ? system->alpha.Evaluate(h) : 1.0f;
        EffectHandle* old = m_children.Find(particle.key);
        if (old == nullptr) {
            // If two live particles share a key, the first has already moved it to the new table.
            // Without the second test the other would spawn a further child and overwrite the
            // entry.
            if (!m_childAllowed || current.Contains(particle.key))
                continue;
            // Presentation: the particle count is the local view's, so the
            // children live in the effects world on every peer.
            const EffectHandle child = SpawnEffect(owner, int32_t(WORLD_FX), m_childEffect, position, rotation);
            current.Set(particle.key, child);
            if (EffectInstance* instance = child.Get()) {
                instance->Start();
                instance->SetIntensity(alpha);
            }
            continue;
        }
        // Copied before Remove, because old points into the table being changed.
        const EffectHandle handle = *old;
        m_children.Remove(particle.key);
        EffectInstance* child = handle.Get();
        // The child ended before its particle. Its entry is dropped, so the next pass sees an
        // unknown key and may spawn a new child.
        if (child == nullptr)
            continue;
        current.Set(particle.key, handle);
        child->SetTransform(rotation, position);
        child->SetIntensity(alpha);
        if (child->State() == kFXS_Ending && m_deathAllowed)
            SpawnEffect(owner, int32_t(WORLD_FX), m_deathEffect, position, rotation);
    }
    EndDeadChildren(m_children, ownerHandle);
    m_children = std::move(current);
}

// Empties the table it is given, so a second call in the same tick finds nothing and spawns no
// second death effect.
void MetaparticleEventInstance::EndDeadChildren(ChildTable& table, EntityHandle owner) {
    EffectManager* manager = EffectManager::Get();
    Entity* ownerEntity = LiveEntity(owner);
    for (auto& entry : table) {
        EffectInstance* child = entry.value.Get();
        if (child == nullptr)
            continue;
        if (m_deathAllowed && manager != nullptr) {
            // The death effect is placed at the child's last transform, read before Kill. The
            // particle itself can no longer be asked.
            const Transform& at = child->GetTransform();
            manager->CreateEffect(m_deathEffect, at.position, 1.0f, at.rotation, int32_t(WORLD_FX), ownerEntity,
                                  kAllEventKinds, 1.0f, true);
        }
        child->Kill();
    }
    table.Clear();
}

// ---- Sorting.

void LinkParticleEventsForSorting(EffectInstance& instance) {
    // Chains the live emitters of one effect in event order. For live A, a metaparticle event,
    // live B, an event without an emitter and live D, it links A to B and B to D.
    ParticleManager* manager = ParticleManager::Get();
    if (manager == nullptr)
        return;
    const ParticleEmitterHandle* previous = nullptr;
    for (uint32_t i = 0; i < instance.EventCount(); ++i) {
        EventInstance* event = instance.EventAt(i);
        // Metaparticle instances fail this test, because their reflected parent is EventInstance;
        // their particles are not drawn and need no order.
        if (event == nullptr || !event->IsA(ParticleEventInstance::StaticType()))
            continue;
        auto* particle = static_cast<ParticleEventInstance*>(event);
        if (!particle->IsLive())
            continue;
        if (previous != nullptr)
            manager->LinkEmitters(*previous, particle->EmitterHandle());
        // Points at the handle inside the instance, which stays put while the loop runs.
        previous = &particle->EmitterHandle();
    }
}

}  // namespace Yx
