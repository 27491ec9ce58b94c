/*
 * Registers the waypoint marker with the runtime type system under Component.
 */
#include "navigation/co_nav_waypoint.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoNavWaypoint, Component)

}  // namespace Yx
