#include "render/scene/frustum_kernels.h"

#include <cmath>
#include <utility>

namespace Yx {

namespace {

struct Vec3D {
    double x, y, z;
};

Vec3D Widen(const vec3& v) { return {v.x, v.y, v.z}; }
Vec3D Sub(const vec3& a, const vec3& b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }
Vec3D Cross(const Vec3D& a, const Vec3D& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3D& a, const Vec3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const Vec3D& v) { return std::sqrt(Dot(v, v)); }
vec3 Narrow(const Vec3D& v) { return {float(v.x), float(v.y), float(v.z)}; }

constexpr double kParallelLength = 1e-5;
// A silhouette plane is pushed out a little so that what lies on it counts
// as inside.
constexpr double kPushScaleInside = 0.998;
constexpr double kPushScaleOutside = 1.002;
constexpr double kPushOffset = 0.01;

// The twelve edges between two frustum planes, in the order the planes are
// made: the first plane's facing gives the flip; the corners come in the
// order that makes the plane face out.
struct FrustumEdge {
    uint8_t plane;
    uint8_t other;
    uint8_t a;
    uint8_t b;
};
constexpr FrustumEdge kFrustumEdges[12] = {
    {Frustum::kFar, Frustum::kLeft, 2, 0},    {Frustum::kFar, Frustum::kTop, 0, 1},
    {Frustum::kFar, Frustum::kRight, 1, 3},   {Frustum::kFar, Frustum::kBottom, 3, 2},
    {Frustum::kNear, Frustum::kLeft, 4, 6},   {Frustum::kNear, Frustum::kTop, 5, 4},
    {Frustum::kNear, Frustum::kRight, 7, 5},  {Frustum::kNear, Frustum::kBottom, 6, 7},
    {Frustum::kTop, Frustum::kLeft, 0, 4},    {Frustum::kTop, Frustum::kRight, 5, 1},
    {Frustum::kBottom, Frustum::kLeft, 6, 2}, {Frustum::kBottom, Frustum::kRight, 3, 7},
};

// Box corners: corner i takes the positive half extent on axis k when bit k
// of i is set. Each face lists its corners counter-clockwise seen from
// outside, so that consecutive corners give its edges with the box on their
// left.
constexpr uint8_t kFaceCorners[6][4] = {
    {1, 3, 7, 5},  // +x
    {0, 4, 6, 2},  // -x
    {2, 6, 7, 3},  // +y
    {0, 1, 5, 4},  // -y
    {4, 5, 7, 6},  // +z
    {0, 2, 3, 1},  // -z
};
constexpr float kFacingMargin = 1e-5f;

// Edge number 0-11 of two corners that differ in one bit: its axis times 4
// plus the other two bits of the lower corner.
uint32_t EdgeIndex(uint32_t c0, uint32_t c1) {
    const uint32_t axisBit = c0 ^ c1;
    const uint32_t axis = axisBit == 1 ? 0 : (axisBit == 2 ? 1 : 2);
    const uint32_t low = c0 & c1;
    uint32_t rest = 0;
    uint32_t shift = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        if (k == axis)
            continue;
        rest |= ((low >> k) & 1u) << shift++;
    }
    return axis * 4 + rest;
}

Plane PlaneFromNormal(const Vec3D& n, const vec3& through) {
    const double length = Length(n);
    const Vec3D unit = length > 0.0 ? Vec3D{n.x / length, n.y / length, n.z / length} : n;
    return Plane{Narrow(unit), float(-Dot(unit, Widen(through)))};
}

uint32_t InsideWord(float distance) { return distance <= 0.0f ? 1u : 0u; }

void WriteMask(uint32_t inside, OccluderVolume::Mask* out) {
    const uint32_t word = 0u - inside;
    for (uint32_t& lane : out->lanes)
        lane = word;
}

}  // namespace

uint32_t SilhouettePlaneThroughEdge(const vec3& a, const vec3& direction, Plane* out, const vec3& b, bool flip) {
    const Vec3D edge = Sub(a, b);
    const Vec3D d = Widen(direction);
    Vec3D n = flip ? Cross(edge, d) : Cross(d, edge);
    const double length = Length(n);
    if (length < kParallelLength)
        return 0;
    n = {n.x / length, n.y / length, n.z / length};
    const double along = std::fmax(Dot(n, Widen(b)), Dot(n, Widen(a)));
    double distance = -along;
    distance = distance >= 0.0 ? distance * kPushScaleInside - kPushOffset : distance * kPushScaleOutside - kPushOffset;
    out->normal = Narrow(n);
    out->distance = float(distance);
    return 1;
}

uint32_t SilhouettePlanes(Plane (&out)[kMaxSilhouettePlanes], const Frustum& frustum, const vec3& direction) {
    bool away[6];
    for (int i = 0; i < 6; ++i)
        away[i] = vec3::Dot(frustum.planes[i].normal, direction) < 0.0f;
    // A degenerate facing pattern can cut more edges than a silhouette has;
    // collect them all before the count is judged.
    Plane found[12];
    uint32_t count = 0;
    for (const FrustumEdge& edge : kFrustumEdges) {
        if (away[edge.plane] == away[edge.other])
            continue;
        count += SilhouettePlaneThroughEdge(frustum.corners[edge.a], direction, &found[count], frustum.corners[edge.b],
                                            away[edge.plane]);
    }
    if (count < 3 || count > kMaxSilhouettePlanes)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = found[i];
    return count;
}

