// The debug console's part in lock-step play: submitted commands travel as
// lock-step input while a gateway runs a game that is not a playback, and
// every peer's gateway runs the commands it takes through the console.
#include "app/lockstep_console.h"

#include "app/debug_console.h"
#include "cutscene/commands/flow_commands.h"
#include "net/game_session.h"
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

// A cutscene's script line: every peer plays the same cutscene and reaches
// the line in the same tick, so each runs it at once as the game's own
// script (player 0's, alike on every peer). While the gateway records, the
// line goes into the recording from the host alone, so that a replay runs it
// once rather than once per peer. Without a session it is dropped.
void SubmitCutsceneScriptLine(const char* line) {
    DebugConsole* console = DebugConsole::Current();
    DeterministicGateway* gateway = DeterministicGateway::Current();
    if (console == nullptr || gateway == nullptr || line == nullptr)
        return;
    if (gateway->IsRecording()) {
        const GameSession* session = gateway->Session();
        if (session == nullptr || session->IsLocalHost())
            console->SubmitCommand(line, false);
        return;
    }
    console->Execute(line, 0);
}

}  // namespace

void InstallLockstepConsole() {
    SetCutsceneScriptLineSubmit(SubmitCutsceneScriptLine);
    SetDebugCommandRoute({HasSession, SubmitLockStep});
    GatewayHooks hooks = GetGatewayHooks();
    hooks.executeDebugCommand = ExecuteForPlayer;
    SetGatewayHooks(hooks);
}

}  // namespace Yx
