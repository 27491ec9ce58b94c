/*
 * Decides whether a container's child may collide by testing the two root collidables, and allows
 * it when either root is null.
 */
#include "platform/physkit/pk_collision_filter.h"

namespace Yx {

bool PkCollisionFilter::IsCollectionChildEnabled(const PkContactBody& a, const PkContactBody& b,
                                                 const PkShape& containerB, PkShapeKey keyB) const {
    const PkCollidable* rootA = a.RootCollidable();
    const PkCollidable* rootB = b.RootCollidable();
    return !rootA || !rootB || IsCollidablePairEnabled(*rootA, *rootB);
}

}  // namespace Yx
