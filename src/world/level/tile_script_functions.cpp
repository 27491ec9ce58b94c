// The script functions of the tile manager and its terrain tiles. Each acts
// on the tile manager of the Game world's physics world and does nothing
// without one. Every peer runs them at the same tick.
#include <cmath>

#include "core/name.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "physics/world/kit_physics_world.h"
#include "world/level/terrain_tile.h"
#include "world/level/tile_manager.h"
#include "world/level_rules.h"

namespace Yx {

namespace {

TileManager* GameTiles() {
    KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    return physics != nullptr ? dynamic_cast<TileManager*>(physics->GetTileManager()) : nullptr;
}

// Exactly three finite numbers at 1..3, else false.
bool ThreeNumbers(lua_State* L, vec3* out) {
    if (lua_gettop(L) != 3)
        return false;
    float values[3];
    for (int i = 0; i < 3; ++i) {
        if (lua_type(L, i + 1) != LUA_TNUMBER)
            return false;
        const double value = lua_tonumber(L, i + 1);
        if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
            return false;
        values[i] = float(value);
    }
    *out = vec3(values[0], values[1], values[2]);
    return true;
}

int EmptyTileCache(lua_State*) {
    if (TileManager* tiles = GameTiles()) {
        tiles->SetPopulateSuspended(true);
        tiles->EvictTiles(tiles->QuadrantFlags(), true, tiles->CentreColumn(), tiles->CentreRow());
    }
    return 0;
}

int RefillTileCache(lua_State*) {
    if (TileManager* tiles = GameTiles()) {
        tiles->SetPopulateSuspended(false);
        tiles->PopulateActiveGrid();
    }
    return 0;
}

int RemoveDanglingTileResourcesFn(lua_State*) {
    if (TileManager* tiles = GameTiles())
        tiles->RemoveDanglingTileResources(false);
    return 0;
}

int LoadTile(lua_State* L) {
    vec3 point;
    TileManager* tiles = GameTiles();
    if (tiles != nullptr && ThreeNumbers(L, &point))
        tiles->CreateTileAt(point);
    return 0;
}

int FlagTilesForReloadFn(lua_State*) {
    if (TileManager* tiles = GameTiles())
        tiles->FlagTilesForReload();
    return 0;
}

int ReloadFlaggedTilesFn(lua_State*) {
    if (TileManager* tiles = GameTiles())
        tiles->ReloadFlaggedTiles();
    return 0;
}

// debug.ComputeMaxHeightAt(x, y, z): the highest sample of the tile under
// the point, or nil without one.
int ComputeMaxHeightAt(lua_State* L) {
    vec3 point;
    TileManager* tiles = GameTiles();
    int32_t column = 0;
    int32_t row = 0;
    const TerrainTile* tile = tiles != nullptr && ThreeNumbers(L, &point) && tiles->TileOf(point, &column, &row)
                                  ? tiles->GetTerrainTile(column, row)
                                  : nullptr;
    if (tile == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, tile->ComputeMaxHeight());
    return 1;
}

// game.SetGameState(name): the tiles switch, then the rules are told.
int SetGameStateFn(lua_State* L) {
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING)
        return 0;
    TileManager* tiles = GameTiles();
    if (tiles == nullptr)
        return 0;
    tiles->SetGameState(Name::Intern(lua_tostring(L, 1)));
    GetLevelRules().OnGameStateChanged();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(debug, "EmptyTileCache", EmptyTileCache)
YX_SCRIPT_FUNCTION(debug, "RefillTileCache", RefillTileCache)
YX_SCRIPT_FUNCTION(debug, "RemoveDanglingTileResources", RemoveDanglingTileResourcesFn)
YX_SCRIPT_FUNCTION(debug, "LoadTile", LoadTile)
YX_SCRIPT_FUNCTION(debug, "FlagTilesForReload", FlagTilesForReloadFn)
YX_SCRIPT_FUNCTION(debug, "ReloadFlaggedTiles", ReloadFlaggedTilesFn)
YX_SCRIPT_FUNCTION(debug, "ComputeMaxHeightAt", ComputeMaxHeightAt)
YX_SCRIPT_FUNCTION(game, "SetGameState", SetGameStateFn)

}  // namespace Yx
