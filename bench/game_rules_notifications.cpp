// A mission's update pass over 128 active polled notifications (timers
// that never run out, health levels of an entity at full health, wave
// tests) beside the floor, a loop of 128 virtual Poll calls over the same
// objects. Without mission rules a wave kind fires at once, so the wave
// tests here make the mission-rules lookup a wave poll makes and stay
// armed.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/notification_kinds.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"

namespace Yx {
namespace {

constexpr int kNotifications = 128;
constexpr float kTickSeconds = 1.0f / 30.0f;

// One entity at full health, so the health levels never fire.
class FullHealth : public RulesDamageable {
public:
    bool HasDamageable(const Entity&) const override { return true; }
    float GetHealth(const Entity&) const override { return 100.0f; }
    float GetMaxHealth(const Entity&) const override { return 100.0f; }
};

// A wave kind that stays armed: its poll looks the mission rules up as the
// wave tests do and stops short of firing.
class ArmedWave : public WaveCompleteNotification {
public:
    explicit ArmedWave(Mission* mission) : WaveCompleteNotification(mission, 1) {}
    void Poll(float) override { benchmark::DoNotOptimize(GetVantorRules()); }
};

struct NotificationBench {
    NotificationBench() {
        previous = SetRulesDamageable(&health);
        mission = rules.CreateMission(nullptr, Name::Intern("BenchNotifications"), nullptr, MissionDataRef());
        entity = Entity::Create(Name::Intern("BenchTarget"), nullptr, nullptr);
        for (int i = 0; i < kNotifications; ++i) {
            switch (i % 3) {
                case 0:
                    all.push_back(new TimerNotification(mission, 1e9f, Name::Intern("Bench")));
                    break;
                case 1:
                    all.push_back(new EntityHealthLevelReachedNotification(mission, *entity, 0.5f));
                    break;
                default:
                    all.push_back(new ArmedWave(mission));
                    break;
            }
        }
        mission->Tick(kTickSeconds);  // starts the mission
    }
    ~NotificationBench() {
        Mission::Delete(mission);
        delete entity;
        SetRulesDamageable(previous);
    }
    FullHealth health;
    RulesDamageable* previous = nullptr;
    GameRules rules;
    Mission* mission = nullptr;
    Entity* entity = nullptr;
    std::vector<MissionNotification*> all;
};

void BM_MissionTickOverPolledNotifications(benchmark::State& s) {
    NotificationBench bench;
    for (auto _ : s)
        bench.mission->Tick(kTickSeconds);
    s.SetItemsProcessed(s.iterations() * kNotifications);
}
BENCHMARK(BM_MissionTickOverPolledNotifications);

void BM_VirtualPollFloor(benchmark::State& s) {
    NotificationBench bench;
    MissionNotification* const* all = bench.all.data();
    for (auto _ : s)
        for (int i = 0; i < kNotifications; ++i)
            all[i]->Poll(kTickSeconds);
    s.SetItemsProcessed(s.iterations() * kNotifications);
}
BENCHMARK(BM_VirtualPollFloor);

}  // namespace
}  // namespace Yx
