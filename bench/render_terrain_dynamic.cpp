// The terrain renderer's run-time level on a level of 6 × 6 resident
// 512-unit tiles, with and without a prebuilt twin, over the validating
// device with its call recording off: the render thread's work of a frame
// (UpdateFrame, the levels' submission and the dynamic snapshots'
// preparation) with the camera moving along a line at walking speed (1.5
// units a frame) and at vehicle speed (15), in microseconds a frame with
// the sub-tiles refilled, the snapshots and the device calls a frame; then
// a teleport and a device reset, which rebuild every visible sub-tile at
// once, in milliseconds a frame beside the floor measured in the same run:
// TileVertexBuilder::Build alone over the same sub-tiles and levels of
// detail (the level's overhead is the difference).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_level_dynamic.h"
#include "render/terrain/terrain_renderer.h"
#include "render/terrain/tile_geometry.h"
#include "render/terrain/tile_snapshots.h"
#include "resources/rs_system.h"
#include "support/fixtures/terrain_tile_world.h"

namespace {

using namespace Yx;
using Clock = std::chrono::steady_clock;

constexpr int32_t kSide = 6;

// The manager on a validating device for the whole program, taken down in
// reverse at exit: the terrain's buffers released through the manager
// before the device counts what is still alive.
struct DeviceScene {
    DeviceScene() {
        Rs_Init();
        gfx::PresentParams params;
        params.backBufferWidth = params.backBufferHeight = 64;
        params.windowed = true;
        device = gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
        int32_t width = 64, height = 64;
        GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
        RenderResidency::Create();
        SceneFrame::InitArenaPool();
    }
    ~DeviceScene() {
        SceneFrame::FreeArenaPool();
        RenderResidency::Destroy();
        GraphicsManager::Get()->FlushDeferredReleases();
        GraphicsManager::Destroy();
        device.reset();
        Rs_Shutdown();
    }
    DeviceScene(const DeviceScene&) = delete;
    DeviceScene& operator=(const DeviceScene&) = delete;

    std::unique_ptr<gfx::ValidatingDevice> device;
};

gfx::ValidatingDevice* Device() {
    static DeviceScene scene;
    return scene.device.get();
}

const test::TerrainTileWorld& World(bool twin) {
    Device();
    static const test::TerrainTileWorld plain(kSide, 512, false);
    static const test::TerrainTileWorld twinned(kSide, 512, true);
    return twin ? twinned : plain;
}

struct Terrain {
    const test::TerrainTileWorld& world;
    std::unique_ptr<TerrainRenderer> renderer = std::make_unique<TerrainRenderer>();
    std::unique_ptr<SceneFrame> frame = std::make_unique<SceneFrame>();

