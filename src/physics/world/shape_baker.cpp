/*
 * Rebuilds a collision shape with a uniform scale and a placement worked into its own geometry,
 * switching on the shape's type and recursing through containers and wrappers. The placement
 * travels down as arguments: translate and transform wrappers are folded into it on the way, and
 * leaves either apply it to their points or get one wrapper of their own. A non-null result
 * carries one reference for the caller, so a helper that builds a parent over a new child drops
 * its own reference afterwards. The mesh tests run on the baked collection, not the source, when a
 * tree is rebuilt.
 */
#include "physics/world/shape_baker.h"

#include <cmath>

#include "core/transform.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

namespace {

// The comparison with this is strict: a mesh-free collection of 10 children stays flat, and one of
// 11 gets a tree.
constexpr int kFlatCollectionChildren = 10;

// The placement of one bake, with the tests that choose a wrapper worked out once. Place applies
// the scale too, for shapes defined by points; AsTransform leaves it out, because a shape put
// under a wrapper has the scale in its dimensions already.
struct Placement {
    vec3 translation;
    quat rotation;
    float scale;
    bool translated;
    bool rotated;
    bool transformed;

    Placement(const vec3& t, const quat& r, float s) : translation(t), rotation(r), scale(s) {
        // Tested axis by axis, not by length: (0.0009, 0.0009, 0.0009) counts as unmoved although
        // it is about 0.0016 long.
        translated = std::fabs(t.x) > ShapeBaker::kPlaceTolerance || std::fabs(t.y) > ShapeBaker::kPlaceTolerance ||
                     std::fabs(t.z) > ShapeBaker::kPlaceTolerance;
        // An exact comparison without tolerance, so (0, 0, 0, -1) counts as rotated although it is
        // the same orientation. A moved shape with such a rotation goes on to the transform test
        // instead of the translate wrapper.
        rotated = !(r.x == 0.0f && r.y == 0.0f && r.z == 0.0f && r.w == 1.0f);
        transformed =
            !PkTransformsApproxEqual(Transform{t, r}, Transform{vec3(), quat::Identity()}, ShapeBaker::kPlaceTolerance);
    }
    // A point scaled, then rotated and moved.
    vec3 Place(const vec3& p) const { return quat::Rotate(p * scale, rotation) + translation; }
    Transform AsTransform() const { return Transform{translation, rotation}; }
};

// For shapes that have the placement in their geometry and need no wrapper. Null passes through,
// so a failed Create can be handed in directly.
template <typename T>
T* WithUserData(T* shape, const PkShape& source) {
    if (shape != nullptr)
        shape->SetUserData(source.UserData());
    return shape;
}

// The wrapping rule of the primitives: a translation alone becomes a
// convex translate shape, any other placement a convex transform shape.
PkShape* Wrap(PkShape* shape, const PkShape& source, const Placement& at) {
    if (shape == nullptr)
        return nullptr;
    // The user data goes on the inner shape, before any wrapper exists.
    shape->SetUserData(source.UserData());
    PkShape* wrapper = nullptr;
    // A move of (2, 0, 0) alone gives a translate shape, and the same move with a quarter turn
    // gives a transform shape. With neither, the shape returns early and its creation reference
    // becomes the caller's.
    if (at.translated && !at.rotated)
        wrapper = PkConvexTranslateShape::Create(shape, at.translation);
    else if (at.transformed)
        wrapper = PkConvexTransformShape::Create(shape, at.AsTransform());
    else
        return shape;
    // The wrapper holds its own reference to the child.
    shape->RemoveReference();
    // Null if the wrapper could not be made; the child's creation reference has been dropped in
    // that case too, so nothing is left behind.
    return wrapper;
}

// Applies only the scale; rotation, translation and user data are left to Wrap, which also accepts
// the null returned on failure.
PkShape* BakeConvexVertices(const PkConvexVerticesShape& source, const Placement& at) {
    const float s = at.scale;
    PkArray<vec4> vertices;
    PkArray<vec4> planes;
    // Both arrays must have their full size before the loops below write by index.
    if (!vertices.Resize(source.VertexCount()) || !planes.Resize(source.PlaneCount()))
        return nullptr;
    for (int i = 0; i < source.VertexCount(); ++i) {
        // The fourth component is carried over unscaled.
        const vec4& v = source.Vertices()[i];
        vertices[i] = vec4(v.x * s, v.y * s, v.z * s, v.w);
    }
    for (int p = 0; p < source.PlaneCount(); ++p) {
        const vec4& plane = source.Planes()[p];
        // A uniform scale keeps the normal and multiplies only the offset: the plane (1, 0, 0,
        // -1), which is x = 1, becomes (1, 0, 0, -3) at scale 3.
        const float d = plane.w * s;
        // A plane moves out only when a scaled vertex lies more than the
        // slack outside it, and then by the excess.
        float outside = 0.0f;
        // The largest distance over all scaled vertices. It starts at 0, so vertices inside the
        // plane never pull it inwards.
        for (int i = 0; i < vertices.Size(); ++i) {
            const float distance = plane.x * vertices[i].x + plane.y * vertices[i].y + plane.z * vertices[i].z + d;
            outside = distance > outside ? distance : outside;
        }
        // A vertex 0.149 outside gives an excess of 0.05; d falls by that much and the vertex ends
        // 0.099 outside. At 0.05 outside the excess is negative and the plane stays.
        const float excess = outside - ShapeBaker::kPlaneSlack;
        planes[p] = vec4(plane.x, plane.y, plane.z, d - (excess > 0.0f ? excess : 0.0f));
    }
    return PkConvexVerticesShape::Create(vertices.Data(), vertices.Size(), planes.Data(), planes.Size(),
                                         source.ConvexRadius() * s);
}

// The whole placement goes into the vertices, so the result needs no wrapper. Their order is kept,
// which lets the source's index data be used unchanged.
PkShape* BakeTriangleCollection(const PkTriangleCollectionShape& source, const Placement& at) {
    PkArray<vec3> vertices;
    if (!vertices.Resize(source.VertexCount()))
        return nullptr;
    for (int i = 0; i < source.VertexCount(); ++i)
        vertices[i] = at.Place(source.Vertices()[i]);
    // Declared outside the lambda, which captures it by reference, so that the result survives
    // both ways of calling build.
    PkTriangleCollectionShape* mesh = nullptr;
    // Welding is computed through a tree over the mesh.
    auto build = [&] {
        mesh = PkTriangleCollectionShape::Create(vertices.Data(), vertices.Size(), source.Indices(),
                                                 source.ChildCount(), source.WeldingType(), kPkDefaultConvexRadius);
    };
    // The degenerate-input report is silenced only around a build that welds; without welding,
    // reporting stays as it is.
    if (source.WeldingType() != PkWeldingType::None)
        PkWithReportDisabled(kPkReportDegenerateTreeInput, build);
    else
        build();
    return WithUserData(mesh, source);
}

// The children in key order, each baked; a new list (or convex list) over
// them holds its own references.
PkShape* BakeList(const PkShape& source, const Placement& at, bool convex) {
    PkArray<PkShape*> children;
    bool ok = true;
    // Each child receives the full placement, so the list itself needs none. The loop ends at the
    // first child that fails.
    for (PkShapeKey key = source.FirstKey(); key != kPkKeyEnd && ok; key = source.NextKey(key)) {
        PkShape* child = ShapeBaker::Bake(source.ChildByKey(key), at.translation, at.rotation, at.scale);
        ok = child != nullptr && children.Push(child);
        // A child that was baked but could not be stored is not in the array, so the release loop
        // below would miss it.
        if (!ok && child != nullptr)
            child->RemoveReference();
    }
    PkShape* list = nullptr;
    if (ok)
        list = convex ? static_cast<PkShape*>(PkConvexListShape::Create(children.Data(), children.Size()))
                      : static_cast<PkShape*>(PkListShape::Create(children.Data(), children.Size()));
    // Runs on success and on failure: the first leaves the children to the list's references, the
    // second gives up those baked before the failure.
    for (int i = 0; i < children.Size(); ++i)
        children[i]->RemoveReference();
    return WithUserData(list, source);
}

// Bakes the collection first and then asks whether the result still needs a tree. A list of 10
// boxes comes back as a plain list with its own user data; with 11 it gets a tree that carries the
// source tree's user data.
PkShape* BakeTree(const PkBvTreeShape& source, const Placement& at) {
    PkShape* child = ShapeBaker::Bake(source.Collection(), at.translation, at.rotation, at.scale);
    if (child == nullptr || !ShapeBaker::NeedsMopp(child))
        return child;
    PkShape* tree = nullptr;
    PkWithReportDisabled(kPkReportDegenerateTreeInput, [&] { tree = PkBvTreeShape::Create(child); });
    // Dropped even when no tree could be made; the baked collection is then given up and null is
    // returned.
    child->RemoveReference();
    return WithUserData(tree, source);
}

// The source itself, or under a transform shape when placed.
PkShape* Unscaled(const PkShape& source, const Placement& at) {
    // The cast is needed because the source itself is shared, not copied. The scale has no effect
    // on this path.
    PkShape* shape = const_cast<PkShape*>(&source);
    if (at.transformed)
        return PkTransformShape::Create(shape, at.AsTransform());
    // Balances the caller's later release, which would otherwise take away a reference held by the
    // source's owner.
    shape->AddReference();
    return shape;
}

}  // namespace

