/*
 * Measures and casts collision shapes against the objects of a world, one convex piece at a time,
 * with Bullet's closest-point search. A query takes candidates from the broad phase or from a
 * phantom's overlaps, PairAllowed filters them, and ForEachLeafPair splits both shapes into convex
 * leaves. CastOne sweeps the leaf pairs and keeps the least start point and hit, while the
 * penetration and closest-point queries measure at rest. Points carry a distance or a fraction in
 * normal.w, and PkRootContactPointLess orders them. PkLinearCastMemo keeps each candidate's
 * result, so an unchanged question is not cast twice.
 */
#include "platform/physkit/pk_world_caster.h"

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_native.h"
#include "platform/physkit/pk_native_object.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

namespace {

// Closer than this counts as touching.
constexpr float kTouch = 1e-3f;
// What a pair's boxes must be further apart than, beyond its reach, for
// the pair to be left out unmeasured: far more than the closest-point
// search's own error, so leaving it out changes no result.
constexpr float kSkipMargin = 1e-2f;

// Works out the key of the triangle being visited.
class TriangleKeySource {
public:
    // Valid only while the triangle's visit runs, because the answer is worked out from the
    // corners of that visit.
    virtual PkShapeKey CurrentKey() const = 0;

protected:
    // Protected and not virtual: a source lives on the stack as part of a visitor and is not to be
    // deleted through this base.
    ~TriangleKeySource() = default;
};

// A convex piece of a shape placed in the world, with its key path.
struct Leaf {
    // Not owned. For a triangle it may point at a shape on the visiting function's stack, so a
    // leaf must not be kept after its visit.
    const btConvexShape* shape = nullptr;
    btTransform transform;
    // Filled from the outermost shape inwards; the slots past the path stay at kPkKeyEnd, so paths
    // of different lengths can be compared slot by slot.
    PkShapeKey keys[kPkMaxContactKeys] = {kPkKeyEnd, kPkKeyEnd, kPkKeyEnd, kPkKeyEnd};
    int keyCount = 0;
    // The box LeafBox gives (low and high corners) when already known: a
    // pair's outer leaf meets many triangles.
    const btVector3* knownBox = nullptr;
    // A mesh's or heightfield's triangle during its visit: its key, the
    // path's last, is worked out only when a point is made (most triangles
    // are left out unmeasured).
    const TriangleKeySource* pendingKey = nullptr;

    PkShapeKey KeyAt(int i) const {
        // The pending key takes the slot just after the settled ones. With keyCount 2, slots 0 and
        // 1 come from keys, slot 2 is worked out now, and slot 3 is still kPkKeyEnd.
        return pendingKey != nullptr && i == keyCount ? pendingKey->CurrentKey() : keys[i];
    }

