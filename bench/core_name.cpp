// Name interning against a mutex-guarded std::unordered_set of strings, the
// usual stand-in: 100k distinct texts (released and collected as a game
// would, one sweep step per 64 interns) and one repeated text set; and
// lookups in tables of 1,000 to 1,000,000 held names.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/name.h"
#include "core/name_table.h"

namespace {

// The number of texts, and also the items one benchmark iteration counts, so changing it changes
// both the table size and the reported rate together.
constexpr int kDistinct = 100000;

// Built once, on the first call, and shared after that. The benchmarks call it before their timed
// loop, so making the strings is never measured.
const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int i = 0; i < kDistinct; ++i)
            t.push_back("Entity/Part_" + std::to_string(i));
        return t;
    }();
    return texts;
}

void BM_NameInternDistinct(benchmark::State& state) {
    const auto& texts = Texts();
    for (auto _ : state) {
        int n = 0;
        for (const std::string& t : texts) {
            Yx::Name name = Yx::Name::Intern(t.data(), int32_t(t.size()));
            benchmark::DoNotOptimize(name.Entry());
            // n starts again at 0 each iteration, so one pass of 100,000 interns makes 1,562 sweep
            // steps, and the last 32 interns get none. The name just interned is still held while
            // its step runs.
            if (++n % 64 == 0)
                Yx::NameTable::Instance().CollectGarbage();
        }
    }
    state.SetItemsProcessed(state.iterations() * kDistinct);
}

void BM_NameInternRepeated(benchmark::State& state) {
    const auto& texts = Texts();
    // These references keep the 1,000 names in use for the whole run, so every timed intern finds
    // an existing entry instead of making one.
    std::vector<Yx::Name> held;
    for (int i = 0; i < 1000; ++i)
        held.push_back(Yx::Name::Intern(texts[i].c_str()));
    for (auto _ : state) {
        for (int i = 0; i < kDistinct; ++i) {
            const std::string& t = texts[i % 1000];
            Yx::Name name = Yx::Name::Intern(t.data(), int32_t(t.size()));
            benchmark::DoNotOptimize(name.Entry());
        }
    }
    state.SetItemsProcessed(state.iterations() * kDistinct);
}

// Lookups of held names in a table of state.range(0) names: the index stays
// at most half full, so the cost should not grow with the count.
void BM_NameLookupHeld(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    // A table of its own, not NameTable::Instance(), so names left by the other benchmarks don't
    // add to the count being measured.
    Yx::NameTable table;
    std::vector<std::string> texts;
    std::vector<Yx::Name> held;
    texts.reserve(count);
    held.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        texts.push_back("Entity/Part_" + std::to_string(i));
        held.push_back(table.Intern(texts.back().data(), uint32_t(texts.back().size()), Yx::kNAME_Copy));
    }
    uint32_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i];
        // 7919 is prime and divides none of the counts used, so the walk reaches every name before
        // repeating, and in scattered order: with 1,000 names it goes 0, 919, 838, 757.
        i = (i + 7919) % count;
        Yx::Name name = table.Intern(t.data(), uint32_t(t.size()), Yx::kNAME_Lookup);
        benchmark::DoNotOptimize(name.Entry());
    }
    state.SetItemsProcessed(state.iterations());
}

// The set stores each string in its own node, so a returned pointer survives later inserts and
// rehashes and dies with the interner. Inserting a text already present gives back the stored
// string.
struct StdInterner {
    std::mutex lock;
    std::unordered_set<std::string> set;
    const std::string* Intern(const std::string& t) {
        std::lock_guard<std::mutex> guard(lock);
        return &*set.insert(t).first;
    }
};

void BM_StdInternDistinct(benchmark::State& state) {
    const auto& texts = Texts();
    for (auto _ : state) {
        // A new interner per iteration makes every insert a first one. Its destruction, which
        // frees all 100,000 strings, falls inside the timed loop too.
        StdInterner interner;
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(interner.Intern(t));
    }
    state.SetItemsProcessed(state.iterations() * kDistinct);
}

void BM_StdInternRepeated(benchmark::State& state) {
    const auto& texts = Texts();
    // Kept across iterations: only the first 1,000 inserts of the first iteration add a string,
    // and the rest find one.
    StdInterner interner;
    for (auto _ : state) {
        for (int i = 0; i < kDistinct; ++i)
            benchmark::DoNotOptimize(interner.Intern(texts[i % 1000]));
    }
    state.SetItemsProcessed(state.iterations() * kDistinct);
}

BENCHMARK(BM_NameInternDistinct);
BENCHMARK(BM_StdInternDistinct);
BENCHMARK(BM_NameInternRepeated);
BENCHMARK(BM_StdInternRepeated);
BENCHMARK(BM_NameLookupHeld)->Arg(1000)->Arg(60000)->Arg(1000000);

}  // namespace
