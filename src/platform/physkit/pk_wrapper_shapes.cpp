/*
 * Builds shapes that place a single child and casts rays through them. Each Create runs its checks
 * first and allocates only when they pass, so a refused shape takes no reference on its child. The
 * two convex wrappers add a kind check on top of the common child check. A cast goes down one
 * level per container, adding a key and a link to the parent body.
 */
#include "platform/physkit/pk_wrapper_shapes.h"

#include <cmath>

#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"

namespace Yx {

namespace {

bool CheckTransform(const char* what, const Transform& t) {
    const quat& q = t.rotation;
    const bool finite = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    if (!PkCheckPoint(what, t.position))
        return false;
    // The finite test is needed because a NaN makes the length comparison false and would get
    // through. The squared length may differ from 1 by 0.001: a length of 1.0004 passes, 1.001
    // does not.
    if (!finite || std::fabs(quat::Dot(q, q) - 1.0f) > 1e-3f) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s rotation is not a unit quaternion",
                  what);
        return false;
    }
    return true;
}

bool CheckConvexChild(const char* container, const PkShape* child) {
    // Runs first, so that the convex test and TypeName below have a child to work on.
    if (!PkCheckChild(container, child, 1))
        return false;
    if (!PkAsConvex(child)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s over a %s, which is not convex",
                  container, child->TypeName());
        return false;
    }
    return true;
}

}  // namespace

bool PkCheckChild(const char* container, const PkShape* child, int keysAbove) {
    if (!child || !child->IsValid()) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s over a %s child", container,
                  child ? "invalid" : "missing");
        return false;
    }
    // With one key above it, the deepest child accepted has a KeyDepth of kPkMaxRayKeys - 1.
    if (child->KeyDepth() + keysAbove > kPkMaxRayKeys) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s nests deeper than %d keys", container,
                  kPkMaxRayKeys);
        return false;
    }
    return true;
}

void PkCastRayThroughChild(const PkShape& container, const PkShape& child, const Transform& place,
                           const PkShapeRayCast& cast, const PkContactBody& body) {
    if (!cast.AcceptsChild(container, 0))
        return;
    // Lives on the stack and points at the caller's body, so the parent chain holds only while the
    // cast runs.
    PkContactBody childBody;
    childBody.shape = &child;
    childBody.key = 0;
    childBody.parent = &body;
    child.CastRayImpl(cast.Transformed(place).WithKey(0), childBody);
}

PkConvexTranslateShape* PkConvexTranslateShape::Create(PkShape* convexChild, const vec3& translation) {
    if (!CheckConvexChild("convex translate", convexChild) || !PkCheckPoint("convex translate", translation))
        return nullptr;
    return new PkConvexTranslateShape(convexChild, translation);
}

PkConvexTransformShape* PkConvexTransformShape::Create(PkShape* convexChild, const Transform& transform) {
    if (!CheckConvexChild("convex transform", convexChild) || !CheckTransform("convex transform", transform))
        return nullptr;
    return new PkConvexTransformShape(convexChild, transform);
}

PkTransformShape* PkTransformShape::Create(PkShape* child, const Transform& transform) {
    if (!PkCheckChild("transform", child, 1) || !CheckTransform("transform", transform))
        return nullptr;
    return new PkTransformShape(child, transform);
}

}  // namespace Yx
