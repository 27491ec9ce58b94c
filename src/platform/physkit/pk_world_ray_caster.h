// Ray casts through a kit world: single rays, the closest-hit form, and
// group casts of many rays, optionally through a broad-phase box cache.
#pragma once

#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

// Candidates of a ray are taken from the broad phase, sorted by handle id
// and cast in that order, so that a collector that never sorts, and a
// closest hit among equal fractions, come out the same on every peer. A cast
// only reads the world and keeps its state on the caller's stack: any number
// of threads may cast at once while nothing changes the world. Each cast
// checks the thread's floating-point mode where asserts are on.
//
// A caster is a small object made for a cast or a batch; subclasses change
// what is done with each candidate.
class PkWorldRayCaster {
public:
    virtual ~PkWorldRayCaster() = default;

    void CastRay(const PkWorld& world, const PkRayInput& ray, PkRayHitCollector& collector);
    // The closest hit; false (out reset) without one.
    bool CastRayClosest(const PkWorld& world, const PkRayInput& ray, PkRayOutput& out);
    // Ray i into collectors[i]. With a cache only its entries are candidates
    // (rays are expected to stay inside its box); the answers are exactly
    // those of count single casts.
    void CastRayGroup(const PkWorld& world, const PkRayInput* rays, int count, PkRayHitCollector* const* collectors,
                      const PkBroadPhaseBoxCache* cache = nullptr);

    // One candidate: the world filter's ray test, the ray moved into the
    // collidable's frame, the cast against its shape.
    virtual void CastCandidate(const PkWorld& world, const PkRayInput& ray, const PkCollidable& candidate,
                               PkRayHitCollector& collector);

private:
    void CastEntries(const PkWorld& world, const PkRayInput& ray, const PkBroadPhaseEntry* entries, int count,
                     PkRayHitCollector& collector);
};

}  // namespace Yx
