/*
 * Checks how a path turns waypoints into distances, tangents and points, and how a path over a
 * high-level route fills itself in with detailed points. The first tests lay a few points by hand
 * with a null owner, so the numbers can be worked out on paper and no level is needed. The later
 * ones build a generated level with a unit on it: updating the path's position sends detail
 * requests, results come back as the ticks end, and the ready frontier then moves on. A path has
 * to be detached from its navigation and its listeners withdrawn before they go out of scope,
 * which is why the order of the closing lines matters.
 */
#include "navigation/movement_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "navigation/co_navigation.h"
#include "navigation/movement_fixtures.h"
#include "navigation/nav_graph_search.h"
#include "navigation/nav_movement_action.h"
#include "navigation/nav_position_queries.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"
#include "navigation/path_request_fixtures.h"
#include "navigation/path_request_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

using test::HandPath;
using Waypoint = MovementPath::Waypoint;

// The tolerance is absolute and per component, so it suits coordinates of the size used here, some
// tens of units. The label tells apart several checks made from one loop.
void ExpectNear(const vec3& actual, const vec3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// A corner: (0,0,0) -> (10,0,0) -> (10,0,10). Tangents: the first's is its
// outgoing vector (10,0,0); the middle one, between equal lengths, the mean
// (5,0,5); the tail's its incoming vector (0,0,10).
TEST(MovementPath, HermiteSegmentsMatchTheirHandValues) {
    HandPath path(nullptr);
    path.Lay({vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 10)});
    const Waypoint& w = *path.At(0);
    ExpectNear(w.tangent, vec3(10, 0, 0), "first tangent");
    ExpectNear(path.At(1)->tangent, vec3(5, 0, 5), "middle tangent");
    ExpectNear(path.At(2)->tangent, vec3(0, 0, 10), "tail tangent");
    // The two legs are 10 long each, so the sum is exact and needs no tolerance. No segment leaves
    // the tail, so its inverse length is a fixed constant and not one divided by a length.
    EXPECT_EQ(path.At(2)->distance, 20.0f);
    EXPECT_EQ(path.At(2)->inverseLength, MovementPath::kTailInverseLength);

    struct Row {
        float t;
        vec3 position;
        vec3 derivative;
    };
    // The middle row by hand, for ends p0, p1 and tangents m0, m1: position = p0/2 + m0/8 + p1/2 -
    // m1/8, so x = 1.25 + 5 - 0.625 = 5.625 and z = -0.625. The derivative is 1.5 (p1 - p0) - m0/4
    // - m1/4, so x = 15 - 2.5 - 1.25 = 11.25 and z = -1.25. The curve swings to negative z before
    // the corner.
    const Row rows[] = {
        {0.0f, vec3(0, 0, 0), vec3(10, 0, 0)},
        {0.5f, vec3(5.625f, 0, -0.625f), vec3(11.25f, 0, -1.25f)},
        {1.0f, vec3(10, 0, 0), vec3(5, 0, 5)},
    };
    for (const Row& row : rows) {
        ExpectNear(MovementPath::Evaluate(w, row.t), row.position, "position");
        ExpectNear(MovementPath::EvaluateDerivative(w, row.t), row.derivative, "derivative");
    }
    // Offset 5: t0 0.5 lands 5.625 along, corrected by -0.625 / 10.
    EXPECT_FLOAT_EQ(MovementPath::ParameterAt(w, 5.0f), 0.4375f);
    // Without a next waypoint: the position, no derivative.
    ExpectNear(MovementPath::Evaluate(*path.At(2), 0.5f), vec3(10, 0, 10), "tail");
    EXPECT_EQ(MovementPath::EvaluateDerivative(*path.At(2), 0.5f), vec3());
}

TEST(MovementPath, CoincidingWaypointsGiveFiniteTangentsAndPoints) {
    HandPath path(nullptr);
    // Three waypoints share one place, which gives two segments of length zero. A plain division
    // by their length would turn tangents and directions into infinities or NaN.
    path.Lay({vec3(0, 0, 0), vec3(5, 0, 0), vec3(5, 0, 0), vec3(5, 0, 0), vec3(5, 0, 7)});
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(IsFinite(path.At(i)->tangent)) << i;
    // The legs measure 5, 0, 0 and 7, so 12 is the whole path. Steps of 0.5 are exact in a float,
    // so the loop really visits 5, where three waypoints share one distance, and 12, the tail.
    for (float d = 0.0f; d <= 12.0f; d += 0.5f) {
        EXPECT_TRUE(IsFinite(path.GetPointAtDistance(d))) << d;
        EXPECT_TRUE(IsFinite(path.GetDirectionAtDistance(d))) << d;
    }
    vec3 nearest;
    // The query lies on the last leg, where x is 5 throughout. A tangent spoiled by the empty
    // segments before it would bend the curve away from that line.
    ASSERT_TRUE(path.GetNearestPoint(vec3(5, 0, 3), nearest));
    EXPECT_TRUE(IsFinite(nearest));
    EXPECT_NEAR(nearest.x, 5.0f, 1e-4f);
}

