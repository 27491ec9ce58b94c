// A 2D segment on the ground plane: start (x, z) and offset (dx, dz).
#pragma once

namespace Yx {

struct Segment2 {
    float x = 0.0f;
    float z = 0.0f;
    float dx = 0.0f;
    float dz = 0.0f;

    // Squared distance between two segments; 0 when they cross or touch.
    static float DistanceSquared(const Segment2& a, const Segment2& b);
    // Squared distance from the point (px, pz) to the segment, with *t the
    // segment parameter of the closest point in [0, 1]: 0 within 1e-5 of the
    // start (and for a zero-length segment), 1 past the end.
    static float ClosestParameter(float px, float pz, const Segment2& segment, float* t);
};

}  // namespace Yx
