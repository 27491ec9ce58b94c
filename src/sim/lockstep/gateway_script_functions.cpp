// The script functions of the lock-step gateway and the sync trace.
#include "core/memory_tag.h"
#include "core/string.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_values_to_text.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/sync_trace_manager.h"

namespace Yx {

namespace {

// CyclePlayer(): during a playback the view follows the next recorded
// player.
int CyclePlayer(lua_State*) {
    if (DeterministicGateway* gateway = DeterministicGateway::Current())
        gateway->CyclePlayer();
    return 0;
}

// SyncTrace(...): one line of the arguments, joined as the console prints
// them, into the current tick's trace block. Only while the Game world takes
// its inputs or runs its tick: a line from a local script at any other
// moment would enter one peer's checksum alone.
int SyncTrace(lua_State* L) {
    SyncTraceManager* traces = SyncTraceManager::Get();
    if (traces == nullptr || !traces->IsEnabled() || !traces->IsScriptWindowOpen())
        return 0;
    String line(nullptr, 0, kMEMTAG_SyncTrace);
    ScriptValuesToText(L, line);
    line.AppendChar('\n');
    traces->Append(line.CStr(), line.Length());
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "CyclePlayer", CyclePlayer)
YX_SCRIPT_FUNCTION(game, "SyncTrace", SyncTrace)

}  // namespace Yx
