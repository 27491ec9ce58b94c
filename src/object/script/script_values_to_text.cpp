/*
 * Turns script values into text in two ways. ScriptValuesToText runs the script's own tostring on
 * each value under a protected call, so one failing conversion becomes a bracketed note and the
 * rest still follow. DescribeScriptValue reads the value directly and runs no script code, which
 * suits places where a script call is unwanted.
 */
#include "object/script/script_values_to_text.h"

#include "core/string.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_nesting.h"

namespace Yx {

void ScriptValuesToText(lua_State* L, String& out) {
    out.Clear();
    // The count is taken before anything is pushed and is also the height the stack returns to
    // after each value.
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            out.Append(", ", 2);
        LuaRawGetGlobal(L, "tostring");
        lua_pushvalue(L, i);
        ScriptNesting nesting;
        // When the nesting limit refuses entry, the function and its argument are dropped and an
        // error is pushed instead. It then lies on top, just where a failed lua_pcall leaves its
        // message, so one branch handles both.
        if (!nesting.Entered()) {
            lua_settop(L, count);
            LuaPushNestingError(L);
        }
        if (!nesting.Entered() || lua_pcall(L, 1, 1, 0) != 0) {
            out.Append("[error running tostring: ");
            const char* message = lua_tostring(L, -1);
            out.Append(message != nullptr ? message : "(no message)");
            out.AppendChar(']');
        } else if (lua_type(L, -1) != LUA_TSTRING) {
            // A number counts as no string here: tostring must answer text.
            out.Append("[bad result from tostring]");
        } else {
            size_t length = 0;
            // The explicit length keeps text with zero bytes inside whole.
            const char* text = lua_tolstring(L, -1, &length);
            out.Append(text, static_cast<int>(length));
        }
        lua_settop(L, count);
    }
}

String DescribeScriptValue(lua_State* L, int index) {
    constexpr size_t kShownBytes = 32;
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return String("nothing");
        case LUA_TBOOLEAN:
            return String(lua_toboolean(L, index) != 0 ? "true" : "false");
        case LUA_TNUMBER:
            return String::Format("the number %.14g", lua_tonumber(L, index));
        case LUA_TSTRING: {
            size_t length = 0;
            // The type is already known to be string, so lua_tolstring does not convert the stack
            // slot in place, as it would for a number.
            const char* text = lua_tolstring(L, index, &length);
            String shown("the string '");
            // A 40-byte string shows 32 bytes and then "...". A two-byte UTF-8 character shows as
            // two question marks.
            for (size_t i = 0; i < length && i < kShownBytes; ++i)
                shown.AppendChar(text[i] >= ' ' && text[i] < 0x7f ? text[i] : '?');
            shown.Append(length > kShownBytes ? "...'" : "'");
            return shown;
        }
        default:
            return String::Format("a %s", lua_typename(L, lua_type(L, index)));
    }
}

}  // namespace Yx