TEST(MovementPath, WaypointsNearAPositionFollowStraightAndHairpinPaths) {
    HandPath straight(nullptr);
    straight.Lay({vec3(0, 0, 0), vec3(10, 0, 0), vec3(20, 0, 0), vec3(30, 0, 0)});
    HandPath hairpin(nullptr);
    hairpin.Lay({vec3(0, 0, 0), vec3(20, 0, 0), vec3(20, 0, 2), vec3(0, 0, 2)});
    struct Row {
        const char* name;
        // A reference, so the table works on the two paths above without copying their waypoints
        // and must not outlive them.
        const HandPath& path;
        vec3 q;
        int start;  // -1 none
        float window;
        float minimum;
        int waypoint;
        float offset;
    };
    // A window of 0 means none. On the hairpin the point is 0.2 from the returning leg and 1.8
    // from the outgoing one: without a window the search from the first waypoint stays on the
    // outgoing leg, and a window of 50, longer than the 42 of the whole path, lets it reach the
    // returning leg at 20 - 5 = 15. The minimum of 25 rules out the segment from 10 to 20, yet the
    // place found is at distance 20, so the minimum selects a segment and does not bound the place
    // itself.
    const Row rows[] = {
        {"straight", straight, vec3(14, 0, 3), -1, 0.0f, 0.0f, 1, 4.0f},
        {"straight from the first", straight, vec3(24, 0, -1), 0, 0.0f, 0.0f, 2, 4.0f},
        {"straight behind the start", straight, vec3(4, 0, 0), 2, 0.0f, 0.0f, 0, 4.0f},
        {"past the end: the tail", straight, vec3(40, 0, 0), -1, 0.0f, 0.0f, 3, 0.0f},
        {"before the minimum", straight, vec3(14, 0, 3), -1, 0.0f, 25.0f, 2, 0.0f},
        {"hairpin without a window", hairpin, vec3(5, 0, 1.8f), 0, 0.0f, 0.0f, 0, 5.0f},
        {"hairpin within a window", hairpin, vec3(5, 0, 1.8f), 0, 50.0f, 0.0f, 2, 15.0f},
    };
    for (const Row& row : rows) {
        const Waypoint* start = row.start >= 0 ? row.path.At(row.start) : nullptr;
        const MovementPath::Place place = row.path.FindWaypointNearPosition(row.q, start, row.window, row.minimum);
        EXPECT_EQ(place.waypoint, row.path.At(row.waypoint)) << row.name;
        EXPECT_NEAR(place.offset, row.offset, 1e-4f) << row.name;
    }
    // The empty path has no place.
    HandPath empty(nullptr);
    EXPECT_EQ(empty.FindWaypointNearPosition(vec3(), nullptr, 10.0f, 0.0f).waypoint, nullptr);

    // An update finds the place from the current one.
    straight.UpdatePosition(vec3(14, 0, 3));
    // Distance is that of the waypoint plus the offset along its segment, 10 + 4 here and 20 + 7
    // below. The sideways z of the query adds nothing.
    EXPECT_EQ(straight.GetCurrent(), straight.At(1));
    EXPECT_FLOAT_EQ(straight.GetCurrentDistance(), 14.0f);
    straight.UpdatePosition(vec3(27, 0, 1));
    EXPECT_EQ(straight.GetCurrent(), straight.At(2));
    EXPECT_FLOAT_EQ(straight.GetCurrentDistance(), 27.0f);
}

