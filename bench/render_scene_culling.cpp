// Frame culling of render meshes: 100, 1,000 and 10,000 meshes on a grid in
// front of the camera, over ten resident mesh sets of three levels, with 0
// or 12 occluder volumes and 0 or 8 includer boxes. BM_CullMeshInstance
// times the main thread's part (visibility codes computed once, then each
// mesh culled into a snapshot); BM_UpdateTasks the whole per-frame routine
// (transforms, codes in the update tasks, inline, and their collection).
// Counters: arena bytes a frame and synchronous mesh-set loads a frame
// (zero on this warmed scene). BM_OccluderKernel: one box against 12
// occluder volumes with the scalar kernel. Target: 10,000 meshes culled
// under 1 ms on one core; arena use under 4 MiB at 10,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/task_dispatcher.h"
#include "render/device/graphics_manager.h"
#include "render/device/mesh_set.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/material_list.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_mesh_update_task.h"
#include "render/scene/render_residency.h"
#include "render/scene/reserved_arena.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "support/fixtures/render_scene_world.h"

namespace Yx {
namespace {

constexpr uint32_t kMaxMeshes = 10000;
constexpr uint32_t kSets = 10;

// Built once and kept for the program's life.
struct CullingWorld {
    CullingWorld() {
        test::StartRenderSceneServices(1280, 720);
        scene = std::make_unique<SceneGraph>(RenderSettings());
        for (uint32_t s = 0; s < kSets; ++s)
            sets.push_back(test::AddResidentMeshSet(3, 1.5f));
        SceneCamera camera;
        camera.SetPerspective(60.0f, 1280, 720, 1.0f, 5000.0f);
        view.SetFromCamera(camera);
        for (uint32_t i = 0; i < kMaxMeshes; ++i) {
            meshes.push_back(std::make_unique<CoRenderMesh>());
            CoRenderMesh& mesh = *meshes.back();
            mesh.SetMeshSet(sets[i % kSets]);
            MeshInstance& instance = mesh.GetMeshInstance();
            const vec3 centre = view.forward * (10.0f + float(i / 100) * 4.0f) + view.right * (float(i % 100) - 50.0f);
            instance.worldMatrix.SetTranslation(centre);
            instance.UpdateWorldBounds();
            instance.flags |= MeshInstance::kFlag_ShadowThisFrame;
        }
        // Twelve volumes that hide nothing of the grid (far behind the eye),
        // so that every kernel runs for every mesh.
        for (uint32_t k = 0; k < 12; ++k) {
            OccluderVolume volume;
            for (Plane& plane : volume.planes)
                plane = Plane{view.forward, 1000.0f + float(k)};
            occluders.push_back(volume);
        }
        // Eight includer boxes that together hold the whole grid.
        for (uint32_t k = 0; k < 8; ++k)
            includers[k] = Box3(vec3{-1e4f, -1e4f, -1e4f}, vec3{1e4f, 1e4f, 1e4f});
    }

    std::unique_ptr<SceneGraph> scene;
    SceneView view;
    std::vector<MeshSetRef> sets;
    std::vector<std::unique_ptr<CoRenderMesh>> meshes;
    std::vector<OccluderVolume> occluders;
    Box3 includers[8];
};

CullingWorld& World() {
    static CullingWorld world;
    return world;
}

void SetUpFrame(SceneFrame& frame, const CullingWorld& world, bool withOccluders, bool withIncluders) {
    frame.viewA = world.view;
    frame.viewB = world.view;
    frame.occluderPlanes.ClearKeepStorage();
    if (withOccluders)
        for (const OccluderVolume& volume : world.occluders)
            frame.occluderPlanes.PushBack(volume);
}

// Per-frame sums of one run.
struct FrameSums {
    uint64_t loads = 0;
    uint64_t bytes = 0;
    uint64_t snapshots = 0;
    int64_t frames = 0;

