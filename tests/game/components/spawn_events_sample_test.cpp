// The sample wave spawn events: every record reads as its kind and the
// sample prototypes make the components the events drive; a two-player
// mission game that begins each of the six in turn traces alike twice, the
// second time without audio, effects or a mission HUD.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/buffs/artillery_strike_event.h"
#include "game/buffs/spawn_events.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_gas_generator.h"
#include "game/components/co_ground_turret_ai.h"
#include "game/components/co_slow_projectile_ai.h"
#include "game/mechs/test_sample_manifest.h"
#include "game/rules/spawn_event.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "profile/sample_data.h"
#include "world/climate/climate.h"
#include "world/climate/weather.h"

namespace Yx {

namespace {

constexpr const char* kSampleEvents[] = {"Gameplay/Events/TestGas",     "Gameplay/Events/TestWorms",
                                         "Gameplay/Events/TestAirRaid", "Gameplay/Events/TestMissile",
                                         "Gameplay/Events/TestFlavor",  "Gameplay/Events/TestArtillery"};
constexpr uint32_t kSampleEventCount = sizeof(kSampleEvents) / sizeof(kSampleEvents[0]);

// The named places the sample events look for.
constexpr const char* kSampleLocators[] = {"Event_GasLocator_1",   "Event_GasLocator_2",    "Event_GasLocator_3",
                                           "Event_MissileSilo_A",  "Event_MissileTarget_A", "Event_MissileSilo_B",
                                           "Event_MissileTarget_B"};

// Flat ground at height 0 everywhere: the free-spot search of the player
// library is not linked here.
bool FlatSpawnGround(const vec3& point, float, vec3& spot, bool) {
    spot = vec3(point.x, 0.0f, point.z);
    return true;
}

}  // namespace

// Mission rules that place the sample locators at their first tick and
// begin the next sample event every kEventTicks ticks, ticking the events
// themselves until the combat phase does.
class SampleEventRules : public VantorRules {
    YX_RTTI_DECLARE(SampleEventRules)
public:
    static constexpr uint32_t kEventTicks = 500;
    void OnTick(float dt) override;

private:
    uint32_t m_tick = 0;
};

YX_RTTI_DEFINE(SampleEventRules, VantorRules)

void SampleEventRules::OnTick(float dt) {
    SpawnManager& manager = GetSpawnManager();
    if (m_tick == 0) {
        manager.Initialize();
        float x = -30.0f;
        for (const char* name : kSampleLocators) {
            Entity* locator = Prototype::CreateEntity(vec3(x, 0.0f, 25.0f), FindPrototypeByName("Event_MissileLocator"),
                                                      Domain::GetDefault(), Prototype::kCreate_AddToWorld, quat(),
                                                      EntityWorld::Get(WORLD_Game));
            if (locator != nullptr)
                locator->SetName(Name::Intern(name));
            x += 10.0f;
        }
    }
    VantorRules::OnTick(dt);
    if (m_tick % kEventTicks == 0)
        manager.BeginEvent(kSampleEvents[(m_tick / kEventTicks) % kSampleEventCount]);
    if (GetPhase() != kPhase_Combat)
        manager.TickEvents(dt);
    ++m_tick;
}

namespace {

class SampleEventsTest : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        RegisterTypesOfWeatherNames();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = SlavePlayer; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { }]; "
            "}\n" +
            test::SampleText("Data/Prototypes/Events.proto");
        std::vector<test::MemRsFile::Entry> entries;
        test::AddSampleManifestEntries({"SpawnEvent", "Climate"}, entries);
        entries.emplace_back("World/Clear", &Weather::StaticRsDescriptor(),
                             test::MungedText(test::SampleText("world/Clear.Wethr")));
        ASSERT_NE(AddFile("events.pak", entries), nullptr);
        m_previousSearch = SetSpawnPointSearch(&FlatSpawnGround);
    }
    void TearDown() override {
        SetSpawnPointSearch(m_previousSearch);
        GameWorldRunner::TearDown();
    }
    static test::RunnerSetup EventSetup() {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.randomSeed = 5;
        setup.rulesClass = "SampleEventRules";
        return setup;
    }

private:
    SpawnPointSearch m_previousSearch = nullptr;
};

