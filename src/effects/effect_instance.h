// EffectInstance: one play of an Effect. It holds one EventInstance per
// timeline event, starts each when the elapsed time reaches its start time,
// passes transform changes down, and reports finished when every event
// instance has finished. Its clump instance keeps the effect's resources
// resident while it runs.
//
// Ownership: the EffectManager creates, ticks and deletes instances; game
// code reaches one through its EffectHandle. Threading: main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/quat.h"
#include "core/slot_array.h"
#include "core/transform.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "effects/event.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoTransform;
class Effect;
class Entity;
class RsClumpInstance;
class Spline;

class EffectInstance;
using EffectHandle = PoolHandle<EffectInstance>;

class EffectInstance {
public:
    EffectInstance() = default;
    virtual ~EffectInstance();
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // Counted under kMEMTAG_Effect; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Once, by the manager. durationScale multiplies the effect's own.
    void Init(const RsRef<Effect>& effect, int32_t kindMask, const vec3& position, float scale, int32_t world,
              Entity* owner, const quat& orientation, float durationScale);
    // From state 3 or 1: starts every event whose start time has passed.
    void Start();
    // From state 0 or 3: stops every event instance; may start again.
    void Stop();
    // From state 0, 1 or 3: every event instance winds down.
    void Kill();
    // dt in seconds. True when every event instance has finished; never
    // advances before the first Start.
    bool Tick(float dt);
    // Deletes the event instances, releases the clump and the owner; state 5.
    void Finish();

    // Events receive the new transform at the next tick.
    void SetTransform(const quat& orientation, const vec3& position);
    // Follows parent through a child transform of the instance's own; null
    // detaches and keeps the last transform.
    void AttachToTransform(CoTransform* parent);

    // Broadcasts; the first four reach only live event instances.
    void AttachToEntity(EntityHandle entity, const vec3& offset);
    void SetColor(const vec4& colour);
    void SetIntensity(float intensity);
    void SetSortBias(float bias);
    void SetScale(const vec3& scale);
    void SetSpline(const Spline* spline);
    void SetDistanceRange(float nearDistance, float farDistance);
    // The bodies the effect's rigid-body events spawn ignore collisions with
    // entity (nothing for null or an entity without a rigid body).
    void RejectCollisionsWithEntity(Entity* entity);

    int32_t State() const { return m_state; }
    float Elapsed() const { return m_elapsed; }
    float DurationScale() const { return m_durationScale; }
    float Scale() const { return m_scale; }
    int32_t World() const { return m_world; }
    int32_t KindMask() const { return m_kindMask; }
    const Transform& GetTransform() const { return m_transform; }
    // Counts SetTransform calls (64 bits: it never wraps in a game).
    uint64_t TransformChangeCount() const { return m_changeCounter; }
    const RsRef<Effect>& GetEffect() const { return m_effect; }
    const EffectHandle& Handle() const { return m_handle; }
    void SetHandle(const EffectHandle& handle) { m_handle = handle; }
    RsClumpInstance* Clump() const { return m_clump; }
    uint32_t EventCount() const { return uint32_t(m_events.size()); }
    EventInstance* EventAt(uint32_t index) const { return index < m_events.size() ? m_events[index] : nullptr; }
    CoTransform* AttachedTransform() const { return m_attached; }

private:
    template <class F>
    void ForEachEvent(F&& f);
    void DropAttachedTransform();

    std::vector<EventInstance*> m_events;
    float m_elapsed = 0.0f;
    int32_t m_state = kFXS_NotStarted;
    float m_durationScale = 1.0f;
    float m_scale = 1.0f;
    Transform m_transform{vec3{0.0f, 0.0f, 0.0f}, quat{0.0f, 0.0f, 0.0f, 1.0f}};
    uint64_t m_changeCounter = 0;
    uint64_t m_seenCounter = 0;
    EntityRef m_owner;
    RsRef<Effect> m_effect;
    CoTransform* m_attached = nullptr;
    RsClumpInstance* m_clump = nullptr;
    EffectHandle m_handle;
    int32_t m_finishedPrefix = -1;
    int32_t m_kindMask = -1;
    int32_t m_world = 0;
};

// Chains the live emitters of an atomically sorted effect's particle events
// in timeline order (the particle kind's file).
void LinkParticleEventsForSorting(EffectInstance& instance);

}  // namespace Yx
