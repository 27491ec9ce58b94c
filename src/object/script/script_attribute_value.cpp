/*
 * Moves reflected attribute values between C++ objects and the script stack, choosing the script
 * form by the attribute's value type. Both directions test booleans first, then registered
 * enumerations, arithmetic types, String and Name, and leave what remains to the text streams.
 * Reading pushes exactly one value on every path. Writing answers false instead of raising when
 * the script value has the wrong type, and enumerations are written through their text names.
 */
#include "object/script/script_attribute_value.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <typeinfo>

#include "core/name.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_type.h"
#include "object/script/script_args.h"
#include "object/script/script_object_args.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {
namespace {

// A number for an integral target: truncated toward zero, clamped, NaN 0;
// for a float, clamped to its range.
template <class T>
T NumberAs(lua_Number value) {
    if constexpr (std::is_same_v<T, float>) {
        return LuaNumberToFloat(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        if (!(value == value))
            return 0;
        if (value <= static_cast<lua_Number>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        // The maximum of int64_t rounds up to 2^63 as a double, which no longer fits the type.
        // Testing with >= catches that value too, so the cast below only sees numbers in range.
        // For uint8_t, 300 gives 255 and -5 gives 0.
        if (value >= static_cast<lua_Number>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(value);
    }
}

// Calls visit with a null T* for the arithmetic type whose identity is type;
// false when it is none of them.
template <class Visit>
bool WithNumberType(const std::type_info& type, Visit&& visit) {
    // The null pointer only carries the type to the visitor and must not be read through. The
    // comma makes a matching arm true whatever visit does, and the || chain stops there, so visit
    // runs at most once.
    return (type == typeid(float) && (visit(static_cast<float*>(nullptr)), true)) ||
           (type == typeid(double) && (visit(static_cast<double*>(nullptr)), true)) ||
           (type == typeid(int32_t) && (visit(static_cast<int32_t*>(nullptr)), true)) ||
           (type == typeid(uint32_t) && (visit(static_cast<uint32_t*>(nullptr)), true)) ||
           (type == typeid(int64_t) && (visit(static_cast<int64_t*>(nullptr)), true)) ||
           (type == typeid(uint64_t) && (visit(static_cast<uint64_t*>(nullptr)), true)) ||
           (type == typeid(int16_t) && (visit(static_cast<int16_t*>(nullptr)), true)) ||
           (type == typeid(uint16_t) && (visit(static_cast<uint16_t*>(nullptr)), true)) ||
           (type == typeid(int8_t) && (visit(static_cast<int8_t*>(nullptr)), true)) ||
           (type == typeid(uint8_t) && (visit(static_cast<uint8_t*>(nullptr)), true));
}

// An enumeration without registered names is not recognised here and is handled by its text form.
bool IsEnum(const std::type_info& type) { return EnumRegistry::FindNamesByValue(type) != nullptr; }

// Text forms end with the writer's separator; a script wants the value.
void TrimSeparators(String& text) {
    // Only the end is cut: "1, 2, " becomes "1, 2", with the inner separator kept.
    uint32_t length = text.Length();
    while (length > 0) {
        const char c = text.CStr()[length - 1];
        if (c != ' ' && c != ',' && c != ';' && c != '\n' && c != '\t')
            break;
        --length;
    }
    if (length != text.Length())
        text = String(text.CStr(), static_cast<int>(length));
}

}  // namespace

const Attribute* LuaGetObjectAttribute(lua_State* L, RTTIObject*& object) {
    object = LuaGetRTTIObject(L, 1, nullptr);
    return object != nullptr ? object->GetType().GetAttributeList().FindByName(LuaToString(L, 2)) : nullptr;
}

String AttributeAnyText(const Attribute& attribute, const Any& value) {
    if (value.IsEmpty())
        return String();
    TextOutputDataStream stream;
    // A value that cannot be written gives the same "" as an empty one, so callers cannot tell the
    // two apart.
    if (!attribute.WriteAnyText(stream, value))
        return String();
    String text = stream.TakeText();
    TrimSeparators(text);
    return text;
}

String AttributeValueText(const Attribute& attribute, const void* object) {
    return AttributeAnyText(attribute, attribute.GetAny(object));
}

bool SetAttributeFromText(const Attribute& attribute, void* object, const char* text, size_t length) {
    // Repeated here because this function can be called without going through
    // LuaSetAttributeValue.
    if (attribute.IsReadOnly())
        return false;
    TextInputDataStream stream(text, length);
    return attribute.ReadText(stream, object);
}

void LuaPushAttributeValue(lua_State* L, const Attribute& attribute, const void* object) {
    const Any value = attribute.GetAny(object);
    const std::type_info& type = attribute.ValueType();
    if (const bool* flag = value.Get<bool>()) {
        lua_pushboolean(L, *flag);
        return;
    }
    if (IsEnum(type)) {
        int32_t number = 0;
        // When the value does not read as an int32_t, control falls through to the text form at
        // the end, since an enumeration's type matches none of the arithmetic types, String or
        // Name.
        if (value.Read(number)) {
            LuaPushIntOrPointer(L, number);
            return;
        }
    }
    if (WithNumberType(type, [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            const T* number = value.Get<T>();
            // Something must be pushed even without a number, because the type has matched and the
            // function returns right after.
            lua_pushnumber(L, number != nullptr ? static_cast<lua_Number>(*number) : 0);
        }))
        return;
    if (const String* text = value.Get<String>()) {
        lua_pushlstring(L, text->CStr(), text->Length());
        return;
    }
    if (const Name* name = value.Get<Name>()) {
        lua_pushlstring(L, name->CStr(), name->Length());
        return;
    }
    // Also reached by a value that holds nothing, which pushes "", so PushObjectAttribute can
    // count on one result.
    const String text = AttributeAnyText(attribute, value);
    lua_pushlstring(L, text.CStr(), text.Length());
}

bool LuaSetAttributeValue(lua_State* L, int index, const Attribute& attribute, void* object) {
    if (attribute.IsReadOnly())
        return false;
    const std::type_info& type = attribute.ValueType();
    const int scriptType = lua_type(L, index);
    // Only a real boolean is accepted. Script truth is not applied, so the number 1 or nil is
    // refused.
    if (type == typeid(bool))
        return scriptType == LUA_TBOOLEAN && attribute.SetAny(object, Any::Make(lua_toboolean(L, index) != 0));
    if (IsEnum(type)) {
        // Through the value's name, so the enumeration's own reader checks it.
        if (scriptType != LUA_TLIGHTUSERDATA && scriptType != LUA_TNUMBER && scriptType != LUA_TSTRING)
            return false;
        // Only a string is read as a name directly. A number or light userdata is looked up by its
        // integer, so 2.9 finds the name of value 2, and an integer without a name is refused
        // below.
        const char* name = scriptType == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
        if (name == nullptr) {
            const Name* found = EnumRegistry::FindName(type, LuaToIntOrPointer(L, index));
            name = found != nullptr ? found->CStr() : nullptr;
        }
        return name != nullptr && SetAttributeFromText(attribute, object, name, String::TextLength(name));
    }
    bool set = false;
    // The return value says only that the type is arithmetic, while set holds the outcome. A
    // script string for a number attribute therefore ends here with false, even "5", and never
    // reaches the text reader.
    if (WithNumberType(type, [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            set = scriptType == LUA_TNUMBER && attribute.SetAny(object, Any::Make(NumberAs<T>(lua_tonumber(L, index))));
        }))
        return set;
    // From here on a string is required, so a number is not converted for a String attribute.
    if (scriptType != LUA_TSTRING)
        return false;
    size_t length = 0;
    // The explicit length keeps text after an embedded zero byte, which a terminator search would
    // drop.
    const char* text = lua_tolstring(L, index, &length);
    if (type == typeid(String))
        return attribute.SetAny(object, Any::Make(String(text, static_cast<int>(length))));
    if (type == typeid(Name))
        return attribute.SetAny(object, Any::Make(Name::Intern(text, static_cast<int32_t>(length))));
    return SetAttributeFromText(attribute, object, text, length);
}

}  // namespace Yx
