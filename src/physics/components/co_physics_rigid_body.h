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
    // Whether the pathing rays count this body.
    bool CountsForPathing() const {
        return m_active && m_pathing && (m_motionFlags & (kMotionNotForPathingA | kMotionNotForPathingB)) == 0;
    }

private:
    bool m_active = true;
    bool m_pathing = true;
    uint32_t m_motionFlags = 0;
};

}  // namespace Yx
