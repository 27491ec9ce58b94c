// PrototypeEvent: creates gameplay entities from a prototype as part of an
// effect (shrapnel, spawned pickups, small creatures): one burst at its
// start or a stream at a rate for a while, each entity turned into a
// random direction inside a cone and, when it has a rigid body, given
// random velocities. It does not track what it spawned.
//
// Lock-step: the draws come from the generator of the instance's own world,
// so a local effect (worlds 1-4) never moves the Game world's; bursts and
// per-tick spawns are capped at kMaxSpawnsPerTick on every peer.
//
// Ownership: an Effect owns its events, an EffectInstance its event
// instances; the entities belong to their domain. Main thread, inside the
// instance's world's tick.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "effects/event.h"
#include "object/prototype/prototype_ref.h"

namespace Yx {

// The spawn description a prototype instance copies from its event.
struct PrototypeSpawn {
    PrototypeRef prototype;
    vec2 directionCone{0.0f, 0.0f};
    vec3 linearVelocity{0.0f, 0.0f, 0.0f};
    vec3 linearVelocityVariance{0.0f, 0.0f, 0.0f};
    vec3 angularVelocity{0.0f, 0.0f, 0.0f};
    vec3 angularVelocityVariance{0.0f, 0.0f, 0.0f};
    float eventLifetime = 0.0f;  // 0 one burst, -1 until stopped, else seconds
    float spawnRate = 0.0f;      // per second, or the burst size
};

class PrototypeEvent : public Event {
    YX_RTTI_DECLARE(PrototypeEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_Prototype; the effect scale is not used.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;
    bool SpawnsEntities() const override { return true; }

    PrototypeSpawn spawn;
};

class PrototypeEventInstance : public EventInstance {
    YX_RTTI_DECLARE(PrototypeEventInstance)
public:
    PrototypeEventInstance(const PrototypeEvent& event, const Transform& parent, Entity* owner,
                           const EffectInstance& effect, int32_t index, int32_t world);

    // Copies the spawn description (the prototype takes its own reference).
    void Assign(const PrototypeSpawn& spawn) { m_spawn = spawn; }

    void Start() override;
    void Stop() override { Kill(); }
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformPlain(parent); }
    bool IsLive() const override { return m_state != kFXS_Finished; }
    int32_t Tick(float dt) override;

    int32_t State() const { return m_state; }
    float Accumulator() const { return m_accumulator; }
    float Remaining() const { return m_spawn.eventLifetime; }

    // Creates count entities (see the .cpp for the order of the draws).
    void CreateEntities(uint32_t count);

private:
    PrototypeSpawn m_spawn;
    Transform m_local;
    int32_t m_state = kFXS_NotStarted;
    float m_accumulator = 0.0f;
    float m_interval = 0.0f;
    bool m_endless = false;
    bool m_capReported = false;
};

}  // namespace Yx
