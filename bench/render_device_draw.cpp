// DrawMesh over a mesh of 8 subsets and 4 materials (two consecutive
// subsets each) on the validating device (no backend), through a render
// context whose library holds a "RenderMesh" program binding the usual
// material variables: nanoseconds per subset, and the device calls per
// subset and material bindings per subset from the device's and the
// context's own counters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/device/device_state_cache.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_draw.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_library.h"
#include "render/device/shader_library_writer.h"
#include "render/device/shader_program_table.h"
#include "render/device/vertex_buffer.h"
#include "render_device_bench_support.h"
#include "support/fixtures/shader_library_fixtures.h"

namespace Yx {
namespace {

constexpr uint32_t kSubsets = 8;
constexpr uint32_t kMaterials = 4;

// Builds a library of one program in memory. Its constants are packed one after another into the
// vertex registers: the matrix takes 0 to 3, g_vDiffuseColor takes 4, and the last,
// g_vLayerFloats, takes 10.
std::vector<uint8_t> MeshLibrary() {
    ShaderLibraryWriter writer;
    ShaderProgramDesc program;
    program.name = "RenderMesh";
    program.vertexBlob = test::ShaderBlob(gfx::ShaderStage::kVertex, "v");
    program.pixelBlob = test::ShaderBlob(gfx::ShaderStage::kPixel, "p");
    program.stateBlock = DefaultRenderStateBlock();
    uint16_t reg = 0;
    for (const char* name : {"g_mModelToCamWorld", "g_vDiffuseColor", "g_vSpecularColor", "g_vGlowColor",
                             "g_vTransparencyFloats", "g_vFogColor", "g_vMapTilingVertex", "g_vLayerFloats"}) {
        // The third character of the name tells the type: 'm' is a matrix of four registers, and
        // the rest are single vectors. A new name in the list must follow this pattern.
        const uint8_t registers = name[2] == 'm' ? 4 : 1;
        const auto index = uint16_t(writer.AddParameter({name, ShaderParameterKind::kFloat, registers}));
        program.vertexConstants.push_back({index, reg});
        reg = uint16_t(reg + registers);
    }
    writer.AddProgram(program);
    return writer.Write();
}

void BM_DrawMesh(benchmark::State& state) {
    bench::DeviceManager devices;
    GraphicsManager& graphics = *devices.manager;
    ShaderLibrary library;
    test::LoadShaderFiles(library, {MeshLibrary()}, devices.device.get());
    ShaderProgramTable programs;
    library.RegisterProgramNames(programs);
    RenderContext context(devices.device.get(), &library, &programs);

    // Four positions and two triangles per subset.
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    const Box3 box{vec3{0, 0, 0}, vec3{1, 1, 0}};
    const Sphere sphere{vec3{0.5f, 0.5f, 0}, 1.0f};
    Mesh* mesh = graphics.CreateMesh();
    // Each subset gets the same quad; only the flags differ. i / 2 goes above the low four bits,
    // so neighbours share a material: subsets 4 and 5 both get (2 << 4) | 1 = 33.
    for (uint32_t i = 0; i < kSubsets; ++i)
        mesh->AddSubset(graphics, box, sphere, ((i / 2) << 4) | 1, {positions, 4, 0, kVERTTYPE_Position},
                        {indices, 6, false, kPrimitiveTriangleList});
    std::vector<std::unique_ptr<Material>> materials;
    // Plain pointers to the materials owned above. Each material is allocated on its own, so its
    // address holds while the vectors grow; the record takes list.data() only once the list is
    // complete.
    std::vector<const Material*> list;
    for (uint32_t i = 0; i < kMaterials; ++i) {
        materials.push_back(std::make_unique<Material>());
        materials.back()->passMask = 1;
        list.push_back(materials.back().get());
    }
    MeshDrawRecord record;
    record.materials = list.data();
    record.materialCount = kMaterials;

    devices.device->BeginScene();
    DrawMesh(record, context, *mesh);  // the first draw sends every state
    // Both baselines are taken after the first draw, so the counters below show only the repeated
    // draws, whose states have been sent before.
    const uint64_t calls = devices.device->CurrentFrameCounters().calls;
    const uint64_t bindings = context.materialBindings;
    uint64_t rounds = 0;
    for (auto _ : state) {
        DrawMesh(record, context, *mesh);
        ++rounds;
    }
    const double subsets = double(rounds * kSubsets);
    state.SetItemsProcessed(int64_t(rounds * kSubsets));
    // A rate, inverted, is seconds per subset: 1,000 rounds are 8,000 subsets, and if they take 2
    // ms the value is 250 ns.
    state.counters["ns_per_subset"] =
        benchmark::Counter(double(rounds * kSubsets), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Read before EndScene, so that closing the scene is not counted among the draws' calls.
    state.counters["calls_per_subset"] = double(devices.device->CurrentFrameCounters().calls - calls) / subsets;
    state.counters["bindings_per_subset"] = double(context.materialBindings - bindings) / subsets;
    devices.device->EndScene();
    // The manager lets go of the mesh before it is destroyed, and both happen while the manager
    // still exists, since devices is the first local and is destroyed last.
    graphics.RemoveMesh(mesh);
    Mesh::Destroy(graphics, mesh);
}
BENCHMARK(BM_DrawMesh)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace Yx
