// The lower libraries' hooks that reach the simulated player controller:
// the lock-step weapon operation, the ignored-button message and the pad
// supplement's requests. They come from any peer, so what they carry is
// checked here, where they reach the controller, and every peer refuses
// alike.
#include <cstdint>

#include "core/trace.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/game_rules.h"
#include "game/rules/player_mech_seams.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "input/input_state.h"
#include "object/entity/entity.h"
#include "sim/game_enums.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"

namespace Yx {

namespace {

void RunWeaponOperation(Entity& player, uint8_t slot, uint8_t operation) {
    CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(&player);
    if (controller == nullptr)
        return;
    // The inventory's slot table has 14 entries; weapons sit in 2-13.
    if (slot < kSLOT_LeftShoulder1 || slot > kSLOT_RightArm3) {
        Trace::Printf(TT_Gameplay, TL_Warning, "WeaponOperation: refused slot %u of %s", unsigned(slot),
                      player.CStr());
        return;
    }
    if (operation > kWO_DryFire) {
        Trace::Printf(TT_Gameplay, TL_Warning, "WeaponOperation: refused operation %u of %s", unsigned(operation),
                      player.CStr());
        return;
    }
    controller->ExecuteWeaponOperation(slot, operation);
}

void IgnoreButton(int32_t player, int32_t button) {
    // Codes outside the pad's buttons would grow the table without bound.
    if (button < 0 || button >= int32_t(kButtonCount)) {
        Trace::Printf(TT_Gameplay, TL_Warning, "IgnoreButton: refused button %d of player %d", button, player);
        return;
    }
    GameRules* rules = GameRules::Current();
    Entity* entity = rules != nullptr ? rules->GetPlayerEntity(player) : nullptr;
    if (CoControllerPlayer* controller = CoControllerPlayer::Of(entity))
        controller->SetCountdown(uint32_t(button), CoControllerSlavePlayer::kIgnoredButtonTicks);
}

// The camera-limit notice goes to this player's controller; the
// random-damage switch is a debug command: only a session set up for remote
// debug commands takes it, and then from any sender, the own included.
void PadRequests(Entity& bound, int32_t player, uint8_t flags) {
    if ((flags & InputMessage_PadSupplement::kFlag_CameraLimit) != 0)
        if (CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(&bound))
            controller->NotifyCameraUpDown();
    if ((flags & InputMessage_PadSupplement::kFlag_RandomDamage) == 0)
        return;
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr || !session->AllowsRemoteDebugCommands()) {
        Trace::Printf(TT_Gameplay, TL_Warning, "PadSupplement: refused the random-damage request of player %d",
                      player);
        return;
    }
    Trace::Printf(TT_Gameplay, TL_Info, "PadSupplement: random damage on at the request of player %d", player);
    GetPlayerMechSeams().SetRandomDamageMode(true);
}

const bool g_installed = [] {
    InputMessageHooks messageHooks = GetInputMessageHooks();
    messageHooks.runWeaponOperation = &RunWeaponOperation;
    messageHooks.padRequests = &PadRequests;
    SetInputMessageHooks(messageHooks);
    GatewayHooks gatewayHooks = GetGatewayHooks();
    gatewayHooks.ignoreButton = &IgnoreButton;
    SetGatewayHooks(gatewayHooks);
    return true;
}();

}  // namespace

}  // namespace Yx
