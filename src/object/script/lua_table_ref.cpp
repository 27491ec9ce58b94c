/*
 * Reads typed values out of a Lua table held through a registry reference, where -1 means no
 * table. Keyed getters push the raw field, convert the value on top, then let FinishField drop it
 * and, when tracking is on, erase the key from the table. ValidateKeys can afterwards count the
 * string keys that were not read. Indexed getters share the conversions but neither erase nor
 * warn. Getters leave the Lua stack at its entry height, and without a table they answer the
 * default, an empty string or -1.
 */
#include "object/script/lua_table_ref.h"

#include <cstring>
#include <utility>

#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"

namespace Yx {

// Takes the value on top of the stack in either case: luaL_ref pops a table while storing it, and
// anything else is popped and leaves the reference empty. The caller must have pushed one value.
LuaTableRef::LuaTableRef(lua_State* L) : m_state(L), m_ref(-1) {
    if (lua_type(L, -1) == LUA_TTABLE)
        m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    else
        lua_pop(L, 1);
}

// The source drops to -1 so that one registry slot never has two owners.
LuaTableRef::LuaTableRef(LuaTableRef&& other) noexcept
    : m_state(other.m_state),
      m_ref(std::exchange(other.m_ref, -1)),
      m_track(other.m_track),
      m_name(std::move(other.m_name)) {}

LuaTableRef& LuaTableRef::operator=(LuaTableRef&& other) noexcept {
    if (this != &other) {
        // The old slot must be freed while m_state still names the state it belongs to.
        Release();
        m_state = other.m_state;
        m_ref = std::exchange(other.m_ref, -1);
        m_track = other.m_track;
        m_name = std::move(other.m_name);
    }
    return *this;
}

LuaTableRef LuaTableRef::FromGlobal(lua_State* L, const char* name) {
    LuaRawGetGlobal(L, name);
    LuaTableRef table(L);
    // Globals themselves get no prefix, so a warning names "width" rather than "_G.width".
    if (std::strcmp(name, "_G") != 0)
        table.m_name = name;
    return table;
}

void LuaTableRef::Release() {
    if (m_ref != -1)
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
    // Makes a second Release do nothing.
    m_ref = -1;
}

// On true the table is one extra value on the stack, which the caller must pop; on false the stack
// is unchanged.
bool LuaTableRef::PushTable() {
    if (m_ref == -1)
        return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    // Scripts can reach the registry through the debug library: check that
    // the reference still holds a table before reading it as one.
    if (lua_type(m_state, -1) == LUA_TTABLE)
        return true;
    lua_pop(m_state, 1);
    return false;
}

// The raw read bypasses metatables, so no __index handler runs. An absent key still answers true
// with nil on top, which getters take as "use the default".
bool LuaTableRef::PushField(const char* key) {
    if (!PushTable())
        return false;
    lua_pushstring(m_state, key);
    lua_rawget(m_state, -2);
    // Removes the table from under the value, leaving a single value to pop.
    lua_remove(m_state, -2);
    return true;
}

bool LuaTableRef::PushElement(int index) {
    if (!PushTable())
        return false;
    lua_rawgeti(m_state, -1, index);
    lua_remove(m_state, -2);
    return true;
}

// Must follow the conversion, since it pops the value. Under tracking a read is destructive: the
// key is set to nil even if its value had the wrong type, so reading it again yields the default.
void LuaTableRef::FinishField(const char* key) {
    lua_pop(m_state, 1);
    if (!m_track || !PushTable())
        return;
    lua_pushstring(m_state, key);
    lua_pushnil(m_state);
    lua_rawset(m_state, -3);
    lua_pop(m_state, 1);
}

String LuaTableRef::TopAsString() {
    size_t length = 0;
    // lua_isstring also accepts numbers, and lua_tolstring then converts the stack slot in place;
    // the table keeps its number.
    const char* text = lua_isstring(m_state, -1) ? lua_tolstring(m_state, -1, &length) : nullptr;
    return text != nullptr ? String(text, static_cast<int>(length)) : String();
}

bool LuaTableRef::TopAsInt(const char* key, int defaultValue, int& out) {
    const lua_Number value = lua_tonumber(m_state, -1);
    // Every int converts exactly; the range is checked in doubles.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        ReportWrongType(key, "number in the int range", String::Format("%d", defaultValue).CStr());
        return false;
    }
    out = LuaNumberToInt(value);
    return true;
}

// Call it while the value is still on top. A string "abc" under width in window, read by GetInt
// with default 5, logs "Key window.width holds a string abc, not a number: the default 5 is kept".
void LuaTableRef::ReportWrongType(const char* key, const char* expected, const char* defaultText) {
    const int type = lua_type(m_state, -1);
    String value(lua_typename(m_state, type));
    if (type == LUA_TNUMBER || type == LUA_TSTRING)
        value.Append(String::Format(" %s", lua_tostring(m_state, -1)).CStr());
    Trace::Printf(TT_Lua, TL_Warning, "Key %s%s%s holds a %s, not a %s: the default %s is kept", m_name.CStr(),
                  m_name.IsEmpty() ? "" : ".", key, value.CStr(), expected, defaultText);
}

int LuaTableRef::TopAsTableRef() {
    if (lua_type(m_state, -1) != LUA_TTABLE)
        return -1;
    // luaL_ref pops what it stores, so a copy is referenced and the original stays for the
    // caller's pop. The new slot is separate from m_ref, and whoever receives it must unreference
    // it.
    lua_pushvalue(m_state, -1);
    return luaL_ref(m_state, LUA_REGISTRYINDEX);
}

