/*
 * Lets scripts read, write and list object attributes as text, register entities for debug
 * display, switch debug groups and log handle table use. Apart from TestSegFault, the handlers
 * written here compare the exact argument count first and return 0, the number of Lua results, on
 * a mismatch. SetAttribute resolves the object and attribute itself, while the two attribute
 * getters are push functions handed to PushObjectAttribute as template arguments. The
 * registrations at the end bind it all to names in the debug namespace.
 */
#include "object/script/script_lib_debug.h"

#include "core/process_end.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/debug_entity_registry.h"
#include "object/entity/entity_handle.h"
#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/script/script_args.h"
#include "object/script/script_attribute_value.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/text/object_text.h"

namespace Yx {
namespace {

// Expects the table on top of the stack. The pushed string moves it to -2, and lua_setfield pops
// the string, so the table is on top again for the next field.
void SetField(lua_State* L, const char* key, const String& text) {
    lua_pushlstring(L, text.CStr(), text.Length());
    lua_setfield(L, -2, key);
}

void SetTextOrNil(lua_State* L, const char* key, const Attribute& attribute, const Any& value) {
    // The key is simply left out: reading an absent key of a Lua table yields nil.
    if (value.IsEmpty())
        return;
    SetField(L, key, AttributeAnyText(attribute, value));
}

void PushValueText(lua_State* L, const Attribute& attribute, const void* object) {
    const String text = AttributeValueText(attribute, object);
    lua_pushlstring(L, text.CStr(), text.Length());
}

int SetAttribute(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    RTTIObject* object = nullptr;
    const Attribute* attribute = LuaGetObjectAttribute(L, object);
    size_t length = 0;
    // Testing the type first limits the value to strings and numbers; lua_tolstring turns the
    // number 5 into "5". A boolean, table or nil leaves text null and the answer becomes false.
    const char* text =
        lua_type(L, 3) == LUA_TSTRING || lua_type(L, 3) == LUA_TNUMBER ? lua_tolstring(L, 3, &length) : nullptr;
    // The order of the tests keeps a missing attribute or text from reaching SetAttributeFromText;
    // either one answers false, not nil.
    lua_pushboolean(L,
                    attribute != nullptr && text != nullptr && SetAttributeFromText(*attribute, object, text, length));
    return 1;
}

int ListAttributes(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RTTIObject* object = LuaGetRTTIObject(L, 1, nullptr);
    if (object == nullptr)
        return 0;
    const RTTIType& type = object->GetType();
    for (const Attribute* attribute : type.GetAttributeList())
        Trace::Printf(TT_Lua, TL_Info, "%s.%s = %s", type.CStr(), attribute->CStr(),
                      AttributeValueText(*attribute, object).CStr());
    return 0;
}

// The object goes unused because metadata belongs to the attribute, but the parameter must stay so
// that the signature matches PushValueText and fits PushObjectAttribute.
void PushMetadata(lua_State* L, const Attribute& attribute, const void*) {
    lua_newtable(L);
    SetField(L, "Name", String(attribute.CStr()));
    SetField(L, "Type", TypeNameOf(attribute.ValueType()));
    SetField(L, "Description", attribute.Description());
    SetField(L, "Hint", attribute.Hint());
    // Unlike Description and Hint, these three keys exist only when the attribute has such a
    // value.
    SetTextOrNil(L, "Default", attribute, attribute.Default());
    SetTextOrNil(L, "Minimum", attribute, attribute.Minimum());
    SetTextOrNil(L, "Maximum", attribute, attribute.Maximum());
    lua_pushnumber(L, attribute.Flags());
    lua_setfield(L, -2, "Flags");
    lua_pushboolean(L, attribute.IsReadOnly());
    lua_setfield(L, -2, "ReadOnly");
}

// With Apply as a template argument, each registry call becomes a plain Lua function of its own.
// The script gets no value, whether or not an entity was found.
template <void (*Apply)(const Entity* entity)>
int WithEntity(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (const Entity* entity = LuaGetEntity(L, 1))
        Apply(entity);
    return 0;
}

int SetGroupEnabled(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    DebugEntityRegistry::SetGroupEnabled(LuaToIntOrPointer(L, 1), LuaToBool(L, 2));
    return 0;
}

int GetGroupEnabled(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    lua_pushboolean(L, DebugEntityRegistry::IsGroupEnabled(LuaToIntOrPointer(L, 1)));
    return 1;
}

int DumpEntityHandles(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    for (uint32_t table = 0; table < EntityHandleTable::kTableCount; ++table)
        Trace::Printf(TT_Lua, TL_Info, "entity handle table %u: %u of %u slots used", table,
                      EntityHandleTable::UsedCount(table), EntityHandleTable::SlotCount(table));
    return 0;
}

// The crash test of scripts: a logged end with code 1 through the
// process-end path, never a memory fault, so that the engine's threads stop
// before the exit routines run. Any arguments.
int TestSegFault(lua_State*) { EndProcessNow(1, "debug.TestSegFault: a script ended the process"); }

}  // namespace

YX_SCRIPT_FUNCTION(debug, "RegisterEntity", WithEntity<DebugEntityRegistry::RegisterEntity>)
YX_SCRIPT_FUNCTION(debug, "DeregisterEntity", WithEntity<DebugEntityRegistry::UnregisterEntity>)
YX_SCRIPT_FUNCTION(debug, "DebugEntity_SetGroupEnabled", SetGroupEnabled)
YX_SCRIPT_FUNCTION(debug, "DebugEntity_GetGroupEnabled", GetGroupEnabled)
YX_SCRIPT_FUNCTION(debug, "SetAttribute", SetAttribute)
YX_SCRIPT_FUNCTION(debug, "GetAttribute", PushObjectAttribute<PushValueText>)
YX_SCRIPT_FUNCTION(debug, "ListAttributes", ListAttributes)
YX_SCRIPT_FUNCTION(debug, "GetAttributeMetadata", PushObjectAttribute<PushMetadata>)
YX_SCRIPT_FUNCTION(debug, "DumpEntityHandles", DumpEntityHandles)
YX_SCRIPT_FUNCTION(debug, "TestSegFault", TestSegFault)

}  // namespace Yx
