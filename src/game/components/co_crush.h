// CoCrush: a large walker flattens the turret emplacements it touches.
// Every tick the entities within its physics reach plus a margin are
// searched; an emplacement visible to enemies whose body meets the search
// sphere (or, without SimpleRadiusCrush, the crusher's own shape) is
// killed, or removed when it cannot be killed.
//
// Lock-step: the search runs in the partition's order over simulated
// state. Threading: main thread, inside the Game world's tick.
#pragma once

#include "audio/data/sound_cue.h"
#include "object/entity/component.h"

namespace Yx {

class CoCrush : public Component {
    YX_RTTI_DECLARE(CoCrush)
public:
    static const AttributeList& GetAttributeList();
    static CoCrush* Of(const Entity* entity);

    void Tick(float dt) override;

    // Attributes.
    SoundCue crushSound;  // read from prototypes; nothing plays it
    float additionalCrushRange = 1.0f;  // world units added to the body's reach
    bool simpleRadiusCrush = true;
};

}  // namespace Yx
