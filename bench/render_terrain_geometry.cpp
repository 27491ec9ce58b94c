// The terrain sub-tile geometry: the vertex builder per level of detail, in
// its interior form (rows read in place) and its whole form (a sub-tile
// reaching every border), beside the floor: a plain loop computing the same
// normals through a bounds-checked sample accessor and 1 / sqrt. Then the
// index builder for a 64 × 64 grid unstitched and stitched on all sides,
// with the vertex-cache miss ratio of its Z-order lists beside the same
// lists reordered by the mesh optimisation library's vertex-cache optimiser
// (where libmeshoptimizer-dev is installed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/terrain/rnd_tile_data.h"
#include "render/terrain/tile_geometry.h"

#ifdef YX_HAVE_MESHOPT
#include <meshoptimizer.h>
#endif

namespace {

using Yx::QuadTerrainVertex;
using Yx::TileHeightSource;

struct Field {
    std::vector<uint16_t> heights;
    Yx::RndTileData data;
    int32_t side;

    explicit Field(int32_t n) : side(n) {
        uint32_t state = 99;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return uint16_t(state >> 20);
        };
        heights.resize(size_t(n) * size_t(n));
        for (uint16_t& h : heights)
            h = next();
        data.AllocateBorder(uint32_t(n));
        for (uint64_t i = 0; i < Yx::BorderSampleCount(uint64_t(n)); ++i)
            data.border[i] = next();
    }
    TileHeightSource Source() const { return TileHeightSource::Of(heights.data(), side, data); }
};

void BuildRows(benchmark::State& state, int32_t side, int32_t at) {
    const auto lod = int32_t(state.range(0));
    const Field field(side);
    const TileHeightSource source = field.Source();
    std::vector<QuadTerrainVertex> out(size_t(Yx::SubTileVertexCount(lod)));
    Yx::TileVertexBuilder builder;
    for (auto _ : state) {
        uint16_t minimum = 65535, maximum = 0;
        builder.Build(at, at, source, 800.0f, lod, out.data(), minimum, maximum);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(minimum);
    }
    state.counters["vertices/s"] =
        benchmark::Counter(double(state.iterations()) * double(out.size()), benchmark::Counter::kIsRate);
}

void BM_VertexBuilderInterior(benchmark::State& state) { BuildRows(state, 512, 192); }
void BM_VertexBuilderWhole(benchmark::State& state) { BuildRows(state, 64, 0); }

// The floor: every sample through a checked accessor, the normal through
// the C library's square root.
void BM_VertexFloor(benchmark::State& state) {
    const auto lod = int32_t(state.range(0));
    const Field field(512);
    const TileHeightSource source = field.Source();
    const int32_t n = Yx::SubTileCells(lod), step = 1 << lod;
    std::vector<QuadTerrainVertex> out(size_t(Yx::SubTileVertexCount(lod)));
    const float k = Yx::TileNormalScale(800.0f);
    const auto H = [&source](int32_t x, int32_t z) -> int32_t {
        return source.Holds(x, z) ? Yx::TileSampleAt(source, x, z) : 0;
    };
    for (auto _ : state) {
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = 0; i <= n; ++i) {
                const int32_t x = 192 + i * step, z = 192 + j * step;
                QuadTerrainVertex& v = out[size_t(j * (n + 1) + i)];
                const int32_t h = H(x, z);
                v.i = uint8_t(i);
                v.j = uint8_t(j);
                v.heightHigh = uint8_t(h >> 8);
                v.heightLow = uint8_t(h & 0xFF);
                const float a = k * float((H(x + 1, z - 1) - H(x - 1, z - 1)) + 2 * (H(x + 1, z) - H(x - 1, z)) +
                                          (H(x + 1, z + 1) - H(x - 1, z + 1)));
                const float c = k * float((H(x - 1, z + 1) - H(x - 1, z - 1)) + 2 * (H(x, z + 1) - H(x, z - 1)) +
                                          (H(x + 1, z + 1) - H(x + 1, z - 1)));
                const float y = 1.0f / std::sqrt(a * a + c * c + 1.0f);
                v.normal[0] = a * y;
                v.normal[1] = y;
                v.normal[2] = c * y;
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vertices/s"] =
        benchmark::Counter(double(state.iterations()) * double(out.size()), benchmark::Counter::kIsRate);
}

void BM_IndexBuilder(benchmark::State& state) {
    const auto mask = uint32_t(state.range(0));
    std::vector<uint16_t> indices(Yx::TileIndexBuilder::Count(64, 0));
    size_t count = 0;
    for (auto _ : state) {
        count = size_t(Yx::TileIndexBuilder::Build(indices.data(), 0, 0, 64, 65, mask) - indices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["indices"] = double(count);
#ifdef YX_HAVE_MESHOPT
    // Informational: the lists are built once per level.
    std::vector<unsigned int> list(indices.begin(), indices.begin() + ptrdiff_t(count));
    const auto ours = meshopt_analyzeVertexCache(list.data(), list.size(), 65 * 65, 16, 0, 0);
    std::vector<unsigned int> reordered(list.size());
    meshopt_optimizeVertexCache(reordered.data(), list.data(), list.size(), 65 * 65);
    const auto theirs = meshopt_analyzeVertexCache(reordered.data(), reordered.size(), 65 * 65, 16, 0, 0);
    state.counters["acmr"] = double(ours.acmr);
    state.counters["acmr_optimised"] = double(theirs.acmr);
#else
    state.SetLabel("no libmeshoptimizer-dev: cache ratios not compared");
#endif
}

}  // namespace

BENCHMARK(BM_VertexBuilderInterior)->DenseRange(0, 5);
BENCHMARK(BM_VertexBuilderWhole)->DenseRange(0, 5);
BENCHMARK(BM_VertexFloor)->DenseRange(0, 5);
BENCHMARK(BM_IndexBuilder)->Arg(0)->Arg(15);