PkShape* ShapeBaker::Bake(const PkShape* source, const vec3& translation, const quat& rotation, float scale) {
    if (source == nullptr)
        return nullptr;
    const Placement at(translation, rotation, scale);
    const float s = scale;
    switch (source->Type()) {
        // Spheres, boxes and convex vertices are built about their own origin, so their placement
        // has to come from Wrap.
        case PkShapeType::Sphere: {
            const auto& sphere = static_cast<const PkSphereShape&>(*source);
            return Wrap(PkSphereShape::Create(sphere.Radius() * s), *source, at);
        }
        case PkShapeType::Box: {
            const auto& box = static_cast<const PkBoxShape&>(*source);
            return Wrap(PkBoxShape::Create(box.HalfExtents() * s, box.ConvexRadius() * s), *source, at);
        }
        case PkShapeType::ConvexVertices:
            return Wrap(BakeConvexVertices(static_cast<const PkConvexVerticesShape&>(*source), at), *source, at);
        case PkShapeType::Cylinder: {
            const auto& cylinder = static_cast<const PkCylinderShape&>(*source);
            return WithUserData(PkCylinderShape::Create(at.Place(cylinder.PointA()), at.Place(cylinder.PointB()),
                                                        cylinder.CylinderRadius() * s, cylinder.ConvexRadius() * s),
                                *source);
        }
        case PkShapeType::Capsule: {
            const auto& capsule = static_cast<const PkCapsuleShape&>(*source);
            // Shapes given by end points absorb the placement: at scale 2 and a move of (5, 0, 0),
            // the end (0, 0, 1) lands at (5, 0, 2) and a radius of 0.5 becomes 1.
            return WithUserData(
                PkCapsuleShape::Create(at.Place(capsule.PointA()), at.Place(capsule.PointB()), capsule.Radius() * s),
                *source);
        }
        case PkShapeType::Triangle: {
            const auto& triangle = static_cast<const PkTriangleShape&>(*source);
            // The source's welding is not carried over; the new triangle is built with none and
            // with the default convex radius.
            return WithUserData(PkTriangleShape::Create(at.Place(triangle.Vertex(0)), at.Place(triangle.Vertex(1)),
                                                        at.Place(triangle.Vertex(2)), 0, PkWeldingType::None, vec3(),
                                                        kPkDefaultConvexRadius),
                                *source);
        }
        case PkShapeType::List:
            return BakeList(*source, at, false);
        case PkShapeType::ConvexList:
            return BakeList(*source, at, true);
        case PkShapeType::BvTree:
            return BakeTree(static_cast<const PkBvTreeShape&>(*source), at);
        case PkShapeType::ConvexTranslate: {
            const auto& wrapper = static_cast<const PkConvexTranslateShape&>(*source);
            // The wrapper disappears into the placement. Its offset is scaled and rotated before
            // it is added: (1, 0, 0) at scale 2 under a half turn about z, moved by (0, 0, 5),
            // gives (-2, 0, 5).
            return Bake(wrapper.Child(), translation + quat::Rotate(wrapper.Translation() * s, rotation), rotation, s);
        }
        case PkShapeType::ConvexTransform:
        case PkShapeType::Transform: {
            const Transform& own = source->Type() == PkShapeType::Transform
                                       ? static_cast<const PkTransformShape&>(*source).GetTransform()
                                       : static_cast<const PkConvexTransformShape&>(*source).GetTransform();
            const PkShape* child = source->Type() == PkShapeType::Transform
                                       ? static_cast<const PkTransformShape&>(*source).Child()
                                       : static_cast<const PkConvexTransformShape&>(*source).Child();
            // Scaling a point that the wrapper has rotated and moved equals rotating the scaled
            // point and moving it by the scaled offset. So only the position takes the scale, and
            // the scale itself is passed on to the child.
            const Transform product = Transform::Multiply(at.AsTransform(), Transform{own.position * s, own.rotation});
            return Bake(child, product.position, product.rotation, s);
        }
        case PkShapeType::ExtendedMesh: {
            const Transform place = at.AsTransform();
            // The kit's copy takes scale and placement together, so neither a vertex pass nor a
            // wrapper is needed.
            return WithUserData(
                PkExtendedMeshShape::CreateCopy(static_cast<const PkExtendedMeshShape&>(*source), s, &place), *source);
        }
        case PkShapeType::TriangleCollection:
            return BakeTriangleCollection(static_cast<const PkTriangleCollectionShape&>(*source), at);
        default:
            return Unscaled(*source, at);
    }
}

// Searches depth first and stops at the first mesh found; null counts as no mesh.
bool ShapeBaker::ContainsMesh(const PkShape* shape) {
    if (shape == nullptr)
        return false;
    switch (shape->Type()) {
        case PkShapeType::Triangle:
        case PkShapeType::ExtendedMesh:
        case PkShapeType::TriangleCollection:
            return true;
        case PkShapeType::BvTree:
            // Its children are its collection's.
            return ContainsMesh(static_cast<const PkBvTreeShape*>(shape)->Collection());
        default:
            break;
    }
    // Leaf shapes end here, before the key loop that only a container can answer.
    if (!shape->IsContainer())
        return false;
    for (PkShapeKey key = shape->FirstKey(); key != kPkKeyEnd; key = shape->NextKey(key))
        if (ContainsMesh(shape->ChildByKey(key)))
            return true;
    return false;
}

bool ShapeBaker::NeedsMopp(const PkShape* collection) {
    if (collection == nullptr)
        return false;
    // The type and the child count are tested first, so the recursive search runs only when
    // neither has settled the answer.
    return collection->Type() == PkShapeType::ExtendedMesh || collection->ChildCount() > kFlatCollectionChildren ||
           ContainsMesh(collection);
}

}  // namespace Yx
