// ShapeBaker: copies of collision shapes with a uniform scale (and a
// placement) built in, since kit shapes cannot be scaled once made, and the
// two shape tests that decide whether a collection needs a bounding-volume
// tree.
//
// Threading: baking runs on the thread that creates the body and takes its
// memory from that thread's kit memory; it keeps nothing between calls.
#pragma once
#include "core/quat.h"
#include "core/vec3.h"

namespace Yx {

class PkShape;

class ShapeBaker {
public:
    // A new shape: source scaled by scale about its origin, then rotated by
    // rotation and moved by translation. One reference for the caller; null
    // (reported by the kit) when a shape cannot be built. A baked shape
    // keeps the source's user data (its surface material), and a baked
    // triangle collection, list or tree too, so that a scaled prop reports
    // the surfaces its unscaled form reports. Heightfields and other kinds
    // without a scaled form come back as they are (one more reference), or
    // under a transform shape when placed.
    static PkShape* Bake(const PkShape* source, const vec3& translation, const quat& rotation, float scale);

    // A triangle, an extended mesh or a triangle collection, or a container
    // holding one at any depth.
    static bool ContainsMesh(const PkShape* shape);
    // False only for a collection that is not an extended mesh, has at most
    // 10 children and contains no mesh.
    static bool NeedsMopp(const PkShape* collection);

    // The placement below which a bake is taken as unplaced.
    static constexpr float kPlaceTolerance = 0.001f;
    // How far a scaled vertex may lie outside its plane before the plane
    // moves out.
    static constexpr float kPlaneSlack = 0.099f;
};

}  // namespace Yx
