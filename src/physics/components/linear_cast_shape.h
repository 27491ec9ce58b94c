// LinearCastShape: the region of a shape that moves a long way per tick (a
// projectile). Each move sweeps the shape from its current position to its
// next and reports up to kMaxHits hits, closest first. Short moves are swept
// through the phantom alone, against what already overlaps its
// neighbourhood; long moves, and any move while the kit world's critical
// operations are locked, sweep through the whole world.
//
// Threading: main thread (the owner's update).
#pragma once
#include <cstdint>

#include "physics/components/region_listener.h"

namespace Yx {

class LinearCastShape final : public RegionListener {
public:
    static constexpr int32_t kMaxHits = 8;
    // Both kit cast tolerances and the shape's box tolerance.
    static constexpr float kCastTolerance = 1.1920929e-07f;

    // The region takes a reference of its own on phantom (see
    // CreatePhantom) and moves it to position.
    LinearCastShape(int32_t layer, SimWorld& world, PkShapePhantom* phantom, const vec3& position);
    // Takes property 7004 off the phantom (quietly when another owner took
    // it already) before the region lets it go.
    ~LinearCastShape() override;

    // A simple shape phantom of shape at position (world space, identity
    // rotation) with filter word, tagged with property 7004; null (logged)
    // when the kit refuses it. The caller holds the one reference.
    static PkShapePhantom* CreatePhantom(SimWorld& world, const vec3& position, PkShape* shape, uint32_t filterWord);

    // Whether a move from start to target is short enough for the phantom
    // path: shorter than five times the diagonal of the phantom's box.
    bool UsePhantom(const vec3& start, const vec3& target) const;
    // Sweeps the shape from start to target (world space); fills hits
    // (room for kMaxHits) closest first and answers their number.
    int32_t Sweep(RayHit* hits, const vec3& target, const vec3& start);

    const vec3& GetLastSweepStart() const { return m_lastStart; }

private:
    int32_t SweepPhantom(RayHit* hits, const vec3& target, const vec3& start);
    int32_t SweepWorld(RayHit* hits, const vec3& target, const vec3& start);
    KitPhysicsWorld* Physics() const;

    vec3 m_lastStart;
};

}  // namespace Yx
