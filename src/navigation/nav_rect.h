// NavRect: a horizontal rectangle {minimum x, minimum z, maximum x, maximum
// z} in world units. Region updates, patch collection and path obstructions
// hand boxes around in this form.
#pragma once
#include <cmath>

namespace Yx {

struct NavRect {
    float minX = 0.0f;
    float minZ = 0.0f;
    float maxX = 0.0f;
    float maxZ = 0.0f;

    // Grown by amount on every side.
    NavRect Grown(float amount) const { return NavRect{minX - amount, minZ - amount, maxX + amount, maxZ + amount}; }
    // The smallest of the four overlaps along x and z: negative when the
    // rectangles are apart, 0 when they touch.
    float Overlap(const NavRect& other) const {
        const float a = maxX - other.minX;
        const float b = other.maxX - minX;
        const float c = maxZ - other.minZ;
        const float d = other.maxZ - minZ;
        const float x = a < b ? a : b;
        const float z = c < d ? c : d;
        return x < z ? x : z;
    }
    // The closed test: touching rectangles meet. False when either holds a
    // NaN.
    bool Meets(const NavRect& other) const {
        return minX <= other.maxX && other.minX <= maxX && minZ <= other.maxZ && other.minZ <= maxZ;
    }
    bool IsFinite() const {
        return std::isfinite(minX) && std::isfinite(minZ) && std::isfinite(maxX) && std::isfinite(maxZ);
    }
};

}  // namespace Yx
