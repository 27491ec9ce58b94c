// Numeric constants shared by the math code and its users.
#pragma once

#include <cstdint>

namespace Yx {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTwoPi = 6.28318530717958647692f;
inline constexpr float kHalfPi = 1.57079632679489661923f;

// Degrees to radians as the data was authored against: the float 0.017453292,
// not the exactly rounded pi / 180, so angles convert bit for bit the same.
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;

// Lengths, dot products and weights below this count as zero.
inline constexpr float kSmallNumber = 0.00001f;
// 2^-23: the float epsilon, used as "w is zero" by the projecting transforms.
inline constexpr float kFloatEpsilon = 1.1920929e-7f;
// What a projection divides by when w is (nearly) zero.
inline constexpr float kProjectZeroWFactor = 1e9f;

// 2^-32 as the float 1 / 4294967296: turns a 32-bit random draw into [0, 1].
// Draws from 0xFFFFFF80 up round to 4294967296.0f and so give exactly 1.0;
// RandomGenerator::UnitFloatFromDraw clamps those below 1.
inline constexpr float kRandomUnitScale = 1.0f / 4294967296.0f;

// A 15-bit quaternion component q decodes as (q - offset) * scale. The offset
// is the float product 23169.767578125 * 0.70710677 (16383.499...), rounded
// to single precision exactly as the packer computed it. Every peer and every
// tool packs and unpacks with this one value (not 16383.5 nor 16383.499), so
// decoded rotations agree bit for bit.
inline constexpr float kSmallest3Offset = 23169.767578125f * 0.70710677f;
inline constexpr float kSmallest3Scale = 4.3159689e-05f;

// Thresholds other subsystems read, kept here so every user sees one value.
inline constexpr float kCos55Degrees = 0.57357645f;
inline constexpr float kCos40Degrees = 0.76604444f;
inline constexpr float kInvOneMinusCos40Degrees = 4.2743158f;
inline constexpr float kCos150Degrees = -0.8660254f;
inline constexpr float kCos45Degrees = 0.70710677f;
inline constexpr float kOneThird = 0.33333334f;
inline constexpr float kSqrt2 = 1.4142135f;

}  // namespace Yx
