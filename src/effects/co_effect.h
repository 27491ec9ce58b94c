// CoEffect: the component that plays an effect resource on its entity. So
// far it holds what its creators give it (the scale, the effect, the
// behaviour when the effect completes, the visual type and the intensity);
// starting and running the effect instance comes with the effect
// component's own behaviour.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/vec4.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "object/entity/component.h"

namespace Yx {

// What an effect component does when its effect completes.
enum EffectBehaviors : int32_t {
    kEB_DestroyOnComplete = 0,
    kEB_RemoveOnComplete = 1,
    kEB_LoopOnComplete = 2,
    kEB_DoNothingOnComplete = 3,
};

class CoEffect : public Component {
    YX_RTTI_DECLARE(CoEffect)
public:
    // The particle-system visual type.
    static constexpr int32_t kDefaultVisualType = 6;

    // What the type's factory builds: no effect, scale 1, the component
    // removed when its effect completes.
    CoEffect() = default;
    CoEffect(float scale, const RsRef<Effect>& effect, EffectBehaviors behaviour);
    ~CoEffect() override = default;

    float GetScale() const { return m_scale; }
    const RsRef<Effect>& GetEffect() const { return m_effect; }
    // The effect the next StartEffect plays (a running instance goes on).
    void SetEffect(const RsRef<Effect>& effect) { m_effect = effect; }
    EffectBehaviors GetBehaviour() const { return m_behaviour; }
    int32_t GetVisualType() const { return m_visualType; }
    void SetVisualType(int32_t visualType) { m_visualType = visualType; }
    float GetIntensity() const { return m_intensity; }
    void SetIntensity(float intensity) { m_intensity = intensity; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // The colour applied to the running instance (red, green, blue, alpha).
    const vec4& GetColour() const { return m_colour; }
    void SetColour(const vec4& colour) { m_colour = colour; }
    // Starts the component's effect at its entity, in its entity's world,
    // making the instance when it has none alive; false when none could be
    // made (no entity, no world, no effect manager or effect).
    bool StartEffect();
    // Ends the running instance at once (nothing without one).
    void StopEffectNow();
    // Lets the running instance wind down and forgets it (nothing without
    // one).
    void EndEffect();
    // Ends the running instance at once and starts a new one (StartEffect's
    // answer).
    bool ResetEffect();
    // Caps the running instance's intensity (a camera fading the mesh):
    // it gets the smaller of the component's intensity and maximum.
    void SetMaxIntensity(float maximum);
    const EffectHandle& Instance() const { return m_instance; }

private:
    float m_scale = 1.0f;
    RsRef<Effect> m_effect;
    EffectBehaviors m_behaviour = kEB_RemoveOnComplete;
    int32_t m_visualType = kDefaultVisualType;
    float m_intensity = 1.0f;
    float m_maxIntensity = 1.0f;
    bool m_enabled = true;
    vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    EffectHandle m_instance;
};

}  // namespace Yx
