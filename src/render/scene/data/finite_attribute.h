// Attributes of the render settings records whose numbers must stay finite:
// a NaN or an infinity from text data, compiled data or a settings-override
// modifier would become a NaN shader constant or a division by zero in the
// passes. Such a value is refused and the field keeps what it held; text
// data also gets a log line naming the attribute. Finite values are taken as
// they are (no range is assumed).
//
// Declare them with the helpers at the end, in place of Member / Accessor.
#pragma once
#include <cmath>

#include "core/range.h"
#include "core/trace.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/reflection/attribute_list.h"

namespace Yx {

inline bool IsFiniteValue(float v) { return std::isfinite(v); }
inline bool IsFiniteValue(const vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
inline bool IsFiniteValue(const vec3& v) { return IsFinite(v); }
inline bool IsFiniteValue(const vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}
inline bool IsFiniteValue(const Range<float>& r) { return std::isfinite(r.min) && std::isfinite(r.max); }

namespace finite_detail {
void ReportRefused(const char* attribute);

// Reads a copy of the attribute's value and stores it only when it reads
// whole and finite (Set refuses the rest quietly).
template <class T, class A>
bool ReadFinite(const A& attribute, TextInputDataStream& stream, void* object) {
    T value = attribute.Get(object);
    if (!TextValue<T>::Read(stream, value))
        return false;
    if (!IsFiniteValue(value))
        ReportRefused(attribute.CStr());
    attribute.Set(object, value);
    return true;
}

template <class T, class A>
uint32_t ApplyFinite(const A& attribute, void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) {
    CompiledDataReader reader(data, size);
    T value = attribute.Get(object);
    if (!CompiledValue<T>::Apply(reader, records, value))
        return 0;
    attribute.Set(object, value);
    return reader.Consumed();
}
}  // namespace finite_detail

// A member or accessor attribute (Base) whose value must stay finite:
// Set refuses what is not (the modifiers' path), the text and compiled
// readers too (text with a log line).
template <class Base>
class FiniteAttribute : public Base {
public:
    using T = typename Base::ValueT;
    using Base::Base;

    void Set(void* object, const T& value) const override {
        if (IsFiniteValue(value))
            Base::Set(object, value);
    }
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        return finite_detail::ReadFinite<T>(*this, stream, object);
    }
    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        return finite_detail::ApplyFinite<T>(*this, object, data, size, records);
    }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

protected:
    friend class Attribute;  // CloneAs
    FiniteAttribute(const FiniteAttribute& other) = default;
};

template <class T>
using FiniteMemberAttribute = FiniteAttribute<ReferenceAttribute<T>>;
template <class T, class C>
using FiniteAccessorAttribute = FiniteAttribute<AccessorAttribute<T, C>>;

// d.Member for a number that must stay finite.
template <class C, class T, class B>
FiniteMemberAttribute<T>& FiniteMember(AttributeDeclarer<C>& d, const char* name, T B::*member) {
    return d.Add(new FiniteMemberAttribute<T>(MemberOffset<C>(member), name));
}

// d.Accessor for a number that must stay finite.
template <class T, class C>
FiniteAccessorAttribute<T, C>& FiniteAccessor(AttributeDeclarer<C>& d, const char* name,
                                              typename AccessorAttribute<T, C>::Getter getter,
                                              typename AccessorAttribute<T, C>::Setter setter) {
    return d.Add(new FiniteAccessorAttribute<T, C>(getter, setter, name));
}

}  // namespace Yx
