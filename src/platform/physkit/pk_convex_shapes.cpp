/*
 * Builds the kit's convex shapes and solves ray casts against them in closed form, leaving
 * bounding boxes of the primitives to Bullet. Each factory checks its parameters first, then
 * allocates the kit shape, hands it a Bullet shape where it has one, and fills in the fields last,
 * so a failure on the way releases a half-built object. A cast runs from the CastRayImpl override
 * into a Ray function that narrows an interval of fractions, and ReportEntry passes on a hit.
 * Fractions are measured along the unnormalised vector from cast.from to cast.to, so 0 is the
 * start and 1 the end.
 */
#include "platform/physkit/pk_convex_shapes.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native.h"

namespace Yx {

// The library's shape and where it sits in the kit shape's frame.
struct PkPrimitiveShape::Native {
    // Virtual because ~PkPrimitiveShape destroys the object through this base and must reach the
    // Bullet shape inside NativeOf.
    virtual ~Native() = default;
    btConvexShape* shape = nullptr;
    btTransform frame = btTransform::getIdentity();
};

namespace {

// Holds the Bullet shape by value and points the base's shape at it. That pointer leads into the
// object itself, so a copied or moved NativeOf would still refer to the old one.
template <typename T>
struct NativeOf : PkPrimitiveShape::Native {
    T object;
    template <typename... Args>
    explicit NativeOf(Args&&... args) : object(std::forward<Args>(args)...) {
        // The convex radius is kept in m_shell and added in GetBox, so Bullet's own default margin
        // must not be counted on top of it.
        object.setMargin(0.0f);
        shape = &object;
    }
};

// Places a shape built along +y so that it runs from a to b.
Transform AxisFrame(const vec3& a, const vec3& b) {
    const vec3 axis = b - a;
    const float length = axis.Length();
    // Coincident points give no direction to normalise, so they keep the identity rotation instead
    // of dividing by zero.
    const quat rotation =
        length > 0.0f ? quat::FromTwoVectors(axis / length, vec3(0, 1, 0), vec3(1, 0, 0)) : quat::Identity();
    return {(a + b) * 0.5f, rotation};
}

// Common failure exit of the factories: gives up the new shape's only reference, which also
// destroys a native already attached. The argument can be null when the allocation itself failed.
template <typename Shape>
Shape* Reject(Shape* shape) {
    PkRelease(shape);
    return nullptr;
}

// Exact ray tests of the primitives. Each takes the ray as from + t d and
// answers the first t in (0, maxFraction] where it enters the solid, with
// the outward normal there; a ray starting inside (or on) the solid misses.
struct Entry {
    float fraction = 0.0f;
    vec3 normal;
};

// Solves |m + t d| = radius for the smaller root. With the centre at the origin, radius 1, from
// (-3,0,0) and d (10,0,0): c = 8, b = -30, a = 100, the discriminant is 100 and t = (30 - 10) /
// 100 = 0.2, with normal (-1,0,0).
bool RaySphere(const vec3& from, const vec3& d, const vec3& centre, float radius, float maxFraction, Entry& out) {
    const vec3 m = from - centre;
    const float c = vec3::Dot(m, m) - radius * radius;
    const float b = vec3::Dot(m, d);
    // c <= 0 means the start is inside or on the sphere, b >= 0 that the ray does not approach the
    // centre. Past this test d cannot be zero, so the division by a is sound.
    if (c <= 0.0f || b >= 0.0f)
        return false;
    const float a = vec3::Dot(d, d);
    const float discriminant = b * b - a * c;
    if (discriminant < 0.0f)
        return false;
    const float t = (-b - std::sqrt(discriminant)) / a;
    if (!(t > 0.0f && t <= maxFraction))
        return false;
    out = {t, (m + d * t).SafeNormalize()};
    return true;
}

// The slab between the planes axis = lo and axis = hi: narrows
// [enter, leave] and records the normal of the latest entry.
bool ClipSlab(float start, float delta, float lo, float hi, const vec3& axis, float& enter, float& leave,
              vec3& normal) {
    // A ray parallel to the slab has no crossing to divide for: it is either within the planes all
    // along, leaving the interval as it was, or misses.
    if (delta == 0.0f)
        return start >= lo && start <= hi;
    float t0 = (lo - start) / delta;
    float t1 = (hi - start) / delta;
    vec3 entryNormal = -axis;
    // A negative delta crosses hi first, so the fractions swap and the entry normal becomes +axis.
    // For start 3, delta -10 and planes -1 and 1, t0 = 0.4 and t1 = 0.2 become 0.2 and 0.4.
    if (t0 > t1) {
        std::swap(t0, t1);
        entryNormal = axis;
    }
    // The comparison is strict, so when two slabs are entered at the same fraction the one clipped
    // first keeps its normal.
    if (t0 > enter) {
        enter = t0;
        normal = entryNormal;
    }
    leave = std::min(leave, t1);
    return enter <= leave;
}

// Last test of a clipped interval. A start inside leaves enter at or below zero, or still at
// -FLT_MAX when nothing was crossed, and is refused here; out is written only on success.
bool Accept(float enter, float leave, float maxFraction, const vec3& normal, Entry& out) {
    if (!(enter > 0.0f && enter <= leave && enter <= maxFraction))
        return false;
    out = {enter, normal};
    return true;
}

// The box is the intersection of three slabs, so one pair of enter and leave is passed through all
// of them. The latest entry is where the ray meets the box, and a slab that empties the interval
// ends the test.
bool RayBox(const vec3& from, const vec3& d, const vec3& half, float maxFraction, Entry& out) {
    float enter = -FLT_MAX;
    float leave = FLT_MAX;
    vec3 normal;
    if (!ClipSlab(from.x, d.x, -half.x, half.x, vec3(1, 0, 0), enter, leave, normal) ||
        !ClipSlab(from.y, d.y, -half.y, half.y, vec3(0, 1, 0), enter, leave, normal) ||
        !ClipSlab(from.z, d.z, -half.z, half.z, vec3(0, 0, 1), enter, leave, normal))
        return false;
    return Accept(enter, leave, maxFraction, normal, out);
}

// The infinite cylinder of radius r around the y axis: [enter, leave].
bool ClipRound(const vec3& from, const vec3& d, float radius, float& enter, float& leave, bool& entersSide) {
    const float a = d.x * d.x + d.z * d.z;
    const float b = from.x * d.x + from.z * d.z;
    const float c = from.x * from.x + from.z * from.z - radius * radius;
    // Without movement across the axis the ray meets no side surface: it stays within the radius
    // or outside it, and entersSide remains false so that the cap's normal is used.
    if (a == 0.0f)
        return c <= 0.0f;
    const float discriminant = b * b - a * c;
    if (discriminant < 0.0f)
        return false;
    const float root = std::sqrt(discriminant);
    const float t0 = (-b - root) / a;
    if (t0 > enter) {
        enter = t0;
        entersSide = true;
    }
    leave = std::min(leave, (-b + root) / a);
    return enter <= leave;
}

// Clips against the caps first and the round side second. ClipRound sets entersSide only when its
// entry is later than the cap's, so swapping the two calls would give side normals to rays that
// enter through a cap.
bool RayCylinder(const vec3& from, const vec3& d, float halfHeight, float radius, float maxFraction, Entry& out) {
    float enter = -FLT_MAX;
    float leave = FLT_MAX;
    vec3 capNormal;
    if (!ClipSlab(from.y, d.y, -halfHeight, halfHeight, vec3(0, 1, 0), enter, leave, capNormal))
        return false;
    bool entersSide = false;
    if (!ClipRound(from, d, radius, enter, leave, entersSide))
        return false;
    const vec3 point = from + d * enter;
    const vec3 normal = entersSide ? vec3(point.x, 0.0f, point.z).SafeNormalize() : capNormal;
    return Accept(enter, leave, maxFraction, normal, out);
}

// Takes the nearest entry among the two end spheres and the side between them. When the points
// coincide abab is zero, the side is skipped and both sphere tests cover the same sphere.
bool RayCapsule(const vec3& from, const vec3& d, const vec3& a, const vec3& b, float radius, float maxFraction,
                Entry& out) {
    const vec3 ab = b - a;
    const float abab = vec3::Dot(ab, ab);
    // Starting inside: the start's distance to the segment.
    const float s0 = abab > 0.0f ? std::clamp(vec3::Dot(from - a, ab) / abab, 0.0f, 1.0f) : 0.0f;
    // Needed before the separate tests, because a start in the middle of the capsule can lie
    // outside both end spheres and would otherwise report entering one of them from within.
    if ((from - (a + ab * s0)).LengthSquared() <= radius * radius)
        return false;
    bool hit = false;
    Entry best;
    best.fraction = maxFraction;
    Entry cap;
    for (const vec3& end : {a, b}) {
        // best.fraction is the limit passed in, so a later sphere replaces the result only when it
        // is at least as near.
        if (RaySphere(from, d, end, radius, best.fraction, cap)) {
            best = cap;
            hit = true;
        }
    }
    if (abab > 0.0f) {
        // The side: the ray and the start projected across the axis.
        const vec3 dPerp = d - ab * (vec3::Dot(d, ab) / abab);
        const vec3 oPerp = (from - a) - ab * (vec3::Dot(from - a, ab) / abab);
        const float qa = vec3::Dot(dPerp, dPerp);
        const float qb = vec3::Dot(oPerp, dPerp);
        const float qc = vec3::Dot(oPerp, oPerp) - radius * radius;
        const float discriminant = qb * qb - qa * qc;
        // A ray along the axis has qa zero and can enter only through the end spheres.
        if (qa > 0.0f && discriminant >= 0.0f) {
            const float t = (-qb - std::sqrt(discriminant)) / qa;
            const vec3 point = from + d * t;
            // s places the side hit along the segment, 0 at a and 1 at b. With a at the origin, b
            // at (0,4,0) and a hit at height 1, s = 4 / 16 = 0.25. Outside that range the point
            // lies on the endless cylinder but not on the capsule.
            const float s = vec3::Dot(point - a, ab) / abab;
            if (t > 0.0f && t <= best.fraction && s >= 0.0f && s <= 1.0f) {
                best = {t, (point - (a + ab * s)).SafeNormalize()};
                hit = true;
            }
        }
    }
    if (hit)
        out = best;
    return hit;
}

// Clips the ray against each half-space dot(n, p) + w <= 0. Planes the ray moves against raise
// enter, the others lower leave. For plane (1,0,0,-1), from (3,0,0) and d (-10,0,0): distance 2,
// approach -10, t = 0.2. Scaling a plane scales distance and approach alike, so the normals need
// no unit length until the final normalisation.
bool RayPlanes(const vec3& from, const vec3& d, const vec4* planes, int count, float maxFraction, Entry& out) {
    if (count == 0)
        return false;
    float enter = -FLT_MAX;
    float leave = FLT_MAX;
    vec3 normal;
    for (int i = 0; i < count; ++i) {
        const vec3 n = planes[i].xyz();
        const float distance = vec3::Dot(n, from) + planes[i].w;
        const float approach = vec3::Dot(n, d);
        if (approach == 0.0f) {
            if (distance > 0.0f)
                return false;
            continue;
        }
        const float t = -distance / approach;
        if (approach < 0.0f) {
            if (t > enter) {
                enter = t;
                normal = n;
            }
        } else {
            leave = std::min(leave, t);
        }
        if (enter > leave)
            return false;
    }
    return Accept(enter, leave, maxFraction, normal.SafeNormalize(), out);
}

void ReportEntry(const PkShapeRayCast& cast, const PkContactBody& body, bool hit, const Entry& entry) {
    if (hit)
        cast.Report(body, entry.fraction, entry.normal);
}

}  // namespace

// Zero passes, so a shape may have no convex radius or a flat extent; infinities, NaN and negative
// values are reported.
bool PkCheckSize(const char* what, float value) {
    if (std::isfinite(value) && value >= 0.0f)
        return true;
    PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s %g", what, static_cast<double>(value));
    return false;
}

bool PkCheckPoint(const char* what, const vec3& p) {
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
        return true;
    PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s not finite", what);
    return false;
}

PkPrimitiveShape::~PkPrimitiveShape() {
    // m_native is null when a factory failed before attaching one. The destructor is called by
    // hand because the storage goes back through PkFree.
    if (m_native) {
        m_native->~Native();
        PkFree(m_native);
    }
}

// Takes ownership of native. A null from a failed allocation is stored as well, which the
// destructor accepts, and the false answer sends the factory to Reject.
bool PkPrimitiveShape::SetNative(Native* native) {
    m_native = native;
    return native != nullptr;
}

// Grows Bullet's box by the convex radius and the tolerance together, 0.05 + 0.01 = 0.06 for
// example. Spheres and capsules leave m_shell at zero because their radius is already part of the
// Bullet shape.
Box3 PkPrimitiveShape::GetBox(const Transform& t, float tolerance) const {
    return PkNativeBox(*m_native->shape, m_native->frame, t, m_shell + tolerance);
}

// The pointer handed out still belongs to this shape and must not be used after the shape is
// destroyed.
bool PkPrimitiveShape::GetNativeShape(PkNativeShapeRef* out) const {
    out->shape = m_native->shape;
    out->frame = m_native->frame;
    return true;
}

void PkSphereShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    Entry entry;
    const bool hit = RaySphere(cast.from, cast.to - cast.from, vec3(), m_radius, cast.EarlyOutFraction(), entry);
    ReportEntry(cast, body, hit, entry);
}

void PkBoxShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    Entry entry;
    const bool hit = RayBox(cast.from, cast.to - cast.from, m_halfExtents, cast.EarlyOutFraction(), entry);
    ReportEntry(cast, body, hit, entry);
}

void PkCapsuleShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    Entry entry;
    const bool hit = RayCapsule(cast.from, cast.to - cast.from, m_a, m_b, m_radius, cast.EarlyOutFraction(), entry);
    ReportEntry(cast, body, hit, entry);
}

void PkCylinderShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    // In the frame where the axis is y and the centre the origin.
    const PkShapeRayCast axial = cast.Transformed(m_axisFrame);
    Entry entry;
    const float halfHeight = (m_b - m_a).Length() * 0.5f;
    const bool hit =
        RayCylinder(axial.from, axial.to - axial.from, halfHeight, m_cylinderRadius, cast.EarlyOutFraction(), entry);
    ReportEntry(axial, body, hit, entry);
}

void PkConvexVerticesShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    Entry entry;
    const bool hit = RayPlanes(cast.from, cast.to - cast.from, m_rayPlanes.Data(), m_rayPlanes.Size(),
                               cast.EarlyOutFraction(), entry);
    ReportEntry(cast, body, hit, entry);
}

PkSphereShape* PkSphereShape::Create(float radius) {
    if (!PkCheckSize("sphere radius", radius))
        return nullptr;
    auto* shape = new PkSphereShape();
    if (!shape || !shape->SetNative(PkNativeNew<NativeOf<btSphereShape>>(radius)))
        return Reject(shape);
    shape->m_radius = radius;
    return shape;
}

bool PkSphereShape::SetRadius(float radius) {
    if (!PkCheckSize("sphere radius", radius))
        return false;
    // The Bullet sphere and m_radius must change together, since boxes use the first and rays the
    // second.
    static_cast<btSphereShape*>(m_native->shape)->setUnscaledRadius(radius);
    m_radius = radius;
    NoteChange();
    return true;
}

PkBoxShape* PkBoxShape::Create(const vec3& halfExtents, float convexRadius) {
    if (!PkCheckSize("box half extent x", halfExtents.x) || !PkCheckSize("box half extent y", halfExtents.y) ||
        !PkCheckSize("box half extent z", halfExtents.z) || !PkCheckSize("box convex radius", convexRadius))
        return nullptr;
    auto* shape = new PkBoxShape();
    if (!shape || !shape->SetNative(PkNativeNew<NativeOf<btBoxShape>>(ToNative(halfExtents))))
        return Reject(shape);
    shape->m_halfExtents = halfExtents;
    shape->m_shell = convexRadius;
    return shape;
}

PkCapsuleShape* PkCapsuleShape::Create(const vec3& a, const vec3& b, float radius) {
    if (!PkCheckPoint("capsule point A", a) || !PkCheckPoint("capsule point B", b) ||
        !PkCheckSize("capsule radius", radius))
        return nullptr;
    auto* shape = new PkCapsuleShape();
    // Bullet's capsule takes the distance between the sphere centres as its height, without the
    // rounded ends.
    auto* native = PkNativeNew<NativeOf<btCapsuleShape>>(radius, (b - a).Length());
    if (!shape || !shape->SetNative(native)) {
        // Without a shape nobody owns native, so it is deleted here. Otherwise SetNative has
        // stored it and Reject disposes of both.
        if (!shape)
            PkNativeDelete(native);
        return Reject(shape);
    }
    native->frame = ToNative(AxisFrame(a, b));
    shape->m_a = a;
    shape->m_b = b;
    shape->m_radius = radius;
    return shape;
}

