// Missions as script values, and the cancel-triggers flag of the mission
// script functions (game.EnableCancelTriggers, game.AreCancelTriggersEnabled).
//
// A script sees a mission as its script table; the table's raw "__cpp_ref"
// field holds the mission's engine object value. Threading: main thread of
// the game's script state.
#pragma once

struct lua_State;

namespace Yx {

class Mission;

// The mission of the script value at index: a table whose raw "__cpp_ref"
// is an engine object value naming a live Mission; null for anything else
// (a forged value, another object, a mission that is gone).
Mission* LuaGetMission(lua_State* L, int index);
// Pushes mission's script table and answers true; pushes nothing (false)
// for null or a mission without a script table in L.
bool LuaPushMission(lua_State* L, const Mission* mission);

// The flag follows the start-up configuration's "enableCancelTriggers"
// until a script sets it; every game starts from the configuration again.
bool AreCancelTriggersEnabled();
void SetCancelTriggersEnabled(bool enabled);
void ResetCancelTriggers();

}  // namespace Yx
