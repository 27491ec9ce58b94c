// The seven values scripts see of a mech item: its loot id, the texts of
// its description and friendly name, its power and slot count, and the
// texts of its two abilities (a missing ability text reads as "").
#pragma once

#include "object/script/lua_api.h"

namespace Yx {

class MechItem;

// Pushes the values; answers their number.
int PushItemScriptValues(lua_State* L, const MechItem& item);

}  // namespace Yx
