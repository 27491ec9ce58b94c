// TypedAttribute<T>: an attribute whose value is a T, and the value kinds.
#pragma once
#include <concepts>
#include <type_traits>
#include <typeinfo>

#include "object/reflection/any.h"
#include "object/reflection/attribute.h"
#include "object/text/attribute_text.h"

namespace Yx {

template <typename T>
class Array;
template <class K, class V, class H, class E>
class HashTable;

// The kind of a value type, which the text format dispatches on: 0 a single
// value (numbers, enumerations, records), 2 an Array, 3 a HashTable.
template <class T>
struct AttributeTypeVoodoo {
    static constexpr int kKind = 0;
};
template <class T>
struct AttributeTypeVoodoo<Array<T>> {
    static constexpr int kKind = 2;
    using Element = T;
};
template <class K, class V, class H, class E>
struct AttributeTypeVoodoo<HashTable<K, V, H, E>> {
    static constexpr int kKind = 3;
    using Key = K;
    using Value = V;
};

namespace attribute_detail {
// A reflected record held by value (it has its own attribute list).
template <class T>
concept StructuredValue = !std::is_pointer_v<T> && requires {
    T::GetAttributeList();
};
}  // namespace attribute_detail

template <class T>
class TypedAttribute : public Attribute {
public:
    using ValueT = T;
    static constexpr int kKind = AttributeTypeVoodoo<T>::kKind;

    explicit TypedAttribute(const char* name, bool flag = false) : Attribute(name, flag) { AddFlags(kATTR_Typed); }

    // A copy of the value.
    virtual T Get(const void* object) const = 0;
    // The value becomes a copy of value (nothing happens when read-only).
    virtual void Set(void* object, const T& value) const = 0;

    const char* ClassName() const override {
        static const String name = attribute_text::AttributeClassName<T>("TypedAttribute");
        return name.CStr();
    }
    const std::type_info& ValueType() const override { return typeid(T); }
    Any GetAny(const void* object) const override { return Any::Make<T>(Get(object)); }
    bool SetAny(void* object, const Any& value) const override {
        if (IsReadOnly() || !value.IsExactly<T>())
            return false;
        Set(object, *value.Get<T>());
        return true;
    }
    bool IsDefault(const void* object) const override {
        if constexpr (std::equality_comparable<T>) {
            if (Default().template IsExactly<T>())
                return Get(object) == *Default().template Get<T>();
        }
        return false;
    }
    void SetValue(void* object, const void* value) const override { Set(object, *static_cast<const T*>(value)); }

    // Text and compiled data: the value kind's TextValue / CompiledValue.
    bool WriteAnyText(TextOutputDataStream& stream, const Any& value) const override {
        return attribute_text::WriteAny(*this, stream, value);
    }
    bool WriteText(TextOutputDataStream& stream, const void* object) const override {
        return attribute_text::Write(*this, stream, object);
    }
    bool ReadAnyText(TextInputDataStream& stream, Any& value) const override {
        return attribute_text::ReadAny(*this, stream, value);
    }
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        return attribute_text::Read(*this, stream, object);
    }
    bool ReadCompiled(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) const override {
        return attribute_text::Compile<T>(stream, data, records);
    }
    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        return attribute_text::Apply(*this, object, data, size, records);
    }

protected:
    TypedAttribute(const TypedAttribute& other) = default;
};

}  // namespace Yx
