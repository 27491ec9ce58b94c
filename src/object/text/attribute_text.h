// The text and compiled slots of typed attributes, built on TextValue and
// CompiledValue. TypedAttribute<T> and ArrayAttribute<T> forward their
// slots here.
//
// Reading reads into the value where it is (or a copy that is stored back
// even when reading failed part way), so a record keeps what was read.
#pragma once
#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "object/reflection/attribute.h"
#include "object/reflection/enum_registry.h"
#include "object/text/text_value.h"

namespace Yx {

template <class T>
class TypedAttribute;
template <class T>
struct AttributeTypeVoodoo;

namespace attribute_text {

// Appends a fixed name of the value type T: sized names for numbers, the
// container's name around its elements, the registered name of a reflected
// type, otherwise the type's name in the source without its namespace.
template <class T>
void AppendValueTypeName(String& out) {
    if constexpr (std::is_same_v<T, bool>) {
        out.Append("bool");
    } else if constexpr (std::is_same_v<T, char>) {
        out.Append("char");
    } else if constexpr (std::is_integral_v<T>) {
        static constexpr const char* kBits[] = {"8", "16", "", "32", "", "", "", "64"};
        out.Append(std::is_signed_v<T> ? "int" : "uint");
        out.Append(kBits[sizeof(T) - 1]);
    } else if constexpr (std::is_floating_point_v<T>) {
        out.Append(sizeof(T) <= sizeof(float) ? "float" : "double");
    } else if constexpr (std::is_pointer_v<T>) {
        if constexpr (std::is_const_v<std::remove_pointer_t<T>>)
            out.Append("const ");
        AppendValueTypeName<std::remove_cv_t<std::remove_pointer_t<T>>>(out);
        out.Append("*");
    } else if constexpr (AttributeTypeVoodoo<T>::kKind == 2) {
        out.Append("Array<");
        AppendValueTypeName<typename AttributeTypeVoodoo<T>::Element>(out);
        out.Append(">");
    } else if constexpr (AttributeTypeVoodoo<T>::kKind == 3) {
        out.Append("HashTable<");
        AppendValueTypeName<typename AttributeTypeVoodoo<T>::Key>(out);
        out.Append(",");
        AppendValueTypeName<typename AttributeTypeVoodoo<T>::Value>(out);
        out.Append(">");
    } else {
        out.AppendString(TypeNameOf(typeid(T)));
    }
}

// "<attributeClass><T>" or, with an owner, "<attributeClass><T,Owner>".
template <class T, class Owner = void>
String AttributeClassName(const char* attributeClass) {
    String name(attributeClass);
    name.Append("<");
    AppendValueTypeName<T>(name);
    if constexpr (!std::is_void_v<Owner>) {
        name.Append(",");
        AppendValueTypeName<Owner>(name);
    }
    name.Append(">");
    return name;
}

// The value of a member at a fixed place (kATTR_Member, kATTR_Structured:
// a T at the attribute's offset), or null for one behind accessors.
template <class T>
const T* MemberOf(const TypedAttribute<T>& attribute, const void* object) {
    if ((attribute.Flags() & (kATTR_Member | kATTR_Structured)) == 0)
        return nullptr;
    return reinterpret_cast<const T*>(static_cast<const char*>(object) + attribute.Offset());
}

// Members are written where they are, others through a copy.
template <class T>
bool Write(const TypedAttribute<T>& attribute, TextOutputDataStream& stream, const void* object) {
    if (const T* member = MemberOf(attribute, object))
        return TextValue<T>::Write(stream, *member);
    return TextValue<T>::Write(stream, attribute.Get(object));
}

template <class T>
bool WriteAny(const TypedAttribute<T>& attribute, TextOutputDataStream& stream, const Any& value) {
    const T* held = value.Get<T>();
    if (held == nullptr) {
        stream.ReportError("'%s': the value given is not of the attribute's type", attribute.CStr());
        stream.WriteNull();
        return false;
    }
    return TextValue<T>::Write(stream, *held);
}

// Members are read in place (a pointer member then frees what the read
// replaces, text_value.h). Values behind accessors are read through a copy
// that is set back; a pointer there is read into a new object, which the
// setter takes.
template <class T>
bool Read(const TypedAttribute<T>& attribute, TextInputDataStream& stream, void* object) {
    if (const T* member = MemberOf(attribute, object))
        return TextValue<T>::Read(stream, *const_cast<T*>(member));
    T value{};
    if constexpr (!std::is_pointer_v<T>)
        value = attribute.Get(object);
    const bool ok = TextValue<T>::Read(stream, value);
    if constexpr (std::is_pointer_v<T>) {
        if (!ok && value == nullptr)
            return false;  // nothing read: the held object stays
    }
    attribute.Set(object, value);
    return ok;
}

// The Any takes the value; an object read for a pointer that failed part
// way has no owner and is deleted.
template <class T>
bool ReadAny(const TypedAttribute<T>&, TextInputDataStream& stream, Any& any) {
    T value{};
    if (!TextValue<T>::Read(stream, value)) {
        if constexpr (text_detail::ObjectPointer<T> || text_detail::RecordPointer<T>)
            delete value;
        return false;
    }
    any = Any::Make<T>(std::move(value));
    return !any.IsEmpty();
}

template <class T>
bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) {
    return CompiledValue<T>::Compile(stream, data, records);
}

template <class T>
uint32_t Apply(const TypedAttribute<T>& attribute, void* object, const uint8_t* bytes, uint32_t size,
               const Array<Any>& records) {
    CompiledDataReader reader(bytes, size);
    if (const T* member = MemberOf(attribute, object))
        return CompiledValue<T>::Apply(reader, records, *const_cast<T*>(member)) ? reader.Consumed() : 0;
    T value{};
    if constexpr (!std::is_pointer_v<T>)
        value = attribute.Get(object);
    const bool ok = CompiledValue<T>::Apply(reader, records, value);
    attribute.Set(object, value);
    return ok ? reader.Consumed() : 0;
}

// ---- Fixed arrays (elements[count]), optionally indexed by an enumeration.

// The index a value name of the enumeration gives, checked against count:
// "invalid enum value (name = value, limit count)" otherwise (a name that
// is no value of the enumeration shows -1).
bool ReadEnumIndex(TextInputDataStream& stream, const std::type_info& indexEnum, uint32_t count, uint32_t& index);

// A list in index order.
template <class E>
bool WriteFixed(TextOutputDataStream& stream, const E* elements, uint32_t count) {
    if (!stream.BeginList())
        return false;
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i)
        ok = TextValue<E>::Write(stream, elements[i]) && ok;
    stream.EndList();
    return ok;
}