    // Copies the leaf one level further down. The known box belongs to the parent and is dropped;
    // a path that is already full keeps its first keys and loses the new one.
    Leaf WithKey(PkShapeKey key) const {
        Leaf leaf = *this;
        leaf.knownBox = nullptr;
        if (leaf.keyCount < kPkMaxContactKeys)
            leaf.keys[leaf.keyCount++] = key;
        return leaf;
    }
};

// The other fields mean something only when has is set. The distance is negative when the shapes
// overlap.
struct Closest {
    bool has = false;
    float distance = 0.0f;
    btVector3 normal;  // from B towards A
    btVector3 point;   // on B
};

// The detectors live on this stack frame: the dispatcher's pooled
// algorithms are not safe on several threads at once.
class ClosestResult : public btDiscreteCollisionDetectorInterface::Result {
public:
    explicit ClosestResult(Closest& out) : m_out(out) {}
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    // The detector may report more than one point; the smallest depth wins, which for overlapping
    // shapes is the deepest one.
    void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override {
        if (!m_out.has || depth < m_out.distance) {
            m_out.has = true;
            m_out.distance = depth;
            m_out.normal = normalOnB;
            m_out.point = pointOnB;
        }
    }

private:
    Closest& m_out;
};

// Measures two placed convex shapes, with the penetration solver taking over where they overlap.
// Solver, simplex and result are local to the call, so calls share nothing through them.
Closest Distance(const btConvexShape& a, const btTransform& ta, const btConvexShape& b, const btTransform& tb) {
    Closest out;
    ClosestResult result(out);
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    btGjkPairDetector gjk(&a, &b, &simplex, &epa);
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = ta;
    input.m_transformB = tb;
    // No cut-off: a sweep needs the distance of far pairs too, to know how far it may advance.
    input.m_maximumDistanceSquared = BT_LARGE_FLOAT;
    gjk.getClosestPoints(input, result, nullptr);
    // A distance that is not finite or a normal of no length is turned into no result. Callers
    // then skip the pair, and Sweep never projects the motion on a useless normal.
    if (out.has && !(std::isfinite(out.distance) && out.normal.fuzzyZero() == false))
        out.has = false;
    return out;
}

// The guard for the casts to btTriangleShape in LeafBox and AxisGap.
bool IsTriangle(const Leaf& leaf) { return leaf.shape->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE; }

// A leaf's box; a triangle's from its corners (its generic box asks its
// support in six directions, which costs as much as the test it saves).
void LeafBox(const Leaf& leaf, btVector3& lo, btVector3& hi) {
    if (leaf.knownBox != nullptr) {
        lo = leaf.knownBox[0];
        hi = leaf.knownBox[1];
        return;
    }
    if (!IsTriangle(leaf)) {
        leaf.shape->getAabb(leaf.transform, lo, hi);
        return;
    }
    const auto& triangle = static_cast<const btTriangleShape&>(*leaf.shape);
    lo = hi = leaf.transform * triangle.m_vertices1[0];
    for (int i = 1; i < 3; ++i) {
        const btVector3 corner = leaf.transform * triangle.m_vertices1[i];
        lo.setMin(corner);
        hi.setMax(corner);
    }
    // Triangles made in ForEachLeaf and TriangleVisitor have margin 0, but a shape's own native
    // triangle may bring one, and the box must cover it.
    const btScalar margin = triangle.getMargin();
    lo -= btVector3(margin, margin, margin);
    hi += btVector3(margin, margin, margin);
}

// The gap between the leaves' boxes: no point of one is nearer the other.
float BoxGap(const Leaf& a, const Leaf& b) {
    // On each axis at most one of the two differences is positive, and overlap gives 0. Boxes 3
    // apart in x, 4 apart in y and overlapping in z give 5, which the shapes' distance cannot be
    // below.
    btVector3 loA, hiA, loB, hiB;
    LeafBox(a, loA, hiA);
    LeafBox(b, loB, hiB);
    btVector3 gap;
    for (int i = 0; i < 3; ++i)
        gap[i] = std::max({btScalar(0), loB[i] - hiA[i], loA[i] - hiB[i]});
    return gap.length();
}

// A capsule's segment and a triangle seen along the capsule's axis and
// across it: the segment is a point and the triangle a flat one in the
// first view, both are intervals in the second. The two gaps are sides of
// a right angle under the closest points' offset, so with both margins
// taken off they give no more than the shapes' distance. They part a
// capsule from the triangles beside the one it stands on, which the boxes
// cannot. 0 for any other pair of shapes.
float AxisGap(const Leaf& capsuleLeaf, const Leaf& triangleLeaf) {
    if (capsuleLeaf.shape->getShapeType() != CAPSULE_SHAPE_PROXYTYPE || !IsTriangle(triangleLeaf))
        return 0.0f;
    const auto& capsule = static_cast<const btCapsuleShape&>(*capsuleLeaf.shape);
    const auto& triangle = static_cast<const btTriangleShape&>(*triangleLeaf.shape);
    // The capsule's own up axis, turned into the world: the matching column of its rotation.
    const btVector3 axis = capsuleLeaf.transform.getBasis().getColumn(capsule.getUpAxis());
    btVector3 u, v;
    // u and v are unit vectors square to the axis and to each other, so dot products with them are
    // lengths in the view along the axis.
    btPlaneSpace1(axis, u, v);
    const btVector3 centre = capsuleLeaf.transform.getOrigin();
    btScalar x[3], y[3];
    btScalar low = BT_LARGE_FLOAT, high = -BT_LARGE_FLOAT;
    for (int i = 0; i < 3; ++i) {
        const btVector3 corner = triangleLeaf.transform * triangle.m_vertices1[i] - centre;
        x[i] = corner.dot(u);
        y[i] = corner.dot(v);
        low = std::min(low, corner.dot(axis));
        high = std::max(high, corner.dot(axis));
    }
    const btScalar halfHeight = capsule.getHalfHeight();
    // The half height leaves out the round caps. With a half height of 1 and corners between 1.5
    // and 2 along the axis, the gap is 0.5; a triangle reaching into the range from -1 to 1 gives
    // 0.
    const btScalar along = std::max({btScalar(0), low - halfHeight, -halfHeight - high});
    // Inside, or on an edge, of the flat triangle (either winding): no gap
    // across.
    btScalar side[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        // The axis is the origin of this view, and the sign tells on which side of the edge from i
        // to j it lies. Equal signs on all three edges mean that it is inside.
        side[i] = x[i] * y[j] - y[i] * x[j];
    }
    btScalar across2 = 0;
    // A triangle seen edge-on, in line with the axis, has three zero sides and counts as inside.
    // That can only make the gap smaller, so no pair is left out by it.
    if (!((side[0] >= 0 && side[1] >= 0 && side[2] >= 0) || (side[0] <= 0 && side[1] <= 0 && side[2] <= 0))) {
        across2 = BT_LARGE_FLOAT;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            const btScalar ex = x[j] - x[i], ey = y[j] - y[i];
            const btScalar length2 = ex * ex + ey * ey;
            // How far along the edge the point nearest the axis lies, held within the edge; an
            // edge of no length uses its corner. From (1, -1) to (1, 1) the edge is (0, 2), t is 2
            // / 4 = 0.5 and the nearest point is (1, 0), at a squared distance of 1.
            const btScalar t =
                length2 > 0 ? std::clamp(-(x[i] * ex + y[i] * ey) / length2, btScalar(0), btScalar(1)) : 0;
            const btScalar dx = x[i] + t * ex, dy = y[i] + t * ey;
            across2 = std::min(across2, dx * dx + dy * dy);
        }
    }
    // A capsule's margin is its radius in Bullet. With along 3, across 4 and a radius of 1 the
    // result is 5 - 1 = 4; a negative result means the shapes may touch and becomes 0.
    return std::max(btScalar(0),
                    std::sqrt(along * along + across2) - capsule.getMargin() - triangle.getMargin());
}

// Bounds are inclusive, so boxes that merely share a face still overlap.
bool Overlap(const Box3& a, const Box3& b) {
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y && a.min.z <= b.max.z &&
           a.max.z >= b.min.z;
}

