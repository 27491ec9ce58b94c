/*
 * Keeps one table of callbacks through which the lock-step code reaches the game layer above it.
 * Installing a table replaces the whole of it and answers the old one, and the heartbeat test
 * falls back to a built-in rule when its callback is null.
 */
#include "sim/lockstep/gateway_hooks.h"

#include "core/seam_registry.h"
#include "sim/lockstep/input_message.h"

namespace Yx {

namespace {
GatewayHooks g_hooks{};
}  // namespace

// A member left null in hooks becomes null in the table, so a caller that changes one hook starts
// from a copy of GetGatewayHooks. Passing the answered table back undoes the change.
GatewayHooks SetGatewayHooks(const GatewayHooks& hooks) {
    const GatewayHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}
YX_SEAM("SetGatewayHooks.isHeartbeat", "sim/lockstep", g_hooks.isHeartbeat != nullptr);
YX_SEAM("SetGatewayHooks.executeDebugCommand", "sim/lockstep", g_hooks.executeDebugCommand != nullptr);
YX_SEAM("SetGatewayHooks.hasCameraController", "sim/lockstep", g_hooks.hasCameraController != nullptr);
YX_SEAM("SetGatewayHooks.applyCameraOptions", "sim/lockstep", g_hooks.applyCameraOptions != nullptr);
YX_SEAM("SetGatewayHooks.removePlayer", "sim/lockstep", g_hooks.removePlayer != nullptr);
YX_SEAM("SetGatewayHooks.surrender", "sim/lockstep", g_hooks.surrender != nullptr);
YX_SEAM("SetGatewayHooks.ignoreButton", "sim/lockstep", g_hooks.ignoreButton != nullptr);
YX_SEAM("SetGatewayHooks.writeCheckpoint", "sim/lockstep", g_hooks.writeCheckpoint != nullptr);
YX_SEAM("SetGatewayHooks.stopSoundsAndRumble", "sim/lockstep", g_hooks.stopSoundsAndRumble != nullptr);
YX_SEAM("SetGatewayHooks.setSceneRunning", "sim/lockstep", g_hooks.setSceneRunning != nullptr);
YX_SEAM("SetGatewayHooks.addChatLine", "sim/lockstep", g_hooks.addChatLine != nullptr);
YX_SEAM("SetGatewayHooks.showModalDialog", "sim/lockstep", g_hooks.showModalDialog != nullptr);
YX_OPTIONAL_SEAM("SetGatewayHooks.localInputSent", "sim/lockstep", g_hooks.localInputSent != nullptr);

// Refers to the live table, so a later install shows through it.
const GatewayHooks& GetGatewayHooks() { return g_hooks; }

bool IsHeartbeatType(uint8_t type) {
    return g_hooks.isHeartbeat != nullptr ? g_hooks.isHeartbeat(type) : type == kInputMsg_Heartbeat;
}

}  // namespace Yx
