// CoPush: shoves player mechs away from its entity. Every tick each
// simulated player whose physics character stands within MaxRange
// (horizontally) has its horizontal velocity cleared and gets a horizontal
// impulse away from the centre: full strength in the inner 30 % of the
// range, fading linearly to nothing at the edge. Other entities are never
// pushed.
//
// Lock-step: the players come in the Game world's list order. Threading:
// main thread, inside the Game world's tick.
#pragma once

#include "object/entity/component.h"

namespace Yx {

class CoPush : public Component {
    YX_RTTI_DECLARE(CoPush)
public:
    static const AttributeList& GetAttributeList();
    static CoPush* Of(const Entity* entity);

    void Tick(float dt) override;

    // Attributes.
    float maxRange = 0.0f;       // world units, horizontal
    float impulsePlayer = 0.0f;  // impulse per second at full strength
};

}  // namespace Yx
