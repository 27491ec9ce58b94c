// What the user interface asks of the local player's controllers: the HUD
// that the local player's entity's controller holds (Hud::GetLocal), the
// lobby avatar's swallowed press after a menu or dialog closes, and the
// active camera that places the HUD's world markers. All of it is this
// machine's presentation; no simulation state reads it.
#include "core/matrix44.h"
#include "game/player/camera_registry.h"
#include "game/player/camera_view.h"
#include "game/player/co_camera.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/game_rules.h"
#include "object/entity/entity.h"
#include "render/scene/screen_view.h"
#include "ui/hud.h"
#include "ui/ui_services.h"

namespace Yx {

namespace {

// The controller of the rules' entry for the local player holds its HUD:
// the simulated controller the rules' record or its own, the others their
// own. Null without rules, entry or controller.
Hud* LocalPlayersHud() {
    Entity* entity = GetLocalPlayerEntity();
    if (const CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(entity))
        return slave->HudRecord();
    const CoControllerPlayer* controller = CoControllerPlayer::Of(entity);
    return controller != nullptr ? controller->GetHUD() : nullptr;
}

// The press that closed the menu or dialog must not reach the lobby's
// prompts: only the local avatar's HUD reads the swallowed press.
void MarkMenuClosed() {
    if (CoControllerLobbyPlayer* lobby = CoControllerLobbyPlayer::Of(GetLocalPlayerEntity()))
        lobby->SetIgnoreNextPress();
}

// The local player's active camera (the override camera while one is set)
// with its display set, this machine's.
bool ActiveCameraView(ScreenView& view) {
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* camera = registry != nullptr ? registry->GetActiveCamera() : nullptr;
    CoCamera* component = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
    if (component == nullptr)
        return false;
    const CameraView display = component->GetProjectionInfo();
    const Matrix44 world = component->GetAbsMatrix();
    view.position = component->GetAbsPosition();
    // Cameras look down their -Z axis.
    view.forward = quat::Rotate(vec3(0.0f, 0.0f, -1.0f), component->GetAbsOrientation());
    view.view = Matrix44::InvertOrIdentity(world);
    view.viewProjection = display.viewProjection;
    return true;
}

const bool g_localPlayerUiInstalled = [] {
    Hud::SetLocalResolver(&LocalPlayersHud);
    UiPlayerServices services = GetUiPlayerServices();
    services.markMenuClosed = &MarkMenuClosed;
    services.activeCameraView = &ActiveCameraView;
    SetUiPlayerServices(services);
    return true;
}();

}  // namespace

}  // namespace Yx
