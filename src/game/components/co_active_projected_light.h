// CoActiveProjectedLight: animates its entity's CoProjectedLight. Over
// ChangeDuration seconds from its first tick it moves the light's current
// colour and brightness from the initial to the final values, and grows the
// light's diameter at ScaleRate per second when that is above 0. The final
// values themselves are never written: the light keeps those of the last
// tick that was still changing. Elapsed time is never reset.
//
// Presentation only: what it writes is the light's, which the Game world
// never reads. Threading: main thread, inside its world's tick.
#pragma once

#include "core/vec3.h"
#include "object/entity/component.h"

namespace Yx {

class CoActiveProjectedLight : public Component {
    YX_RTTI_DECLARE(CoActiveProjectedLight)
public:
    static const AttributeList& GetAttributeList();

    // Without a CoProjectedLight the tick only counts time.
    void Tick(float dt) override;

    float Elapsed() const { return m_elapsed; }

    // Attributes (seconds; Diameter units per second).
    float changeDuration = 1.0f;
    float scaleRate = -1.0f;
    float brightnessInitial = 1.0f;
    float brightnessFinal = 1.0f;
    vec3 colorInitial{0.0f, 0.0f, 0.0f};
    vec3 colorFinal{0.0f, 0.0f, 0.0f};

private:
    float m_elapsed = 0.0f;
};

}  // namespace Yx
