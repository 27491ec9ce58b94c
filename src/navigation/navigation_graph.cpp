#include "navigation/navigation_graph.h"

#include "navigation/co_navigation.h"

namespace Yx {

bool NavigationGraph::IsPointNavigable(const vec3& point, float radius) const {
    uint32_t node = 0;
    return FindNodeAtPoint(point, node) && IsNodeNavigable(point, radius, node);
}

bool NavigationGraph::CanWalkLine(const vec3& start, const vec3& end, const Entity* entity, int32_t reserved) const {
    int32_t cost = 0;
    vec3 stopPoint;
    return WalkLine(start, end, entity, cost, stopPoint, reserved);
}

bool NavigationGraph::CanSmoothPath() const { return true; }

void NavigationGraph::GetMoverOf(const CoNavigation* navigation, float& outRadius, float& outAvoidDistance) {
    if (navigation == nullptr) {
        outRadius = kNavDefaultRadius;
        outAvoidDistance = kNavDefaultAvoidDistance;
        return;
    }
    outRadius = navigation->GetRadius();
    outAvoidDistance = navigation->GetDesiredInvalidDistance();
}

}  // namespace Yx
