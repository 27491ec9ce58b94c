/*
 * Builds one library shape out of a kit shape by walking down its wrappers and containers. Node
 * answers each sub-shape as a library shape plus a frame, and the frames are multiplied together
 * on the way back up. Build then subtracts the centre of mass and adds an outer compound only if a
 * frame remains. Whatever is allocated on the way goes on the owned list at once, so a walk that
 * fails halfway is undone by Clear.
 */
#include "platform/physkit/pk_native_shape.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

// Takes the shape over in either case: when the list cannot grow the shape is deleted here, and
// the caller must not touch it again. Null, from a failed allocation, answers false too.
bool PkNativeShapeTree::Own(btCollisionShape* shape) {
    if (shape && m_owned.Push(shape))
        return true;
    PkNativeDelete(shape);
    return false;
}

btCompoundShape* PkNativeShapeTree::NewCompound() {
    // No dynamic tree inside: children are few, and a tree's node order
    // would follow addresses.
    btCompoundShape* compound = PkNativeNew<btCompoundShape>(false);
    return Own(compound) ? compound : nullptr;
}

bool PkNativeShapeTree::Node(const PkShape& shape, PkNativeShapeRef* out) {
    // True with a null shape is a failure, not a cue to try the cases below.
    if (shape.GetNativeShape(out))
        return out->shape != nullptr;
    Transform place;
    const PkShape* only = nullptr;
    switch (shape.Type()) {
        case PkShapeType::ConvexTranslate:
            only = static_cast<const PkConvexTranslateShape&>(shape).Child();
            place = static_cast<const PkConvexTranslateShape&>(shape).Place();
            break;
        case PkShapeType::ConvexTransform:
            only = static_cast<const PkConvexTransformShape&>(shape).Child();
            place = static_cast<const PkConvexTransformShape&>(shape).Place();
            break;
        case PkShapeType::Transform:
            only = static_cast<const PkTransformShape&>(shape).Child();
            place = static_cast<const PkTransformShape&>(shape).Place();
            break;
        case PkShapeType::Triangle: {
            const auto& triangle = static_cast<const PkTriangleShape&>(shape);
            auto* native = PkNativeNew<btTriangleShape>(ToNative(triangle.Vertex(0)), ToNative(triangle.Vertex(1)),
                                                        ToNative(triangle.Vertex(2)));
            if (!Own(native))
                return false;
            native->setMargin(0.0f);
            out->shape = native;
            out->frame = btTransform::getIdentity();
            return true;
        }
        case PkShapeType::BvTree:
            return Node(*static_cast<const PkBvTreeShape&>(shape).Collection(), out);
        case PkShapeType::List:
        case PkShapeType::ConvexList:
            break;
        default:
            return false;
    }
    if (only) {
        if (!Node(*only, out))
            return false;
        // The wrapper's place goes on the left because it applies after the child's own frame: a
        // move by (1, 0, 0) around a child at (0, 2, 0) gives (1, 2, 0).
        out->frame = ToNative(place) * out->frame;
        return true;
    }
    btCompoundShape* compound = NewCompound();
    if (!compound)
        return false;
    for (PkShapeKey key = shape.FirstKey(); key != kPkKeyEnd; key = shape.NextKey(key)) {
        const PkShape* child = shape.ChildByKey(key);
        PkNativeShapeRef ref;
        if (!child || !Node(*child, &ref))
            return false;
        // The compound stores the bare pointer and does not own it, so the child must outlive the
        // compound.
        compound->addChildShape(ref.frame, const_cast<btCollisionShape*>(ref.shape));
    }
    out->shape = compound;
    out->frame = btTransform::getIdentity();
    return true;
}

bool PkNativeShapeTree::Build(const PkShape& shape, const vec3& centreOfMass) {
    Clear();
    PkNativeShapeRef ref;
    if (!Node(shape, &ref)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "a %s shape cannot take contacts", shape.TypeName());
        Clear();
        return false;
    }
    // Only the origin moves: with the centre at (0, 1, 0), a shape at the origin ends up at (0,
    // -1, 0), and its rotation stays.
    ref.frame.setOrigin(ref.frame.getOrigin() - ToNative(centreOfMass));
    if (ref.frame == btTransform::getIdentity()) {
        m_root = const_cast<btCollisionShape*>(ref.shape);
        return true;
    }
    btCompoundShape* compound = NewCompound();
    if (!compound) {
        Clear();
        return false;
    }
    compound->addChildShape(ref.frame, const_cast<btCollisionShape*>(ref.shape));
    m_root = compound;
    return true;
}

void PkNativeShapeTree::Clear() {
    // Outer compounds come before their children in this list. That order works because a
    // compound's destructor does not touch its children.
    for (btCollisionShape* shape : m_owned)
        PkNativeDelete(shape);
    m_owned.Release();
    m_root = nullptr;
}

}  // namespace Yx
