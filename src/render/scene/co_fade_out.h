// CoFadeOut: fades its entity out and then destroys it (the base of the
// derez of dead units). Its fields: the check start (5 s), the delay before
// the fade (10 s), the fade's duration (2 s) and the time elapsed.
//
// ApplyFade is the one step every fader runs: done destroys the entity;
// otherwise its render mesh's alpha becomes value, the fader's entity's
// light is dimmed to at most value and its effect's intensity becomes value
// (through the slot the effects fill: they sit above the scene graph).
//
// Tick waits out the delay, then fades over the duration and destroys the
// entity on the first tick that reaches the end (without writing alpha 0
// first). The destroy decision rests only on the simulation time summed
// from the ticks' steps; the values it writes for drawing are read when a
// frame is built after the tick.
//
// Main thread, inside its world's tick.
#pragma once

#include "object/entity/component.h"

namespace Yx {

class Entity;

class CoFadeOut : public Component {
    YX_RTTI_DECLARE(CoFadeOut)
public:
    static void ApplyFade(Entity& entity, CoFadeOut* fade, bool done, float value);
    // Sets entity's effect intensity to value. Set answers the hook it
    // replaces; while none is installed effects are left alone.
    using EffectIntensityHook = void (*)(Entity& entity, float value);
    static EffectIntensityHook SetEffectIntensityHook(EffectIntensityHook hook);

    // dt: the simulation step [Units: s].
    void Tick(float dt) override;

    // Seconds; checkStart is the derez's, unused here.
    float checkStart = 5.0f;
    float delay = 10.0f;
    float duration = 2.0f;
    float elapsed = 0.0f;
};

}  // namespace Yx
