/*
 * Supplies the default behaviour of a navigation graph on top of the operations each kind of graph
 * must provide. Creating a cost modifier runs from entity to navigation component to mover
 * settings, and ends in the graph's own CreateCostModifier.
 */
#include "navigation/navigation_graph.h"

#include "navigation/co_navigation.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/nav_graph_cost_modifier.h"

namespace Yx {

bool NavigationGraph::IsPointNavigable(const vec3& point, float radius) const {
    uint32_t node = 0;
    // The order matters: node is meaningful only once the lookup has succeeded.
    return FindNodeAtPoint(point, node) && IsNodeNavigable(point, radius, node);
}

bool NavigationGraph::CanWalkLine(const vec3& start, const vec3& end, const Entity* entity, int32_t reserved) const {
    int32_t cost = 0;
    vec3 stopPoint;
    return WalkLine(start, end, entity, cost, stopPoint, reserved);
}

bool NavigationGraph::CanSmoothPath() const { return true; }

NavGraphCostModifier* NavigationGraph::CloneRequestCostModifier(const HLGCostModifier& request) const {
    const NavGraphCostModifier* modifier = request.GetGraphModifier(GetGraphKind());
    // Cloning leaves the request's own modifier untouched, and the caller owns the copy.
    return modifier != nullptr ? modifier->Clone() : nullptr;
}

NavGraphCostModifier* NavigationGraph::CreateCostModifierForNavigation(const CoNavigation* navigation) const {
    float radius = 0.0f;
    float avoidDistance = 0.0f;
    GetMoverOf(navigation, radius, avoidDistance);
    return CreateCostModifier(radius, avoidDistance);
}

NavGraphCostModifier* NavigationGraph::CreateCostModifierForEntity(const Entity* entity) const {
    return CreateCostModifierForNavigation(CoNavigation::Of(entity));
}

// Both outputs are written on either path. A null component gives radius 0 and avoid distance 8,
// so callers need no null test.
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
