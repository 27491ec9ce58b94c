/*
 * Keeps one process-wide table of function pointers and answers material lookups through it.
 * Installing replaces the whole table, so a null member clears that hook instead of keeping the
 * earlier one.
 */
#include "physics/world/physics_component_hooks.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

PhysicsComponentHooks g_hooks;

}  // namespace

PhysicsComponentHooks SetPhysicsComponentHooks(const PhysicsComponentHooks& hooks) {
    // Copied before the overwrite, so the caller owns the old table by value and can pass it back
    // to restore it.
    const PhysicsComponentHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}
YX_SEAM("SetPhysicsComponentHooks.materialOverride", "physics/world", g_hooks.materialOverride != nullptr);
YX_SEAM("SetPhysicsComponentHooks.defaultMaterial", "physics/world", g_hooks.defaultMaterial != nullptr);
YX_SEAM("SetPhysicsComponentHooks.localBounds", "physics/world", g_hooks.localBounds != nullptr);
YX_SEAM("SetPhysicsComponentHooks.setVelocity", "physics/world", g_hooks.setVelocity != nullptr);
YX_SEAM("SetPhysicsComponentHooks.refreshCharacterTransform", "physics/world",
        g_hooks.refreshCharacterTransform != nullptr);

const PhysicsComponentHooks& GetPhysicsComponentHooks() { return g_hooks; }

// 0 means no override, so a null component, an unfilled hook and a hook returning 0 look alike to
// callers.
int32_t PhysicsMaterialOverride(const Component* physics) {
    return physics != nullptr && g_hooks.materialOverride != nullptr ? g_hooks.materialOverride(*physics) : 0;
}

int32_t PhysicsDefaultMaterial(const Component* physics) {
    return physics != nullptr && g_hooks.defaultMaterial != nullptr ? g_hooks.defaultMaterial(*physics) : 0;
}

}  // namespace Yx
