/*
 * Runs one play of an effect from creation to teardown. Init builds one event instance per
 * timeline entry, Start begins those already due, and Tick advances the clock, hands down a
 * changed transform and starts the rest as their times come. Stop and Kill pass the request on to
 * the event instances, while Finish deletes them and lets go of the resources. A slot in m_events
 * has the same index as its event in the effect's timeline, and code that needs both relies on
 * that.
 */
#include "effects/effect_instance.h"

#include "core/memory.h"
#include "effects/effect.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/type_registry.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/rigid_body_listener.h"
#include "resources/rs_clump.h"

namespace Yx {

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so a caller can test the pointer.
void* EffectInstance::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Effect); }
void EffectInstance::operator delete(void* block) { Memory::Free(block); }

// Finish may already have run through the manager; it nulls what it deletes, so running it again
// is harmless. The attached transform is not part of Finish and goes here.
EffectInstance::~EffectInstance() {
    Finish();
    DropAttachedTransform();
}

// Null slots are skipped, so broadcasts also work after Finish, when the slots remain but hold
// nothing.
template <class F>
void EffectInstance::ForEachEvent(F&& f) {
    for (EventInstance* event : m_events)
        if (event != nullptr)
            f(*event);
}

void EffectInstance::Init(const RsRef<Effect>& effect, int32_t kindMask, const vec3& position, float scale,
                          int32_t world, Entity* owner, const quat& orientation, float durationScale) {
    const Effect* resolved = effect.Get();
    m_clump = RsClumpInstance::Create(effect);
    // Without a ready-made clump instance, one is built by hand with the effect as its single
    // member, so m_clump is set either way.
    if (m_clump == nullptr) {
        m_clump = new RsClumpInstance;
        m_clump->Init(effect.GetName());
        m_clump->AddMember(effect);
    }
    m_clump->AddRef(1);
    m_kindMask = kindMask;
    // The two counters start unequal so that the first advancing Tick hands the transform to the
    // event instances.
    m_changeCounter = 1;
    m_seenCounter = 0;
    m_owner = EntityRef(owner);
    m_elapsed = 0.0f;
    m_effect = effect;
    m_transform = Transform{position, orientation};
    m_scale = scale;
    m_world = world;
    // The two scales multiply: an effect at 0.5 played with 2.0 runs at 1.0. An effect that does
    // not resolve counts as 1.0 and gets no events.
    m_durationScale = (resolved != nullptr ? resolved->durationScale : 1.0f) * durationScale;
    const uint32_t n = resolved != nullptr ? resolved->EventCount() : 0;
    // A null from CreateInstance keeps its slot, since dropping it would shift the later indices
    // away from the timeline's.
    m_events.assign(n, nullptr);
    for (uint32_t i = 0; i < n; ++i)
        m_events[i] =
            resolved->timeline[i]->CreateInstance(*this, int32_t(i), kindMask, m_transform, scale, world, owner);
    m_finishedPrefix = -1;
    m_state = kFXS_NotStarted;
    // With fewer than two events there is nothing to chain.
    if (resolved != nullptr && resolved->atomicSorting && n >= 2)
        LinkParticleEventsForSorting(*this);
}

void EffectInstance::Start() {
    if (m_state != kFXS_NotStarted && m_state != kFXS_Stopped)
        return;
    m_state = kFXS_Playing;
    m_finishedPrefix = -1;
    const Effect* effect = m_effect.Get();
    if (effect == nullptr)
        return;
    for (uint32_t i = 0; i < m_events.size(); ++i) {
        const Event* event = effect->EventAt(int32_t(i));
        if (m_events[i] != nullptr && event != nullptr && event->startTime <= m_elapsed)
            m_events[i]->Start();
    }
}

void EffectInstance::Stop() {
    if (m_state != kFXS_Playing && m_state != kFXS_NotStarted)
        return;
    m_state = kFXS_Stopped;
    // Events counted as finished may change state here, so the next Tick must look at them all
    // again; Start and Kill reset the prefix for the same reason.
    m_finishedPrefix = -1;
    ForEachEvent([](EventInstance& e) { e.Stop(); });
}

// Nothing is deleted here: the event instances end over later ticks, and Tick's result tells when
// they are done.
void EffectInstance::Kill() {
    if (m_state == kFXS_Ending || m_state == kFXS_Finished)
        return;
    m_state = kFXS_Ending;
    m_finishedPrefix = -1;
    ForEachEvent([](EventInstance& e) { e.Kill(); });
}

bool EffectInstance::Tick(float dt) {
    // True lets the manager delete an instance that Finish has already emptied; the false below
    // keeps an unstarted one in its list with its clock at rest.
    if (m_state == kFXS_Finished)
        return true;
    if (m_state == kFXS_NotStarted)
        return false;
    if (m_attached != nullptr) {
        // While attached, the parent chain's version stands in for the counter, so the absolute
        // transform is fetched only when something in the chain has changed.
        m_changeCounter = m_attached->GetChainVersion();
        if (m_changeCounter != m_seenCounter)
            m_transform = m_attached->GetAbsTransform();
    }
    m_elapsed += dt;
    const bool moved = m_changeCounter != m_seenCounter;
    const Effect* effect = nullptr;
    bool effectLooked = false;
    bool allFinished = true;
    bool lookForStarts = true;
    // The leading run of finished events is not ticked again. If events 0, 1 and 3 have finished
    // and 2 still runs, the prefix is 1 and the next tick begins at 2, ticking 3 again.
    for (uint32_t i = uint32_t(m_finishedPrefix + 1); i < m_events.size(); ++i) {
        EventInstance* instance = m_events[i];
        if (instance == nullptr)
            continue;
        const int32_t state = moved ? instance->TickWithTransform(dt, m_transform) : instance->Tick(dt);
        allFinished = allFinished && state == kFXS_Finished;
        if (allFinished)
            m_finishedPrefix = int32_t(i);
        // An event started here gets its first tick at the next call. With starts at 0.5, 2 and 3
        // and 0.6 s elapsed, the first starts, the second clears lookForStarts, and the third is
        // ticked without a time test.
        if (lookForStarts && state == kFXS_NotStarted) {
            allFinished = false;
            if (!effectLooked) {
                effect = m_effect.Get();
                effectLooked = true;
            }
            const Event* event = effect != nullptr ? effect->EventAt(int32_t(i)) : nullptr;
            // The timeline is sorted by start time: nothing after an event
            // that is not due can be due.
            if (event != nullptr && m_elapsed >= event->startTime)
                instance->Start();
            else
                lookForStarts = false;
        }
    }
    m_seenCounter = m_changeCounter;
    return allFinished;
}

