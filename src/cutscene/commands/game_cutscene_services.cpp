/*
 * Answers the cutscene code's requests about players and cameras from the player controllers and
 * the camera registry, and hands actor take-over to the helpers shared with the entity commands.
 * The camera calls look the registry up each time and do nothing, or answer null or false, while
 * there is none. Preparing and releasing the override camera both end in the same helper, so a
 * path left over from one use does not run on into the next.
 */
#include "cutscene/commands/game_cutscene_services.h"

#include "cutscene/commands/cutscene_resources.h"
#include "cutscene/commands/entity_commands.h"
#include "game/buffs/co_team.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "game/player/co_controller.h"
#include "game/player/co_script_camera_controller.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

// Static storage keeps the pointer given to SetCutsceneGameServices valid until the process ends.
GameCutsceneServices g_services;

// The override camera's script controller: its path finished, its shakes
// refused until a shake command allows them again.
void FinishOverridePath(CameraRegistry& registry) {
    Entity* camera = registry.GetOverrideCamera();
    if (camera == nullptr)
        return;
    if (auto* script = camera->GetComponent<CoScriptCameraController>()) {
        script->StopCameraPath();
        script->SetAllowShakes(false);
    }
}

}  // namespace

// The rules' list goes into a local array first, and the players with a controller are then
// appended to out in the same order. Entries already in out are not cleared here.
void GameCutsceneServices::PlayerEntities(Array<Entity*>& out) {
    Array<Entity*> players;
    RulesCutsceneServices::PlayerEntities(players);
    for (Entity* player : players)
        if (CoControllerPlayer::Of(player) != nullptr)
            out.PushBack(player);
}

void GameCutsceneServices::SetCutsceneRunning(Entity& player, bool running) {
    if (CoControllerPlayer* controller = CoControllerPlayer::Of(&player))
        controller->SetHUDHidden(running);
}

// A player without an active camera, or whose camera carries no CoCameraController, is passed over
// and the loop goes on to the next.
void GameCutsceneServices::SnapPlayerCameras() {
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr)
        return;
    Array<Entity*> players;
    PlayerEntities(players);
    for (Entity* player : players)
        if (Entity* camera = registry->GetPlayerActiveCamera(player))
            if (auto* controller = camera->GetComponent<CoCameraController>())
                controller->SnapToIdeal();
}

Entity* GameCutsceneServices::ActiveCamera() {
    CameraRegistry* registry = CameraRegistry::Get();
    return registry != nullptr ? registry->GetActiveCamera() : nullptr;
}

bool GameCutsceneServices::ActiveCameraIsCutsceneCamera() {
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* active = registry != nullptr ? registry->GetActiveCamera() : nullptr;
    // The null test comes first because a missing active camera and a missing override camera
    // would otherwise compare equal and answer true. It also covers a null registry, which leaves
    // active null.
    return active != nullptr && active == registry->GetOverrideCamera();
}

void GameCutsceneServices::PrepareOverrideCamera(bool fullFrame) {
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr || registry->GetOverrideCamera() == nullptr)
        return;
    // The lens back to its defaults (45 degrees); the letterbox itself is
    // the screen's, switched by the camera commands.
    if (auto* lens = registry->GetOverrideCamera()->GetComponent<CoCamera>()) {
        lens->ResetLens();
        // Written after ResetLens, so the caller's choice stands whatever the reset touches.
        lens->fullFrame = fullFrame;
    }
    // Reached even when the override camera has no CoCamera to reset.
    FinishOverridePath(*registry);
}

void GameCutsceneServices::ReleaseOverrideCamera() {
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr)
        return;
    registry->SetOverrideOn(false);
    FinishOverridePath(*registry);
}

void GameCutsceneServices::FreezePhysics(CutsceneCommand& command, Entity& entity) {
    FreezeActorPhysics(command, entity);
}

void GameCutsceneServices::DisableController(CutsceneCommand& command, Entity& entity) {
    DisableActorController(command, entity);
}

void GameCutsceneServices::PreloadActorResources(CutsceneCommand& command, Entity& entity) {
    // The cast gives null for a command that is not a CcCreateEntity, and the request is then
    // ignored.
    if (auto* creator = RTTICast<CcCreateEntity>(&command))
        creator->HoldActorResources(entity);
}

void GameCutsceneServices::SetActorTeam(Entity& entity, int32_t team) {
    CoTeam* teamComponent = CoTeam::Of(&entity);
    if (teamComponent == nullptr)
        teamComponent = RTTICast<CoTeam>(entity.AddCoTeam());
    // Still null when no team component could be added; the team is then not set.
    if (teamComponent != nullptr)
        teamComponent->SetTeam(team, true);
}

void InstallGameCutsceneServices() { SetCutsceneGameServices(&g_services); }

}  // namespace Yx
