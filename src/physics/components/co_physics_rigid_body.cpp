#include "physics/components/co_physics_rigid_body.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoPhysicsRigidBody, CoPhysics)

}  // namespace Yx
