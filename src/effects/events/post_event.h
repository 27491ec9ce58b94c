// PostEvent: lays a weighted override of the post-processing and fog
// settings over the renderer's for a while (a flash, a tint, thicker fog),
// faded in and out and weighted by the camera's distance and facing.
// TimeEvent: scales the simulation's time (channel 0) for a while.
//
// Lock-step: a post event of the Game world (0) ends by its age, Stop or
// Kill alone; the local camera and the override only weight what shows. In
// a multiplayer game only time events of the Game world write the time
// scale, weighted by their fade alone (no camera term, no refusal at
// Start); time events of other worlds then keep their timing and write
// nothing. Single player weights and refuses by the active camera.
//
// Ownership: an Effect owns its events (a post event owns its modifiers);
// an EffectInstance its event instances; the scene graph owns the override
// a post instance registers, which the instance removes at its end. Main
// thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/range.h"
#include "effects/event.h"
#include "render/scene/settings_override.h"

namespace Yx {

class AttributeModifier;

// The fade factor at age of an instance with end time, fade-in and
// fade-out (endless: no fade-out).
float EventFadeFactor(float age, float endTime, float fadeIn, float fadeOut, bool endless);
// The distance factor: 1 at or below the range's first value, falling to 0
// at its second.
float EventDistanceFactor(float distance, const Range<float>& range);
// The facing factor for facing value g over range.
float EventFacingFactor(float g, const Range<float>& range);

class PostEvent : public Event {
    YX_RTTI_DECLARE(PostEvent)
public:
    static const AttributeList& GetAttributeList();
    PostEvent() = default;
    ~PostEvent() override;

    // Kind bit kEVK_Post.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    Array<AttributeModifier*> postModifiers{kMEMTAG_Effect};  // owned
    Array<AttributeModifier*> fogModifiers{kMEMTAG_Effect};   // owned
    float duration = 0.0f;  // seconds before the duration scale; negative: no end
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;
    Range<float> distance{0.0f, 0.0f};      // active when its first value > 0
    Range<float> facingRange{-1.0f, -1.0f};  // active when its second value > -1
};

class PostEventInstance : public EventInstance {
    YX_RTTI_DECLARE(PostEventInstance)
public:
    PostEventInstance(const PostEvent& event, float durationScale, const Transform& parent, Entity* owner,
                      const EffectInstance& effect, int32_t index, int32_t world);
    // Removes the override.
    ~PostEventInstance() override;

    void Start() override;
    // Ends at once, without a fade-out.
    void Stop() override;
    // The fade-out starts now (an endless instance becomes finite).
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformWithOffset(parent); }
    int32_t Tick(float dt) override;

    int32_t State() const { return m_state; }
    float Age() const { return m_age; }
    float EndTime() const { return m_endTime; }
    const SettingsOverride::Handle& Override() const { return m_override; }
    // The weight the last tick gave the override.
    float Weight() const { return m_weight; }

private:
    void RemoveOverride();
    // e x f from the local view (1 without a camera).
    float ViewFactor() const;

    float m_endTime = 0.0f;
    float m_age = 0.0f;
    float m_fadeIn = 0.0f;
    float m_fadeOut = 0.0f;
    Range<float> m_distance;
    Range<float> m_facing;
    bool m_endless = false;
    bool m_distanceCheck = false;
    bool m_facingCheck = false;
    SettingsOverride::Handle m_override;
    int32_t m_state = kFXS_NotStarted;
    float m_weight = 0.0f;
};

class TimeEvent : public Event {
    YX_RTTI_DECLARE(TimeEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_Time.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    float duration = 0.0f;
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;
    float timeScale = 1.0f;
    Range<float> distance{0.0f, 0.0f};
};

class TimeEventInstance : public EventInstance {
    YX_RTTI_DECLARE(TimeEventInstance)
public:
    TimeEventInstance(const TimeEvent& event, float durationScale, const Transform& parent, Entity* owner,
                      const EffectInstance& effect, int32_t index, int32_t world);

    void Start() override;
    // Ends at once; channel 0 back to 1.
    void Stop() override;
    void Kill() override { m_age = m_endTime - m_fadeOut; }
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformWithOffset(parent); }
    int32_t Tick(float dt) override;

    int32_t State() const { return m_state; }
    // Whether this instance writes the time scale (see the header comment).
    bool Writes() const;

private:
    void End();

    float m_endTime = 0.0f;
    float m_age = 0.0f;
    float m_fadeIn = 0.0f;
    float m_fadeOut = 0.0f;
    float m_timeScale = 1.0f;
    Range<float> m_distance;
    bool m_distanceCheck = false;
    int32_t m_state = kFXS_NotStarted;
};

}  // namespace Yx