TEST(MovementPath, PointsBeyondTheReadyFrontierAreOnlyClamped) {
    HandPath path(nullptr);
    // Ready up to (10,0,0); the waypoint after it is not yet final.
    path.Lay({vec3(0, 0, 0), vec3(10, 0, 0), vec3(20, 0, 0), vec3(30, 0, 0)}, 2);
    EXPECT_EQ(path.GetReadyFrontier(), path.At(1));
    EXPECT_FALSE(path.IsComplete());
    vec3 point;
    ASSERT_TRUE(path.TryGetPointAtDistance(5.0f, point));
    ExpectNear(point, vec3(5, 0, 0), "ready");
    // Asking for a ready point must not set up segments beyond the frontier, since the waypoints
    // there may still change.
    EXPECT_EQ(path.At(2)->segmentValid, 0);
    EXPECT_FALSE(path.TryGetPointAtDistance(25.0f, point));
    // The last ready segment, carried on.
    const Waypoint& last = *path.At(1);
    // Waypoint 1 lies at 10, so distance 25 is offset 15 on a segment only 10 long. The expected
    // point comes from the same two functions, so the check holds however they treat an offset
    // past the end.
    ExpectNear(path.GetPointAtDistance(25.0f), MovementPath::Evaluate(last, MovementPath::ParameterAt(last, 15.0f)),
               "clamped");
}

// Builds a path laid by hand and checks its trace.
TEST(MovementPath, TheTraceLinesCarryTheirValues) {
    test::NavGameWorld game;
    test::NavTraceLines trace;
    {
        // The inner scope destroys the path before the comparison, because the last expected line
        // is written by its destructor.
        HandPath path(nullptr);
        path.Lay({vec3(0, 0, 0), vec3(3, 0, 4)});
    }
    // The raw bits make the comparison exact: a value that differs only in its last bit, or a
    // negative zero, gives another text.
    const auto hex = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X ", bits);
        return std::string(text);
    };
    // Multiplying by the rounded inverse is not the same float operation as dividing by 5 and can
    // differ in the last bit, so the expected direction is formed by multiplication. The points
    // are a 3-4-5 triangle, which keeps the length itself exact.
    const float inverse = 1.0f / 5.0f;
    const std::string direction = "< " + hex(3.0f * inverse) + hex(0.0f) + hex(4.0f * inverse) + "> ";
    const std::vector<std::string> expected = {
        "Initialized Waypoint: " + hex(0.0f) + hex(5.0f) + hex(inverse) + direction + "< " + hex(3.0f) + hex(0.0f) +
            hex(4.0f) + "> \n",
        "Initialized Tail Waypoint: " + hex(5.0f) + hex(0.0f) + hex(1e9f) + direction + direction + "\n",
        "Aborting paths from MovementPath::~MovementPath \n",
    };
    // Comparing the whole list also catches an additional line or a changed order. The first line
    // ends with the full vector (3, 0, 4), while the tail's line carries the unit direction twice.
    EXPECT_EQ(trace.lines, expected);
}

TEST(MovementPath, TheFrontierOnlyMovesForward) {
    HandPath path(nullptr);
    path.Lay({vec3(0, 0, 0), vec3(10, 0, 0), vec3(20, 0, 0), vec3(30, 0, 0)}, 3);
    EXPECT_EQ(path.GetReadyFrontier(), path.At(2));
    struct Back : HandPath {
        using HandPath::AdvanceReadyFrontier;
    };
    // Waypoint 0 lies behind the frontier, so the call must change nothing. Moving back would
    // withdraw points that callers were already given as final.
    static_cast<Back&>(path).AdvanceReadyFrontier(path.At(0));
    EXPECT_EQ(path.GetReadyFrontier(), path.At(2));
    EXPECT_EQ(path.At(3)->distanceValid, 0);
    static_cast<Back&>(path).AdvanceReadyFrontier(path.At(3));
    EXPECT_EQ(path.GetReadyFrontier(), path.At(3));
    EXPECT_TRUE(path.IsComplete());
}

TEST(ReferencePath, OneWaypointIsCompleteAtOnceAndAsksForNothing) {
    HLGRoute* route = NewHLGRoute();
    // Both ends share one node and one position, so the segment yields a single waypoint. No world
    // exists in this test, so the patch handle refers to nothing and the path has to manage
    // without looking it up.
    route->PushBack(new HLGPathSegment{7, 0, 0, 3, 3, vec3(1, 0, 1), vec3(1, 0, 1), 0});
    ReferencePath path(nullptr, route, 5);
    EXPECT_EQ(path.GetWaypointCount(), 1);
    EXPECT_TRUE(path.IsComplete());
    EXPECT_EQ(path.GetNextToDetail(), nullptr);
    path.UpdatePosition(vec3(1, 0, 1));
    EXPECT_EQ(path.GetDetailRequests().Count(), 0u);
    EXPECT_EQ(path.GetCurrent(), path.GetFirst());
}

