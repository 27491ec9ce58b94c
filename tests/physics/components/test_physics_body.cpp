/*
 * Defines the runtime type information that TestPhysicsBody declares, under CoPhysics.
 */
#include "physics/components/test_physics_body.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(TestPhysicsBody, CoPhysics)

}  // namespace Yx
