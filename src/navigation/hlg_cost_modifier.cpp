/*
 * Measures what it costs to get from a unit's start to the entrances of its patch and from the
 * goal patch's entrances to the goal, then prices the edges of the high-level search from those
 * figures and the patches' own cost tables. Initialize resolves both ends and queues one request
 * per reachable entrance, or a single one when a direct path may do. OnNavResult fills the cost
 * arrays as answers arrive and drops from a failed direct attempt to the entrances. The pending
 * counts tie the two together: they tell which side an answer belongs to and when a side is
 * complete. EdgeCost reads the finished arrays and changes nothing.
 */
#include "navigation/hlg_cost_modifier.h"

#include <new>

#include "core/math_util.h"
#include "core/segment2.h"
#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_node.h"
#include "navigation/nav_cost.h"
#include "navigation/nav_graph_search.h"
#include "navigation/nav_mesh_cost_modifier.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"
#include "navigation/path_request_manager.h"
#include "navigation/terrain_graph_cost_modifier.h"

namespace Yx {

namespace {

// Widths are scaled once so that PassageCost can compare them with HLGNode::clearance as integers;
// a width of 1.5 becomes 24576.
constexpr float kClearanceScale = 16384.0f;

// Works in the ground plane and stores an offset, not an end point: from x 2, z 3 to x 5, z 7
// gives {2, 3, 3, 4}.
Segment2 Line(const vec3& from, const vec3& to) { return Segment2{from.x, from.z, to.x - from.x, to.z - from.z}; }

// factor x cost, held at INT32_MAX; -1 for a cost that is not one.
int32_t Scaled(int16_t factor, int32_t cost) {
    // Signs are tested before multiplying, because a blocked line's -1 times a negative cost would
    // come out as a positive, passable price.
    if (cost < 0 || factor < 0)
        return kNavImpassable;
    return NavCostSaturate(int64_t(factor) * cost);
}

// The node of a patch's graph at point, when valid.
bool ValidNodeAt(const Patch& patch, const vec3& point, int32_t& outNode) {
    const NavigationGraph* graph = patch.GetGraph();
    uint32_t node = 0;
    if (graph == nullptr || !graph->FindNodeAtPoint(point, node) || !graph->IsNodeValid(node))
        return false;
    // Written on success alone, so an end that is off the graph keeps the -1 set by ClearEnds.
    outNode = int32_t(node);
    return true;
}

}  // namespace

// The cost models are allocated without throwing; if one fails, GetGraphModifier returns null for
// that kind and callers have to allow for it.
HLGCostModifier::HLGCostModifier(bool ignoreObstructions, float width, float comfortWidth)
    : m_startPatch(kNavNoHandle),
      m_goalPatch(kNavNoHandle),
      m_width(width),
      m_comfortWidth(comfortWidth),
      m_minClearance(FloatToInt32Saturating(width * kClearanceScale)),
      m_comfortClearance(FloatToInt32Saturating(comfortWidth * kClearanceScale)),
      m_ignoreObstructions(ignoreObstructions),
      m_startCosts(m_startCostStorage, kInlineEntrances, kMEMTAG_Navigation),
      m_goalCosts(m_goalCostStorage, kInlineEntrances, kMEMTAG_Navigation),
      m_startFactors(m_startFactorStorage, kInlineEntrances, kMEMTAG_Navigation),
      m_goalFactors(m_goalFactorStorage, kInlineEntrances, kMEMTAG_Navigation),
      m_terrainModifier(new (std::nothrow) TerrainGraphCostModifier(width, comfortWidth)),
      m_navMeshModifier(new (std::nothrow) NavMeshCostModifier(width, comfortWidth)) {}

HLGCostModifier::~HLGCostModifier() {
    // Outstanding requests hold this object as their listener, so they must be aborted before it
    // goes away.
    if (m_pendingStart > 0 || m_pendingGoal > 0) {
        WriteNavTrace("HLGCostModifier::~HLGCostModifier");
        PathRequestManager::AbortPaths(this);
    }
    delete m_terrainModifier;
    delete m_navMeshModifier;
}

const NavGraphCostModifier* HLGCostModifier::GetGraphModifier(int32_t kind) const {
    // The cast gives both branches a common base type; the two model classes would not convert to
    // each other.
    return kind == kNavGraph_Terrain ? static_cast<const NavGraphCostModifier*>(m_terrainModifier)
                                     : (kind == kNavGraph_Mesh ? m_navMeshModifier : nullptr);
}

Patch* HLGCostModifier::StartPatch() const { return HighLevelGraph::ResolvePatch(m_startPatch); }
Patch* HLGCostModifier::GoalPatch() const { return HighLevelGraph::ResolvePatch(m_goalPatch); }

int32_t HLGCostModifier::DirectCost() const {
    // The slot is seeded with kNavImpassable, so -1 also comes back while the direct request is
    // still pending.
    return m_direct && m_goalCosts.Count() == 1 ? m_goalCosts[0] : kNavImpassable;
}

// Zeroes the pending counts without aborting anything, so no request may be outstanding here;
// Reset aborts first for that reason.
void HLGCostModifier::ClearEnds() {
    m_startNode = -1;
    m_goalNode = -1;
    m_startPatch = kNavNoHandle;
    m_goalPatch = kNavNoHandle;
    m_initialized = false;
    m_direct = false;
    m_failed = false;
    m_directRefused = false;
    // The arrays go back to their inline buffers, whereas ClearCosts keeps the storage they have.
    m_startCosts.AttachBuffer(m_startCostStorage, kInlineEntrances);
    m_goalCosts.AttachBuffer(m_goalCostStorage, kInlineEntrances);
    m_startFactors.AttachBuffer(m_startFactorStorage, kInlineEntrances);
    m_goalFactors.AttachBuffer(m_goalFactorStorage, kInlineEntrances);
    m_pendingStart = 0;
    m_pendingGoal = 0;
}

void HLGCostModifier::ClearCosts() {
    m_startCosts.ClearKeepStorage();
    m_startFactors.ClearKeepStorage();
    m_goalCosts.ClearKeepStorage();
    m_goalFactors.ClearKeepStorage();
}

void HLGCostModifier::Reset() {
    WriteNavTrace("Aborting paths from HLGCostModifier::Reset");
    PathRequestManager::AbortPaths(this);
    ClearEnds();
}

void HLGCostModifier::Initialize(const vec3& start, const vec3& goal) {
    // Saved across ClearEnds, which would otherwise forget that the direct path failed and make
    // each retry attempt it again.
    const bool directRefused = m_directRefused;
    ClearEnds();
    m_directRefused = directRefused;
    // Stays set when the ends cannot be resolved, so a failure reads as initialized and failed;
    // the no-room case clears it again to allow a retry.
    m_initialized = true;
    Patch* startPatch = HighLevelGraph::PatchAt(start);
    Patch* goalPatch = HighLevelGraph::PatchAt(goal);
    if (startPatch != nullptr && goalPatch != nullptr) {
        m_start = start;
        if (ValidNodeAt(*startPatch, start, m_startNode)) {
            m_goal = goal;
            if (ValidNodeAt(*goalPatch, goal, m_goalNode)) {
                m_startPatch = startPatch->GetHandle();
                m_goalPatch = goalPatch->GetHandle();
                switch (StartCostRequests(*startPatch, *goalPatch, !m_directRefused)) {
                    case Issued::kStarted:
                        return;
                    case Issued::kNoRoom:
                        ClearEnds();
                        m_directRefused = directRefused;
                        return;
                    case Issued::kTooMany:
                        break;
                }
            }
        }
    }
    m_failed = true;
}

bool HLGCostModifier::RequestCost(Patch& patch, uint32_t fromNode, uint32_t toNode, const vec3& from, const vec3& to,
                                  int32_t userValue) {
    // The request gets its own clone of the model. It belongs to the queue once a non-negative id
    // comes back, and is deleted here on refusal.
    NavGraphCostModifier* model = patch.GetGraph()->CloneRequestCostModifier(*this);
    if (PathRequestManager::CheckNavigationPath(this, &patch, int32_t(fromNode), int32_t(toNode), from, to, model,
                                                userValue) >= 0)
        return true;
    delete model;
    return false;
}

void HLGCostModifier::RequestEndCosts(Patch& patch, bool startSide) {
    Array<int32_t>& costs = startSide ? m_startCosts : m_goalCosts;
    Array<int16_t>& factors = startSide ? m_startFactors : m_goalFactors;
    int32_t& pending = startSide ? m_pendingStart : m_pendingGoal;
    const vec3& end = startSide ? m_start : m_goal;
    const uint32_t endNode = uint32_t(startSide ? m_startNode : m_goalNode);
    const bool useFactors = !m_ignoreObstructions && patch.Obstructions() != nullptr;
    const NavigationGraph& graph = *patch.GetGraph();
    for (uint32_t i = 0; i < patch.EntranceCount(); ++i) {
        const HLGNode* entrance = patch.EntranceNode(i);
        // An empty entrance still takes a slot, because EdgeCost and the request's user value both
        // index these arrays by entrance number.
        const vec3 at = entrance != nullptr ? graph.GetNodePosition(entrance->graphNode) : end;
        const vec3& from = startSide ? end : at;
        const vec3& to = startSide ? at : end;
        // The factor multiplies the measured cost when the answer arrives: 3 on a cost of 1000
        // stores 3000. A negative one marks a blocked line.
        const int32_t factor = entrance == nullptr ? -1 : (useFactors ? patch.ObstructionFactor(Line(from, to)) : 1);
        costs.PushBack(kNavImpassable);
        factors.PushBack(int16_t(factor < 0 ? -1 : factor));
        if (factor < 0)
            continue;
        const uint32_t fromNode = startSide ? endNode : entrance->graphNode;
        const uint32_t toNode = startSide ? entrance->graphNode : endNode;
        // A refused request is not counted, since no answer would bring the count down; its
        // entrance stays impassable.
        if (RequestCost(patch, fromNode, toNode, from, to, int32_t(i)))
            pending += 1;
    }
}

HLGCostModifier::Issued HLGCostModifier::StartCostRequests(Patch& start, Patch& goal, bool allowDirect) {
    const uint32_t room = PathRequestManager::NavQueueRoom();
    if (&start == &goal && allowDirect) {
        const int32_t factor = m_ignoreObstructions ? 1 : goal.ObstructionFactor(Line(m_start, m_goal));
        // A blocked line falls through to the entrances, which may lead around the obstruction
        // outside the patch.
        if (factor >= 0) {
            if (room < 1)
                return Issued::kNoRoom;
            ClearCosts();
            m_goalCosts.PushBack(kNavImpassable);
            m_goalFactors.PushBack(int16_t(factor));
            if (!RequestCost(goal, uint32_t(m_startNode), uint32_t(m_goalNode), m_start, m_goal, 0))
                return Issued::kNoRoom;
            m_pendingGoal += 1;
            m_direct = true;
            return Issued::kStarted;
        }
    }
    // An upper bound, as blocked lines send nothing. With both ends in one patch its entrances
    // count twice: 5 entrances need 10 requests.
    const uint32_t needed = start.EntranceCount() + goal.EntranceCount();
    // Tested before the room check, because waiting for the queue to drain could not help here.
    if (needed > PathRequestManager::kMaxNavRequests) {
        Trace::Printf(TT_SAI, TL_Error,
                      "HLGCostModifier: %u end-cost requests would exceed the navigation queue; the request fails",
                      needed);
        return Issued::kTooMany;
    }
    if (room < needed)
        return Issued::kNoRoom;
    ClearCosts();
    RequestEndCosts(start, true);
    RequestEndCosts(goal, false);
    // Both pending counts may be zero here, when every line is blocked; the costs are then all
    // impassable.
    return Issued::kStarted;
}

void HLGCostModifier::OnNavResult(const NavResult& result) {
    if (m_direct && !result.success) {
        // The direct path failed: measure the entrances instead.
        m_direct = false;
        m_directRefused = true;
        m_pendingStart = 0;
        m_pendingGoal = 0;
        m_goalCosts.ClearKeepStorage();
        m_goalFactors.ClearKeepStorage();
        Patch* start = StartPatch();
        Patch* goal = GoalPatch();
        // The patches are resolved again because a tile may have gone since the request was made;
        // that ends in failure, not a retry.
        switch (start != nullptr && goal != nullptr ? StartCostRequests(*start, *goal, false) : Issued::kTooMany) {
            case Issued::kStarted:
                break;
            case Issued::kNoRoom:
                // Initialised again in a later tick, when the queue has room.
                m_initialized = false;
                break;
            case Issued::kTooMany:
                m_failed = true;
                break;
        }
        return;
    }
    const uint32_t i = uint32_t(result.userValue);
    // An answer carries an entrance index but no side, so arrival order decides: with 3 start and
    // 2 goal requests, the first three fill the start costs. A direct answer has no start requests
    // ahead of it and lands in goal slot 0.
    if (m_pendingStart > 0) {
        if (i < m_startCosts.Count())
            m_startCosts[i] = result.success ? Scaled(m_startFactors[i], result.cost) : kNavImpassable;
        m_pendingStart -= 1;
    } else if (m_pendingGoal > 0) {
        if (i < m_goalCosts.Count())
            m_goalCosts[i] = result.success ? Scaled(m_goalFactors[i], result.cost) : kNavImpassable;
        m_pendingGoal -= 1;
    }
}

int32_t HLGCostModifier::PassageCost(int32_t tableCost, int32_t clearance) const {
    if (clearance < m_minClearance)
        return kNavImpassable;
    if (clearance >= m_comfortClearance)
        return tableCost;
    // Narrower than comfortable: up to five times the cost at the unit's
    // own width (comfort > clearance >= minimum, so the band is not empty).
    const int64_t q = (int64_t(m_comfortClearance) - clearance) * 64 / (int64_t(m_comfortClearance) - m_minClearance);
    // With widths 1 and 2 the limits are 16384 and 32768. A clearance of 24576 gives q = 32, which
    // adds twice the table cost, so 1000 becomes 3000; at 16384 q is 64 and it becomes 5000.
    return NavCostSaturate(int64_t(tableCost) + ((int64_t(tableCost) * q) >> 4));
}

bool HLGCostModifier::EdgeCost(const HLGNode& from, const HLGNode& to, int32_t& outCost) const {
    const bool fromSpecial = from.entranceIndex >= kHLGStartEntrance;
    const bool toSpecial = to.entranceIndex >= kHLGStartEntrance;
    int32_t cost = kNavImpassable;
    if (!fromSpecial && !toSpecial) {
        const Patch* patch = from.patch;
        if (patch == nullptr || patch != to.patch)
            return false;
        const uint32_t index = Patch::PairIndex(from.entranceIndex, to.entranceIndex);
        // Units that ignore obstructions read the base table; a negative entry in either table
        // means no way between the pair.
        const int32_t* table = m_ignoreObstructions ? patch->BaseCosts() : patch->Costs();
        if (table == nullptr || index >= patch->CostCount() || table[index] < 0)
            return false;
        const HLGNode* other = &to;
        if (from.handle == to.handle) {
            other = HighLevelGraph::ResolveTwin(from);
            if (other == nullptr)
                return false;
        }
        // The narrower of the two passages decides: clearances of 20000 and 18000 are priced as
        // 18000.
        cost = PassageCost(table[index], from.clearance < other->clearance ? from.clearance : other->clearance);
    } else if (from.entranceIndex == kHLGStartEntrance && !toSpecial) {
        // Entrance numbers repeat from patch to patch, so the handle must match before the index
        // means anything.
        if (to.patch == nullptr || to.patch->GetHandle() != m_startPatch || to.entranceIndex >= m_startCosts.Count())
            return false;
        cost = m_startCosts[to.entranceIndex];
    } else if (!fromSpecial && to.entranceIndex == kHLGGoalEntrance) {
        if (from.patch == nullptr || from.patch->GetHandle() != m_goalPatch ||
            from.entranceIndex >= m_goalCosts.Count())
            return false;
        cost = m_goalCosts[from.entranceIndex];
    }
    // Pairs that no branch handles, such as start straight to goal, still hold kNavImpassable and
    // are refused here with outCost untouched; the direct price comes from DirectCost.
    if (cost < 0)
        return false;
    outCost = cost;
    return true;
}

}  // namespace Yx
