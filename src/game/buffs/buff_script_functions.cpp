// The aggregator's functions of the game namespace. Each checks its
// argument count first and does nothing on another; the entity argument
// goes through LuaGetEntity, which raises the argument error for a value
// that is not a live entity.
#include "game/buffs/co_buff_aggregator.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

int RemoveAllBuffsScript(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (CoBuffAggregator* aggregator = CoBuffAggregator::Of(LuaGetEntity(L, 1)))
        aggregator->RemoveAllBuffs();
    return 0;
}

int SetEntityBuffableScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (Entity* entity = LuaGetEntity(L, 1))
        SetEntityBuffable(*entity, LuaToBool(L, 2));
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "RemoveAllBuffs", RemoveAllBuffsScript)
YX_SCRIPT_FUNCTION(game, "SetEntityBuffable", SetEntityBuffableScript)

}  // namespace Yx