// Takes all eight corners into the shape's space and boxes them again. Under a rotation the result
// is larger than the region, which may bring in extra triangles but loses none.
Box3 WorldBoxToLocal(const Box3& box, const btTransform& t) {
    const btTransform inverse = t.inverse();
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    btVector3 hi(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose the corner: 5 is binary 101, so max x, min y and max z.
        const btVector3 corner(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                               i & 4 ? box.max.z : box.min.z);
        const btVector3 local = inverse * corner;
        lo.setMin(local);
        hi.setMax(local);
    }
    return Box3(FromNative(lo), FromNative(hi));
}

// Hands each triangle of a mesh or heightfield in the region to the visitor
// as a leaf on this stack, under the kit's key of the triangle.
template <typename Visit>
class TriangleVisitor : public btTriangleCallback, public TriangleKeySource {
public:
    // The parent leaf and the visitor are held by reference, so this object must not outlive the
    // call that made it.
    TriangleVisitor(const PkShape& shape, const Leaf& parent, const btVector3& offset, Visit& visit)
        : m_shape(shape), m_parent(parent), m_offset(offset), m_visit(visit) {}
    void processTriangle(btVector3* corners, int part, int index) override {
        // Bullet's triangle walk cannot be broken off from its callback, so after a stop the
        // remaining triangles of the walk just return here.
        if (m_stopped)
            return;
        btTriangleShape triangle(corners[0], corners[1], corners[2]);
        // Without this the triangle would have Bullet's default margin and distances would come
        // out too short.
        triangle.setMargin(0.0f);
        Leaf leaf = m_parent;
        leaf.knownBox = nullptr;
        // A full path drops the key, as WithKey does.
        leaf.pendingKey = leaf.keyCount < kPkMaxContactKeys ? this : nullptr;
        // Stored before the visit, because the leaf's pending key reads them back through
        // CurrentKey while the visit runs.
        m_corners = corners;
        m_part = part;
        m_index = index;
        leaf.shape = &triangle;
        m_stopped = !m_visit(leaf);
    }

    PkShapeKey CurrentKey() const override { return Key(m_corners, m_part, m_index); }

private:
    PkShapeKey Key(const btVector3* corners, int part, int index) const {
        if (m_shape.Type() == PkShapeType::SampledHeightField) {
            // As the heightfield's rays name it: the cell and its side.
            const auto& field = static_cast<const PkSampledHeightFieldShape&>(m_shape);
            // The side follows from the order of the corners: a first corner with smaller x than
            // the third gives side 0, anything else side 1.
            const bool upper = !(corners[0].x() < corners[2].x());
            // The triangle's low x and z are those of its cell. The offset takes them from the
            // native shape's frame to the field's own, and rounding removes the float error: -3
            // with an offset of 7 and a scale of 2 is cell 2.
            const float minX = std::min(corners[0].x(), std::min(corners[1].x(), corners[2].x())) + m_offset.x();
            const float minZ = std::min(corners[0].z(), std::min(corners[1].z(), corners[2].z())) + m_offset.z();
            return field.KeyOf(static_cast<int>(std::lround(minX / field.Scale().x)),
                               static_cast<int>(std::lround(minZ / field.Scale().z)), upper ? 1 : 0);
        }
        // Any shape that is not a heightfield is taken for a triangle mesh here, so another
        // concave type would need a branch of its own.
        return static_cast<const PkTriangleMeshShape&>(m_shape).KeyOf(part, index);
    }

    const PkShape& m_shape;
    const Leaf& m_parent;
    btVector3 m_offset;
    Visit& m_visit;
    bool m_stopped = false;
    const btVector3* m_corners = nullptr;
    int m_part = 0;
    int m_index = 0;
};

// Visits the convex leaves of shape placed by t that may meet region (world
// space; meshes and heightfields give only the triangles there). visit
// answers false to stop; so does this.
template <typename Visit>
bool ForEachLeaf(const PkShape& shape, const Leaf& at, const Box3& region, Visit& visit) {
    PkNativeShapeRef ref;
    if (shape.GetNativeShape(&ref)) {
        // A shape with a ready Bullet form is visited through it, placed by the frame that comes
        // with it. The others are taken apart below.
        Leaf leaf = at;
        leaf.transform = at.transform * ref.frame;
        // A convex leaf is visited without a look at the region; its parent's box test or the
        // visitor has to leave it out.
        if (ref.shape->isConvex()) {
            leaf.shape = static_cast<const btConvexShape*>(ref.shape);
            return visit(leaf);
        }
        if (!ref.shape->isConcave())
            return true;
        // Bullet walks the triangles in the shape's own space, so the region has to go there
        // first.
        const Box3 local = WorldBoxToLocal(region, leaf.transform);
        TriangleVisitor<Visit> triangles(shape, leaf, ref.frame.getOrigin(), visit);
        static_cast<const btConcaveShape*>(ref.shape)->processAllTriangles(&triangles, ToNative(local.min),
                                                                           ToNative(local.max));
        return true;
    }
    switch (shape.Type()) {
        case PkShapeType::Triangle: {
            const auto& t = static_cast<const PkTriangleShape&>(shape);
            // Lives only until visit returns, like the triangles of a mesh.
            btTriangleShape triangle(ToNative(t.Vertex(0)), ToNative(t.Vertex(1)), ToNative(t.Vertex(2)));
            triangle.setMargin(0.0f);
            Leaf leaf = at;
            leaf.shape = &triangle;
            return visit(leaf);
        }
        case PkShapeType::ConvexTranslate:
        case PkShapeType::ConvexTransform:
        case PkShapeType::Transform: {
            // These wrappers hold a single child under key 0. The key goes on the path even so, so
            // that a contact names each level of the shape.
            const PkShape* child = shape.ChildByKey(0);
            const Transform& place = shape.Type() == PkShapeType::ConvexTranslate
                                         ? static_cast<const PkConvexTranslateShape&>(shape).Place()
                                     : shape.Type() == PkShapeType::ConvexTransform
                                         ? static_cast<const PkConvexTransformShape&>(shape).Place()
                                         : static_cast<const PkTransformShape&>(shape).Place();
            Leaf leaf = at.WithKey(0);
            // The child's placement applies first and the parent's after it; the other order would
            // turn the offset wrongly.
            leaf.transform = at.transform * ToNative(place);
            return ForEachLeaf(*child, leaf, region, visit);
        }
        case PkShapeType::BvTree:
            // A contact names the collection's key once.
            return ForEachLeaf(*static_cast<const PkBvTreeShape&>(shape).Collection(), at, region, visit);
        default:
            break;
    }
    // Collections end up here. A shape without children gives kPkKeyEnd at once and visits
    // nothing.
    for (PkShapeKey key = shape.FirstKey(); key != kPkKeyEnd; key = shape.NextKey(key)) {
        const PkShape* child = shape.ChildByKey(key);
        if (!child)
            continue;
        // Whole children outside the region are left out before they are taken apart. They have no
        // placement of their own, so the parent's transform places their boxes.
        if (!Overlap(child->GetBox(FromNative(at.transform), 0.0f), region))
            continue;
        if (!ForEachLeaf(*child, at.WithKey(key), region, visit))
            return false;
    }
    return true;
}

