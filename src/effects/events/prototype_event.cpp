/*
 * Spawns entities from a prototype, either in one burst at Start or at a steady rate while a
 * lifetime runs down. Both routes cap their count and end in CreateEntities, which turns each
 * entity towards a random direction in the cone and sets velocities on those with a rigid body.
 * The instance moves from playing to ending to finished, and Tick makes the last step. Spawned
 * entities are not tracked, so ending the instance leaves them in the world.
 */
#include "effects/events/prototype_event.h"

#include "core/math_util.h"
#include "core/random_generator.h"
#include "effects/effect_instance.h"
#include "effects/events/rigid_body_event.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx {

YX_RTTI_DEFINE(PrototypeEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(PrototypeEventInstance, EventInstance)

namespace {

// Below this rate, zero included, Start stores an interval of 0 instead of dividing.
constexpr float kMinRate = 0.00001f;

}  // namespace

const AttributeList& PrototypeEvent::GetAttributeList() {
    using E = PrototypeEvent;
    static AttributeListHolder holder;
    return holder.Get<E, Event>([](AttributeDeclarer<E>& d) {
        constexpr const char* kRecord = "PrototypeEvent";
        const size_t base = MemberOffset<E>(&E::spawn);
        d.Add(new ReferenceAttribute<PrototypeRef>(base + offsetof(PrototypeSpawn, prototype), "Prototype"));
        d.Add(new ReferenceAttribute<vec2>(base + offsetof(PrototypeSpawn, directionCone), "DirectionCone"));
        d.Add(new FiniteAttribute<vec3>(base + offsetof(PrototypeSpawn, linearVelocity), "LinearVelocity", kRecord));
        d.Add(new FiniteAttribute<vec3>(base + offsetof(PrototypeSpawn, linearVelocityVariance),
                                        "LinearVelocityVariance", kRecord));
        d.Add(new FiniteAttribute<vec3>(base + offsetof(PrototypeSpawn, angularVelocity), "AngularVelocity",
                                        kRecord));
        d.Add(new FiniteAttribute<vec3>(base + offsetof(PrototypeSpawn, angularVelocityVariance),
                                        "AngularVelocityVariance", kRecord));
        d.Add(new FiniteAttribute<float>(base + offsetof(PrototypeSpawn, eventLifetime), "EventLifetime", kRecord));
        d.Add(new FiniteAttribute<float>(base + offsetof(PrototypeSpawn, spawnRate), "SpawnRate", kRecord));
    });
}

EventInstance* PrototypeEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                              const Transform& parent, float, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Prototype)) == 0)
        return nullptr;
    auto* instance = new PrototypeEventInstance(*this, parent, owner, effect, index, world);
    if (instance != nullptr)
        TraceSpawnLine(world, "", effect.GetEffect().GetName(), "initial XF", instance->GetTransform());
    return instance;
}

// The event's offset is kept apart in m_local and joined to the transform only when entities are
// created.
PrototypeEventInstance::PrototypeEventInstance(const PrototypeEvent& event, const Transform& parent, Entity* owner,
                                               const EffectInstance& effect, int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world), m_local(event.Offset()) {
    Assign(event.spawn);
}

void PrototypeEventInstance::Start() {
    // A burst keeps this state, so the first Tick after it reports finished; a timed event
    // replaces it with playing below.
    m_state = kFXS_Ending;
    const char* name = m_spawn.prototype ? m_spawn.prototype.GetName().CStr() : "";
    if (m_world == int32_t(WORLD_Game))
        if (EntityWorld* game = EntityWorld::Get(WORLD_Game))
            WriteSyncTraceNameLine(game, "Creating PrototypeEventInstance", name);
    // Seconds that one entity uses up: a rate of 4 gives 0.25.
    m_interval = m_spawn.spawnRate >= kMinRate ? 1.0f / m_spawn.spawnRate : 0.0f;
    m_endless = m_spawn.eventLifetime == -1.0f;
    // With no lifetime, spawnRate is a plain count: 5 asks for five entities now, not five per
    // second.
    if (m_spawn.eventLifetime == 0.0f)
        CreateEntities(CappedSpawnCount(m_spawn.spawnRate, "PrototypeEvent", m_capReported));
    else
        m_state = kFXS_Playing;
}

