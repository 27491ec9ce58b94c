// The sample defense mission played headless from the build's data root, as
// tools/missionrun plays it (one player, seed 7, the turret pilot): Game
// ticks while its waves run (up to three enemies at once, the player's
// shots, the rules, the spawn manager, the
// scripts' timers, the lock-step gateway and its trace), the wall-clock
// time of a whole win, and a horde of 50, 200 or 400 grunts walking on the
// headquarters while the pilot fires: the tick it arrives in, and the
// steady ticks after (median and 99th percentile). Beside them the same runner ticking the empty
// one-tile level under the base rules, the floor of what the runner's
// gateway, trace and worlds cost a tick; bench/sim_tick.cpp times the bare
// empty Game tick without a session.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/game_registration.h"
#include "app/script_enum_export.h"
#include "bench_smoke.h"
#include "game/rules/vantor_rules.h"
#include "missionrun/mission_run.h"
#include "object/reflection/type_registry.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

using missionrun::MissionRun;
using missionrun::MissionRunOptions;

// The resource system, the runner and the sample data, with the
// simulation's passes and cameras the application installs, while alive.
struct BenchMission {
    BenchMission() {
        // As the application registers them.
        RegisterCoreTypes();
        RegisterGameTypes();
        ExportScriptEnums();
        if (!Rs_Init())
            return;
        started = true;
        if (!runner.Open())
            return;
        run = std::make_unique<MissionRun>(runner);
        std::string error;
        ready = run->Prepare(YX_GAME_DATA_ROOT, true, error);
        if (!ready)
            std::fprintf(stderr, "game_player_mission: %s\n", error.c_str());
    }
    ~BenchMission() {
        run.reset();
        runner.Close();
        if (started) {
            Rs_ClearMountedFiles();
            Rs_Shutdown();
        }
    }
    bool started = false;
    bool ready = false;
    missionrun::MissionProgramHooks hooks;
    test::GameWorldRunnerCore runner;
    std::unique_ptr<MissionRun> run;
};

// The ticks a game may run; a smoke run stops long before the waves end.
const uint32_t kTickLimit = bench::SmokeOr(4000u, 30u);

int32_t SpawnState(test::GameWorldRunnerCore& runner) {
    auto* rules = dynamic_cast<VantorRules*>(runner.Rules());
    return rules != nullptr ? rules->GetSpawnManager().state : -1;
}

// The calm before the first wave, untimed by the callers.
void TickToWaveStart(test::GameWorldRunnerCore& runner) {
    while (SpawnState(runner) != SpawnManager::kState_WaveStart && runner.TicksRun() < kTickLimit)
        runner.Tick(1);
}

// The sample defense on seed 7, as missionrun plays it: each tick's trace
// block is hashed, as missionrun keeps it.
test::RunnerSetup DefenseSetup() {
    test::RunnerSetup setup;
    setup.mapId = 1;
    setup.missionId = 1;
    setup.randomSeed = 7;
    setup.rulesClass = "VantorRules";
    setup.traceText = false;
    return setup;
}

// One iteration: the ticks from the first wave's start to the victory (both
// waves with their pauses between); the game's start and the calm before
// are untimed.
void BM_MissionWaveTicks(benchmark::State& state) {
    BenchMission mission;
    if (!mission.ready) {
        state.SkipWithError("the sample data is not there");
        return;
    }
    const test::RunnerSetup setup = DefenseSetup();
    // The turret pilot fights the waves.
    missionrun::Pilot pilot(missionrun::PilotKind::kTurret);
    missionrun::HookPilot(mission.runner, pilot);
    int64_t ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pilot = missionrun::Pilot(missionrun::PilotKind::kTurret);
        if (!mission.runner.StartGame(setup)) {
            state.SkipWithError("the mission does not start");
            break;
        }
        TickToWaveStart(mission.runner);
        state.ResumeTiming();
        // A frame runs two ticks when the cleared wave's time event slows
        // the Game world down.
        for (uint32_t ran = 1; ran != 0 && SpawnState(mission.runner) != SpawnManager::kState_Victory &&
                               mission.runner.TicksRun() < kTickLimit;) {
            ran = mission.runner.Tick(1);
            ticks += ran;
        }
        state.PauseTiming();
        mission.runner.EndGame();
        state.ResumeTiming();
    }
    missionrun::UnhookPilot(mission.runner);
    state.SetItemsProcessed(ticks);
}
BENCHMARK(BM_MissionWaveTicks)->Unit(benchmark::kMillisecond);

