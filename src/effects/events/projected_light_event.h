// ProjectedLightEvent: lights the scene through a texture (a gobo, a muzzle
// flash pattern, a spotlight) for part of its effect's timeline: a light
// entity of its own with a projected light, faded in and out, removed at
// the end or at once when the event is stopped or killed.
//
// Presentation: the entity lives in the effects world (1) on every peer;
// the event's end follows only its duration, the simulation step and the
// duration scale, never the entity. An endless duration (-1) stays endless
// whatever the duration scale.
//
// Ownership: an Effect owns its events, an EffectInstance its event
// instances; the instance destroys its light entity. Main thread only.
#pragma once
#include <cstdint>

#include "effects/event.h"
#include "render/scene/co_light.h"

namespace Yx {

struct ShaderId;

class ProjectedLightEvent : public Event {
    YX_RTTI_DECLARE(ProjectedLightEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_ProjectedLight.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    // The interned shader, null for none (an empty name).
    void SetShaderName(const char* name);
    const ShaderId* Shader() const { return m_shader; }

    // Copied whole into the light: colour, brightness (at full fade),
    // flicker and the three flags are attributes, the rest keep their
    // defaults.
    LightParams light;
    TextureRef texture;
    vec3 projectionVector{0.0f, -1.0f, 0.0f};
    vec3 upVector{0.0f, 0.0f, -1.0f};
    float diameter = 1.0f;
    float farDistance = 1000.0f;
    float nearDistance = 1000.0f;
    float fadeInDistance = 1.0f;
    float fieldOfView = 0.0f;  // degrees; 0 orthographic
    float duration = 0.0f;     // seconds before the duration scale; -1 endless
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;

private:
    const ShaderId* m_shader = nullptr;
    mutable bool m_timingReported = false;
};

class ProjectedLightEventInstance : public EventInstance {
    YX_RTTI_DECLARE(ProjectedLightEventInstance)
public:
    ProjectedLightEventInstance(const ProjectedLightEvent& event, float endTime, float fadeIn, float fadeOut,
                                const Transform& parent, Entity* owner, const EffectInstance& effect, int32_t index,
                                int32_t world);
    // Destroys the light entity.
    ~ProjectedLightEventInstance() override;

    void Start() override;
    // Both remove the light at once; state 5.
    void Stop() override;
    void Kill() override { Stop(); }
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override;
    int32_t Tick(float dt) override;
    void SetIntensity(float intensity) override { m_intensity = intensity; }

    int32_t State() const { return m_state; }
    float Age() const { return m_age; }
    float EndTime() const { return m_endTime; }
    EntityHandle LightEntity() const { return m_entity.Handle(); }

private:
    LightParams m_light;
    ProjectedLightParams m_projection;
    float m_endTime = 0.0f;
    float m_age = 0.0f;
    float m_fadeIn = 0.0f;
    float m_fadeOut = 0.0f;
    float m_intensity = 1.0f;
    bool m_hidden = false;  // shows nothing, keeps its timing
    EntityRef m_entity;
    int32_t m_state = kFXS_NotStarted;
};

}  // namespace Yx
