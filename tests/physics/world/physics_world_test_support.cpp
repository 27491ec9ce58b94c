/*
 * Registers CoPhysics with the type system and supplies hooks that read its fields or count calls
 * on it, for a test to install with SetPhysicsComponentHooks.
 */
#include "physics/world/physics_world_test_support.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoPhysics, Component)

namespace test {

// The casts in these hooks are unchecked, so they fit CoPhysics components only.
PhysicsComponentHooks CoPhysicsHooks() {
    PhysicsComponentHooks hooks;
    hooks.materialOverride = [](const Component& c) { return static_cast<const CoPhysics&>(c).materialOverride; };
    hooks.defaultMaterial = [](const Component& c) { return static_cast<const CoPhysics&>(c).defaultMaterial; };
    // The bounds are written even when hasBounds is false, so the return value decides whether
    // they count.
    hooks.localBounds = [](const Component& c, Box3* bounds) {
        *bounds = static_cast<const CoPhysics&>(c).bounds;
        return static_cast<const CoPhysics&>(c).hasBounds;
    };
    hooks.setVelocity = [](Component& c, const vec3&) { ++static_cast<CoPhysics&>(c).velocityCalls; };
    hooks.refreshCharacterTransform = [](Component& c) { ++static_cast<CoPhysics&>(c).characterRefreshes; };
    return hooks;
}

}  // namespace test
}  // namespace Yx