// The slots are nulled but not removed, so EventCount stays the same and EventAt answers null.
void EffectInstance::Finish() {
    for (EventInstance*& event : m_events) {
        delete event;
        event = nullptr;
    }
    if (m_clump != nullptr) {
        // Gives back all the references Users() reports before the clump instance is deleted.
        m_clump->AddRef(-m_clump->Users());
        delete m_clump;
        m_clump = nullptr;
    }
    m_owner.Reset();
    m_state = kFXS_Finished;
}

void EffectInstance::SetTransform(const quat& orientation, const vec3& position) {
    m_transform = Transform{position, orientation};
    // Makes the counter differ from m_seenCounter, which is how Tick knows to use
    // TickWithTransform.
    ++m_changeCounter;
}

// m_transform is left alone, so the effect stays where it last was. A component already destroyed
// elsewhere only has its pointer cleared.
void EffectInstance::DropAttachedTransform() {
    if (m_attached == nullptr)
        return;
    if (!m_attached->IsDestroyed())
        Component::Destroy(m_attached);
    m_attached = nullptr;
}

// The child transform is made at the first attach and reused when the parent changes. If its
// allocation fails, the instance stays unattached.
void EffectInstance::AttachToTransform(CoTransform* parent) {
    if (parent == nullptr) {
        DropAttachedTransform();
        return;
    }
    if (m_attached == nullptr) {
        // Counted with the entities' parts, whose deferred deletion frees it.
        void* block = RTTIObject::AllocateTagged(sizeof(CoTransform), alignof(CoTransform), kMEMTAG_Entity);
        if (block == nullptr)
            return;
        m_attached = new (block) CoTransform;
    }
    // An identity local transform puts the child exactly on its parent, so an earlier position of
    // the instance is not kept as an offset.
    const Transform identity{vec3{0.0f, 0.0f, 0.0f}, quat{0.0f, 0.0f, 0.0f, 1.0f}};
    m_attached->SetParent(parent, &identity);
}

void EffectInstance::AttachToEntity(EntityHandle entity, const vec3& offset) {
    ForEachEvent([&](EventInstance& e) {
        if (e.IsLive())
            e.AttachToEntity(entity, offset);
    });
}

void EffectInstance::SetColor(const vec4& colour) {
    ForEachEvent([&](EventInstance& e) {
        if (e.IsLive())
            e.SetColor(colour);
    });
}

void EffectInstance::SetIntensity(float intensity) {
    ForEachEvent([&](EventInstance& e) {
        if (e.IsLive())
            e.SetIntensity(intensity);
    });
}

void EffectInstance::SetSortBias(float bias) {
    ForEachEvent([&](EventInstance& e) {
        if (e.IsLive())
            e.SetSortBias(bias);
    });
}

// No IsLive test here or in the two broadcasts below: event instances that are not live receive
// these values too.
void EffectInstance::SetScale(const vec3& scale) {
    ForEachEvent([&](EventInstance& e) { e.SetScale(scale); });
}

void EffectInstance::SetSpline(const Spline* spline) {
    ForEachEvent([&](EventInstance& e) { e.SetSpline(spline); });
}

void EffectInstance::SetDistanceRange(float nearDistance, float farDistance) {
    ForEachEvent([&](EventInstance& e) { e.SetDistanceRange(nearDistance, farDistance); });
}

void EffectInstance::RejectCollisionsWithEntity(Entity* entity) {
    if (entity == nullptr)
        return;
    auto* body = static_cast<CoPhysicsRigidBody*>(
        entity->GetCachedComponent(kEntityCache_Physics, CoPhysicsRigidBody::StaticType()));
    if (body == nullptr)
        return;
    // Written before the event kinds are looked at, so the line appears even when the effect has
    // no rigid-body event.
    WriteSyncTraceLine(entity->GetWorld(), "Adding RigidBodyListener in EffectInstance::RejectCollisionsWithEntity");
    // The rigid-body kind lives above the core; it is found by its name.
    static const RTTIType* rigidBodyEvent = TypeRegistry::FindByName("RigidBodyEvent");
    // The lookup runs once and its answer is kept, so the type must be registered before a first
    // call gets this far.
    if (rigidBodyEvent == nullptr)
        return;
    const Effect* effect = m_effect.Get();
    if (effect == nullptr)
        return;
    for (uint32_t i = 0; i < m_events.size(); ++i) {
        const Event* event = effect->EventAt(int32_t(i));
        if (m_events[i] == nullptr || event == nullptr || !event->IsA(*rigidBodyEvent))
            continue;
        // Each matching event gets a listener of its own. Release then gives up the reference held
        // here, so the pointer must not be used after it.
        auto* listener = new RigidBodyListener(*body, entity);
        m_events[i]->SetRigidBodyListener(listener);
        listener->Release();
    }
}

}  // namespace Yx