// Each record is its kind; the missile has its two configurations; the
// prototypes carry the components the events drive.
TEST_F(SampleEventsTest, RecordsReadAsTheirKindsWithTheirPrototypes) {
    test::RunnerSetup setup;
    setup.rulesClass = "VantorRules";
    ASSERT_TRUE(StartGame(setup));
    const RTTIType* kinds[] = {&GasAttackEvent::StaticType(), &MiniWormsEvent::StaticType(),
                               &AirRaidEvent::StaticType(),   &MineMissileEvent::StaticType(),
                               &FlavorEvent::StaticType(),    &ArtilleryStrikeEvent::StaticType()};
    for (uint32_t i = 0; i < kSampleEventCount; ++i) {
        const SpawnEvent* event = SpawnEventRef::Resolve(kSampleEvents[i]).Get();
        ASSERT_NE(event, nullptr) << kSampleEvents[i];
        EXPECT_EQ(&event->GetType(), kinds[i]) << kSampleEvents[i];
    }
    const auto* missile = static_cast<const MineMissileEvent*>(SpawnEventRef::Resolve(kSampleEvents[3]).Get());
    ASSERT_EQ(missile->missileConfigs.Count(), 2u);
    EXPECT_EQ(missile->missileConfigs[1].targetLocator, Name::Intern("Event_MissileTarget_B"));
    const auto* artillery = static_cast<const ArtilleryStrikeEvent*>(SpawnEventRef::Resolve(kSampleEvents[5]).Get());
    EXPECT_NE(artillery->climateOverride.Get(), nullptr);

    const auto make = [](const char* name) {
        return Prototype::CreateEntity(vec3(), FindPrototypeByName(name), Domain::GetDefault(),
                                       Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    };
    const CoGasGenerator* gas = CoGasGenerator::Of(make("Event_GasGenerator"));
    ASSERT_NE(gas, nullptr);
    EXPECT_EQ(gas->minionProtoName, Name::Intern("Event_Minion"));
    EXPECT_NE(gas->climateOverride.Get(), nullptr);
    Entity* spigot = make("Event_GasSpigot");
    EXPECT_NE(CoGroundTurretAI::Of(spigot), nullptr);
    EXPECT_NE(CoDamageable::Of(spigot), nullptr);
    EXPECT_NE(CoSlowProjectileAI::Of(make("Event_Bomber")), nullptr);
    EXPECT_NE(make("Event_Charge")->GetComponent<CoSelfDestruct>(), nullptr);
    for (const char* name : {"Event_Worm", "Event_Minion", "Event_MissileLocator"})
        EXPECT_NE(make(name), nullptr) << name;
}

// 3,000 ticks, each sample event begun in turn: the events make their
// entities, and the second game, without audio or effects and without a
// mission HUD (so the raid places no marker), traces and checksums alike.
TEST_F(SampleEventsTest, EachSampleEventInTurnTracesAlikeTwice) {
    // The HUD lives through the first game only (it holds entity handles,
    // which must not outlive its game).
    constexpr uint32_t kTicks = SampleEventRules::kEventTicks * kSampleEventCount;
    std::optional<test::RecordingOxilHud> hud;
    int32_t games = 0;
    onTick = [&](uint32_t tick) {
        if (tick == 0 && games++ == 0)
            hud.emplace();
        else if (tick + 1 == kTicks)
            hud.reset();
    };
    test::LocalProfile second;
    second.audio = false;
    second.effects = false;
    const test::TwoRuns runs = RunTwice(EventSetup(), {}, kTicks, second);
    onTick = nullptr;
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.second.ticksRun, kTicks);
    for (const char* made : {"Entity::Create Event_GasGenerator", "Entity::Create Event_GasSpigot",
                             "Entity::Create Event_Worm", "Entity::Create Event_Bomber",
                             "Entity::Create Event_Charge"})
        EXPECT_NE(runs.first.trace.find(made), std::string::npos) << made;
    const auto markers = [](const test::RunResult& run) {
        return test::CallsStartingWith(run.calls, {"OxilHud::AddStatusSlot"}).size();
    };
    EXPECT_GT(markers(runs.first), 0u);
    EXPECT_EQ(markers(runs.second), 0u);
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx
