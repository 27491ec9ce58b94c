// NavMeshSearch: the search of one navigation mesh, wrapping
// AStarSearch<NavMeshGraph> with the exact start and goal positions.
//
// The mesh instance of the A* template: nodes are triangle indices, one
// per-node slot per triangle, no heuristic (f = g), at most as many
// expansions and records as the mesh has triangles. The start costs its
// triangle's cost. A move across edge e of triangle t into n costs:
//   - out of the start triangle: 16384 per unit from the start position to
//     n's centroid, when that segment keeps the mover's clearance in both;
//   - into the goal triangle: the same from t's centroid to the goal
//     position;
//   - otherwise the edge's cost, when the edge is at least as wide as the
//     mover and its cost is not negative (impassable);
// plus n's cost for the mover (its cost and width penalty). A move that
// fails its test, or whose cost comes to less than 0 (mesh data may carry
// negative costs, which would let parent links loop), is refused.
//
// Ownership: owns its own modifier; the running search's modifier belongs
// to the caller. Threading: one thread at a time; only reads its mesh.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "core/vec3.h"
#include "navigation/a_star_search.h"
#include "navigation/nav_graph_search.h"
#include "navigation/nav_mesh_cost_modifier.h"
#include "navigation/nav_mesh_graph.h"

namespace Yx {

// What the mesh expansion reads of the running search: the mover and the
// exact positions relative to the mesh origin. Sits in the A* search's
// cost-model slot.
struct NavMeshSearchContext {
    const NavMeshCostModifier* modifier = nullptr;
    vec2 startLocal;
    vec2 goalLocal;
};

template <>
struct AStarTraits<NavMeshGraph> {
    using Modifier = NavMeshSearchContext;
    struct Heuristic {};

    static uint32_t IndexSize(const NavMeshGraph& graph) { return graph.GetNodeCount(); }
    static bool IsNode(const NavMeshGraph& graph, int32_t node) {
        return node >= 0 && node != NavMeshGraph::kNoTriangle && uint32_t(node) < graph.GetNodeCount();
    }
    static uint32_t IndexOf(const NavMeshGraph&, int32_t node) { return uint32_t(node); }
    static void SetupHeuristic(Heuristic&, const NavMeshGraph&, int32_t, int32_t) {}
    static int32_t Estimate(const Heuristic&, int32_t) { return 0; }
    static bool PushStart(AStarSearch<NavMeshGraph>& search);
    static void Expand(AStarSearch<NavMeshGraph>& search, int32_t record);
};

class NavMeshSearch final : public NavGraphSearch {
public:
    // ownModifier is owned; null makes the default mover (0, 8).
    NavMeshSearch(NavMeshGraph* graph, NavMeshCostModifier* ownModifier);
    ~NavMeshSearch() override;

    NavigationGraph* GetGraph() const override { return m_search.GetGraph(); }
    int32_t GetState() const override { return m_search.GetState(); }
    // Resets itself before returning.
    NavPathPoints* FindPathFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                                const vec3& goalPosition, const NavGraphCostModifier* modifier) override;
    void Reset() override;
    // A modifier of another graph kind is refused: the search finishes as
    // failed, with a log line.
    void Begin(uint32_t startNode, uint32_t goalNode, const vec3& startPosition, const vec3& goalPosition,
               const NavGraphCostModifier* modifier) override;
    bool Step(int32_t& budget) override { return m_search.Step(budget); }
    const Array<AStarRecord>& GetRecords() override { return m_search.GetPath(); }
    NavPathPoints* BuildPath() override;
    bool Found() const override { return m_search.Found(); }
    int32_t GetResult() const override { return m_search.Found() ? 1 : 0; }
    bool FindPathCostFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition, const vec3& goalPosition,
                          const NavGraphCostModifier* modifier, int32_t& outCost) override;

    AStarSearch<NavMeshGraph>& GetAStar() { return m_search; }
    const NavMeshCostModifier& GetOwnModifier() const { return *m_ownModifier; }

private:
    AStarSearch<NavMeshGraph> m_search;
    // The context in the A* slot, owned by the A* search.
    NavMeshSearchContext* m_context;
    NavMeshCostModifier* m_ownModifier;
    vec3 m_startPosition;
    vec3 m_goalPosition;
};

}  // namespace Yx
