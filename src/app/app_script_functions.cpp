// The application's functions of the script namespace "app": focus, frame
// skipping, quitting and the build versions.
#include "app/game_app.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "resources/rs_build_stamp.h"

namespace Yx {
namespace {

// True while the window is the active one.
int HasFocus(lua_State* L) {
    const YxApp* app = YxApp::Current();
    lua_pushboolean(L, app != nullptr && app->IsActive());
    return 1;
}

int KillCurrentFrame(lua_State*) {
    if (GameApp* app = GameApp::Get())
        app->SkipFrameUntilTick();
    return 0;
}

// Closes the window; the game ends after the current frame.
int DoQuit(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (YxApp* app = YxApp::Current())
        app->RequestClose();
    return 0;
}

int GetCodeBuildVersion(lua_State* L) {
    lua_pushnumber(L, lua_Number(kCodeBuildVersion));
    return 1;
}

// Unsigned: a change number above 2^31 stays positive.
int GetDataBuildVersion(lua_State* L) {
    lua_pushnumber(L, lua_Number(BuildStamp().perforceChange));
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(app, "HasFocus", HasFocus)
YX_SCRIPT_FUNCTION(app, "KillCurrentFrame", KillCurrentFrame)
YX_SCRIPT_FUNCTION(app, "DoQuit", DoQuit)
YX_SCRIPT_FUNCTION(app, "GetCodeBuildVersion", GetCodeBuildVersion)
YX_SCRIPT_FUNCTION(app, "GetDataBuildVersion", GetDataBuildVersion)

}  // namespace Yx
