// What the AI controller fills for the libraries below it: the spawn
// manager's enemy seams (an AI controller, a suggested target, the initial
// behaviour, a target's no-reservation offset), which the player's script
// function game.SuggestAttackTarget reaches too. Installed once before
// main; a seam derived from this one that is already installed stays.
#include "game/ai/ai_mission_seams.h"
#include "game/buffs/co_team.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/co_controller_ai.h"

namespace Yx {

bool AiMissionGameplaySeams::HasAIController(const Entity& entity) const {
    return CoControllerAI::Of(&entity) != nullptr;
}

void AiMissionGameplaySeams::SuggestAttackTarget(Entity& entity, Entity& target, float weight,
                                                 const vec3& offset) const {
    if (CoControllerAI* controller = CoControllerAI::Of(&entity))
        controller->SuggestAttackTarget(&target, weight, offset);
}

void AiMissionGameplaySeams::SetInitialBehavior(Entity& entity, int32_t behavior) const {
    CoControllerAI* controller = CoControllerAI::Of(&entity);
    if (controller != nullptr && behavior >= kEIB_Aggresive && behavior <= kEIB_Support)
        controller->behavior = EnemyInitialBehavior(behavior);
}

bool AiMissionGameplaySeams::NoReservationOffset(const Entity& target, vec3& offset) const {
    const CoCombatReservation* reservation = CoCombatReservation::Of(&target);
    if (reservation == nullptr)
        return false;
    offset = reservation->noReservationOffset;
    return true;
}

bool AiMissionGameplaySeams::GetReservationSlots(const Entity& target, Array<vec3>& positions) const {
    const CoCombatReservation* reservation = CoCombatReservation::Of(&target);
    if (reservation == nullptr)
        return false;
    for (uint32_t slot = 0; slot < reservation->Slots().Count(); ++slot)
        positions.PushBack(reservation->SlotPoint(slot, 0.0f, true));
    return true;
}

namespace {

const CoOxilTeam* OxilTeamOf(const Entity& entity) { return RTTICast<CoOxilTeam>(CoTeam::Of(&entity)); }

}  // namespace

bool AiMissionGameplaySeams::HasTeam(const Entity& entity) const { return OxilTeamOf(entity) != nullptr; }

int32_t AiMissionGameplaySeams::UnitType(const Entity& entity) const {
    const CoOxilTeam* team = OxilTeamOf(entity);
    return team != nullptr ? int32_t(team->unitType) : 0;
}

LineCode AiMissionGameplaySeams::TeamName(const Entity& entity) const {
    const CoOxilTeam* team = OxilTeamOf(entity);
    return team != nullptr ? team->name : LineCode();
}

namespace {

void InstallAiMissionSeams() {
    static AiMissionGameplaySeams seams;
    MissionGameplaySeams* previous = SetMissionGameplaySeams(&seams);
    if (previous != nullptr && previous != &seams && dynamic_cast<AiMissionGameplaySeams*>(previous) != nullptr)
        SetMissionGameplaySeams(previous);
}

[[maybe_unused]] const bool s_aiMissionSeamsInstalled = (InstallAiMissionSeams(), true);

}  // namespace

}  // namespace Yx
