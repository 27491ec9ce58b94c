// TerrainGraphSearch: the search of one terrain graph, wrapping
// AStarSearch<TerrainGraph> with the exact start and goal positions. The
// terrain graphs keep these in one shared pool (TerrainGraph::AcquireSearch).
//
// The terrain instance of the A* template: nodes are cell indices, the
// per-node index has 1024 slots, the heuristic is integer arithmetic (the
// cells between node and goal, plus a cross term of 32768 per cell of
// distance from the straight start-goal line, at most 8 cell steps), at
// most 2048 expansions per search. A cell is entered when its clearance
// field is at least the mover's and below 30, at 16384 + its class cost +
// the mover's penalty for its field.
//
// Ownership: owns its default modifier. Threading: one thread at a time.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "navigation/a_star_search.h"
#include "navigation/nav_cost.h"
#include "navigation/nav_graph_search.h"
#include "navigation/terrain_graph.h"
#include "navigation/terrain_graph_cost_modifier.h"

namespace Yx {

template <>
struct AStarTraits<TerrainGraph> {
    using Modifier = TerrainGraphCostModifier;
    struct Heuristic {
        int32_t goalRow = 0;
        int32_t goalColumn = 0;
        int64_t rowTerm = 0;     // R'
        int64_t columnTerm = 0;  // C'
    };
    static constexpr int32_t kMaxExpansions = 2048;
    static constexpr int32_t kPoolSize = 1024;
    static constexpr int64_t kMaxCrossTerm = 131072;

    static uint32_t IndexSize(const TerrainGraph&) { return TerrainGraph::kCellCount; }
    static bool IsNode(const TerrainGraph&, int32_t node) {
        return node >= 0 && uint32_t(node) < TerrainGraph::kCellCount;
    }
    static uint32_t IndexOf(const TerrainGraph&, int32_t node) { return uint32_t(node); }
    static void SetupHeuristic(Heuristic& h, const TerrainGraph&, int32_t start, int32_t goal);
    // (|row - goal row| + |column - goal column|) * 16384 + min(|cross|,
    // 131072), cross the 2-D cross product of the node's and the start's
    // offsets from the goal, scaled to 32768 per cell off the line.
    static int32_t Estimate(const Heuristic& h, int32_t node) {
        const int64_t dr = int64_t(uint32_t(node) / TerrainGraph::kGridSize) - h.goalRow;
        const int64_t dc = int64_t(uint32_t(node) % TerrainGraph::kGridSize) - h.goalColumn;
        int64_t cross = dr * h.columnTerm + dc * h.rowTerm;
        cross = cross < 0 ? -cross : cross;
        const int64_t distance = ((dr < 0 ? -dr : dr) + (dc < 0 ? -dc : dc)) * kNavCellStepCost;
        return NavCostSaturate(distance + (cross < kMaxCrossTerm ? cross : kMaxCrossTerm));
    }
    static bool PushStart(AStarSearch<TerrainGraph>& search);
    static void Expand(AStarSearch<TerrainGraph>& search, int32_t record);
};

// floor(sqrt(n)) for n >= 0, by a binary search over integers.
int64_t NavIntegerSqrt(int64_t n);

class TerrainGraphSearch final : public NavGraphSearch {
public:
    // defaultModifier is owned; null makes a copy of the default mover.
    TerrainGraphSearch(TerrainGraph* graph, TerrainGraphCostModifier* defaultModifier);

    NavigationGraph* GetGraph() const override { return m_search.GetGraph(); }
    int32_t GetState() const override { return m_search.GetState(); }
    NavPathPoints* FindPathFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                                const vec3& goalPosition, const NavGraphCostModifier* modifier) override;
    void Reset() override { m_search.Reset(); }
    // A modifier of another graph kind is refused: the search finishes as
    // failed, with a log line.
    void Begin(uint32_t startNode, uint32_t goalNode, const vec3& startPosition, const vec3& goalPosition,
               const NavGraphCostModifier* modifier) override;
    bool Step(int32_t& budget) override { return m_search.Step(budget); }
    const Array<AStarRecord>& GetRecords() override { return m_search.GetPath(); }
    NavPathPoints* BuildPath() override;
    bool Found() const override { return m_search.Found(); }
    int32_t GetResult() const override { return m_search.Found() ? 1 : 0; }
    // From the goal when the start cell is the cheaper end (the cost is
    // that of the reversed search).
    bool FindPathCostFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition, const vec3& goalPosition,
                          const NavGraphCostModifier* modifier, int32_t& outCost) override;

    AStarSearch<TerrainGraph>& GetAStar() { return m_search; }
    // Points an idle search at another graph (the shared pool does).
    void SetGraph(TerrainGraph* graph) { m_search.SetGraph(graph); }

private:
    // Whether the start cell is usable and cheaper for the mover than the
    // goal cell (a cost search then runs from the goal).
    bool StartsCheaper(uint32_t startNode, uint32_t goalNode, const NavGraphCostModifier* modifier) const;

    AStarSearch<TerrainGraph> m_search;
    vec3 m_startPosition;
    vec3 m_goalPosition;
};

}  // namespace Yx
