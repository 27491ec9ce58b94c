#include "object/script/script_read_only_globals.h"

#include "object/script/lua_api.h"
#include "object/script/script_nesting.h"

namespace Yx {
namespace {

// Keys by their addresses (distinct values, so that no folding of equal
// constants can make two one). A view's metatable holds its library's name
// under this key.
const char kViewNameKey = 'v';
// The globals' metatable holds the table of the standard names under this
// key (also its __index).
const char kStandardNamesKey = 'n';
// ... and the table a script gave setmetatable(_G, mt), whose __index and
// __newindex serve the script's own globals, under this one.
const char kHooksKey = 'h';

void PushKey(lua_State* L, const char& key) { lua_pushlightuserdata(L, const_cast<char*>(&key)); }

// Pushes the field under key of the metatable of the value at index, or
// nothing (false) when it has no metatable or no such field.
bool PushMetaField(lua_State* L, int index, const char& key) {
    if (!lua_getmetatable(L, index))
        return false;
    PushKey(L, key);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isnil(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// True when the table at index is a globals table whose standard names
// hold the key at keyIndex.
bool IsStandardName(lua_State* L, int index, int keyIndex) {
    if (lua_type(L, keyIndex) != LUA_TSTRING || !PushMetaField(L, index, kStandardNamesKey))
        return false;
    lua_pushvalue(L, keyIndex);
    lua_rawget(L, -2);
    const bool standard = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return standard;
}

// Raises the refusal of a write under the key at keyIndex into a view whose
// library's name is on top of the stack.
int RefuseViewWrite(lua_State* L, int keyIndex) {
    const char* library = lua_tostring(L, -1);
    if (lua_type(L, keyIndex) == LUA_TSTRING)
        return luaL_error(L, "cannot set %s.%s: the %s library is read-only", library, lua_tostring(L, keyIndex),
                          library);
    return luaL_error(L, "cannot set a field of %s: the %s library is read-only", library, library);
}

int RefuseGlobalWrite(lua_State* L, int keyIndex) {
    return luaL_error(L, "cannot set %s: the standard library's names are read-only", lua_tostring(L, keyIndex));
}

// __newindex of a view: (view, key, value).
int WriteToView(lua_State* L) {
    if (!PushMetaField(L, 1, kViewNameKey))
        lua_pushliteral(L, "?");
    return RefuseViewWrite(L, 2);
}

// Calls the function that lies below its arguments on top, as a script call
// nested through C.
void CallHook(lua_State* L, int arguments, int results) {
    ScriptNesting nesting;
    if (!nesting.Entered())
        LuaRaiseNestingError(L);
    lua_call(L, arguments, results);
}

// __newindex of the globals: (globals, key, value) for a key the globals
// table does not hold. A standard name is refused; any other goes to the
// script's own __newindex, or into the globals.
int WriteGlobal(lua_State* L) {
    lua_settop(L, 3);
    if (IsStandardName(L, 1, 2))
        return RefuseGlobalWrite(L, 2);
    if (PushMetaField(L, 1, kHooksKey)) {
        lua_pushliteral(L, "__newindex");
        lua_rawget(L, 4);
        if (lua_isfunction(L, 5)) {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            CallHook(L, 3, 0);
            return 0;
        }
        if (lua_istable(L, 5)) {
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_settable(L, 5);
            return 0;
        }
        lua_settop(L, 3);
    }
    lua_rawset(L, 1);
    return 0;
}

// __index of the standard names while a script's metatable of the globals
// is set: (names, key) for a name that is neither a global nor standard.
// Upvalue 1: the globals.
int ReadGlobal(lua_State* L) {
    lua_settop(L, 2);
    if (!PushMetaField(L, lua_upvalueindex(1), kHooksKey))
        return 0;
    lua_pushliteral(L, "__index");
    lua_rawget(L, 3);
    if (lua_isfunction(L, 4)) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 2);
        CallHook(L, 2, 1);
        return 1;
    }
    if (lua_istable(L, 4)) {
        lua_pushvalue(L, 2);
        lua_gettable(L, 4);
        return 1;
    }
    return 0;
}

// Whether the table at index is globals made read-only here.
bool IsProtectedGlobals(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE || !PushMetaField(L, index, kStandardNamesKey))
        return false;
    lua_pop(L, 1);
    return true;
}

// getmetatable(value) as the library's, except that protected globals
// answer the script's own metatable of them (nil when none).
int GetMetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (IsProtectedGlobals(L, 1)) {
        if (!PushMetaField(L, 1, kHooksKey))
            lua_pushnil(L);
        return 1;
    }
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetafield(L, 1, "__metatable");
    return 1;
}

