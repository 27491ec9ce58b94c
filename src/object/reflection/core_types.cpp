/*
 * Makes sure the type records of the two reflection roots and the attribute modifiers exist, then
 * registers the modifiers' enumerations.
 */
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/reflection/typed_attribute_modifier.h"

namespace Yx {

void RegisterCoreTypes() {
    // The lambda initialises a static, so its body runs on the first call and later calls skip it.
    static const bool registered = [] {
        Object::StaticType();
        RTTIObject::StaticType();
        AttributeModifier::StaticType();
        FloatAttributeModifier::StaticType();
        Vec2AttributeModifier::StaticType();
        Vec3AttributeModifier::StaticType();
        Vec4AttributeModifier::StaticType();
        NameAttributeModifier::StaticType();
        StringAttributeModifier::StaticType();
        BoolAttributeModifier::StaticType();
        RegisterAttributeModifierEnums();
        return true;
    }();
    (void)registered;
}

}  // namespace Yx
