// The world origin as navigation reads it: one vec3 shared by every graph;
// positions become world cell coordinates as trunc(p - origin + 1) - 1 in x
// and z. The high-level graph's grid set-up makes it the grid's corner (cell
// (0, 0)); positions are world positions, so the physics world's origin
// shift never moves it. Main thread, while no search runs.
#pragma once
#include "core/vec3.h"

namespace Yx {

// (0, 0, 0) until the world sets it.
const vec3& GetNavWorldOrigin();
// Answers the origin it replaces.
vec3 SetNavWorldOrigin(const vec3& origin);

}  // namespace Yx
