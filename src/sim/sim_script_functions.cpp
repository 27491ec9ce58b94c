// The simulation's script functions: its clock, its pacing and the switches
// scripts may set on it. Each answers or does nothing without a simulation
// manager or Game world.
#include <algorithm>
#include <cstdint>

#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_machine_local.h"
#include "sim/sim_script_settings.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx {

namespace {

int32_t g_scriptTickLimit = 0;
bool g_simBubbleLocked = false;

// Longest tick a script may ask for, in seconds.
constexpr double kMaxSimulationPeriod = 1.0;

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

// game.GetGameTime(): the Game world's simulated seconds (alike on every
// peer); 0 without a Game world.
int GetGameTime(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const SimWorld* game = SimulationManager::GameWorld();
    lua_pushnumber(L, game != nullptr ? game->ElapsedTime() : 0.0);
    return 1;
}

// game.GetNumThreads(): the threads the Game world's work runs on (the
// main thread and its pool's workers); 1 without a Game world. This
// machine's own count.
int GetNumThreads(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "game.GetNumThreads");
    SimWorld* game = SimulationManager::GameWorld();
    lua_pushnumber(L, 1 + (game != nullptr ? game->Pool().WorkerCount() : 0));
    return 1;
}

// game.SetMaxTicks(n): at most n ticks per frame (SetScriptTickLimit).
int SetMaxTicks(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    SetScriptTickLimit(LuaNumberToInt(LuaCheckNumber(L, 1)));
    return 0;
}

// game.GetMaxTicks(): the limit of ticks per frame in force: the scripts'
// one, else the Game world's (0 without a Game world).
int GetMaxTicks(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const SimWorld* game = SimulationManager::GameWorld();
    lua_pushnumber(L, ScriptTickLimit() > 0 ? ScriptTickLimit() : game != nullptr ? game->MaxTicksPerFrame() : 0);
    return 1;
}

// game.LockSimBubble(on): the simulation-bubble lock switch.
int LockSimBubble(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    SetSimBubbleLocked(LuaToBool(L, 1));
    return 0;
}

// debug.SetSimulationPeriod(seconds): the tick length of the simulated
// worlds (time-scale channel 0), from the next tick. A period outside
// (0, 1] seconds is refused.
int SetSimulationPeriod(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const lua_Number seconds = LuaCheckNumber(L, 1);
    if (!(seconds > 0.0 && seconds <= kMaxSimulationPeriod)) {
        Trace::Printf(TT_Sim, TL_Warning, "debug.SetSimulationPeriod: %g seconds is no tick length (0 to %g)",
                      double(seconds), kMaxSimulationPeriod);
        return 0;
    }
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetTimeScale(0, float(seconds / double(SimWorld::kBaseStep)));
    return 0;
}

// debug.Snapshot(): one log line per simulated world with its tick, its
// simulated time, its entities and its tick length.
int Snapshot(lua_State*) {
    SimulationManager* manager = SimulationManager::Get();
    if (manager == nullptr) {
        Trace::Printf(TT_Sim, TL_Info, "Snapshot: no simulation");
        return 0;
    }
    for (uint32_t index = 0; index < manager->WorldCount(); ++index) {
        const SimWorld* world = manager->World(index);
        if (world == nullptr)
            continue;
        Trace::Printf(TT_Sim, TL_Info, "Snapshot: world %u tick %u time %.3f entities %u step %g", index,
                      world->ElapsedTicks(), world->ElapsedTime(), world->EntityCount(), double(world->Step()));
    }
    return 0;
}

}  // namespace

void SetScriptTickLimit(int32_t ticks) { g_scriptTickLimit = ticks <= 0 ? 0 : std::min(ticks, kMaxScriptTickLimit); }
int32_t ScriptTickLimit() { return g_scriptTickLimit; }
void SetSimBubbleLocked(bool locked) { g_simBubbleLocked = locked; }
bool IsSimBubbleLocked() { return g_simBubbleLocked; }

YX_SCRIPT_FUNCTION(global_debug, "slomo", Slomo)
YX_SCRIPT_FUNCTION(game, "GetGameTime", GetGameTime)
YX_SCRIPT_FUNCTION(game, "GetNumThreads", GetNumThreads)
YX_SCRIPT_FUNCTION(game, "SetMaxTicks", SetMaxTicks)
YX_SCRIPT_FUNCTION(game, "GetMaxTicks", GetMaxTicks)
YX_SCRIPT_FUNCTION(game, "LockSimBubble", LockSimBubble)
YX_SCRIPT_FUNCTION(debug, "SetSimulationPeriod", SetSimulationPeriod)
YX_SCRIPT_FUNCTION(debug, "Snapshot", Snapshot)

}  // namespace Yx