// Starts a walk: the collidable's placement, an empty key path and no shape until a convex piece
// is found.
Leaf RootLeaf(const PkCollidable& c) {
    Leaf leaf;
    leaf.transform = ToNative(c.GetTransform());
    return leaf;
}

bool PairAllowed(const PkWorld& world, const PkCollidable& query, const PkCollidable& candidate) {
    // A collidable never meets itself, nor one whose owner has no query shape. One without an
    // owner passes.
    if (&candidate == &query || (candidate.Owner() && !candidate.Owner()->HasQueryShape()))
        return false;
    const PkCollisionFilter* filter = world.CollisionFilter();
    if (!filter)
        return true;
    // The filter is asked with the lower handle id first, so a pair gets the same arguments
    // whichever side makes the query: ids 7 and 3 are asked as 3, 7 both ways.
    const bool queryFirst = query.HandleId() < candidate.HandleId();
    return filter->IsCollidablePairEnabled(queryFirst ? query : candidate, queryFirst ? candidate : query);
}

// w is what the point is ordered by: the distance for start and closest points, the fraction of
// the motion for hits. This is also where a triangle's pending key is finally worked out.
PkRootContactPoint MakePoint(const PkCollidable& a, const Leaf& leafA, const PkCollidable& b, const Leaf& leafB,
                             const Closest& c, float w) {
    PkRootContactPoint p;
    p.position = FromNative(c.point);
    p.normal = vec4(c.normal.x(), c.normal.y(), c.normal.z(), w);
    p.collidableA = &a;
    p.collidableB = &b;
    for (int i = 0; i < kPkMaxContactKeys; ++i) {
        p.keysA[i] = leafA.KeyAt(i);
        p.keysB[i] = leafB.KeyAt(i);
    }
    return p;
}

Box3 BoxUnion(const Box3& a, const Box3& b) {
    return Box3(vec3(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)),
                vec3(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)));
}

Box3 Grown(const Box3& b, float by) { return Box3(b.min - vec3(by, by, by), b.max + vec3(by, by, by)); }

// The cast keeps its rotation and moves in a straight line, so the boxes at both ends joined
// together hold every place on the way.
Box3 SweptBox(const PkCollidable& cast, const vec3& to, float grow) {
    Transform end = cast.GetTransform();
    end.position = to;
    return Grown(BoxUnion(cast.Shape()->GetBox(cast.GetTransform(), 0.0f), cast.Shape()->GetBox(end, 0.0f)), grow);
}

// Visits each pair of a leaf of a and a leaf of b that may meet while a
// moves by motion, with boxes grown by grow: a's leaves near b, then b's
// leaves near each. Any shape may stand on either side; a mesh's or a
// heightfield's triangles exist only during their visit. visit answers false
// to stop.
template <typename Visit>
void ForEachLeafPair(const PkCollidable& a, const PkCollidable& b, const btVector3& motion, float grow, Visit& visit) {
    const vec3 step = FromNative(motion);
    const Box3 boxB = b.Shape()->GetBox(b.GetTransform(), grow);
    // Moving a by step is the same as moving b by -step, so a's leaves that matter lie in b's box
    // joined with that box moved back. For b at x from 10 to 11 and a step of 5, that is 5 to 11.
    const Box3 regionA = BoxUnion(boxB, Box3(boxB.min - step, boxB.max - step));
    bool stopped = false;
    auto outer = [&](const Leaf& leafA) {
        btVector3 box[2];
        leafA.shape->getAabb(leafA.transform, box[0], box[1]);
        // A copy, so that the box can be attached. The box is on this frame and is used only by
        // the inner visits made below.
        Leaf boxedA = leafA;
        // A triangle's own box is from its corners, not this one.
        if (!IsTriangle(leafA))
            boxedA.knownBox = box;
        const Box3 at(FromNative(box[0]), FromNative(box[1]));
        // Now the leaf itself is moved forward, which narrows b's triangles and children to those
        // near this leaf's path instead of the path of the whole shape.
        const Box3 regionB = Grown(BoxUnion(at, Box3(at.min + step, at.max + step)), grow);
        auto inner = [&](const Leaf& leafB) { return !(stopped = !visit(boxedA, leafB)); };
        ForEachLeaf(*b.Shape(), RootLeaf(b), regionB, inner);
        return !stopped;
    };
    ForEachLeaf(*a.Shape(), RootLeaf(a), regionA, outer);
}

