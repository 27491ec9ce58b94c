/*
 * Builds shapes made of other shapes and passes rays down to their children. A list offers the ray
 * to its children in key order. The tree first sorts out which children's boxes the ray crosses,
 * then hands those to the list's CastRayChild, so filtering and body chaining happen in one place.
 * Over meshes the tree holds no nodes of its own and forwards the ray. Tree boxes are computed
 * once, at creation.
 */
#include "platform/physkit/pk_collection_shapes.h"

#include <algorithm>

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

// Each leaf's data field carries the child's key as an integer, not a pointer to follow.
struct PkBvTreeShape::Native {
    btDbvt tree;
};

namespace {

Box3 Union(const Box3& a, const Box3& b) { return Box3(vec3::Min(a.min, b.min), vec3::Max(a.max, b.max)); }

// Flat on an axis once the shell of the convex radius is taken off.
bool IsFlat(const Box3& box, float shell) {
    // The radius comes off both sides: a box 0.1 thick with a radius of 0.05 has nothing left and
    // counts as flat.
    const vec3 extent = box.max - box.min - vec3(2 * shell, 2 * shell, 2 * shell);
    return extent.x <= 0.0f || extent.y <= 0.0f || extent.z <= 0.0f;
}

}  // namespace

PkListShape* PkListShape::Create(PkShape* const* children, int count) {
    auto* shape = new PkListShape(PkShapeType::List);
    if (shape && !shape->SetChildren(children, count))
        PkRelease(shape);
    return shape;
}

bool PkListShape::SetChildren(PkShape* const* children, int count) {
    if (!children || count < 1) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s without children", TypeName());
        return false;
    }
    // Every child is checked before any reference is taken, so a refusal halfway leaves no
    // references to undo.
    for (int i = 0; i < count; ++i) {
        if (!PkCheckChild(TypeName(), children[i], 1))
            return false;
    }
    if (!m_children.Assign(children, count))
        return false;
    // These references are paired with the destructor, which drops one per stored child; a shape
    // listed twice is counted twice.
    for (PkShape* child : m_children)
        child->AddReference();
    NoteChange();
    return true;
}

PkListShape::~PkListShape() {
    for (PkShape* child : m_children)
        child->RemoveReference();
}

// The sum takes in the children's versions recursively, so a change deep inside a nested list
// shows here without the child knowing its parents.
uint32_t PkListShape::Version() const {
    uint32_t version = PkShape::Version();
    for (const PkShape* child : m_children)
        version += child->Version();
    return version;
}

Box3 PkListShape::GetBox(const Transform& t, float tolerance) const {
    // Starts from the first child's box, since a default box could add space no child fills.
    // SetChildren refuses empty lists, so index 0 exists.
    Box3 box = m_children[0]->GetBox(t, tolerance);
    for (int i = 1; i < m_children.Size(); ++i)
        box = Union(box, m_children[i]->GetBox(t, tolerance));
    return box;
}

// With three children the walk goes 0, 1, 2 and then kPkKeyEnd.
PkShapeKey PkListShape::NextKey(PkShapeKey key) const {
    return key + 1 < static_cast<PkShapeKey>(m_children.Size()) ? key + 1 : kPkKeyEnd;
}

const PkShape* PkListShape::ChildByKey(PkShapeKey key) const {
    return key < static_cast<PkShapeKey>(m_children.Size()) ? m_children[static_cast<int>(key)] : nullptr;
}

int PkListShape::KeyDepth() const {
    int deepest = 0;
    for (const PkShape* child : m_children)
        deepest = std::max(deepest, child->KeyDepth());
    return 1 + deepest;
}

void PkListShape::CastRayChild(PkShapeKey key, int copies, const PkShapeRayCast& cast, const PkContactBody& body,
                               const PkShape& container) const {
    // The filter is asked with the container the caller names, before any work is done on the
    // child.
    if (!cast.AcceptsChild(container, key))
        return;
    const PkShape* child = m_children[static_cast<int>(key)];
    // Lives on the stack and points at the caller's body, so the chain of parents is valid only
    // while the cast runs.
    PkContactBody childBody;
    childBody.shape = child;
    childBody.key = key;
    childBody.parent = &body;
    child->CastRayImpl(cast.WithKey(key, copies), childBody);
}

void PkListShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    // The early-out fraction is read again before each child, so a hit in one child can end the
    // loop before the next.
    for (int i = 0; i < m_children.Size() && cast.EarlyOutFraction() > 0.0f; ++i)
        CastRayChild(static_cast<PkShapeKey>(i), 1, cast, body, *this);
}

