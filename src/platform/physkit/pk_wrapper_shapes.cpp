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
    if (!finite || std::fabs(quat::Dot(q, q) - 1.0f) > 1e-3f) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s rotation is not a unit quaternion",
                  what);
        return false;
    }
    return true;
}

bool CheckConvexChild(const char* container, const PkShape* child) {
    if (!PkCheckChild(container, child, 1))
        return false;
    if (!PkAsConvex(child)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s over a %s, which is not convex",
                  container, child->TypeName());
        return false;
    }
    return true;
}

// The single-child cast: child placed by local, under key 0.
void CastThrough(const PkShape& wrapper, const PkShape& child, const Transform& local, const PkShapeRayCast& cast,
                 const PkContactBody& body) {
    if (!cast.AcceptsChild(wrapper, 0))
        return;
    PkContactBody childBody;
    childBody.shape = &child;
    childBody.key = 0;
    childBody.parent = &body;
    child.CastRayImpl(cast.Transformed(local).WithKey(0), childBody);
}

}  // namespace

bool PkCheckChild(const char* container, const PkShape* child, int keysAbove) {
    if (!child || !child->IsValid()) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s over a %s child", container,
                  child ? "invalid" : "missing");
        return false;
    }
    if (child->KeyDepth() + keysAbove > kPkMaxRayKeys) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s nests deeper than %d keys", container,
                  kPkMaxRayKeys);
        return false;
    }
    return true;
}

PkConvexTranslateShape* PkConvexTranslateShape::Create(PkShape* convexChild, const vec3& translation) {
    if (!CheckConvexChild("convex translate", convexChild) || !PkCheckPoint("convex translate", translation))
        return nullptr;
    auto* shape = new PkConvexTranslateShape();
    if (shape) {
        shape->m_child = PkAddReference(convexChild);
        shape->m_translation = translation;
    }
    return shape;
}

PkConvexTranslateShape::~PkConvexTranslateShape() { PkRelease(m_child); }

Box3 PkConvexTranslateShape::GetBox(const Transform& t, float tolerance) const {
    return m_child->GetBox(Transform::Multiply(t, {m_translation, quat::Identity()}), tolerance);
}

float PkConvexTranslateShape::ConvexRadius() const { return m_child->ConvexRadius(); }
int PkConvexTranslateShape::KeyDepth() const { return 1 + m_child->KeyDepth(); }

void PkConvexTranslateShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    CastThrough(*this, *m_child, {m_translation, quat::Identity()}, cast, body);
}

PkConvexTransformShape* PkConvexTransformShape::Create(PkShape* convexChild, const Transform& transform) {
    if (!CheckConvexChild("convex transform", convexChild) || !CheckTransform("convex transform", transform))
        return nullptr;
    auto* shape = new PkConvexTransformShape();
    if (shape) {
        shape->m_child = PkAddReference(convexChild);
        shape->m_transform = transform;
    }
    return shape;
}

PkConvexTransformShape::~PkConvexTransformShape() { PkRelease(m_child); }

Box3 PkConvexTransformShape::GetBox(const Transform& t, float tolerance) const {
    return m_child->GetBox(Transform::Multiply(t, m_transform), tolerance);
}

float PkConvexTransformShape::ConvexRadius() const { return m_child->ConvexRadius(); }
int PkConvexTransformShape::KeyDepth() const { return 1 + m_child->KeyDepth(); }

void PkConvexTransformShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    CastThrough(*this, *m_child, m_transform, cast, body);
}

PkTransformShape* PkTransformShape::Create(PkShape* child, const Transform& transform) {
    if (!PkCheckChild("transform", child, 1) || !CheckTransform("transform", transform))
        return nullptr;
    auto* shape = new PkTransformShape();
    if (shape) {
        shape->m_child = PkAddReference(child);
        shape->m_transform = transform;
    }
    return shape;
}

PkTransformShape::~PkTransformShape() { PkRelease(m_child); }

Box3 PkTransformShape::GetBox(const Transform& t, float tolerance) const {
    return m_child->GetBox(Transform::Multiply(t, m_transform), tolerance);
}

int PkTransformShape::KeyDepth() const { return 1 + m_child->KeyDepth(); }

void PkTransformShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    CastThrough(*this, *m_child, m_transform, cast, body);
}

}  // namespace Yx
