/*
 * Carries ray hits from the library's triangle test back to a kit cast, and tests and builds boxes
 * for the kit's shapes. The cast's early-out fraction, raised by one float step, is the limit the
 * library compares against. A hit below it is reported to the cast, and a mesh walk then takes the
 * cast's new fraction as its next limit.
 */
#include "platform/physkit/pk_native.h"

#include "platform/physkit/pk_shape.h"

#include <cmath>
#include <limits>

namespace Yx {

namespace {

// Keeps the one hit of a single triangle.
struct TriangleHit : btTriangleRaycastCallback {
    TriangleHit(const btVector3& from, const btVector3& to, float maxFraction) : btTriangleRaycastCallback(from, to) {
        m_hitFraction = maxFraction;
    }
    btScalar reportHit(const btVector3& normal, btScalar fraction, int, int) override {
        hit = true;
        hitFraction = fraction;
        hitNormal = normal;
        return fraction;
    }
    bool hit = false;
    float hitFraction = 1.0f;
    btVector3 hitNormal;
};

}  // namespace

float PkAboveFraction(float f) { return std::nextafter(f, std::numeric_limits<float>::infinity()); }

// triangleBody lives on the stack and points at the caller's body, so the chain it forms is valid
// only while Report runs.
btScalar PkTriangleRayCallback::ReportTriangle(PkShapeKey key, const btVector3& normal, btScalar fraction) {
    if (m_cast.AcceptsChild(m_shape, key)) {
        PkContactBody triangleBody;
        triangleBody.shape = &m_shape;
        triangleBody.key = key;
        triangleBody.parent = &m_body;
        m_cast.Report(triangleBody, fraction, FromNative(normal), key);
    }
    // The limit is read again after the report, so a collector that lowered its fraction shortens
    // the rest of the walk. A refused triangle answers the unchanged limit, not its own fraction,
    // and so cannot hide triangles behind it.
    return PkAboveFraction(m_cast.EarlyOutFraction());
}

// Narrows [enter, leave] by the stretch of t spent between each pair of box faces. From x = 0 to
// 10 against a box from 2 to 4, the x axis leaves [0.2, 0.4]. Touching a face counts as a hit.
bool PkSegmentHitsBox(const vec3& from, const vec3& to, float maxFraction, const vec3& boxMin, const vec3& boxMax) {
    const float start[3] = {from.x, from.y, from.z};
    const float delta[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    float enter = 0.0f;
    float leave = maxFraction;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to these faces would divide by zero, so only its start decides.
        if (delta[axis] == 0.0f) {
            if (start[axis] < lo[axis] || start[axis] > hi[axis])
                return false;
            continue;
        }
        const float inverse = 1.0f / delta[axis];
        float t0 = (lo[axis] - start[axis]) * inverse;
        float t1 = (hi[axis] - start[axis]) * inverse;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = t0 > enter ? t0 : enter;
        leave = t1 < leave ? t1 : leave;
        if (enter > leave)
            return false;
    }
    return true;
}

Box3 PkNativeBox(const btCollisionShape& shape, const btTransform& frame, const Transform& t, float grow) {
    btVector3 lo;
    btVector3 hi;
    shape.getAabb(ToNative(t) * frame, lo, hi);
    const vec3 g(grow, grow, grow);
    return Box3(FromNative(lo) - g, FromNative(hi) + g);
}

void PkCastRayTriangle(const vec3 (&vertices)[3], const PkShapeRayCast& cast, const PkContactBody& body) {
    TriangleHit hit(ToNative(cast.from), ToNative(cast.to), PkAboveFraction(cast.EarlyOutFraction()));
    btVector3 corners[3] = {ToNative(vertices[0]), ToNative(vertices[1]), ToNative(vertices[2])};
    hit.processTriangle(corners, 0, 0);
    if (hit.hit)
        cast.Report(body, hit.hitFraction, FromNative(hit.hitNormal));
}

}  // namespace Yx
