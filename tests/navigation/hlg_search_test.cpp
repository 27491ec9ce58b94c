#include "navigation/hlg_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "navigation/high_level_graph.h"
#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "navigation/terrain_graph_cost_modifier.h"
#include "path_request_fixtures.h"

namespace Yx {
namespace {

using test::RecordingListener;
using test::SeenResult;

constexpr float kRouteGround = 100.0f;

class HLGSearchTest : public test::PathRequestFixture {
protected:
    // The route of one request, run to its result.
    SeenResult Route(const vec3& start, const vec3& goal, float width = 0.0f, float comfort = 0.0f) {
        RecordingListener listener(&tick);
        EXPECT_GT(RequestRoute(listener, start, goal, width, comfort), 0);
        EXPECT_TRUE(TickUntil([&] { return !listener.results.empty(); }));
        return listener.results.empty() ? SeenResult() : listener.results[0];
    }
    // The portal of patch's entrance into next, and its twin's.
    static std::pair<HLGPortal*, HLGPortal*> PortalsBetween(const Patch& patch, const Patch& next) {
        for (uint32_t i = 0; i < patch.EntranceCount(); ++i) {
            HLGPortal* portal = patch.EntrancePortal(i);
            if (portal != nullptr && portal->neighbour == next.GetHandle())
                return {portal, HighLevelGraph::ResolvePortal(patch.EntranceNode(i)->twin)};
        }
        return {nullptr, nullptr};
    }
    // The row of a terrain graph node.
    static int32_t Row(int32_t node) { return node / 32; }
};

TEST_F(HLGSearchTest, OnePatchWithADirectPathGivesOneSegmentAtTheDirectCost) {
    MakeWorld();
    const vec3 start = CellCentre(0, 0, 3, 3, 300.0f);
    const vec3 goal = CellCentre(0, 0, 20, 9);
    const SeenResult r = Route(start, goal);
    ASSERT_TRUE(r.success);
    ASSERT_EQ(r.segments.size(), 1u);
    const HLGPathSegment& s = r.segments[0];
    EXPECT_EQ(s.patchHandle, At(0, 0)->GridPatch(0, 0)->GetHandle());
    EXPECT_EQ(s.fromEntrance, kHLGStartNodeHandle);
    EXPECT_EQ(s.toEntrance, kHLGGoalNodeHandle);
    EXPECT_EQ(s.cost, (17 + 6) * 16384);
    EXPECT_EQ(r.cost, s.cost);
    EXPECT_EQ(s.fromNode, 3 * 32 + 3);
    EXPECT_EQ(s.toNode, 9 * 32 + 20);
    // The ends keep their x and z, their heights come from the surface.
    EXPECT_EQ(s.from.x, start.x);
    EXPECT_NEAR(s.from.y, kRouteGround, 0.01f);
    EXPECT_EQ(s.to.z, goal.z);
}

TEST_F(HLGSearchTest, ThreePatchesGiveThreeSegmentsChainedAcrossTheirPortals) {
    MakeWorld();
    const vec3 start = CellCentre(0, 0, 3, 5, 300.0f);
    const vec3 goal = CellCentre(1, 0, 20, 5);
    const SeenResult r = Route(start, goal);
    ASSERT_TRUE(r.success);
    ASSERT_EQ(r.segments.size(), 3u);
    EXPECT_EQ(r.segments[0].patchHandle, At(0, 0)->GridPatch(0, 0)->GetHandle());
    EXPECT_EQ(r.segments[1].patchHandle, At(0, 0)->GridPatch(1, 0)->GetHandle());
    EXPECT_EQ(r.segments[2].patchHandle, At(1, 0)->GridPatch(0, 0)->GetHandle());
    EXPECT_EQ(r.segments[0].from.x, start.x);
    EXPECT_NEAR(r.segments[0].from.y, kRouteGround, 0.01f);
    int64_t sum = 0;
    for (size_t k = 0; k < r.segments.size(); ++k) {
        sum += r.segments[k].cost;
        if (k == 0)
            continue;
        // Each crossing: the twin entrance, one cell apart.
        const HLGNode* out = HighLevelGraph::ResolveNode(r.segments[k - 1].toEntrance);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->twin, r.segments[k].fromEntrance);
        EXPECT_NEAR(r.segments[k].from.x - r.segments[k - 1].to.x, 1.0f, 1e-4f);
        EXPECT_EQ(r.segments[k].from.z, r.segments[k - 1].to.z);
    }
    // The segments' costs and the two crossings into the twins.
    EXPECT_EQ(sum + 2 * Patch::kTwinCrossingCost, r.cost);
    // Straightened: the crossings lie on the row of both ends.
    EXPECT_EQ(Row(r.segments[0].toNode), 5);
    EXPECT_EQ(Row(r.segments[1].toNode), 5);
}

TEST_F(HLGSearchTest, PortalsOfKinds8And9AndDegeneratePortalsAreNeverStraightenedThrough) {
    MakeWorld();
    const vec3 start = CellCentre(0, 0, 3, 5);
    const vec3 goal = CellCentre(1, 0, 20, 5);
    const Patch& first = *At(0, 0)->GridPatch(0, 0);
    const Patch& second = *At(0, 0)->GridPatch(1, 0);
    const struct {
        const char* what;
        void (*change)(HLGPortal&);
    } cases[] = {
        {"kind 8", [](HLGPortal& p) { p.kind = 8; }},
        {"kind 9", [](HLGPortal& p) { p.kind = 9; }},
        // Shorter than 0.00001: no direction, no crossing parameter.
        {"no length", [](HLGPortal& p) { p.b = p.a + vec3(0, 0, 0.000001f); }},
    };
    const auto [out, in] = PortalsBetween(first, second);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    const HLGPortal keptOut = *out;
    const HLGPortal keptIn = *in;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(*out);
        c.change(*in);
        const SeenResult r = Route(start, goal);
        ASSERT_EQ(r.segments.size(), 3u);
        // The first crossing stays at its entrance's own node.
        EXPECT_EQ(r.segments[0].toNode, HighLevelGraph::ResolveNode(r.segments[0].toEntrance)->graphNode);
        EXPECT_NE(Row(r.segments[0].toNode), 5);
        *out = keptOut;
        *in = keptIn;
    }
}

