// The attribute templates: a member at a fixed place (ReferenceAttribute), a
// value behind a getter and a setter (AccessorAttribute), a fixed array of
// elements optionally indexed by an enumeration (ArrayAttribute), and an
// owned object of a class named in data (TypedObjectAttribute).
//
// Build them through AttributeDeclarer (attribute_list.h), which takes the
// places from member pointers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "core/array.h"
#include "object/reflection/typed_attribute.h"

namespace Yx {

class RTTIType;

template <class T>
class ReferenceAttribute : public TypedAttribute<T> {
public:
    // offset: bytes from the start of the object.
    ReferenceAttribute(size_t offset, const char* name, bool flag = false) : TypedAttribute<T>(name, flag) {
        this->SetLayout(offset, sizeof(T));
        this->AddFlags(attribute_detail::StructuredValue<T> ? kATTR_Structured : kATTR_Member);
    }

    T* Member(void* object) const { return this->template At<T>(object); }
    const T* Member(const void* object) const { return this->template At<T>(object); }

    T Get(const void* object) const override { return *Member(object); }
    const char* ClassName() const override {
        static const String name = attribute_text::AttributeClassName<T>("ReferenceAttribute");
        return name.CStr();
    }
    void Set(void* object, const T& value) const override { *Member(object) = value; }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

protected:
    friend class Attribute;  // CloneAs
    ReferenceAttribute(const ReferenceAttribute& other) = default;
};

// The getter returns a copy; without a setter the value is read-only in data.
template <class T, class C>
class AccessorAttribute : public TypedAttribute<T> {
public:
    using Getter = T (*)(const C& object);
    using Setter = void (*)(C& object, const T& value);

    AccessorAttribute(Getter getter, Setter setter, const char* name, bool flag = false)
        : TypedAttribute<T>(name, flag), m_get(getter), m_set(setter) {
        this->SetLayout(0, sizeof(T));
        this->AddFlags(kATTR_Accessor);
    }

    T Get(const void* object) const override { return m_get(*static_cast<const C*>(object)); }
    const char* ClassName() const override {
        static const String name = attribute_text::AttributeClassName<T, C>("AccessorAttribute");
        return name.CStr();
    }
    void Set(void* object, const T& value) const override {
        if (m_set != nullptr)
            m_set(*static_cast<C*>(object), value);
    }
    bool IsReadOnly() const override { return m_set == nullptr; }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

protected:
    friend class Attribute;  // CloneAs
    AccessorAttribute(const AccessorAttribute& other) = default;

private:
    Getter m_get;
    Setter m_set;
};

// A member T[count]. Its value is an Array<T> of the elements; setting it
// fills the elements in order and stores every value past the last element
// into the last one (the rule of the text lists). With an index enumeration
// the elements are named by its values in data.
template <class T>
class ArrayAttribute : public TypedAttribute<Array<T>> {
public:
    ArrayAttribute(size_t offset, uint32_t count, const char* name, const std::type_info* indexEnum = nullptr,
                   bool flag = false)
        : TypedAttribute<Array<T>>(name, flag), m_count(count), m_indexEnum(indexEnum) {
        this->SetLayout(offset, sizeof(T) * count);
        this->AddFlags(kATTR_FixedArray);
    }

    uint32_t Count() const { return m_count; }
    const char* ClassName() const override {
        static const String name = attribute_text::AttributeClassName<T>("ArrayAttribute");
        return name.CStr();
    }
    // The enumeration whose values name the elements, or null.
    const std::type_info* IndexEnum() const { return m_indexEnum; }
    T* Elements(void* object) const { return this->template At<T>(object); }
    const T* Elements(const void* object) const { return this->template At<T>(object); }

    Array<T> Get(const void* object) const override {
        Array<T> values;
        values.Append(Elements(object), m_count);
        return values;
    }
    void Set(void* object, const Array<T>& values) const override {
        T* elements = Elements(object);
        for (uint32_t i = 0; i < values.Count() && m_count > 0; ++i)
            elements[i < m_count ? i : m_count - 1] = values[i];
    }
    // Text and compiled data in place, in the fixed-array forms.
    bool WriteText(TextOutputDataStream& stream, const void* object) const override {
        return attribute_text::WriteFixed(stream, Elements(object), m_count);
    }
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        return attribute_text::ReadFixed(stream, Elements(object), m_count, m_indexEnum);
    }
    bool ReadCompiled(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) const override {
        return attribute_text::CompileFixed<T>(stream, data, records, m_count, m_indexEnum);
    }
    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        return attribute_text::ApplyFixed(Elements(object), m_count, data, size, records);
    }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

protected:
    friend class Attribute;  // CloneAs
    ArrayAttribute(const ArrayAttribute& other) = default;

private:
    uint32_t m_count;
    const std::type_info* m_indexEnum;
};

// The name the stance code uses for enumeration-indexed fixed arrays.
template <class T>
using FixedArrayAttribute = ArrayAttribute<T>;

// A member T* that owns an object of T or of a class derived from it; data
// names the class. The owning class deletes the object.
template <class T>
class TypedObjectAttribute : public TypedAttribute<T*> {
public:
    TypedObjectAttribute(size_t offset, const char* name, bool flag = false) : TypedAttribute<T*>(name, flag) {
        this->SetLayout(offset, sizeof(T*));
        this->AddFlags(kATTR_Member);
    }

    // The class every object held here must derive from.
    const RTTIType& BaseType() const { return T::StaticType(); }
    T** Member(void* object) const { return this->template At<T*>(object); }

    T* Get(const void* object) const override { return *this->template At<T*>(object); }
    const char* ClassName() const override {
        static const String name = attribute_text::AttributeClassName<T>("TypedObjectAttribute");
        return name.CStr();
    }
    // Takes ownership of value and deletes the object held before.
    void Set(void* object, T* const& value) const override {
        T** member = Member(object);
        if (*member != value) {
            delete *member;
            *member = value;
        }
    }
    // A value shared through an Any cannot be owned here.
    bool SetAny(void*, const Any&) const override { return false; }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

protected:
    friend class Attribute;  // CloneAs
    TypedObjectAttribute(const TypedObjectAttribute& other) = default;
};

}  // namespace Yx
