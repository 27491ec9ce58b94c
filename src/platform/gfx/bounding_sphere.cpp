/*
 * Encloses strided points in two passes over the same memory: the first averages them into the
 * centre, the second finds the largest squared distance from it, which leaves a single square root
 * for the end.
 */
#include "platform/gfx/bounding_sphere.h"

#include <cmath>
#include <cstring>

#include "core/assert.h"

namespace Yx::gfx {
namespace {

struct PointD {
    double x;
    double y;
    double z;
};

// Copied out because a point at an arbitrary stride need not be aligned for float.
PointD SpherePoint(const uint8_t* base, uint32_t index, uint32_t stride) {
    float p[3];
    std::memcpy(p, base + size_t(index) * stride, sizeof p);
    return {p[0], p[1], p[2]};
}

}  // namespace

Sphere ComputeBoundingSphere(const void* points, uint32_t count, uint32_t strideBytes) {
    YX_ASSERT(count == 0 || (points != nullptr && strideBytes >= 3 * sizeof(float)));
    Sphere sphere;
    // With no points the mean below would divide zero by zero.
    if (count == 0 || points == nullptr)
        return sphere;
    const auto* base = static_cast<const uint8_t*>(points);
    PointD sum = {0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < count; ++i) {
        const PointD p = SpherePoint(base, i, strideBytes);
        sum.x += p.x;
        sum.y += p.y;
        sum.z += p.z;
    }
    const double n = count;
    sphere.centre = vec3(static_cast<float>(sum.x / n), static_cast<float>(sum.y / n), static_cast<float>(sum.z / n));
    // Distances from the float centre that is stored, so the radius covers
    // the sphere as it will be used.
    double largest = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const PointD p = SpherePoint(base, i, strideBytes);
        const double dx = p.x - sphere.centre.x;
        const double dy = p.y - sphere.centre.y;
        const double dz = p.z - sphere.centre.z;
        const double d = dx * dx + dy * dy + dz * dz;
        largest = d > largest ? d : largest;
    }
    const double radius = std::sqrt(largest);
    float r = static_cast<float>(radius);
    // The cast rounds to nearest and may land just below radius, leaving the farthest point
    // outside; one float up covers it.
    if (static_cast<double>(r) < radius)
        r = std::nextafter(r, INFINITY);
    sphere.radius = r;
    return sphere;
}

}  // namespace Yx::gfx
