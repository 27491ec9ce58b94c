// The mesh snapshots' pass routines on the validating device (call trace
// off): 10,000 static and 2,000 skinned snapshots of a one-part mesh drawn
// through their Draw slot under pass mask 1 (one colour draw each) and 14
// (a fading, blended snapshot: depth and colour under 8, colour under 6),
// in nanoseconds a device draw; beside the floor in the same run, issue 124's
// DrawMesh called as many times with one record filled once. The ratio of
// the two is what the routines add per draw (filling the record, the
// receiver state, the foliage constants and the pass switching).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "animation/skinning_block.h"
#include "animation/skinning_matrices.h"
#include "render/device/mesh_draw.h"
#include "render/scene/mesh_snapshot.h"
#include "render_draw_bench_support.h"

namespace Yx {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = ShaderParameterKind;

constexpr uint32_t kStatic = 10000;
constexpr uint32_t kSkinned = 2000;
constexpr uint16_t kJoints = 24;

std::vector<test::DrawVariable> Variables() {
    return {{"g_mModelToCamWorld", Kind::kFloat, 4}, {"g_bDepth", Kind::kBool},
            {"g_bShadowRec", Kind::kBool},           {"g_vFoliageMotionStrength", Kind::kFloat},
            {"g_vDiffuseColor", Kind::kFloat},       {"g_avSkinningMatrices", Kind::kFloat, 72}};
}

struct PassScene {
    explicit PassScene(bool skinned) : stage({"RenderMesh"}, Variables()) {
        material = stage.AddMaterial("RenderMesh");
        mesh = stage.AddCrossedQuads(material, skinned ? kJoints - 1 : 0);
        data = mesh.GetIfResident();
        materialList[0] = material.GetIfResident();
        for (SkinningMatrix& m : palette)
            m = SkinningMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        block.matrices = palette;
        block.count = kJoints;
        const uint32_t count = skinned ? kSkinned : kStatic;
        if (skinned)
            dynamic = std::vector<DynamicMeshSnapshot>(count);
        else
            statics = std::vector<StaticMeshSnapshot>(count);
        for (uint32_t i = 0; i < count; ++i) {
            MeshSnapshot& s = skinned ? static_cast<MeshSnapshot&>(dynamic[i]) : statics[i];
            s.mesh = MeshRef(mesh.Value());
            s.materials.PushBack(materialList[0]);
            s.drawMatrix = Matrix44::Translation(vec3(float(i % 100), 0.0f, float(i / 100)));
            if (skinned)
                dynamic[i].skinning = &block;
        }
        stage.Device().StopTrace();
    }
    void SetFlags(uint32_t flags) {
        for (StaticMeshSnapshot& s : statics)
            s.flags = flags;
        for (DynamicMeshSnapshot& s : dynamic)
            s.flags = flags;
    }
    // One pass over every snapshot's Draw slot.
    void DrawAll(RenderContext& context) {
        for (StaticMeshSnapshot& s : statics)
            s.Draw(context);
        for (DynamicMeshSnapshot& s : dynamic)
            s.Draw(context);
    }

    bench::DrawStage stage;
    RsRef<Material> material;
    RsRef<Mesh> mesh;
    const Mesh* data = nullptr;
    const Material* materialList[1] = {};
    SkinningMatrix palette[kJoints];
    SkinningBlockHeader block;
    std::vector<StaticMeshSnapshot> statics;
    std::vector<DynamicMeshSnapshot> dynamic;
};

// range(0): 1 skinned; range(1): the pass mask (1 or 14).
void BM_MeshPassRoutines(benchmark::State& state) {
    const bool skinned = state.range(0) != 0;
    const auto pass = uint32_t(state.range(1));
    PassScene scene(skinned);
    if (scene.data == nullptr) {
        state.SkipWithError("the mesh is not resident");
        return;
    }
    scene.SetFlags(pass == 14 ? uint32_t(RenderSnapshot::kFlag_Fading | RenderSnapshot::kFlag_Blended)
                              : uint32_t(RenderSnapshot::kFlag_Opaque));
    RenderContext& context = *scene.stage.context;
    context.passMask = pass;
    double routineNs = 0.0;
    double draws = 0.0;
    for (auto _ : state) {
        const uint64_t before = scene.stage.Draws();
        const Clock::time_point start = Clock::now();
        scene.DrawAll(context);
        routineNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        draws += double(scene.stage.Draws() - before);
    }
    // The floor: as many DrawMesh calls with one record filled once.
    const auto perFrame = uint64_t(draws / double(state.iterations() > 0 ? state.iterations() : 1));
    MeshDrawRecord record;
    const Matrix44 model = Matrix44::Translation(vec3(1.0f, 0.0f, 1.0f));
    record.modelMatrix = &model.m[0][0];
    record.materials = scene.materialList;
    record.materialCount = 1;
    if (skinned) {
        record.joints = &scene.palette[0].m[0][0];
        record.jointCount = kJoints;
    }
    context.passMask = 1;
    double floorNs = 1e30;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point start = Clock::now();
        for (uint64_t i = 0; i < perFrame; ++i)
            DrawMesh(record, context, *scene.data);
        floorNs = std::min(floorNs, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    const double routinePerDraw = draws > 0.0 ? routineNs / draws : 0.0;
    const double floorPerDraw = perFrame > 0 ? floorNs / double(perFrame) : 0.0;
    state.counters["draws/frame"] = double(perFrame);
    state.counters["ns/draw"] = routinePerDraw;
    state.counters["DrawMesh ns/draw"] = floorPerDraw;
    state.counters["ratio"] = floorPerDraw > 0.0 ? routinePerDraw / floorPerDraw : 0.0;
}

// (skinned, pass mask)
BENCHMARK(BM_MeshPassRoutines)->Args({0, 1})->Args({0, 14})->Args({1, 1})->Args({1, 14})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
