// Collections: the list, the convex list and the bounding-volume tree over a
// collection. A list's key is the child's index; each child gets a
// reference.
#pragma once

#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_shape.h"

namespace Yx {

// Children of any kind, in key order. Null (kPkReportInvalidShape) without
// children, with a missing or invalid child, or nested too deep.
class PkListShape : public PkShape {
public:
    static PkListShape* Create(PkShape* const* children, int count);

    Box3 GetBox(const Transform& t, float tolerance) const override;
    bool IsContainer() const override { return true; }
    int ChildCount() const override { return m_children.Size(); }
    PkShapeKey FirstKey() const override { return 0; }
    PkShapeKey NextKey(PkShapeKey key) const override;
    const PkShape* ChildByKey(PkShapeKey key) const override;
    int KeyDepth() const override;
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;
    uint32_t Version() const override;

    // The cast of child key, as a tree over this list runs it; write the key
    // copies times into the ray's key path.
    void CastRayChild(PkShapeKey key, int copies, const PkShapeRayCast& cast, const PkContactBody& body,
                      const PkShape& container) const;

protected:
    explicit PkListShape(PkShapeType type) : PkShape(type) {}
    ~PkListShape() override;
    bool SetChildren(PkShape* const* children, int count);

    PkArray<PkShape*> m_children;
};

// A list whose children are all convex.
class PkConvexListShape final : public PkListShape {
public:
    static PkConvexListShape* Create(PkShape* const* convexChildren, int count);
    // The largest of the children's.
    float ConvexRadius() const override;

private:
    PkConvexListShape() : PkListShape(PkShapeType::ConvexList) {}
};

// A bounding-volume tree compiled over a collection (a list, a convex list,
// an extended mesh or a triangle collection), which it holds a reference on.
// Its keys and children are the collection's. A ray through the tree writes
// each key twice into its key path (the tree's level and the collection's);
// a contact names it once. Compiling a collection that is empty or flat on an
// axis raises kPkReportDegenerateTreeInput (a warning); the tree still works.
class PkBvTreeShape final : public PkShape {
public:
    static PkBvTreeShape* Create(PkShape* collection);
    const PkShape* Collection() const { return m_collection; }

    Box3 GetBox(const Transform& t, float tolerance) const override;
    bool IsContainer() const override { return true; }
    int ChildCount() const override { return m_collection->ChildCount(); }
    PkShapeKey FirstKey() const override { return m_collection->FirstKey(); }
    PkShapeKey NextKey(PkShapeKey key) const override { return m_collection->NextKey(key); }
    const PkShape* ChildByKey(PkShapeKey key) const override { return m_collection->ChildByKey(key); }
    int KeyDepth() const override { return 1 + m_collection->KeyDepth(); }
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;
    uint32_t Version() const override { return PkShape::Version() + m_collection->Version(); }

private:
    struct Native;
    PkBvTreeShape() : PkShape(PkShapeType::BvTree) {}
    ~PkBvTreeShape() override;

    PkShape* m_collection = nullptr;
    Native* m_native = nullptr;  // the compiled tree over a list's children; null over meshes
};

}  // namespace Yx
