/*
 * Fills in the parts of a search that do not depend on its kind. The node-only calls look up both
 * nodes' positions in the graph and forward to the pure virtual versions that take positions, so a
 * derived class writes only those. RunToEnd drives a search already begun, and BuildPointList
 * turns its record chain into a list the caller owns.
 */
#include "navigation/nav_graph_search.h"

#include <new>

#include "navigation/navigation_graph.h"

namespace Yx {

NavPathPoints* NavGraphSearch::FindPath(uint32_t startNode, uint32_t goalNode, const NavGraphCostModifier* modifier) {
    const NavigationGraph* graph = GetGraph();
    if (graph == nullptr)
        return nullptr;
    return FindPathFrom(startNode, goalNode, graph->GetNodePosition(startNode), graph->GetNodePosition(goalNode),
                        modifier);
}

void NavGraphSearch::BeginAtNodes(uint32_t startNode, uint32_t goalNode, const NavGraphCostModifier* modifier) {
    const NavigationGraph* graph = GetGraph();
    // Without a graph both positions fall back to a default vec3 and Begin is still called, unlike
    // FindPath, which returns null.
    const vec3 start = graph != nullptr ? graph->GetNodePosition(startNode) : vec3();
    const vec3 goal = graph != nullptr ? graph->GetNodePosition(goalNode) : vec3();
    Begin(startNode, goalNode, start, goal, modifier);
}

bool NavGraphSearch::FindPathCost(uint32_t startNode, uint32_t goalNode, const NavGraphCostModifier* modifier,
                                  int32_t& outCost) {
    const NavigationGraph* graph = GetGraph();
    if (graph == nullptr)
        return false;
    return FindPathCostFrom(startNode, goalNode, graph->GetNodePosition(startNode), graph->GetNodePosition(goalNode),
                            modifier, outCost);
}

bool NavGraphSearch::RunToEnd() {
    // Step takes its budget by reference, hence the variable; 0 means no limit.
    int32_t unlimited = 0;
    Step(unlimited);
    return Found();
}

NavPathPoints* NavGraphSearch::BuildPointList(NavigationGraph* graph, const Array<AStarRecord>& records,
                                              const vec3& start, const vec3& goal) {
    if (graph == nullptr || records.Count() == 0)
        return nullptr;
    auto* points = new (std::nothrow) NavPathPoints();
    if (points == nullptr)
        return nullptr;
    points->graph = graph;
    if (!points->points.TryResize(records.Count())) {
        delete points;
        return nullptr;
    }
    for (uint32_t i = 0; i < records.Count(); ++i) {
        NavPathPoint& point = points->points[i];
        point.node = records[i].node;
        point.cost = records[i].g;
        point.position = graph->GetNodePosition(uint32_t(records[i].node));
    }
    // The ends take the exact positions, not the node's. With a single record both lines write the
    // same point, so goal wins.
    points->points[0].position = start;
    points->points[records.Count() - 1].position = goal;
    return points;
}

}  // namespace Yx
