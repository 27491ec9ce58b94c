// TypedAttributeModifier<T>: the attribute modifier whose value is a T, and
// the typed modifiers of the object model (float, vec2, vec3, vec4, Name,
// String, bool).
//
// Numeric values (float and the vectors) animate and blend: the effective
// value is Value scaled by the curve under the animation mode, combined with
// the target's current value under the modifier mode and the blend weight.
// Other values are written as they stand whenever the modifier applies, like
// a texture reference: modes, curve and rate change nothing.
#pragma once
#include <concepts>
#include <new>
#include <type_traits>

#include "core/memory.h"
#include "core/string.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/typed_attribute.h"

namespace Yx {

namespace modifier_detail {
template <class T>
concept Blendable = !std::same_as<T, bool> && requires(const T& a, const T& b, float f) {
    { a + b } -> std::convertible_to<T>;
    { a - b } -> std::convertible_to<T>;
    { a* f } -> std::convertible_to<T>;
};
inline float Lanes(float a, float b) { return a * b; }
inline vec2 Lanes(const vec2& a, const vec2& b) { return {a.x * b.x, a.y * b.y}; }
inline vec3 Lanes(const vec3& a, const vec3& b) { return vec3::Scale(a, b); }
inline vec4 Lanes(const vec4& a, const vec4& b) { return vec4::Scale(a, b); }
template <class T>
T One();
template <>
inline float One<float>() {
    return 1.0f;
}
template <>
inline vec2 One<vec2>() {
    return {1.0f, 1.0f};
}
template <>
inline vec3 One<vec3>() {
    return {1.0f, 1.0f, 1.0f};
}
template <>
inline vec4 One<vec4>() {
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

// Combines current and value under mode with weight w.
template <class T>
T Combine(AttributeModifierMode mode, const T& current, const T& value, float w) {
    switch (mode) {
        case kAMM_Add:
            return current + value * w;
        case kAMM_Multiply:
            return Lanes(current, One<T>() + (value - One<T>()) * w);
        case kAMM_Set:
        default:
            return current + (value - current) * w;
    }
}
}  // namespace modifier_detail

template <class T>
class TypedAttributeModifier : public AttributeModifier {
public:
    static constexpr bool kBlends = modifier_detail::Blendable<T>;

    TypedAttributeModifier() = default;
    TypedAttributeModifier(const TypedAttributeModifier& other) = default;

    const T& Value() const { return m_value; }
    void SetValue(const T& value) { m_value = value; }
    // The attribute Bind found; null on a description.
    const TypedAttribute<T>* BoundAttribute() const { return m_bound; }

    void Update(float dt) override {
        if constexpr (kBlends)
            AdvanceTime(dt);
    }
    void Apply(void* object) const override {
        if (m_bound == nullptr)
            return;
        if constexpr (kBlends) {
            const T value = m_value * CurveFactor();
            m_bound->Set(object, modifier_detail::Combine(ModifierMode(), m_bound->Get(object), value, Weight()));
        } else {
            m_bound->Set(object, m_value);
        }
    }
    // A bound copy of the template type itself (no creating type).
    AttributeModifier* Bind(const AttributeList& list) const override { return BindAs<TypedAttributeModifier>(list); }

protected:
    // A copy of this modifier as a Self (this must be one) bound to the
    // attribute of list named AttributeName, when that attribute holds a T
    // and is writable.
    template <class Self>
    AttributeModifier* BindAs(const AttributeList& list) const {
        const Attribute* found = list.FindByName(AttributeName());
        const auto* typed = dynamic_cast<const TypedAttribute<T>*>(found);
        if (typed == nullptr || typed->IsReadOnly())
            return nullptr;
        void* block = Memory::Alloc(sizeof(Self), alignof(Self) < 16 ? 16 : alignof(Self), kMEMTAG_Attribute);
        if (block == nullptr)
            return nullptr;
        Self* copy = ::new (block) Self(static_cast<const Self&>(*this));
        if constexpr (std::is_same_v<Self, TypedAttributeModifier>)
            copy->SetCreatingType(nullptr);
        copy->m_bound = typed;
        return copy;
    }

    T m_value{};

private:
    const TypedAttribute<T>* m_bound = nullptr;
};

// Declares a typed modifier class whose reflected attributes are those of
// AttributeModifier and "Value".
#define YX_TYPED_ATTRIBUTE_MODIFIER(Class, ValueType)                                                     \
    class Class : public TypedAttributeModifier<ValueType> {                                              \
        YX_RTTI_DECLARE(Class)                                                                            \
    public:                                                                                               \
        using Base = TypedAttributeModifier<ValueType>;                                                   \
        static const AttributeList& GetAttributeList();                                                   \
        AttributeModifier* Bind(const AttributeList& list) const override { return BindAs<Class>(list); } \
    };

YX_TYPED_ATTRIBUTE_MODIFIER(FloatAttributeModifier, float)
YX_TYPED_ATTRIBUTE_MODIFIER(Vec2AttributeModifier, vec2)
YX_TYPED_ATTRIBUTE_MODIFIER(Vec3AttributeModifier, vec3)
YX_TYPED_ATTRIBUTE_MODIFIER(Vec4AttributeModifier, vec4)
YX_TYPED_ATTRIBUTE_MODIFIER(NameAttributeModifier, Name)
YX_TYPED_ATTRIBUTE_MODIFIER(StringAttributeModifier, String)
YX_TYPED_ATTRIBUTE_MODIFIER(BoolAttributeModifier, bool)

}  // namespace Yx