    explicit Terrain(bool twin) : world(World(twin)) {
        renderer->SetTileSource([this](int32_t x, int32_t z) { return world.At(x, z); });
        renderer->SetUp(world.level);
        // A view box of ±100000 units around the origin: every tile is in
        // view.
        Matrix44 box;
        box.m[0][0] = -1e-5f;
        box.m[1][1] = box.m[2][2] = 1e-5f;
        box.m[3][2] = 0.5f;
        frame->viewA.matrices[SceneView::kWorldToProjection] = box;
        frame->viewA.farDistance = 1e6f;
    }
    void Frame(const vec3& at) {
        frame->Reset();
        frame->playerEntityPosition = at;
        frame->viewA.position = at;
        renderer->UpdateFrame(*frame);
        renderer->Submit(nullptr, *frame);
        TerrainRenderer::PrepareSnapshots(*frame);
    }
    uint64_t Calls() const { return Device()->CurrentFrameCounters().calls; }
};

void PerFrame(benchmark::State& state, double total, const char* name, double scale) {
    state.counters[name] = total * scale / double(state.iterations() > 0 ? state.iterations() : 1);
}

// Along z at x = 1400 (tile column 2), between z = 600 and 2500: the
// window moves between centre rows 1 to 4.
void BM_DynamicTerrainMoving(benchmark::State& state) {
    Terrain terrain(state.range(0) != 0);
    const float speed = float(state.range(1)) / 10.0f;
    float z = 600.0f;
    terrain.Frame(vec3(1400.0f, 0.0f, z));
    double fills = 0.0, snapshots = 0.0, calls = 0.0;
    for (auto _ : state) {
        z = z > 2500.0f ? 600.0f : z + speed;
        const uint64_t before = terrain.Calls();
        terrain.Frame(vec3(1400.0f, 0.0f, z));
        calls += double(terrain.Calls() - before);
        fills += terrain.renderer->fillsThisFrame;
        snapshots += terrain.frame->terrainTiles.Count() + terrain.frame->nearTiles.Count();
    }
    state.counters["us/frame"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    PerFrame(state, fills, "refills/frame", 1.0);
    PerFrame(state, snapshots, "snapshots/frame", 1.0);
    PerFrame(state, calls, "device calls/frame", 1.0);
}

// The sub-tiles the last frame drew, with their heights and levels.
struct FloorJob {
    int32_t x0, z0, lod;
    TileHeightSource source;
};

std::vector<FloorJob> FloorJobs(Terrain& terrain) {
    std::vector<FloorJob> jobs;
    for (RenderSnapshot* snapshot : terrain.frame->terrainTiles) {
        const auto& dynamic = *static_cast<QuadTileDynamicSnapshot*>(snapshot);
        const QuadSubTile& sub = *dynamic.subTile;
        const QuadDynamicTile& tile = *sub.tile;
        const Heightfield* heights = tile.heightfield.GetIfResident();
        const RndTileData* data = tile.renderTileData.GetIfResident();
        if (heights != nullptr && data != nullptr)
            jobs.push_back({sub.xOffset, sub.zOffset, dynamic.lod, TileHeightSource::Of(heights->samples, heights->side, *data)});
    }
    return jobs;
}

// Milliseconds of TileVertexBuilder::Build over jobs, the best of five.
double FloorMs(const std::vector<FloorJob>& jobs, float heightScale) {
    TileVertexBuilder builder;
    std::vector<QuadTerrainVertex> out(size_t(SubTileVertexCount(0)));
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point start = Clock::now();
        for (const FloorJob& job : jobs) {
            uint16_t minimum = 65535, maximum = 0;
            builder.Build(job.x0, job.z0, job.source, heightScale, job.lod, out.data(), minimum, maximum);
            benchmark::DoNotOptimize(out.data());
        }
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Every visible sub-tile rebuilt in one frame: range(1) 0 teleports
// between two far corners of the level, 1 resets the device in place.
void BM_DynamicTerrainRebuildAll(benchmark::State& state) {
    Terrain terrain(state.range(0) != 0);
    const bool reset = state.range(1) != 0;
    const vec3 a(700.0f, 0.0f, 700.0f), b(2300.0f, 0.0f, 2300.0f);
    terrain.Frame(a);
    bool atA = true;
    double ms = 0.0, fills = 0.0;
    for (auto _ : state) {
        if (reset)
            terrain.renderer->InvalidateGeometry();
        else
            atA = !atA;
        const Clock::time_point start = Clock::now();
        terrain.Frame(atA ? a : b);
        ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        fills += terrain.renderer->fillsThisFrame;
    }
    const double frameMs = ms / double(state.iterations() > 0 ? state.iterations() : 1);
    const double floor = FloorMs(FloorJobs(terrain), terrain.renderer->HeightScale());
    state.counters["ms/frame"] = frameMs;
    state.counters["floor ms"] = floor;
    state.counters["ratio"] = floor > 0.0 ? frameMs / floor : 0.0;
    PerFrame(state, fills, "refills/frame", 1.0);
}

}  // namespace

// (twin, tenths of a unit a frame)
BENCHMARK(BM_DynamicTerrainMoving)->Args({0, 15})->Args({0, 150})->Args({1, 15})->Args({1, 150});
// (twin, device reset)
BENCHMARK(BM_DynamicTerrainRebuildAll)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});
