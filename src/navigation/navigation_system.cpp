/*
 * Guides up to four players to one shared goal over a graph of polylines. UpdatePlayer drives the
 * work: it finds the player's segment, keeps or rebuilds the route and trims what has been passed.
 * SetGoal drops the routes and finds the goal's segment, leaving the search to the next
 * UpdatePlayer. RebuildRoute sets the mark bytes, ClearRoute zeroes them and FindNearestSegment
 * reads them, so one player's route also sways the look-ups of the others.
 */
#include "navigation/navigation_system.h"

#include <new>

#include "core/math_util.h"

namespace Yx {

namespace {

// Scores of a segment at squared distance d: a route's segments score
// E * |E| with E = sqrt(d) / 4 - 10, below zero within 40 units.
float OnRouteScore(float d) {
    // Multiplying by the absolute value keeps the sign a plain square would lose. Distance 0
    // scores -100, 40 scores 0, and 80 scores 100, as much as an unmarked segment 10 units away.
    const float e = Sqrt(d) * 0.25f - 10.0f;
    return e * FAbs(e);
}

const Array<int32_t>& EmptyIds() {
    static const Array<int32_t> empty(kMEMTAG_Navigation);
    return empty;
}

}  // namespace

NavigationSystem::NavigationSystem(const RsRef<NavigationSystemGraph>& graph) : m_ref(graph) {
    NavigationSystemGraph* loaded = graph.IsValid() ? graph.Acquire() : nullptr;
    m_locked = loaded != nullptr;
    Attach(loaded);
}

NavigationSystem::NavigationSystem(NavigationSystemGraph* graph) { Attach(graph); }

NavigationSystem::~NavigationSystem() {
    // The search was built on the graph, so it goes before the lock on the graph is released.
    m_search.reset();
    if (m_locked)
        m_ref.Unlock();
}

void NavigationSystem::Attach(NavigationSystemGraph* graph) {
    m_graph = graph;
    if (graph == nullptr)
        return;
    uint32_t total = 0;
    m_firstMark.Reserve(graph->segments.Count());
    for (const Array<NavSystemNode>& polyline : graph->segments) {
        // Running total: polylines of 3, 5 and 2 waypoints start at marks 0, 3 and 8, with 10
        // marks in all.
        m_firstMark.PushBack(total);
        total += polyline.Count();
    }
    m_marks.Resize(total);
    // If this allocation fails, m_search stays null and no route is found, while segments are
    // still tracked.
    m_search.reset(new (std::nothrow) NavSystemGraphSearch(graph));
}

uint8_t* NavigationSystem::Mark(int32_t waypoint) {
    if (m_graph == nullptr || m_graph->FindNode(waypoint) == nullptr)
        return nullptr;
    // An id holds the polyline in its upper 16 bits and the waypoint in its lower 16: 0x00020005
    // is waypoint 5 of polyline 2.
    return &m_marks[m_firstMark[uint32_t(waypoint) >> 16] + (uint32_t(waypoint) & 0xFFFF)];
}

const uint8_t* NavigationSystem::Mark(int32_t waypoint) const {
    return const_cast<NavigationSystem*>(this)->Mark(waypoint);
}

bool NavigationSystem::IsOnRoute(int32_t waypoint) const {
    const uint8_t* mark = Mark(waypoint);
    return mark != nullptr && *mark != 0;
}

bool NavigationSystem::SamePlace(int32_t a, int32_t b) const {
    return m_graph != nullptr && m_graph->SameJunction(a, b);
}

int32_t NavigationSystem::FindNearestSegment(const vec3& point) const {
    float best = 1e9f;
    int32_t result = kNone;
    if (m_graph == nullptr)
        return result;
    for (uint32_t p = 0; p < m_graph->segments.Count(); ++p) {
        const Array<NavSystemNode>& polyline = m_graph->segments[p];
        const uint8_t* marks = m_marks.Data() + m_firstMark[p];
        // The last waypoint starts no segment; adding 1 to j, not subtracting it from the count,
        // keeps an empty polyline from wrapping.
        for (uint32_t j = 0; j + 1 < polyline.Count(); ++j) {
            const NavSystemNode& start = polyline[j];
            // A segment of no length has no direction to project on.
            if (!(start.length > 0.0f))
                continue;
            const vec3 offset = point - start.position;
            // Clamping keeps the nearest point on the segment: with length 10, a projection of 13
            // is measured from the end at 10.
            const float t = Clamp(vec3::Dot(start.direction, offset), 0.0f, start.length);
            float d = (offset - start.direction * t).LengthSquared();
            if (marks[j] != 0)
                d = OnRouteScore(d);
            if (d < best) {
                best = d;
                result = NavigationSystemGraph::MakeNodeId(p, j);
            }
        }
    }
    return result;
}

void NavigationSystem::SetGoal(const vec3& position) {
    if (m_hasGoal && (position - m_goal).LengthSquared() <= 1e-10f)
        return;
    // Routes go first, since their marks would otherwise pull the goal's look-up toward the old
    // route.
    for (int32_t player = 0; player < kPlayerCount; ++player)
        ClearRoute(player);
    m_goal = position;
    m_goalSegment = FindNearestSegment(position);
    m_hasGoal = true;
}

void NavigationSystem::ClearGoal() {
    if (!m_hasGoal)
        return;
    for (int32_t player = 0; player < kPlayerCount; ++player)
        ClearRoute(player);
    m_hasGoal = false;
    m_goalSegment = kNone;
}

void NavigationSystem::ClearRoute(int32_t player) {
    if (!InRange(player))
        return;
    Player& p = m_players[player];
    for (const Array<int32_t>* list : {&p.route, &p.twins})
        for (int32_t id : *list)
            if (uint8_t* mark = Mark(id))
                *mark = 0;
    p.route.Clear();
    p.twins.Clear();
}

void NavigationSystem::RebuildRoute(Player& player) {
    if (m_search == nullptr)
        return;
    ++m_searches;
    // On failure the route stays empty, so the player's next update searches again.
    if (!m_search->FindPath(player.segment, m_goalSegment, nullptr))
        return;
    const Array<AStarRecord>& path = m_search->GetPath();
    uint32_t first = 0;
    uint32_t end = path.Count();
    if (end >= 2) {
        // Where the path starts or ends with two waypoints of one junction, the outer one is
        // dropped. The second test counts from first, so a path of just two twins keeps one.
        if (SamePlace(path[0].node, path[1].node))
            first = 1;
        if (end - first >= 2 && SamePlace(path[end - 1].node, path[end - 2].node))
            --end;
    }
    for (uint32_t i = first; i < end; ++i) {
        const int32_t id = path[i].node;
        if (uint8_t* mark = Mark(id))
            *mark = 1;
        const NavSystemNode* node = m_graph->FindNode(id);
        const NavSystemNode* last = player.route.IsEmpty() ? nullptr : m_graph->FindNode(player.route.Back());
        // Compared with the last id in route, so a run of waypoints at one junction leaves one
        // there and the rest in twins. All are marked, and ClearRoute needs both lists to unmark
        // them.
        if (node != nullptr && last != nullptr && node->junction >= 0 && node->junction == last->junction)
            player.twins.PushBack(id);
        else
            player.route.PushBack(id);
    }
}

void NavigationSystem::UpdatePlayer(int32_t player, const vec3& position) {
    if (!InRange(player))
        return;
    m_positions[player] = position;
    m_known[player] = true;
    Player& p = m_players[player];
    // Distance is measured from the last look-up, not the last update, so small steps add up until
    // they pass 4 units.
    if ((position - p.lastPosition).LengthSquared() > 16.0f || p.segment == kNone) {
        p.lastPosition = position;
        p.segment = FindNearestSegment(position);
    }
    if (!m_hasGoal || p.segment == kNone || m_goalSegment == kNone)
        return;
    bool keep = !p.route.IsEmpty() && SamePlace(p.route.Back(), m_goalSegment);
    if (keep) {
        keep = false;
        for (int32_t id : p.route)
            if (SamePlace(id, p.segment)) {
                keep = true;
                break;
            }
    }
    if (!keep) {
        ClearRoute(player);
        RebuildRoute(p);
    }
    p.progress = kNone;
    uint32_t at = 0;
    while (at < p.route.Count() && !SamePlace(p.route[at], p.segment))
        ++at;
    // Off the route, or at its last waypoint with no next one to measure toward, progress stays
    // kNone.
    if (at >= p.route.Count() || at + 1 == p.route.Count())
        return;
    const vec3 here = m_graph->FindNode(p.route[at])->position;
    const vec3 next = m_graph->FindNode(p.route[at + 1])->position;
    // A positive product means the player has left here toward next: with here at x = 0, next at
    // 10 and the player at 3 it is 30, giving at + 1.
    p.progress = vec3::Dot(next - here, p.lastPosition - here) > 0.0f ? int32_t(at + 1) : int32_t(at);
    if (p.progress > 0) {
        // The passed waypoints keep their marks.
        const uint32_t drop = uint32_t(p.progress);
        // With five waypoints and progress 2, entries 2 to 4 move to 0 to 2. At least one remains,
        // since at + 1 was a valid index.
        for (uint32_t i = drop; i < p.route.Count(); ++i)
            p.route[i - drop] = p.route[i];
        p.route.Resize(p.route.Count() - drop);
        p.progress = 0;
    }
}

bool NavigationSystem::GetPlayerPosition(int32_t player, vec3& position) const {
    if (!InRange(player) || !m_known[player])
        return false;
    position = m_positions[player];
    return true;
}

const Array<int32_t>& NavigationSystem::Route(int32_t player) const {
    return InRange(player) ? m_players[player].route : EmptyIds();
}

const Array<int32_t>& NavigationSystem::JunctionTwins(int32_t player) const {
    return InRange(player) ? m_players[player].twins : EmptyIds();
}

bool NavigationSystem::GetPlayerWaypoints(int32_t player, Array<vec3>& out) const {
    if (!InRange(player) || m_graph == nullptr || m_players[player].route.IsEmpty())
        return false;
    for (int32_t id : m_players[player].route)
        if (const NavSystemNode* node = m_graph->FindNode(id))
            out.PushBack(node->position);
    return true;
}

void NavigationSystem::QueueObstructionChanges(const NavigationBlocker* blockers, uint32_t count) {
    if (blockers != nullptr && count > 0)
        m_pendingChanges.Append(blockers, count);
}

}  // namespace Yx