// The first fraction at which a, moving by motion, meets b; the rule for a
// pair already touching at the start is the maximum extra penetration.
bool Sweep(const Leaf& a, const Leaf& b, const btVector3& motion, const Closest& start, float maxExtra, float& t,
           Closest& at) {
    // Only the origin moves; the rotation stays that of the start.
    auto distanceAt = [&](float f) {
        btTransform moved = a.transform;
        moved.setOrigin(a.transform.getOrigin() + motion * f);
        return Distance(*a.shape, moved, *b.shape, b.transform);
    };
    if (start.distance <= kTouch) {
        // Deeper than allowed somewhere along the way? Samples, so that a
        // thin object passed right through is not missed, then bisection.
        const float limit = start.distance - maxExtra;
        constexpr int kSamples = 8;
        float lo = 0.0f;
        // Negative stands for no sample beyond the limit so far; real samples are at least 1/8.
        float hi = -1.0f;
        for (int i = 1; i <= kSamples; ++i) {
            const float f = static_cast<float>(i) / kSamples;
            const Closest c = distanceAt(f);
            if (c.has && c.distance < limit) {
                hi = f;
                at = c;
                break;
            }
            // The last sample still within the limit, so the crossing lies between lo and hi.
            lo = f;
        }
        if (hi < 0.0f)
            return false;
        // Sixteen halvings of an interval of 1/8 leave about 0.000002 of the motion. Whenever hi
        // moves, at moves with it, so both describe the same place, just beyond the limit.
        for (int i = 0; i < 16; ++i) {
            const float mid = 0.5f * (lo + hi);
            const Closest c = distanceAt(mid);
            if (c.has && c.distance < limit) {
                hi = mid;
                at = c;
            } else {
                lo = mid;
            }
        }
        t = hi;
        return true;
    }
    // Conservative advancement: the closest distance over the closing speed
    // along its normal never passes the first contact of two convex pieces.
    float f = 0.0f;
    Closest c = start;
    for (int i = 0; i < 64; ++i) {
        // The normal points from b to a, so a motion against it closes the gap. The value is the
        // distance closed over the whole motion.
        const float closing = -motion.dot(c.normal);
        // Moving away or along the surface never meets. Written as a negation so that a NaN also
        // ends here.
        if (!(closing > 1e-9f))
            return false;
        // Aims for half of kTouch before contact, so that a flat approach ends within the touch
        // distance. At distance 1 with closing 2 the step is 0.9995 / 2 = 0.49975, which leaves a
        // gap of 0.0005.
        f += (c.distance - 0.5f * kTouch) / closing;
        // The pair cannot meet before the motion ends.
        if (f > 1.0f)
            return false;
        c = distanceAt(f);
        if (!c.has)
            return false;
        if (c.distance <= kTouch)
            break;
    }
    t = f;
    at = c;
    return true;
}

}  // namespace

// A strict order that gives the same winner however the candidates are visited: first w, then the
// ids of B, then the key paths of B and A. A missing collidable counts as id 0, and equal points
// answer false, as sorting requires.
bool PkRootContactPointLess(const PkRootContactPoint& a, const PkRootContactPoint& b) {
    if (a.normal.w != b.normal.w)
        return a.normal.w < b.normal.w;
    const uint32_t sa = a.collidableB ? a.collidableB->SortId() : 0;
    const uint32_t sb = b.collidableB ? b.collidableB->SortId() : 0;
    if (sa != sb)
        return sa < sb;
    const uint32_t ha = a.collidableB ? a.collidableB->HandleId() : 0;
    const uint32_t hb = b.collidableB ? b.collidableB->HandleId() : 0;
    if (ha != hb)
        return ha < hb;
    // The paths are compared from the outermost key inwards, so this tells apart points on
    // different parts of the same object.
    for (int i = 0; i < kPkMaxContactKeys; ++i) {
        if (a.keysB[i] != b.keysB[i])
            return a.keysB[i] < b.keysB[i];
    }
    for (int i = 0; i < kPkMaxContactKeys; ++i) {
        if (a.keysA[i] != b.keysA[i])
            return a.keysA[i] < b.keysA[i];
    }
    return false;
}

void PkAllCdPointCollector::AddCdPoint(const PkRootContactPoint& point) {
    // Running out of memory loses this point only; those already collected stay.
    if (!m_points.Push(point))
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "contact point dropped");
}

void PkAllCdPointCollector::Reset() {
    PkCdPointCollector::Reset();
    m_points.Clear();
}

// Stable, so points equal in every field compared keep the order in which they arrived.
void PkAllCdPointCollector::Sort() { std::stable_sort(m_points.begin(), m_points.end(), &PkRootContactPointLess); }

void PkClosestCdPointCollector::AddCdPoint(const PkRootContactPoint& point) {
    // A point equal to the kept one does not replace it.
    if (m_has && !PkRootContactPointLess(point, m_point))
        return;
    m_point = point;
    m_has = true;
    // From now on farther points can be left out before they reach this collector. Deliver lets an
    // equal value through, so that the ids can still decide a tie.
    m_earlyOutDistance = point.normal.w;
}

