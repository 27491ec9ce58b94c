// HLGSearch: the one global search over the high-level graph, whose nodes
// are the entrances between neighbouring patches with the precomputed costs
// between the entrances of one patch. The path request manager runs one
// high-level request at a time on it, on the main thread; a found route
// becomes a list of segments, one per patch crossed, whose crossings are
// pulled towards the straight line where the portals allow it and the local
// costs do not get worse (BuildRoute).
//
// The high-level instance of the A* template: a node is a node handle
// (kHLGStartNodeHandle and kHLGGoalNodeHandle for the special start and
// goal nodes), resolved through the tile table; the per-node index has one
// slot per node of each active tile, in the active list's order, plus the
// two special ones; the heuristic is the reciprocal of the distance to the
// goal, 16384 / sqrt(max(d^2, 1)), through the core's inverse square root;
// at most 4096 expansions; a pool of 8192 records. The neighbours of a node
// are the entrances of its patch in entrance order (the move to itself is
// the crossing into its twin), then, in the goal patch, the goal node; the
// request's HLGCostModifier prices each move.
//
// The tile streaming tears the search down (DestroyGlobal), creates,
// activates, deactivates and unregisters tiles, then makes it again
// (CreateGlobal), which tells the path request manager; a caller that finds
// it torn down already (IsTornDown) calls neither.
//
// One per process. Main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "navigation/a_star_search.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/hlg_node.h"
#include "navigation/path_result_listener.h"

namespace Yx {

class HighLevelGraph;
class Patch;
struct HLGNode;

template <>
struct AStarTraits<HighLevelGraph> {
    using Modifier = HLGCostModifier;
    // The goal node's position (x and z).
    struct Heuristic {
        float goalX = 0.0f;
        float goalZ = 0.0f;
    };
    static constexpr int32_t kMaxExpansions = 4096;
    static constexpr int32_t kPoolSize = 8192;
    static constexpr int32_t kStart = int32_t(kHLGStartNodeHandle);
    static constexpr int32_t kGoal = int32_t(kHLGGoalNodeHandle);

    static uint32_t IndexSize(const HighLevelGraph& graph);
    static bool IsNode(const HighLevelGraph& graph, int32_t node);
    static uint32_t IndexOf(const HighLevelGraph& graph, int32_t node);
    // Set by HLGSearch::Begin before the template's.
    static void SetupHeuristic(Heuristic&, const HighLevelGraph&, int32_t, int32_t) {}
    static int32_t Estimate(const Heuristic& h, int32_t node);
    static bool PushStart(AStarSearch<HighLevelGraph>& search);
    static void Expand(AStarSearch<HighLevelGraph>& search, int32_t record);
};

class HLGSearch final : public AStarSearch<HighLevelGraph> {
public:
    // Waits for the navigation jobs (giving back the searches they hold),
    // deletes the search, marks it torn down and empties the active list.
    static void DestroyGlobal();
    // Collects the registered tiles that are active into the active list in
    // tile-key order (each tile storing its index), makes the search, clears
    // the mark and tells the path request manager.
    static void CreateGlobal();
    // The search, or null.
    static HLGSearch* Global();
    static bool IsTornDown();

    ~HLGSearch() override = default;

    using AStarSearch<HighLevelGraph>::Begin;
    // Begins the search for the request of modifier, whose ends must be
    // known: false when the modifier has failed, an end patch is gone or, in
    // direct mode, the direct cost is -1. In direct mode the search finishes
    // found at once, its goal record at the direct cost.
    bool Begin(const vec3& start, const vec3& goal, HLGCostModifier& modifier);
    // The post-processed route of a found search (owned by the caller);
    // null unless found.
    HLGRoute* BuildRoute();

    Patch* StartPatch() const { return m_startPatch; }
    Patch* GoalPatch() const { return m_goalPatch; }
    int32_t StartGraphNode() const { return m_startNode; }
    int32_t GoalGraphNode() const { return m_goalNode; }

    // The node of a search node value (the special ones included), or null.
    static const HLGNode* NodeOf(int32_t node);
    // The patch a search node value lies in: the special nodes lie in the
    // start and goal patches.
    Patch* PatchOf(int32_t node) const;

private:
    friend class HighLevelGraph;
    HLGSearch();

    Patch* m_startPatch = nullptr;
    Patch* m_goalPatch = nullptr;
    int32_t m_startNode = -1;
    int32_t m_goalNode = -1;
    vec3 m_startPosition{0, 0, 0};
    vec3 m_goalPosition{0, 0, 0};
};

}  // namespace Yx
