// What the lower libraries reach of the lobby controller: the lobby RPC
// stream's hooks (the local avatar's pad, its broadcast state, the remote
// avatars' movement update). The mech's side of it is in
// mech_controller_seams.cpp.
#include <cmath>

#include "core/math_util.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/player/lobby_player_messages.h"
#include "navigation/co_locomotion.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "sim/lockstep/input_stream.h"

namespace Yx {
namespace {

// Goes from player index to entity through the lobby services, then from entity to controller. A
// null result means that the index has no lobby avatar to work with, and the callers here test for
// it.
CoControllerLobbyPlayer* LobbyControllerAt(int32_t player) {
    return CoControllerLobbyPlayer::Of(GetLobbyPlayerServices().PlayerEntity(player));
}

// The uiActive output is cleared on both results, so the caller never reads a stale value. A
// negative index is turned away before the lookup.
bool LocalLobbyController(int32_t localPlayer, bool& uiActive) {
    uiActive = false;
    return localPlayer >= 0 && LobbyControllerAt(localPlayer) != nullptr;
}

void UpdateLobbyAvatars(int32_t localPlayer) { UpdateRemoteLobbyAvatars(localPlayer); }

void SendLobbyTick(int32_t localPlayer) {
    GameSession* session = GetCurrentGameSession();
    CoControllerLobbyPlayer* controller = LobbyControllerAt(localPlayer);
    // Both are tested before the message is allocated, so leaving here has nothing to free.
    if (session == nullptr || controller == nullptr)
        return;
    NetMsgRPCSimTick* message = new NetMsgRPCSimTick();
    if (message == nullptr)
        return;
    FillLobbySimTick(*controller, *message);
    session->SendMessage(message);
}

const bool g_hooksInstalled = [] {
    // Starts from a copy of the hooks already set and replaces three of them, so entries that
    // other modules installed survive. The bool exists only so that its initialiser runs this at
    // start-up.
    InputStreamHooks hooks = GetInputStreamHooks();
    hooks.lobbyController = &LocalLobbyController;
    hooks.updateLobbyAvatars = &UpdateLobbyAvatars;
    hooks.sendLobbyTick = &SendLobbyTick;
    SetInputStreamHooks(hooks);
    return true;
}();

}  // namespace

void UpdateRemoteLobbyAvatars(int32_t localPlayer) {
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    const int32_t count = services.PlayerCount();
    for (int32_t player = 0; player < count; ++player) {
        // The local avatar is left out of the remote update. An index of -1 matches no player, so
        // then no slot is skipped.
        if (player == localPlayer)
            continue;
        CoControllerLobbyPlayer* controller = LobbyControllerAt(player);
        if (controller != nullptr && controller->IsInFreeRoam())
            controller->UpdateMovement();
    }
}

// Fields whose source is absent keep the value the message already had: position and facing need a
// transform, throttle needs a locomotion component.
void FillLobbySimTick(CoControllerLobbyPlayer& controller, NetMsgRPCSimTick& message) {
    Entity* avatar = controller.GetEntity();
    CoTransform* transform = avatar != nullptr ? avatar->GetCoTransform() : nullptr;
    if (transform != nullptr) {
        message.position = transform->GetAbsPosition();
        const vec3 forward = transform->GetAbsZAxis();
        // Heading about the vertical axis, in degrees, with +Z as zero: a forward of (0, 0, 1)
        // gives 0 and (1, 0, 0) gives 90.
        message.facing = RadToDeg(Atan2(forward.x, forward.z));
    }
    if (const CoLocomotion* locomotion = CoLocomotion::Of(avatar))
        message.throttle = locomotion->GetThrottle();
    message.rightSalute = controller.Salute(0).current;
    message.leftSalute = controller.Salute(1).current;
}

}  // namespace Yx
