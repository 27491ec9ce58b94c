#include "cutscene/commands/game_cutscene_services.h"

#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "game/player/co_controller.h"
#include "game/player/co_script_camera_controller.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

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

void GameCutsceneServices::PrepareOverrideCamera(bool fullFrame) {
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr || registry->GetOverrideCamera() == nullptr)
        return;
    // The lens back to its defaults (45 degrees); the letterbox itself is
    // the screen's, switched by the camera commands.
    if (auto* lens = registry->GetOverrideCamera()->GetComponent<CoCamera>())
        lens->ResetLens();
    FinishOverridePath(*registry);
}

void GameCutsceneServices::ReleaseOverrideCamera() {
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr)
        return;
    registry->SetOverrideOn(false);
    FinishOverridePath(*registry);
}

void InstallGameCutsceneServices() { SetCutsceneGameServices(&g_services); }

}  // namespace Yx
