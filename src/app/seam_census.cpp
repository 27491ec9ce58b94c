/*
 * Finds out which hook slots are filled and reports the empty ones. A constant table pairs each
 * seam's name and owner with a probe, a template instantiation made for that one slot. Taking the
 * census runs the probes in table order and copies their answers into entries; the line builder
 * counts and names the unfilled ones, and the logger sends that line to the trace. Some probes
 * swap a slot's value out and back, so nothing may call through those slots while a census runs.
 */
#include "app/seam_census.h"

#include "animation/animation_actions.h"
#include "animation/locomotion/locomotion_seams.h"
#include "audio/data/sound_cue.h"
#include "core/trace.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/chatter_manager.h"
#include "effects/camera_shake.h"
#include "effects/event.h"
#include "game/ai/ai_seams.h"
#include "game/combat/buffed_component_seams.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/emplacement_owner.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/data/war_chest.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/mech_controller_seams.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/rail_camera_seam.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_level_list.h"
#include "game/rules/rules_player_seams.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/navigation_script_seams.h"
#include "navigation/player_visibility.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "physics/components/impact_effects_data.h"
#include "physics/world/physics_world_seams.h"
#include "profile/profile_camera_options.h"
#include "render/scene/co_fade_out.h"
#include "render/scene/data/object_placements.h"
#include "render/scene/render_mesh_hooks.h"
#include "sim/sim_world_input.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"
#include "ui/oxil_hud.h"
#include "ui/ui_services.h"
#include "world/climate/climate_manager.h"
#include "world/progress/data/local_unlocks.h"
#include "world/triggers/trigger_rules.h"

