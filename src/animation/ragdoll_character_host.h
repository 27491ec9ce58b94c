// RagdollCharacterHost: what a character ragdoll needs of the entity's
// character controller, which lies above animation. The controller
// implements it; the ragdoll finds it on the entity's physics component.
//
// Threading: main thread (the completion step), except the getters marked
// worker-safe.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Entity;

class RagdollCharacterHost {
public:
    virtual ~RagdollCharacterHost() = default;
    // The controller's mass (kg).
    virtual float RagdollHostMass() const = 0;
    // The character's absolute position (world frame).
    virtual vec3 RagdollHostPosition() = 0;
    // The controller's linear velocity (world units per second).
    virtual vec3 RagdollHostVelocity() const = 0;
    // Whether its support state is supported or sliding.
    virtual bool RagdollHostSupportedOrSliding() const = 0;
    // 0 or 1: not ragdolling; other values: the ragdoll drives it.
    virtual int32_t RagdollHostMode() const = 0;
    // Switches the controller's state machine into PhysFalling or
    // PhysKnockedDown.
    virtual void RagdollHostFall() = 0;
    virtual void RagdollHostKnockDown() = 0;

    // The host on entity's physics component, or null.
    static RagdollCharacterHost* Of(const Entity* entity);
};

}  // namespace Yx