// ---- Over a generated level.

class ReferencePathTest : public test::PathRequestFixture {
protected:
    // Takes the high-level route of its request.
    struct RouteCatcher : PathResultListener {
        // Also marks a failed search as done, so that a wait on it ends. A null route afterwards
        // is what tells failure from success.
        void OnHLGResult(const HLGResult& result) override {
            done = true;
            if (result.success)
                route = result.TakeSegments();
        }
        HLGRoute* route = nullptr;
        bool done = false;
    };

    void SetUp() override {
        test::PathRequestFixture::SetUp();
        MakeWorld(2, 256.0f);
        Place(mover, CellCentre(0, 0, 3, 3));
        // The component belongs to the mover from here on: TearDown deletes only the mover. The
        // mover is placed first so that it already has a transform.
        ASSERT_TRUE(mover->AddComponent(navigation));
        ASSERT_TRUE(mover->AddMessageListener(&messages));
    }
    void TearDown() override {
        // The log is a member of the fixture and not owned by the mover, so it is taken off before
        // the mover is deleted. The mover in turn goes before the base class takes its level down.
        mover->RemoveMessageListener(&messages);
        delete mover;
        test::PathRequestFixture::TearDown();
    }
    static void Place(Entity* entity, const vec3& position) { test::MovementWorld::Place(entity, position); }

    // The patch handle and graph node under point.
    static HLGPathSegment Segment(const vec3& from, const vec3& to) {
        // Both nodes are looked up in the patch under the starting point, so both ends must lie in
        // that patch. A route across patches therefore needs a segment for each. A failed lookup
        // is reported but leaves the node at 0.
        Patch* patch = PatchAtPoint(from);
        uint32_t fromNode = 0;
        uint32_t toNode = 0;
        EXPECT_TRUE(patch->GetGraph()->FindNodeAtPoint(from, fromNode));
        EXPECT_TRUE(patch->GetGraph()->FindNodeAtPoint(to, toNode));
        return HLGPathSegment{patch->GetHandle(), 0, 0, int32_t(fromNode), int32_t(toNode), from, to, 0};
    }
    // The route holds pointers, and the segments in the list are temporaries that end with the
    // call, so each one is copied to the heap.
    static HLGRoute* Route(std::initializer_list<HLGPathSegment> segments) {
        HLGRoute* route = NewHLGRoute();
        for (const HLGPathSegment& segment : segments)
            route->PushBack(new HLGPathSegment(segment));
        return route;
    }

    Domain domain{Name::Intern("PathDomain")};
    Entity* mover = Entity::Create(Name::Intern("Walker"), &game.world, &domain);
    CoNavigation* navigation = new CoNavigation();
    test::MoveMessageLog messages;
};

TEST_F(ReferencePathTest, IdenticalNodesAndPatchChangesAreNotDetailed) {
    test::NavTraceLines trace;
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 10, 3);
    const vec3 c = CellCentre(0, 0, 40, 3);  // the second patch
    const vec3 e = CellCentre(0, 0, 70, 3);  // the third
    const vec3 f = CellCentre(0, 0, 80, 3);
    // Waypoints a, a (one node), b; c; e, f.
    ReferencePath path(navigation, Route({Segment(a, a), Segment(a, b), Segment(c, c), Segment(e, f)}), 1);
    // A segment whose ends coincide gives one waypoint and any other gives two: 1 + 2 + 1 + 2 = 6.
    ASSERT_EQ(path.GetWaypointCount(), 6);
    path.UpdatePosition(a);
    // a-a skipped, a-b detailed, c-e (patches differ) skipped, e-f detailed.
    const auto skipped = [&] {
        int n = 0;
        for (const std::string& line : trace.lines)
            n += line == "Skipping detail for identical nodes. \n";
        return n;
    };
    // Six waypoints leave five gaps. Two requests and two of these lines account for four, so one
    // gap is passed over without writing this line.
    EXPECT_EQ(skipped(), 2);
    ASSERT_EQ(path.GetDetailRequests().Count(), 2u);
    EXPECT_EQ(path.GetDetailRequests()[0].from->position, a);
    EXPECT_EQ(path.GetDetailRequests()[1].to->position, f);
    EXPECT_EQ(path.GetNextToDetail(), nullptr);
    // The frontier waits before the first outstanding request.
    EXPECT_EQ(path.GetReadyFrontier(), path.GetFirst());
    // Results arrive only while ticks run. The checks after it make sure that inserting detail
    // leaves both ends of the path where they were.
    ASSERT_TRUE(TickUntil([&] { return path.IsComplete(); }));
    EXPECT_EQ(path.GetLast()->position, f);
    EXPECT_EQ(path.GetFirst()->position, a);
}

