// CoFadeOut: fades its entity out and then destroys it (the base of the
// derez of dead units). Its fields: the check start (5 s), the delay before
// the fade (10 s), the fade's duration (2 s) and the time elapsed.
//
// ApplyFade is the one step every fader runs: done destroys the entity;
// otherwise its render mesh's alpha becomes value, the fader's entity's
// light is dimmed to at most value and its effect's intensity becomes value
// (through the slot the effects fill: they sit above the scene graph). The
// fader's own tick comes with the derez; until then nothing fades by
// itself.
//
// Main thread, inside the Game world's tick.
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

    float checkStart = 5.0f;
    float delay = 10.0f;
    float duration = 2.0f;
    float elapsed = 0.0f;
};

}  // namespace Yx
