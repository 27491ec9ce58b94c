// Collision shapes of the physics kit: the common base, its container
// interface and its ray cast.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/transform.h"
#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

struct PkNativeShapeRef;
template <typename T>
class PkArray;

// The type code of every shape kind; the numbers are part of the data the
// engine's resources and traces carry.
enum class PkShapeType : uint8_t {
    Sphere = 1,
    Cylinder = 2,
    Triangle = 3,
    Box = 4,
    Capsule = 5,
    ConvexVertices = 6,
    List = 9,
    BvTree = 10,
    ConvexTranslate = 11,
    ConvexTransform = 12,
    SampledHeightField = 13,
    ExtendedMesh = 14,
    Transform = 15,
    ConvexList = 22,
    TriangleCollection = 23,
};

// The kit's name of a type, for trace text ("Box"); "Unknown" for others.
const char* PkShapeTypeName(PkShapeType type);

// True when a and b place things within tolerance of each other (each
// translation component and each rotation matrix entry).
bool PkTransformsApproxEqual(const Transform& a, const Transform& b, float tolerance = 0.001f);

// A collision shape. Shapes are immutable once made (the sphere's radius and
// a heightfield's heights aside), so any thread may read them; those two are
// changed only while no query runs. A container holds one reference to each
// child.
//
// Rays hit a shape's own surface; the convex radius is the extra shell the
// contact solver keeps around convex shapes, and is part of their boxes.
class PkShape : public PkReferenced {
public:
    PkShapeType Type() const { return m_type; }
    const char* TypeName() const { return PkShapeTypeName(m_type); }

    // The owner's word; bits 16-23 carry the surface material by convention.
    uintptr_t UserData() const { return m_userData; }
    void SetUserData(uintptr_t userData) { m_userData = userData; }

    // Counts the changes made to this shape after it was made (a sphere's
    // radius, a list's children, what a heightfield answers), with a
    // container's children's: a query result kept over time
    // (PkLinearCastMemo) holds while it stands still.
    virtual uint32_t Version() const { return m_version; }
    // A number no shape made before this one in the process had.
    uint32_t Serial() const { return m_serial; }

    // Bounds of the shape placed by t, grown by tolerance on every side.
    virtual Box3 GetBox(const Transform& t, float tolerance) const = 0;
    // 0 for kinds without one; a sphere's or capsule's is its radius.
    virtual float ConvexRadius() const { return 0.0f; }
    // False for a shape whose construction failed (a subclassed heightfield
    // with bad parameters); such a shape has no box and no hits.
    virtual bool IsValid() const { return true; }
    // The library's shape behind a leaf kind and its place in this shape's
    // frame, for contacts and pairwise queries; false for kinds without one
    // (containers are built from their children).
    virtual bool GetNativeShape(PkNativeShapeRef* out) const { return false; }

    // A shape of a class registered with PkShapeClassRegistry answers the
    // class's name and writes the payload its create function takes back;
    // the kit's own kinds answer null and false.
    virtual const char* RegisteredClassName() const { return nullptr; }
    virtual bool WritePayload(PkArray<uint8_t>& out) const { return false; }

    // Containers: lists, trees, meshes and the single-child wrappers. Keys
    // are visited in key order from FirstKey by NextKey until kPkKeyEnd.
    virtual bool IsContainer() const { return false; }
    virtual int ChildCount() const { return 0; }
    virtual PkShapeKey FirstKey() const { return kPkKeyEnd; }
    virtual PkShapeKey NextKey(PkShapeKey key) const { return kPkKeyEnd; }
    // The child shape of key; null for triangles (they are not shape
    // objects) and for keys the container does not have.
    virtual const PkShape* ChildByKey(PkShapeKey key) const { return nullptr; }
    // The most keys a ray output through this shape holds.
    virtual int KeyDepth() const { return 0; }

    // Casts ray (in this shape's frame) into collector, every hit at most its
    // early-out fraction. collidable (may be null) becomes the root of the
    // hits' contact bodies; filter (may be null) runs the collection tests
    // when ray.collectionFiltering is set.
    void CastRay(const PkRayInput& ray, PkRayHitCollector& collector, const PkCollidable* collidable = nullptr,
                 const PkCollisionFilter* filter = nullptr) const;

    // One step of a cast: cast is in this shape's frame and body is this
    // shape's level. Containers recurse into their children.
    virtual void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const = 0;

protected:
    explicit PkShape(PkShapeType type);
    ~PkShape() override = default;
    // A change after the shape was made (while no query runs).
    void NoteChange() { ++m_version; }

private:
    PkShapeType m_type;
    uintptr_t m_userData = 0;
    uint32_t m_version = 0;
    uint32_t m_serial;
};

// A shape with a convex hull: the kinds a convex list, convex translate and
// convex transform take.
class PkConvexShape : public PkShape {
public:
    static bool IsConvexType(PkShapeType type);

protected:
    using PkShape::PkShape;
};

// Answers shape as a PkConvexShape when its kind is convex, else null.
const PkConvexShape* PkAsConvex(const PkShape* shape);

}  // namespace Yx
