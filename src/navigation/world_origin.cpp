/*
 * Keeps the shared origin; the setter copies the old value first, so callers can restore it.
 */
#include "navigation/world_origin.h"

namespace Yx {

namespace {
vec3 g_worldOrigin{0.0f, 0.0f, 0.0f};
}  // namespace

const vec3& GetNavWorldOrigin() { return g_worldOrigin; }

vec3 SetNavWorldOrigin(const vec3& origin) {
    const vec3 previous = g_worldOrigin;
    g_worldOrigin = origin;
    return previous;
}

}  // namespace Yx
