// The input layer's script names: the kINPUT_ code constants (light
// userdata carrying the code), the virtual pad's BUTTON_, STICK_ and
// STICKAXIS_ numbers, and the binding globals of the input script state. The
// input namespace functions and game.SetVibrationLevel register themselves.
//
// Threading: main thread of the state.
#pragma once
#include <cstdint>

#include "object/script/lua_api.h"

namespace Yx {

// Sets every kINPUT_ global and the virtual pad's number globals.
void RegisterInputScriptConstants(lua_State* L);
// The globals BindButton and BindAxis of the input script state.
void RegisterInputScriptGlobals(lua_State* L);
// The BUTTON_ names of the reflected ButtonID, with BUTTON_Invalid -1, and
// the STICK_ names of the reflected StickID, with STICK_Invalid -1. The
// start-up's enum export and the readers of pad names call them; repeatable.
void RegisterButtonIDNames();
void RegisterStickIDNames();
// The code of a kINPUT_ name, or -1 when there is no such constant.
int32_t FindInputCode(const char* name);

}  // namespace Yx
