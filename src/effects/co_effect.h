// CoEffect: the component that plays an effect resource on its entity. So
// far it holds what its creators give it (the scale, the effect, the
// behaviour when the effect completes, the visual type and the intensity);
// starting and running the effect instance comes with the effect
// component's own behaviour.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "effects/effect.h"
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
    EffectBehaviors GetBehaviour() const { return m_behaviour; }
    int32_t GetVisualType() const { return m_visualType; }
    void SetVisualType(int32_t visualType) { m_visualType = visualType; }
    float GetIntensity() const { return m_intensity; }
    void SetIntensity(float intensity) { m_intensity = intensity; }

private:
    float m_scale = 1.0f;
    RsRef<Effect> m_effect;
    EffectBehaviors m_behaviour = kEB_RemoveOnComplete;
    int32_t m_visualType = kDefaultVisualType;
    float m_intensity = 1.0f;
};

}  // namespace Yx
