// CoPlayerStart: a place where players spawn, of a start type and a set
// (the rules pick the starts of one set). A start placed below the ground
// moves up onto it when its transform arrives.
//
// Threading: main thread only; the start's entity owns it.
#pragma once
#include <cstdint>

#include "object/entity/component.h"
#include "sim/game_enums.h"

namespace Yx {

class CoPlayerStart : public Component {
    YX_RTTI_DECLARE(CoPlayerStart)
public:
    static const AttributeList& GetAttributeList();

    // The entity's transform arriving: the start moves up to the ground
    // beneath it when the ground is above it (the Game world's physics).
    void OnSiblingAdded(Component& sibling) override;
    // The same once a prototype placed the entity (its transform came
    // before the placement).
    void OnEntityCreated() override;

    PlayerStartType type = kPST_Easy;  // "Type"
    int32_t set = 0;                   // "Set"

private:
    void SnapToGround();
};

}  // namespace Yx
