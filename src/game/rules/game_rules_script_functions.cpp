// The game-rules script function that starts missions: game.StartMission.
// (The other functions of the rules' script namespace come with them.)
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/mission_script_functions.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

// game.StartMission(name [, parent]): starts name under parent (the root
// when absent or nil) unless the tree has a mission of that name; answers
// the new mission's script table, or nothing (also when the tree refuses).
int ScriptStartMission(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2 || lua_type(L, 1) != LUA_TSTRING)
        return 0;
    GameRules* rules = GameRules::Current();
    Mission* root = rules != nullptr ? rules->GetRootMission() : nullptr;
    if (root == nullptr)
        return 0;
    Mission* parent = count == 2 && !lua_isnil(L, 2) ? LuaGetMission(L, 2) : root;
    if (parent == nullptr)
        return 0;
    const Name name = Name::Intern(lua_tostring(L, 1));
    if (root->FindByName(name) != nullptr)
        return 0;
    const Mission* child = parent->StartSubMission(name, 0, nullptr);
    return LuaPushMission(L, child) ? 1 : 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "StartMission", ScriptStartMission)

}  // namespace Yx
