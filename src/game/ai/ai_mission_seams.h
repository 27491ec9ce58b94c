// AiMissionGameplaySeams: the mission rules' gameplay seams as the AI
// controller answers them (an AI controller, a suggested target, the
// initial behaviour, a target's no-reservation offset). Installed before
// main; a library above derives from it to add its own answers, and the
// installer keeps such a seam when it finds one already installed (static
// initialisers run in no fixed order).
//
// Threading: main thread, inside the Game tick.
#pragma once
#include "game/rules/mission_gameplay_seams.h"

namespace Yx {

class AiMissionGameplaySeams : public MissionGameplaySeams {
public:
    bool HasAIController(const Entity& entity) const override;
    void SuggestAttackTarget(Entity& entity, Entity& target, float weight, const vec3& offset) const override;
    void SetInitialBehavior(Entity& entity, int32_t behavior) const override;
    bool NoReservationOffset(const Entity& target, vec3& offset) const override;
    // The slots' world points, in order (the mission's defense markers).
    bool GetReservationSlots(const Entity& target, Array<vec3>& positions) const override;
    // The team component (CoOxilTeam) and its unit type and name.
    bool HasTeam(const Entity& entity) const override;
    int32_t UnitType(const Entity& entity) const override;
    LineCode TeamName(const Entity& entity) const override;
};

}  // namespace Yx
