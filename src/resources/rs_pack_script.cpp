// The pack functions of the rs script namespace.
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_pack_mount.h"

namespace Yx {

namespace {

// rs.RegisterPackfile(path): whether the pack there is valid; a valid one
// gets rows, its names stay unregistered.
int RegisterPackfile(lua_State* L) {
    const char* path = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    lua_pushboolean(L, path != nullptr && Rs_RegisterPackfile(path));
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
