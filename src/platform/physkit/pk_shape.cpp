/*
 * Holds what collision shapes share: type names, the test for convex kinds, an approximate
 * transform comparison, the way into a ray cast and serial numbers. A cast enters through the
 * non-virtual CastRay, which builds the root contact body and hands over to the concrete shape's
 * CastRayImpl. PkAsConvex picks its downcast by type code alone, so each code that IsConvexType
 * accepts must belong to a class derived from PkConvexShape.
 */
#include "platform/physkit/pk_shape.h"

#include <atomic>

#include "core/math_util.h"
#include "core/matrix44.h"

namespace Yx {

const char* PkShapeTypeName(PkShapeType type) {
    switch (type) {
        case PkShapeType::Sphere:
            return "Sphere";
        case PkShapeType::Cylinder:
            return "Cylinder";
        case PkShapeType::Triangle:
            return "Triangle";
        case PkShapeType::Box:
            return "Box";
        case PkShapeType::Capsule:
            return "Capsule";
        case PkShapeType::ConvexVertices:
            return "ConvexVertices";
        case PkShapeType::List:
            return "List";
        case PkShapeType::BvTree:
            return "BvTree";
        case PkShapeType::ConvexTranslate:
            return "ConvexTranslate";
        case PkShapeType::ConvexTransform:
            return "ConvexTransform";
        case PkShapeType::SampledHeightField:
            return "SampledHeightField";
        case PkShapeType::ExtendedMesh:
            return "ExtendedMesh";
        case PkShapeType::Transform:
            return "Transform";
        case PkShapeType::ConvexList:
            return "ConvexList";
        case PkShapeType::TriangleCollection:
            return "TriangleCollection";
    }
    return "Unknown";
}

bool PkTransformsApproxEqual(const Transform& a, const Transform& b, float tolerance) {
    // Tested per axis, not by distance: an offset of 0.0009 on all three axes passes at 0.001
    // although its length is about 0.00156.
    const vec3 dp = vec3::Abs(a.position - b.position);
    if (dp.x > tolerance || dp.y > tolerance || dp.z > tolerance)
        return false;
    // Matrices are compared because q and -q are the same rotation yet differ in their components.
    const Matrix44 ra = Matrix44::FromQuat(a.rotation);
    const Matrix44 rb = Matrix44::FromQuat(b.rotation);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (FAbs(ra.m[row][column] - rb.m[row][column]) > tolerance)
                return false;
        }
    }
    return true;
}

void PkShape::CastRay(const PkRayInput& ray, PkRayHitCollector& collector, const PkCollidable* collidable,
                      const PkCollisionFilter* filter) const {
    // An invalid shape returns before the collector is used, so it simply yields no hits.
    if (!IsValid())
        return;
    PkContactBody root;
    root.shape = this;
    root.collidable = collidable;
    CastRayImpl(PkShapeRayCast::Begin(ray, filter, collector), root);
}

bool PkConvexShape::IsConvexType(PkShapeType type) {
    // A new convex kind has to be listed here, or PkAsConvex answers null for it.
    switch (type) {
        case PkShapeType::Sphere:
        case PkShapeType::Cylinder:
        case PkShapeType::Triangle:
        case PkShapeType::Box:
        case PkShapeType::Capsule:
        case PkShapeType::ConvexVertices:
        case PkShapeType::ConvexTranslate:
        case PkShapeType::ConvexTransform:
            return true;
        default:
            return false;
    }
}

const PkConvexShape* PkAsConvex(const PkShape* shape) {
    return shape && PkConvexShape::IsConvexType(shape->Type()) ? static_cast<const PkConvexShape*>(shape) : nullptr;
}

PkShape::PkShape(PkShapeType type) : m_type(type) {
    // Shapes are made on any thread.
    static std::atomic<uint32_t> made{0};
    // Relaxed order is enough because only the uniqueness of the number matters. Adding 1 gives
    // the first shape 1, leaving 0 unused until the 32-bit counter wraps.
    m_serial = made.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace Yx