PkConvexListShape* PkConvexListShape::Create(PkShape* const* convexChildren, int count) {
    for (int i = 0; convexChildren && i < count; ++i) {
        // Missing entries pass through here on purpose of order: SetChildren checks them
        // afterwards and refuses the list.
        if (convexChildren[i] && !PkAsConvex(convexChildren[i])) {
            PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: convex list child %d is a %s", i,
                      convexChildren[i]->TypeName());
            return nullptr;
        }
    }
    auto* shape = new PkConvexListShape();
    if (shape && !shape->SetChildren(convexChildren, count))
        PkRelease(shape);
    return shape;
}

float PkConvexListShape::ConvexRadius() const {
    float radius = 0.0f;
    for (const PkShape* child : m_children)
        radius = std::max(radius, child->ConvexRadius());
    return radius;
}

PkBvTreeShape* PkBvTreeShape::Create(PkShape* collection) {
    if (!PkCheckChild("tree", collection, 1))
        return nullptr;
    const PkShapeType type = collection->Type();
    // Both list kinds derive from PkListShape, which is what makes the static casts here and in
    // CastRayImpl valid.
    const bool isList = type == PkShapeType::List || type == PkShapeType::ConvexList;
    if (!isList && type != PkShapeType::ExtendedMesh && type != PkShapeType::TriangleCollection) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: tree over a %s, which is no collection",
                  collection->TypeName());
        return nullptr;
    }
    auto* shape = new PkBvTreeShape();
    if (!shape)
        return nullptr;
    // Taken before the steps that can still fail, because the destructor releases it on those
    // paths too.
    shape->m_collection = PkAddReference(collection);
    const Transform identity;
    // The child count is tested first, so an empty collection is not asked for its box.
    if (collection->ChildCount() == 0 || IsFlat(collection->GetBox(identity, 0.0f), collection->ConvexRadius()))
        PK_REPORT(PkReportKind::Warning, kPkReportDegenerateTreeInput, "tree over a degenerate %s",
                  collection->TypeName());
    if (isList) {
        shape->m_native = PkNativeNew<Native>();
        // Giving up is required here: CastRayImpl reads a null m_native as a mesh, so a list left
        // without its tree would take the wrong path.
        if (!shape->m_native) {
            PkRelease(shape);
            return nullptr;
        }
        const auto* list = static_cast<const PkListShape*>(collection);
        for (PkShapeKey key = 0; key != kPkKeyEnd; key = list->NextKey(key)) {
            // Boxes are in the collection's own space, the same space in which CastRayImpl tests
            // the ray. Nothing here updates them if a child changes shape later.
            const Box3 box = list->ChildByKey(key)->GetBox(identity, 0.0f);
            const btDbvtVolume volume = btDbvtVolume::FromMM(ToNative(box.min), ToNative(box.max));
            shape->m_native->tree.insert(volume, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
        }
    }
    return shape;
}

PkBvTreeShape::~PkBvTreeShape() {
    PkNativeDelete(m_native);
    PkRelease(m_collection);
}

Box3 PkBvTreeShape::GetBox(const Transform& t, float tolerance) const { return m_collection->GetBox(t, tolerance); }

void PkBvTreeShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    if (!m_native) {
        // A mesh keeps its own tree; it writes its triangle keys twice here.
        PkShapeRayCast meshCast = cast;
        // Set on a copy, so the caller's cast keeps its own number of key copies.
        meshCast.leafKeyCopies = 2;
        m_collection->CastRayImpl(meshCast, body);
        return;
    }
    // Children whose boxes the ray crosses, cast in key order.
    PkSmallArray<PkShapeKey, 64> keys;
    const vec3 from = cast.from;
    const vec3 to = cast.to;
    const float reach = PkAboveFraction(cast.EarlyOutFraction());
    // The keys are gathered first and cast later, because the tree visits its leaves in an order
    // set by its nodes, not by key. If a key cannot be stored, that child is reported and left out
    // while the others are still cast.
    PkVisitTree(
        m_native->tree.m_root,
        [&](const btVector3& lo, const btVector3& hi) {
            return PkSegmentHitsBox(from, to, reach, FromNative(lo), FromNative(hi));
        },
        [&](const btDbvtNode* leaf) {
            if (!keys.Push(static_cast<PkShapeKey>(reinterpret_cast<uintptr_t>(leaf->data))))
                PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "tree cast dropped a child");
        });
    // Restores the order of the plain list's loop. With children 5, 1 and 3 crossed, 1 is cast
    // first, and an early out after it skips 3 and 5.
    std::sort(keys.begin(), keys.end());
    const auto* list = static_cast<const PkListShape*>(m_collection);
    for (int i = 0; i < keys.Size() && cast.EarlyOutFraction() > 0.0f; ++i)
        list->CastRayChild(keys[i], 2, cast, body, *m_collection);
}

}  // namespace Yx