bool LuaTableRef::GetBool(const char* key, bool defaultValue) {
    if (!PushField(key))
        return defaultValue;
    bool value = defaultValue;
    // Strict on type: 0 or "true" is reported instead of converted, while nil takes the default
    // silently.
    if (lua_type(m_state, -1) == LUA_TBOOLEAN)
        value = lua_toboolean(m_state, -1) != 0;
    else if (!lua_isnil(m_state, -1))
        ReportWrongType(key, "boolean", defaultValue ? "true" : "false");
    FinishField(key);
    return value;
}

float LuaTableRef::GetFloat(const char* key, float defaultValue) {
    if (!PushField(key))
        return defaultValue;
    float value = defaultValue;
    // lua_isnumber accepts numeric strings, so "1.5" reads as 1.5.
    if (lua_isnumber(m_state, -1)) {
        // Past the float's range a value saturates; NaN is no value at all.
        const lua_Number number = lua_tonumber(m_state, -1);
        if (number == number)
            value = LuaNumberToFloat(number);
        else
            ReportWrongType(key, "number other than NaN", String::Format("%g", double(defaultValue)).CStr());
    } else if (!lua_isnil(m_state, -1)) {
        ReportWrongType(key, "number", String::Format("%g", double(defaultValue)).CStr());
    }
    FinishField(key);
    return value;
}

int LuaTableRef::GetInt(const char* key, int defaultValue) {
    if (!PushField(key))
        return defaultValue;
    int value = defaultValue;
    // Numeric strings count here too: "42" gives 42.
    if (lua_isnumber(m_state, -1))
        TopAsInt(key, defaultValue, value);
    else if (!lua_isnil(m_state, -1))
        ReportWrongType(key, "number", String::Format("%d", defaultValue).CStr());
    FinishField(key);
    return value;
}

int LuaTableRef::GetIntOrEnum(const char* key, int defaultValue) {
    if (!PushField(key))
        return defaultValue;
    int value = defaultValue;
    // Choosing by exact type means a numeric string such as "3" is reported here, unlike in
    // GetInt.
    const int type = lua_type(m_state, -1);
    if (type == LUA_TLIGHTUSERDATA)
        value = LuaToIntOrPointer(m_state, -1);
    else if (type == LUA_TNUMBER)
        TopAsInt(key, defaultValue, value);
    else if (type != LUA_TNIL)
        ReportWrongType(key, "number or enumeration", String::Format("%d", defaultValue).CStr());
    FinishField(key);
    return value;
}

String LuaTableRef::GetString(const char* key) {
    if (!PushField(key))
        return String();
    const int type = lua_type(m_state, -1);
    if (type != LUA_TNIL && type != LUA_TSTRING && type != LUA_TNUMBER)
        ReportWrongType(key, "string", "\"\"");
    // A number is accepted as its text, so 12 gives "12"; the other reported types give an empty
    // string.
    String value = TopAsString();
    FinishField(key);
    return value;
}

int LuaTableRef::RefSubTable(const char* key) {
    if (!PushField(key))
        return -1;
    const int type = lua_type(m_state, -1);
    if (type != LUA_TNIL && type != LUA_TTABLE)
        ReportWrongType(key, "table", "(none)");
    // The reference is taken before FinishField may erase the key, so the subtable stays alive
    // through the registry even after its parent lets go of it.
    const int reference = TopAsTableRef();
    FinishField(key);
    return reference;
}

String LuaTableRef::GetStringAt(int index) {
    if (!PushElement(index))
        return String();
    String value = TopAsString();
    lua_pop(m_state, 1);
    return value;
}

int LuaTableRef::GetIntAt(int index, int defaultValue) {
    if (!PushElement(index))
        return defaultValue;
    // Only nil gives the default; a value that does not convert to a number reads as 0.
    const int value = lua_isnil(m_state, -1) ? defaultValue : LuaNumberToInt(lua_tonumber(m_state, -1));
    lua_pop(m_state, 1);
    return value;
}

float LuaTableRef::GetNumberAt(int index, float defaultValue) {
    if (!PushElement(index))
        return defaultValue;
    const float value =
        lua_type(m_state, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(m_state, -1)) : defaultValue;
    lua_pop(m_state, 1);
    return value;
}

int LuaTableRef::GetIntOrEnumAt(int index, int defaultValue) {
    if (!PushElement(index))
        return defaultValue;
    const int type = lua_type(m_state, -1);
    const int value = type == LUA_TNUMBER || type == LUA_TLIGHTUSERDATA ? LuaToIntOrPointer(m_state, -1) : defaultValue;
    lua_pop(m_state, 1);
    return value;
}

int LuaTableRef::RefSubTableAt(int index) {
    if (!PushElement(index))
        return -1;
    const int reference = TopAsTableRef();
    lua_pop(m_state, 1);
    return reference;
}

uint32_t LuaTableRef::ValidateKeys() {
    if (!PushTable())
        return 0;
    uint32_t remaining = 0;
    // A nil key starts the walk. Each lua_next leaves the key below its value; popping just the
    // value keeps the key for the next step.
    lua_pushnil(m_state);
    while (lua_next(m_state, -2) != 0) {
        // lua_type, not lua_isstring: converting a number key would break
        // the walk.
        if (lua_type(m_state, -2) == LUA_TSTRING)
            ++remaining;
        lua_pop(m_state, 1);
    }
    // The last lua_next has already popped the key, so only the table remains. With width, height
    // and colour present and the first two read under tracking, the count is 1.
    lua_pop(m_state, 1);
    return remaining;
}

}  // namespace Yx
