// Directions that data gives as any vector and records keep normalised (a
// gib's kick, a melee hit's throw).
#pragma once
#include <limits>

#include "core/vec3.h"

namespace Yx {

// direction normalised; a vector shorter than 1e-5 is kept, and so is one
// already of unit length to within rounding: normalising it again would
// move its last bits, so a normalised value written as text reads back
// unchanged.
inline vec3 UnitDirection(const vec3& direction) {
    // Squared lengths of rounded unit vectors stay within a few ulps of 1.
    constexpr float kUnitTolerance = 4.0f * std::numeric_limits<float>::epsilon();
    const float squared = direction.LengthSquared();
    if (squared >= 1.0f - kUnitTolerance && squared <= 1.0f + kUnitTolerance)
        return direction;
    vec3 unit = direction;
    unit.Normalize();
    return unit;
}

}  // namespace Yx
