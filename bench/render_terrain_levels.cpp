// The terrain renderer's frame work with its prebuilt levels only: the
// window moves (UpdateFrame) and the submission of the snapshots
// (SubmitLevels) of a 768-unit terrain (static levels 3 to 5) over 64 × 64
// terrain tiles of resident macro tiles, the focus moving along a line (a
// steady walk, one level tile crossed every 64 frames) and teleporting
// between two far points every frame, in microseconds per frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "render/terrain/quad_tile_data.h"
#include "render/terrain/terrain_renderer.h"
#include "resources/rs_instance_mgr.h"
#include "support/fixtures/render_scene_world.h"

namespace {

using namespace Yx;

struct Terrain {
    std::unique_ptr<TerrainRenderer> renderer;
    std::unique_ptr<SceneFrame> frame;

    Terrain() {
        static const bool started = [] {
            test::StartRenderSceneServices(64, 64);
            return true;
        }();
        (void)started;
        TerrainLevelDesc level;
        level.tileSize = 768;
        level.heightScale = 400;
        level.xMin = level.zMin = -32;
        level.xMax = level.zMax = 31;
        Rs_Descriptor& descriptor = QuadTileData::StaticRsDescriptor();
        for (int32_t k = 1; k < 4; ++k) {
            const int32_t side = 64 >> k;
            for (int32_t i = 0; i < side * side; ++i) {
                void* record = descriptor.manager->CreateObject(descriptor);
                level.quadTileLevels[k].push_back(
                    RsRefBase(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&descriptor, record)))));
            }
        }
        renderer = std::make_unique<TerrainRenderer>();
        renderer->SetTileQuery([](int32_t x, int32_t z) { return x >= -32 && x < 32 && z >= -32 && z < 32; });
        renderer->SetUp(level);
        frame = std::make_unique<SceneFrame>();
        Matrix44 box;
        box.m[0][0] = -1e-5f;
        box.m[1][1] = box.m[2][2] = 1e-5f;
        box.m[3][2] = 0.5f;
        frame->viewA.matrices[SceneView::kWorldToProjection] = box;
        frame->viewA.farDistance = 20000.0f;
    }
    void Frame(const vec3& focus) {
        frame->Reset();
        frame->playerEntityPosition = focus;
        frame->viewA.position = focus;
        renderer->UpdateFrame(*frame);
        renderer->Submit(nullptr, *frame);
    }
};

void BM_TerrainFrameWalking(benchmark::State& state) {
    Terrain terrain;
    float x = -8000.0f;
    for (auto _ : state) {
        x = x > 8000.0f ? -8000.0f : x + 16.0f;
        terrain.Frame(vec3(x, 0.0f, 100.0f));
    }
    state.counters["us/frame"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["snapshots"] = double(terrain.frame->decals.Count());
}

void BM_TerrainFrameTeleporting(benchmark::State& state) {
    Terrain terrain;
    bool east = false;
    for (auto _ : state) {
        east = !east;
        terrain.Frame(vec3(east ? 9000.0f : -9000.0f, 0.0f, east ? 9000.0f : -9000.0f));
    }
    state.counters["us/frame"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_TerrainFrameWalking);
BENCHMARK(BM_TerrainFrameTeleporting);
