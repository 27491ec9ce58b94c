// Skipping a cutscene: the manager runs a skipped timeline of 1000 instant
// commands (10 s of cutscene time) to its end in one call, 1/30 s a step;
// beside it, the floor of stepping the same timeline to its end without
// skipping. Each run starts from a fresh clone of the timeline (untimed).
#include <benchmark/benchmark.h>

#include "bench_smoke.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_flow_commands.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_manager.h"

namespace {

const int kCommands = Yx::bench::SmokeOr(1000, 10);

// The timeline: instant commands 10 ms apart.
const Yx::CutsceneTimeline& Timeline() {
    static Yx::CutsceneTimeline* timeline = [] {
        auto* made = new Yx::CutsceneTimeline;
        for (int i = 0; i < kCommands; ++i) {
            auto* command = new Yx::CcNullCommand;
            command->startTime = float(i) * 0.01f;
            made->commands.PushBack(command);
        }
        return made;
    }();
    return *timeline;
}

// A manager whose references are made from the timeline, not a resource.
class BenchManager : public Yx::CutsceneManager {
public:
    Yx::CutsceneRef* Load() {
        auto* ref = new Yx::CutsceneRef;
        ref->Instance().timeline = Timeline().Clone();
        ref->Instance().skippable = true;
        return AdoptRef(ref);
    }
};

void BM_SkipTimeline(benchmark::State& state) {
    BenchManager manager;
    for (auto _ : state) {
        state.PauseTiming();
        Yx::CutsceneRef* ref = manager.Load();
        manager.PlayCutscene(*ref);
        state.ResumeTiming();
        manager.SkipAllCutscenes();
        manager.Tick(1.0f / 30.0f);  // removes the skipped entry
        benchmark::DoNotOptimize(manager.CutsceneCount());
    }
}
BENCHMARK(BM_SkipTimeline)->MinTime(Yx::bench::MinTime(0.5));

void BM_StepTimelineToItsEnd(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* cutscene = new Yx::Cutscene;
        cutscene->timeline = Timeline().Clone();
        state.ResumeTiming();
        {
            Yx::CurrentCutscene scope(cutscene);
            while (!cutscene->HasReachedEnd())
                cutscene->Update(1.0f / 30.0f);
        }
        state.PauseTiming();
        delete cutscene;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StepTimelineToItsEnd)->MinTime(Yx::bench::MinTime(0.5));

}  // namespace