// Reads the enumeration-keyed form ("{" name "=" value ";" ... "}", only
// the named elements change) when there is an index enumeration and a
// brace, else a list filled from index 0 whose values past the last index
// land on the last element.
template <class E>
bool ReadFixed(TextInputDataStream& stream, E* elements, uint32_t count, const std::type_info* indexEnum) {
    if (indexEnum != nullptr && stream.IsToken(TextInputDataStream::kTOK_OpenBrace)) {
        return text_detail::ReadKeyedItems(stream, [&] {
            uint32_t index;
            if (!ReadEnumIndex(stream, *indexEnum, count, index))
                return false;
            stream.Expect(TextInputDataStream::kTOK_Equals);
            return TextValue<E>::Read(stream, elements[index]);
        });
    }
    return text_detail::ReadListItems(stream, [&](uint32_t i) {
        return count == 0 ? stream.SkipValue() : TextValue<E>::Read(stream, elements[i < count ? i : count - 1]);
    });
}

// Compiled: a flag byte 1, a count and (index, value) pairs from the keyed
// form; a flag byte 0, a count and the values from a list.
template <class E>
bool CompileFixed(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records, uint32_t count,
                  const std::type_info* indexEnum) {
    const auto compileValue = [&] { return CompiledValue<E>::Compile(stream, data, records); };
    if (indexEnum == nullptr || !stream.IsToken(TextInputDataStream::kTOK_OpenBrace))
        return data.Put(uint8_t(0)) && compiled_detail::CompileList(stream, data, compileValue);
    const uint32_t countAt = data.Size() + 1;
    uint32_t n = 0;
    if (!data.Put(uint8_t(1)) || !data.Put(n))
        return false;
    const bool ok = text_detail::ReadKeyedItems(stream, [&] {
        uint32_t index;
        if (!ReadEnumIndex(stream, *indexEnum, count, index))
            return false;
        stream.Expect(TextInputDataStream::kTOK_Equals);
        ++n;
        return data.Put(index) && compileValue();
    });
    data.Patch(countAt, n);
    return ok;
}

template <class E>
uint32_t ApplyFixed(E* elements, uint32_t count, const uint8_t* bytes, uint32_t size, const Array<Any>& records) {
    CompiledDataReader reader(bytes, size);
    uint8_t form;
    uint32_t n;
    if (!reader.Get(form) || form > 1 || !compiled_detail::GetCount(reader, n) || (n > 0 && count == 0))
        return 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t index = i < count ? i : count - 1;
        if (form == 1 && (!reader.Get(index) || index >= count))
            return 0;
        if (!CompiledValue<E>::Apply(reader, records, elements[index]))
            return 0;
    }
    return reader.Consumed();
}

}  // namespace attribute_text

}  // namespace Yx