TEST_F(ReferencePathTest, SmoothingKeepsOnlyThePointsAStraightWalkCannotReplace) {
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 28, 3);
    struct Row {
        float spacing;
        int32_t points;
        int32_t inserted;
    };
    // Within a span of sqrt(2048): nothing; 120 long: the middle point and
    // the middles of the halves still beyond the span.
    const Row rows[] = {{5.0f, 5, 0}, {15.0f, 9, 3}};
    // The span is about 45.25. Five points 5 apart are 20 long, so nothing is inserted. Nine
    // points 15 apart are 120 long: the middle at 60 goes in, each half of 60 is still too long
    // and gets its middle at 30 and 90, and the remaining quarters of 30 fit, which makes 3.
    for (const Row& row : rows) {
        ReferencePath path(navigation, Route({Segment(a, b)}), 1);
        path.UpdatePosition(a);
        ASSERT_EQ(path.GetDetailRequests().Count(), 1u);
        NavPathPoints* points = new NavPathPoints();
        points->graph = PatchAtPoint(a)->GetGraph();
        for (int32_t i = 0; i < row.points; ++i) {
            const vec3 p = a + vec3(row.spacing * float(i), 0, 0);
            uint32_t node = 0;
            points->graph->FindNodeAtPoint(p, node);
            points->points.PushBack(NavPathPoint{int32_t(node), p, int32_t(16384.0f * row.spacing * float(i))});
        }
        // The result is made by hand and handed straight to the path. It carries the id of the
        // outstanding request, which ties it to the gap it fills.
        NavResult result{&path, path.GetDetailRequests()[0].requestId, points, 1, 0, true};
        const int32_t before = path.GetWaypointCount();
        path.OnNavResult(result);
        EXPECT_EQ(path.GetWaypointCount() - before, row.inserted) << row.spacing;
        EXPECT_TRUE(path.IsComplete());
    }
}

TEST_F(ReferencePathTest, FailedOrRefusedDetailAbortsTheMoveAndDestroyingAPathAbortsItsRequests) {
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 20, 3);
    // Starts a move first, because a failed detail can only abort a move that is under way.
    navigation->PathToPoint(CellCentre(1, 1, 9, 9), -1.0f, -1.0f, true);
    {
        ReferencePath path(navigation, Route({Segment(a, b)}), 1);
        path.UpdatePosition(a);
        ASSERT_EQ(path.GetDetailRequests().Count(), 1u);
        path.OnNavResult(NavResult{&path, path.GetDetailRequests()[0].requestId, nullptr, 0, 0, false});
        EXPECT_EQ(messages.names, std::vector<std::string>({"OnMoveAbortedMessage"}));
        EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle);
    }
    // Destroyed with its request outstanding: nothing is delivered to it.
    test::NavTraceLines trace;
    {
        ReferencePath path(navigation, Route({Segment(a, b)}), 1);
        path.UpdatePosition(a);
    }
    EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "Aborting paths from MovementPath::~MovementPath \n"),
              trace.lines.end());
    // Nothing is asserted about these ticks. They give a request that survived its path the chance
    // to be delivered, which would call into a destroyed object.
    EndTick();
    EndTick();

    // A full queue refuses the request: the move ends at once.
    test::RecordingListener filler(&tick);
    PathRequestManager::SetQueueLimits(PathRequestManager::kReservedHLGRequests,
                                       PathRequestManager::kReservedNavRequests);
    // The assertion also ends the loop if a request is refused while the queue still reports room,
    // which would otherwise repeat forever.
    while (PathRequestManager::NavQueueRoom() > 0)
        ASSERT_GE(RequestPath(filler, a, b), 0);
    // The log still holds the abort from the first part, and the check below expects exactly one
    // message from the new move.
    messages.names.clear();
    navigation->PathToPoint(CellCentre(1, 1, 9, 9), -1.0f, -1.0f, true);
    ReferencePath refused(navigation, Route({Segment(a, b)}), 1);
    refused.UpdatePosition(a);
    EXPECT_EQ(refused.GetDetailRequests().Count(), 0u);
    EXPECT_EQ(messages.names, std::vector<std::string>({"OnMoveAbortedMessage"}));
    // The filler is a local listener with a queue full of requests, so they must be withdrawn
    // before it goes out of scope.
    PathRequestManager::AbortPaths(&filler);
}

