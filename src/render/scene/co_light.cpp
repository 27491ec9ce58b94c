#include "render/scene/co_light.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoLight, Component)
YX_RTTI_DEFINE(CoPointLight, CoLight)
YX_RTTI_DEFINE(CoProjectedLight, CoLight)

}  // namespace Yx
