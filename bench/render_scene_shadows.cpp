// The shadow cascades' set-up on the main thread, the render thread's caster
// gathering for 1,000 and 10,000 casting meshes (records made, keyed, tested
// against the culling view and sorted), and the post chain's device calls
// per frame at each post setting, counted by the validating device (no
// backend) and held to a budget: a run over budget fails with the count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_library.h"
#include "render/device/shader_library_writer.h"
#include "render/device/shader_program_table.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_target_set.h"
#include "render/scene/reserved_arena.h"
#include "render/scene/scene_frame.h"
#include "render_device_bench_support.h"
#include "support/fixtures/shader_library_fixtures.h"

namespace Yx {
namespace {

// Gives both views the same camera and sets the sun, which must happen before SetupShadowCascades.
// The direction normalizes to about (0.28, -0.94, 0.19); the up vector along z is far from
// parallel to it, so the two can span a light's axes.
void LookAhead(SceneFrame& frame) {
    SceneCamera camera;
    camera.SetPerspective(60.0f, 1280, 720, 0.5f, 1000.0f);
    camera.position = vec3{0.0f, 20.0f, 0.0f};
    frame.viewA.SetFromCamera(camera);
    frame.viewB.SetFromCamera(camera);
    frame.settings.environment.sunDirection = vec3{0.3f, -1.0f, 0.2f}.SafeNormalize();
    frame.settings.environment.sunUp = vec3{0.0f, 0.0f, 1.0f};
}

void BM_SetupShadowCascades(benchmark::State& state) {
    SceneFrame::InitArenaPool();
    {
        // The inner scope ends the frame before the arena pool is freed; the other benchmarks here
        // keep the same order.
        SceneFrame frame(false);
        LookAhead(frame);
        for (auto _ : state) {
            frame.SetupShadowCascades();
            benchmark::DoNotOptimize(frame.cascades[0].lightViewProjection);
        }
    }
    SceneFrame::FreeArenaPool();
}
BENCHMARK(BM_SetupShadowCascades)->Unit(benchmark::kMicrosecond);

// The cascades are set up once, outside the timed loop, so only the gathering is measured. The
// frame lists bare pointers while the local vector owns the snapshots.
void BM_GatherShadowCasters(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    SceneFrame::InitArenaPool();
    {
        SceneFrame frame;
        LookAhead(frame);
        frame.SetupShadowCascades();
        // Casters scattered over the first 300 units ahead, a few metres wide.
        std::vector<std::unique_ptr<StaticMeshSnapshot>> snapshots;
        uint32_t seed = 12345;
        // Keeps the top 24 bits of a wrapping 32-bit state and divides by 2^24, which a float
        // holds exactly, so the result is at least 0 and always below 1. From seed 12345 the first
        // draw is about 0.0204, which puts the first caster at x = -191.8.
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (uint32_t i = 0; i < count; ++i) {
            auto snapshot = std::make_unique<StaticMeshSnapshot>();
            snapshot->castsShadow = 1;
            // Braces evaluate their members left to right, so the draws are taken in the fixed
            // order x, y, z, radius, and the same casters come out with any compiler. Radii run
            // from 0.5 to just under 4.5.
            snapshot->shadowSphere = Sphere{vec3{next() * 400.0f - 200.0f, 20.0f * next(), -300.0f * next()},
                                            0.5f + 4.0f * next()};
            snapshot->shadowReach = 10.0f * next();
            // The pointer must be taken before the move below empties the unique_ptr. The snapshot
            // itself stays where it is when the vector grows.
            frame.staticMeshes.PushBack(snapshot.get());
            snapshots.push_back(std::move(snapshot));
        }
        uint32_t joined = 0;
        for (auto _ : state) {
            // Hands back what the previous iteration took from the arena, so every gathering
            // starts from the same state and memory use does not rise with the iteration count.
            frame.Arena()->Reset();
            joined = frame.GatherShadowCasters();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * count);
        state.counters["joined"] = double(joined);
        frame.staticMeshes.Clear();  // the snapshots are the benchmark's
    }
    SceneFrame::FreeArenaPool();
}
BENCHMARK(BM_GatherShadowCasters)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Builds a shader library in memory in which every image program is the same program under a
// different name. They share blobs, two samplers and four vertex constants, so the programs differ
// in nothing that could change the calls sent for them.
std::vector<uint8_t> PostLibrary() {
    ShaderLibraryWriter writer;
    ShaderProgramDesc program;
    program.vertexBlob = test::ShaderBlob(gfx::ShaderStage::kVertex, "v");
    program.pixelBlob = test::ShaderBlob(gfx::ShaderStage::kPixel, "p");
    program.stateBlock = DefaultRenderStateBlock();
    uint16_t sampler = 0;
    for (const char* name : {"g_samSourceA", "g_samSourceB"}) {
        const auto index = uint16_t(writer.AddParameter({name, ShaderParameterKind::kTexture, 1}));
        writer.AddSampler({name, {1, 1, 1, 0, 2, 2, 2}, 1, false});
        program.samplers.push_back({index, sampler});
        // The mask must agree with the sampler list: bit 0 is set after the first name and bit 1
        // after the second, giving 3.
        program.samplerMask = uint16_t(program.samplerMask | (1u << sampler));
        ++sampler;
    }
    uint16_t reg = 0;
    for (const char* name : {"g_vDestPixelRect", "g_vSourceAPixelRect", "g_vImageBlendColor", "g_fBoxFilterWidth"}) {
        const auto index = uint16_t(writer.AddParameter({name, ShaderParameterKind::kFloat, 1}));
        // Registers count up from 0 in the order of the names, so g_fBoxFilterWidth lands in
        // register 3. The parameter index is a separate number, given out by the writer.
        program.vertexConstants.push_back({index, reg++});
    }
    // Relies on the built-in ids from ImageCopy to ImageFXAAFilter being consecutive, both ends
    // included. Only the name changes between programs.
    for (uint32_t id = ShaderIds::ImageCopy; id <= ShaderIds::ImageFXAAFilter; ++id) {
        program.name = ShaderId::BuiltIn(id).name;
        writer.AddProgram(program);
    }
    return writer.Write();
}

// Post settings: 0 off, 1 tone map without bloom, 2 tone map with bloom,
// 3 depth of field with bloom, 4 depth of field, FXAA and bloom.
struct PostSetting {
    bool post, dof, fxaa, bloom;
    uint64_t budget;  // device calls a frame
};
// The budgets hold the calls measured when the chain was written (4, 4,
// 538, 538 and 578): about 41 a screen quad, most of them the sampler
// states and texture units the screen quads' programs send.
constexpr PostSetting kPostSettings[] = {{false, false, false, false, 6},
                                         {true, false, false, false, 6},
                                         {true, false, false, true, 560},
                                         {true, true, false, true, 560},
                                         {true, true, true, true, 600}};

// Measures calls as the difference in the device's counters around each DrawPostProcess, averages
// them over the frames, and fails the run when the average exceeds the setting's budget. An
// average equal to the budget passes: 560 is accepted for setting 3, 561 is not.
void BM_PostChainCalls(benchmark::State& state) {
    const PostSetting& setting = kPostSettings[state.range(0)];
    bench::DeviceManager devices;
    ShaderLibrary library;
    test::LoadShaderFiles(library, {PostLibrary()}, devices.device.get());
    ShaderProgramTable programs;
    library.RegisterProgramNames(programs);
    SceneFrame::InitArenaPool();
    {
        RenderContext context(devices.device.get(), &library, &programs);
        context.SetBufferOwner(devices.manager);
        Texture white;
        white.Init(devices.device.get(), 0, 4, 4, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true);
        // One white texture fills all six default slots. Should kDefaultTextureCount grow, the
        // added slots would be null until this list is extended.
        Texture* defaults[kDefaultTextureCount] = {&white, &white, &white, &white, &white, &white};
        context.SetDefaultTextures(defaults);
        Texture back;
        back.Init(devices.device.get(), kTextureRenderTarget, 16, 16, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true);
        RenderTargetSet targets(*devices.manager, nullptr, 0);
        SceneFrame frame(false);
        RenderSwitches& switches = frame.settings.switches;
        SetFrameSwitch(switches, kFrameSwitch_PostProcessing, setting.post);
        SetFrameSwitch(switches, kFrameSwitch_DepthOfField, setting.dof);
        // The edge filter has no column of its own in PostSetting; it follows depth of field, so
        // it is on for settings 3 and 4 only.
        SetFrameSwitch(switches, kFrameSwitch_EdgeFilter, setting.dof);
        SetFrameSwitch(switches, kFrameSwitch_Fxaa, setting.fxaa);
        SetFrameSwitch(switches, kFrameSwitch_Bloom, setting.bloom);
        devices.device->BeginScene();
        // Stays uncounted because the counters are first read inside the loop. Averaged in, its
        // extra calls would make the result depend on how many iterations the library chose to
        // run.
        frame.DrawPostProcess(context, targets, &back);  // the first frame sends every state
        uint64_t calls = 0;
        uint64_t draws = 0;
        uint64_t frames = 0;
        for (auto _ : state) {
            // All iterations share one BeginScene and EndScene pair, so the totals are not taken
            // as they stand: a counter going from 1,000 to 1,538 adds 538.
            const uint64_t callsBefore = devices.device->CurrentFrameCounters().calls;
            const uint64_t drawsBefore = devices.device->CurrentFrameCounters().draws;
            frame.DrawPostProcess(context, targets, &back);
            calls += devices.device->CurrentFrameCounters().calls - callsBefore;
            draws += devices.device->CurrentFrameCounters().draws - drawsBefore;
            ++frames;
        }
        devices.device->EndScene();
        // With no frames run the average is 0, which avoids a division by zero.
        const double perFrame = frames != 0 ? double(calls) / double(frames) : 0.0;
        state.counters["calls_per_frame"] = perFrame;
        state.counters["draws_per_frame"] = frames != 0 ? double(draws) / double(frames) : 0.0;
        state.counters["budget"] = double(setting.budget);
        if (perFrame > double(setting.budget))
            state.SkipWithError(("over budget: " + std::to_string(perFrame) + " calls a frame").c_str());
        // The targets are unbound before back is released, so the context does not go on naming a
        // released texture. The quad geometry goes while the device still exists.
        context.SetRenderTarget(nullptr, nullptr, true);
        context.ReleaseScreenQuadGeometry();
        back.Release();
        white.Release();
    }
    SceneFrame::FreeArenaPool();
}
// DenseRange includes both ends, so 0 to 4 matches the five rows of kPostSettings. The argument
// indexes that table unchecked: a new row needs a higher end here, and a higher end needs a row.
BENCHMARK(BM_PostChainCalls)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
