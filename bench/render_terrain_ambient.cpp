// Reading a munged tile of ambient meshes from memory on the validating
// device (no backend): a 512-unit tile's 16 x 16 cells, each a patch of 12
// instances on one layer, as the level generator places them; beside a
// plain memcpy of the same bytes (the floor), so that the reader's bulk
// reads are seen to stay bulk. Rates are of the bytes each is given.
#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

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

}  // namespace
