// The chatter's evaluation at its worst: 30 pending records (ten in each
// tier) each scored against a list of 2,000 lines, no line finding a
// speaker so that every record is tried. Beside it the cost floor: a plain
// scoring loop over the same candidates in a std::vector. The manager must
// allocate nothing per evaluation: the container tag's allocation count is
// reported as a counter and must stay 0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_smoke.h"
#include "core/memory.h"
#include "core/random_generator.h"
#include "dialogue/chatter_manager.h"

namespace {

const int kLines = Yx::bench::SmokeOr(2000, 50);
constexpr int kRecords = 30;

class BenchFacts : public Yx::ChatterFacts {
public:
    int32_t CurrentTick() const override { return 100000; }
};

void Fill(Yx::ChatterManager& chatter) {
    for (int i = 0; i < kLines; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "BCHT%05dTEXT", i);
        Yx::ChatterLineIdle line;
        line.lineCode = Yx::LineCode(name);
        line.speaker = Yx::kCES_AnyMarine;  // no subject: never a speaker
        line.priority = Yx::ChatterEventPriority(i % 3);
        line.filters[0] = Yx::ChatterFilterSlot{Yx::kCEPM_UnitType, i % 2 == 0 ? -1 : Yx::kCUT_Enemy};
        chatter.AddCandidate(Yx::kCET_Idle, line);
    }
}

Yx::ChatterEventRecord Record(int i) {
    Yx::ChatterEventRecord record;
    record.type = Yx::kCET_Idle;
    record.params[0] = Yx::ChatterFilterSlot{Yx::kCEPM_UnitType, Yx::kCUT_Melee + i % 5};
    return record;
}

void BM_ChatterEvaluation(benchmark::State& state) {
    BenchFacts facts;
    Yx::ChatterFacts* previous = Yx::SetChatterFacts(&facts);
    Yx::ChatterManager chatter;
    Fill(chatter);
    std::vector<Yx::ChatterEventRecord> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(Record(i));
    Yx::SimRandom().Seed(1);
    const int64_t before = Yx::Memory::TagStats(Yx::kMEMTAG_Container).count;
    int64_t allocations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i)
            benchmark::DoNotOptimize(chatter.TrySay(records[size_t(i)], i / 10));
        allocations = Yx::Memory::TagStats(Yx::kMEMTAG_Container).count - before;
    }
    state.counters["allocations"] = double(allocations);
    state.SetItemsProcessed(state.iterations() * kRecords * kLines);
    Yx::SetChatterFacts(previous);
}
BENCHMARK(BM_ChatterEvaluation);

// The floor: priority plus one uniform draw per candidate, best kept.
void BM_PlainScoringLoop(benchmark::State& state) {
    struct Candidate {
        int priority;
        int filter;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < kLines; ++i)
        candidates.push_back({i % 3, i % 2 == 0 ? -1 : Yx::kCUT_Enemy});
    Yx::SimRandom().Seed(1);
    for (auto _ : state) {
        for (int r = 0; r < kRecords; ++r) {
            float best = 0.0f;
            int chosen = -1;
            for (size_t c = 0; c < candidates.size(); ++c) {
                const float score =
                    float(candidates[c].priority * 10) + Yx::SimRandom().FloatInRange(0.5f, 1.0f);
                if (score > best) {
                    best = score;
                    chosen = int(c);
                }
            }
            benchmark::DoNotOptimize(chosen);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords * kLines);
}
BENCHMARK(BM_PlainScoringLoop);

}  // namespace
