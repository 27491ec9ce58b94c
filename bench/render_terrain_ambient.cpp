// Ambient meshes on the validating device (no backend, call trace off).
//
// Reading a munged tile from memory: a 512-unit tile's 16 x 16 cells, each
// a patch of 12 instances on one layer, as the level generator places
// them; beside a plain memcpy of the same bytes (the floor), so that the
// reader's bulk reads are seen to stay bulk. Rates are of the bytes each
// is given.
//
// Drawing the 121 cells (11 x 11) around a camera of a tile placed as the
// tiled sample level's (one layer, one mesh, 10 plants a cell on average,
// a third of the cells bare): the cell snapshots' Draw and DrawDepth a
// frame, in microseconds, with the instances and device draws a frame;
// beside its peer in the same run, the same instances drawn as one
// DrawMesh each (their matrices made beforehand). The ratio is what the
// instanced draw saves on this device layer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/half_float.h"
#include "core/matrix44.h"
#include "render/device/mesh_draw.h"
#include "render/scene/amb_mesh_grid.h"
#include "render/scene/amb_mesh_snapshot.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/amb_mesh_draw.h"
#include "render_draw_bench_support.h"

#include "core/memory.h"
#include "render/device/graphics_manager.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "render/terrain/amb_tile_data.h"
#include "render_device_bench_support.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace {

using namespace Yx;

constexpr uint32_t kCells = 16;
constexpr uint32_t kPerCell = 12;

// References as plain words: the tile names no resident resource.
class WordRefs final : public TerrainRefCodec {
public:
    bool ReadRef(BinaryStream& in, Rs_Descriptor&, uint32_t& ref) override { return in.ReadU32(ref) == 1; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override { return out.WriteU32(ref) == 1; }
};

std::string Bytes(MemFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

struct Fixture : bench::DeviceManager {
    Fixture() {
        AmbTileData tile;
        tile.meshData.Resize(1);
        tile.meshList.PushBack(RsRef<Mesh>());
        tile.gridWidth = tile.gridHeight = kCells;
        tile.grid.Resize(kCells * kCells);
        std::vector<uint8_t> instances(size_t(kPerCell) * GetVertexStride(kVERTTYPE_AmbMesh_Expand));
        for (size_t i = 0; i < instances.size(); ++i)
            instances[i] = uint8_t(i * 7);
        for (uint32_t cell = 0; cell < kCells * kCells; ++cell) {
            auto* patch = new (Memory::Alloc(sizeof(AmbMeshPatch), alignof(AmbMeshPatch), kMEMTAG_AmbMesh))
                AmbMeshPatch;
            patch->instanceCount = kPerCell;
            patch->entryCount = 1;
            patch->heightScale = 100.0f;
            patch->entries.Resize(1);
            patch->entries[0].count = kPerCell;
            patch->entries[0].meshCount = 1;
            patch->entries[0].meshInstances[0] = kPerCell;
            patch->vertexBuffer = manager->CreateVertexBuffer(
                kMEMTAG_AmbMesh, kVertexBufferManaged, {instances.data(), kPerCell, 0, kVERTTYPE_AmbMesh_Expand});
            tile.grid[cell] = int32_t(tile.patches.PushBack(patch));
        }
        MemFile mainFile, dataFile;
        BinaryStream out(mainFile, false);
        BinaryStream data(dataFile, false);
        WordRefs refs;
        written = AmbMeshRsManager::Write(tile, out, data, refs);
        main = Bytes(mainFile);
        bytes = Bytes(dataFile);
        tile.Clear(manager);
    }

    bool written = false;
    std::string main;
    std::string bytes;
};

void BM_ReadAmbTileData(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.written) {
        state.SkipWithError("the tile cannot be written");
        return;
    }
    WordRefs refs;
    for (auto _ : state) {
        MemFile mainFile(fixture.main.data(), fixture.main.size(), false, false);
        MemFile dataFile(fixture.bytes.data(), fixture.bytes.size(), false, false);
        BinaryStream in(mainFile, false);
        BinaryStream data(dataFile, false);
        AmbTileData tile;
        if (!AmbMeshRsManager::Read(fixture.manager, tile, in, data, refs, "bench")) {
            state.SkipWithError("the tile does not read back");
            break;
        }
        benchmark::DoNotOptimize(tile.patches.Count());
        tile.Clear(fixture.manager);
        fixture.manager->FlushDeferredReleases();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.main.size() + fixture.bytes.size()));
}
BENCHMARK(BM_ReadAmbTileData)->Unit(benchmark::kMicrosecond);

