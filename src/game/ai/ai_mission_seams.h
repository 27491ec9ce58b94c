// The AI controller's answers to the spawn manager's enemy seams (an AI
// controller, a suggested target, the initial behaviour, a target's
// no-reservation offset). A library above derives from it to answer more;
// installed before main, the AI leaves such a derived seam in place.
//
// Threading: main thread.
#pragma once

#include "game/rules/mission_gameplay_seams.h"

namespace Yx {

class AiMissionGameplaySeams : public MissionGameplaySeams {
public:
    bool HasAIController(const Entity& entity) const override;
    void SuggestAttackTarget(Entity& entity, Entity& target, float weight, const vec3& offset) const override;
    void SetInitialBehavior(Entity& entity, int32_t behavior) const override;
    bool NoReservationOffset(const Entity& target, vec3& offset) const override;
};

}  // namespace Yx
