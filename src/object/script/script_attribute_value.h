// Reflected attribute values as script values, both ways.
//
// Booleans, numbers, String and Name values map to their script forms and
// enumeration values to light userdata carrying the value; every other
// value (vectors, records, arrays) travels as its text-data form. The
// object is the address of the object whose attribute list holds the
// attribute. Main thread.
#pragma once
#include <cstddef>

#include "core/string.h"
#include "object/script/lua_api.h"

namespace Yx {

class Any;
class Attribute;
class RTTIObject;

// The object argument at 1 (an entity also by name) and its attribute named
// by the string at 2; null when either is missing. Raises for an argument
// that is no object.
const Attribute* LuaGetObjectAttribute(lua_State* L, RTTIObject*& object);

// A handler body for (object, name): pushes the attribute through Push, or
// nil when there is none; no value on a wrong argument count.
template <void (*Push)(lua_State* L, const Attribute& attribute, const void* object)>
int PushObjectAttribute(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    RTTIObject* object = nullptr;
    const Attribute* attribute = LuaGetObjectAttribute(L, object);
    if (attribute == nullptr)
        lua_pushnil(L);
    else
        Push(L, *attribute, object);
    return 1;
}

// Pushes the attribute's value of object (one value).
void LuaPushAttributeValue(lua_State* L, const Attribute& attribute, const void* object);
// Sets the attribute of object from the script value at index; false when
// the value does not convert, does not parse or the attribute is read-only.
bool LuaSetAttributeValue(lua_State* L, int index, const Attribute& attribute, void* object);

// The text-data form of a value held by value ("" when it has none).
String AttributeAnyText(const Attribute& attribute, const Any& value);
// The text-data form of the attribute's value of object.
String AttributeValueText(const Attribute& attribute, const void* object);
// Reads the attribute's value of object from its text-data form.
bool SetAttributeFromText(const Attribute& attribute, void* object, const char* text, size_t length);

}  // namespace Yx
