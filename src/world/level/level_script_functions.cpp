// The script functions that read the loaded level: its name, its game state
// and the centre of its simulation bubble. Level data and the bubble are
// alike on every peer; without a loaded level each answers nil.
#include "core/box3.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "world/level/level.h"
#include "world/level/tile_manager.h"

namespace Yx {

namespace {

const Level* LoadedLevel() {
    const Level* level = Level::Current();
    return level != nullptr && level->IsLoaded() ? level : nullptr;
}

// game.GetGameState(): the game state in force ("Base" for the level's
// own), nil without a level.
int GetGameState(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const Level* level = LoadedLevel();
    if (level == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, level->GameState().IsEmpty() ? "Base" : level->GameState().CStr());
    return 1;
}

// debug.GetLevelName(): the loaded level's resource name, nil without one.
int GetLevelName(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const Level* level = LoadedLevel();
    LuaPushString(L, level != nullptr ? level->DataRef().GetName() : nullptr);
    return 1;
}

// The point the simulation bubble is held at: where it is fixed (the
// loader fixes it at the start), the centre of its box while it follows the
// focus, the start position without a tile manager.
vec3 MissionCentre(const Level& level) {
    const TileManager* tiles = level.GetTileManager();
    if (tiles == nullptr)
        return level.StartPosition();
    Box3 bubble;
    if (tiles->Mode() != 0 && tiles->LoadedAreaBox(bubble))
        return bubble.Centre();
    return tiles->FixedCentre();
}

// game.GetMissionCenter(): x, y, z of MissionCentre; nil without a level.
int GetMissionCenter(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const Level* level = LoadedLevel();
    if (level == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    const vec3 centre = MissionCentre(*level);
    lua_pushnumber(L, centre.x);
    lua_pushnumber(L, centre.y);
    lua_pushnumber(L, centre.z);
    return 3;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "GetGameState", GetGameState)
YX_SCRIPT_FUNCTION(game, "GetMissionCenter", GetMissionCenter)
YX_SCRIPT_FUNCTION(debug, "GetLevelName", GetLevelName)

}  // namespace Yx