uint32_t BuildBoxOccluderPlanes(Array<OccluderEdge>& innerEdges, const OrientedBox3& box, const vec3& eye,
                                Array<Plane>& planes, Array<OccluderEdge>& silhouetteEdges) {
    const vec3 local = Matrix44::InvertOrIdentity(box.matrix).TransformPoint(eye);
    const vec3& half = box.halfExtents;
    const float eyeOnAxis[3] = {local.x, local.y, local.z};
    const float halfOnAxis[3] = {half.x, half.y, half.z};
    bool facing[6];
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        facing[2 * k] = eyeOnAxis[k] > halfOnAxis[k] + kFacingMargin;
        facing[2 * k + 1] = eyeOnAxis[k] < -halfOnAxis[k] - kFacingMargin;
        any = any || facing[2 * k] || facing[2 * k + 1];
    }
    if (!any)
        return 0;

    uint8_t marks[12] = {};
    for (int f = 0; f < 6; ++f) {
        if (!facing[f])
            continue;
        for (int i = 0; i < 4; ++i)
            ++marks[EdgeIndex(kFaceCorners[f][i], kFaceCorners[f][(i + 1) % 4])];
    }
    vec3 corners[8];
    const vec3 axes[3] = {box.matrix.GetRow3(0), box.matrix.GetRow3(1), box.matrix.GetRow3(2)};
    for (uint32_t c = 0; c < 8; ++c) {
        vec3 p = box.matrix.GetTranslation();
        for (int k = 0; k < 3; ++k)
            p += axes[k] * ((c >> k) & 1u ? halfOnAxis[k] : -halfOnAxis[k]);
        corners[c] = p;
    }
    // A mirroring matrix turns every winding, and so every normal, around.
    const bool mirrored = vec3::Dot(vec3::Cross(axes[0], axes[1]), axes[2]) < 0.0f;

    for (int f = 0; f < 6; ++f) {
        if (!facing[f])
            continue;
        for (int i = 0; i < 4; ++i) {
            uint32_t c0 = kFaceCorners[f][i];
            uint32_t c1 = kFaceCorners[f][(i + 1) % 4];
            if (marks[EdgeIndex(c0, c1)] != 1)
                continue;
            if (mirrored)
                std::swap(c0, c1);
            const Vec3D n = Cross(Sub(corners[c0], eye), Sub(corners[c1], eye));
            planes.PushBack(PlaneFromNormal(n, corners[c0]));
            silhouetteEdges.PushBack({corners[c0], corners[c1]});
        }
    }
    bool innerDone[12] = {};
    for (int f = 0; f < 6; ++f) {
        if (!facing[f])
            continue;
        const uint8_t* c = kFaceCorners[f];
        Vec3D n = Cross(Sub(corners[c[1]], corners[c[0]]), Sub(corners[c[2]], corners[c[1]]));
        if (mirrored)
            n = {-n.x, -n.y, -n.z};
        planes.PushBack(PlaneFromNormal(n, corners[c[0]]));
        for (int i = 0; i < 4; ++i) {
            const uint32_t c0 = c[i];
            const uint32_t c1 = c[(i + 1) % 4];
            const uint32_t edge = EdgeIndex(c0, c1);
            if (marks[edge] == 1 || innerDone[edge])
                continue;
            innerDone[edge] = true;
            innerEdges.PushBack({corners[c0 < c1 ? c0 : c1], corners[c0 < c1 ? c1 : c0]});
        }
    }
    return 1;
}

void OccluderVolume::ContainsBox(const Box3& box, const OccluderVolume& volume, Mask* out) {
    uint32_t inside = 1;
    for (const Plane& plane : volume.planes) {
        const vec3& n = plane.normal;
        const vec3 far{n.x >= 0.0f ? box.max.x : box.min.x, n.y >= 0.0f ? box.max.y : box.min.y,
                       n.z >= 0.0f ? box.max.z : box.min.z};
        inside &= InsideWord(vec3::Dot(n, far) + plane.distance);
    }
    WriteMask(inside, out);
}

void OccluderVolume::ContainsSphere(const Sphere& sphere, const OccluderVolume& volume, Mask* out) {
    uint32_t inside = 1;
    for (const Plane& plane : volume.planes)
        inside &= InsideWord(vec3::Dot(plane.normal, sphere.centre) + sphere.radius + plane.distance);
    WriteMask(inside, out);
}

void OccluderVolume::ContainsCapsule(const Capsule& capsule, const OccluderVolume& volume, Mask* out) {
    uint32_t inside = 1;
    for (const Plane& plane : volume.planes) {
        // The farther end decides; both are tested so that a NaN end is never
        // passed over.
        const float reach = capsule.radius + plane.distance;
        inside &= InsideWord(vec3::Dot(plane.normal, capsule.start) + reach) &
                  InsideWord(vec3::Dot(plane.normal, capsule.end) + reach);
    }
    WriteMask(inside, out);
}

}  // namespace Yx
