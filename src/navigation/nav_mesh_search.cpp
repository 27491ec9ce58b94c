/*
 * Runs an A* search over a mesh's triangles for one mover, pricing the first and last moves from
 * the exact start and goal positions. Begin makes the world positions mesh-local, puts them with
 * the mover into the context the A* search holds and starts it; Expand reads that context back for
 * each triangle it takes up. Path and cost come from the finished search, so they must be read
 * before Reset.
 */
#include "navigation/nav_mesh_search.h"

#include <new>

#include "core/trace.h"
#include "navigation/nav_cost.h"

namespace Yx {

namespace {


}  // namespace

bool AStarTraits<NavMeshGraph>::PushStart(AStarSearch<NavMeshGraph>& search) {
    const NavMeshGraph& mesh = *search.GetGraph();
    return search.AddRecord(search.GetStart(), -1, mesh.GetNodeCost(uint32_t(search.GetStart())));
}

// Offers the neighbour across each of the three sides to the search, at the move's cost plus the
// neighbour's price for this mover. The node is copied out of its record, so no reference into the
// record array is held while Relax runs.
void AStarTraits<NavMeshGraph>::Expand(AStarSearch<NavMeshGraph>& search, int32_t record) {
    const NavMeshGraph& mesh = *search.GetGraph();
    const NavMeshSearchContext& context = *search.GetModifier();
    const NavMeshCostModifier& mover = *context.modifier;
    const uint32_t node = uint32_t(search.Records()[uint32_t(record)].node);
    const NavMeshTriangle& triangle = mesh.Triangle(node);
    for (uint32_t i = 0; i < 3; ++i) {
        const NavMeshEdge& edge = triangle.edge[i];
        const uint32_t neighbour = edge.neighbour;
        if (neighbour == NavMeshGraph::kNoTriangle)
            continue;
        int32_t move = 0;
        // The start test comes first: when the goal borders the start, the move is priced to the
        // goal's centroid and not to the goal position.
        if (node == uint32_t(search.GetStart())) {
            // Out of the start triangle from the exact start position.
            if (!NavMeshGraph::SegmentCost(node, neighbour, mesh, context.startLocal, NavFlat(mesh.Centroid(neighbour)),
                                           mover, move))
                continue;
        } else if (neighbour == uint32_t(search.GetGoal())) {
            // Into the goal triangle up to the exact goal position.
            if (!NavMeshGraph::SegmentCost(node, neighbour, mesh, NavFlat(mesh.Centroid(node)), context.goalLocal,
                                           mover, move))
                continue;
        } else {
            // A negative edge cost marks an impassable edge.
            if (!(edge.width >= mover.GetMinWidth()) || edge.cost < 0)
                continue;
            // The stored cost is taken as it is. The width test above is negated so that a NaN
            // width is refused as well.
            move = edge.cost;
        }
        // Moves never cost less than nothing, so that no cheaper way can
        // lead round a loop and tie the parent chain into a cycle.
        const int32_t cost = NavCostAdd(move, mover.TriangleCost(mesh, neighbour));
        if (cost < 0)
            continue;
        search.Relax(record, int32_t(neighbour), cost);
        if (!search.IsSearching())
            return;
    }
}

// m_context is taken from m_search, so m_search must stay declared before it. Both allocations may
// yield null; Begin then fails the search instead of running without them.
NavMeshSearch::NavMeshSearch(NavMeshGraph* graph, NavMeshCostModifier* ownModifier)
    : m_search(graph, new (std::nothrow) NavMeshSearchContext(), graph != nullptr ? int32_t(graph->GetNodeCount()) : 0,
               graph != nullptr ? int32_t(graph->GetNodeCount()) : 0),
      m_context(const_cast<NavMeshSearchContext*>(m_search.GetDefaultModifier())),
      m_ownModifier(ownModifier != nullptr ? ownModifier
                                           : new (std::nothrow)
                                                 NavMeshCostModifier(kNavDefaultRadius, kNavDefaultAvoidDistance)) {}

NavMeshSearch::~NavMeshSearch() { delete m_ownModifier; }

void NavMeshSearch::Reset() {
    m_search.Reset();
    m_startPosition = vec3();
    m_goalPosition = vec3();
    // The mover may belong to the caller, so its pointer is not kept past the search.
    if (m_context != nullptr)
        *m_context = NavMeshSearchContext();
}

void NavMeshSearch::Begin(uint32_t startNode, uint32_t goalNode, const vec3& startPosition, const vec3& goalPosition,
                          const NavGraphCostModifier* modifier) {
    m_startPosition = startPosition;
    m_goalPosition = goalPosition;
    // Null both for no modifier and for one of another kind; the test after m_search.Begin tells
    // the two apart.
    const auto* mesh = dynamic_cast<const NavMeshCostModifier*>(modifier);
    const vec3 origin = m_search.GetGraph() != nullptr ? m_search.GetGraph()->GetOrigin() : vec3();
    const NavMeshCostModifier* mover = mesh != nullptr ? mesh : m_ownModifier;
    if (m_context != nullptr) {
        m_context->modifier = mover;
        // An origin of (100, 5, 200) and a start of (103, 7, 210) give (3, 10): the height is
        // dropped.
        m_context->startLocal = vec2(startPosition.x - origin.x, startPosition.z - origin.z);
        m_context->goalLocal = vec2(goalPosition.x - origin.x, goalPosition.z - origin.z);
    }
    const int32_t start = startNode <= uint32_t(INT32_MAX) ? int32_t(startNode) : -1;
    const int32_t goal = goalNode <= uint32_t(INT32_MAX) ? int32_t(goalNode) : -1;
    m_search.Begin(start, goal, m_context);
    if (modifier != nullptr && mesh == nullptr) {
        Trace::Printf(TT_SAI, TL_Error, "NavMeshSearch::Begin: the cost modifier is not a mesh modifier");
        m_search.Finish(false);
    } else if (mover == nullptr || m_context == nullptr) {
        m_search.Finish(false);  // out of memory at construction
    }
}

NavPathPoints* NavMeshSearch::BuildPath() {
    if (!m_search.Found())
        return nullptr;
    return BuildPointList(m_search.GetGraph(), m_search.GetPath(), m_startPosition, m_goalPosition);
}

NavPathPoints* NavMeshSearch::FindPathFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                                           const vec3& goalPosition, const NavGraphCostModifier* modifier) {
    Begin(startNode, goalNode, startPosition, goalPosition, modifier);
    RunToEnd();
    NavPathPoints* points = BuildPath();
    Reset();
    return points;
}

// Unlike FindPathFrom this does not reset, so the context keeps its pointer to the mover until
// Reset or the next Begin. outCost is untouched on failure.
bool NavMeshSearch::FindPathCostFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                                     const vec3& goalPosition, const NavGraphCostModifier* modifier, int32_t& outCost) {
    Begin(startNode, goalNode, startPosition, goalPosition, modifier);
    if (!RunToEnd())
        return false;
    outCost = m_search.GetPathCost();
    return true;
}

}  // namespace Yx