// This thread's CPU time in milliseconds.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// The horde: once the first wave starts, a block of grunts is released
// between the spawn markers and the headquarters (as gameplay components
// release enemies, uncounted by the waves): 50 (a full wave's cap), 200 and
// 400. They path, perceive, reserve slots around the headquarters and the
// players, and attack while the turret pilot fires. On one core: the Game
// world's tasks run on the main thread, so the time is the tick's work, not
// workers waiting for a loaded machine. As a player's game that neither
// records nor traces: the rows time the fight, not the diagnostics (the
// wave row keeps them, as missionrun).
test::RunnerSetup HordeSetup() {
    test::RunnerSetup setup = DefenseSetup();
    setup.profile.workers = 0;
    setup.diagnostics = false;
    return setup;
}

// A block 20 wide, 3 units apart, from z = 80 toward the headquarters;
// answers how many came.
int ReleaseHorde(test::GameWorldRunnerCore& runner, int count) {
    auto* rules = dynamic_cast<VantorRules*>(runner.Rules());
    int released = 0;
    for (int i = 0; rules != nullptr && i < count; ++i) {
        const vec3 at(-30.0f + 3.0f * static_cast<float>(i % 20), 50.0f, 80.0f - 3.0f * static_cast<float>(i / 20));
        if (rules->GetSpawnManager().SpawnEnemyAt(Name::Intern("E2E_Grunt"), at, quat::Identity()) != nullptr)
            ++released;
    }
    return released;
}

int HordeSize(const benchmark::State& state) { return bench::SmokeOr(static_cast<int>(state.range(0)), 20); }

double Percentile(std::vector<double> values, size_t percent) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

// The arrival: each iteration starts the game (untimed), and times the
// horde's release and the Game tick that takes it in, where its characters,
// phantoms and filter words enter the kit world. Median and slowest of the
// iterations, with the release and the tick apart.
void BM_MissionHordeArrival(benchmark::State& state) {
    BenchMission mission;
    if (!mission.ready) {
        state.SkipWithError("the sample data is not there");
        return;
    }
    const test::RunnerSetup setup = HordeSetup();
    const int horde = HordeSize(state);
    missionrun::Pilot pilot(missionrun::PilotKind::kTurret);
    missionrun::HookPilot(mission.runner, pilot);
    std::vector<double> arrivals, cpuArrivals, releases, ticks, cpuTicks;
    for (auto _ : state) {
        pilot = missionrun::Pilot(missionrun::PilotKind::kTurret);
        if (!mission.runner.StartGame(setup)) {
            state.SkipWithError("the mission does not start");
            break;
        }
        TickToWaveStart(mission.runner);
        const double cpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        const int released = ReleaseHorde(mission.runner, horde);
        const auto middle = std::chrono::steady_clock::now();
        const double cpuMiddle = ThreadCpuMs();
        const uint32_t ran = mission.runner.Tick(1);
        const auto stop = std::chrono::steady_clock::now();
        const double cpu = ThreadCpuMs() - cpuStart;
        mission.runner.EndGame();
        if (released < horde || ran != 1) {
            state.SkipWithError(released < horde ? "the horde was not released" : "the game stopped");
            break;
        }
        const double total = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(total);
        arrivals.push_back(total * 1e3);
        cpuArrivals.push_back(cpu);
        cpuTicks.push_back(cpu - (cpuMiddle - cpuStart));
        releases.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        ticks.push_back(std::chrono::duration<double, std::milli>(stop - middle).count());
    }
    missionrun::UnhookPilot(mission.runner);
    if (arrivals.empty())
        return;
    state.counters["median_ms"] = Percentile(arrivals, 50);
    state.counters["max_ms"] = Percentile(arrivals, 100);
    state.counters["cpu_median_ms"] = Percentile(cpuArrivals, 50);
    state.counters["release_ms"] = Percentile(releases, 50);
    state.counters["tick_ms"] = Percentile(ticks, 50);
    state.counters["cpu_tick_ms"] = Percentile(cpuTicks, 50);
    state.counters["enemies"] = horde;
}
BENCHMARK(BM_MissionHordeArrival)
    ->Arg(50)
    ->Arg(200)
    ->Arg(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeOr<benchmark::IterationCount>(3, 1));

