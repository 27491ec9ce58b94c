// Raw clips and comparisons shared by the clip tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/test_rigs.h"
#include "animclip/clip_encoder.h"
#include "core/random_generator.h"
#include "core/transform.h"

namespace Yx::test {

inline bool SameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// A smooth random track: a walk whose steps are small, so neighbouring
// rotations take both the linear and the arc path of the slerps.
struct ClipShape {
    int joints = 6;
    int floats = 5;
    int frames = 80;
    bool rootRotation = false;
    bool rootTranslation = false;
    // Every fourth joint and float track holds still (a constant track).
    bool someConstant = true;
};

inline animclip::RawClip MakeRawClip(uint32_t seed, const ClipShape& shape) {
    RandomGenerator rng(seed);
    animclip::RawClip raw;
    raw.frameRate = 32.0f;  // frame / rate and back are exact
    raw.frameCount = shape.frames;
    raw.jointCount = shape.joints;
    raw.floatCount = shape.floats;
    auto rotations = [&](bool still) {
        std::vector<quat> keys;
        quat q = RandomRotation(rng);
        const float step = rng.FloatInRange(0.0f, 0.3f);
        for (int f = 0; f < shape.frames; ++f) {
            keys.push_back(q);
            if (!still) {
                quat turn = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), step * rng.UnitFloat());
                q = quat::Multiply(turn, q);
                q.Normalize();
            }
        }
        return keys;
    };
    auto vectors = [&](bool still, float base) {
        std::vector<vec3> keys;
        vec3 v(base + rng.FloatInRange(-1.0f, 1.0f), base + rng.FloatInRange(-1.0f, 1.0f), base);
        for (int f = 0; f < shape.frames; ++f) {
            keys.push_back(v);
            if (!still)
                v = vec3(v.x + rng.FloatInRange(-0.1f, 0.1f), v.y + rng.FloatInRange(-0.1f, 0.1f), v.z + 0.01f);
        }
        return keys;
    };
    for (int j = 0; j < shape.joints; ++j) {
        const bool still = shape.someConstant && j % 4 == 1;
        raw.rotations.push_back(rotations(still));
        raw.scales.push_back(vectors(still, 1.0f));
        raw.translations.push_back(vectors(still && j % 8 == 1, 0.0f));
    }
    for (int t = 0; t < shape.floats; ++t) {
        std::vector<float> keys;
        float v = rng.FloatInRange(-2.0f, 2.0f);
        for (int f = 0; f < shape.frames; ++f) {
            keys.push_back(v);
            if (!(shape.someConstant && t % 4 == 2))
                v += rng.FloatInRange(-0.2f, 0.2f);
        }
        raw.floats.push_back(keys);
    }
    if (shape.rootRotation)
        raw.rootRotation = rotations(false);
    if (shape.rootTranslation)
        raw.rootTranslation = vectors(false, 0.0f);
    return raw;
}

inline void ExpectNearQuat(const quat& expected, const quat& actual, float tolerance, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
    EXPECT_NEAR(expected.w, actual.w, tolerance) << what;
}

// q and -q are one rotation: a slerp that reaches its next key on the
// shorter arc may give either.
inline void ExpectRotationUpToSign(quat expected, const quat& actual, float tolerance, const char* what) {
    if (quat::Dot(expected, actual) < 0.0f)
        expected = -expected;
    ExpectNearQuat(expected, actual, tolerance, what);
}

}  // namespace Yx::test
