// The team collision filter per call on random word pairs, beside a bare
// lookup in a 32 x 32 bit matrix (the least any layer filter costs).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/random_generator.h"
#include "physics/world/team_collision_filter.h"

namespace Yx {
namespace {

constexpr int kPairs = 4096;  // a power of two

// Words as the game makes them: any layer, any team mode, teams 0-12, and
// one in eight inside one of a few system groups.
std::vector<uint32_t> MakeWords() {
    RandomGenerator random(11);
    std::vector<uint32_t> words(2 * kPairs);
    for (uint32_t& word : words) {
        CollisionFilterInfo info =
            CollisionFilterInfo::Make(random.Next() % 32, random.Next() % 4, int32_t(random.Next() % 13));
        if (random.Next() % 8 == 0) {
            info.SetSystemGroup(13 + random.Next() % 4);
            info.SetSubPartId(random.Next() % 8);
            info.SetSubPartExcluded(random.Next() % 8);
        }
        word = info.word;
    }
    return words;
}

void BM_IsCollisionEnabled(benchmark::State& state) {
    const TeamCollisionFilter filter;
    const std::vector<uint32_t> words = MakeWords();
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.IsCollisionEnabled(words[2 * i], words[2 * i + 1]));
        i = (i + 1) & (kPairs - 1);
    }
}
BENCHMARK(BM_IsCollisionEnabled);

void BM_BareLayerMatrix(benchmark::State& state) {
    const CollisionLayerMatrix matrix = BuildCollisionLayerMatrix();
    const std::vector<uint32_t> words = MakeWords();
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matrix.Collides(words[2 * i] & 31, words[2 * i + 1] & 31));
        i = (i + 1) & (kPairs - 1);
    }
}
BENCHMARK(BM_BareLayerMatrix);

}  // namespace
}  // namespace Yx
