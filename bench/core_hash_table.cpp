// HashTable against std::unordered_map, and against absl::flat_hash_map
// where the bench build found it: insert, find (hits and misses) and erase
// of 32-bit keys, at 1k and 1M entries (inserts without a reserve also at
// 10k and 100k).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/hash_table.h"

#ifdef YX_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

namespace {

std::vector<uint32_t> Keys(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> keys(n);
    for (auto& k : keys)
        k = rng();
    return keys;
}

struct YxMap {
    Yx::HashTable<uint32_t, uint32_t> t;
    void Insert(uint32_t k, uint32_t v) { t.Set(k, v); }
    bool Find(uint32_t k) const { return t.Find(k) != nullptr; }
    void Erase(uint32_t k) { t.Remove(k); }
};

struct StdMap {
    std::unordered_map<uint32_t, uint32_t> t;
    void Insert(uint32_t k, uint32_t v) { t.insert_or_assign(k, v); }
    bool Find(uint32_t k) const { return t.find(k) != t.end(); }
    void Erase(uint32_t k) { t.erase(k); }
};

#ifdef YX_BENCH_ABSL
struct AbslMap {
    absl::flat_hash_map<uint32_t, uint32_t> t;
    void Insert(uint32_t k, uint32_t v) { t.insert_or_assign(k, v); }
    bool Find(uint32_t k) const { return t.find(k) != t.end(); }
    void Erase(uint32_t k) { t.erase(k); }
};
#endif

// Every row first grows a map of its size and frees it, untimed: the heap
// then holds (or has given back) that much whichever row ran before, so
// the order rows run in does not decide which of them pays for fresh pages.
template <class Map>
void BM_Insert(benchmark::State& state) {
    const auto keys = Keys(size_t(state.range(0)), 1);
    {
        Map warm;
        for (uint32_t k : keys)
            warm.Insert(k, k);
        benchmark::DoNotOptimize(warm);
    }
    for (auto _ : state) {
        Map m;
        for (uint32_t k : keys)
            m.Insert(k, k);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

// Finds of the inserted keys (hits) or of other random keys (misses).
template <class Map, bool kMiss>
void BM_Find(benchmark::State& state) {
    const auto keys = Keys(size_t(state.range(0)), 1);
    const auto probes = kMiss ? Keys(keys.size(), 2) : keys;
    Map m;
    for (uint32_t k : keys)
        m.Insert(k, k);
    for (auto _ : state) {
        size_t found = 0;
        for (uint32_t k : probes)
            found += m.Find(k);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(probes.size()));
}

// Erase every key, then insert it again, so the table stays the same size.
template <class Map>
void BM_EraseInsert(benchmark::State& state) {
    const auto keys = Keys(size_t(state.range(0)), 1);
    Map m;
    for (uint32_t k : keys)
        m.Insert(k, k);
    for (auto _ : state) {
        for (uint32_t k : keys)
            m.Erase(k);
        for (uint32_t k : keys)
            m.Insert(k, k);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

void InsertSizes(benchmark::internal::Benchmark* bench) {
    for (int count : {1000, 10000, 100000, 1000000})
        bench->Arg(count);
}

#define YX_BENCH_PAIR(fn)                                   \
    BENCHMARK_TEMPLATE(fn, YxMap)->Arg(1000)->Arg(1000000); \
    BENCHMARK_TEMPLATE(fn, StdMap)->Arg(1000)->Arg(1000000)

BENCHMARK_TEMPLATE(BM_Insert, YxMap)->Apply(InsertSizes);
BENCHMARK_TEMPLATE(BM_Insert, StdMap)->Apply(InsertSizes);
YX_BENCH_PAIR(BM_EraseInsert);
BENCHMARK_TEMPLATE(BM_Find, YxMap, false)->Arg(1000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Find, StdMap, false)->Arg(1000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Find, YxMap, true)->Arg(1000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Find, StdMap, true)->Arg(1000)->Arg(1000000);
#ifdef YX_BENCH_ABSL
BENCHMARK_TEMPLATE(BM_Insert, AbslMap)->Apply(InsertSizes);
BENCHMARK_TEMPLATE(BM_EraseInsert, AbslMap)->Arg(1000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Find, AbslMap, false)->Arg(1000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_Find, AbslMap, true)->Arg(1000)->Arg(1000000);
#endif

}  // namespace
