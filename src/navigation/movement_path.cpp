/*
 * Holds a path as a linked list of waypoints with running distances and a smooth curve between
 * neighbours, and refines it while its owner moves. The reference path starts as the coarse
 * waypoints of a high-level route. Position updates project the owner onto the segments, which
 * sets the current waypoint and offset, and then request detail for the route segments that start
 * within a horizon ahead. Results are spliced in between the coarse waypoints, after which the
 * ready frontier moves forward and the distances and tangents behind it are recomputed. Segments
 * must be computed front to back, with the tail last, since each one reads its predecessor.
 */
#include "navigation/movement_path.h"

#include "navigation/co_navigation.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_node.h"
#include "navigation/nav_graph_cost_modifier.h"
#include "navigation/nav_graph_search.h"
#include "navigation/nav_position_queries.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"
#include "navigation/path_request_manager.h"

namespace Yx {

namespace {

float ClampTo(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// The direction a waypoint's offsets run along: its own, the previous
// waypoint's for the tail; zero without either.
vec3 SegmentDirection(const MovementPath::Waypoint& w) {
    if (w.next != nullptr)
        return w.direction;
    return w.previous != nullptr ? w.previous->direction : vec3();
}

// Signed distance of q along the segment's straight line: for a segment along +x from the origin,
// (3, 0, 4) gives 3. It is negative before the start and may exceed the length, which is how the
// search tells which way to walk.
float Project(const vec3& q, const MovementPath::Waypoint& w) {
    return vec3::Dot(q - w.position, SegmentDirection(w));
}

// A segment that is not computed counts as length 0.
float SegmentLength(const MovementPath::Waypoint* w) { return w != nullptr && w->segmentValid ? w->length : 0.0f; }

float DistanceOr(const MovementPath::Waypoint* w) { return w != nullptr ? w->distance : -1.0f; }

// The tension of a waypoint between segments of lengths b (in) and c (out).
float Tension(float b, float c) {
    if (b == 0.0f && c == 0.0f)
        return 0.0f;  // coinciding positions: 0/0 otherwise
    // Ranges from -1 to 1 and is 0 for equal lengths: 2 in and 4 out give 0.5, 4 in and 2 out give
    // -0.5. Handling the longer side as the divisor keeps a single zero length from dividing by
    // zero.
    return b < c ? 1.0f - b / c : c / b - 1.0f;
}

const Entity* OwnerEntity(const CoNavigation* owner) { return owner != nullptr ? owner->GetEntity() : nullptr; }

}  // namespace

MovementPath::MovementPath(CoNavigation* owner) : m_owner(owner) {}

MovementPath::~MovementPath() {
    WriteNavTrace("Aborting paths from MovementPath::~MovementPath");
    // Pending requests name this path as their receiver, so they are aborted before the waypoints
    // are deleted.
    PathRequestManager::AbortPaths(this);
    // The comparison leaves a newer path of the owner in place.
    if (m_owner != nullptr && m_owner->currentPath == this)
        m_owner->SetPath(nullptr);
    for (Waypoint* w = m_first; w != nullptr;) {
        Waypoint* next = w->next;
        delete w;
        w = next;
    }
}

// ---- Building.

MovementPath::Waypoint* MovementPath::Append(const vec3& position, uint32_t patch, int32_t node) {
    if (m_last == nullptr) {
        auto* w = new Waypoint();
        w->position = position;
        w->patch = patch;
        w->node = node;
        m_first = m_last = w;
        ++m_waypointCount;
        return w;
    }
    return InsertAfter(m_last, position, patch, node);
}

// Links only. The new waypoint's distance, direction and tangent are not set, and those of the one
// before it are stale, so the stretch has to go through ComputeSegments before it is evaluated.
// The returned waypoint serves as the next insertion point.
MovementPath::Waypoint* MovementPath::InsertAfter(Waypoint* after, const vec3& position, uint32_t patch,
                                                  int32_t node) {
    auto* w = new Waypoint();
    w->position = position;
    w->patch = patch;
    w->node = node;
    w->previous = after;
    w->next = after->next;
    if (after->next != nullptr)
        after->next->previous = w;
    else
        m_last = w;
    after->next = w;
    ++m_waypointCount;
    return w;
}

// Repairs the current waypoint, the frontier and the detail records before deleting, as they would
// otherwise point at freed memory. m_nextToDetail is not touched, so the waypoint it names must
// not be passed here.
void MovementPath::Remove(Waypoint* w) {
    if (m_current == w)
        m_current = w->next != nullptr ? w->next : w->previous;
    // Moves back, not forward, so that the next advance recomputes the segment that now bridges
    // the gap.
    if (m_readyFrontier == w)
        m_readyFrontier = w->previous;
    for (uint32_t i = 0; i < m_detailRequests.Count(); ++i) {
        // A record with a cleared end stays in the list; its result is dropped when it arrives.
        if (m_detailRequests[i].from == w)
            m_detailRequests[i].from = nullptr;
        if (m_detailRequests[i].to == w)
            m_detailRequests[i].to = nullptr;
    }
    (w->previous != nullptr ? w->previous->next : m_first) = w->next;
    (w->next != nullptr ? w->next->previous : m_last) = w->previous;
    --m_waypointCount;
    delete w;
}

// Needs a next waypoint, and the previous waypoint's length must already be current because the
// tangent weighs the two lengths against each other.
void MovementPath::ComputeSegment(Waypoint& w) {
    const Waypoint& n = *w.next;
    const vec3 out = n.position - w.position;
    w.length = out.Length();
    // Very short segments keep the raw difference, which avoids scaling by the inverse of a length
    // close to zero.
    w.direction = w.length < kShortSegment ? out : out * (1.0f / w.length);
    // Coinciding positions: as the tail, so that offset 0 is parameter 0.
    w.inverseLength = w.length > 0.0f ? 1.0f / w.length : kTailInverseLength;
    w.segmentValid = 1;
    // The first waypoint has no incoming side: -1 gives it weight 0 and makes the tangent the
    // outgoing vector alone.
    float a = -1.0f;
    vec3 in;
    if (w.previous != nullptr) {
        in = w.position - w.previous->position;
        a = Tension(w.previous->length, w.length);
    }
    // The shorter side gets the larger weight, so a long neighbour does not dominate the tangent.
    // Lengths 2 in and 4 out give tension 0.5, so 0.75 of the incoming vector and 0.25 of the
    // outgoing one.
    w.tangent = in * ((a + 1.0f) * 0.5f) + out * ((1.0f - a) * 0.5f);
    NavTraceLine()
        .Text("Initialized Waypoint: ")
        .Float(w.distance)
        .Float(w.length)
        .Float(w.inverseLength)
        .Vector(w.direction)
        .Vector(n.position)
        .Write();
}

// Carries distances forward from the starting waypoint, whose own distance must be right: from 10,
// lengths 4 and 6 give 14 and 20. The end is inclusive, so the waypoint after it also gets its
// distance. Null arguments mean the first waypoint and the whole rest; the tail has no outgoing
// segment and is left to InitializeTail.
void MovementPath::ComputeSegments(Waypoint* from, Waypoint* to) {
    for (Waypoint* w = from != nullptr ? from : m_first; w != nullptr; w = w->next) {
        if (w->next != nullptr) {
            ComputeSegment(*w);
            w->next->distance = w->distance + w->length;
        }
        if (w == to)
            break;
    }
}

// Runs after ComputeSegments because it copies the previous direction. With it, positions beyond
// the end can still be projected, although the tail has no length.
void MovementPath::InitializeTail() {
    Waypoint* w = m_last;
    if (w == nullptr)
        return;
    const Waypoint* p = w->previous;
    w->direction = p != nullptr ? p->direction : vec3();
    w->length = 0.0f;
    w->inverseLength = kTailInverseLength;
    w->segmentValid = 1;
    // Tension 1: the incoming vector alone.
    w->tangent = p != nullptr ? w->position - p->position : vec3();
    NavTraceLine()
        .Text("Initialized Tail Waypoint: ")
        .Float(w->distance)
        .Float(w->length)
        .Float(w->inverseLength)
        .Vector(w->direction)
        .Vector(p != nullptr ? p->direction : vec3())
        .Write();
}

void MovementPath::AdvanceReadyFrontier(Waypoint* limit) {
    Waypoint* from = m_readyFrontier;
    if (limit == nullptr || from == nullptr)
        return;
    // Only forward: the limit must lie at or after the frontier.
    Waypoint* w = from;
    // If the limit lies behind the frontier, the walk runs off the end and nothing changes.
    while (w != nullptr && w != limit)
        w = w->next;
    if (w == nullptr)
        return;
    for (w = from; w != limit->next; w = w->next)
        w->distanceValid = 1;
    m_readyFrontier = limit;
    // Starts at the old frontier, not after it, because waypoints inserted behind it have changed
    // its outgoing segment.
    ComputeSegments(from, limit);
    // Reaching the last waypoint completes the path only when no more reference waypoints are to
    // come.
    if (m_readyFrontier == m_last && m_referenceComplete != 0) {
        InitializeTail();
        m_complete = 1;
    }
}

// ---- Evaluation.

vec3 MovementPath::Evaluate(const Waypoint& w, float t) {
    if (w.next == nullptr)
        return w.position;
    const Waypoint& n = *w.next;
    // Cubic Hermite form: t = 0 gives this position, t = 1 the next one, and t = 0.5 their
    // midpoint plus an eighth of the difference of the tangents. It reads the next waypoint's
    // tangent as well, and t is not clamped, so values outside 0 to 1 extrapolate.
    const float t2 = t * t;
    const float t3 = t2 * t;
    return w.position * (2.0f * t3 - 3.0f * t2 + 1.0f) + n.position * (3.0f * t2 - 2.0f * t3) +
           w.tangent * (t3 - 2.0f * t2 + t) + n.tangent * (t3 - t2);
}

vec3 MovementPath::EvaluateDerivative(const Waypoint& w, float t) {
    if (w.next == nullptr)
        return vec3();
    const Waypoint& n = *w.next;
    // The slope by t, not a unit vector: it equals this waypoint's tangent at t = 0 and the next
    // one's at t = 1.
    const float t2 = t * t;
    return (w.position - n.position) * (6.0f * t2 - 6.0f * t) + w.tangent * (3.0f * t2 - 4.0f * t + 1.0f) +
           n.tangent * (3.0f * t2 - 2.0f * t);
}

float MovementPath::ParameterAt(const Waypoint& w, float x) {
    const float t0 = x * w.inverseLength;
    const vec3 p = Evaluate(w, t0);
    const float q = vec3::Dot(p - w.position, SegmentDirection(w));
    return t0 + (x - q) * w.inverseLength;
}

// Finds the last computed waypoint at or before d; with distances 0, 4 and 10, d = 7 gives the one
// at 4. The start is only where the walk begins. A d before the path gives the first waypoint, and
// one beyond the computed stretch gives the last waypoint reached there.
MovementPath::Waypoint* MovementPath::WaypointAt(float d, const Waypoint* start) const {
    Waypoint* w = const_cast<Waypoint*>(start != nullptr ? start : (m_current != nullptr ? m_current : m_first));
    if (w == nullptr)
        return nullptr;
    if (d >= w->distance) {
        while (w->next != nullptr && w->next->segmentValid && d >= w->next->distance)
            w = w->next;
    } else {
        while (w->previous != nullptr && d < w->distance)
            w = w->previous;
    }
    return w;
}

float MovementPath::GetCurrentDistance() const {
    return m_current != nullptr && m_current->distanceValid ? m_offset + m_current->distance : 0.0f;
}

vec3 MovementPath::GetPointAtDistance(float d) const {
    const Waypoint* w = WaypointAt(d, nullptr);
    return w != nullptr ? Evaluate(*w, ParameterAt(*w, d - w->distance)) : vec3();
}

bool MovementPath::TryGetPointAtDistance(float d, vec3& outPoint) const {
    const Waypoint* w = WaypointAt(d, nullptr);
    if (w == nullptr)
        return false;
    // The walk stopped at the end of the computed stretch and d lies beyond it: with an uncomputed
    // next waypoint at 10, d = 12 is refused, while 9 is still evaluated.
    if (w->next != nullptr && w->next->distance < d && !w->next->segmentValid)
        return false;
    outPoint = Evaluate(*w, ParameterAt(*w, d - w->distance));
    return true;
}

// The result is not normalised, and it is zero on an empty path and at or beyond a computed tail.
vec3 MovementPath::GetDirectionAtDistance(float d) const {
    const Waypoint* w = WaypointAt(d, nullptr);
    return w != nullptr ? EvaluateDerivative(*w, ParameterAt(*w, d - w->distance)) : vec3();
}

bool MovementPath::GetNearestPoint(const vec3& position, vec3& outPoint) const {
    // A window of 0 skips the search for a nearer segment, so where the path doubles back the
    // segment found by walking is kept.
    const Place place = FindWaypointNearPosition(position, nullptr, 0.0f, 0.0f);
    const Waypoint* w = place.waypoint;
    if (w == nullptr || !w->distanceValid || !w->segmentValid)
        return false;
    outPoint = Evaluate(*w, ParameterAt(*w, place.offset));
    return true;
}

// Works on the straight segments, not the curve: guess a segment, walk to the one whose range
// holds q, then compare neighbours within the window. The offset returned is clamped to the
// segment. An empty path gives a null waypoint.
MovementPath::Place MovementPath::FindWaypointNearPosition(const vec3& q, const Waypoint* start, float window,
                                                           float minimum) const {
    NavTraceLine()
        .Text("Finding waypoint near position: ")
        .Vector(q)
        .Float(DistanceOr(start))
        .Float(window)
        .Float(minimum)
        .Write();
    Place result;
    if (m_first == nullptr)
        return result;

    // 1. The initial guess.
    Waypoint* g = const_cast<Waypoint*>(start);
    if (g == nullptr) {
        g = m_first;
        const Waypoint* frontier = m_readyFrontier;
        if (frontier != nullptr && frontier != m_first) {
            vec3 u = frontier->position - m_first->position;
            const float j = u.Length();
            u = j < kShortSegment ? u : u * (1.0f / j);
            const float l = vec3::Dot(q - m_first->position, u);
            // Coinciding ends give l = 0 and j = 0 and so take this branch, which keeps the
            // division below from seeing a zero.
            if (l >= j) {
                g = frontier->previous;
            } else if (l >= 0.0f) {
                // Scales progress along the straight line to path distance: halfway along a line
                // of 80 to a frontier at distance 100 starts the search at 50.
                g = WaypointAt(l / j * frontier->distance, m_first);
                while (g->previous != nullptr && !g->segmentValid)
                    g = g->previous;
            }
        }
    }
    NavTraceLine().Text("Initial guess: ").Float(g->distance).Write();

    // 2. A segment to start from.
    if (g->segmentValid && g == m_last && g->previous != nullptr)
        g = g->previous;
    if (!g->segmentValid) {
        g = m_first;
        if (!g->segmentValid) {
            result.waypoint = m_first;
            return result;
        }
    }
    float e = Project(q, *g);
    NavTraceLine().Text("Before adjustment: ").Float(g->distance).Float(e).Write();

    // 3. Forward while past the segment's end, back while before its start.
    while (e >= SegmentLength(g) && g->next != nullptr && g->next->segmentValid) {
        const float ahead = Project(q, *g->next);
        // At an outer corner q can be past this segment's end and still before the next one's
        // start. Staying here lets the clamp settle on the corner: e = 12 on a length of 10 is
        // pinned to 10.
        if (ahead < 0.0f)
            break;
        g = g->next;
        e = ahead;
    }
    NavTraceLine().Text("After forward: ").Float(g->distance).Float(e).Write();
    while (e < 0.0f && g->previous != nullptr && g->previous->segmentValid) {
        const float behind = Project(q, *g->previous);
        // The same corner seen from the other side: e stays negative and is pinned to 0.
        if (behind > g->previous->length)
            break;
        g = g->previous;
        e = behind;
    }
    NavTraceLine().Text("After backward: ").Float(g->distance).Float(e).Write();

    // 4. Never before the minimum.
    float along = g->distance + e;
    if (minimum > along) {
        // The minimum selects the waypoint; the offset is then measured afresh on it.
        g = WaypointAt(minimum, g);
        e = Project(q, *g);
        along = g->distance + e;
    }
    NavTraceLine().Text("After fMinT adjustment: ").Float(g->distance).Float(e).Float(along).Write();
    float pinned = ClampTo(e, 0.0f, g->length);
    NavTraceLine().Text("After pin: ").Float(pinned).Write();

    // 5. A nearer segment within the window (hairpins).
    if (window > 0.0f) {
        // With along = 50, a window of 10 and a minimum of 45, the segments from distance 45 to 60
        // are compared.
        const float low = along - window;
        const float high = along + window;
        Waypoint* first = WaypointAt(low > minimum ? low : minimum, g);
        Waypoint* last = WaypointAt(high > minimum ? high : minimum, g);
        NavTraceLine().Text("Searching for better option: ").Float(first->distance).Float(last->distance).Write();
        // The loop below ends on reaching last, so last must not lie before first.
        if (first->distance > last->distance)
            last = first;
        // When the range starts or ends on the chosen segment, it is widened by one computed
        // neighbour, so there is something to compare with.
        if (first == g && g->previous != nullptr && g->previous->segmentValid)
            first = g->previous;
        if (last == g && g->next != nullptr && g->next->segmentValid)
            last = g->next;
        NavTraceLine().Text("Adjusted start/stop: ").Float(first->distance).Float(last->distance).Write();
        const vec3 gPoint = g->position + SegmentDirection(*g) * pinned;
        float best = (q - gPoint).LengthSquared();
        Waypoint* chosen = g;
        for (Waypoint* w = first; w != nullptr; w = w->next) {
            if (w != g) {
                const float offset = ClampTo(Project(q, *w), 0.0f, w->length);
                const float squared = (q - (w->position + SegmentDirection(*w) * offset)).LengthSquared();
                // Strictly nearer only, so a tie keeps the segment found by walking.
                if (squared < best) {
                    best = squared;
                    chosen = w;
                    pinned = offset;
                }
            }
            if (w == last)
                break;
        }
        g = chosen;
    }
    if (g->segmentValid) {
        result.waypoint = g;
        result.offset = pinned;
    }
    return result;
}

// ---- Updates and results.

void MovementPath::UpdatePosition(const vec3& position) {
    m_position = position;
    // A single waypoint has no segment to project onto.
    if (m_first != nullptr && m_first == m_last) {
        m_current = m_first;
        m_offset = 0.0f;
    } else if (m_first != nullptr) {
        // Starts at the current waypoint with a window of 10, so the owner's place cannot jump to
        // a distant stretch that happens to pass close by. If no place is found, the old one
        // stands.
        const Place place = FindWaypointNearPosition(position, m_current, 10.0f, GetCurrentDistance());
        if (place.waypoint != nullptr) {
            m_current = place.waypoint;
            m_offset = place.offset;
        }
    }
    NavTraceLine().Text("Updated path position: ").Float(m_offset).Float(DistanceOr(m_current)).Write();
}

void MovementPath::AbortOwnerMove() {
    if (m_owner != nullptr)
        m_owner->AbortMove();
}

// An empty path counts as a failure, so the detail handler can rely on at least one point.
void MovementPath::OnNavResult(const NavResult& result) {
    if (result.success && result.path != nullptr && result.path->Count() > 0)
        OnDetailPathResult(result.id, result);
    else
        AbortOwnerMove();
}

// ---- ReferencePath.

ReferencePath::ReferencePath(CoNavigation* owner, HLGRoute* route, int32_t routeId)
    : MovementPath(owner), m_routeId(routeId), m_route(route) {
    const uint32_t count = route != nullptr ? route->Count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const HLGPathSegment& segment = *(*route)[i];
        // A route segment from a node to itself adds one waypoint instead of two: segments 3 to 7
        // and 9 to 9 give waypoints 3, 7 and 9. RequestDetail relies on this pattern when it steps
        // through them.
        if (segment.fromNode != segment.toNode)
            Append(segment.from, segment.patchHandle, segment.fromNode);
        Append(segment.to, segment.patchHandle, segment.toNode);
    }
    m_referenceComplete = 1;
    if (m_first == nullptr)
        return;
    m_first->distance = 0.0f;
    m_first->distanceValid = 1;
    m_readyFrontier = m_first;
    // The whole coarse path is computed at once so that it can be followed before any detail
    // arrives, but only the first distance is marked valid.
    ComputeSegments(nullptr, nullptr);
    InitializeTail();
    NavTraceLine()
        .Text("Created reference path: ")
        .Name(OwnerEntity(owner))
        .Text(" ")
        .Vector(m_first->position)
        .Vector(m_first->direction)
        .Float(m_first->length)
        .Vector(m_last->position)
        .Write();
    if (m_first == m_last)
        m_complete = 1;
    else
        m_nextToDetail = m_first;
    m_current = m_first;
    m_offset = 0.0f;
}

// The path owns the route it was given.
ReferencePath::~ReferencePath() { FreeHLGRoute(m_route); }

void ReferencePath::UpdatePosition(const vec3& position) {
    NavTraceLine().Text("Updating reference path position: ").Vector(position).Write();
    // The position goes first, because the detail horizon is measured from the current waypoint
    // and offset.
    MovementPath::UpdatePosition(position);
    RequestDetail();
}

void ReferencePath::RequestDetail() {
    const float currentDistance = m_current != nullptr ? m_current->distance : 0.0f;
    NavTraceLine()
        .Text("Requesting reference path detail: ")
        .Float(m_offset)
        .Float(currentDistance)
        .Name(OwnerEntity(m_owner))
        .Text(" ")
        .Write();
    const float horizon = m_offset + currentDistance + kDetailHorizon;
    const int32_t segmentCount = m_route != nullptr ? int32_t(m_route->Count()) : 0;
    // Requests detail for the segments that start before the horizon; later ones wait until the
    // owner has come closer.
    while (m_nextToDetail != nullptr && m_nextToDetail->distance < horizon) {
        NavTraceLine()
            .Text("Checking detail: ")
            .Float(m_nextToDetail->distance)
            .Word(TraceWord(m_segmentIndex))
            .Word(TraceWord(segmentCount))
            .Write();
        if (m_segmentIndex >= segmentCount)
            return;
        const uint32_t handle = (*m_route)[uint32_t(m_segmentIndex)]->patchHandle;
        Patch* patch = handle != kNavNoHandle ? HighLevelGraph::ResolvePatch(handle) : nullptr;
        NavTraceLine().Text("Next HLG Segment: ").Word(patch != nullptr ? patch->GetHandle() : kNavNoHandle).Write();
        // Patches are looked up by handle at each use, and one that no longer resolves or has no
        // graph ends the move.
        if (patch == nullptr || patch->GetGraph() == nullptr) {
            AbortOwnerMove();
            return;
        }
        Waypoint* w = m_nextToDetail;
        Waypoint* n = w->next;
        // Two nodes in one patch are a route segment to refine and use up two waypoints; anything
        // else is a single-node segment and uses up one. Both branches advance m_segmentIndex by
        // one, which keeps it in step with m_nextToDetail.
        if (n != nullptr && w->patch == n->patch && w->node != n->node) {
            if (!RequestDetailPath(*w, *n))
                return;  // refused: the move is aborted
            m_nextToDetail = n->next;
            ++m_segmentIndex;
        } else {
            WriteNavTrace("Skipping detail for identical nodes.");
            // Set before the frontier advances, because FrontierLimit takes the waypoint before
            // this one when no request is open.
            m_nextToDetail = n;
            AdvanceFrontier();
            ++m_segmentIndex;
        }
    }
}

bool ReferencePath::RequestDetailPath(Waypoint& from, Waypoint& to) {
    NavTraceLine().Text("Requesting detail path: ").Name(OwnerEntity(m_owner)).Text(" ").Write();
    Patch* patch = HighLevelGraph::ResolvePatch(from.patch);
    NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
    NavGraphCostModifier* modifier = graph != nullptr ? graph->CreateCostModifierForNavigation(m_owner) : nullptr;
    const int32_t id = graph != nullptr ? PathRequestManager::RequestNavigationPath(this, patch, from.position,
                                                                                    to.position, modifier)
                                        : -1;
    if (id < 0) {
        // A full queue: a failed detail result at once, not an id that never
        // completes.
        delete modifier;
        AbortOwnerMove();
        return false;
    }
    // Recorded only once the request has returned its id. A result that matches no open record is
    // discarded.
    m_detailRequests.PushBack(DetailRequest{id, m_routeId, &from, &to, 0});
    return true;
}

// Halves the span and inserts the middle point wherever a straight line will not do. The left
// half, the middle and the right half are handled in that order, so the cursor moves along the
// path: if each span of 0 to 8 is kept, points 2, 4 and 6 go in. The two ends are never inserted,
// and spans of two steps or fewer add nothing.
void ReferencePath::InsertSmoothed(const NavPathPoints& points, int32_t start, int32_t end, Waypoint*& cursor,
                                   uint32_t patch, bool walkTests) {
    if (end - start <= 2)
        return;
    const NavPathPoint& a = points.points[uint32_t(start)];
    const NavPathPoint& b = points.points[uint32_t(end)];
    const int32_t pathCost = b.cost - a.cost;
    int32_t lineCost = 0;
    bool keep;
    if (walkTests) {
        vec3 stop;
        const bool walkable = WalkLineBetween(a.position, b.position, OwnerEntity(m_owner), lineCost, stop);
        // The detour is kept when the span is too long, the line is not walkable, or the path
        // costs less than half the line: 40 against 100 is kept, 60 is not. The 64-bit product
        // avoids overflow when doubling.
        keep = (b.position - a.position).LengthSquared() > kSmoothSpanSquared || !walkable ||
               int64_t(pathCost) * 2 < int64_t(lineCost);
    } else {
        keep = int64_t(pathCost) * 2 < 0;
    }
    if (!keep)
        return;
    const int32_t middle = start + (end - start) / 2;
    InsertSmoothed(points, start, middle, cursor, patch, walkTests);
    const NavPathPoint& m = points.points[uint32_t(middle)];
    cursor = InsertAfter(cursor, m.position, patch, m.node);
    InsertSmoothed(points, middle, end, cursor, patch, walkTests);
}

void ReferencePath::OnDetailPathResult(int32_t requestId, const NavResult& result) {
    DetailRequest* request = nullptr;
    for (uint32_t i = 0; i < m_detailRequests.Count(); ++i)
        if (m_detailRequests[i].requestId == requestId && m_detailRequests[i].done == 0)
            request = &m_detailRequests[i];
    // Taken over before the record is checked, so both exits have to free it.
    NavPathPoints* points = result.TakePath();
    if (request == nullptr || request->from == nullptr || request->to == nullptr) {
        FreeNavPathPoints(points);
        return;
    }
    Waypoint* from = request->from;
    const NavigationGraph* graph = points->graph;
    const Patch* patch = graph != nullptr ? graph->GetPatch() : nullptr;
    const uint32_t patchHandle = patch != nullptr ? patch->GetHandle() : kNavNoHandle;
    const int32_t last = points->Count() - 1;
    Waypoint* cursor = from;
    if (graph != nullptr && graph->CanSmoothPath()) {
        InsertSmoothed(*points, 0, last, cursor, patchHandle, !PathRequestManager::IsPathFindingDisabled());
    } else {
        // The first and last points stand for the waypoints already in the list: of five points,
        // only 1 to 3 are inserted.
        for (int32_t i = 1; i < last; ++i)
            cursor = InsertAfter(cursor, points->points[uint32_t(i)].position, patchHandle,
                                 points->points[uint32_t(i)].node);
    }
    // Remove may clear the record's pointers; it is done either way.
    request->done = 1;
    // The waypoint before it already ends the preceding route segment, so this one is dropped once
    // its detail is in. The path's first waypoint stays, as the distances start from it.
    if (from->previous != nullptr)
        Remove(from);
    AdvanceFrontier();
    FreeNavPathPoints(points);
}

// Requests are stored in path order, so the first open one sets the limit even if later ones have
// finished. The limit is the waypoint before its start, because that start may still be removed.
// With none open, the limit lies before the next waypoint to refine, or at the end when nothing is
// left.
MovementPath::Waypoint* ReferencePath::FrontierLimit() const {
    for (uint32_t i = 0; i < m_detailRequests.Count(); ++i) {
        const DetailRequest& request = m_detailRequests[i];
        if (request.done == 0)
            return request.from != nullptr ? request.from->previous : nullptr;
    }
    if (m_nextToDetail != nullptr)
        return m_nextToDetail->previous;
    return m_last;
}

void ReferencePath::DebugVisit() const {
    const uint32_t count = m_route != nullptr ? m_route->Count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const HLGPathSegment& segment = *(*m_route)[i];
        const Patch* patch = HighLevelGraph::ResolvePatch(segment.patchHandle);
        const NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
        if (graph == nullptr)
            continue;
        // Negative node numbers are skipped before the cast, which would turn them into huge
        // indices.
        if (segment.fromNode >= 0)
            (void)graph->GetNodePosition(uint32_t(segment.fromNode));
        if (segment.toNode >= 0)
            (void)graph->GetNodePosition(uint32_t(segment.toNode));
    }
}

}  // namespace Yx
