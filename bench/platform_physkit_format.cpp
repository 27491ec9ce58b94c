// Reading a collision shape of 50,000 triangles (an extended mesh under a
// tree) from its resource bytes, beside a plain copy of the same bytes and
// beside building the same shapes straight from the arrays (what any reader
// pays: the mesh copy and the collision library's trees).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_resource_format.h"
#include "platform/physkit/pk_thread_memory.h"

namespace {

using namespace Yx;

// Compares three ways of getting the same collision mesh into memory: reading it from resource
// bytes, building it from arrays, and copying the bytes. The fixture starts the physics kit, makes
// a grid mesh under a tree, and keeps both the source arrays and the written bytes. The kit has to
// be started before a shape is created, which is why the benchmarks take their data from
// TheFixture, built once on first use.
struct Fixture {
    PkHeapMemory memory;
    std::vector<uint8_t> bytes;
    std::vector<vec3> vertices;
    std::vector<uint32_t> indices;

    Fixture() {
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        PkBaseSystem::Start(&memory, main, nullptr, nullptr);
        main->RemoveReference();
        // A grid of 159 x 159 cells, two triangles each: 50,562 triangles.
        constexpr int kSide = 160;
        // Vertex (x, z) lands at index z * 160 + x. Heights go in steps of 0.1 from 0 to 0.4: x =
        // 1, z = 0 gives 7 % 5 = 2, or 0.2.
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
                vertices.push_back(vec3(float(x), float((x * 7 + z * 13) % 5) * 0.1f, float(z)));
        for (int z = 0; z + 1 < kSide; ++z)
            for (int x = 0; x + 1 < kSide; ++x) {
                // The first cell has corners 0, 1, 160 and 161 and gives triangles 0, 1, 160 and
                // 1, 161, 160, which share an edge and wind the same way.
                const uint32_t a = uint32_t(z * kSide + x), b = a + 1, c = a + kSide, d = c + 1;
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        PkMeshSubPart part{vertices.data(), int(vertices.size()), indices.data(), int(indices.size() / 3), nullptr, 0};
        PkShape* mesh = PkExtendedMeshShape::Create(&part, 1);
        PkShape* tree = PkBvTreeShape::Create(mesh);
        Array<uint8_t> out;
        PkWriteResource(PkResourceContents{PkResourceKind::CollisionShape, tree}, out);
        bytes.assign(out.Data(), out.Data() + out.Count());
        PkRelease(tree);
        PkRelease(mesh);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_ReadCollisionShape50kTriangles(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = TheFixture().bytes;
    for (auto _ : state) {
        PkResourceContents contents;
        PkLoadedData* data =
            PkReadResource(bytes.data(), bytes.size(), "bench", PkResourceKind::CollisionShape, contents);
        benchmark::DoNotOptimize(contents.shape);
        // Freeing the loaded data is timed as well, like the releases in the benchmark that builds
        // from arrays.
        PkRelease(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadCollisionShape50kTriangles)->Unit(benchmark::kMillisecond);

void BM_BuildTheSameShapesFromArrays(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        PkMeshSubPart part{
            f.vertices.data(), int(f.vertices.size()), f.indices.data(), int(f.indices.size() / 3), nullptr, 0};
        PkShape* mesh = PkExtendedMeshShape::Create(&part, 1);
        PkShape* tree = PkBvTreeShape::Create(mesh);
        benchmark::DoNotOptimize(tree);
        PkRelease(tree);
        PkRelease(mesh);
    }
}
BENCHMARK(BM_BuildTheSameShapesFromArrays)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = TheFixture().bytes;
    // Allocated and zeroed before the timing, so the loop pays for the copy and not for first
    // touching the destination.
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
