/*
 * Gives each probe a tick that ends up as a line in the sync trace, so that two runs can be
 * compared line by line. ProbeRules places the probes at its first tick, and from then on each one
 * ticks by itself. Both play the same effect through a shared helper, and ProbeEvent supplies the
 * instance that effect plays. LockstepProbe's rays take a round trip: submitted in one tick, read
 * and traced in a later one, then replaced by a new batch.
 */
#include "game/components/test_gameplay_probes.h"

#include <cstring>

#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx::test {

YX_RTTI_DEFINE(LockstepProbe, Component)
YX_RTTI_DEFINE(EffectMemoProbe, Component)
YX_RTTI_DEFINE(ProbeEvent, Event)
YX_RTTI_DEFINE(ProbeRules, GameRules)

namespace {

// Plays for half a second.
class ProbeEventInstance : public EventInstance {
public:
    using EventInstance::EventInstance;
    void Start() override { m_state = kFXS_Playing; }
    void Stop() override { m_state = kFXS_Stopped; }
    void Kill() override { m_state = kFXS_Finished; }
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformWithOffset(parent); }
    int32_t Tick(float dt) override {
        // Time runs down only while playing, as the state is tested first. With a dt of 0.25 the
        // instance finishes on its second tick.
        if (m_state == kFXS_Playing && (m_left -= dt) <= 0.0f)
            m_state = kFXS_Finished;
        return m_state;
    }

private:
    int32_t m_state = kFXS_NotStarted;
    float m_left = 0.5f;
};

// Copies the bits instead of converting the value: 1.0f gives 0x3F800000, where a cast would give
// 1. The smallest difference between two runs thus shows in the trace.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

vec3 PositionOf(const Component& component) {
    CoTransform* transform = component.GetEntity()->GetCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

EffectHandle PlayProbeEffect(Component& component) {
    return SpawnEffect(component.GetEntity(), WORLD_Game, RsRef<Effect>::Resolve(kProbeEffect), PositionOf(component),
                       quat());
}

}  // namespace

EventInstance* ProbeEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent,
                                          float, int32_t world, Entity* owner) const {
    return new ProbeEventInstance(parent, owner, effect, index, world);
}

void LockstepProbe::Tick(float) {
    Entity* entity = GetEntity();
    String line;
    AppendSyncTraceHex(line, GetRNG().Next());
    // Presentation only: whether an instance came of it is not kept.
    PlayProbeEffect(*this);
    // Its data, loaded now unless a preload did it; nothing here reads it.
    RsRef<Effect>::Resolve(kProbeEffect).Get();
    // Last tick's batch, complete since its pass ended.
    if (m_submitted && !m_rays.busy) {
        // Hits are appended in ray order, then hit order, so the same hits in another order trace
        // differently. Before the first submission there is nothing to read.
        for (const HitList& list : m_rays.results)
            for (const RayHit& hit : list) {
                AppendSyncTraceHex(line, FloatBits(hit.fraction));
                AppendSyncTraceHex(line, uint32_t(hit.entity.Handle()));
            }
    }
    // Written before the early return below, so a tick without a simulation world or with a busy
    // batch still leaves its line.
    WriteSyncTraceLine(entity->GetWorld(), "LockstepProbe", line.CStr());
    SimWorld* world = SimWorld::Of(entity->GetWorld());
    // A batch still in flight must not be cleared or refilled; its results are picked up by a
    // later tick.
    if (world == nullptr || m_rays.busy)
        return;
    Array<vec3> starts;
    Array<vec3> ends;
    const vec3 position = PositionOf(*this);
    for (int32_t ray = 0; ray < 2; ++ray) {
        starts.PushBack(position);
        ends.PushBack(position + RayEnd(ray));
    }
    m_rays.Clear();
    m_rays.SetRays(starts, ends, EntityRef(entity));
    m_rays.maxHits = 4;
    m_rays.Submit(&world->PassDispatcher());
    m_submitted = true;
}

void EffectMemoProbe::Tick(float) {
    // A run in which the effect makes no instance traces 0 where another traces 1.
    m_cameOfEffect = !PlayProbeEffect(*this).IsNull();
    WriteSyncTraceHexLine(GetEntity()->GetWorld(), "EffectMemoProbe", m_cameOfEffect ? 1u : 0u);
}

void ProbeRules::OnTick(float dt) {
    if (!m_placed) {
        // Set before the lookups, so a missing world or prototype is not tried again.
        m_placed = true;
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        float x = 0.0f;
        for (const char* name : {"LockstepProbe", "EffectMemoProbe"}) {
            // Skipping leaves x alone: a probe chosen by name stands at x = 0, while both together
            // stand at 0 and 4.
            if (!probePrototype.empty() && probePrototype != name)
                continue;
            RTTIPrototype* prototype = FindPrototypeByName(name);
            if (game != nullptr && prototype != nullptr)
                Prototype::CreateEntity(vec3(x, 0, 0), prototype, Domain::GetDefault(), Prototype::kCreate_AddToWorld,
                                        quat(), game);
            x += 4.0f;
        }
    }
    GameRules::OnTick(dt);
}

}  // namespace Yx::test
