/*
 * Builds, moves, cuts and tests view volumes. ComputeCorners projects the clip-space corners and
 * derives the planes from them; Transform and Slice make a new volume from an existing one,
 * finishing it in a local copy so that the result may overwrite its input. The frustum overlap
 * test relies on normals facing out: a positive signed distance means outside.
 */
#include "core/frustum.h"

namespace Yx {

namespace {

struct Vec3D {
    double x, y, z;
};

Vec3D Sub(const vec3& a, const vec3& b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }

// The plane through corner p with normal normalise((b - p) x (c - p)).
Plane PlaneThrough(const vec3& p, const vec3& b, const vec3& c) {
    const Vec3D u = Sub(b, p);
    const Vec3D v = Sub(c, p);
    Vec3D n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double length = Sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A zero cross product leaves normal and distance zero, so AllOutside never finds a corner
    // outside such a plane.
    if (length > 0.0)
        n = {n.x / length, n.y / length, n.z / length};
    Plane plane;
    plane.normal = vec3(float(n.x), float(n.y), float(n.z));
    plane.distance = float(-(n.x * p.x + n.y * p.y + n.z * p.z));
    return plane;
}

bool AllOutside(const Plane& plane, const vec3 (&corners)[8]) {
    for (const vec3& c : corners) {
        // A corner exactly on the plane is not outside, so volumes that just touch are not
        // separated.
        if (plane.SignedDistance(c) <= 0.0f)
            return false;
    }
    return true;
}

bool SeparatedBy(const Frustum& planesOf, const Frustum& cornersOf) {
    for (const Plane& plane : planesOf.planes) {
        if (AllOutside(plane, cornersOf.corners))
            return true;
    }
    return false;
}

}  // namespace

void Frustum::ComputeCorners(const Matrix44& m, Frustum* out) {
    for (int k = 0; k < 8; ++k) {
        const vec3 clip((k & 1) ? 1.0f : -1.0f, (k % 4 < 2) ? 1.0f : -1.0f, k < 4 ? 1.0f : 0.0f);
        out->corners[k] = Matrix44::TransformProject(m, clip);
    }
    const vec3* c = out->corners;
    // The order of the corners picks the normal's side. In clip space this one is (0, -2, 0) x (2,
    // -2, 0) = (0, 0, 4), towards the far plane, so normals face out only when the matrix reverses
    // handedness.
    out->planes[kNear] = PlaneThrough(c[4], c[6], c[7]);
    out->planes[kFar] = PlaneThrough(c[0], c[3], c[2]);
    out->planes[kTop] = PlaneThrough(c[4], c[5], c[0]);
    out->planes[kBottom] = PlaneThrough(c[6], c[2], c[3]);
    out->planes[kLeft] = PlaneThrough(c[4], c[0], c[2]);
    out->planes[kRight] = PlaneThrough(c[5], c[3], c[1]);
}

void Frustum::Transform(Frustum* out, const Matrix44& m, const Frustum& in) {
    Frustum moved;
    const vec3 t = m.GetTranslation();
    for (int i = 0; i < 6; ++i) {
        const Plane& plane = in.planes[i];
        const vec3 n = m.TransformVector(plane.normal);
        const float length = n.Length();
        const vec3 unit = length > 0.0f ? n / length : n;
        moved.planes[i].normal = unit;
        // Scale 2 and translation 5 along x take the plane x = 3 (distance -3) to -3 * 2 - 5 =
        // -11, which is x = 11.
        moved.planes[i].distance = plane.distance * length - vec3::Dot(unit, t);
    }
    for (int k = 0; k < 8; ++k)
        moved.corners[k] = m.TransformPoint(in.corners[k]);
    *out = moved;
}

void Frustum::Slice(Frustum* out, const Frustum& in, float start, float length) {
    Frustum sliced = in;
    const vec3 n = in.planes[kFar].normal;
    const float depth = vec3::Dot(n, in.corners[0] - in.corners[4]);
    // With depth 100, start 20 and length 30 the cuts lie at 0.2 and 0.5 of each side edge.
    const float f1 = start / depth;
    const float f2 = (start + length) / depth;
    float nearMin = 0.0f;
    float farMax = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const vec3& farCorner = in.corners[k];
        const vec3& nearCorner = in.corners[k + 4];
        sliced.corners[k + 4] = nearCorner * (1.0f - f1) + farCorner * f1;
        sliced.corners[k] = nearCorner * (1.0f - f2) + farCorner * f2;
        const float nearDepth = vec3::Dot(n, sliced.corners[k + 4]);
        const float farDepth = vec3::Dot(n, sliced.corners[k]);
        nearMin = k == 0 ? nearDepth : Min(nearMin, nearDepth);
        farMax = k == 0 ? farDepth : Max(farMax, farDepth);
    }
    // The smallest near depth and the largest far depth keep all eight new corners on or inside
    // both caps despite rounding.
    sliced.planes[kNear] = Plane{-n, nearMin};
    sliced.planes[kFar] = Plane{n, -farMax};
    *out = sliced;
}

bool Frustum::IntersectsBounds(const Sphere& bounds, const Frustum& frustum, const Matrix44& m) {
    const vec3 centre = m.TransformPoint(bounds.centre);
    // Only the first row gives the scale, so m must scale uniformly for the radius to fit.
    const float radius = bounds.radius * m.GetRow3(0).Length();
    return frustum.IntersectsSphere(centre, radius);
}

// Planes of both volumes are tried, but no edge-against-edge axes, so some separate pairs still
// answer true.
bool Frustum::IntersectsFrustum(const Frustum& a, const Frustum& b) { return !SeparatedBy(a, b) && !SeparatedBy(b, a); }

}  // namespace Yx
