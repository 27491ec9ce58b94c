// The whole frame road of the sample scene on the validating device alone
// (no backend, no call trace): the packed shaders, the scene graph and its
// workers.
// - The frame build on the main thread (submission, BuildFrame with its
//   update tasks and culling, SubmitFrame) for 100, 1,000 and 5,000 render
//   meshes with 0 and 50 point lights: time per build, the tasks it places
//   and the arena bytes a frame uses (the arena of a frame holds 4 MiB). Its peer: the least a
//   build must do, copying the same number of 64-byte records into a
//   std::vector and sorting them by key.
// - The render thread's turn (RunRenderLoopOnce on the main thread, which
//   owns the device): time per frame and device calls per draw.
// - The sample scene's whole frame on the GL backend at 256 x 144 and
//   1280 x 720 (informational), beside a bare clear and present.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/gl_device.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render_sample/sample_scene.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

gfx::PresentParams Params(const sample::SampleSceneOptions& options) {
    gfx::PresentParams params;
    params.backBufferWidth = options.width;
    params.backBufferHeight = options.height;
    params.windowed = true;
    return params;
}

// The device (the validating device alone, or in front of the headless GL
// backend; null where the machine has no GL), graphics manager, resource
// system and shaders of one run.
struct Bench {
    explicit Bench(const sample::SampleSceneOptions& options, bool gl = false) {
        device = gl ? gfx::CreateCheckedGlDevice(Params(options), gfx::GlProvider::kSurfaceless)
                    : gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, Params(options));
        if (device == nullptr)
            return;
        int32_t width = int32_t(options.width);
        int32_t height = int32_t(options.height);
        GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
        Rs_Init();
        ready = sample::LoadPackedShaders(YX_SHADER_DATA_ROOT);
        scene = std::make_unique<sample::SampleScene>(options);
    }
    ~Bench() {
        if (device == nullptr)
            return;
        scene.reset();
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        GraphicsManager::Destroy();
        device.reset();
    }

    std::unique_ptr<gfx::ValidatingDevice> device;
    bool ready = false;
    std::unique_ptr<sample::SampleScene> scene;
};

sample::SampleSceneOptions Options(const benchmark::State& state) {
    sample::SampleSceneOptions options;
    options.renderMeshes = uint32_t(state.range(0));
    options.pointLights = uint32_t(state.range(1));
    options.sprites = 8;
    return options;
}

void BM_FrameBuild(benchmark::State& state) {
    Bench bench(Options(state));
    if (!bench.ready) {
        state.SkipWithError("the packed shaders are missing");
        return;
    }
    SceneGraph& graph = bench.scene->Graph();
    uint64_t arenaBytes = 0;
    uint64_t tasks = 0;
    for (auto _ : state) {
        bench.scene->BuildOne();
        state.PauseTiming();
        std::unique_ptr<SceneFrame> frame = graph.TakePendingFrame();
        if (frame != nullptr && frame->Arena() != nullptr)
            arenaBytes = std::max<uint64_t>(arenaBytes, frame->Arena()->Offset());
        // The tasks the build placed: the render-mesh update and local-light
        // tasks in the arena and the object caches' scene tasks.
        if (frame != nullptr) {
            tasks += frame->localLightTasks.Count() + frame->sceneTasks.Count();
            frame->Reset();
        }
        frame.reset();
        state.ResumeTiming();
    }
    state.counters["arena_bytes"] = double(arenaBytes);
    state.counters["tasks_per_build"] = double(tasks) / double(state.iterations());
}
BENCHMARK(BM_FrameBuild)
    ->ArgsProduct({{100, 1000, 5000}, {0, 50}})
    ->ArgNames({"meshes", "lights"})
    ->Unit(benchmark::kMillisecond);

// The peer: copy and sort one record per mesh.
void BM_PeerRecordCopyAndSort(benchmark::State& state) {
    struct Record {
        int64_t key;
        float values[14];
    };
    std::vector<Record> source(size_t(state.range(0)));
    for (size_t i = 0; i < source.size(); ++i)
        source[i].key = int64_t((i * 2654435761u) % 100003);
    std::vector<Record> frame;
    for (auto _ : state) {
        frame.assign(source.begin(), source.end());
        std::sort(frame.begin(), frame.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_PeerRecordCopyAndSort)->Arg(100)->Arg(1000)->Arg(5000)->ArgName("meshes")->Unit(benchmark::kMillisecond);

void BM_RenderThreadFrame(benchmark::State& state) {
    Bench bench(Options(state));
    if (!bench.ready) {
        state.SkipWithError("the packed shaders are missing");
        return;
    }
    SceneGraph& graph = bench.scene->Graph();
    uint64_t calls = 0;
    uint64_t draws = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.scene->BuildOne();
        state.ResumeTiming();
        graph.RunRenderLoopOnce();
        calls += bench.device->FrameCounters().calls;
        draws += bench.device->FrameCounters().draws;
    }
    state.counters["calls_per_draw"] = draws > 0 ? double(calls) / double(draws) : 0.0;
    state.counters["draws_per_frame"] = double(draws) / double(state.iterations());
}
BENCHMARK(BM_RenderThreadFrame)
    ->ArgsProduct({{100}, {0, 50}})
    ->ArgNames({"meshes", "lights"})
    ->Unit(benchmark::kMicrosecond);

// The sample scene on the GL backend (informational: the software
// rasteriser of the machine, at its own thread count): one whole frame,
// build and draw, with the main thread owning the device.
void BM_GlFrame(benchmark::State& state) {
    sample::SampleSceneOptions options;
    options.width = uint32_t(state.range(0));
    options.height = uint32_t(state.range(1));
    Bench bench(options, true);
    if (bench.device == nullptr || !bench.ready) {
        state.SkipWithError("no OpenGL 3.3 core context, or the packed shaders are missing");
        return;
    }
    SceneGraph& graph = bench.scene->Graph();
    for (auto _ : state) {
        bench.scene->BuildOne();
        graph.RunRenderLoopOnce();
    }
    state.counters["draws_per_frame"] = double(bench.device->FrameCounters().draws);
}
BENCHMARK(BM_GlFrame)->Args({256, 144})->Args({1280, 720})->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond);

// The peer: the least a GL frame costs, a clear and a present of the same
// size.
void BM_PeerGlClearPresent(benchmark::State& state) {
    sample::SampleSceneOptions options;
    options.width = uint32_t(state.range(0));
    options.height = uint32_t(state.range(1));
    std::unique_ptr<gfx::ValidatingDevice> device =
        gfx::CreateCheckedGlDevice(Params(options), gfx::GlProvider::kSurfaceless);
    if (device == nullptr) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(gfx::kClearTarget, 0xFF336699, 1.0f, 0);
        device->EndScene();
        device->Present();
    }
}
BENCHMARK(BM_PeerGlClearPresent)
    ->Args({256, 144})
    ->Args({1280, 720})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
