// Reading a munged mesh of 50,000 vertices in 4 subsets from memory on the
// validating device (no backend), with and without the check of every index
// against its subset's vertex count, so that the check's cost is known;
// beside a plain memcpy of the same bytes (the ceiling) and, where Debian's
// Assimp is installed, its importer reading the same geometry as a binary
// PLY file from memory.
// Rates are of the bytes each reader is given.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "render_device_bench_support.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

#if defined(YX_HAVE_ASSIMP)
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#endif

namespace {

using namespace Yx;

constexpr uint32_t kSubsets = 4;
constexpr uint32_t kVerticesPerSubset = 12500;
// A strip of quads: two triangles per vertex, less the last row's.
constexpr uint32_t kTrianglesPerSubset = 2 * (kVerticesPerSubset - 2);
// 60 bytes: position, normal, two UV sets, tangent and the rest.
constexpr int32_t kVertexType = kVERTTYPE_Mesh_Expand;

class WordRefs final : public MeshRefCodec {
public:
    bool ReadRef(BinaryStream& in, uint32_t& ref) override { return in.ReadU32(ref) == 1; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override { return out.WriteU32(ref) == 1; }
};

// The triangle list of a subset: a zig-zag strip over its vertices.
std::vector<uint16_t> StripIndices() {
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i + 2 < kVerticesPerSubset; ++i)
        for (uint32_t corner : {i, i + 1, i + 2})
            indices.push_back(uint16_t(corner));
    for (uint32_t i = 0; i + 2 < kVerticesPerSubset; ++i)
        for (uint32_t corner : {i + 2, i + 1, i})
            indices.push_back(uint16_t(corner));
    return indices;
}

std::vector<float> VertexFloats(uint32_t subset) {
    const uint32_t floats = GetVertexStride(kVertexType) / 4;
    std::vector<float> values(size_t(kVerticesPerSubset) * floats);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(subset) + float(i % 997) * 0.01f;
    return values;
}

// A manager on a validating device and the munged mesh, for the whole run.
struct Fixture : bench::DeviceManager {
    Fixture() {
        Mesh* mesh = manager->CreateMesh();
        const std::vector<uint16_t> indices = StripIndices();
        for (uint32_t s = 0; s < kSubsets; ++s) {
            const std::vector<float> vertices = VertexFloats(s);
            VertexDescription vertexDescription;
            vertexDescription.data = vertices.data();
            vertexDescription.count = kVerticesPerSubset;
            vertexDescription.vertexType = kVertexType;
            IndexDescription indexDescription;
            indexDescription.data = indices.data();
            indexDescription.count = uint32_t(indices.size());
            indexDescription.is32Bit = false;
            mesh->AddSubset(*manager, Box3(), Sphere(), (s << 4) | 1, vertexDescription, indexDescription);
        }
        MemFile structureFile;
        MemFile dataFile;
        BinaryStream out(structureFile, false);
        BinaryStream outData(dataFile, false);
        WordRefs refs;
        ok = mesh->subsets.Count() == kSubsets && mesh->Write(out, outData, refs);
        structure.assign(structureFile.Data(), structureFile.Data() + structureFile.GetSize());
        data.assign(dataFile.Data(), dataFile.Data() + dataFile.GetSize());
        manager->RemoveMesh(mesh);
        Mesh::Destroy(*manager, mesh);
        manager->FlushDeferredReleases();
    }

    std::vector<uint8_t> structure;
    std::vector<uint8_t> data;
    bool ok = false;
};

void ReadMesh(benchmark::State& state, bool checkIndices) {
    Fixture f;
    if (!f.ok) {
        state.SkipWithError("the mesh was not made");
        return;
    }
    WordRefs refs;
    for (auto _ : state) {
        MemFile structureFile(f.structure.data(), f.structure.size(), false, false);
        MemFile dataFile(f.data.data(), f.data.size(), false, false);
        BinaryStream in(structureFile, false);
        BinaryStream bytes(dataFile, false);
        Mesh* mesh = f.manager->CreateMesh();
        if (!mesh->Read(*f.manager, in, bytes, refs, checkIndices))
            state.SkipWithError("the mesh was refused");
        state.PauseTiming();
        f.manager->RemoveMesh(mesh);
        Mesh::Destroy(*f.manager, mesh);
        f.manager->FlushDeferredReleases();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.structure.size() + f.data.size()));
    state.counters["vertices"] = double(kSubsets * kVerticesPerSubset);
}

void BM_MeshRead(benchmark::State& state) { ReadMesh(state, true); }
BENCHMARK(BM_MeshRead)->Unit(benchmark::kMicrosecond);

void BM_MeshReadWithoutIndexCheck(benchmark::State& state) { ReadMesh(state, false); }
BENCHMARK(BM_MeshReadWithoutIndexCheck)->Unit(benchmark::kMicrosecond);

// The ceiling: the same bytes copied once.
void BM_MeshBytesMemcpy(benchmark::State& state) {
    Fixture f;
    const size_t size = f.structure.size() + f.data.size();
    std::vector<uint8_t> from(size, 1);
    std::vector<uint8_t> to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_MeshBytesMemcpy)->Unit(benchmark::kMicrosecond);

#if defined(YX_HAVE_ASSIMP)
// The same geometry as one binary little-endian PLY file: 50,000 vertices of
// 15 floats (the same 60 bytes), then the triangles of the 4 subsets.
std::string PlyFile() {
    const uint32_t floats = GetVertexStride(kVertexType) / 4;
    std::string header =
        "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kSubsets * kVerticesPerSubset) + "\n";
    const char* names[] = {"x", "y", "z", "nx", "ny", "nz", "s", "t", "u1", "v1", "tx", "ty", "tz", "w0", "w1"};
    for (uint32_t i = 0; i < floats; ++i)
        header += std::string("property float ") + names[i] + "\n";
    header += "element face " + std::to_string(kSubsets * kTrianglesPerSubset) +
              "\nproperty list uchar int vertex_indices\nend_header\n";
    std::string file = header;
    for (uint32_t s = 0; s < kSubsets; ++s) {
        const std::vector<float> vertices = VertexFloats(s);
        file.append(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(float));
    }
    const std::vector<uint16_t> indices = StripIndices();
    for (uint32_t s = 0; s < kSubsets; ++s)
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            file.push_back(char(3));
            for (size_t c = 0; c < 3; ++c) {
                const int32_t index = int32_t(s * kVerticesPerSubset + indices[t + c]);
                file.append(reinterpret_cast<const char*>(&index), 4);
            }
        }
    return file;
}

void BM_MeshReadPeerImporterPly(benchmark::State& state) {
    const std::string file = PlyFile();
    Assimp::Importer importer;
    for (auto _ : state) {
        const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "ply");
        uint64_t faces = 0;
        for (uint32_t i = 0; scene != nullptr && i < scene->mNumMeshes; ++i)
            faces += scene->mMeshes[i]->mNumFaces;
        if (scene == nullptr || faces != uint64_t(kSubsets) * kTrianglesPerSubset) {
            state.SkipWithError(scene == nullptr ? importer.GetErrorString() : "the peer read too little");
            break;
        }
        benchmark::DoNotOptimize(scene);
        importer.FreeScene();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MeshReadPeerImporterPly)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
