// The kit's convex primitives: sphere, box, capsule, cylinder, triangle and
// convex vertices.
//
// Every constructor checks its parameters (finite values, sizes not
// negative, at least one vertex) and answers null with a
// kPkReportInvalidShape report when they are bad; callers handle null. A new
// shape carries one reference, owned by the caller.
#pragma once

#include "core/vec4.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_shape.h"

namespace Yx {

// The convex radius of boxes, cylinders, triangles and convex vertices when
// none is given.
inline constexpr float kPkDefaultConvexRadius = 0.05f;

// How contacts with a triangle's edges are smoothed; the numbers are the
// resource data's.
enum class PkWeldingType : uint8_t { AntiClockwise = 0, Clockwise = 4, TwoSided = 5, None = 6 };

// The primitives that have a shape in the collision library underneath (for
// their boxes, and later for contacts). Rays against them are solved exactly
// by the kit; a ray that starts inside one does not hit it.
class PkPrimitiveShape : public PkConvexShape {
public:
    Box3 GetBox(const Transform& t, float tolerance) const override;
    bool GetNativeShape(PkNativeShapeRef* out) const override;

    // The library's shape behind this one (the kit's own business).
    struct Native;

protected:
    explicit PkPrimitiveShape(PkShapeType type) : PkConvexShape(type) {}
    ~PkPrimitiveShape() override;
    // Called once by the subclass's factory; false when memory fails.
    bool SetNative(Native* native);

    Native* m_native = nullptr;
    float m_shell = 0.0f;  // the convex radius around the surface, part of the box
};

class PkSphereShape final : public PkPrimitiveShape {
public:
    static PkSphereShape* Create(float radius);
    float Radius() const { return m_radius; }
    // Only for a sphere no query is using (the engine's shared query sphere).
    // False (reported) for a bad radius.
    bool SetRadius(float radius);
    float ConvexRadius() const override { return m_radius; }
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkSphereShape() : PkPrimitiveShape(PkShapeType::Sphere) {}
    float m_radius = 0.0f;
};

class PkBoxShape final : public PkPrimitiveShape {
public:
    static PkBoxShape* Create(const vec3& halfExtents, float convexRadius = kPkDefaultConvexRadius);
    const vec3& HalfExtents() const { return m_halfExtents; }
    float ConvexRadius() const override { return m_shell; }
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkBoxShape() : PkPrimitiveShape(PkShapeType::Box) {}
    vec3 m_halfExtents;
};

// Two sphere centres a and b joined by their hull.
class PkCapsuleShape final : public PkPrimitiveShape {
public:
    static PkCapsuleShape* Create(const vec3& a, const vec3& b, float radius);
    const vec3& PointA() const { return m_a; }
    const vec3& PointB() const { return m_b; }
    float Radius() const { return m_radius; }
    float ConvexRadius() const override { return m_radius; }
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkCapsuleShape() : PkPrimitiveShape(PkShapeType::Capsule) {}
    vec3 m_a;
    vec3 m_b;
    float m_radius = 0.0f;
};

// A cylinder whose axis runs from a to b (a and b apart).
class PkCylinderShape final : public PkPrimitiveShape {
public:
    static PkCylinderShape* Create(const vec3& a, const vec3& b, float cylinderRadius,
                                   float convexRadius = kPkDefaultConvexRadius);
    const vec3& PointA() const { return m_a; }
    const vec3& PointB() const { return m_b; }
    float CylinderRadius() const { return m_cylinderRadius; }
    float ConvexRadius() const override { return m_shell; }
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkCylinderShape() : PkPrimitiveShape(PkShapeType::Cylinder) {}
    Transform m_axisFrame;  // axis along y, centred
    vec3 m_a;
    vec3 m_b;
    float m_cylinderRadius = 0.0f;
};

// The authored vertices (w kept as given) with the plane equations (normal,
// distance: dot(n, p) + d <= 0 inside) the resource carries. Rays hit the
// solid the planes bound; without planes, those of the vertices' hull.
class PkConvexVerticesShape final : public PkPrimitiveShape {
public:
    static PkConvexVerticesShape* Create(const vec4* vertices, int vertexCount, const vec4* planes, int planeCount,
                                         float convexRadius = kPkDefaultConvexRadius);
    int VertexCount() const { return m_vertices.Size(); }
    const vec4* Vertices() const { return m_vertices.Data(); }
    int PlaneCount() const { return m_planes.Size(); }
    const vec4* Planes() const { return m_planes.Data(); }
    float ConvexRadius() const override { return m_shell; }
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkConvexVerticesShape() : PkPrimitiveShape(PkShapeType::ConvexVertices) {}
    bool ComputeHullPlanes();
    PkArray<vec4> m_vertices;
    PkArray<vec4> m_planes;
    PkArray<vec4> m_rayPlanes;  // m_planes, or the hull's when none were given
};

class PkTriangleShape final : public PkConvexShape {
public:
    // weldingInfo and weldingType smooth contacts over the triangle's edges;
    // extrusion sweeps it into a prism for contacts. Rays see the triangle
    // itself, from either side.
    static PkTriangleShape* Create(const vec3& v0, const vec3& v1, const vec3& v2, uint16_t weldingInfo = 0,
                                   PkWeldingType weldingType = PkWeldingType::None, const vec3& extrusion = vec3(),
                                   float convexRadius = kPkDefaultConvexRadius);
    const vec3& Vertex(int i) const { return m_vertices[i]; }
    uint16_t WeldingInfo() const { return m_weldingInfo; }
    PkWeldingType WeldingType() const { return m_weldingType; }
    const vec3& Extrusion() const { return m_extrusion; }
    float ConvexRadius() const override { return m_convexRadius; }

    Box3 GetBox(const Transform& t, float tolerance) const override;
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

private:
    PkTriangleShape() : PkConvexShape(PkShapeType::Triangle) {}
    vec3 m_vertices[3];
    vec3 m_extrusion;
    float m_convexRadius = 0.0f;
    uint16_t m_weldingInfo = 0;
    PkWeldingType m_weldingType = PkWeldingType::None;
};

// Checks shape parameters: raises the kPkReportInvalidShape report naming
// what and answers false when value is not finite or is negative.
bool PkCheckSize(const char* what, float value);
bool PkCheckPoint(const char* what, const vec3& point);

}  // namespace Yx
