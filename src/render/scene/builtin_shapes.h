// Lit geometry made in code, and the resource rows that draw it: boxes,
// spheres and capsules for things that have no art of their own (the
// game's CoBuiltinShape places them through prototypes), and the same
// builders for the sample scene of the end-to-end frames. The rows are
// run-time instances of the resource system, made on the thread that holds
// the graphics device; the resource system frees them at its shutdown.
//
// Threading: the geometry builders are plain functions over the caller's
// records. The row makers and BuiltinShapeSets run on the main thread while
// it holds the device (before the render thread starts, or borrowing it).
#pragma once
#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"

namespace Yx {

class Mesh;
struct VertexDescription;

// The shapes a prototype can name ("Shape" of CoBuiltinShape).
enum BuiltinShape : int32_t {
    kSHAPE_Box = 0,      // a cube of side 1
    kSHAPE_Sphere = 1,   // radius 0.5
    kSHAPE_Capsule = 2,  // radius 0.5, 2 high along y (its two half-spheres included)
};
inline constexpr uint32_t kBuiltinShapeCount = 3;

// One vertex of the "_Console" mesh layout: position and texture
// coordinates as half floats, normal and tangent packed 10-10-10, two
// colours.
struct ConsoleMeshVertex {
    uint16_t position[4];
    uint32_t normal;
    uint32_t tangent;
    uint16_t texCoord[4];
    uint32_t colours[2];
};
static_assert(sizeof(ConsoleMeshVertex) == 32);

// A unit vector packed into 10-10-10 signed fields.
uint32_t PackUnitVector(const vec3& v);
ConsoleMeshVertex MakeConsoleVertex(const vec3& position, const vec3& normal, float u, float v);

// Triangles wind counter-clockwise seen from outside.
struct ShapeGeometry {
    std::vector<ConsoleMeshVertex> vertices;
    std::vector<uint16_t> indices;

    // A quad of half-sizes right and up around centre, its texture repeated
    // tiling times.
    void Quad(const vec3& centre, const vec3& right, const vec3& up, const vec3& normal, float tiling);
};

// A box of half-side halfSide around the origin.
ShapeGeometry BoxGeometry(float halfSide);
// A sphere of radius around the origin, in rings and segments.
ShapeGeometry SphereGeometry(float radius, uint32_t rings, uint32_t segments);
// A capsule along y: a cylinder of radius and cylinderHeight between two
// half-spheres, centred on the origin; rings is even (half per cap).
ShapeGeometry CapsuleGeometry(float radius, float cylinderHeight, uint32_t rings, uint32_t segments);
// A square of half-side 1 facing up, its texture repeated tiling times.
ShapeGeometry GroundGeometry(float tiling);

// A loaded texture row of side x side texels in stripes of two colours (or
// of the second alone), listed in the registry, with one reference of its
// own; empty when the texture or the row cannot be made.
TextureRef MakePatternTextureRow(uint32_t side, bool striped);
// A loaded material row read from its text (the fields inside
// "Material { … }"), drawing texture; empty when refused.
MaterialRef MakeMaterialRow(const char* text, const TextureRef& texture);
// A loaded mesh row of one subset of vertices drawn with material, bounded
// by the cube of half-side radius; empty when refused.
RsRef<Mesh> MakeMeshRow(const VertexDescription& vertices, const std::vector<uint16_t>& indices,
                        const MaterialRef& material, float radius);
RsRef<Mesh> MakeMeshRow(const ShapeGeometry& geometry, const MaterialRef& material, float radius);
// A loaded one-level mesh set of mesh drawn with material, bounded by the
// cube of half-side radius; empty when refused.
MeshSetRef MakeMeshSetRow(const RsRef<Mesh>& mesh, const MaterialRef& material, float radius);

// The process's built-in shape sets: made once on the graphics device (with
// the resource system up), read by CoBuiltinShape. Without them (headless,
// or before Create) Get answers an empty set and nothing draws.
class BuiltinShapeSets {
public:
    // Main thread, holding the device. False, logged, when a row could not
    // be made (the shapes made are kept).
    static bool Create();
    // Lets the rows go (before the resource system shuts down).
    static void Destroy();
    static MeshSetRef Get(int32_t shape);
};

}  // namespace Yx
