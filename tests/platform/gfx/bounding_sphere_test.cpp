/*
 * Checks a bounding sphere whose centre is the mean of the points, not the centre of the smallest
 * sphere that holds them. Each row's points are copied into a wider vertex, so the stride is
 * tested as well. The radius is then compared with the farthest point, measured again in double
 * precision.
 */
#include "platform/gfx/bounding_sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Yx::gfx {
namespace {

// A position followed by other vertex data, as meshes lay points out.
struct StridedPoint {
    float x, y, z;
    float normal[3];
};

TEST(ComputeBoundingSphere, TheCentreIsTheMeanAndEveryPointLiesWithin) {
    struct Row {
        const char* name;
        std::vector<vec3> points;
        vec3 mean;
        float radius;  // where the sphere is known exactly, else -1
    };
    std::vector<vec3> cloud;
    // A fixed seed and plain unsigned arithmetic, which wraps by definition, give the same cloud
    // on each run.
    uint32_t state = 12345;
    for (int i = 0; i < 200; ++i) {
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly, so the result is at least 0 and always below
            // 1.
            return static_cast<float>(state >> 8) / 16777216.0f;
        };
        // Skewed: most points crowd one corner, a few lie far out.
        const float t = next();
        cloud.push_back({t * t * t * 1000.0f + 3.0f, next() * 2.0f - 7.5f, -next() * next() * 40.0f});
    }
    // Summed in double, so that rounding over 200 points does not spoil the expected mean.
    double sum[3] = {};
    for (const vec3& p : cloud) {
        sum[0] += p.x;
        sum[1] += p.y;
        sum[2] += p.z;
    }
    const vec3 cloudMean(static_cast<float>(sum[0] / 200), static_cast<float>(sum[1] / 200),
                         static_cast<float>(sum[2] / 200));
    // The three bits of corner choose the low or the high side on each axis. The mean is (2, 4,
    // 9), and the radius is the root of 1 + 4 + 36 = 41, which is not exact, hence the -1 in the
    // table.
    std::vector<vec3> box;
    for (int corner = 0; corner < 8; ++corner)
        box.push_back({corner & 1 ? 3.0f : 1.0f, corner & 2 ? 6.0f : 2.0f, corner & 4 ? 15.0f : 3.0f});
    const Row rows[] = {
        {"one point", {{4.0f, -2.0f, 9.5f}}, {4.0f, -2.0f, 9.5f}, 0.0f},
        {"two points", {{-1.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}}, {1.0f, 0.0f, 0.0f}, 2.0f},
        {"a box's corners", box, {2.0f, 4.0f, 9.0f}, -1.0f},
        {"a skewed cloud", cloud, cloudMean, -1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The filler of nines would pull the mean away if the function ignored the stride.
        std::vector<StridedPoint> strided;
        for (const vec3& p : row.points)
            strided.push_back({p.x, p.y, p.z, {9.0f, 9.0f, 9.0f}});
        const Sphere sphere =
            ComputeBoundingSphere(strided.data(), static_cast<uint32_t>(strided.size()), sizeof(StridedPoint));
        EXPECT_FLOAT_EQ(sphere.centre.x, row.mean.x);
        EXPECT_FLOAT_EQ(sphere.centre.y, row.mean.y);
        EXPECT_FLOAT_EQ(sphere.centre.z, row.mean.z);
        if (row.radius >= 0.0f) {
            EXPECT_EQ(sphere.radius, row.radius);
        }
        double farthest = 0.0;
        for (const vec3& p : row.points) {
            const double dx = double(p.x) - sphere.centre.x;
            const double dy = double(p.y) - sphere.centre.y;
            const double dz = double(p.z) - sphere.centre.z;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // No tolerance here: a radius rounded down by even one bit would leave a point
            // outside.
            EXPECT_LE(d, sphere.radius);
            farthest = d > farthest ? d : farthest;
        }
        EXPECT_NEAR(sphere.radius, farthest, 1e-4 * (1.0 + farthest));  // no looser than it must be
    }
    // With no points the null pointer is not read and the sphere is zero.
    const Sphere none = ComputeBoundingSphere(nullptr, 0, 12);
    EXPECT_EQ(none.radius, 0.0f);
    EXPECT_EQ(none.centre.x, 0.0f);
}

}  // namespace
}  // namespace Yx::gfx
