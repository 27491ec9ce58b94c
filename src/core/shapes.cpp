#include "core/shapes.h"

namespace Yx {

Box3 OrientedBox3::GetBounds() const {
    // The unit cube's bounds scaled by the half extents, then carried through
    // the matrix: centre row plus the absolute axes times the half extents.
    return Box3::TransformBounds(Box3(-halfExtents, halfExtents), matrix);
}

}  // namespace Yx
