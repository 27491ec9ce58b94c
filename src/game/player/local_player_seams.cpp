// The local player controller's side of the lower libraries' hooks: what
// the simulated controller asks of it on this machine (the zoom and downed
// cameras, the forced assist), what the slave input stream reads of it for
// each extended heartbeat and its pad supplement, and the player
// creation's set-up of the local player entity.
#include "core/wstring.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_controller_local_player.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/local_player_setup.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/entity.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/input_stream.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx {

namespace local_player_hooks {

template <class Call>
void WithController(Entity& local, Call call) {
    if (CoControllerLocalPlayer* controller = CoControllerLocalPlayer::Of(&local))
        call(*controller);
}

void EndZoom(Entity& local) {
    WithController(local, [](CoControllerLocalPlayer& c) { c.EndZoomCamera(); });
}

bool ToggleZoom(Entity& local) {
    CoControllerLocalPlayer* controller = CoControllerLocalPlayer::Of(&local);
    return controller != nullptr ? controller->ToggleZoomCamera() : true;
}

void ApplyChassisDownedCamera(Entity& local) {
    WithController(local, [](CoControllerLocalPlayer& c) { c.ApplyChassisDownedCamera(); });
}

void ApplyMultiplayerDownedCamera(Entity& local) {
    WithController(local, [](CoControllerLocalPlayer& c) { c.ApplyMultiplayerDownedCamera(); });
}

void SetAssistForced(Entity& local, bool forced) {
    WithController(local, [forced](CoControllerLocalPlayer& c) {
        if (ChaseCameraLink* chase = c.GetGameCamera())
            chase->Assist().forced = forced;
    });
}

void ReleaseDownedCamera(Entity& local, bool multiplayer) {
    WithController(local, [multiplayer](CoControllerLocalPlayer& c) { c.ReleaseDownedCamera(multiplayer); });
}

// The pad as handed in by the last HandleInput (the camera filtering works
// on the derived values only) and the chase camera's lens.
bool ReadLocalPlayer(Component& component, LocalPlayerInput& out) {
    auto* controller = RTTICast<CoControllerLocalPlayer>(&component);
    if (controller == nullptr)
        return false;
    out.pad = controller->input.current;
    out.requests = controller->TakeSupplementRequests();
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* camera = registry != nullptr ? registry->GetChaseCamera(controller->GetEntity()) : nullptr;
    CoCamera* lens = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
    if (lens == nullptr)
        return false;
    out.position = lens->GetAbsPosition();
    out.orientation = lens->GetAbsOrientation();
    out.fovDegrees = lens->GetFieldOfView();
    return true;
}

// The LocalGame world's realtime stream sends this machine's pad as the
// session's local player, the key the player creation binds the local
// player entity to.
int32_t SessionLocalPlayerIndex() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? session->LocalPlayerIndex() : -1;
}

const bool g_localPlayerHooksInstalled = [] {
    LocalPlayerHooks hooks = GetLocalPlayerHooks();
    hooks.endZoom = &EndZoom;
    hooks.toggleZoom = &ToggleZoom;
    hooks.applyChassisDownedCamera = &ApplyChassisDownedCamera;
    hooks.applyMultiplayerDownedCamera = &ApplyMultiplayerDownedCamera;
    hooks.setAssistForced = &SetAssistForced;
    hooks.releaseDownedCamera = &ReleaseDownedCamera;
    SetLocalPlayerHooks(hooks);
    InputStreamHooks stream = GetInputStreamHooks();
    stream.readLocalPlayer = &ReadLocalPlayer;
    if (stream.localPlayerIndex == nullptr)
        stream.localPlayerIndex = &SessionLocalPlayerIndex;
    SetInputStreamHooks(stream);
    return true;
}();

}  // namespace local_player_hooks

bool SetUpLocalPlayerController(Entity& local, Entity& player, const WString& name, RTTIPrototype* prototype) {
    CoControllerLocalPlayer* controller = CoControllerLocalPlayer::Of(&local);
    if (controller == nullptr)
        return false;
    // One local player per machine: an earlier one (a restored game's) goes,
    // so that the stream and the view find this one.
    if (SimWorld* world = SimWorldAt(WORLD_LocalGame)) {
        const int32_t list = world->FindComponentListIndex(CoControllerLocalPlayer::StaticType());
        if (list >= 0)
            for (Component* other : world->TypeList(uint32_t(list)))
                if (Entity* entity = other->GetEntity(); entity != nullptr && entity != &local)
                    entity->Destroy();
    }
    controller->SetPlayerName(name);
    controller->SetRecordedPrototype(prototype);
    controller->SetMech(&player);
    if (CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(&player))
        slave->localPlayerEntity.Set(&local);
    if (CameraRegistry* registry = CameraRegistry::Get())
        registry->SetLocalController(&local);
    return true;
}

}  // namespace Yx
