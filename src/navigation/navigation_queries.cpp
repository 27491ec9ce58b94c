/*
 * Routes gameplay's position queries through one replaceable object, which forwards them to the
 * navigation's free functions unless an installed object overrides them.
 */
#include "navigation/navigation_queries.h"

#include "core/seam_registry.h"
#include "navigation/nav_position_queries.h"
#include "navigation/navigation_graph.h"

namespace Yx {

namespace {

NavigationQueries g_defaultQueries;
NavigationQueries* g_queries = nullptr;

}  // namespace

NavigationQueries& GetNavigationQueries() { return g_queries != nullptr ? *g_queries : g_defaultQueries; }

// Only the pointer is kept, so the caller owns the object and must keep it alive while it is
// installed; null brings the forwarding default back.
NavigationQueries* SetNavigationQueries(NavigationQueries* queries) {
    NavigationQueries* previous = g_queries;
    g_queries = queries;
    return previous;
}
YX_OPTIONAL_SEAM("SetNavigationQueries", "navigation", g_queries != nullptr);

bool NavigationQueries::IsNavigablePosition(const vec3& point, float radius) const {
    // The Yx:: qualifier is needed: the plain name would find this member first and call itself
    // without end.
    return Yx::IsNavigablePosition(point, radius);
}

bool NavigationQueries::FindNavigablePositionAround(const vec3& centre, const vec3& direction, float firstDistance,
                                                    vec3& outPosition, float radius, float maxDistance,
                                                    float heightTolerance, float maxAngle) const {
    return Yx::FindNavigablePositionAround(centre, direction, firstDistance, outPosition, radius, maxDistance,
                                           heightTolerance, maxAngle);
}

bool NavigationQueries::NavigationLineTest(const vec3& from, const vec3& to, const Entity* entity) const {
    return Yx::NavigationLineTest(from, to, entity);
}

bool NavigationQueries::FindGraphNode(const vec3& point, const NavigationGraph*& outGraph, uint32_t& outNode) const {
    return FindGraphNodeAt(point, outGraph, outNode);
}

bool NavigationQueries::HasClearance(const vec3& point, float radius) const {
    const NavigationGraph* graph = nullptr;
    uint32_t node = 0;
    // The look-up goes through the virtual FindGraphNode, so an override of that also decides this
    // answer; graph is read only after it succeeds.
    return FindGraphNode(point, graph, node) && graph->HasClearance(point, radius, node);
}

}  // namespace Yx
