#include "sim/lockstep/gateway_hooks.h"

#include "sim/lockstep/input_message.h"

namespace Yx {

namespace {
GatewayHooks g_hooks{};
}  // namespace

GatewayHooks SetGatewayHooks(const GatewayHooks& hooks) {
    const GatewayHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const GatewayHooks& GetGatewayHooks() { return g_hooks; }

bool IsHeartbeatType(uint8_t type) {
    return g_hooks.isHeartbeat != nullptr ? g_hooks.isHeartbeat(type) : type == kInputMsg_Heartbeat;
}

}  // namespace Yx
