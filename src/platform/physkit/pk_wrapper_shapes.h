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

class PkConvexTranslateShape final : public PkConvexShape {
public:
    static PkConvexTranslateShape* Create(PkShape* convexChild, const vec3& translation);
    const PkShape* Child() const { return m_child; }
    const vec3& Translation() const { return m_translation; }

    Box3 GetBox(const Transform& t, float tolerance) const override;
    float ConvexRadius() const override;
    bool IsContainer() const override { return true; }
    int ChildCount() const override { return 1; }
    PkShapeKey FirstKey() const override { return 0; }
    const PkShape* ChildByKey(PkShapeKey key) const override { return key == 0 ? m_child : nullptr; }
    int KeyDepth() const override;
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkConvexTranslateShape() : PkConvexShape(PkShapeType::ConvexTranslate) {}
    ~PkConvexTranslateShape() override;
    PkShape* m_child = nullptr;
    vec3 m_translation;
};

class PkConvexTransformShape final : public PkConvexShape {
public:
    static PkConvexTransformShape* Create(PkShape* convexChild, const Transform& transform);
    const PkShape* Child() const { return m_child; }
    const Transform& GetTransform() const { return m_transform; }

    Box3 GetBox(const Transform& t, float tolerance) const override;
    float ConvexRadius() const override;
    bool IsContainer() const override { return true; }
    int ChildCount() const override { return 1; }
    PkShapeKey FirstKey() const override { return 0; }
    const PkShape* ChildByKey(PkShapeKey key) const override { return key == 0 ? m_child : nullptr; }
    int KeyDepth() const override;
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkConvexTransformShape() : PkConvexShape(PkShapeType::ConvexTransform) {}
    ~PkConvexTransformShape() override;
    PkShape* m_child = nullptr;
    Transform m_transform;
};

// Places a child of any kind.
class PkTransformShape final : public PkShape {
public:
    static PkTransformShape* Create(PkShape* child, const Transform& transform);
    const PkShape* Child() const { return m_child; }
    const Transform& GetTransform() const { return m_transform; }

    Box3 GetBox(const Transform& t, float tolerance) const override;
    bool IsContainer() const override { return true; }
    int ChildCount() const override { return 1; }
    PkShapeKey FirstKey() const override { return 0; }
    const PkShape* ChildByKey(PkShapeKey key) const override { return key == 0 ? m_child : nullptr; }
    int KeyDepth() const override;
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkTransformShape() : PkShape(PkShapeType::Transform) {}
    ~PkTransformShape() override;
    PkShape* m_child = nullptr;
    Transform m_transform;
};

// Checks a child about to be placed in a container: not null, valid, and
// with room in a ray's key path for keysAbove more keys. Reports and answers
// false otherwise.
bool PkCheckChild(const char* container, const PkShape* child, int keysAbove);

}  // namespace Yx
