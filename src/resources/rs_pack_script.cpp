// The pack functions of the rs script namespace.
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_state_data.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_pack_mount.h"

namespace Yx {

namespace {

// rs.RegisterPackfile(name): whether the pack of that name in the packs
// folder is valid; a valid one gets rows, its names stay unregistered. Not
// for Game-world scripts: a pack that one peer has would change what that
// peer loads.
int RegisterPackfile(lua_State* L) {
    if (ScriptStateData::Of(L).IsGameWorldWork())
        return luaL_error(L, "rs.RegisterPackfile is not available to Game-world scripts");
    size_t length = 0;
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &length) : nullptr;
    lua_pushboolean(L, name != nullptr && Rs_RegisterPackfile(name, length));
    return 1;
}

// rs.SetLocalizedPackFile(languageIndex): switches the language pack once
// every load has ended (four rounds: a finished load may start others),
// with the render device borrowed meanwhile.
int SetLocalizedPackFile(lua_State* L) {
    const int language = lua_type(L, 1) == LUA_TNUMBER ? int(lua_tointeger(L, 1)) : 0;
    if (Rs_InstanceMgr* manager = Rs_InstanceMgr::Get()) {
        const RsAppHooks app = Rs_InstanceMgr::AppHooks();
        if (app.acquireDevice != nullptr)
            app.acquireDevice();
        for (int i = 0; i < 4; ++i)
            manager->WaitForAllLoads(true);
        if (app.releaseDevice != nullptr)
            app.releaseDevice();
    }
    Rs_MountLocalizationPack(language);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(rs, "RegisterPackfile", RegisterPackfile)
YX_SCRIPT_FUNCTION(rs, "SetLocalizedPackFile", SetLocalizedPackFile)

}  // namespace Yx
