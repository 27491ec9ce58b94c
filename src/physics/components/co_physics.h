// CoPhysics: an entity's physical body. The physics components build it out
// (bodies, filters, velocities); so far it carries what navigation reads: the
// collision radius, which a mover's width falls back to.
//
// Threading: main thread only.
#pragma once
#include "object/entity/co_transform.h"

namespace Yx {

class CoPhysics : public CoTransform {
    YX_RTTI_DECLARE(CoPhysics)
public:
    float GetCollisionRadius() const { return m_collisionRadius; }
    void SetCollisionRadius(float radius) { m_collisionRadius = radius; }

private:
    float m_collisionRadius = 0.0f;
};

}  // namespace Yx
