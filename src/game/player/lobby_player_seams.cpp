// What the lower libraries reach of the lobby controller: the lobby RPC
// stream's hooks (the local avatar's pad, its broadcast state, the remote
// avatars' movement update) and the mech's side of its lobby avatar.
#include <cmath>

#include "core/math_util.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/player/lobby_player_messages.h"
#include "game/rules/mech_controller_seams.h"
#include "navigation/co_locomotion.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "sim/lockstep/input_stream.h"

namespace Yx {
namespace {

CoControllerLobbyPlayer* LobbyControllerAt(int32_t player) {
    return CoControllerLobbyPlayer::Of(GetLobbyPlayerServices().PlayerEntity(player));
}

bool LocalLobbyController(int32_t localPlayer, bool& uiActive) {
    uiActive = false;
    return localPlayer >= 0 && LobbyControllerAt(localPlayer) != nullptr;
}

void UpdateLobbyAvatars(int32_t localPlayer) { UpdateRemoteLobbyAvatars(localPlayer); }

void SendLobbyTick(int32_t localPlayer) {
    GameSession* session = GetCurrentGameSession();
    CoControllerLobbyPlayer* controller = LobbyControllerAt(localPlayer);
    if (session == nullptr || controller == nullptr)
        return;
    NetMsgRPCSimTick* message = new NetMsgRPCSimTick();
    if (message == nullptr)
        return;
    FillLobbySimTick(*controller, *message);
    session->SendMessage(message);
}

// The mech's side of its lobby avatar.
class LobbyMechSeams final : public MechControllerSeams {
public:
    bool HasLobbyController(const Entity& avatar) const override {
        return CoControllerLobbyPlayer::Of(&avatar) != nullptr;
    }
    Entity* LobbyMech(const Entity& avatar) const override {
        const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(&avatar);
        return controller != nullptr ? controller->GetMechEntity() : nullptr;
    }
    void ReleaseLobbyLook(Entity& avatar) override {
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(&avatar))
            controller->ReleaseLookRequest();
    }
    void PlaceMechInBay(Entity& avatar) override {
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(&avatar))
            controller->PlaceMechAtSlot();
    }
};

LobbyMechSeams g_mechSeams;

const bool g_hooksInstalled = [] {
    InputStreamHooks hooks = GetInputStreamHooks();
    hooks.lobbyController = &LocalLobbyController;
    hooks.updateLobbyAvatars = &UpdateLobbyAvatars;
    hooks.sendLobbyTick = &SendLobbyTick;
    SetInputStreamHooks(hooks);
    SetMechControllerSeams(&g_mechSeams);
    return true;
}();

}  // namespace

void UpdateRemoteLobbyAvatars(int32_t localPlayer) {
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    const int32_t count = services.PlayerCount();
    for (int32_t player = 0; player < count; ++player) {
        if (player == localPlayer)
            continue;
        CoControllerLobbyPlayer* controller = LobbyControllerAt(player);
        if (controller != nullptr && controller->IsInFreeRoam())
            controller->UpdateMovement();
    }
}

void FillLobbySimTick(CoControllerLobbyPlayer& controller, NetMsgRPCSimTick& message) {
    Entity* avatar = controller.GetEntity();
    CoTransform* transform = avatar != nullptr ? avatar->GetCoTransform() : nullptr;
    if (transform != nullptr) {
        message.position = transform->GetAbsPosition();
        const vec3 forward = transform->GetAbsZAxis();
        message.facing = RadToDeg(std::atan2(forward.x, forward.z));
    }
    if (const CoLocomotion* locomotion = CoLocomotion::Of(avatar))
        message.throttle = locomotion->GetThrottle();
    message.rightSalute = controller.Salute(0).current;
    message.leftSalute = controller.Salute(1).current;
}

}  // namespace Yx