    void Add(const SceneFrame& frame) {
        loads += frame.synchronousLoads;
        bytes += frame.Arena() != nullptr ? frame.Arena()->Offset() : 0;
        snapshots += frame.dynamicMeshes.Count();
        ++frames;
    }
};

void Report(benchmark::State& state, const FrameSums& sums) {
    const double frames = double(sums.frames > 0 ? sums.frames : 1);
    state.counters["arena_bytes"] = double(sums.bytes) / frames;
    state.counters["sync_loads"] = double(sums.loads) / frames;
    state.counters["snapshots"] = double(sums.snapshots) / frames;
    state.counters["snapshot_bytes"] = double(sizeof(DynamicMeshSnapshot));
    state.SetItemsProcessed(sums.frames * state.range(0));
}

// A frame emptied for the next pass, with the eight includers when asked.
void ResetFrame(SceneFrame& frame, CullingWorld& world, bool includers) {
    frame.Reset();
    if (includers) {
        frame.includerBoxes = world.includers;
        frame.includerCount = 8;
    }
}

void BM_CullMeshInstance(benchmark::State& state) {
    CullingWorld& world = World();
    const auto count = uint32_t(state.range(0));
    SceneFrame frame;
    SetUpFrame(frame, world, state.range(1) != 0, state.range(2) != 0);
    std::vector<uint8_t> codes(count);
    FrameSums sums;
    for (auto _ : state) {
        state.PauseTiming();
        ResetFrame(frame, world, state.range(2) != 0);
        for (uint32_t i = 0; i < count; ++i)
            codes[i] = RenderMeshUpdateTask::ComputeCode(frame, *world.meshes[i]);
        state.ResumeTiming();
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t code = codes[i];
            frame.CullMeshInstance(*world.meshes[i], code == RenderMeshUpdateTask::kCode_Rejected,
                                   (code & RenderMeshUpdateTask::kCode_InView) != 0,
                                   (code & RenderMeshUpdateTask::kCode_Caster) != 0, code / 16, frame.viewB);
        }
        sums.Add(frame);
    }
    Report(state, sums);
}
BENCHMARK(BM_CullMeshInstance)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}, {0, 1}})
    ->ArgNames({"meshes", "occluders", "includers"})
    ->Unit(benchmark::kMicrosecond);

void BM_UpdateTasks(benchmark::State& state) {
    CullingWorld& world = World();
    const auto count = uint32_t(state.range(0));
    for (uint32_t i = 0; i < count; ++i)
        world.scene->AddRenderMesh(world.meshes[i].get());
    TaskDispatcher batch(0, 0, nullptr, 1);
    SceneFrame frame;
    SetUpFrame(frame, world, state.range(1) != 0, state.range(2) != 0);
    frame.dispatchers[0] = &batch;
    FrameSums sums;
    for (auto _ : state) {
        state.PauseTiming();
        ResetFrame(frame, world, state.range(2) != 0);
        // The reset lets go of the frame's dispatchers.
        frame.dispatchers[0] = &batch;
        state.ResumeTiming();
        world.scene->UpdateRenderMeshes(&frame, 1.0f / 30.0f);
        batch.Wait(true);
        sums.Add(frame);
    }
    frame.Reset();
    for (uint32_t i = 0; i < count; ++i)
        world.scene->RemoveRenderMesh(world.meshes[i].get());
    Report(state, sums);
}
BENCHMARK(BM_UpdateTasks)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}, {0, 1}})
    ->ArgNames({"meshes", "occluders", "includers"})
    ->Unit(benchmark::kMicrosecond);

void BM_OccluderKernel(benchmark::State& state) {
    CullingWorld& world = World();
    const Box3 box(vec3{-1, -1, 10}, vec3{1, 1, 12});
    for (auto _ : state)
        benchmark::DoNotOptimize(IsBoxOccluded(world.occluders.data(), box, uint32_t(world.occluders.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(world.occluders.size()));
}
BENCHMARK(BM_OccluderKernel);

}  // namespace
}  // namespace Yx