// rawset(table, key, value), refusing views and the standard names.
int RawSet(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    if (PushMetaField(L, 1, kViewNameKey))
        return RefuseViewWrite(L, 2);
    if (IsStandardName(L, 1, 2))
        return RefuseGlobalWrite(L, 2);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

// Pushes a view of the library table at index, named name.
void PushView(lua_State* L, int library, const char* name) {
    lua_newtable(L);
    lua_createtable(L, 0, 4);
    lua_pushvalue(L, library);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, WriteToView);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    PushKey(L, kViewNameKey);
    lua_pushstring(L, name);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
}

}  // namespace

int OpenReadOnlyStandardLibraries(lua_State* L) {
    lua_settop(L, 0);
    lua_pushcfunction(L, RawSet);
    lua_setfield(L, LUA_GLOBALSINDEX, "rawset");
    lua_pushcfunction(L, GetMetatable);
    lua_setfield(L, LUA_GLOBALSINDEX, "getmetatable");
    if (lua_getmetatable(L, LUA_GLOBALSINDEX))
        return luaL_error(L, "the globals already have a metatable");
    // 1: the standard names; every named field of the globals moves there,
    // a library table as its view.
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 1);
            continue;
        }
        if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_GLOBALSINDEX)) {
            PushView(L, lua_gettop(L), lua_tostring(L, -2));
            lua_remove(L, -2);
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, 1);
    }
    // Cleared after the walk: a walk may clear only the field it is at.
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    // 2: the globals' metatable.
    lua_createtable(L, 0, 4);
    lua_pushvalue(L, 1);
    lua_setfield(L, 2, "__index");
    lua_pushcfunction(L, WriteGlobal);
    lua_setfield(L, 2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, 2, "__metatable");
    PushKey(L, kStandardNamesKey);
    lua_pushvalue(L, 1);
    lua_rawset(L, 2);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    lua_settop(L, 0);
    return 0;
}

bool SetGlobalsMetatable(lua_State* L, int globals) {
    if (!IsProtectedGlobals(L, globals))
        return false;
    globals = globals > 0 || globals <= LUA_REGISTRYINDEX ? globals : lua_gettop(L) + globals + 1;
    const bool set = lua_istable(L, -1);
    // The standard names ask the script's __index only while it has one.
    PushMetaField(L, globals, kStandardNamesKey);
    if (set) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, globals);
        lua_pushcclosure(L, ReadGlobal, 1);
        lua_setfield(L, -2, "__index");
    } else {
        lua_pushnil(L);
    }
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_getmetatable(L, globals);
    PushKey(L, kHooksKey);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
    return true;
}

void SetStandardGlobal(lua_State* L, const char* name) {
    if (PushMetaField(L, LUA_GLOBALSINDEX, kStandardNamesKey)) {
        lua_insert(L, -2);
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
        return;
    }
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

void PushRawGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isnil(L, -1) || !PushMetaField(L, LUA_GLOBALSINDEX, kStandardNamesKey))
        return;
    // nil, the standard names
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_replace(L, -3);
    lua_pop(L, 1);
}

}  // namespace Yx
