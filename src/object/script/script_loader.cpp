#include "object/script/script_loader.h"

#include <cstring>

#include "core/string.h"
#include "object/script/lua_api.h"

namespace Yx {
namespace {

ScriptResourceSource* g_scriptSource = nullptr;

}  // namespace

ScriptResourceSource* SetScriptResourceSource(ScriptResourceSource* source) {
    ScriptResourceSource* previous = g_scriptSource;
    g_scriptSource = source;
    return previous;
}

int LoadScriptBuffer(lua_State* L, const char* text, size_t length, const char* chunkName) {
    if (chunkName == nullptr)
        chunkName = "=?";
    if (text == nullptr)
        length = 0;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    // Bytecode starts with the escape byte (LuaJIT's "\x1bLJ", the reference
    // interpreter's "\x1bLua"). Refused here as well as by the text-only
    // mode, so the rule holds whatever the library version.
    if (length > 0 && text[0] == '\x1b') {
        // Named as the scripting library names chunks in its messages.
        const bool marked = chunkName[0] == '@' || chunkName[0] == '=';
        lua_pushfstring(L, "%s: binary chunks are not loaded", chunkName + (marked ? 1 : 0));
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbufferx(L, length > 0 ? text : "", length, chunkName, "t");
}

int LoadScriptResource(lua_State* L, const char* name) {
    if (name == nullptr)
        name = "";
    Array<char> bytes(kMEMTAG_Lua);
    const ScriptResourceStatus status =
        g_scriptSource != nullptr ? g_scriptSource->Read(name, bytes) : ScriptResourceStatus::kCannotBind;
    if (status == ScriptResourceStatus::kCannotBind) {
        lua_pushfstring(L, "cannot load %s: cannot bind", name);
        return kScriptLoadFailed;
    }
    if (status == ScriptResourceStatus::kBadRsRef) {
        lua_pushfstring(L, "cannot load %s: bad RsRef", name);
        return kScriptLoadFailed;
    }
    const String chunkName = String::Concat("@", name);
    return LoadScriptBuffer(L, bytes.Data(), bytes.Count(), chunkName.CStr());
}

}  // namespace Yx
