// The small angle and matrix routines of the game camera (degrees
// throughout; Y up).
#pragma once

#include "core/matrix44.h"
#include "core/vec3.h"

namespace Yx {

// (radius, azimuth, altitude): azimuth atan2(x, z); altitude acos(y / r)
// minus 90, wrapped, so a vector pointing up has a negative altitude. A
// radius below float epsilon takes y / r as +-1e9 (clamped), by y's sign.
vec3 CartesianToSpherical(const vec3& v);

// a - b, and a, brought into (-180, 180].
float WrapAngleDifference(float a, float b);
float WrapAngle(float a);

// matrix = rotation about X by degrees, then matrix (row vectors: the
// rotation applies first); exactly 0 leaves it unchanged.
void RotateMatrixX(Matrix44& matrix, float degrees);

}  // namespace Yx
