// The surface map's cell lookup on a full 512 x 512 tree, at random cells.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/random_generator.h"
#include "physics/terrain/packed_quad_tree.h"

namespace Yx {
namespace {

constexpr uint32_t kSide = 512;
constexpr int kCells = 4096;  // a power of two

// As full as node indices allow: splitting down to single cells would take
// 87,381 nodes, past the 0x4000 that child words can name, so every region
// splits down to 4 x 4 leaves (5,461 nodes, seven levels of descent).
uint16_t Build(std::vector<PackedQuadNode>& nodes, uint32_t extent, RandomGenerator& random) {
    const uint16_t index = uint16_t(nodes.size());
    nodes.push_back({});
    for (int quarter = 0; quarter < 4; ++quarter) {
        const uint16_t child = extent / 2 > 4 ? Build(nodes, extent / 2, random)
                                              : uint16_t(PackedQuadNode::kLeafBit | (random.Next() % 26));
        nodes[index].children[quarter] = child;
    }
    return index;
}

void BM_SurfaceMapLookup(benchmark::State& state) {
    RandomGenerator random(3);
    std::vector<PackedQuadNode> nodes;
    Build(nodes, kSide, random);
    SurfaceCoverageTree tree;
    if (!tree.Assign(kSide, kSide, nodes.data(), uint32_t(nodes.size()))) {
        state.SkipWithError("tree refused");
        return;
    }
    std::vector<uint32_t> cells(2 * kCells);
    for (uint32_t& c : cells)
        c = random.Next() % kSide;
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.Lookup(cells[2 * i], cells[2 * i + 1]));
        i = (i + 1) & (kCells - 1);
    }
    state.counters["nodes"] = double(nodes.size());
}
BENCHMARK(BM_SurfaceMapLookup);

}  // namespace
}  // namespace Yx
