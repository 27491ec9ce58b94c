// The game script functions of the climate: the clock, its pause and scale,
// the default, scripted and override climates, and the forced weather; and
// the default audio environment and the ambient-music switch. Each
// checks its argument count first and does nothing on a mismatch; without a
// climate manager they do nothing either.
#include <cmath>
#include <cstdint>

#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "world/climate/climate_manager.h"

namespace Yx {

namespace {

// The climate a resource name (string or {"Resource", name}) names; null
// for no name, an empty name or one that names no climate.
ClimateRef ClimateArgument(lua_State* L, int count) {
    const char* name = count == 1 ? LuaGetResourceName(L, 1) : nullptr;
    return name != nullptr && name[0] != '\0' ? ClimateRef::Resolve(name) : ClimateRef();
}

// A clock number truncated toward zero and held within 0 to 2^32 - 1, so
// that the conversion to the clock's unsigned fields is defined.
uint32_t ClockArgument(lua_Number value) {
    if (!(value > 0.0))  // negative or NaN
        return 0;
    return value >= 4294967295.0 ? UINT32_MAX : uint32_t(value);
}

// hours [, minutes]
int SetTimeOfDay(lua_State* L) {
    const int count = lua_gettop(L);
    ClimateManager* climate = ClimateManager::Get();
    if ((count != 1 && count != 2) || climate == nullptr)
        return 0;
    const uint32_t hours = ClockArgument(lua_tonumber(L, 1));
    const uint32_t minutes = count == 2 ? ClockArgument(lua_tonumber(L, 2)) : 0;
    climate->SetTimeOfDay(TimeOfDay::Make(hours, minutes, 0.0f));
    return 0;
}

int GetTimeOfDay(lua_State* L) {
    ClimateManager* climate = ClimateManager::Get();
    if (lua_gettop(L) != 0 || climate == nullptr)
        return 0;
    const TimeOfDay& clock = climate->GetTimeOfDay();
    lua_pushnumber(L, lua_Number(clock.hours));
    lua_pushnumber(L, lua_Number(clock.minutes));
    lua_pushnumber(L, lua_Number(clock.seconds));
    return 3;
}

int PauseTimeOfDay(lua_State* L) {
    ClimateManager* climate = ClimateManager::Get();
    if (lua_gettop(L) != 1 || climate == nullptr)
        return 0;
    climate->paused = LuaToBool(L, 1);
    return 0;
}

int IsTimeOfDayPaused(lua_State* L) {
    ClimateManager* climate = ClimateManager::Get();
    if (lua_gettop(L) != 0 || climate == nullptr)
        return 0;
    lua_pushboolean(L, climate->paused ? 1 : 0);
    return 1;
}

// Any number is taken; a step that is not finite leaves the clock (Tick).
int SetTimeOfDayScale(lua_State* L) {
    ClimateManager* climate = ClimateManager::Get();
    if (lua_gettop(L) != 1 || climate == nullptr)
        return 0;
    climate->timeScale = LuaNumberToFloat(lua_tonumber(L, 1));
    return 0;
}

// [climate name]
int SetDefaultClimate(lua_State* L) {
    const int count = lua_gettop(L);
    ClimateManager* climate = ClimateManager::Get();
    if (count > 1 || climate == nullptr)
        return 0;
    climate->SetClimate(climate->DefaultLayer(), ClimateArgument(L, count), false);
    climate->UpdateClimate(0.0f);
    return 0;
}

// [climate name]: the one layer that all scripts share.
int PushClimate(lua_State* L) {
    const int count = lua_gettop(L);
    ClimateManager* climate = ClimateManager::Get();
    if (count > 1 || climate == nullptr)
        return 0;
    const ClimateRef pushed = ClimateArgument(L, count);
    if (pushed.IsValid())
        climate->PushClimate(pushed, climate->scriptLayer, 1.0f);
    else
        climate->RemoveClimate(climate->scriptLayer);
    return 0;
}

// [climate name]
int SetOverrideClimate(lua_State* L) {
    const int count = lua_gettop(L);
    ClimateManager* climate = ClimateManager::Get();
    if (count > 1 || climate == nullptr)
        return 0;
    climate->SetOverrideClimate(ClimateArgument(L, count), 1.0f);
    return 0;
}

// kind: a number or a light userdata; any other type forces the default
// kind, and a number outside -1 to 6 is refused by the manager.
int ForceWeather(lua_State* L) {
    ClimateManager* climate = ClimateManager::Get();
    if (lua_gettop(L) != 1 || climate == nullptr)
        return 0;
    climate->ForceWeather(LuaToIntOrPointer(L, 1));
    return 0;
}

// [environment name]: the default audio environment; none without a name
// or with one that names no environment.
int SetAudioEnvironment(lua_State* L) {
    const int count = lua_gettop(L);
    ClimateManager* climate = ClimateManager::Get();
    if (count > 1 || climate == nullptr)
        return 0;
    const char* name = count == 1 ? LuaGetResourceName(L, 1) : nullptr;
    climate->SetAudioEnvironment(name != nullptr && name[0] != '\0' ? AudioEnvironmentRef::Resolve(name)
                                                                     : AudioEnvironmentRef());
    return 0;
}

// flag
int EnableAmbient(lua_State* L) {
    ClimateManager* climate = ClimateManager::Get();
    if (lua_gettop(L) != 1 || climate == nullptr)
        return 0;
    climate->EnableAmbientMusic(LuaToBool(L, 1));
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(sound, "SetAudioEnvironment", SetAudioEnvironment)
YX_SCRIPT_FUNCTION(music, "EnableAmbient", EnableAmbient)
YX_SCRIPT_FUNCTION(game, "SetTimeOfDay", SetTimeOfDay)
YX_SCRIPT_FUNCTION(game, "GetTimeOfDay", GetTimeOfDay)
YX_SCRIPT_FUNCTION(game, "PauseTimeOfDay", PauseTimeOfDay)
YX_SCRIPT_FUNCTION(game, "IsTimeOfDayPaused", IsTimeOfDayPaused)
YX_SCRIPT_FUNCTION(game, "SetTimeOfDayScale", SetTimeOfDayScale)
YX_SCRIPT_FUNCTION(game, "SetDefaultClimate", SetDefaultClimate)
YX_SCRIPT_FUNCTION(game, "PushClimate", PushClimate)
YX_SCRIPT_FUNCTION(game, "SetOverrideClimate", SetOverrideClimate)
YX_SCRIPT_FUNCTION(game, "ForceWeather", ForceWeather)

}  // namespace Yx