// Walks the owner along the ready part of its path at a steady speed,
// standing in for the path following.
class WalkAlongAction : public NavCore::MovementAction {
public:
    explicit WalkAlongAction(MovementPath& path) : m_path(path) {}
    Status OnTick(float) override {
        // Only asks for the movement step. The position changes in ApplyMovement, after the state
        // machine has ticked.
        CoNavigation::Of(GetOwner()->GetEntity())->taskRequested = true;
        applyPending = 1;
        return InProgress;
    }
    Status OnThink(float) override { return InProgress; }
    void ApplyMovement(float dt) override {
        vec3 point;
        // At 80 units a second and steps of 0.1 this is 8 units ahead of the place the path last
        // recorded. If that point is not ready the unit stands still for the step and tries again
        // in the next one.
        const float wanted = m_path.GetCurrentDistance() + walkSpeed * dt;
        if (m_path.TryGetPointAtDistance(wanted, point))
            GetOwner()->GetEntity()->GetCoTransform()->SetAbsPosition(point);
    }
    float walkSpeed = 80.0f;

private:
    MovementPath& m_path;
};

TEST_F(ReferencePathTest, AUnitWalkingARealRouteFindsItDetailedAheadOnNavigableGround) {
    const vec3 start = CellCentre(0, 0, 3, 3);
    const vec3 goal = CellCentre(1, 1, 250, 250);
    RouteCatcher catcher;
    const int32_t id = RequestRoute(catcher, start, goal);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(TickUntil([&] { return catcher.done; }));
    ASSERT_NE(catcher.route, nullptr);

    navigation->PathToPoint(goal, -1.0f, -1.0f, true);
    navigation->GetStateMachine()->GetRootAction().AbortChildren();  // the walk below stands in for them
    ReferencePath path(navigation, catcher.route, id);
    navigation->SetPath(&path);
    // The requests are expected straight after the path is set, before any tick has run.
    ASSERT_GT(path.GetDetailRequests().Count(), 0u);
    navigation->GetStateMachine()->GetRootAction().AddChild(new WalkAlongAction(path));

    const auto arrived = [&] {
        return path.IsComplete() && (mover->GetCoTransform()->GetAbsPosition() - path.GetLast()->position).Length() < 0.5f;
    };
    float frontier = 0.0f;
    for (int step = 0; step < 400 && !arrived(); ++step) {
        navigation->Tick(0.1f);  // the goal, the path's position, its detail
        // Taken after the tick, which moved the path's position and sent the requests, so the
        // horizon is measured from the same place that they were. Finished requests are left out
        // because their start says nothing about how far ahead the path looks now.
        const float ahead = path.GetCurrentDistance() + ReferencePath::kDetailHorizon;
        for (const MovementPath::DetailRequest& request : path.GetDetailRequests())
            if (request.done == 0 && request.from != nullptr) {
                EXPECT_LT(request.from->distance, ahead);
            }
        // The order matters: this tick lets the walk request its movement step, the task below
        // then moves the unit, and EndTick closes the step. The new position reaches the path with
        // the next navigation tick.
        navigation->GetStateMachine()->Tick(0.1f);
        navigation->taskTimeStep = 0.1f;
        if (navigation->taskRequested)
            navigation->RunMovementTask();
        EndTick();
        EXPECT_GE(path.GetReadyFrontier()->distance, frontier);
        frontier = path.GetReadyFrontier()->distance;
    }
    EXPECT_TRUE(path.IsComplete());
    // The route has to outlive this line, as its segment count is the measure that detail was
    // really inserted.
    EXPECT_GT(path.GetWaypointCount(), int32_t(catcher.route->Count()));
    for (const Waypoint* w = path.GetFirst(); w != nullptr; w = w->next) {
        EXPECT_TRUE(IsNavigablePosition(w->position, 0.0f)) << w->distance;
        EXPECT_EQ(w->distanceValid, 1);
    }
    const vec3 reached = mover->GetCoTransform()->GetAbsPosition();
    EXPECT_LT((reached - goal).Length(), 2.0f);
    // The path is local while the navigation lives until TearDown, so the pointer is cleared
    // before the path is destroyed.
    navigation->SetPath(nullptr);
}

}  // namespace
}  // namespace Yx
