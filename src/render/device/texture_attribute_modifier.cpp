/*
 * Registers TextureAttributeModifier with the reflection system and exposes its texture reference
 * as the attribute "Value", through a list holder that is static and so shared by every call.
 */
#include "render/device/texture_attribute_modifier.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(TextureAttributeModifier, AttributeModifier)

const AttributeList& TextureAttributeModifier::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TextureAttributeModifier, TextureAttributeModifier::Base>(
        [](AttributeDeclarer<TextureAttributeModifier>& d) { d.Member("Value", &TextureAttributeModifier::m_value); });
}

}  // namespace Yx
