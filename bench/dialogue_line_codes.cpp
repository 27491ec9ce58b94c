// Looking up registered code names: the line-code registry (a sorted index
// searched under one critical section) beside a standard hash map under a
// mutex.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_smoke.h"
#include "dialogue/line_codes/line_code.h"

namespace {

const int kNames = Yx::bench::SmokeOr(100000, 1000);

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        made.reserve(kNames);
        char text[32];
        // Prefixes from a fixed mix so that neighbours in the index differ early.
        for (int i = 0; i < kNames; ++i) {
            const unsigned mixed = unsigned(i) * 2654435761u;
            std::snprintf(text, sizeof text, "%c%c%c%c%05dTEXT", 'A' + mixed % 26, 'A' + (mixed >> 5) % 26,
                          'A' + (mixed >> 10) % 26, 'A' + (mixed >> 15) % 26, i);
            made.emplace_back(text);
        }
        return made;
    }();
    return names;
}

void BM_LineCodeLookup(benchmark::State& state) {
    const std::vector<std::string>& names = Names();
    Yx::LineCode::ReserveTables();
    for (const std::string& name : names)
        Yx::LineCode code(name.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Yx::LineCode(names[i].c_str()).id);
        i = (i + 7919) % names.size();
    }
}
BENCHMARK(BM_LineCodeLookup);

void BM_UnorderedMapUnderMutexLookup(benchmark::State& state) {
    const std::vector<std::string>& names = Names();
    std::mutex mutex;
    std::unordered_map<std::string, int> ids;
    ids.reserve(names.size());
    for (const std::string& name : names)
        ids.emplace(name, int(ids.size()));
    size_t i = 0;
    for (auto _ : state) {
        int id;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Registration takes a const char*: the key is made per call as it would be.
            auto [it, added] = ids.try_emplace(std::string(names[i].c_str()), int(ids.size()));
            id = it->second;
        }
        benchmark::DoNotOptimize(id);
        i = (i + 7919) % names.size();
    }
}
BENCHMARK(BM_UnorderedMapUnderMutexLookup);

}  // namespace
