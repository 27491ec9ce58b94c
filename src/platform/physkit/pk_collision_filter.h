// The collision-filter hook of a kit world: four tests that decide which
// pairs collide and what rays may hit.
#pragma once

#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

// The engine derives its filter from this. The tests run on any thread and
// may only read. The defaults let everything collide.
//
// The world asks IsCollidablePairEnabled for every broad-phase pair, with the
// collidable of the smaller handle id first (the answer may depend on the
// order, and every peer must get the same one), and IsRayCollidableEnabled
// for every candidate of a ray. The collection tests run for the children of
// containers only when a cast asks for collection filtering.
class PkCollisionFilter : public PkReferenced {
public:
    virtual bool IsCollidablePairEnabled(const PkCollidable& a, const PkCollidable& b) const { return true; }
    // Both sides are children of containers.
    virtual bool IsCollectionPairEnabled(const PkContactBody& a, const PkContactBody& b, const PkShape& containerA,
                                         const PkShape& containerB, PkShapeKey keyA, PkShapeKey keyB) const {
        return true;
    }
    // Only b is a child of a container: by default the pair test on the two
    // root collidables.
    virtual bool IsCollectionChildEnabled(const PkContactBody& a, const PkContactBody& b, const PkShape& containerB,
                                          PkShapeKey keyB) const;
    virtual bool IsRayCollectionChildEnabled(const PkRayInput& ray, const PkShape& container, PkShapeKey key) const {
        return true;
    }
    virtual bool IsRayCollidableEnabled(const PkRayInput& ray, const PkCollidable& collidable) const { return true; }

protected:
    ~PkCollisionFilter() override = default;
};

}  // namespace Yx
