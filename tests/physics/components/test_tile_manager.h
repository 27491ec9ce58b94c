// A tile manager without tiles whose broad phase is the box
// (-10, -10, -10)-(10, 10, 10), for the physics component tests.
#pragma once

#include "physics/world/physics_world_seams.h"

namespace Yx::test {

class TestTileManager : public PhysicsTileManager {
public:
    void GetGrid(float* ox, float* oz, float* sx, float* sz, float* cx, float* cz) const override {
        *ox = *oz = 0.0f;
        *sx = *sz = *cx = *cz = 1.0f;
    }
    PhysicsTerrainTile* GetTileObject(int32_t, int32_t) const override { return nullptr; }
    bool IsInsideBroadphase(const Box3& box, float margin) const override {
        return BoxInside(Box3(vec3(-10, -10, -10), vec3(10, 10, 10)), box, margin);
    }
};

}  // namespace Yx::test
