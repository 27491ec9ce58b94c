// DecalEvent: sprays projected decals (scorch marks, blood, craters) onto
// the surfaces around its effect: a burst when it starts, or a stream at a
// rate for a while or until its effect ends. Each decal's origin is
// jittered about the effect, placed by a ray along the effect's facing
// towards the ground (or on the terrain height below it) and handed to the
// scene's decal list.
//
// Presentation: the jitter draws from LocalRandom(), never a simulation
// generator, and the placement only reads the Game world's physics, so a
// decal event in any world changes nothing of the Game world; its timing
// is its own. Ownership: an Effect owns its events, an EffectInstance its
// event instances. Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "effects/event.h"
#include "render/device/material.h"

namespace Yx {

class DecalEvent : public Event {
    YX_RTTI_DECLARE(DecalEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_Decal. Asks for the material (and, once it is resident,
    // its texture) without waiting: a decal whose material has not arrived
    // is dropped by the scene.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    MaterialRef material;
    vec2 scale{1.0f, 1.0f};        // width, height (world units)
    float lifetime = 0.0f;         // seconds each decal stays
    float fadeInTime = 0.0f;       // seconds
    float fadeOutTime = 0.0f;      // seconds
    float rotation = 0.0f;         // degrees about the normal
    float spawnRate = 1.0f;        // decals per second; a burst's count
    float spawnPositionVar = 0.0f; // radius of the horizontal jitter
    float spawnRotationVar = 0.0f; // degrees, up to plus or minus
    float spawnScaleVar = 0.0f;    // added to both sizes, up to plus or minus
    float eventLifetime = 0.0f;    // 0 burst, > 0 stream this long, < 0 until ended
    bool rayCastLandscapeOnly = false;
};

class DecalEventInstance : public EventInstance {
    YX_RTTI_DECLARE(DecalEventInstance)
public:
    DecalEventInstance(const DecalEvent& event, float remaining, const Transform& parent, Entity* owner,
                       const EffectInstance& effect, int32_t index, int32_t world);

    void Start() override;
    void Stop() override {}
    // Spawning stops; the event finishes one decal lifetime later (at once
    // when the decals last no time; a finished event stays finished).
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformPlain(parent); }
    int32_t Tick(float dt) override;
    // Scales every later decal; at 0 or below streaming spawns nothing.
    void SetIntensity(float intensity) override { m_intensity = intensity; }

    int32_t State() const { return m_state; }
    float Remaining() const { return m_remaining; }

    // The angle (degrees) a decal turns by for the rotation q with its
    // event's rotation and a random draw r in [0, 1]: rotation +
    // rotationVar (2r - 1) - acos(R00), R00 clamped to [-1, 1].
    static float DecalAngle(const quat& q, float rotation, float rotationVar, float r);

private:
    void SpawnDecal();

    int32_t m_state = kFXS_NotStarted;
    MaterialRef m_material;
    float m_spawnRate = 1.0f;
    float m_spawnTimer = 0.0f;
    float m_positionVar = 0.0f;
    float m_rotationVar = 0.0f;
    float m_scaleVar = 0.0f;
    float m_remaining = 0.0f;
    float m_intensity = 1.0f;
    vec3 m_offset;
    bool m_landscapeOnly = false;
    bool m_hidden = false;  // rejected by the gore option, timing kept
};

}  // namespace Yx
