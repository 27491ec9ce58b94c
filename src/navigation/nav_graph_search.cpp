#include "navigation/nav_graph_search.h"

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

}  // namespace Yx
