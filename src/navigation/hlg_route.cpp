// HLGSearch::BuildRoute: the found record chain turned into one segment per
// patch crossed, then post-processed: the crossing points are pulled onto
// the straight line between their neighbours where the portals allow
// (Straighten, at most five portals in one run, never through portals of
// kinds 8 and 9), and each crossing moves along its portal towards the
// straightened point only where the summed node costs over the distance do
// not exceed those at its default point. Plain single-precision arithmetic.
#include <cmath>
#include <new>

#include "core/math_util.h"
#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/nav_graph_cost_modifier.h"
#include "navigation/nav_graph_search.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"

namespace Yx {

namespace {

using Traits = AStarTraits<HighLevelGraph>;

// A run spans at most this many point gaps (five portals).
constexpr uint32_t kStraightenDepth = 6;
constexpr float kParallel = 0.00001f;
constexpr float kShortPortal = 0.00001f;
constexpr float kPortalMargin = 0.001f;
// The node cost used when a crossing's nodes are refused: 1000 units.
constexpr int32_t kRefusedNodeCost = 16384000;
constexpr float kCostScale = 16384.0f;
// Portal kinds never straightened through.
constexpr int32_t kFixedPortalA = 8;
constexpr int32_t kFixedPortalB = 9;

struct RoutePoint {
    vec3 position;
    // The portal crossed here (null at the ends) and its tile's origin.
    const HLGPortal* portal = nullptr;
    vec3 origin{0, 0, 0};
    vec3 crossing{0, 0, 0};  // the portal's default crossing
};

vec3 PortalPoint(const HLGPortal& portal, const vec3& origin, float t) {
    const vec3 a = origin + portal.a;
    const vec3 b = origin + portal.b;
    return a + (b - a) * t;
}

float HorizontalDistance(const vec3& a, const vec3& b) {
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

const HLGPortal* PortalOf(uint32_t nodeHandle, vec3& outOrigin) {
    const HLGTile* tile = HighLevelGraph::TileInSlot(HLGHandleSlot(nodeHandle));
    const HLGPortal* portal = HighLevelGraph::ResolvePortal(nodeHandle);
    if (tile == nullptr || portal == nullptr)
        return nullptr;
    outOrigin = tile->Origin();
    return portal;
}

vec3 NodePosition(const HLGNode& node) {
    const NavigationGraph* graph = node.patch != nullptr ? node.patch->GetGraph() : nullptr;
    return graph != nullptr ? graph->GetNodePosition(node.graphNode) : vec3(0, 0, 0);
}

// Moves the points between b and d onto the straight line from P[b] to
// P[d] where every portal between allows it, trying the longer run first.
bool Straighten(Array<RoutePoint>& points, uint32_t b, uint32_t d) {
    if (d >= points.Count() || d - b > kStraightenDepth)
        return false;
    const float fromX = points[b].position.x;
    const float fromZ = points[b].position.z;
    const float lineX = points[d].position.x - fromX;
    const float lineZ = points[d].position.z - fromZ;
    float t[kStraightenDepth];
    for (uint32_t j = b + 1; j < d; ++j) {
        const HLGPortal* portal = points[j].portal;
        if (portal == nullptr || portal->kind == kFixedPortalA || portal->kind == kFixedPortalB)
            return false;
        const float ax = points[j].origin.x + portal->a.x;
        const float az = points[j].origin.z + portal->a.z;
        const float dirX = portal->b.x - portal->a.x;
        const float dirZ = portal->b.z - portal->a.z;
        const float length = std::sqrt(dirX * dirX + dirZ * dirZ);
        // A degenerate portal keeps its default crossing.
        if (!(length >= kShortPortal))
            return false;
        const float ux = dirX / length;
        const float uz = dirZ / length;
        const float cross = ux * lineZ - uz * lineX;
        if (!(std::fabs(cross) > kParallel))
            return false;
        const float distance = ((fromX - ax) * lineZ - (fromZ - az) * lineX) / cross;
        if (!(distance >= kPortalMargin && distance <= length - kPortalMargin))
            return false;
        t[j - b - 1] = distance / length;
    }
    if (Straighten(points, b, d + 1))
        return true;
    for (uint32_t j = b + 1; j < d; ++j)
        points[j].position = PortalPoint(*points[j].portal, points[j].origin, t[j - b - 1]);
    return true;
}

// The mover's cost of node in patch's graph; false when refused.
bool NodeCost(const HLGCostModifier& modifier, const Patch* patch, int32_t node, int32_t& outCost) {
    const NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
    const NavGraphCostModifier* model = graph != nullptr ? modifier.GetGraphModifier(graph->GetGraphKind()) : nullptr;
    return model != nullptr && node >= 0 && model->RateNode(*graph, uint32_t(node), outCost);
}

// The summed cost of two nodes over a horizontal distance, in units.
float CostOver(int32_t c1, int32_t c2, float distance) { return float(int64_t(c1) + c2) / kCostScale * distance; }

// Moves the crossing between segments a and b along its portal from the
// straightened point towards the default one, to the first sample whose
// nodes cost no more over the distance from prev than the default's.
// Answers the point the route now crosses at.
vec3 AdjustCrossing(const HLGCostModifier& modifier, const RoutePoint& point, const vec3& prev, HLGPathSegment& a,
                    HLGPathSegment& b) {
    const Patch* pa = HighLevelGraph::ResolvePatch(a.patchHandle);
    const Patch* pb = HighLevelGraph::ResolvePatch(b.patchHandle);
    int32_t c1 = 0;
    int32_t c2 = 0;
    if (!NodeCost(modifier, pa, a.toNode, c1) || !NodeCost(modifier, pb, b.fromNode, c2)) {
        c1 = kRefusedNodeCost;
        c2 = kRefusedNodeCost;
    }
    const vec3& o = point.crossing;
    const float threshold = CostOver(c1, c2, HorizontalDistance(prev, o));
    vec3 originA;
    vec3 originB;
    const HLGPortal* portalA = PortalOf(a.toEntrance, originA);
    const HLGPortal* portalB = PortalOf(b.fromEntrance, originB);
    // Crossings on meshes are not moved.
    if (portalA == nullptr || portalB == nullptr || pa == nullptr || pb == nullptr ||
        pa->GetGraph()->GetGraphKind() != kNavGraph_Terrain || pb->GetGraph()->GetGraphKind() != kNavGraph_Terrain)
        return o;
    const vec3 delta = o - point.position;
    float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    const int32_t whole = std::isnan(length) ? 0 : FloatToInt32Saturating(length);
    const int32_t samples = (whole > 1 ? whole : 1) - 1;
    if (length < kShortPortal)
        length = 1.0f;
    const vec3 step = delta * (1.0f / length);
    for (int32_t i = 0; i < samples; ++i) {
        const vec3 s = point.position + step * float(i);
        const uint32_t n1 = pa->NodeAtPortal(*portalA, s);
        const uint32_t n2 = pb->NodeAtPortal(*portalB, s);
        if (n1 == kNavNoHandle || n2 == kNavNoHandle)
            continue;
        int32_t d1 = 0;
        int32_t d2 = 0;
        if (!NodeCost(modifier, pa, int32_t(n1), d1) || !NodeCost(modifier, pb, int32_t(n2), d2) ||
            !(CostOver(d1, d2, HorizontalDistance(prev, s)) <= threshold))
            continue;
        a.toNode = int32_t(n1);
        b.fromNode = int32_t(n2);
        a.to = pa->GetGraph()->GetNodePosition(n1);
        b.from = pb->GetGraph()->GetNodePosition(n2);
        return s;
    }
    return o;
}

void PostProcess(HLGRoute& route, const HLGCostModifier& modifier) {
    const uint32_t count = route.Count();
    if (count < 2)
        return;
    Array<RoutePoint> points(kMEMTAG_Navigation);
    if (!points.TryResize(count + 1))
        return;
    points[0].position = route[0]->from;
    for (uint32_t k = 1; k < count; ++k) {
        RoutePoint& p = points[k];
        p.portal = PortalOf(route[k - 1]->toEntrance, p.origin);
        p.crossing = p.portal != nullptr ? PortalPoint(*p.portal, p.origin, p.portal->t) : route[k - 1]->to;
        p.position = p.crossing;
    }
    points[count].position = route[count - 1]->to;
    for (uint32_t i = 0; i + 2 < points.Count(); ++i)
        Straighten(points, i, i + 2);
    vec3 prev = points[0].position;
    for (uint32_t k = 1; k < count; ++k)
        prev = AdjustCrossing(modifier, points[k], prev, *route[k - 1], *route[k]);
}

HLGPathSegment* NewSegment(HLGRoute& route) {
    auto* segment = new (std::nothrow) HLGPathSegment();
    if (segment != nullptr && route.PushBack(segment) < 0) {
        delete segment;
        return nullptr;
    }
    return segment;
}

}  // namespace

HLGRoute* HLGSearch::BuildRoute() {
    if (GetState() != kFinished || !Found() || m_startPatch == nullptr || m_goalPatch == nullptr)
        return nullptr;
    Array<AStarRecord> chain(GetPath());
    // Runs of three or more records in one patch keep their ends.
    for (uint32_t i = 0; chain.Count() >= 3 && i + 2 < chain.Count();) {
        if (PatchOf(chain[i].node) == PatchOf(chain[i + 2].node))
            chain.RemoveAt(i + 1);
        else
            ++i;
    }
    const uint32_t count = chain.Count();
    bool resolved = true;
    for (uint32_t k = 1; k + 1 < count; ++k)
        resolved = resolved && NodeOf(chain[k].node) != nullptr && NodeOf(chain[k].node)->patch != nullptr;
    if (count < 2 || count % 2 != 0 || !resolved) {
        Trace::Printf(TT_SAI, TL_Error, "HLGSearch::BuildRoute: a route of %u records does not alternate known patches",
                      count);
        return nullptr;
    }
    vec3 start = m_startPosition;
    vec3 goal = m_goalPosition;
    start.y = m_startPatch->GetGraph()->ProjectPointOnNode(uint32_t(m_startNode), start).y;
    goal.y = m_goalPatch->GetGraph()->ProjectPointOnNode(uint32_t(m_goalNode), goal).y;

    HLGRoute* route = NewHLGRoute();
    if (route == nullptr)
        return nullptr;
    bool complete = true;
    auto add = [&](const Patch* patch, uint32_t fromEntrance, uint32_t toEntrance, int32_t fromNode, int32_t toNode,
                   const vec3& from, const vec3& to, int32_t cost) {
        HLGPathSegment* segment = NewSegment(*route);
        if (segment == nullptr) {
            complete = false;
            return;
        }
        *segment = HLGPathSegment{patch != nullptr ? patch->GetHandle() : kNavNoHandle,
                                  fromEntrance,
                                  toEntrance,
                                  fromNode,
                                  toNode,
                                  from,
                                  to,
                                  cost};
    };
    const AStarRecord& last = chain[count - 1];
    if (count == 2) {
        add(m_startPatch, kHLGStartNodeHandle, kHLGGoalNodeHandle, m_startNode, m_goalNode, start, goal, last.g);
    } else {
        const HLGNode* exit = NodeOf(chain[1].node);
        add(m_startPatch, kHLGStartNodeHandle, uint32_t(chain[1].node), m_startNode, exit->graphNode, start,
            NodePosition(*exit), chain[1].g);
        for (uint32_t k = 2; k + 2 < count; k += 2) {
            const HLGNode* in = NodeOf(chain[k].node);
            const HLGNode* out = NodeOf(chain[k + 1].node);
            add(in->patch, in->handle, out->handle, in->graphNode, out->graphNode, NodePosition(*in),
                NodePosition(*out), NavCostSaturate(int64_t(chain[k + 1].g) - chain[k].g));
        }
        const AStarRecord& entranceRecord = chain[count - 2];
        const HLGNode* in = NodeOf(entranceRecord.node);
        add(m_goalPatch, in->handle, kHLGGoalNodeHandle, in->graphNode, m_goalNode, NodePosition(*in), goal,
            NavCostSaturate(int64_t(last.g) - entranceRecord.g));
    }
    if (!complete) {
        FreeHLGRoute(route);
        return nullptr;
    }
    if (const HLGCostModifier* modifier = GetModifier())
        PostProcess(*route, *modifier);
    return route;
}

// ---- Route records.

HLGRoute* NewHLGRoute() { return new (std::nothrow) HLGRoute(kMEMTAG_Navigation); }

void FreeHLGRoute(HLGRoute* route) {
    if (route == nullptr)
        return;
    for (HLGPathSegment* segment : *route)
        delete segment;
    delete route;
}

void FreeNavPathPoints(NavPathPoints* points) { delete points; }

}  // namespace Yx
