// The game script functions of the route guide: the goal every player's
// route leads to. They act on the current game's guide (through the level
// rules' slot) and do nothing without one, or on a wrong argument count; a
// goal that is not three finite numbers is ignored.
#include <cfloat>
#include <cmath>

#include "navigation/navigation_system.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "world/level_rules.h"

namespace Yx {

namespace {

bool CoordinateArgument(lua_State* L, int index, float& out) {
    if (!lua_isnumber(L, index))
        return false;
    const lua_Number value = lua_tonumber(L, index);
    if (!std::isfinite(value) || std::fabs(value) > lua_Number(FLT_MAX))
        return false;
    out = float(value);
    return true;
}

// x, y, z
int SetNavigationGoal(lua_State* L) {
    NavigationSystem* guide = GetLevelRules().GetNavigationSystem();
    vec3 goal;
    if (lua_gettop(L) != 3 || guide == nullptr || !CoordinateArgument(L, 1, goal.x) ||
        !CoordinateArgument(L, 2, goal.y) || !CoordinateArgument(L, 3, goal.z))
        return 0;
    guide->SetGoal(goal);
    return 0;
}

// Extra arguments are ignored.
int ClearNavigationGoal(lua_State* L) {
    if (NavigationSystem* guide = GetLevelRules().GetNavigationSystem())
        guide->ClearGoal();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetNavigationGoal", SetNavigationGoal)
YX_SCRIPT_FUNCTION(game, "ClearNavigationGoal", ClearNavigationGoal)

}  // namespace Yx
