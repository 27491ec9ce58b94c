// The route guide over serpentine graphs of 100, 1,000 and 10,000 segments
// (polylines of ten segments, each joined to the next at a junction): the
// nearest-segment look-up, a player walking its route to the goal at the
// far end (the per-tick cost the guide is built for), and a player standing
// just past a route waypoint, whose route is searched again every tick.
// Beside them, the floor: the same point-to-segment distances in a plain
// loop over a flat array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/math_util.h"
#include "navigation/navigation_system.h"

namespace {

using namespace Yx;

constexpr uint32_t kSegmentsPerPolyline = 10;
constexpr float kStep = 100.0f;

std::unique_ptr<NavigationSystemGraph> Serpentine(uint32_t segments) {
    auto g = std::make_unique<NavigationSystemGraph>();
    const uint32_t polylines = std::max(1u, segments / kSegmentsPerPolyline);
    for (uint32_t p = 0; p < polylines; ++p) {
        Array<NavSystemNode> polyline;
        for (uint32_t i = 0; i <= kSegmentsPerPolyline; ++i) {
            // Even rows run east, odd rows west, so each ends where the next starts.
            const float x = (p % 2 == 0 ? float(i) : float(kSegmentsPerPolyline - i)) * kStep;
            NavSystemNode node;
            node.position = vec3(x, 0.0f, float(p) * kStep);
            if (i < kSegmentsPerPolyline) {
                node.direction = vec3(p % 2 == 0 ? 1.0f : -1.0f, 0.0f, 0.0f);
                node.length = kStep;
            }
            polyline.PushBack(node);
        }
        g->segments.PushBack(polyline);
    }
    g->maxSegmentLength = kSegmentsPerPolyline + 1;
    // Each polyline's last waypoint meets the next one's first by a rung.
    for (uint32_t p = 0; p + 1 < polylines; ++p) {
        Array<NavSystemNode> rung;
        NavSystemNode a = g->segments[p][kSegmentsPerPolyline];
        a.direction = vec3(0, 0, 1);
        a.length = kStep;
        a.junction = -1;
        NavSystemNode b = g->segments[p + 1][0];
        b.junction = -1;
        rung.PushBack(a);
        rung.PushBack(b);
        g->segments.PushBack(rung);
    }
    const uint32_t rungs = polylines - 1;
    for (uint32_t r = 0; r < rungs; ++r) {
        const uint32_t rung = polylines + r;
        for (auto [id, other] : {std::pair{NavigationSystemGraph::MakeNodeId(r, kSegmentsPerPolyline),
                                           NavigationSystemGraph::MakeNodeId(rung, 0)},
                                 std::pair{NavigationSystemGraph::MakeNodeId(rung, 1),
                                           NavigationSystemGraph::MakeNodeId(r + 1, 0)}}) {
            Array<int32_t> junction;
            junction.PushBack(id);
            junction.PushBack(other);
            g->segments[uint32_t(id) >> 16][uint32_t(id) & 0xFFFF].junction = int32_t(g->junctions.Count());
            g->segments[uint32_t(other) >> 16][uint32_t(other) & 0xFFFF].junction = int32_t(g->junctions.Count());
            g->junctions.PushBack(junction);
        }
    }
    return g;
}

vec3 Far(uint32_t segments) {
    const uint32_t polylines = std::max(1u, segments / kSegmentsPerPolyline);
    const float x = (polylines - 1) % 2 == 0 ? kSegmentsPerPolyline * kStep - 10.0f : 10.0f;
    return vec3(x, 0.0f, float(polylines - 1) * kStep);
}

void BM_FindNearestSegment(benchmark::State& state) {
    const auto graph = Serpentine(uint32_t(state.range(0)));
    NavigationSystem guide(graph.get());
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(guide.FindNearestSegment(vec3(x, 0.0f, 37.0f)));
        x = x > 900.0f ? 0.0f : x + 13.0f;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindNearestSegment)->Arg(100)->Arg(1000)->Arg(10000);

// The same squared distances, in a plain loop over the segments' starts,
// directions and lengths: the look-up's floor.
void BM_NearestSegmentFloor(benchmark::State& state) {
    const auto graph = Serpentine(uint32_t(state.range(0)));
    struct Segment {
        vec3 start, direction;
        float length;
    };
    std::vector<Segment> flat;
    for (const Array<NavSystemNode>& polyline : graph->segments)
        for (uint32_t j = 0; j + 1 < polyline.Count(); ++j)
            flat.push_back({polyline[j].position, polyline[j].direction, polyline[j].length});
    float x = 0.0f;
    for (auto _ : state) {
        const vec3 point(x, 0.0f, 37.0f);
        float best = 1e9f;
        size_t result = 0;
        for (size_t i = 0; i < flat.size(); ++i) {
            const vec3 offset = point - flat[i].start;
            const float t = Clamp(vec3::Dot(flat[i].direction, offset), 0.0f, flat[i].length);
            const float d = (offset - flat[i].direction * t).LengthSquared();
            if (d < best) {
                best = d;
                result = i;
            }
        }
        benchmark::DoNotOptimize(result);
        x = x > 900.0f ? 0.0f : x + 13.0f;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NearestSegmentFloor)->Arg(100)->Arg(1000)->Arg(10000);

// One tick: the player a metre further along its route.
void BM_UpdatePlayerWalking(benchmark::State& state) {
    const uint32_t segments = uint32_t(state.range(0));
    const auto graph = Serpentine(segments);
    NavigationSystem guide(graph.get());
    guide.SetGoal(Far(segments));
    float x = -5.0f;
    for (auto _ : state) {
        guide.UpdatePlayer(0, vec3(x, 0.0f, 0.0f));
        x = x > 990.0f ? -5.0f : x + 1.0f;
    }
    state.counters["searches"] = double(guide.SearchCount());
}
BENCHMARK(BM_UpdatePlayerWalking)->Arg(100)->Arg(1000)->Arg(10000);

// One tick of a player standing just past its route's first waypoint.
void BM_UpdatePlayerStandingPast(benchmark::State& state) {
    const uint32_t segments = uint32_t(state.range(0));
    const auto graph = Serpentine(segments);
    NavigationSystem guide(graph.get());
    guide.SetGoal(Far(segments));
    for (auto _ : state)
        guide.UpdatePlayer(0, vec3(5.0f, 0.0f, 0.0f));
    state.counters["searches"] = double(guide.SearchCount());
}
BENCHMARK(BM_UpdatePlayerStandingPast)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
