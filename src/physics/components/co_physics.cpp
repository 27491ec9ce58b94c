#include "physics/components/co_physics.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoPhysics, CoTransform)

}  // namespace Yx