namespace Yx {

namespace {

// A slot whose setter answers the value it replaces: filled when that value
// is not empty.
template <auto Setter>
bool SlotFilled() {
    // The slot is emptied to learn what it held, and until the next line has run a call through it
    // would find no hook. The setter has to answer the old value exactly, because that answer is
    // all the slot can be restored from.
    const auto previous = Setter(nullptr);
    Setter(previous);
    return previous != nullptr;
}

// A hook record's member, through the record's setter.
template <class Hooks, auto Setter, auto Member>
bool HookFilled() {
    // The record is swapped as a whole, so all its members take their defaults until the next
    // line, not just the one asked about. Putting the full record back keeps the others: probing
    // spawnEffect leaves playSound3D as it was. A record with two rows in the table is swapped
    // twice per census.
    const Hooks previous = Setter(Hooks{});
    Setter(previous);
    // Only the named member counts: a record with other hooks set but this one null is reported as
    // unfilled.
    return previous.*Member != nullptr;
}

template <auto Member>
bool LocomotionFilled() {
    // This record has a getter, so the probe just reads it and the hooks stay in place throughout,
    // unlike in the two swapping probes above.
    return GetLocomotionSeams().*Member != nullptr;
}

template <auto Member>
bool RenderMeshFilled() {
    // Also a plain read. The application's mesh services set groundHeight, characterGround and
    // simulationJoints in this record from a static initialiser, so those rows depend on that
    // initialiser having run; the remaining rows for the record depend on other code filling it.
    return GetRenderMeshHooks().*Member != nullptr;
}

struct Seam {
    const char* name;
    const char* owner;
    // A plain function pointer hides the slot's type, so slots of unrelated types fit in one array
    // and the census loop needs no case for each. A new seam takes one more row with the right
    // template arguments.
    bool (*filled)();
};

// In the order of docs/ARCHITECTURE.md's table.
const Seam kSeams[] = {
    {"SetPhysicsRules", "physics/world", &SlotFilled<&SetPhysicsRules>},
    {"SetImpactEffectServices.spawnEffect", "physics/components",
     &HookFilled<ImpactEffectServices, &SetImpactEffectServices, &ImpactEffectServices::spawnEffect>},
    {"SetImpactEffectServices.playSound3D", "physics/components",
     &HookFilled<ImpactEffectServices, &SetImpactEffectServices, &ImpactEffectServices::playSound3D>},
    {"SetLocomotionSeams.playIdleDialogue", "animation/locomotion",
     &LocomotionFilled<&LocomotionSeams::playIdleDialogue>},
    {"SetLocomotionSeams.localPlayerEntity", "animation/locomotion",
     &LocomotionFilled<&LocomotionSeams::localPlayerEntity>},
    {"SetLocomotionSeams.makeExplosion", "animation/locomotion", &LocomotionFilled<&LocomotionSeams::makeExplosion>},
    {"SetLocomotionSeams.probeCameras", "animation/locomotion", &LocomotionFilled<&LocomotionSeams::probeCameras>},
    {"SetSimWorldInput", "sim", &SlotFilled<&SetSimWorldInput>},
    {"SetRulesFactory", "net", &SlotFilled<&SetRulesFactory>},
    {"SetRulesLevelList", "game/rules", &SlotFilled<&SetRulesLevelList>},
    {"SetRulesApplication", "game/rules", &SlotFilled<&SetRulesApplication>},
    {"SetRulesPlayerSeams", "game/rules", &SlotFilled<&SetRulesPlayerSeams>},
    {"OxilHud::SetMissionRulesQuery", "ui", &SlotFilled<&OxilHud::SetMissionRulesQuery>},
    {"SetLobbyHudRules", "ui", &SlotFilled<&SetLobbyHudRules>},
    {"LobbyHud::SetCommanderHook", "ui", &SlotFilled<&LobbyHud::SetCommanderHook>},
    {"SetRailCameraFollowHook", "game/rules", &SlotFilled<&SetRailCameraFollowHook>},
    {"SetWarChestHooks.purchased", "game/mechs/data", &HookFilled<WarChestHooks, &SetWarChestHooks, &WarChestHooks::purchased>},
    {"SetCutsceneActorRespawn", "cutscene", &SlotFilled<&SetCutsceneActorRespawn>},
    {"SetChatterIntensitySource", "dialogue", &SlotFilled<&SetChatterIntensitySource>},
    {"SetTriggerRules", "world/triggers", &SlotFilled<&SetTriggerRules>},
    {"SetLocalUnlocks", "world/progress/data", &SlotFilled<&SetLocalUnlocks>},
    {"SetGatewayFactory", "net", &SlotFilled<&SetGatewayFactory>},
    {"SetUiAppServices.isGamePaused", "ui", &HookFilled<UiAppServices, &SetUiAppServices, &UiAppServices::isGamePaused>},
    {"SetUiPlayerServices.activeCameraView", "ui",
     &HookFilled<UiPlayerServices, &SetUiPlayerServices, &UiPlayerServices::activeCameraView>},
    {"Hud::SetLocalResolver", "ui", &SlotFilled<&Hud::SetLocalResolver>},
    {"SetGoreOptionSource", "effects", &SlotFilled<&SetGoreOptionSource>},
    {"SetCurrentGameSession", "net", &SlotFilled<&SetCurrentGameSession>},
    {"SetProfileCameraHooks.setInvertVertical", "profile",
     &HookFilled<ProfileCameraHooks, &SetProfileCameraHooks, &ProfileCameraHooks::setInvertVertical>},
    {"SoundCue::SetLengthLookup", "audio/data", &SlotFilled<&SoundCue::SetLengthLookup>},
    {"ClimateManager::SetViewEntitySource", "world/climate", &SlotFilled<&ClimateManager::SetViewEntitySource>},
    {"ClimateManager::SetLocalPlayerSource", "world/climate", &SlotFilled<&ClimateManager::SetLocalPlayerSource>},
    {"SetCameraShakeApplier", "effects", &SlotFilled<&SetCameraShakeApplier>},
    {"SetPlayerMechSeams", "game/rules", &SlotFilled<&SetPlayerMechSeams>},
    {"SetLobbyPlayerServices", "game/player", &SlotFilled<&SetLobbyPlayerServices>},
    {"SetCombatInventoryLink", "game/combat", &SlotFilled<&SetCombatInventoryLink>},
    {"SetMechControllerSeams", "game/rules", &SlotFilled<&SetMechControllerSeams>},
    {"SetMechDriverQuery", "game/rules", &SlotFilled<&SetMechDriverQuery>},
    {"SetMissionGameplaySeams", "game/rules", &SlotFilled<&SetMissionGameplaySeams>},
    {"SetStoreCurrentLoadoutHook", "game/mechs", &SlotFilled<&SetStoreCurrentLoadoutHook>},
    {"SetCombatGameplay", "game/combat", &SlotFilled<&SetCombatGameplay>},
    {"SetEmplacementOwnerQuery", "game/combat", &SlotFilled<&SetEmplacementOwnerQuery>},
    {"SetWeaponModifiersQuery", "game/combat", &SlotFilled<&SetWeaponModifiersQuery>},
    {"SetEmplacementHooks.isEmplacement", "game/combat",
     &HookFilled<EmplacementHooks, &SetEmplacementHooks, &EmplacementHooks::isEmplacement>},
    {"SetRulesDamageable", "game/rules", &SlotFilled<&SetRulesDamageable>},
    {"SetMissionRulesServices", "game/rules", &SlotFilled<&SetMissionRulesServices>},
    {"SetObjectPlacementReader", "render/scene/data", &SlotFilled<&SetObjectPlacementReader>},
    {"CoFadeOut::SetEffectIntensityHook", "render/scene", &SlotFilled<&CoFadeOut::SetEffectIntensityHook>},
    {"RenderMeshHooks.groundHeight", "render/scene", &RenderMeshFilled<&RenderMeshHooks::groundHeight>},
    {"RenderMeshHooks.characterGround", "render/scene", &RenderMeshFilled<&RenderMeshHooks::characterGround>},
    {"RenderMeshHooks.resetEffect", "render/scene", &RenderMeshFilled<&RenderMeshHooks::resetEffect>},
    {"RenderMeshHooks.setEffectMaxIntensity", "render/scene",
     &RenderMeshFilled<&RenderMeshHooks::setEffectMaxIntensity>},
    {"RenderMeshHooks.landmarkVisualType", "render/scene", &RenderMeshFilled<&RenderMeshHooks::landmarkVisualType>},
    {"RenderMeshHooks.simulationJoints", "render/scene", &RenderMeshFilled<&RenderMeshHooks::simulationJoints>},
    {"SetInteractionInUseQuery", "game/ai", &SlotFilled<&SetInteractionInUseQuery>},
    {"SetPerchPointQuery", "game/ai", &SlotFilled<&SetPerchPointQuery>},
    {"SetPoseRecoveryServices", "animation", &SlotFilled<&SetPoseRecoveryServices>},
    {"SetPathMoveHook", "navigation", &SlotFilled<&SetPathMoveHook>},
    {"SetActiveCameraRotationHook", "navigation", &SlotFilled<&SetActiveCameraRotationHook>},
    {"SetPlayerVisibilityTest", "navigation", &SlotFilled<&SetPlayerVisibilityTest>},
    {"SetBreakableContactHook", "navigation", &SlotFilled<&SetBreakableContactHook>},
};

}  // namespace

std::vector<SeamCensusEntry> TakeSeamCensus() {
    std::vector<SeamCensusEntry> census;
    // The size comes from the table, so adding a row needs no count changed here and the vector
    // does not grow in the loop.
    census.reserve(sizeof kSeams / sizeof kSeams[0]);
    // Each probe restores its slot before the next one starts, so at most one slot or record is
    // empty at a time. The entries keep the table's pointers to string literals, which live as
    // long as the program, so a census may outlast this call.
    for (const Seam& seam : kSeams)
        census.push_back({seam.name, seam.owner, seam.filled()});
    return census;
}

std::string SeamCensusLine(const std::vector<SeamCensusEntry>& census) {
    // For a filled A and unfilled B and C the result is "Seam census: 3 seams, 2 unfilled: B C".
    // With none unfilled the line ends at the colon.
    std::string names;
    size_t unfilled = 0;
    for (const SeamCensusEntry& entry : census) {
        if (entry.filled)
            continue;
        ++unfilled;
        // The space leads each name because the fixed text ends in a bare colon.
        names += ' ';
        names += entry.name;
    }
    return "Seam census: " + std::to_string(census.size()) + " seams, " + std::to_string(unfilled) + " unfilled:" +
           names;
}

void LogSeamCensus() {
    // Tested here and not left to the trace call, whose arguments would be built first: below the
    // spam level no slot is swapped and no string is made.
    if (TraceTag::GetLevel(TT_Default) < TL_Spam)
        return;
    // Passed through "%s" so that a percent sign in a name would be printed, not read as a format.
    // The temporary string lives until the call ends.
    Trace::Printf(TT_Default, TL_Spam, "%s", SeamCensusLine(TakeSeamCensus()).c_str());
}

}  // namespace Yx