void PkClosestCdPointCollector::Reset() {
    PkCdPointCollector::Reset();
    m_has = false;
    m_point = PkRootContactPoint();
}

void PkFirstCdBodyPairCollector::AddCdBodyPair(const PkCollidable& a, const PkCollidable& b) {
    // m_b doubles as the flag that a pair is held, so later pairs are ignored until Reset.
    if (m_b)
        return;
    m_a = &a;
    m_b = &b;
    // Tells the query loops to test no further candidates.
    m_earlyOut = true;
}

void PkFirstCdBodyPairCollector::Reset() {
    PkCdBodyPairCollector::Reset();
    m_a = m_b = nullptr;
}

void PkAllCdBodyPairCollector::AddCdBodyPair(const PkCollidable& a, const PkCollidable& b) {
    // Only addresses are stored, so the collidables must outlive the use of the pairs.
    if (!m_pairs.Push({&a, &b}))
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "body pair dropped");
}

void PkAllCdBodyPairCollector::Reset() {
    PkCdBodyPairCollector::Reset();
    m_pairs.Clear();
}

namespace {

// One candidate of a cast, before the collectors' early-out distances.
PkLinearCastMemo::Result CastOne(const PkCollidable& cast, const PkCollidable& candidate,
                                 const PkLinearCastInput& input, bool startPoints) {
    const btVector3 motion = ToNative(input.to - cast.GetTransform().position);
    PkLinearCastMemo::Result out;
    // A pair further apart than a start point may be and than the motion
    // can close (the sweep's first step would overshoot the motion's end)
    // gives neither: its closest-point search, most of a cast's cost on a
    // mesh or heightfield, is skipped. Both gaps are lower bounds of the
    // distance.
    const float reach =
        std::max(startPoints ? input.startPointTolerance : 0.0f, float(motion.length()) * 1.01f + kTouch) + kSkipMargin;
    auto visit = [&](const Leaf& leafA, const Leaf& leafB) {
        // Either bound is enough to leave the pair out. A motion of length 2, with no larger start
        // tolerance, gives a reach of 2.02 + 0.001 + 0.01 = 2.031.
        if (BoxGap(leafA, leafB) > reach || AxisGap(leafA, leafB) > reach)
            return true;
        // One measurement serves twice: as the possible start point and as the first step of the
        // sweep.
        const Closest start = Distance(*leafA.shape, leafA.transform, *leafB.shape, leafB.transform);
        if (!start.has)
            return true;
        if (startPoints && start.distance < input.startPointTolerance) {
            const PkRootContactPoint p = MakePoint(cast, leafA, candidate, leafB, start, start.distance);
            // One start point is kept for each candidate, the least in the common order, and
            // likewise one hit further down.
            if (!out.hasStart || PkRootContactPointLess(p, out.start)) {
                out.start = p;
                out.hasStart = true;
            }
        }
        float t;
        Closest at;
        if (!Sweep(leafA, leafB, motion, start, input.maxExtraPenetration, t, at))
            return true;
        // For a hit w is the fraction, so the earliest one wins and ids and keys settle ties.
        const PkRootContactPoint p = MakePoint(cast, leafA, candidate, leafB, at, t);
        if (!out.hasHit || PkRootContactPointLess(p, out.hit)) {
            out.hit = p;
            out.hitFraction = t;
            out.hasHit = true;
        }
        return true;
    };
    // A negative tolerance counts as 0. kTouch is added because the sweep already takes that
    // distance for contact.
    ForEachLeafPair(cast, candidate, motion, std::max(input.startPointTolerance, 0.0f) + kTouch, visit);
    return out;
}

void Deliver(const PkLinearCastMemo::Result& r, PkCdPointCollector& hits, PkCdPointCollector* startPoints) {
    // startPoints may be null: CastOne sets hasStart only when start points were asked for, and
    // the memo reuses a result only for the same choice.
    if (r.hasStart && r.start.normal.w <= startPoints->EarlyOutDistance())
        startPoints->AddCdPoint(r.start);
    if (r.hasHit && r.hitFraction <= hits.EarlyOutDistance())
        hits.AddCdPoint(r.hit);
}

// Stricter than comparing numbers: 0 and -0 differ here. That costs at most one needless cast,
// while a result is never reused for other input.
bool SameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// Compared member by member, so bytes that might lie between the two do not count.
bool SameTransform(const Transform& a, const Transform& b) {
    return SameBits(&a.position, &b.position, sizeof(vec3)) && SameBits(&a.rotation, &b.rotation, sizeof(quat));
}

}  // namespace

void PkWorldCaster::CastCandidate(const PkCollidable& cast, const PkCollidable& candidate,
                                  const PkLinearCastInput& input, PkCdPointCollector& hits,
                                  PkCdPointCollector* startPoints) {
    // No filter, region or ignore test is made here; LinearCastEntries has done them, and any
    // other caller must do the same.
    Deliver(CastOne(cast, candidate, input, startPoints != nullptr), hits, startPoints);
}

