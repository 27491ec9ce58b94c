// The debug namespace's render switches (debug-shape groups and tags) and
// texture tools. Both are this machine's presentation: a lock-step game
// logs a Game-world script that reads them, since steering by them would
// split the peers.
//
// Wrong argument counts answer nothing; an argument of the wrong kind is a
// script error.
#include "core/array.h"
#include "core/name.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_machine_local.h"
#include "render/device/texture.h"
#include "render/scene/co_debug_render.h"
#include "resources/rs_ref.h"

namespace Yx {
namespace {

struct DebugRenderState {
    uint32_t groups = 0;
    Array<Name> tags{kMEMTAG_DebugUI};
    // The references debug.LoadTexture keeps, one per texture.
    Array<uint32_t> textures = Array<uint32_t>(kMEMTAG_DebugUI);
};
DebugRenderState& DebugRender() {
    static DebugRenderState state;
    return state;
}

const char* DebugRenderStringArgument(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING)
        LuaArgError(L, index, "string");
    return lua_tostring(L, index);
}

// debug.DebugRender_SetGroupEnabled(group, on): group 0..31.
int DebugRenderSetGroupEnabled(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    DebugRenderSwitches::SetGroupEnabled(LuaNumberToInt(LuaCheckNumber(L, 1)), LuaToBool(L, 2));
    return 0;
}

// debug.DebugRender_GetTagEnabled(tag)
int DebugRenderGetTagEnabled(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Name tag = Name::Intern(DebugRenderStringArgument(L, 1), -1, kNAME_Lookup);
    YX_SCRIPT_MACHINE_LOCAL(L, "debug.DebugRender_GetTagEnabled");
    lua_pushboolean(L, DebugRenderSwitches::IsTagEnabled(tag));
    return 1;
}

// debug.DebugRender_SetTagEnabled(tag, on)
int DebugRenderSetTagEnabled(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    DebugRenderSwitches::SetTagEnabled(Name::Intern(DebugRenderStringArgument(L, 1)), LuaToBool(L, 2));
    return 0;
}

// debug.DebugRender_ToggleTagEnabled(tag): answers the new state.
int DebugRenderToggleTagEnabled(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Name tag = Name::Intern(DebugRenderStringArgument(L, 1));
    const bool enabled = !DebugRenderSwitches::IsTagEnabled(tag);
    DebugRenderSwitches::SetTagEnabled(tag, enabled);
    YX_SCRIPT_MACHINE_LOCAL(L, "debug.DebugRender_ToggleTagEnabled");
    lua_pushboolean(L, enabled);
    return 1;
}

// debug.LoadTexture(name): loads the texture now and keeps a reference on
// it until debug.UnloadTexture; true when it loaded.
int DebugLoadTexture(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RsRef<Texture> texture = RsRef<Texture>::Resolve(DebugRenderStringArgument(L, 1));
    const bool loaded = texture.GetOrLoad() != nullptr;
    Array<uint32_t>& held = DebugRender().textures;
    if (loaded && held.Find(texture.Value()) < 0) {
        texture.AddRef();
        held.PushBack(texture.Value());
    }
    YX_SCRIPT_MACHINE_LOCAL(L, "debug.LoadTexture");
    lua_pushboolean(L, loaded);
    return 1;
}

// debug.UnloadTexture(name): drops the reference debug.LoadTexture kept and
// unloads the texture when nothing else uses it.
int DebugUnloadTexture(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RsRef<Texture> texture = RsRef<Texture>::Resolve(DebugRenderStringArgument(L, 1));
    Array<uint32_t>& held = DebugRender().textures;
    const int32_t index = texture.IsValid() ? held.Find(texture.Value()) : -1;
    if (index >= 0) {
        held.RemoveAtSwap(uint32_t(index));
        texture.Release();
    }
    if (texture.IsValid())
        texture.UnloadIfUnreferenced();
    return 0;
}

// debug.IsTextureLoaded(name)
int DebugIsTextureLoaded(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RsRef<Texture> texture = RsRef<Texture>::Resolve(DebugRenderStringArgument(L, 1));
    YX_SCRIPT_MACHINE_LOCAL(L, "debug.IsTextureLoaded");
    lua_pushboolean(L, texture.IsValid() && texture.IsLoaded());
    return 1;
}

}  // namespace

bool DebugRenderSwitches::SetGroupEnabled(int32_t group, bool enabled) {
    if (group < 0 || group > 31)
        return false;
    const uint32_t bit = 1u << uint32_t(group);
    DebugRender().groups = enabled ? DebugRender().groups | bit : DebugRender().groups & ~bit;
    return true;
}

bool DebugRenderSwitches::IsGroupEnabled(int32_t group) {
    return group >= 0 && group <= 31 && (DebugRender().groups & (1u << uint32_t(group))) != 0;
}

void DebugRenderSwitches::SetTagEnabled(const Name& tag, bool enabled) {
    const int32_t index = DebugRender().tags.Find(tag);
    if (enabled && index < 0 && !tag.IsEmpty())
        DebugRender().tags.PushBack(tag);
    else if (!enabled && index >= 0)
        DebugRender().tags.RemoveAtSwap(uint32_t(index));
}

bool DebugRenderSwitches::IsTagEnabled(const Name& tag) { return !tag.IsEmpty() && DebugRender().tags.Find(tag) >= 0; }

void DebugRenderSwitches::Reset() {
    DebugRender().groups = 0;
    DebugRender().tags.Clear();
}

YX_SCRIPT_FUNCTION(debug, "DebugRender_SetGroupEnabled", DebugRenderSetGroupEnabled)
YX_SCRIPT_FUNCTION(debug, "DebugRender_GetTagEnabled", DebugRenderGetTagEnabled)
YX_SCRIPT_FUNCTION(debug, "DebugRender_SetTagEnabled", DebugRenderSetTagEnabled)
YX_SCRIPT_FUNCTION(debug, "DebugRender_ToggleTagEnabled", DebugRenderToggleTagEnabled)
YX_SCRIPT_FUNCTION(debug, "LoadTexture", DebugLoadTexture)
YX_SCRIPT_FUNCTION(debug, "UnloadTexture", DebugUnloadTexture)
YX_SCRIPT_FUNCTION(debug, "IsTextureLoaded", DebugIsTextureLoaded)

}  // namespace Yx