// An ending instance spawns nothing more, and the next Tick finishes it. A finished one is left as
// it is, so it cannot finish twice.
void PrototypeEventInstance::Kill() {
    if (m_state != kFXS_Finished)
        m_state = kFXS_Ending;
}

int32_t PrototypeEventInstance::Tick(float dt) {
    if (m_state == kFXS_Playing) {
        m_accumulator += dt;
        // Time gathers until it is worth a whole entity. At rate 4, a step of 0.3 s asks for 1.2;
        // making one uses 0.25 s and leaves 0.05 s for the next tick. Less than one whole entity
        // over the cap is still carried as a remainder.
        if (m_accumulator * m_spawn.spawnRate >= 1.0f) {
            const float asked = m_accumulator * m_spawn.spawnRate;
            const uint32_t n = CappedSpawnCount(asked, "PrototypeEvent", m_capReported);
            if (n > 0) {
                CreateEntities(n);
                // What the cap left unmade is dropped, not carried.
                if (asked >= float(kMaxSpawnsPerTick + 1))
                    m_accumulator = 0.0f;
                else
                    m_accumulator -= float(n) * m_interval;
            }
        }
        // Spawning comes first, so the tick that uses up the lifetime still makes its entities.
        // The clamp makes the comparison with 0 exact: a lifetime of 1 with steps of 0.4 runs 0.6,
        // 0.2, 0.
        if (!m_endless) {
            m_spawn.eventLifetime = Max(m_spawn.eventLifetime - dt, 0.0f);
            if (m_spawn.eventLifetime == 0.0f)
                m_state = kFXS_Ending;
        }
    }
    // Tested separately from the playing branch, so a lifetime that runs out above finishes in the
    // same call.
    if (m_state == kFXS_Ending)
        m_state = kFXS_Finished;
    return m_state;
}

void PrototypeEventInstance::CreateEntities(uint32_t count) {
    if (count == 0)
        return;
    RTTIPrototype* prototype = m_spawn.prototype.Get();
    const char* name = prototype != nullptr ? m_spawn.prototype.GetName().CStr() : "";
    TraceSpawnLine(m_world, "PrototypeEventInstance::_CreateEntities", name, "xf", m_transform);
    float c1 = 1.0f;
    float c2 = 1.0f;
    ConeCosines(m_spawn.directionCone, c1, c2);
    // All entities of a batch share this position; only their rotation differs.
    const Transform base = Transform::Multiply(m_transform, m_local);
    RandomGenerator& random = EventWorldRandom(m_world);
    EntityWorld* world = EntityWorld::Get(uint32_t(m_world));
    Domain* domain = KnownDomainTable::Get(kKD_Player);
    for (uint32_t i = 0; i < count; ++i) {
        // Drawn before the check for a missing prototype or world, so the generator advances by
        // the same direction draws even when nothing can be created. Moving it would shift later
        // random values.
        const vec3 direction = DrawConeDirection(random, c1, c2);
        const quat rotation = TurnTowards(base.rotation, direction);
        if (prototype == nullptr || world == nullptr)
            continue;
        Entity* entity =
            Prototype::CreateEntity(base.position, prototype, domain, Prototype::kCreate_AddToWorld, rotation, world);
        auto* body = entity != nullptr ? entity->GetComponent<CoPhysicsRigidBody>() : nullptr;
        // An entity without a rigid body stays where it was created, and no velocities are drawn
        // for it.
        if (body == nullptr)
            continue;
        vec3 linear;
        vec3 angular;
        // Uses the rotation already turned into the cone, not the base one, and draws after the
        // direction; this order is part of the random sequence.
        DrawVelocities(random, rotation, m_spawn.linearVelocity, m_spawn.linearVelocityVariance,
                       m_spawn.angularVelocity, m_spawn.angularVelocityVariance, linear, angular);
        body->SetVelocity(linear);
        body->SetAngularVelocity(angular);
    }
}

}  // namespace Yx
