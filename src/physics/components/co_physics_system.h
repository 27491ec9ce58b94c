// CoPhysicsSystem: an abstract physics-component type that the type registry
// holds with one attribute of its own, "WarpTolerance"; nothing creates it.
#pragma once
#include "physics/components/co_physics.h"

namespace Yx {

class CoPhysicsSystem : public CoPhysics {
    YX_RTTI_DECLARE(CoPhysicsSystem)
public:
    static const AttributeList& GetAttributeList();
    float GetWarpTolerance() const { return m_warpTolerance; }

private:
    float m_warpTolerance = 0.0f;
};

}  // namespace Yx
