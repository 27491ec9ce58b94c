// Small closed-form solvers: quadratic roots and ballistic launches.
#pragma once

#include "core/vec3.h"

namespace Yx {

// Roots of A x^2 + B x + C = 0 in the numerically stable form
// q = -0.5 (B + sign(B) sqrt(B^2 - 4AC)), root1 = q / A, root2 = C / q.
// With |A| < 2^-23 the equation is linear and root1 = -C / B; with
// |q| < 2^-23 root2 = root1. Returns the number of distinct roots written:
// 0 for a negative discriminant or when A and B both vanish (nothing to
// solve; roots untouched), 1 for a linear equation or a double root (both
// outputs set to it), else 2.
int SolveQuadratic(float a, float b, float c, float* root1, float* root2);

// Fixed launch angle, find the speed. angle in radians is read and may be
// enlarged: up to four tries of f = 2 (tan(angle) d - (target.y - start.y)),
// d the horizontal distance; f > 1e-5 gives speed = d / cos(angle) sqrt(g / f)
// and true, otherwise angle *= 1.25 and try again. After four failures the
// result is false, the angle stays enlarged and speed is not written. A
// horizontal distance below 1e-5 gives angle 0, speed 0 and true. g is the
// gravity magnitude (positive).
bool BallisticAngle(const vec3& target, const vec3& start, float* angle, float* speed, float g);

// Fixed launch speed, find the angle (radians, the lower of the two arcs).
// speed is read and may be enlarged: up to four tries with
// k = e^2 g / (2 v^2), D = e^2 - 4 k (dy + k); D < 0 gives v *= 1.25 and
// another try. A horizontal distance e below 1e-5 gives angle 0, speed 0.
bool BallisticSolveAngle(const vec3& target, const vec3& start, float* angle, float* speed, float g);

}  // namespace Yx
