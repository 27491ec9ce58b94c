// LuaTableRef: a registry reference to a script table and typed reads of its
// fields, for C++ code that reads configuration and data tables.
//
// Reads are raw (a metatable of the script's never runs) and never raise.
// A field of the wrong type (a table where a boolean belongs, a number out
// of an int's range, NaN) keeps the getter's default and is logged as a
// warning naming the key, the value's type and the default kept; an absent
// (nil) field is no error.
// With the track flag set, every getter by key sets the key to nil after
// reading it (a raw set), so each key is consumed by its first read and a
// second read yields the default; reads by index are never tracked. A
// reference of -1 (the value was no table) answers every getter with its
// default.
//
// Ownership: the reference is released by the destructor, which must run
// before the state closes. Main thread of the state.
#pragma once
#include <cstdint>

#include "core/string.h"

struct lua_State;

namespace Yx {

class LuaTableRef {
public:
    // References the value on top of the stack when it is a table; pops the
    // value either way. The track flag starts off.
    explicit LuaTableRef(lua_State* L);
    // Adopts a registry reference (from RefSubTable, say); -1 for none.
    LuaTableRef(lua_State* L, int reference) : m_state(L), m_ref(reference) {}
    LuaTableRef(LuaTableRef&& other) noexcept;
    LuaTableRef& operator=(LuaTableRef&& other) noexcept;
    LuaTableRef(const LuaTableRef&) = delete;
    LuaTableRef& operator=(const LuaTableRef&) = delete;
    ~LuaTableRef() { Release(); }

    // A reference to the global table name, or -1 when it is no table. Its
    // keys are logged as "name.key" (only "key" for "_G").
    static LuaTableRef FromGlobal(lua_State* L, const char* name);

    int Reference() const { return m_ref; }
    bool IsValid() const { return m_ref != -1; }
    bool Track() const { return m_track; }
    void SetTrack(bool track) { m_track = track; }
    // Drops the registry reference; the reference becomes -1.
    void Release();

    // A boolean; else the default.
    bool GetBool(const char* key, bool defaultValue);
    // A number (numeric strings convert; past the float's range it
    // saturates), not NaN; else the default.
    float GetFloat(const char* key, float defaultValue);
    // A number (numeric strings convert) within the int's range, truncated
    // toward zero; else the default.
    int GetInt(const char* key, int defaultValue);
    // GetInt's number or a light userdata's integer; else the default.
    int GetIntOrEnum(const char* key, int defaultValue);
    // The text of a string or number field, else "".
    String GetString(const char* key);
    // A new registry reference to a table field, else -1 (the caller owns it).
    int RefSubTable(const char* key);

    // By array index (1-based), untracked.
    String GetStringAt(int index);
    int GetIntAt(int index, int defaultValue = 0);
    // A number, else the default (no string conversion).
    float GetNumberAt(int index, float defaultValue);
    // A number (truncated) or a light userdata's integer; else the default.
    int GetIntOrEnumAt(int index, int defaultValue);
    int RefSubTableAt(int index);

    // Walks the string keys still in the table (those no tracked read has
    // consumed) and answers how many there are; reports nothing.
    uint32_t ValidateKeys();

private:
    // Pushes the referenced table (false, nothing pushed, when there is none).
    bool PushTable();
    // Pushes the field's value (false, nothing pushed, when there is no table).
    bool PushField(const char* key);
    bool PushElement(int index);
    // Pops the value and, when tracking, clears the key.
    void FinishField(const char* key);
    String TopAsString();
    int TopAsTableRef();
    // The number on top as an int, false (logged) when it is out of range.
    bool TopAsInt(const char* key, int defaultValue, int& out);
    // Logs that key's value on top is not what was expected; defaultText is
    // what the getter answers instead.
    void ReportWrongType(const char* key, const char* expected, const char* defaultText);

    lua_State* m_state;
    int m_ref;
    bool m_track = false;
    String m_name;  // the global the table came from, for the log
};

}  // namespace Yx