bool PkLinearCastMemo::AsksTheSame(const PkWorld& world, const PkCollidable& cast, const PkLinearCastInput& input,
                                   bool startPoints) const {
    // The address of the cast is not enough, since its shape, filter or placement may have changed
    // since the last call. Whatever new input affects a result has to be added here and stored at
    // the end of LinearCast.
    return m_valid && m_world == &world && m_cast == &cast && m_castShapeSerial == cast.Shape()->Serial() &&
           m_castShapeVersion == cast.Shape()->Version() && m_castFilter == cast.FilterInfo() &&
           m_startPoints == startPoints &&
           SameTransform(m_castTransform, cast.GetTransform()) && SameBits(&m_input.to, &input.to, sizeof(vec3)) &&
           SameBits(&m_input.maxExtraPenetration, &input.maxExtraPenetration, sizeof(float)) &&
           SameBits(&m_input.startPointTolerance, &input.startPointTolerance, sizeof(float)) &&
           m_input.ignore == input.ignore;
}

void PkLinearCastMemo::LinearCast(const PkWorld& world, const PkCollidable& cast, const PkLinearCastInput& input,
                                  PkCdPointCollector& hits, PkCdPointCollector* startPoints) {
    PkCheckThreadFloatingPoint();
    // Returns before any state changes, so the results of the last good call stay usable.
    if (!PkIsFinite(input.to)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "linear cast to a non-finite target");
        return;
    }
    // Must be asked before the members below are overwritten with the new question.
    const bool same = AsksTheSame(world, cast, input, startPoints != nullptr);
    const Box3 region = SweptBox(cast, input.to, std::max(input.startPointTolerance, 0.0f) + kTouch);
    PkBroadPhaseCandidates candidates;
    world.CollectBoxCandidates(region, candidates);
    // The new list is built beside the old one, which the loop is still reading.
    m_next.Clear();
    bool complete = true;
    int k = 0;
    for (const PkBroadPhaseEntry& entry : candidates) {
        const PkCollidable& candidate = *entry.collidable;
        // Filter and ignore are applied afresh on each call, so a changed filter takes effect even
        // when results are kept.
        if (&candidate == input.ignore || !Overlap(entry.box, region) || !PairAllowed(world, cast, candidate))
            continue;
        // The kept entries are in handle-id order too.
        const uint32_t id = candidate.HandleId();
        const Entry* kept = nullptr;
        if (same) {
            // Both lists rise by id, so one forward walk matches them. With kept ids 2, 5 and 9,
            // candidate 5 skips 2 and matches, and candidate 6 then stops at 9 and is cast anew.
            while (k < m_entries.Size() && m_entries[k].handleId < id)
                ++k;
            const PkShape& shape = *candidate.Shape();
            if (k < m_entries.Size() && m_entries[k].handleId == id && m_entries[k].candidate == &candidate &&
                m_entries[k].shapeSerial == shape.Serial() && m_entries[k].shapeVersion == shape.Version() &&
                SameTransform(m_entries[k].transform, candidate.GetTransform()))
                kept = &m_entries[k];
        }
        // Records the candidate as it is now; the next call compares against these values to see
        // whether it moved or changed.
        Entry next{&candidate, id, candidate.GetTransform(), candidate.Shape()->Serial(), candidate.Shape()->Version(),
                   {}};
        if (kept != nullptr) {
            next.result = kept->result;
            ++m_kept;
        } else {
            next.result = CastOne(cast, candidate, input, startPoints != nullptr);
            ++m_casts;
        }
        // Kept results are delivered as well, so the collectors see the same points as from a full
        // cast.
        Deliver(next.result, hits, startPoints);
        // Push stands first, so it still runs after an earlier failure.
        complete = m_next.Push(next) && complete;
    }
    // A list with gaps is not trusted: after a failed push or copy the next call casts every
    // candidate again.
    m_valid = complete && m_entries.Assign(m_next.Data(), m_next.Size());
    m_world = &world;
    m_cast = &cast;
    m_castShapeSerial = cast.Shape()->Serial();
    m_castFilter = cast.FilterInfo();
    m_castTransform = cast.GetTransform();
    m_input = input;
    m_startPoints = startPoints != nullptr;
    m_castShapeVersion = cast.Shape()->Version();
}

void PkWorldCaster::LinearCastEntries(const PkWorld& world, const PkBroadPhaseEntry* entries, int count,
                                      const PkCollidable& cast, const PkLinearCastInput& input,
                                      PkCdPointCollector& hits, PkCdPointCollector* startPoints) {
    // Comes before any arithmetic of the cast.
    PkCheckThreadFloatingPoint();
    if (!PkIsFinite(input.to)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "linear cast to a non-finite target");
        return;
    }
    const Box3 region = SweptBox(cast, input.to, std::max(input.startPointTolerance, 0.0f) + kTouch);
    for (int i = 0; i < count; ++i) {
        const PkCollidable& candidate = *entries[i].collidable;
        // The entries may have been gathered for a larger box or a longer sweep, so each is tested
        // against the region of this one.
        if (&candidate == input.ignore || !Overlap(entries[i].box, region) || !PairAllowed(world, cast, candidate))
            continue;
        CastCandidate(cast, candidate, input, hits, startPoints);
    }
}

void PkWorldCaster::LinearCast(const PkWorld& world, const PkCollidable& cast, const PkLinearCastInput& input,
                               PkCdPointCollector& hits, PkCdPointCollector* startPoints) {
    // Checked here too, because the swept box is made from the target before LinearCastEntries
    // gets to look at it.
    if (!PkIsFinite(input.to)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "linear cast to a non-finite target");
        return;
    }
    PkBroadPhaseCandidates candidates;
    // Grown by the same amount as in LinearCastEntries; a smaller box here would lose candidates
    // that the cast could still touch.
    world.CollectBoxCandidates(SweptBox(cast, input.to, std::max(input.startPointTolerance, 0.0f) + kTouch),
                               candidates);
    LinearCastEntries(world, candidates.Data(), candidates.Size(), cast, input, hits, startPoints);
}