// The steady fight after the arrival: each iteration times one Game tick
// of the released horde; the release and its arrival tick are untimed (the
// arrival row has them). The per-tick times give the median and the 99th
// percentile, of the wall time and of the thread's CPU time.
void BM_MissionHordeTick(benchmark::State& state) {
    BenchMission mission;
    if (!mission.ready) {
        state.SkipWithError("the sample data is not there");
        return;
    }
    const test::RunnerSetup setup = HordeSetup();
    const int horde = HordeSize(state);
    missionrun::Pilot pilot(missionrun::PilotKind::kTurret);
    missionrun::HookPilot(mission.runner, pilot);
    if (!mission.runner.StartGame(setup)) {
        missionrun::UnhookPilot(mission.runner);
        state.SkipWithError("the mission does not start");
        return;
    }
    TickToWaveStart(mission.runner);
    const int released = ReleaseHorde(mission.runner, horde);
    if (released < horde || mission.runner.Tick(1) != 1) {
        mission.runner.EndGame();
        missionrun::UnhookPilot(mission.runner);
        state.SkipWithError(released < horde ? "the horde was not released" : "the game stopped");
        return;
    }
    std::vector<double> ticks;
    // The thread's CPU time as well: on a loaded machine the wall time's
    // tail is mostly waiting for a core, not the game's work.
    std::vector<double> cpuTicks;
    for (auto _ : state) {
        const double cpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        const uint32_t ran = mission.runner.Tick(1);
        const auto stop = std::chrono::steady_clock::now();
        ticks.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        cpuTicks.push_back(ThreadCpuMs() - cpuStart);
        if (ran != 1) {
            state.SkipWithError("the game stopped");
            break;
        }
    }
    mission.runner.EndGame();
    missionrun::UnhookPilot(mission.runner);
    if (ticks.empty())
        return;
    state.counters["median_ms"] = Percentile(ticks, 50);
    state.counters["p99_ms"] = Percentile(ticks, 99);
    state.counters["max_ms"] = Percentile(ticks, 100);
    state.counters["cpu_median_ms"] = Percentile(cpuTicks, 50);
    state.counters["cpu_p99_ms"] = Percentile(cpuTicks, 99);
    state.counters["enemies"] = released;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissionHordeTick)
    ->Arg(50)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeOr<benchmark::IterationCount>(600, 3));

// The floor: the runner's empty one-tile level under the base rules, one
// tick an iteration.
void BM_RunnerEmptyLevelTick(benchmark::State& state) {
    BenchMission mission;
    if (!mission.started) {
        state.SkipWithError("the resource system does not start");
        return;
    }
    // The runner's own level, not the sample list's.
    mission.run.reset();
    test::RunnerSetup setup;
    setup.traceText = false;
    if (!mission.runner.StartGame(setup)) {
        state.SkipWithError("the empty level does not start");
        return;
    }
    for (auto _ : state)
        if (mission.runner.Tick(1) != 1) {
            state.SkipWithError("the game stopped");
            break;
        }
    state.SetItemsProcessed(state.iterations());
    mission.runner.EndGame();
}
BENCHMARK(BM_RunnerEmptyLevelTick);

// A whole win from the start to the rules' exit, as missionrun plays it.
void BM_MissionWholeWin(benchmark::State& state) {
    BenchMission mission;
    if (!mission.ready) {
        state.SkipWithError("the sample data is not there");
        return;
    }
    MissionRunOptions options;
    options.tickLimit = kTickLimit;
    options.pilot = missionrun::PilotKind::kTurret;
    int64_t ticks = 0;
    for (auto _ : state) {
        const missionrun::MissionRunReport report = mission.run->Play(options);
        if (!report.ended && !bench::SmokeRun()) {
            state.SkipWithError("the mission did not end");
            break;
        }
        ticks += report.ticks;
    }
    state.SetItemsProcessed(ticks);
}
BENCHMARK(BM_MissionWholeWin)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeOr<benchmark::IterationCount>(3, 1));

}  // namespace
}  // namespace Yx
