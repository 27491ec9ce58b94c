// HLGCostModifier: the cost model of one high-level path request and the
// state of its two ends. It carries what depends on the unit (its width,
// the width from which passages cost nothing extra, whether it ignores path
// obstructions, a terrain and a mesh cost model made from the two widths)
// and, once initialised, the start and goal patches and graph nodes with
// the cost from the start to each entrance of the start patch and from each
// entrance of the goal patch to the goal. Those end costs are measured by
// cost-only navigation requests whose results the modifier receives itself,
// as a PathResultListener; the high-level search then prices every edge
// with EdgeCost.
//
// Direct mode: start and goal in one patch with a straight line clear of
// hard obstructions; one request measures the direct cost, and only when it
// fails are the entrances measured.
//
// Refused requests: the cost requests are made only when the navigation
// queue has room for all of them (the two patches' entrances, or one in
// direct mode); otherwise the modifier stays uninitialised and the request
// waits for a later tick. A modifier that would need more requests than the
// queue holds fails. So the start side's results always arrive before the
// goal side's, as the pending counts expect.
//
// Costs: 16384 per unit; products of costs are taken in 64 bits and held
// at INT32_MAX, so a huge table cost stays passable and never wraps.
//
// Virtual operations in slot order: destructor, OnHLGResult (the base's),
// OnNavResult.
//
// Ownership: owns its two cost models; the request record owns the
// modifier (the caller until RequestHighLevelPath accepts it). Threading:
// main thread; graphs on workers read the cost models, which do not change.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "navigation/nav_graph_cost_modifier.h"
#include "navigation/path_result_listener.h"

namespace Yx {

class NavMeshCostModifier;
class Patch;
class TerrainGraphCostModifier;
struct HLGNode;

class HLGCostModifier : public PathResultListener {
public:
    static constexpr uint32_t kInlineEntrances = 8;

    // width, comfortWidth: world units.
    HLGCostModifier(bool ignoreObstructions, float width, float comfortWidth);
    ~HLGCostModifier() override;
    HLGCostModifier(const HLGCostModifier&) = delete;
    HLGCostModifier& operator=(const HLGCostModifier&) = delete;

    void OnNavResult(const NavResult& result) override;

    // Finds the end patches and nodes and issues the end-cost requests.
    // Afterwards IsInitialized tells whether they went out (false: no room
    // in the queue, try again later) and IsFailed whether an end was not on
    // the graph or the requests can never fit.
    void Initialize(const vec3& start, const vec3& goal);
    // Aborts the requests it made and clears everything back to the
    // constructed state but the unit's settings.
    void Reset();
    // The price of the high-level edge from one node to another (the
    // special start and goal nodes included); false when it is not
    // passable. The move from an entrance to itself is the crossing into its
    // twin, priced with the twin's clearance.
    bool EdgeCost(const HLGNode& from, const HLGNode& to, int32_t& outCost) const;

    // The cost model held for graphs of kind (NavGraphKind), or null.
    const NavGraphCostModifier* GetGraphModifier(int32_t kind) const;

    // ---- State.
    // Resolved from the handles; null while unset or when the tile is gone.
    Patch* StartPatch() const;
    Patch* GoalPatch() const;
    uint32_t StartPatchHandle() const { return m_startPatch; }
    uint32_t GoalPatchHandle() const { return m_goalPatch; }
    int32_t StartNode() const { return m_startNode; }
    int32_t GoalNode() const { return m_goalNode; }
    const vec3& Start() const { return m_start; }
    const vec3& Goal() const { return m_goal; }
    int32_t PendingStart() const { return m_pendingStart; }
    int32_t PendingGoal() const { return m_pendingGoal; }
    bool IsInitialized() const { return m_initialized; }
    bool IsDirect() const { return m_direct; }
    bool IsFailed() const { return m_failed; }
    bool IgnoresObstructions() const { return m_ignoreObstructions; }
    float Width() const { return m_width; }
    float ComfortWidth() const { return m_comfortWidth; }
    int32_t MinClearance() const { return m_minClearance; }
    int32_t ComfortClearance() const { return m_comfortClearance; }
    const Array<int32_t>& StartCosts() const { return m_startCosts; }
    const Array<int32_t>& GoalCosts() const { return m_goalCosts; }
    // The direct cost: the goal side's one entry in direct mode, else -1.
    int32_t DirectCost() const;

private:
    enum class Issued { kStarted, kNoRoom, kTooMany };
    Issued StartCostRequests(Patch& start, Patch& goal, bool allowDirect);
    // The requests between the start (startSide) or the goal and each
    // entrance of patch, in entrance order; a straight line blocked by a
    // hard obstruction makes none and leaves -1.
    void RequestEndCosts(Patch& patch, bool startSide);
    // One cost-only request of graph nodes from and to; false when refused.
    bool RequestCost(Patch& patch, uint32_t fromNode, uint32_t toNode, const vec3& from, const vec3& to,
                     int32_t userValue);
    // The pair's cost after the width rule, or -1.
    int32_t PassageCost(int32_t tableCost, int32_t clearance) const;
    void ClearEnds();
    void ClearCosts();

    int32_t m_startNode = -1;
    uint32_t m_startPatch;
    int32_t m_goalNode = -1;
    uint32_t m_goalPatch;
    vec3 m_start{0, 0, 0};
    vec3 m_goal{0, 0, 0};
    float m_width;
    float m_comfortWidth;
    int32_t m_minClearance;
    int32_t m_comfortClearance;
    bool m_ignoreObstructions;
    bool m_initialized = false;
    bool m_direct = false;
    bool m_failed = false;
    // The direct attempt failed; a later Initialize goes to the entrances.
    bool m_directRefused = false;
    int32_t m_startCostStorage[kInlineEntrances];
    int32_t m_goalCostStorage[kInlineEntrances];
    int16_t m_startFactorStorage[kInlineEntrances];
    int16_t m_goalFactorStorage[kInlineEntrances];
    Array<int32_t> m_startCosts;
    Array<int32_t> m_goalCosts;
    Array<int16_t> m_startFactors;
    Array<int16_t> m_goalFactors;
    int32_t m_pendingStart = 0;
    int32_t m_pendingGoal = 0;
    TerrainGraphCostModifier* m_terrainModifier;
    NavMeshCostModifier* m_navMeshModifier;
};

}  // namespace Yx