// Measures both shapes where they stand, without motion. Only a distance below 0 is a penetration,
// so shapes that just touch do not count, and the pair is handed on at most once.
void PkWorldCaster::PairPenetration(const PkCollidable& a, const PkCollidable& b, PkCdBodyPairCollector& pairs) {
    bool found = false;
    auto visit = [&](const Leaf& leafA, const Leaf& leafB) {
        const Closest c = Distance(*leafA.shape, leafA.transform, *leafB.shape, leafB.transform);
        found = c.has && c.distance < 0.0f;
        return !found;
    };
    ForEachLeafPair(a, b, btVector3(0, 0, 0), 0.0f, visit);
    if (found)
        pairs.AddCdBodyPair(a, b);
}

// Gives at most one point for the pair, the least in the common order over all its leaves, and
// only when it is nearer than the tolerance.
void PkWorldCaster::PairClosestPoints(const PkCollidable& a, const PkCollidable& b, float tolerance,
                                      PkCdPointCollector& points) {
    bool has = false;
    PkRootContactPoint best;
    auto visit = [&](const Leaf& leafA, const Leaf& leafB) {
        const Closest c = Distance(*leafA.shape, leafA.transform, *leafB.shape, leafB.transform);
        // Also leaves out pairs that could not be measured.
        if (!c.has || !(c.distance < tolerance))
            return true;
        const PkRootContactPoint p = MakePoint(a, leafA, b, leafB, c, c.distance);
        if (!has || PkRootContactPointLess(p, best)) {
            best = p;
            has = true;
        }
        return true;
    };
    // The boxes grow by the tolerance, since leaves that far apart may still give a point.
    ForEachLeafPair(a, b, btVector3(0, 0, 0), tolerance, visit);
    // An equal distance passes, so that the collector can settle the tie by id.
    if (has && best.normal.w <= points.EarlyOutDistance())
        points.AddCdPoint(best);
}

void PkWorldCaster::GetPenetrations(const PkWorld& world, const PkCollidable& query, PkCdBodyPairCollector& pairs) {
    PkCheckThreadFloatingPoint();
    PkBroadPhaseCandidates candidates;
    world.CollectBoxCandidates(query.Shape()->GetBox(query.GetTransform(), 0.0f), candidates);
    for (const PkBroadPhaseEntry& entry : candidates) {
        // Asked before each candidate, so a collector that wants one pair spares the rest of the
        // measurements.
        if (pairs.EarlyOut())
            break;
        if (PairAllowed(world, query, *entry.collidable))
            PairPenetration(query, *entry.collidable, pairs);
    }
}

void PkWorldCaster::GetClosestPoints(const PkWorld& world, const PkCollidable& query, PkCdPointCollector& points) {
    PkCheckThreadFloatingPoint();
    const float tolerance = world.GetSettings().collisionTolerance;
    PkBroadPhaseCandidates candidates;
    // The same tolerance widens the box and limits the distance, so nothing near enough is missed
    // by the broad phase.
    world.CollectBoxCandidates(query.Shape()->GetBox(query.GetTransform(), tolerance), candidates);
    for (const PkBroadPhaseEntry& entry : candidates) {
        if (PairAllowed(world, query, *entry.collidable))
            PairClosestPoints(query, *entry.collidable, tolerance, points);
    }
}

void PkPhantomMoveAndCast(PkShapePhantom& phantom, const Transform& start, const PkLinearCastInput& input,
                          PkCdPointCollector& hits, PkCdPointCollector* startPoints) {
    // The phantom is moved first, because the swept box and the cast both begin at its current
    // placement. It stays at start even when nothing is cast.
    if (!phantom.SetTransform(start) || !PkIsFinite(input.to))
        return;
    PkWorld* world = phantom.World();
    if (!world)
        return;
    // The box has to cover the whole sweep before the overlaps are refreshed, as the cast below
    // sees no candidates but those overlaps.
    phantom.CoverBox(SweptBox(phantom.Collidable(), input.to, std::max(input.startPointTolerance, 0.0f) + kTouch));
    phantom.RefreshOverlaps();
    PkWorldCaster().LinearCastEntries(*world, phantom.Overlaps(), phantom.OverlapCount(), phantom.Collidable(), input,
                                      hits, startPoints);
}

void PkPhantomGetPenetrations(const PkShapePhantom& phantom, PkCdBodyPairCollector& pairs) {
    const PkWorld* world = phantom.World();
    if (!world)
        return;
    // Works from the phantom's overlap list in place of a broad-phase query, and asks for an early
    // out before each one.
    for (int i = 0; i < phantom.OverlapCount() && !pairs.EarlyOut(); ++i) {
        if (PairAllowed(*world, phantom.Collidable(), phantom.Overlap(i)))
            PkWorldCaster::PairPenetration(phantom.Collidable(), phantom.Overlap(i), pairs);
    }
}

void PkPhantomGetClosestPoints(PkShapePhantom& phantom, float tolerance, PkCdPointCollector& points) {
    const PkWorld* world = phantom.World();
    if (!world)
        return;
    // Brings the overlap list up to date before it is walked.
    phantom.RefreshOverlaps();
    for (int i = 0; i < phantom.OverlapCount(); ++i) {
        if (PairAllowed(*world, phantom.Collidable(), phantom.Overlap(i)))
            PkWorldCaster::PairClosestPoints(phantom.Collidable(), phantom.Overlap(i), tolerance, points);
    }
}

}  // namespace Yx
