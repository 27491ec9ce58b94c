// The scene frame's hot paths: GetParticleData for 10,000 snapshots over 500
// distinct particle resources beside a std::unordered_map of heap copies
// (the peer); one dynamic-vertex-ring slice; applying 10,000 tile-entry
// commands over 256 tiles with the budget off; and building, resetting and
// destroying a frame that places 5,000 snapshot records in its arena (the
// arena bytes reported).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "render/device/graphics_manager.h"
#include "render/device/vertex_buffer.h"
#include "render/particles/data/particle_system_data.h"
#include "render/scene/render_snapshot.h"
#include "render/scene/scene_commands.h"
#include "render/scene/scene_frame.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

// Each benchmark times one path through a scene frame or scene graph. Both particle lookups walk
// the same handle order from a shared World(), so their times compare directly. World() also runs
// the resource and arena-pool setup that BM_FrameBuildAndReset needs. The tile-entry benchmark
// instead creates its own graphics manager and scene, and the ring benchmark its own buffer and
// frame.
constexpr uint32_t kResources = 500;
constexpr uint32_t kLookups = 10000;

// Built once and kept for the program's life.
struct ParticleWorld {
    ParticleWorld() {
        Rs_Init();
        SceneFrame::InitArenaPool();
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        for (uint32_t i = 0; i < kResources; ++i) {
            data.push_back(std::make_unique<ParticleSystemData>());
            data.back()->fogAmount = float(i);
            // The row is given a raw pointer into data. Growing the vector moves only the
            // unique_ptrs, so the registered address stays good for as long as data does.
            const int32_t row = rows->AddInstance(&ParticleSystemData::StaticRsDescriptor(), data.back().get());
            handles.push_back(RsRefFromRow(uint32_t(row)));
        }
        // Snapshots meet their resources in a scattered order.
        uint32_t draw = 12345;
        for (uint32_t i = 0; i < kLookups; ++i) {
            // The unsigned arithmetic wraps modulo 2^32, and the fixed seed repeats the same order
            // on every run. The low bits of such a generator cycle quickly, so the shift drops
            // eight of them. The first draw is 87628868, which shifted gives 342300 and picks
            // handles[300].
            draw = draw * 1664525u + 1013904223u;
            order.push_back(handles[(draw >> 8) % kResources]);
        }
    }
    std::vector<std::unique_ptr<ParticleSystemData>> data;
    std::vector<uint32_t> handles;
    std::vector<uint32_t> order;
};

// The static is built on the first call, so benchmarks call this before their loop to keep the
// setup untimed.
ParticleWorld& World() {
    static ParticleWorld world;
    return world;
}

void BM_GetParticleData(benchmark::State& state) {
    const ParticleWorld& world = World();
    for (auto _ : state) {
        // A fresh frame per iteration makes the first lookup of each resource part of every
        // measurement, as the peer's fresh map does.
        SceneFrame frame;
        for (uint32_t handle : world.order)
            benchmark::DoNotOptimize(frame.GetParticleData(handle));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_GetParticleData)->Unit(benchmark::kMicrosecond);

void BM_PeerUnorderedMapParticleData(benchmark::State& state) {
    const ParticleWorld& world = World();
    for (auto _ : state) {
        std::unordered_map<uint32_t, std::unique_ptr<ParticleSystemData>> copies;
        copies.reserve(128);
        for (uint32_t handle : world.order) {
            auto found = copies.find(handle);
            if (found == copies.end()) {
                // Only a handle's first appearance copies the data; later ones end at the find.
                // The reserve of 128 is below the 500 possible handles, so growth can be timed
                // too.
                const ParticleSystemData* data = ParticleSystemData::FromRef(ParticleSystemDataRef(handle));
                found = copies.emplace(handle, std::make_unique<ParticleSystemData>(*data)).first;
            }
            benchmark::DoNotOptimize(found->second.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PeerUnorderedMapParticleData)->Unit(benchmark::kMicrosecond);

void BM_AllocDynamicVertices(benchmark::State& state) {
    VertexBufferRecord buffer(kMEMTAG_SceneGraph);
    SceneFrame frame(false);
    constexpr uint32_t kRingBytes = uint32_t(4) << 20;
    frame.TakeRing(&buffer, kRingBytes, 0);
    uint32_t offset = 0;
    for (auto _ : state) {
        // An iteration that gets null takes the ring again from the current cursor and does not
        // retry; the next iteration allocates.
        if (frame.AllocDynamicVertices(3072, 12, offset) == nullptr)
            frame.TakeRing(&buffer, kRingBytes, frame.ringCursor);
        benchmark::DoNotOptimize(offset);
    }
}
BENCHMARK(BM_AllocDynamicVertices);

void BM_ProcessTileEntryCommands(benchmark::State& state) {
    int32_t width = 64;
    int32_t height = 64;
    GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr);
    {
        // The inner scope destroys the scene before GraphicsManager::Destroy runs.
        SceneGraph scene{RenderSettings()};
        AmbientRegionDesc region;
        region.size = vec3(32.0f, 1.0f, 32.0f);
        for (auto _ : state) {
            state.PauseTiming();
            // The tile pair repeats every 256 commands, so i = 44 and i = 300 both give {12, 2},
            // and each tile receives 39 or 40 commands.
            for (int32_t i = 0; i < 10000; ++i)
                scene.QueueTileEntry(vec3(float(i), 0.0f, 0.0f), {i % 16, (i / 16) % 16}, region);
            state.ResumeTiming();
            scene.ProcessCommands(true);
        }
        state.SetItemsProcessed(state.iterations() * 10000);
    }
    GraphicsManager::Destroy();
}
BENCHMARK(BM_ProcessTileEntryCommands)->Unit(benchmark::kMicrosecond);

// A snapshot-sized record with a destructor the reset runs.
struct Record final : RenderSnapshot {
    bool Draw(RenderContext&) override { return true; }
    bool DrawDepth(RenderContext&) override { return true; }
    float values[36] = {};
};

void BM_FrameBuildAndReset(benchmark::State& state) {
    // Called only for its setup; the returned world is unused.
    World();
    size_t arenaBytes = 0;
    for (auto _ : state) {
        auto frame = std::make_unique<SceneFrame>();
        for (uint32_t i = 0; i < 5000; ++i)
            frame->staticMeshes.PushBack(frame->Place<Record>());
        // Read before Reset, while the records are still in place.
        arenaBytes = frame->Arena()->Offset();
        frame->Reset();
    }
    state.counters["arena_bytes"] = double(arenaBytes);
}
BENCHMARK(BM_FrameBuildAndReset)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
