// game.SetBuffGeneratorActive, game.ApplyBuff and debug.MockBuff. Each
// checks its argument count first and does nothing on another; entities go
// through LuaGetEntity, which raises the argument error for a value that is
// not a live entity.
#include "game/buffs/buff.h"
#include "game/components/co_buff_generator.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

int SetBuffGeneratorActiveScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoBuffGenerator* generator = CoBuffGenerator::Of(LuaGetEntity(L, 1)))
        generator->SetActive(LuaToBool(L, 2));
    return 0;
}

// The name resolves as a Buff resource only; anything else does nothing.
int ApplyBuffScript(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    Entity* target = LuaGetEntity(L, 1);
    Entity* instigator = LuaGetEntity(L, 2);
    const char* name = LuaGetResourceName(L, 3);
    if (target == nullptr || name == nullptr || name[0] == '\0')
        return 0;
    const RsRef<Buff> buff(Rs_ResolveName(name, Buff::StaticRsDescriptor()));
    const Buff* templ = buff.IsValid() ? buff.Get() : nullptr;
    if (templ != nullptr)
        Buff::ApplyToEntity(templ, nullptr, target, instigator, false, 1.0f, nullptr);
    return 0;
}

// (entity, identifier [, duration]): a default buff of that identity that
// affects everyone; a duration of 0 or less (or none) lasts for ever.
int MockBuffScript(lua_State* L) {
    const int count = lua_gettop(L);
    if (count != 2 && count != 3)
        return 0;
    Entity* target = LuaGetEntity(L, 1);
    const char* id = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const float duration = count == 3 && lua_type(L, 3) == LUA_TNUMBER ? float(lua_tonumber(L, 3)) : -1.0f;
    if (target == nullptr)
        return 0;
    Buff mock;
    mock.buffID = Name::Intern(id);
    mock.affectFriendly = mock.affectEnemies = true;
    mock.affectStandardArmor = mock.affectBuildingArmor = mock.affectFlyingArmor = mock.affectPlayerArmor = true;
    if (Buff* instance = Buff::ApplyToEntity(&mock, nullptr, target, nullptr, false, 1.0f, nullptr).Get()) {
        if (duration > 0.0f)
            instance->duration = duration;
        else
            instance->lastsForever = true;
    }
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetBuffGeneratorActive", SetBuffGeneratorActiveScript)
YX_SCRIPT_FUNCTION(game, "ApplyBuff", ApplyBuffScript)
YX_SCRIPT_FUNCTION(debug, "MockBuff", MockBuffScript)

}  // namespace Yx