PkCylinderShape* PkCylinderShape::Create(const vec3& a, const vec3& b, float cylinderRadius, float convexRadius) {
    if (!PkCheckPoint("cylinder point A", a) || !PkCheckPoint("cylinder point B", b) ||
        !PkCheckSize("cylinder radius", cylinderRadius) || !PkCheckSize("cylinder convex radius", convexRadius))
        return nullptr;
    const float halfHeight = (b - a).Length() * 0.5f;
    auto* shape = new PkCylinderShape();
    // Bullet's cylinder lies along y and takes half extents, hence the halved length. Points
    // (0,0,0) and (0,4,0) give a half height of 2 and a frame centred at (0,2,0).
    auto* native = PkNativeNew<NativeOf<btCylinderShape>>(btVector3(cylinderRadius, halfHeight, cylinderRadius));
    if (!shape || !shape->SetNative(native)) {
        if (!shape)
            PkNativeDelete(native);
        return Reject(shape);
    }
    shape->m_axisFrame = AxisFrame(a, b);
    native->frame = ToNative(shape->m_axisFrame);
    shape->m_a = a;
    shape->m_b = b;
    shape->m_cylinderRadius = cylinderRadius;
    shape->m_shell = convexRadius;
    return shape;
}

// Validates all input before allocating, then copies it, so the caller's arrays are not needed
// afterwards. An empty plane list may be null; rays then use planes derived from the vertices by
// ComputeHullPlanes.
PkConvexVerticesShape* PkConvexVerticesShape::Create(const vec4* vertices, int vertexCount, const vec4* planes,
                                                     int planeCount, float convexRadius) {
    if (!vertices || vertexCount < 1) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: convex vertices without vertices");
        return nullptr;
    }
    if (planeCount < 0 || (planeCount > 0 && !planes)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: convex vertices plane list");
        return nullptr;
    }
    if (!PkCheckSize("convex vertices convex radius", convexRadius))
        return nullptr;
    for (int i = 0; i < vertexCount; ++i) {
        if (!PkCheckPoint("convex vertex", vertices[i].xyz()))
            return nullptr;
    }
    for (int i = 0; i < planeCount; ++i) {
        if (!PkCheckPoint("convex plane normal", planes[i].xyz()) || !std::isfinite(planes[i].w)) {
            PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: plane %d not finite", i);
            return nullptr;
        }
    }
    auto* shape = new PkConvexVerticesShape();
    if (!shape)
        return nullptr;
    if (!shape->m_vertices.Assign(vertices, vertexCount) || !shape->m_planes.Assign(planes, planeCount))
        return Reject(shape);
    // The vertices must be copied before this, because ComputeHullPlanes reads m_vertices.
    // m_planes stays empty in that case, so callers still see that no planes were given.
    if (planeCount > 0 ? !shape->m_rayPlanes.Assign(planes, planeCount) : !shape->ComputeHullPlanes())
        return Reject(shape);
    // vec4 has the stride of the library's vectors; w is ignored there.
    static_assert(sizeof(vec4) == sizeof(btVector3));
    if (!shape->SetNative(PkNativeNew<NativeOf<btConvexHullShape>>(
            reinterpret_cast<const btScalar*>(shape->m_vertices.Data()), vertexCount, static_cast<int>(sizeof(vec4)))))
        return Reject(shape);
    shape->m_shell = convexRadius;
    return shape;
}

