// The simulation's script functions.
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

// slomo(speed): time-scale channel 1 of the simulated worlds; 1 (normal
// speed) without a positive number.
int Slomo(lua_State* L) {
    float speed = 1.0f;
    if (lua_gettop(L) >= 1 && lua_isnumber(L, 1) && lua_tonumber(L, 1) > 0.0)
        speed = float(lua_tonumber(L, 1));
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetTimeScale(1, speed);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(global_debug, "slomo", Slomo)

}  // namespace Yx
