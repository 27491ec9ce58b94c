// LightEvent: lights the surroundings of its effect for a while (a muzzle
// flash, a fire's glow, an explosion's flare) through a point light on an
// entity of its own, moved with the effect and faded in and out over the
// event's duration; the entity goes when the event ends.
//
// Presentation: the light entity lives in the effects world (1) on every
// peer, and a peer may lose it (a level unload, a local clean-up) while
// others keep theirs. So no Game-world effect may depend on a light's life:
// in a world-0 instance a light whose entity has gone keeps its timing,
// hidden, and ends when its duration does on every peer; elsewhere it ends
// at its next tick. Its timing follows only the simulation step, the data
// and the duration scale.
//
// Ownership: an Effect owns its events, an EffectInstance its event
// instances; the instance destroys its light entity. Main thread only.
#pragma once
#include <cstdint>

#include "effects/event.h"
#include "render/scene/co_light.h"

namespace Yx {

class LightEvent : public Event {
    YX_RTTI_DECLARE(LightEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_Light.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    LightParams light;
    PointLightParams pointLight;
    float duration = 0.0f;  // seconds; -1 endless
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;

private:
    mutable bool m_timingReported = false;
};

class LightEventInstance : public EventInstance {
    YX_RTTI_DECLARE(LightEventInstance)
public:
    LightEventInstance(const LightEvent& event, float duration, float fadeIn, float fadeOut, const Transform& parent,
                       Entity* owner, const EffectInstance& effect, int32_t index, int32_t world);
    // Destroys the light entity.
    ~LightEventInstance() override;

    void Start() override;
    // Removes the light at once; state 5.
    void Stop() override;
    // The fade-out begins now (an endless light gets a duration of both
    // fades); the state is kept.
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override;
    int32_t Tick(float dt) override;
    void SetColor(const vec4& colour) override;
    void SetIntensity(float intensity) override { m_intensity = intensity; }

    int32_t State() const { return m_state; }
    float Elapsed() const { return m_elapsed; }
    float Duration() const { return m_duration; }
    bool IsEndless() const { return m_endless; }
    EntityHandle LightEntity() const { return m_entity.Handle(); }

private:
    LightParams m_light;
    PointLightParams m_point;
    float m_tintAlpha = 1.0f;
    float m_intensity = 1.0f;
    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
    float m_fadeIn = 0.0f;
    float m_fadeOut = 0.0f;
    bool m_endless = false;
    bool m_hidden = false;  // shows nothing, keeps its timing
    EntityRef m_entity;
    int32_t m_state = kFXS_NotStarted;
};

}  // namespace Yx