// Fills m_rayPlanes with one outward plane per usable hull face. Needs at least one vertex, which
// Create has checked, and answers false only when a plane cannot be stored.
bool PkConvexVerticesShape::ComputeHullPlanes() {
    btConvexHullComputer hull;
    hull.compute(reinterpret_cast<const float*>(m_vertices.Data()), static_cast<int>(sizeof(vec4)), m_vertices.Size(),
                 0.0f, 0.0f);
    vec3 centre;
    // The mean of the vertices lies within their hull, so it can tell the inner side of each face
    // from the outer.
    for (const vec4& v : m_vertices)
        centre += v.xyz();
    centre = centre / static_cast<float>(m_vertices.Size());
    for (int face = 0; face < hull.faces.size(); ++face) {
        // Newell's normal over the face's loop of edges.
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[face]];
        const btConvexHullComputer::Edge* edge = first;
        vec3 normal;
        vec3 onPlane;
        do {
            const vec3 p = FromNative(hull.vertices[edge->getSourceVertex()]);
            const vec3 q = FromNative(hull.vertices[edge->getTargetVertex()]);
            // The sum's length is twice the face's area and its direction the normal. The triangle
            // (0,0,0), (1,0,0), (0,1,0) adds up to (0,0,1).
            normal += vec3((p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y));
            onPlane = p;
            edge = edge->getNextEdgeOfFace();
        } while (edge != first);
        // A face with almost no area has no dependable direction and adds no plane.
        if (normal.Normalize() < 1e-5f)
            continue;
        float d = -vec3::Dot(normal, onPlane);
        // A positive value puts the centre outside the plane, so the normal points inward. Both
        // normal and d change sign, which keeps the same plane but turns its sides round.
        if (vec3::Dot(normal, centre) + d > 0.0f) {
            normal = -normal;
            d = -d;
        }
        if (!m_rayPlanes.Push(vec4(normal, d)))
            return false;
    }
    return true;
}

