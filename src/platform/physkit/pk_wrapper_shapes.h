// Shapes that place one child: convex translate, convex transform and
// transform. Each is a container with one child under key 0, so hits through
// it carry that key; the child gets a reference.
//
// Constructors answer null (kPkReportInvalidShape) for a missing child, a
// child of the wrong kind, a non-finite placement or a key path deeper than
// kPkMaxRayKeys.
#pragma once

#include "platform/physkit/pk_shape.h"

namespace Yx {

// Casts through a single-child container to child placed by place, under
// key 0.
void PkCastRayThroughChild(const PkShape& container, const PkShape& child, const Transform& place,
                           const PkShapeRayCast& cast, const PkContactBody& body);

// The container side shared by the three: one child, placed within this
// shape, under key 0.
template <typename Base>
class PkPlacedChildShape : public Base {
public:
    const PkShape* Child() const { return m_child; }
    // Where the child sits in this shape's frame.
    const Transform& Place() const { return m_place; }

    Box3 GetBox(const Transform& t, float tolerance) const override {
        return m_child->GetBox(Transform::Multiply(t, m_place), tolerance);
    }
    bool IsContainer() const override { return true; }
    int ChildCount() const override { return 1; }
    PkShapeKey FirstKey() const override { return 0; }
    const PkShape* ChildByKey(PkShapeKey key) const override { return key == 0 ? m_child : nullptr; }
    int KeyDepth() const override { return 1 + m_child->KeyDepth(); }
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override {
        PkCastRayThroughChild(*this, *m_child, m_place, cast, body);
    }
    uint32_t Version() const override { return Base::Version() + m_child->Version(); }

protected:
    PkPlacedChildShape(PkShapeType type, PkShape* child, const Transform& place)
        : Base(type), m_child(PkAddReference(child)), m_place(place) {}
    ~PkPlacedChildShape() override { PkRelease(m_child); }

    PkShape* m_child;
    Transform m_place;
};

class PkConvexTranslateShape final : public PkPlacedChildShape<PkConvexShape> {
public:
    static PkConvexTranslateShape* Create(PkShape* convexChild, const vec3& translation);
    const vec3& Translation() const { return m_place.position; }
    float ConvexRadius() const override { return m_child->ConvexRadius(); }

private:
    PkConvexTranslateShape(PkShape* child, const vec3& translation)
        : PkPlacedChildShape(PkShapeType::ConvexTranslate, child, {translation, quat::Identity()}) {}
};

class PkConvexTransformShape final : public PkPlacedChildShape<PkConvexShape> {
public:
    static PkConvexTransformShape* Create(PkShape* convexChild, const Transform& transform);
    const Transform& GetTransform() const { return m_place; }
    float ConvexRadius() const override { return m_child->ConvexRadius(); }

private:
    PkConvexTransformShape(PkShape* child, const Transform& transform)
        : PkPlacedChildShape(PkShapeType::ConvexTransform, child, transform) {}
};

// Places a child of any kind.
class PkTransformShape final : public PkPlacedChildShape<PkShape> {
public:
    static PkTransformShape* Create(PkShape* child, const Transform& transform);
    const Transform& GetTransform() const { return m_place; }

private:
    PkTransformShape(PkShape* child, const Transform& transform)
        : PkPlacedChildShape(PkShapeType::Transform, child, transform) {}
};

// Checks a child about to be placed in a container: not null, valid, and
// with room in a ray's key path for keysAbove more keys. Reports and answers
// false otherwise.
bool PkCheckChild(const char* container, const PkShape* child, int keysAbove);

}  // namespace Yx
