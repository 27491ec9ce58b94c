/*
 * Warns once per caller's flag; outside Game-world work the flag stays false, so a first call
 * there does not use the warning up.
 */
#include "object/script/script_machine_local.h"

#include "core/trace.h"
#include "object/script/script_state_data.h"

namespace Yx {

void LuaNoteMachineLocal(lua_State* L, const char* name, bool& warned) {
    if (warned || !ScriptStateData::Of(L).IsGameWorldWork())
        return;
    warned = true;
    Trace::Printf(TT_Sim, TL_Warning,
                  "%s answers for this machine only; a lock-step script must not steer the game by it", name);
}

}  // namespace Yx
