// The script functions of the lock-step gateway and the sync trace.
#include "core/memory_tag.h"
#include "core/string.h"
#include "net/game_session.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_values_to_text.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/sync_manager.h"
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

// The gateway of the current session, or null.
DeterministicGateway* SessionGateway() {
    DeterministicGateway* gateway = DeterministicGateway::Current();
    return gateway != nullptr && gateway->Session() != nullptr ? gateway : nullptr;
}

// SyncManager_SetChecksumEnabled(on): detailed checksum lists on or off.
int SetChecksumEnabled(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isboolean(L, 1))
        return 0;
    if (DeterministicGateway* gateway = SessionGateway())
        gateway->Sync().SetDetailedChecksums(lua_toboolean(L, 1) != 0);
    return 0;
}

int GetChecksumEnabled(lua_State* L) {
    DeterministicGateway* gateway = SessionGateway();
    if (gateway == nullptr)
        return 0;
    lua_pushboolean(L, gateway->Sync().DetailedChecksums());
    return 1;
}

// SyncManager_SetBackgroundChecksumEnabled(on): the session's trace setting
// and its gateway's wish for sync traces.
int SetBackgroundChecksumEnabled(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isboolean(L, 1))
        return 0;
    if (DeterministicGateway* gateway = SessionGateway()) {
        const bool on = lua_toboolean(L, 1) != 0;
        gateway->Session()->SetTraceSetting(on);
        gateway->Sync().SetTracesWanted(on);
    }
    return 0;
}

int GetBackgroundChecksumEnabled(lua_State* L) {
    DeterministicGateway* gateway = SessionGateway();
    if (gateway == nullptr)
        return 0;
    lua_pushboolean(L, gateway->Sync().TracesWanted());
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(debug, "SyncManager_SetChecksumEnabled", SetChecksumEnabled)
YX_SCRIPT_FUNCTION(debug, "SyncManager_GetChecksumEnabled", GetChecksumEnabled)
YX_SCRIPT_FUNCTION(debug, "SyncManager_SetBackgroundChecksumEnabled", SetBackgroundChecksumEnabled)
YX_SCRIPT_FUNCTION(debug, "SyncManager_GetBackgroundChecksumEnabled", GetBackgroundChecksumEnabled)
YX_SCRIPT_FUNCTION(game, "CyclePlayer", CyclePlayer)
YX_SCRIPT_FUNCTION(game, "SyncTrace", SyncTrace)

}  // namespace Yx
