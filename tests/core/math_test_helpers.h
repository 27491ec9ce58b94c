// Comparison helpers for the math tests.
#pragma once

#include <gtest/gtest.h>

#include "core/quat.h"
#include "core/vec4.h"

namespace Yx {

// The unit axes.
inline const vec3 kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

// Compares each component with an absolute tolerance. EXPECT, unlike ASSERT, lets one call report
// several wrong components.
inline void ExpectNear(const vec3& actual, const vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectNear(const vec4& actual, const vec4& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// Compares components, so q and -q differ here; use ExpectSameRotation when only the rotation
// matters.
inline void ExpectNear(const quat& actual, const quat& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// The same rotation: q and -q both count.
inline void ExpectSameRotation(const quat& actual, const quat& expected, float tolerance = 1e-5f) {
    // For unit quaternions the dot product is the cosine of half the angle between them. The
    // default tolerance therefore admits about half a degree.
    EXPECT_NEAR(FAbs(quat::Dot(actual, expected)), 1.0f, tolerance);
}

}  // namespace Yx
