// Inside the kit: contacts between two boxes. Only the kit's sources include
// this header; no engine header may.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>

namespace Yx {

// Makes the box-box pair test of the kit's worlds. The test keeps points up
// to the manifold's contact distance apart, as the general convex test does,
// at the cost of the library's box-box test: that test, which sees only
// overlaps, runs on both boxes grown by half the contact distance, and each
// point it finds is moved back onto the real boxes (its nearest point on
// each), their distance along the normal becoming the point's distance.
// Stateless: one instance serves every world and thread.
class PkBoxBoxCreateFunc : public btCollisionAlgorithmCreateFunc {
public:
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override;
};

}  // namespace Yx
