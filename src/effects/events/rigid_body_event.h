// RigidBodyEvent: throws physical debris. At its start it spawns a burst of
// pieces, or keeps spawning them at a rate for a while, each an entity of
// the Game world with a physics body (or a bare transform), an optional
// mesh and effect, flying out of a box or point within a cone and fading
// out after a random lifetime. What to spawn is a RigidBodyEventData
// resource ("RBEvt") that many effects share.
//
// Lock-step: only instances of the Game world (0) spawn; every random
// number comes from that world's generator in one fixed order, and in a
// multiplayer game the gore option only hides pieces, never changes their
// number. Bursts and per-tick spawns are capped at kMaxSpawnsPerTick, the
// same on every peer whatever the data asks.
//
// Ownership: the resource system owns the data; an Effect owns its events,
// an EffectInstance its event instances; pieces belong to the world (their
// fade-out removes them); the instance watches them by handle and holds
// one reference on its listener. Main thread, inside the Game tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec2.h"
#include "effects/co_effect.h"
#include "effects/event.h"
#include "object/reflection/attribute_curve.h"
#include "physics/components/impact_effects_data.h"
#include "physics/world/collision_layers.h"
#include "render/device/mesh_set.h"
#include "render/particles/data/particle_enums.h"
#include "resources/rs_descriptor.h"

namespace Yx {

class PhysicsRigidBody;
class RandomGenerator;

class RigidBodyEventData : public RTTIObject {
    YX_RTTI_DECLARE(RigidBodyEventData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
    RigidBodyEventData();

    RsRef<PhysicsRigidBody> rigidBody;
    MeshSetRef meshSet;
    RsRef<Effect> effect;
    EffectBehaviors effectBehavior = kEB_DoNothingOnComplete;
    CollisionLayer collisionLayer = kLAYER_FastDebris;
    EmitterType emitterType = kEMITTER_Point;
    vec3 emitterSize{0.0f, 0.0f, 0.0f};
    vec2 directionCone{0.0f, 0.0f};
    vec3 linearVelocity{0.0f, 0.0f, 0.0f};
    vec3 linearVelocityVariance{0.0f, 0.0f, 0.0f};
    vec3 angularVelocity{0.0f, 0.0f, 0.0f};
    vec3 angularVelocityVariance{0.0f, 0.0f, 0.0f};
    AttributeCurve lifetime;
    float eventLifetime = 0.0f;
    float fadeOutTime = 0.5f;
    float spawnRate = 0.0f;
    AttributeCurve scaleX;
    AttributeCurve scaleY;
    AttributeCurve scaleZ;
    ImpactEffectsData impactEffectsData;
};

class RigidBodyEvent : public Event {
    YX_RTTI_DECLARE(RigidBodyEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_RigidBody.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;
    bool SpawnsEntities() const override { return true; }

    RsRef<RigidBodyEventData> eventData;
};

// What the debris and prototype kinds share: the most pieces or entities
// one event makes in one tick (or burst), and the cone's direction draws.
inline constexpr uint32_t kMaxSpawnsPerTick = 256;
// count as a spawn count: NaN and negatives give 0, more than the cap the
// cap (reported once per flag).
uint32_t CappedSpawnCount(float count, const char* kind, bool& reported);
// The cosines of the cone's two polar angles (degrees); non-finite angles
// count as 0.
void ConeCosines(const vec2& cone, float& c1, float& c2);
// A unit direction inside the cone from two draws of random: (cos phi s,
// sin phi s, m), s = sqrt(max(0, 1 - m^2)).
vec3 DrawConeDirection(RandomGenerator& random, float c1, float c2);
// normalise(rotation * shortest arc from +Z to direction), w within [-1, 1].
quat TurnTowards(const quat& rotation, const vec3& direction);
// Six draws u1..u6 in [-1, 1]: the linear velocity rotation * (base +
// variance (u3, u2, u1)) and the angular base + variance (u6, u5, u4).
void DrawVelocities(RandomGenerator& random, const quat& rotation, const vec3& linear, const vec3& linearVariance,
                    const vec3& angular, const vec3& angularVariance, vec3& linearOut, vec3& angularOut);
// The sync-trace line "head name label <transform>" about the Game world
// (nothing when it is not traced); name may be null.
void TraceSpawnLine(int32_t world, const char* head, const char* name, const char* label, const Transform& at);

class RigidBodyEventInstance : public EventInstance {
    YX_RTTI_DECLARE(RigidBodyEventInstance)
public:
    RigidBodyEventInstance(const RigidBodyEvent& event, float scale, const Transform& parent, Entity* owner,
                           const EffectInstance& effect, int32_t index, int32_t world);
    // Releases the listener; the pieces stay until they fade.
    ~RigidBodyEventInstance() override;

    void Start() override;
    void Stop() override { Kill(); }
    void Kill() override;
    void UnloadResources() override;
    void SetTransform(const Transform& parent) override { SetTransformPlain(parent); }
    bool IsLive() const override { return m_state != kFXS_Finished; }
    int32_t Tick(float dt) override;
    void SetRigidBodyListener(RigidBodyListener* listener) override;

    int32_t State() const { return m_state; }
    uint32_t PieceCount() const { return m_pieces.Count(); }
    EntityHandle PieceAt(uint32_t i) const { return m_pieces[i].Handle(); }
    float Accumulator() const { return m_accumulator; }
    RigidBodyListener* Listener() const { return m_listener; }

    // Spawns count pieces (see the .cpp for the order of the draws).
    void SpawnBodies(uint32_t count);

private:
    RsRef<RigidBodyEventData> m_data;
    Array<EntityRef> m_pieces{kMEMTAG_Effect};
    int32_t m_state = kFXS_NotStarted;
    Transform m_local;
    float m_accumulator = 0.0f;
    float m_remaining = 0.0f;
    bool m_endless = false;
    bool m_capReported = false;
    RigidBodyListener* m_listener = nullptr;
};

}  // namespace Yx