// Unlike the other shapes this one has no Bullet object, so once the allocation succeeds nothing
// else can fail.
PkTriangleShape* PkTriangleShape::Create(const vec3& v0, const vec3& v1, const vec3& v2, uint16_t weldingInfo,
                                         PkWeldingType weldingType, const vec3& extrusion, float convexRadius) {
    if (!PkCheckPoint("triangle vertex 0", v0) || !PkCheckPoint("triangle vertex 1", v1) ||
        !PkCheckPoint("triangle vertex 2", v2) || !PkCheckPoint("triangle extrusion", extrusion) ||
        !PkCheckSize("triangle convex radius", convexRadius))
        return nullptr;
    auto* shape = new PkTriangleShape();
    if (!shape)
        return nullptr;
    shape->m_vertices[0] = v0;
    shape->m_vertices[1] = v1;
    shape->m_vertices[2] = v2;
    shape->m_weldingInfo = weldingInfo;
    shape->m_weldingType = weldingType;
    shape->m_extrusion = extrusion;
    shape->m_convexRadius = convexRadius;
    return shape;
}

Box3 PkTriangleShape::GetBox(const Transform& t, float tolerance) const {
    const float grow = m_convexRadius + tolerance;
    Box3 box;
    // Visits the six corners of the prism: 0 to 2 are the triangle, 3 to 5 the same vertices moved
    // by the extrusion, so i = 4 is vertex 1 plus m_extrusion. With a zero extrusion the second
    // three merely repeat the first.
    for (int i = 0; i < 6; ++i) {
        const vec3 local = m_vertices[i % 3] + (i >= 3 ? m_extrusion : vec3());
        const vec3 p = t.position + quat::Rotate(local, t.rotation);
        if (i == 0)
            box = Box3(p, p);
        else
            box.ExpandToPoint(p);
    }
    const vec3 g(grow, grow, grow);
    return Box3(box.min - g, box.max + g);
}

void PkTriangleShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    PkCastRayTriangle(m_vertices, cast, body);
}

}  // namespace Yx
