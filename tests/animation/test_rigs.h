// Rigs and comparisons shared by the animation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "animation/rig.h"
#include "core/math_test_helpers.h"
#include "core/random_generator.h"
#include "core/transform.h"

namespace Yx::test {

inline JointTransform MakeJoint(const vec3& translation, const quat& rotation = quat::Identity(),
                                const vec4& scale = vec4(1.0f, 1.0f, 1.0f, 1.0f)) {
    JointTransform t;
    t.translation = vec4(translation, 0.0f);
    t.rotation = rotation;
    t.scale = scale;
    return t;
}

inline Name JointName(int32_t joint) { return Name::Intern(("joint" + std::to_string(joint)).c_str()); }

// Joint j hangs from j - 1, offset by offset (and turned by turn) in its
// parent's frame.
inline void AddChain(Rig& rig, int32_t count, const vec3& offset, const quat& turn = quat::Identity()) {
    for (int32_t j = 0; j < count; ++j)
        rig.AddJoint(JointName(j), j - 1, MakeJoint(j == 0 ? vec3() : offset, turn));
}

inline quat RandomRotation(RandomGenerator& rng) {
    quat q(rng.FloatInRange(-1, 1), rng.FloatInRange(-1, 1), rng.FloatInRange(-1, 1), rng.FloatInRange(-1, 1));
    q.Normalize();
    return q;
}

inline vec3 RandomVector(RandomGenerator& rng, float size) {
    return {rng.FloatInRange(-size, size), rng.FloatInRange(-size, size), rng.FloatInRange(-size, size)};
}

// count joints in parent order with unit scales: each joint's parent is a
// random earlier joint, or now and then none (a second root).
inline void AddRandomJoints(Rig& rig, int32_t count, RandomGenerator& rng) {
    for (int32_t j = 0; j < count; ++j) {
        const bool root = j == 0 || rng.Next() % 16 == 0;
        const int32_t parent = root ? -1 : static_cast<int32_t>(rng.Next() % static_cast<uint32_t>(j));
        rig.AddJoint(JointName(j), parent, MakeJoint(RandomVector(rng, 1.0f), RandomRotation(rng)));
    }
}

// The same transform; a rotation and its negation both count.
inline void ExpectSameTransform(const JointTransform& actual, const JointTransform& expected, float tolerance = 1e-4f) {
    ExpectNear(actual.translation, expected.translation, tolerance);
    ExpectNear(actual.scale, expected.scale, tolerance);
    EXPECT_NEAR(FAbs(quat::Dot(actual.rotation, expected.rotation)), 1.0f, tolerance);
}

inline bool SameBits(const JointTransform& a, const JointTransform& b) {
    return std::memcmp(&a, &b, sizeof(JointTransform)) == 0;
}

}  // namespace Yx::test
