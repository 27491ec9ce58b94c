// A stand-in for the components library's physics component, whose family
// fills an entity's physics slot (directly below Component, so it has no
// transform of its own), and hooks that read its fields.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "object/entity/component.h"
#include "physics/world/physics_component_hooks.h"

namespace Yx {

class CoPhysics : public Component {
    YX_RTTI_DECLARE(CoPhysics)
public:
    int32_t materialOverride = 0;
    int32_t defaultMaterial = 0;
    Box3 bounds;
    bool hasBounds = false;
    int velocityCalls = 0;
    int characterRefreshes = 0;
};

namespace test {

// The world box of the tests' kit worlds.
inline const Box3 kWorldBox(vec3(-100, -100, -100), vec3(100, 100, 100));

// Hooks over CoPhysics's fields.
PhysicsComponentHooks CoPhysicsHooks();

}  // namespace test
}  // namespace Yx
