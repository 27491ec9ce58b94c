// A view volume: six planes (near, far, top, bottom, left, right; normals
// facing out) followed by its eight corners.
//
// Corners 0-3 lie on the far plane, 4-7 on the near plane; within each group
// (left, top), (right, top), (left, bottom), (right, bottom). In clip space
// corner k is (k odd ? +1 : -1, k % 4 < 2 ? +1 : -1, k < 4 ? 1 : 0).
#pragma once

#include "core/convex_volume.h"

namespace Yx {

struct Frustum : ConvexVolume {
    enum PlaneIndex { kNear, kFar, kTop, kBottom, kLeft, kRight };

    vec3 corners[8];

    // Corners and planes of the volume that inverseViewProjection maps clip
    // space ([-1, 1] x [-1, 1] x [0, 1]) onto. A corner whose w is (nearly)
    // zero is scaled by 1e9 instead of divided. Plane normals are computed in
    // double precision from the corners.
    static void ComputeCorners(const Matrix44& inverseViewProjection, Frustum* out);

    // out = in moved by m (rotation rows and translation row). Normals are
    // renormalised, so a uniform scale is exact too. out may be &in.
    static void Transform(Frustum* out, const Matrix44& m, const Frustum& in);

    // The part of in between start and start + length, both measured from
    // the near plane along the far plane's normal (world units; in's depth
    // must be positive). The side planes are kept. out may be &in.
    static void Slice(Frustum* out, const Frustum& in, float start, float length);

    // True unless the sphere, its centre moved by m and its radius scaled by
    // the length of m's first row, lies wholly outside one of the planes.
    static bool IntersectsBounds(const Sphere& bounds, const Frustum& frustum, const Matrix44& m);

    // Conservative overlap test: false only when all corners of one frustum
    // lie outside one plane of the other.
    static bool IntersectsFrustum(const Frustum& a, const Frustum& b);
};

}  // namespace Yx
