// The debug console's part in lock-step play: submitted commands travel as
// lock-step input while a gateway runs a game that is not a playback, and
// every peer's gateway runs the commands it takes through the console.
#include "app/lockstep_console.h"

#include "app/debug_console.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"

namespace Yx {

namespace {

bool HasSession() { return DeterministicGateway::Current() != nullptr; }

bool SubmitLockStep(const char* text) {
    DeterministicGateway* gateway = DeterministicGateway::Current();
    if (gateway == nullptr || !gateway->IsRunning() || gateway->IsPlayback())
        return false;
    auto* command = new InputMessage_DebugCommand();
    if (command == nullptr)
        return false;
    command->command = text;
    gateway->SendInputMessage(command);
    return true;
}

void ExecuteForPlayer(const char* text, int32_t player) {
    if (DebugConsole* console = DebugConsole::Current())
        console->Execute(text, player);
}

}  // namespace

void InstallLockstepConsole() {
    SetDebugCommandRoute({HasSession, SubmitLockStep});
    GatewayHooks hooks = GetGatewayHooks();
    hooks.executeDebugCommand = ExecuteForPlayer;
    SetGatewayHooks(hooks);
}

}  // namespace Yx
