// The ground and ray queries the effects make of a simulation world's
// physics world: an effect component pinned to the ground and the decals'
// placement. The default answers from the world's KitPhysicsWorld; tests
// put a ground of their own in its place.
//
// Lock-step: the queries only read the physics world. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

struct EffectGroundQueries {
    // The ground height under at in world (by index); false, height left
    // alone, where there is none.
    bool (*groundHeight)(int32_t world, const vec3& at, float& height) = nullptr;
    // The same with the surface normal.
    bool (*groundHeightAndNormal)(int32_t world, const vec3& at, float& height, vec3& normal) = nullptr;
    // The first hit of the segment from..to (the effects' collision query),
    // its point and normal; false when nothing is hit.
    bool (*castRay)(int32_t world, const vec3& from, const vec3& to, vec3& point, vec3& normal) = nullptr;
};

// The queries in force (the physics world's unless replaced).
const EffectGroundQueries& GetEffectGroundQueries();
// Replaces them (a member left null answers nothing) and answers the
// previous ones, so that a test can put them back.
EffectGroundQueries SetEffectGroundQueries(const EffectGroundQueries& queries);

}  // namespace Yx
