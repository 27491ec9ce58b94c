// The route guide over small graphs built here: nearest segments with the
// on-route score, routes with junction twins and trimming, goals, shared
// marks, no path, and marks that never outlive the guide.
#include "navigation/navigation_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

namespace Yx {
namespace route_guide_test {
namespace {

constexpr int32_t Id(uint32_t polyline, uint32_t index) { return NavigationSystemGraph::MakeNodeId(polyline, index); }

// A polyline through points, each waypoint's direction and length towards
// the next.
void AddPolyline(NavigationSystemGraph& g, std::initializer_list<vec3> points) {
    Array<NavSystemNode> polyline;
    const std::vector<vec3> at(points);
    for (size_t i = 0; i < at.size(); ++i) {
        NavSystemNode node;
        node.position = at[i];
        if (i + 1 < at.size()) {
            const vec3 step = at[i + 1] - at[i];
            node.length = step.Length();
            node.direction = node.length > 0.0f ? step / node.length : vec3();
        }
        polyline.PushBack(node);
    }
    g.segments.PushBack(polyline);
    g.maxSegmentLength = std::max<uint32_t>(g.maxSegmentLength, uint32_t(at.size()));
}

void AddJunction(NavigationSystemGraph& g, std::initializer_list<int32_t> ids) {
    Array<int32_t> list;
    for (int32_t id : ids) {
        list.PushBack(id);
        g.segments[uint32_t(id) >> 16][uint32_t(id) & 0xFFFF].junction = int32_t(g.junctions.Count());
    }
    g.junctions.PushBack(list);
}

// Polyline 0 east along z = 0, polyline 1 north from its end (joined at
// junction 0), polyline 2 apart from both, polyline 3 parallel to 0 at z = 35.
std::unique_ptr<NavigationSystemGraph> MakeGraph() {
    auto g = std::make_unique<NavigationSystemGraph>();
    AddPolyline(*g, {vec3(0, 0, 0), vec3(100, 0, 0), vec3(200, 0, 0)});
    AddPolyline(*g, {vec3(200, 0, 0), vec3(200, 0, 100), vec3(200, 0, 200)});
    AddPolyline(*g, {vec3(0, 0, 500), vec3(100, 0, 500)});
    AddPolyline(*g, {vec3(0, 0, 35), vec3(100, 0, 35)});
    AddJunction(*g, {Id(0, 2), Id(1, 0)});
    return g;
}

std::vector<int32_t> Ids(const Array<int32_t>& ids) { return std::vector<int32_t>(ids.begin(), ids.end()); }

TEST(RouteGuide, NearestSegmentsPreferTheRouteWithinFortyUnits) {
    auto graph = MakeGraph();
    NavigationSystem guide(graph.get());
    // Unmarked: plain squared distances; a tie keeps the earlier polyline.
    EXPECT_EQ(guide.FindNearestSegment(vec3(50, 0, 30)), Id(3, 0));
    EXPECT_EQ(guide.FindNearestSegment(vec3(50, 0, 17.5f)), Id(0, 0));
    EXPECT_EQ(guide.FindNearestSegment(vec3(150, 0, 1)), Id(0, 1));

    // A route over (0, 0): 30 units from it scores -6.25, beating 25 for the
    // unmarked segment 5 units away; 495 units away it scores about 12939
    // and loses to an unmarked segment 5 units away.
    guide.SetGoal(vec3(90, 0, 0));
    guide.UpdatePlayer(0, vec3(-10, 0, 0));
    ASSERT_TRUE(guide.IsOnRoute(Id(0, 0)));
    EXPECT_EQ(guide.FindNearestSegment(vec3(50, 0, 30)), Id(0, 0));
    EXPECT_EQ(guide.FindNearestSegment(vec3(50, 0, 495)), Id(2, 0));
}

TEST(RouteGuide, NoSegmentsNoLengthAndNonFinitePoints) {
    NavigationSystemGraph g;
    NavigationSystem empty(&g);
    EXPECT_EQ(empty.FindNearestSegment(vec3()), NavigationSystem::kNone);
    AddPolyline(g, {vec3(0, 0, 0)});                                  // no segment
    AddPolyline(g, {vec3(5, 0, 0), vec3(5, 0, 0), vec3(5, 0, 50)});  // one of length 0 first
    NavigationSystem guide(&g);
    EXPECT_EQ(guide.FindNearestSegment(vec3(5, 0, 0)), Id(1, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(guide.FindNearestSegment(vec3(nan, 0, 0)), NavigationSystem::kNone);
    NavigationSystem none(RsRef<NavigationSystemGraph>{});
    none.SetGoal(vec3(1, 2, 3));
    none.UpdatePlayer(0, vec3());
    EXPECT_EQ(none.PlayerSegment(0), NavigationSystem::kNone);
    EXPECT_TRUE(none.Route(0).IsEmpty());
}

TEST(RouteGuide, ARouteSkipsJunctionTwinsAndDropsWhatThePlayerPassed) {
    auto graph = MakeGraph();
    NavigationSystem guide(graph.get());
    guide.SetGoal(vec3(210, 0, 150));
    EXPECT_EQ(guide.GoalSegment(), Id(1, 1));
    // Standing before the first waypoint of its segment: the whole route.
    guide.UpdatePlayer(0, vec3(-10, 0, 0));
    EXPECT_EQ(Ids(guide.Route(0)), (std::vector<int32_t>{Id(0, 0), Id(0, 1), Id(0, 2), Id(1, 1)}));
    EXPECT_EQ(Ids(guide.JunctionTwins(0)), (std::vector<int32_t>{Id(1, 0)}));
    EXPECT_EQ(guide.Progress(0), 0);
    const uint32_t searches = guide.SearchCount();
    guide.UpdatePlayer(0, vec3(-10, 0, 0));
    EXPECT_EQ(guide.SearchCount(), searches);  // kept
    Array<vec3> waypoints;
    ASSERT_TRUE(guide.GetPlayerWaypoints(0, waypoints));
    EXPECT_EQ(waypoints.Count(), 4u);

    // Past waypoint 0 towards waypoint 1: it is dropped (its mark stays), so
    // the route no longer holds the player's segment and is searched again
    // on every update while the player stands there.
    guide.UpdatePlayer(0, vec3(50, 0, 0));
    EXPECT_EQ(Ids(guide.Route(0)), (std::vector<int32_t>{Id(0, 1), Id(0, 2), Id(1, 1)}));
    EXPECT_EQ(guide.Progress(0), 0);
    EXPECT_TRUE(guide.IsOnRoute(Id(0, 0)));
    const uint32_t past = guide.SearchCount();
    guide.UpdatePlayer(0, vec3(50, 0, 0));
    guide.UpdatePlayer(0, vec3(50, 0, 0));
    EXPECT_EQ(guide.SearchCount(), past + 2);
    EXPECT_EQ(Ids(guide.Route(0)), (std::vector<int32_t>{Id(0, 1), Id(0, 2), Id(1, 1)}));
}

TEST(RouteGuide, GoalsKeepOrClearEveryRoute) {
    auto graph = MakeGraph();
    NavigationSystem guide(graph.get());
    guide.SetGoal(vec3(210, 0, 150));
    guide.UpdatePlayer(0, vec3(-10, 0, 0));
    guide.UpdatePlayer(1, vec3(150, 0, -5));
    ASSERT_FALSE(guide.Route(1).IsEmpty());
    // The same goal (within 1e-5) keeps both routes.
    guide.SetGoal(vec3(210, 0, 150.000001f));
    EXPECT_EQ(guide.Route(0).Count(), 4u);
    EXPECT_FALSE(guide.Route(1).IsEmpty());
    // Moved: every route goes (marks first) and the next update rebuilds.
    guide.SetGoal(vec3(210, 0, 40));
    EXPECT_TRUE(guide.Route(0).IsEmpty());
    EXPECT_FALSE(guide.IsOnRoute(Id(0, 1)));
    EXPECT_EQ(guide.GoalSegment(), Id(1, 0));
    guide.UpdatePlayer(0, vec3(-10, 0, 0));
    EXPECT_EQ(Ids(guide.Route(0)), (std::vector<int32_t>{Id(0, 0), Id(0, 1), Id(0, 2)}));
    // Clearing the goal clears the routes; the players' segments stay.
    guide.ClearGoal();
    EXPECT_FALSE(guide.HasGoal());
    EXPECT_TRUE(guide.Route(0).IsEmpty());
    EXPECT_EQ(guide.PlayerSegment(0), Id(0, 0));
    guide.UpdatePlayer(0, vec3(-10, 0, 0));
    EXPECT_TRUE(guide.Route(0).IsEmpty());
}

TEST(RouteGuide, ClearingOneRouteUnmarksWaypointsAnotherShares) {
    auto graph = MakeGraph();
    NavigationSystem guide(graph.get());
    guide.SetGoal(vec3(210, 0, 150));
    guide.UpdatePlayer(0, vec3(-10, 0, 0));
    guide.UpdatePlayer(1, vec3(150, 0, -5));
    ASSERT_TRUE(guide.IsOnRoute(Id(0, 2)));
    guide.ClearRoute(0);
    EXPECT_FALSE(guide.IsOnRoute(Id(0, 2)));
    EXPECT_FALSE(guide.IsOnRoute(Id(1, 1)));
    EXPECT_FALSE(guide.Route(1).IsEmpty());
}

TEST(RouteGuide, NoPathLeavesTheRouteEmptyAndSearchesAgain) {
    auto graph = MakeGraph();
    NavigationSystem guide(graph.get());
    guide.SetGoal(vec3(210, 0, 150));
    guide.UpdatePlayer(2, vec3(50, 0, 500));
    const uint32_t searches = guide.SearchCount();
    guide.UpdatePlayer(2, vec3(50, 0, 500));
    EXPECT_TRUE(guide.Route(2).IsEmpty());
    EXPECT_EQ(guide.Progress(2), NavigationSystem::kNone);
    EXPECT_EQ(guide.SearchCount(), searches + 1);
    // Indices outside 0-3 are ignored.
    guide.UpdatePlayer(4, vec3());
    guide.UpdatePlayer(-1, vec3());
    EXPECT_EQ(guide.PlayerSegment(4), NavigationSystem::kNone);
}

// The marks belong to the guide: a second guide over the graph its
// predecessor marked scores and routes as one over a fresh graph.
TEST(RouteGuide, AGuideOverAResidentGraphStartsAsOverAFreshOne) {
    auto graph = MakeGraph();
    auto run = [](NavigationSystemGraph* g) {
        NavigationSystem guide(g);
        std::vector<int32_t> seen{guide.FindNearestSegment(vec3(50, 0, 30))};
        guide.SetGoal(vec3(210, 0, 150));
        guide.UpdatePlayer(0, vec3(-10, 0, 0));
        for (int32_t id : guide.Route(0))
            seen.push_back(id);
        seen.push_back(guide.FindNearestSegment(vec3(50, 0, 30)));
        return seen;
    };
    const std::vector<int32_t> first = run(graph.get());
    EXPECT_EQ(run(graph.get()), first);
    EXPECT_EQ(run(MakeGraph().get()), first);
    EXPECT_EQ(first.front(), Id(3, 0));
}

}  // namespace
}  // namespace route_guide_test
}  // namespace Yx
