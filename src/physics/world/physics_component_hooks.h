// What the world's queries read of an entity's physics component. The
// components library sits above this one, so it fills these hooks at
// start-up; until then (and for members left null) a component has no
// material override, no default material and no bounds, and velocity and
// transform refreshes do nothing.
//
// Threading: installed on the main thread before any world exists; the
// material hooks are read on workers too and must only read.
#pragma once
#include <cstdint>

#include "core/box3.h"

namespace Yx {

class Component;

struct PhysicsComponentHooks {
    // Non-zero: the material every hit on the component's bodies reports.
    int32_t (*materialOverride)(const Component& physics) = nullptr;
    // The material of a hit whose shape carries none.
    int32_t (*defaultMaterial)(const Component& physics) = nullptr;
    // The component's bounds in its entity's frame; false without any.
    bool (*localBounds)(const Component& physics, Box3* bounds) = nullptr;
    void (*setVelocity)(Component& physics, const vec3& velocity) = nullptr;
    // A character controller's transform taken again from its body.
    void (*refreshCharacterTransform)(Component& physics) = nullptr;
};

// Installs hooks (null members: the defaults); answers the previous ones.
PhysicsComponentHooks SetPhysicsComponentHooks(const PhysicsComponentHooks& hooks);
const PhysicsComponentHooks& GetPhysicsComponentHooks();

// The hooks' answers for an entity's physics component (null: none).
int32_t PhysicsMaterialOverride(const Component* physics);
int32_t PhysicsDefaultMaterial(const Component* physics);

}  // namespace Yx
