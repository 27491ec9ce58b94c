/*
 * Supplies the terrain rules for the A* template and wraps one such search with exact start and
 * goal positions. Begin stores the positions and hands the nodes to the template, which calls
 * PushStart for the first record and Expand for the later ones; BuildPath then joins the found
 * cells with the stored positions. All costs are integers, so no floating-point rounding enters
 * them. A cost query may run the search backwards, since it needs no path.
 */
#include "navigation/terrain_graph_search.h"

#include <new>

#include "core/trace.h"
#include "navigation/nav_cost.h"

namespace Yx {

// Keeps the answer within lo..hi, with lo * lo <= n. For n = 10, mid takes 5, 2, 3, 4 and the
// result is 3. Zero and negative input give 0.
int64_t NavIntegerSqrt(int64_t n) {
    if (n <= 0)
        return 0;
    int64_t lo = 0;
    int64_t hi = n < 3037000499 ? n : 3037000499;  // hi * hi stays in range
    while (lo < hi) {
        // Rounds up: with lo = 3 and hi = 4, a mid rounded down would stay 3 and lo = mid would
        // loop forever.
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (mid * mid <= n)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Prepares the two factors that Estimate multiplies with a node's offsets from the goal. From row
// 0, column 0 to row 3, column 4 the length is 5, rowTerm 19660 and columnTerm -26214. The node at
// row 0, column 4 then gets a cross of 78642, about 2.4 cells off the line times 32768.
void AStarTraits<TerrainGraph>::SetupHeuristic(Heuristic& h, const TerrainGraph&, int32_t start, int32_t goal) {
    const int32_t startRow = start / int32_t(TerrainGraph::kGridSize);
    const int32_t startColumn = start % int32_t(TerrainGraph::kGridSize);
    h.goalRow = goal / int32_t(TerrainGraph::kGridSize);
    h.goalColumn = goal % int32_t(TerrainGraph::kGridSize);
    const int64_t dr = int64_t(h.goalRow) - startRow;
    const int64_t dc = int64_t(h.goalColumn) - startColumn;
    const int64_t length = NavIntegerSqrt(dr * dr + dc * dc);
    // Start and goal are the same cell. Zero terms avoid a division by zero and leave Estimate
    // with the plain grid distance.
    if (length == 0) {
        h.rowTerm = h.columnTerm = 0;
        return;
    }
    h.rowTerm = dr * 131072 / (4 * length);
    h.columnTerm = (int64_t(startColumn) - h.goalColumn) * 131072 / (4 * length);
}

bool AStarTraits<TerrainGraph>::PushStart(AStarSearch<TerrainGraph>& search) {
    const TerrainGraph& graph = *search.GetGraph();
    const TerrainGraphCostModifier& modifier = *search.GetModifier();
    const uint8_t cell = graph.GetCell(uint32_t(search.GetStart()));
    const uint32_t field = TerrainGraph::Field(cell);
    if (field < modifier.GetMinClearance() || field >= TerrainGraph::kFieldBlocked)
        return false;
    // RateNode's cost is unused here; its answer rejects an unusable goal before any cell is
    // expanded.
    int32_t goalCost = 0;
    if (!modifier.RateNode(graph, uint32_t(search.GetGoal()), goalCost))
        return false;
    // The start pays its class cost and penalty but no step cost, which Expand adds for each cell
    // entered later.
    const int32_t g = NavCostAdd(TerrainGraph::ClassCost(cell), modifier.GetPenalty(field));
    return search.AddRecord(search.GetStart(), -1, g);
}

void AStarTraits<TerrainGraph>::Expand(AStarSearch<TerrainGraph>& search, int32_t record) {
    const uint8_t* cells = search.GetGraph()->Cells();
    const TerrainGraphCostModifier& modifier = *search.GetModifier();
    const uint32_t minClearance = modifier.GetMinClearance();
    const int32_t* penalty = modifier.PenaltyTable();
    const uint32_t node = uint32_t(search.Records()[uint32_t(record)].node);
    for (uint32_t slot = 0; slot < TerrainGraph::kNeighbourCount; ++slot) {
        uint32_t neighbour = 0;
        if (!TerrainGraph::StepInGrid(node, slot, neighbour))
            continue;
        const uint8_t cell = cells[neighbour];
        const uint32_t field = TerrainGraph::Field(cell);
        // This test also bounds the index into the penalty table below.
        if (field < minClearance || field >= TerrainGraph::kFieldBlocked)
            continue;
        // Summed in 64 bits and saturated afterwards, so large penalties cannot wrap to a small
        // cost.
        const int64_t cost = int64_t(kNavCellStepCost) + TerrainGraph::ClassCost(cell) + penalty[field];
        search.Relax(record, int32_t(neighbour), NavCostSaturate(cost));
        // Relax can end the search; the remaining neighbours are then left alone.
        if (!search.IsSearching())
            return;
    }
}

// The allocation does not throw, so when memory runs out the search gets a null default modifier.
TerrainGraphSearch::TerrainGraphSearch(TerrainGraph* graph, TerrainGraphCostModifier* defaultModifier)
    : m_search(graph,
               defaultModifier != nullptr ? defaultModifier
                                          : new (std::nothrow)
                                                TerrainGraphCostModifier(TerrainGraphCostModifier::Default()),
               AStarTraits<TerrainGraph>::kMaxExpansions, AStarTraits<TerrainGraph>::kPoolSize) {}

void TerrainGraphSearch::Begin(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                               const vec3& goalPosition, const NavGraphCostModifier* modifier) {
    m_startPosition = startPosition;
    m_goalPosition = goalPosition;
    const auto* terrain = dynamic_cast<const TerrainGraphCostModifier*>(modifier);
    // Nodes above INT32_MAX become -1, which IsNode rejects, instead of wrapping to some other
    // negative number.
    const int32_t start = startNode <= uint32_t(INT32_MAX) ? int32_t(startNode) : -1;
    const int32_t goal = goalNode <= uint32_t(INT32_MAX) ? int32_t(goalNode) : -1;
    m_search.Begin(start, goal, terrain);
    // The failed cast handed the search a null modifier, so it is finished here before it can run
    // with that.
    if (modifier != nullptr && terrain == nullptr) {
        Trace::Printf(TT_SAI, TL_Error, "TerrainGraphSearch::Begin: the cost modifier is not a terrain modifier");
        m_search.Finish(false);
    }
}

NavPathPoints* TerrainGraphSearch::BuildPath() {
    if (!m_search.Found())
        return nullptr;
    return BuildPointList(m_search.GetGraph(), m_search.GetPath(), m_startPosition, m_goalPosition);
}

NavPathPoints* TerrainGraphSearch::FindPathFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                                                const vec3& goalPosition, const NavGraphCostModifier* modifier) {
    Begin(startNode, goalNode, startPosition, goalPosition, modifier);
    // The result can be ignored, because BuildPath answers null unless the search found its goal.
    RunToEnd();
    return BuildPath();
}

// Compares the sum PushStart would charge for the start with the goal's rating. Equal costs answer
// false, so the search then keeps its forward direction.
bool TerrainGraphSearch::StartsCheaper(uint32_t startNode, uint32_t goalNode,
                                       const NavGraphCostModifier* modifier) const {
    const auto* mover =
        modifier == nullptr ? m_search.GetDefaultModifier() : dynamic_cast<const TerrainGraphCostModifier*>(modifier);
    const TerrainGraph* graph = m_search.GetGraph();
    if (mover == nullptr || graph == nullptr || startNode >= TerrainGraph::kCellCount)
        return false;
    const uint8_t cell = graph->GetCell(startNode);
    const uint32_t field = TerrainGraph::Field(cell);
    int32_t goalCost = 0;
    return field >= mover->GetMinClearance() && field < TerrainGraph::kFieldBlocked &&
           mover->RateNode(*graph, goalNode, goalCost) &&
           NavCostAdd(TerrainGraph::ClassCost(cell), mover->GetPenalty(field)) < goalCost;
}

// A route costs the same both ways, short of saturation: each cell's cost and each step count
// once. On failure outCost is left unchanged.
bool TerrainGraphSearch::FindPathCostFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                                          const vec3& goalPosition, const NavGraphCostModifier* modifier,
                                          int32_t& outCost) {
    // Only the cost is wanted, so the search runs from the goal when the
    // start cell is the cheaper end.
    if (StartsCheaper(startNode, goalNode, modifier))
        Begin(goalNode, startNode, goalPosition, startPosition, modifier);
    else
        Begin(startNode, goalNode, startPosition, goalPosition, modifier);
    if (!RunToEnd())
        return false;
    outCost = m_search.GetPathCost();
    return true;
}

}  // namespace Yx