void BM_CopyAmbTileBytes(benchmark::State& state) {
    Fixture fixture;
    std::vector<char> target(fixture.main.size() + fixture.bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), fixture.main.data(), fixture.main.size());
        std::memcpy(target.data() + fixture.main.size(), fixture.bytes.data(), fixture.bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(target.size()));
}
BENCHMARK(BM_CopyAmbTileBytes)->Unit(benchmark::kMicrosecond);

using Kind = ShaderParameterKind;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWindow = 11;

// A small fixed generator: the placement is the same every run.
struct Scatter {
    uint64_t state;
    float Unit() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return float(uint32_t(state >> 40)) / float(1u << 24);
    }
};

struct AmbientScene {
    AmbientScene()
        : stage({"RenderAmbMesh", "RenderMesh"},
                {{"g_vInstanceParams", Kind::kFloat}, {"g_vInstanceOrigin", Kind::kFloat},
                 {"g_mModelToCamWorld", Kind::kFloat, 4}, {"g_bFade", Kind::kBool}, {"g_bWindMotion", Kind::kBool}}) {
        material = stage.AddMaterial("RenderAmbMesh");
        mesh = stage.AddCrossedQuads(material);
        GraphicsManager& graphics = stage.Graphics();
        tile.meshData.Resize(1);
        tile.meshData[0].numMesh = 1;
        tile.meshData[0].meshes[0] = mesh;
        tile.meshList.PushBack(RsRef<Mesh>());
        tile.meshList.PushBack(mesh);
        tile.gridWidth = tile.gridHeight = kCells;
        tile.grid.Resize(kCells * kCells);
        Scatter scatter{7};
        for (uint32_t cell = 0; cell < kCells * kCells; ++cell) {
            tile.grid[cell] = -1;
            const uint32_t count = scatter.Unit() < 0.35f ? 0u : std::min(uint32_t(scatter.Unit() * 20.0f + 0.5f), 30u);
            if (count == 0)
                continue;
            const float x0 = float(cell % kCells) * AmbTileData::kCellSize;
            const float z0 = float(cell / kCells) * AmbTileData::kCellSize;
            std::vector<AmbMeshInstanceVertex> placed(count);
            for (AmbMeshInstanceVertex& v : placed) {
                v.cell[0] = scatter.Unit();
                v.cell[2] = scatter.Unit();
                v.scaleTurn[0] = FloatToHalf(1.0f);
                v.scaleTurn[1] = FloatToHalf(scatter.Unit());
                if (cell / kCells < kWindow && cell % kCells < kWindow)
                    matrices.push_back(Matrix44::Translation(vec3(x0 + v.cell[0] * AmbTileData::kCellSize, 0.0f,
                                                                  z0 + v.cell[2] * AmbTileData::kCellSize)));
            }
            auto* patch = new (Memory::Alloc(sizeof(AmbMeshPatch), alignof(AmbMeshPatch), kMEMTAG_AmbMesh))
                AmbMeshPatch;
            patch->boxMin = vec3(x0, 0.0f, z0);
            patch->boxMax = vec3(x0 + AmbTileData::kCellSize, 4.0f, z0 + AmbTileData::kCellSize);
            patch->heightScale = 100.0f;
            patch->instanceCount = uint16_t(count);
            patch->entryCount = 1;
            patch->entries.Resize(1);
            AmbMeshPatchEntry& entry = patch->entries[0];
            entry.count = entry.meshInstances[0] = uint16_t(count);
            entry.meshCount = 1;
            entry.fadeDistance = 180.0f;
            entry.fadeRange = 60.0f;
            entry.rangeHigh = 1.0f;
            patch->vertexBuffer = graphics.CreateVertexBuffer(kMEMTAG_AmbMesh, kVertexBufferManaged,
                                                              {placed.data(), count, 0, kVERTTYPE_AmbMesh_Expand});
            tile.grid[cell] = int32_t(tile.patches.PushBack(patch));
        }
        built = tile.BuildView();
        // The window: the 11 x 11 cells from the tile's corner, each near
        // and wholly inside its fade distance.
        snapshots = std::vector<AmbMeshSnapshot>(kWindow * kWindow);
        const AmbientTileTable view = tile.View();
        for (uint32_t row = 0; row < kWindow; ++row)
            for (uint32_t column = 0; column < kWindow; ++column) {
                AmbMeshSnapshot& s = snapshots[row * kWindow + column];
                const int32_t patch = tile.grid[row * kCells + column];
                s.tile = patch >= 0 ? &view.tiles[patch] : nullptr;
                s.owner = &frame;
                s.codes = &code;
                s.codeCount = 1;
                s.bounds = Box3(vec3(float(column) * AmbTileData::kCellSize, 0.0f, float(row) * AmbTileData::kCellSize),
                                vec3(float(column + 1) * AmbTileData::kCellSize, 4.0f,
                                     float(row + 1) * AmbTileData::kCellSize));
                s.whollyNear = true;
            }
        materials[0] = material.GetIfResident();
    }
    ~AmbientScene() { tile.Clear(&stage.Graphics()); }

