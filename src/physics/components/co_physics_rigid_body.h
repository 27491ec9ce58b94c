// CoPhysicsRigidBody: an entity's rigid body. The physics components build
// it out; so far it carries what the terrain graph's preparation reads:
// whether the body is active, whether it takes part in pathing, and its
// motion flags, two of which keep it out of pathing.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "physics/components/co_physics.h"

namespace Yx {

class CoPhysicsRigidBody : public CoPhysics {
    YX_RTTI_DECLARE(CoPhysicsRigidBody)
public:
    // Motion flags that keep a body out of the pathing rays.
    static constexpr uint32_t kMotionNotForPathingA = 1u << 0;
    static constexpr uint32_t kMotionNotForPathingB = 1u << 1;

    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    bool TakesPartInPathing() const { return m_pathing; }
    void SetTakesPartInPathing(bool pathing) { m_pathing = pathing; }
    uint32_t GetMotionFlags() const { return m_motionFlags; }
    void SetMotionFlags(uint32_t flags) { m_motionFlags = flags; }
    // Until the body itself is built the component has none: the pushes,
    // the pull and the world operations do nothing.
    void SetMass(float mass) override { m_mass = mass; }
    float GetMass() const override { return m_mass; }
    bool AddToWorld(KitPhysicsWorld* world, void* batch, uint32_t flags) override { return false; }
    void RemoveFromWorld(void* batch) override {}
    void PullBodyState() override {}
    void PushTransform(uint32_t bits, const vec3& position, const quat& rotation) override {}
    void PushVelocity(const vec3& velocity) override {}
    void PushAngularVelocity(const vec3& velocity) override {}
    void PushLinearImpulse(const vec3& impulse) override {}
    void PushAngularImpulse(const vec3& impulse) override {}
    void PushCollisionFilter() override {}
    void GetLocalAabb(Box3& out) const override { out = Box3{}; }
    bool HasBody() const override { return false; }

    // Whether the pathing rays count this body.
    bool CountsForPathing() const {
        return m_active && m_pathing && (m_motionFlags & (kMotionNotForPathingA | kMotionNotForPathingB)) == 0;
    }

private:
    bool m_active = true;
    bool m_pathing = true;
    uint32_t m_motionFlags = 0;
    float m_mass = 0.0f;
};

}  // namespace Yx
