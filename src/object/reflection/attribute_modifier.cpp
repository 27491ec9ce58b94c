/*
 * Declares which fields of the modifiers are read from data, computes the animation factor from
 * the running time, and registers the enumerator names. The base list holds the shared fields, and
 * each typed modifier adds its own "Value" after those of its template base. CurveFactor only
 * reads the time, so the owner has to advance it through Update first.
 */
#include "object/reflection/attribute_modifier.h"

#include <algorithm>
#include <cmath>

#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/typed_attribute_modifier.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(AttributeModifier, RTTIObject)

const AttributeList& AttributeModifier::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AttributeModifier, RTTIObject>([](AttributeDeclarer<AttributeModifier>& d) {
        // m_time and m_weight are left out, so they are running state and not part of the data.
        d.Member("AttributeName", &AttributeModifier::m_attributeName);
        d.Member("ModifierMode", &AttributeModifier::m_modifierMode);
        d.Member("AnimationMode", &AttributeModifier::m_animationMode);
        d.Member("Curve", &AttributeModifier::m_curve);
        d.Member("Rate", &AttributeModifier::m_rate);
    });
}

// The curve's domain is [0, 1]; Rate is in curve units per second.
float AttributeModifier::CurveFactor() const {
    float t;
    switch (m_animationMode) {
        case kAAM_Once:
            t = std::clamp(m_time, 0.0f, 1.0f);
            break;
        case kAAM_Loop:
            // floor rounds down, so negative times wrap too: 2.25 and -0.75 both give 0.25.
            t = m_time - std::floor(m_time);
            break;
        case kAAM_PingPong: {
            // phase runs over [0, 2) and its second half is mirrored. At time 3.5, floor(1.75) is
            // 1, phase is 1.5 and t is 0.5.
            const float phase = m_time - 2.0f * std::floor(m_time * 0.5f);
            t = phase <= 1.0f ? phase : 2.0f - phase;
            break;
        }
        case kAAM_Constant:
        default:
            // A mode value outside the enumeration also ends here and leaves the value unscaled.
            return 1.0f;
    }
    return m_curve.Evaluate(t);
}

void RegisterAttributeModifierEnums() {
    EnumRegistry::Register("kAMM_Set", kAMM_Set);
    EnumRegistry::Register("kAMM_Add", kAMM_Add);
    EnumRegistry::Register("kAMM_Multiply", kAMM_Multiply);
    EnumRegistry::Register("kAAM_Constant", kAAM_Constant);
    EnumRegistry::Register("kAAM_Once", kAAM_Once);
    EnumRegistry::Register("kAAM_Loop", kAAM_Loop);
    EnumRegistry::Register("kAAM_PingPong", kAAM_PingPong);
}

namespace {
// The comma expression runs the registration during static initialisation; the variable exists
// only to trigger it.
[[maybe_unused]] const bool s_modifierEnumsRegistered = (RegisterAttributeModifierEnums(), true);
}  // namespace

// The typed modifiers register under AttributeModifier (their template base
// has no record) and pair their lists with the template base.
#define YX_DEFINE_TYPED_ATTRIBUTE_MODIFIER(Class)                                     \
    YX_RTTI_DEFINE(Class, AttributeModifier)                                          \
    const AttributeList& Class::GetAttributeList() {                                  \
        static AttributeListHolder holder;                                            \
        return holder.Get<Class, Class::Base>(                                        \
            [](AttributeDeclarer<Class>& d) { d.Member("Value", &Class::m_value); }); \
    }

// Each use gives the class its own static holder, so its list is built on its first
// GetAttributeList call.
YX_DEFINE_TYPED_ATTRIBUTE_MODIFIER(FloatAttributeModifier)
YX_DEFINE_TYPED_ATTRIBUTE_MODIFIER(Vec2AttributeModifier)
YX_DEFINE_TYPED_ATTRIBUTE_MODIFIER(Vec3AttributeModifier)
YX_DEFINE_TYPED_ATTRIBUTE_MODIFIER(Vec4AttributeModifier)
YX_DEFINE_TYPED_ATTRIBUTE_MODIFIER(NameAttributeModifier)
YX_DEFINE_TYPED_ATTRIBUTE_MODIFIER(StringAttributeModifier)
YX_DEFINE_TYPED_ATTRIBUTE_MODIFIER(BoolAttributeModifier)

}  // namespace Yx