    bench::DrawStage stage;
    RsRef<Material> material;
    RsRef<Mesh> mesh;
    AmbTileData tile;
    SceneFrame frame{false};
    uint32_t code = AmbMeshGrid::kCode_Drawn | AmbMeshGrid::kCode_Close;
    std::vector<AmbMeshSnapshot> snapshots;
    std::vector<Matrix44> matrices;
    const Material* materials[1] = {};
    bool built = false;
};

// The peer: every instance of the cells as one DrawMesh depth draw and one
// colour draw. Answers microseconds of a frame, the best of five, and the
// device draws of one.
double PeerFrameUs(AmbientScene& scene, const Mesh& mesh, double& draws) {
    RenderContext& context = *scene.stage.context;
    MeshDrawRecord record;
    record.materials = scene.materials;
    record.materialCount = 1;
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const uint64_t before = scene.stage.Draws();
        const Clock::time_point start = Clock::now();
        for (const Matrix44& m : scene.matrices) {
            record.modelMatrix = &m.m[0][0];
            DrawMeshDepth(mesh, context, record);
        }
        for (const Matrix44& m : scene.matrices) {
            record.modelMatrix = &m.m[0][0];
            DrawMesh(record, context, mesh);
        }
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        draws = double(scene.stage.Draws() - before);
    }
    return best;
}

// The cells' depth draw then colour draw (pass mask 1), as a frame does,
// beside the peer.
void BM_AmbientCellsDraw(benchmark::State& state) {
    AmbientScene scene;
    const Mesh* mesh = scene.mesh.GetIfResident();
    if (!scene.built || mesh == nullptr) {
        state.SkipWithError("the tile or its mesh is not made");
        return;
    }
    RenderContext& context = *scene.stage.context;
    context.passMask = 1;
    double draws = 0.0, calls = 0.0, us = 0.0;
    for (auto _ : state) {
        const uint64_t drawsBefore = scene.stage.Draws(), callsBefore = scene.stage.Calls();
        const Clock::time_point start = Clock::now();
        for (AmbMeshSnapshot& s : scene.snapshots)
            s.DrawDepth(context);
        for (AmbMeshSnapshot& s : scene.snapshots)
            s.Draw(context);
        us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        draws += double(scene.stage.Draws() - drawsBefore);
        calls += double(scene.stage.Calls() - callsBefore);
    }
    const double frames = double(state.iterations() > 0 ? state.iterations() : 1);
    double peerDraws = 0.0;
    const double peerUs = PeerFrameUs(scene, *mesh, peerDraws);
    state.counters["us/frame"] = us / frames;
    state.counters["instances/frame"] = double(2 * scene.matrices.size());
    state.counters["draws/frame"] = draws / frames;
    state.counters["device calls/frame"] = calls / frames;
    state.counters["DrawMesh us/frame"] = peerUs;
    state.counters["DrawMesh draws/frame"] = peerDraws;
    state.counters["peer/instanced"] = us > 0.0 ? peerUs / (us / frames) : 0.0;
}
BENCHMARK(BM_AmbientCellsDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