TEST_F(HLGSearchTest, SevenCollinearPortalsAreStraightenedInPiecesOfAtMostFive) {
    // Eight patches in a row; every portal's default crossing is on row
    // 15, the ends on row 5. The first run takes portals 1 to 5 onto the
    // line towards portal 6's default crossing; the later runs pull them
    // back towards the ends' row, five portals at a time, so they never
    // all reach it.
    MakeWorld(2, 128.0f);
    const vec3 start = CellCentre(0, 0, 3, 5);
    const vec3 goal = CellCentre(1, 0, 124, 5);
    const SeenResult r = Route(start, goal);
    ASSERT_TRUE(r.success);
    ASSERT_EQ(r.segments.size(), 8u);
    std::vector<int32_t> rows;
    for (size_t k = 0; k + 1 < r.segments.size(); ++k) {
        rows.push_back(Row(r.segments[k].toNode));
        EXPECT_EQ(Row(r.segments[k + 1].fromNode), rows.back());
        EXPECT_EQ(Row(HighLevelGraph::ResolveNode(r.segments[k].toEntrance)->graphNode), 15);
    }
    EXPECT_EQ(rows, (std::vector<int32_t>{7, 8, 7, 7, 6, 6, 5}));
}

TEST_F(HLGSearchTest, ACrossingMovesOnlyWhereItsNodesCostNoMore) {
    // A block beside the straight line's crossing of the first portal: the
    // cells near it cost a unit that keeps 8 away more.
    worldgen::LevelDescription level = test::NavTileLevel("Crossing", 2, 64.0f);
    level.pathTiles.blocked.push_back({0, 0, 27, 3, 29, 7});
    MakeWorld(level);
    const vec3 start = CellCentre(0, 0, 3, 5);
    const vec3 goal = CellCentre(1, 0, 20, 5);
    const SeenResult plain = Route(start, goal);
    const SeenResult wary = Route(start, goal, 0.0f, 8.0f);
    ASSERT_EQ(plain.segments.size(), 3u);
    ASSERT_EQ(wary.segments.size(), 3u);
    // Without the penalty the crossing moves all the way to the line.
    EXPECT_EQ(Row(plain.segments[0].toNode), 5);
    // With it, only as far as nodes that cost nothing (as the default does).
    const HLGNode* out = HighLevelGraph::ResolveNode(wary.segments[0].toEntrance);
    const int32_t row = Row(wary.segments[0].toNode);
    EXPECT_GT(row, 5);
    EXPECT_LE(row, Row(out->graphNode));
    const TerrainGraph& graph = At(0, 0)->GridPatch(0, 0)->Graph();
    const TerrainGraphCostModifier wish(0.0f, 8.0f);
    int32_t cost = -1;
    ASSERT_TRUE(wish.RateNode(graph, uint32_t(wary.segments[0].toNode), cost));
    EXPECT_EQ(cost, 0);
    ASSERT_TRUE(wish.RateNode(graph, uint32_t(wary.segments[0].toNode - 32), cost));
    EXPECT_GT(cost, 0);
}

}  // namespace
}  // namespace Yx
