// CoNavWaypoint: marks an entity as a navigation waypoint placed in a level.
// It holds nothing; its worth is its world's per-type list, through which
// waypoints are found by type.
//
// Threading: main thread only.
#pragma once
#include "object/entity/component.h"

namespace Yx {

class CoNavWaypoint : public Component {
    YX_RTTI_DECLARE(CoNavWaypoint)
};

}  // namespace Yx
