// TextureAttributeModifier: the attribute modifier whose value is a texture
// reference (a material's texture slot); written as it stands whenever it
// applies. Holders of bound copies keep render references on the texture.
#pragma once
#include "object/reflection/typed_attribute_modifier.h"
#include "render/device/texture.h"

namespace Yx {

YX_TYPED_ATTRIBUTE_MODIFIER(TextureAttributeModifier, TextureRef)

}  // namespace Yx
