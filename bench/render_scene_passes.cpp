// The frame's per-snapshot walks: PrepareSnapshots (16 point and 16
// projected lights prepared, then every snapshot's Prepare, which lists it
// as drawable), ClassifyDrawables (the split into pass lists), and
// SelectObjectLights against a grid of 64 point lights, each for 1,000 and
// 10,000 snapshots. BM_ReadOnlyPass walks the same snapshots reading their
// flags and keys only: the floor each walk is measured against (the ratio
// of a walk to it is its cost per snapshot beyond touching the snapshot).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/scene/data/fixed_point_key.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/light_records.h"
#include "render/scene/local_lights.h"
#include "render/scene/render_snapshot.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

// A snapshot that only lists itself, as decals do.
class BenchSnapshot final : public RenderSnapshot {
public:
    // The base Prepare runs first, then the snapshot adds its own address to drawables. Nothing
    // here checks whether it is already listed, so a caller that prepares twice must empty
    // drawables in between, as BM_PrepareSnapshots does.
    void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena) override {
        RenderSnapshot::Prepare(frame, viewPosition, batch, arena);
        frame.drawables.PushBack(this);
    }
    bool Draw(RenderContext&) override { return true; }
    bool DrawDepth(RenderContext&) override { return true; }
};

// Cycles through six flag sets by index, so neighbouring snapshots never share one: 7 % 6 is 1,
// plain opaque, and snapshot 8 is blended with colour. Of 1,000 snapshots the first four sets get
// 167 each and the last two 166.
uint32_t FlagsFor(uint32_t i) {
    switch (i % 6) {
        case 0: return uint32_t(RenderSnapshot::kFlag_Opaque) | RenderSnapshot::kFlag_StaticMesh;
        case 1: return uint32_t(RenderSnapshot::kFlag_Opaque);
        case 2: return RenderSnapshot::kFlag_Blended | RenderSnapshot::kFlag_Colour;
        case 3: return RenderSnapshot::kFlag_Additive | RenderSnapshot::kFlag_Colour;
        case 4: return uint32_t(RenderSnapshot::kFlag_Opaque) | RenderSnapshot::kFlag_Fading | RenderSnapshot::kFlag_Colour;
        default: return RenderSnapshot::kFlag_Blended | RenderSnapshot::kFlag_SceneImage | RenderSnapshot::kFlag_Colour;
    }
}

// The frame sits behind a pointer so that the destructor can end it before the arena pool is
// freed; a plain member would outlive the destructor's body. The vector gets its full size at once
// and must not grow, since the benchmarks put the addresses of its elements into the frame's
// lists.
struct PassScene {
    explicit PassScene(uint32_t count) : snapshots(count) {
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        for (uint32_t i = 0; i < count; ++i) {
            BenchSnapshot& s = snapshots[i];
            s.flags = FlagsFor(i);
            // Rows of 100, 4 units apart: snapshot 250 is column 50 of row 2, at x = 0 and z =
            // -192. The boxes are 2 units wide, which leaves gaps of 2.
            const vec3 centre{float(i % 100) * 4.0f - 200.0f, 0.0f, float(i / 100) * 4.0f - 200.0f};
            s.bounds = Box3(centre - vec3{1, 1, 1}, centre + vec3{1, 1, 1});
            s.sortKey = int64_t(i);
        }
        // Eight by eight lights 50 units apart, so light 10 stands at x = -100, z = -150. With
        // 1,000 snapshots the rows end at z = -164, and only the first two rows of lights reach
        // them.
        for (uint32_t i = 0; i < 64; ++i) {
            PointLightRecord light;
            light.position = vec3{float(i % 8) * 50.0f - 200.0f, 0.0f, float(i / 8) * 50.0f - 200.0f};
            light.radius = 30.0f;
            light.intensity = 1.0f;
            light.distanceKey = FixedPointKey(float(i));
            frame->pointLights.PushBack(light);
        }
        // Comes after the last light is added: SelectObjectLights is given the grid and the light
        // array together, so both must describe the same lights.
        frame->BuildLocalLightGrid();
    }
    ~PassScene() {
        frame.reset();
        SceneFrame::FreeArenaPool();
    }

    std::vector<BenchSnapshot> snapshots;
    std::unique_ptr<SceneFrame> frame;
};

void BM_ReadOnlyPass(benchmark::State& state) {
    PassScene scene(uint32_t(state.range(0)));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const BenchSnapshot& s : scene.snapshots)
            sum += s.flags + uint64_t(s.sortKey);
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_PrepareSnapshots(benchmark::State& state) {
    PassScene scene(uint32_t(state.range(0)));
    SceneFrame& frame = *scene.frame;
    for (BenchSnapshot& s : scene.snapshots)
        frame.dynamicMeshes.PushBack(&s);
    for (uint32_t i = 0; i < 16; ++i) {
        ProjectedLightRecord light;
        // Light i spans 20i to 20i + 5 on the first axis, so no two overlap there: light 3 covers
        // 60 to 65 and light 4 starts at 80.
        light.boundsMin[0] = float(i) * 20.0f;
        light.boundsMax[0] = float(i) * 20.0f + 5.0f;
        frame.projectedLights.PushBack(light);
    }
    for (auto _ : state) {
        // Each snapshot's Prepare appends to drawables, so without this the list would grow by the
        // full count every iteration. Keeping the storage spares later iterations the regrowth.
        frame.drawables.ClearKeepStorage();
        frame.PrepareSnapshots();
        benchmark::DoNotOptimize(frame.drawables.Count());
    }
    frame.dynamicMeshes.Clear();
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ClassifyDrawables(benchmark::State& state) {
    PassScene scene(uint32_t(state.range(0)));
    SceneFrame& frame = *scene.frame;
    for (BenchSnapshot& s : scene.snapshots)
        frame.drawables.PushBack(&s);
    for (auto _ : state) {
        for (Array<RenderSnapshot*>* list : {&frame.opaqueStatic, &frame.opaqueDynamic, &frame.translucent,
                                             &frame.screenCopy, &frame.additive, &frame.reverse})
            list->ClearKeepStorage();
        frame.ClassifyDrawables();
        benchmark::DoNotOptimize(frame.translucent.Count());
    }
    frame.drawables.Clear();
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_SelectObjectLights(benchmark::State& state) {
    PassScene scene(uint32_t(state.range(0)));
    const SceneFrame& frame = *scene.frame;
    for (auto _ : state) {
        uint32_t lit = 0;
        for (BenchSnapshot& s : scene.snapshots) {
            // FlagsFor leaves the colour flag off for two of its six sets; setting it here sends
            // every snapshot in with it, on every iteration.
            s.flags |= RenderSnapshot::kFlag_Colour;
            lit += SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, s, nullptr);
        }
        benchmark::DoNotOptimize(lit);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_ReadOnlyPass)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PrepareSnapshots)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ClassifyDrawables)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SelectObjectLights)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace Yx
