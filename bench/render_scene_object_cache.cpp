// The object caches: BM_PrepareForFrame culls every list of caches holding
// 10,000 or 50,000 placed instances (lists of 113 on a grid in front of the
// camera, over ten resident mesh sets) into a frame, with 0 or 12 occluder
// volumes that hide nothing (so every kernel runs) and 0 or 8 includer
// boxes that hold everything; items are instances, so the rate reads as
// instances per second. BM_BuildSlice times one Build call of a cache of
// 10,000 placements with the real time-stamp clock (a slice ends after
// 1/30 s); the counter "slices" is the calls a whole build took.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/scene/mesh_instance_list.h"
#include "render/scene/object_cache.h"
#include "render/scene/reserved_arena.h"
#include "render/scene/scene_frame.h"
#include "support/fixtures/render_scene_world.h"

namespace Yx {
namespace {

constexpr uint32_t kSets = 10;
constexpr uint32_t kRowLength = 113;

std::vector<ObjectMeshPlacement> g_placements;

bool ReadBenchPlacements(const RsRefBase& /*data*/, ObjectPlacementArrays& out) {
    out = ObjectPlacementArrays();
    out.meshes[0] = {reinterpret_cast<const uint8_t*>(g_placements.data()),
                     g_placements.size() * sizeof(ObjectMeshPlacement), uint32_t(g_placements.size())};
    return true;
}

// Built once and kept for the program's life.
struct CacheWorld {
    CacheWorld() {
        test::StartRenderSceneServices(1280, 720);
        SetObjectPlacementReader(&ReadBenchPlacements);
        for (uint32_t s = 0; s < kSets; ++s)
            sets.push_back(test::AddResidentMeshSet(3, 1.5f).Value());
        // The data handle: any resident row (the reader ignores it).
        data = RsRefBase(sets[0]);
        SceneCamera camera;
        camera.SetPerspective(60.0f, 1280, 720, 1.0f, 5000.0f);
        view.SetFromCamera(camera);
        for (uint32_t k = 0; k < 12; ++k) {
            OccluderVolume volume;
            for (Plane& plane : volume.planes)
                plane = Plane{view.forward, 1000.0f + float(k)};
            occluders.push_back(volume);
        }
        for (Box3& box : includers)
            box = Box3(vec3{-1e5f, -1e5f, -1e5f}, vec3{1e5f, 1e5f, 1e5f});
    }

    // count placements, rows of 113 across the view, one row every 4 units.
    void Place(uint32_t count) {
        g_placements.clear();
        for (uint32_t i = 0; i < count; ++i) {
            const vec3 at = view.forward * (10.0f + float(i / kRowLength) * 4.0f) +
                            view.right * (float(i % kRowLength) - 56.0f);
            ObjectMeshPlacement p{};
            p.position[0] = at.x;
            p.position[1] = at.y;
            p.position[2] = at.z;
            p.orientation[3] = 1.0f;
            p.scale = 1.0f;
            p.flags = 1;
            p.meshSet = sets[i % kSets];
            g_placements.push_back(p);
        }
    }

    std::vector<uint32_t> sets;
    RsRefBase data;
    SceneView view;
    std::vector<OccluderVolume> occluders;
    Box3 includers[8];
};

CacheWorld& World() {
    static CacheWorld world;
    return world;
}

struct CacheRelease {
    void operator()(SceneGraph::ObjectCache* cache) const { cache->Release(); }
};

void BM_PrepareForFrame(benchmark::State& state) {
    CacheWorld& world = World();
    const auto count = uint32_t(state.range(0));
    world.Place(count);
    SceneGraph::ObjectCache::SetBuildClock([] { return 0.0; });
    std::unique_ptr<SceneGraph::ObjectCache, CacheRelease> cache(new SceneGraph::ObjectCache({0, 0}, {0, 0, 0}, world.data));
    cache->Build();
    SceneGraph::ObjectCache::SetBuildClock(nullptr);
    SceneFrame frame;
    frame.viewA = world.view;
    frame.viewB = world.view;
    uint64_t bytes = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.Reset();
        if (state.range(1) != 0)
            for (const OccluderVolume& volume : world.occluders)
                frame.occluderPlanes.PushBack(volume);
        if (state.range(2) != 0) {
            frame.includerBoxes = world.includers;
            frame.includerCount = 8;
        }
        state.ResumeTiming();
        cache->CullLists(frame, frame.viewB);
        cache->ReleaseHidden(frame);
        bytes += frame.Arena() != nullptr ? frame.Arena()->Offset() : 0;
        ++frames;
    }
    state.counters["lists"] = double(cache->MeshLists().Count());
    state.counters["snapshots"] = double(frame.staticMeshes.Count());
    state.counters["arena_bytes"] = double(bytes) / double(frames > 0 ? frames : 1);
    state.SetItemsProcessed(frames * int64_t(count));
    frame.Reset();
}
BENCHMARK(BM_PrepareForFrame)
    ->ArgsProduct({{10000, 50000}, {0, 1}, {0, 1}})
    ->ArgNames({"instances", "occluders", "includers"})
    ->Unit(benchmark::kMicrosecond);

void BM_BuildSlice(benchmark::State& state) {
    CacheWorld& world = World();
    world.Place(10000);
    int64_t slices = 0;
    int64_t builds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SceneGraph::ObjectCache, CacheRelease> cache(
            new SceneGraph::ObjectCache({0, 0}, {0, 0, 0}, world.data));
        state.ResumeTiming();
        bool done = false;
        while (!done) {
            done = cache->Build();
            ++slices;
        }
        ++builds;
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.counters["slices"] = double(slices) / double(builds > 0 ? builds : 1);
    state.counters["s_per_slice"] = benchmark::Counter(double(slices), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
    state.SetItemsProcessed(builds * 10000);
}
BENCHMARK(BM_BuildSlice)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
