/*
 * Runs a route search over the entrances between patches by supplying the hooks that the A*
 * template calls. HLGSearch::Begin checks the ends of a request, lays out the node index, sets the
 * heuristic and hands over to the template. PushStart seeds the start record, and Expand offers
 * the moves out of one record at the modifier's prices. Node values are handles; the start and
 * goal have a special handle each, which NodeOf and PatchOf map to the special nodes and the end
 * patches.
 */
#include "navigation/hlg_search.h"

#include "core/math_util.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_node.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"

namespace Yx {

namespace {

using Traits = AStarTraits<HighLevelGraph>;

// The registry is all static: the search's graph pointer names it through
// this tag object.
HighLevelGraph g_highLevelGraph;

constexpr float kReciprocalScale = 16384.0f;

}  // namespace

// ---- The high-level instance of the A* template.

uint32_t Traits::IndexSize(const HighLevelGraph&) { return HighLevelGraph::SearchIndexSize(); }

bool Traits::IsNode(const HighLevelGraph&, int32_t node) {
    return node == kStart || node == kGoal || HighLevelGraph::SearchSlotOf(uint32_t(node)) >= 0;
}

uint32_t Traits::IndexOf(const HighLevelGraph&, int32_t node) {
    const uint32_t size = HighLevelGraph::SearchIndexSize();
    // The last two places of the index belong to the start and goal: in an index of 100 they are
    // 98 and 99.
    if (node == kStart)
        return size - 2;
    if (node == kGoal)
        return size - 1;
    // Expand hands on only nodes that have a slot.
    return uint32_t(HighLevelGraph::SearchSlotOf(uint32_t(node)));
}

int32_t Traits::Estimate(const Heuristic& h, int32_t node) {
    if (node == kStart || node == kGoal)
        return 0;
    const HLGNode* entrance = HLGSearch::NodeOf(node);
    const NavigationGraph* graph =
        entrance != nullptr && entrance->patch != nullptr ? entrance->patch->GetGraph() : nullptr;
    // Without a patch or graph there is no position to measure from, so the node gets the same 0
    // as the special nodes.
    if (graph == nullptr)
        return 0;
    const vec2 p = graph->GetNodePosition2D(entrance->graphNode);
    const float dx = p.x - h.goalX;
    const float dz = p.y - h.goalZ;
    // Holding the squared distance at 1 or more keeps the root away from zero. The value rises
    // towards the goal: about 256 at 64 units, 4096 at 4 units and 16384 within 1 unit.
    const float d2 = dx * dx + dz * dz;
    // The reciprocal of the distance, as the graph's costs were tuned to.
    const float value = kReciprocalScale * RsqrtEstimate(d2 > 1.0f ? d2 : 1.0f);
    return std::isnan(value) ? 0 : FloatToInt32Saturating(value);
}

bool Traits::PushStart(AStarSearch<HighLevelGraph>& search) {
    const auto& s = static_cast<const HLGSearch&>(search);
    // Begin clears both patches before its checks, so after a refused request no start record can
    // be pushed.
    return s.StartPatch() != nullptr && s.GoalPatch() != nullptr && search.AddRecord(kStart, -1, 0);
}

void Traits::Expand(AStarSearch<HighLevelGraph>& search, int32_t record) {
    const auto& s = static_cast<const HLGSearch&>(search);
    const int32_t node = search.Records()[uint32_t(record)].node;
    const HLGNode* from = HLGSearch::NodeOf(node);
    const Patch* patch = s.PatchOf(node);
    const HLGCostModifier* modifier = search.GetModifier();
    if (from == nullptr || patch == nullptr || modifier == nullptr)
        return;
    int32_t cost = 0;
    // The state is read again before each entrance, so once the search stops no further move is
    // relaxed.
    for (uint32_t i = 0; i < patch->EntranceCount() && search.IsSearching(); ++i) {
        const HLGNode* entrance = patch->EntranceNode(i);
        if (entrance == nullptr || entrance->patch != patch)
            continue;
        // The move to itself is the crossing into the twin.
        const uint32_t target = entrance == from ? from->twin : entrance->handle;
        // The slot is tested first, so a crossing whose twin has no place in the index is dropped
        // before it is priced or reaches IndexOf.
        if (HighLevelGraph::SearchSlotOf(target) < 0 || !modifier->EdgeCost(*from, *entrance, cost))
            continue;
        search.Relax(record, int32_t(target), cost);
    }
    // When the start and goal share a patch, this already offers the direct move to the goal while
    // the start record is expanded.
    if (patch == s.GoalPatch() && search.IsSearching() && modifier->EdgeCost(*from, HighLevelGraph::GoalNode(), cost))
        search.Relax(record, kGoal, cost);
}

// ---- The search.

HLGSearch::HLGSearch()
    : AStarSearch<HighLevelGraph>(&g_highLevelGraph, nullptr, Traits::kMaxExpansions, Traits::kPoolSize) {}

const HLGNode* HLGSearch::NodeOf(int32_t node) {
    if (node == Traits::kStart)
        return &HighLevelGraph::StartNode();
    if (node == Traits::kGoal)
        return &HighLevelGraph::GoalNode();
    return HighLevelGraph::ResolveNode(uint32_t(node));
}

Patch* HLGSearch::PatchOf(int32_t node) const {
    if (node == Traits::kStart)
        return m_startPatch;
    if (node == Traits::kGoal)
        return m_goalPatch;
    const HLGNode* entrance = NodeOf(node);
    return entrance != nullptr ? entrance->patch : nullptr;
}

bool HLGSearch::Begin(const vec3& start, const vec3& goal, HLGCostModifier& modifier) {
    Reset();
    m_startPatch = nullptr;
    m_goalPatch = nullptr;
    if (modifier.IsFailed())
        return false;
    Patch* startPatch = modifier.StartPatch();
    Patch* goalPatch = modifier.GoalPatch();
    if (startPatch == nullptr || goalPatch == nullptr || startPatch->GetGraph() == nullptr ||
        goalPatch->GetGraph() == nullptr)
        return false;
    if (modifier.IsDirect() && modifier.DirectCost() < 0)
        return false;
    // Stored only after every check has passed; a refusal above leaves both patches null.
    m_startPatch = startPatch;
    m_goalPatch = goalPatch;
    m_startNode = modifier.StartNode();
    m_goalNode = modifier.GoalNode();
    m_startPosition = start;
    m_goalPosition = goal;
    // Must come before the template's Begin, because IndexSize and SearchSlotOf answer from this
    // layout.
    HighLevelGraph::LayOutSearchIndex();
    const vec2 target = goalPatch->GetGraph()->GetNodePosition2D(uint32_t(m_goalNode));
    // SetupHeuristic is empty, so the goal position has to be in place before the template starts.
    // The y of the 2D position is world z.
    m_heuristic = Traits::Heuristic{target.x, target.y};
    AStarSearch<HighLevelGraph>::Begin(Traits::kStart, Traits::kGoal, &modifier);
    if (modifier.IsDirect())
        FinishDirect(modifier.DirectCost());
    return true;
}

}  // namespace Yx
