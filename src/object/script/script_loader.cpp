#include "object/script/script_loader.h"

#include <cstdio>
#include <cstring>

#include "core/data_name.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "object/script/lua_api.h"
#include "object/script/script_parse_bounds.h"

namespace Yx {
namespace {

ScriptResourceSource* g_scriptSource = nullptr;
size_t g_scriptTextLimit = kDefaultScriptTextBytes;

// The chunk's name as the scripting library names chunks in its messages,
// as short: "=name" and "@file" without their mark (a long file name keeps
// its end), any other name up to its first line.
struct ShownChunkName {
    static constexpr size_t kBytes = 60;
    char text[kBytes];

    explicit ShownChunkName(const char* chunkName) {
        const size_t length = std::strlen(chunkName);
        if (chunkName[0] == '=') {
            std::snprintf(text, sizeof text, "%s", chunkName + 1);
        } else if (chunkName[0] == '@') {
            const size_t keep = sizeof text - 4;
            if (length - 1 <= sizeof text - 1)
                std::snprintf(text, sizeof text, "%s", chunkName + 1);
            else
                std::snprintf(text, sizeof text, "...%s", chunkName + length - keep);
        } else {
            // Often the chunk's own text (load without a name): its first
            // line, cut short.
            const size_t line = std::strcspn(chunkName, "\r\n");
            const size_t shown = line < kBytes - 4 ? line : kBytes - 4;
            std::snprintf(text, sizeof text, "%.*s%s", int(shown), chunkName, shown < length ? "..." : "");
        }
    }
};

}  // namespace

size_t SetScriptTextLimit(size_t bytes) {
    const size_t previous = g_scriptTextLimit;
    g_scriptTextLimit = bytes;
    return previous;
}

size_t ScriptTextLimit() { return g_scriptTextLimit; }

ScriptResourceSource* SetScriptResourceSource(ScriptResourceSource* source) {
    ScriptResourceSource* previous = g_scriptSource;
    g_scriptSource = source;
    return previous;
}
YX_SEAM("SetScriptResourceSource", "object/script", g_scriptSource != nullptr);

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
        lua_pushfstring(L, "%s: binary chunks are not loaded", ShownChunkName(chunkName).text);
        return LUA_ERRSYNTAX;
    }
    if (g_scriptTextLimit != 0 && length > g_scriptTextLimit) {
        char sizes[96];
        std::snprintf(sizes, sizeof sizes, "%zu bytes of script text, more than the %zu a chunk may have", length,
                      g_scriptTextLimit);
        lua_pushfstring(L, "%s: %s (%s)", ShownChunkName(chunkName).text, sizes, kScriptTextLimitSetting);
        return LUA_ERRSYNTAX;
    }
    // Shapes whose parse time grows faster than their text are refused
    // before the parser spends it.
    const ScriptTextShape shape = MeasureScriptText(text, length);
    if (shape.fault != ScriptTextFault::kNone) {
        char why[96];
        ScriptTextFaultText(shape.fault, why, sizeof why);
        lua_pushfstring(L, "%s:%d: %s", ShownChunkName(chunkName).text, shape.faultLine, why);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbufferx(L, length > 0 ? text : "", length, chunkName, "t");
}

int LoadScriptResource(lua_State* L, const char* name) {
    return LoadScriptResource(L, name, name != nullptr ? std::strlen(name) : 0);
}

int LoadScriptResource(lua_State* L, const char* given, size_t length) {
    char buffer[kDataNameBytes];
    const char* name = nullptr;
    const DataNameFault fault = ResolveDataName(given, length, buffer, name);
    if (fault != DataNameFault::kNone) {
        // Named after the script that asked, when a script did.
        luaL_where(L, 1);
        lua_pushfstring(L, "cannot load %s: %s", given != nullptr ? given : "", DataNameFaultText(fault));
        lua_concat(L, 2);
        return kScriptLoadFailed;
    }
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
