// The spawn manager's work in a combat tick while a wave is being sent:
// Tick in the spawning state (20 spawn positions, 4 sub-wave runners, 50
// counted enemies, so every runner waits at the cap), the defense watch
// over 3 targets and the HUD markers (3 target icons, 4 closet markers
// showing, with a local HUD); compare with the empty Game tick of
// sim_tick_bench. And a wave start whose choice walks 64 candidates of one
// repeat group, so that it draws eleven times.
#include <benchmark/benchmark.h>

#include <string>

#include "game/rules/rules_combat_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/spawn_wave_data.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "platform/os/os_sync.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mem_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "sim/oxil_sim_world.h"
#include "sim/sim_hooks.h"
#include "ui/hud.h"
#include "ui/hud_icon_list.h"
#include "ui/oxil_hud.h"

namespace Yx {
namespace {

constexpr int kPositions = 20;
constexpr int kRunners = 4;
constexpr int kTargets = 3;
constexpr int kCandidates = 64;
constexpr int kShownMarkers = 4;

std::string BenchMunged(const std::string& text) {
    MemFile framed(text.size() + 32);
    Rs_ObjectManagerBase::WriteMungedText(text.data(), uint32_t(text.size()), framed);
    return std::string(reinterpret_cast<const char*>(framed.Data()), size_t(framed.GetSize()));
}

// Every entity has a damageable at 80 of 100.
class BenchDamageable : public RulesDamageable {
public:
    bool HasDamageable(const Entity&) const override { return true; }
    float GetHealth(const Entity&) const override { return 80.0f; }
    float GetMaxHealth(const Entity&) const override { return 100.0f; }
};

// The wave data: 20 positions in one group, 3 targets, one definition of 4
// sub-waves, and for wave 1 64 candidates of repeat group 5.
std::string BenchWaves() {
    std::string positions;
    for (int i = 0; i < kPositions; ++i)
        positions += "\"P" + std::to_string(i) + "\",";
    std::string subWaves;
    for (int i = 0; i < kRunners; ++i)
        subWaves += "SubWave { IntensityPercent = 0.25; Enemies = [<@, 1.0, kEIB_Aggresive> <-1, -1>]; },";
    std::string candidates;
    for (int i = 0; i < kCandidates; ++i)
        candidates += "<W1, " + std::to_string(1 + i % 3) + ", 5>,";
    return "SpawnManagerAttributes { SpawnPositionGroups = [[" + positions +
           "]]; DefenseTargetGroups = [[\"T0\", \"T1\", \"T2\"]]; WaveDefinitions = [WaveDefinition { WaveName = W1; "
           "SubWaves = [" +
           subWaves + "]; }]; Waves = [WaveIndexList { PotentialWaves = [" + candidates + "]; }]; }";
}

// The resources, a Game world with the closets and targets, a local HUD and
// a spawn manager in the spawning state, while alive.
struct SpawnBench {
    SpawnBench() : world(WORLD_Game), domain(Name::Intern("Bench")) {
        Rs_Init();
        RegisterEnemyInitialBehaviorEnum();
        file = new RsMemFile("spawn_bench.pack",
                             {{"Bench/Waves", &SpawnManagerAttributes::StaticRsDescriptor(), BenchMunged(BenchWaves())}});
        file->EnsureBound();
        Rs_MountFile(file);
        {
            OsLock hold(Rs_MountLock());
            file->RegisterNames();
        }
        previousDamageable = SetRulesDamageable(&damageable);
        previousHud = Hud::SetLocal(&hud);
        // A game in play under the mission rules, as the HUD asks.
        SessionHooks session{};
        session.isGameSessionActive = [] { return true; };
        previousSession = SetSessionHooks(session);
        previousQuery = OxilHud::SetMissionRulesQuery([] { return true; });
        world.Init();
        manager.SetAttributes(SpawnManagerAttributesRef::Resolve("Bench/Waves"));
        for (int i = 0; i < kPositions; ++i) {
            SpawnManager::SpawnPosition position;
            position.name = Name::Intern(("P" + std::to_string(i)).c_str());
            position.closet.Set(Entity::Create(Name::Intern("Closet"), &world, &domain));
            position.position = vec3(float(i), 0.0f, 0.0f);
            position.used = true;
            position.done = true;
            manager.spawnPositions.PushBack(position);
        }
        for (int i = 0; i < kTargets; ++i) {
            SpawnManager::DefenseTarget target;
            target.name = Name::Intern(("T" + std::to_string(i)).c_str());
            target.entity.Set(Entity::Create(target.name, &world, &domain));
            target.lastReportedFraction = 0.8f;
            manager.defenseTargets.PushBack(target);
        }
        manager.enabled = true;
        manager.waveCount = 5;
        manager.chosenDefinition = 0;
        for (int i = 0; i < kRunners; ++i) {
            SpawnManager::SubWaveRunner runner;
            runner.spawnRate = 0.5f;
            runner.remaining = 2.0f;
            runner.subWaveIndex = i;
            manager.runners.PushBack(runner);
        }
        manager.enemyCount = SpawnManager::kEnemyCap;
        manager.state = SpawnManager::kState_Spawning;
    }
    ~SpawnBench() {
        manager.ReleaseEntities();
        hud.Icons().Clear();
        OxilHud::SetMissionRulesQuery(previousQuery);
        SetSessionHooks(previousSession);
        Hud::SetLocal(previousHud);
        SetRulesDamageable(previousDamageable);
        domain.DestroyEntities();
        world.ProcessDestroyList();
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        delete file;
    }

    OxilSimWorld world;
    Domain domain;
    BenchDamageable damageable;
    OxilHud hud{nullptr};
    SpawnManager manager;
    RsMemFile* file = nullptr;
    RulesDamageable* previousDamageable = nullptr;
    Hud* previousHud = nullptr;
    SessionHooks previousSession{};
    OxilHud::MissionRulesQuery previousQuery = nullptr;
};

void BM_SpawningTick(benchmark::State& state) {
    SpawnBench bench;
    SpawnManager& manager = bench.manager;
    manager.SetClosetMarker(0, LineCode());
    manager.UpdateMarkers();
    if (manager.Attributes() == nullptr || OxilHud::GetLocal() == nullptr || bench.hud.Icons().Icons().Count() != 4)
        state.SkipWithError("the wave data, the HUD or the icons are missing");
    bench.hud.Icons().Clear();
    for (auto _ : state) {
        for (int i = 0; i < kShownMarkers; ++i)
            manager.SetClosetMarker(i * 5, LineCode());
        manager.UpdateMarkers();
        manager.Tick(SimWorld::kBaseStep);
        manager.CheckDefenseTargets();
        // The HUD pushes and empties its list every frame.
        bench.hud.Icons().Clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpawningTick);

void BM_WaveStartOverSharedGroup(benchmark::State& state) {
    SpawnBench bench;
    SpawnManager& manager = bench.manager;
    for (auto _ : state) {
        manager.previousRepeatGroup = 5;
        manager.SetState(SpawnManager::kState_WaveStart);
        benchmark::DoNotOptimize(manager.chosenIndex);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaveStartOverSharedGroup);

}  // namespace
}  // namespace Yx
