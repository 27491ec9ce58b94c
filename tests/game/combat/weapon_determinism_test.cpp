// Weapons in the headless Game-world runner: units hold ordinary and
// simulated weapons that fire in bursts at their cadence, empty their clips
// and reload over 600 ticks. Two games in one process, the second on
// another peer's profile (local player, audio), trace alike. A local twin
// ticks in the LocalGame world without touching the Game world's draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "core/random_generator.h"
#include "game/combat/co_weapon.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_first_difference.h"
#include "game/combat/weapon_helpers.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "game/rules/test_sound_project.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

// A weapon that drives itself: it pulls the trigger for a burst whenever it
// is ready, lets go when the burst is done, and records every shot in the
// trace.
class DrillWeapon : public CoWeapon {
    YX_RTTI_DECLARE(DrillWeapon)
public:
    void Tick(float dt) override {
        if (ShotsRequested() == 0 && !IsTriggerReleased())
            EndFire();
        if (IsReadyToFire() && RoundsLeft() >= 1)
            BeginFire(burstCount >= 1 ? burstCount : 1);
        CoWeapon::Tick(dt);
    }
    void FireWeapon() override {
        WriteSyncTraceHexLine(GetEntity()->GetWorld(), "DrillWeapon shot", uint32_t(RoundsLeft()));
        CoWeapon::FireWeapon();
    }
};
YX_RTTI_DEFINE(DrillWeapon, CoWeapon)

// A drill weapon whose every shot also sounds an impact ahead of it and
// looks at the sound it started, as presentation code does.
class LoudDrillWeapon : public DrillWeapon {
    YX_RTTI_DECLARE(LoudDrillWeapon)
public:
    void FireWeapon() override {
        DrillWeapon::FireWeapon();
        SoundHandle impact =
            PlayWeaponSoundAt(SoundCue{Name::Intern("Impact")}, MuzzlePoint() + vec3(0.0f, 0.0f, 10.0f));
        if (SoundInstance* sound = ResolveSound(impact))
            sound->SetParameter(0, 1.0f);
    }
};
YX_RTTI_DEFINE(LoudDrillWeapon, DrillWeapon)

namespace {

constexpr const char* kDrillPrototypes =
    "Prototype { Name = DrillGun; Parent = BaseEntity; Components = [CoTransform { }, DrillWeapon { FireInterval = "
    "0.2; FireIntervalPercentOffset = 0.3; NumberOfRoundsInClip = 7; ReloadDuration = 0.5; BurstCount = 3; "
    "MuzzleOffsets = [<0, 0, 1>, <0.2, 0, 1>]; BulletFrequencyRange = <0.2, 0.6>; }]; }\n"
    "Prototype { Name = DrillCannon; Parent = DrillGun; Components = [DrillWeapon { FireInterval = 0.45; "
    "NumberOfRoundsInClip = 4; NumberOfRoundsFiredPerShot = 2; ReloadDuration = 1.1; BurstCount = 2; }]; }\n";
// The same guns, loud: a looping fire sound of their own and an impact each shot.
constexpr const char* kLoudDrillPrototypes =
    "Prototype { Name = DrillGun; Parent = BaseEntity; Components = [CoTransform { }, LoudDrillWeapon { FireInterval "
    "= 0.2; NumberOfRoundsInClip = 7; ReloadDuration = 0.5; BurstCount = 3; MuzzleOffsets = [<0, 0, 1>]; "
    "FireSound = Gatling; FireSoundIsLooping = true; }]; }\n"
    "Prototype { Name = DrillCannon; Parent = DrillGun; Components = [LoudDrillWeapon { FireInterval = 0.45; "
    "NumberOfRoundsInClip = 4; BurstCount = 2; }]; }\n";

// Arms a row of units when the game starts: ordinary and simulated
// weapons, each held by a unit of its own.
class DrillRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(DrillRules)
public:
    void OnGameStarted() override {
        PlayerTestRules::OnGameStarted();
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* gun = FindPrototype(Name::Intern("DrillGun"));
        RTTIPrototype* cannon = FindPrototype(Name::Intern("DrillCannon"));
        for (int32_t i = 0; i < 6; ++i) {
            Entity* unit = Entity::CreateNamed(("Unit" + std::to_string(i)).c_str(), game, nullptr);
            Entity* weapon = Prototype::CreateEntity(vec3(float(i), 0.0f, 0.0f), i % 2 == 0 ? gun : cannon, nullptr,
                                                     Prototype::kCreate_AddToWorld, quat(), game);
            if (CoWeapon* held = CoWeapon::Of(weapon)) {
                held->twinRole = i < 3 ? CoWeapon::kTwin_Ordinary : CoWeapon::kTwin_Simulated;
                held->rangedWeaponMode = kRWM_None;  // fires without an aim target
                held->SetHolder(unit, false, kSLOT_Ranged);
            }
        }
    }
};
YX_RTTI_DEFINE(DrillRules, test::PlayerTestRules)

class WeaponDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = std::string(test::kRulesTestPrototypes) + kDrillPrototypes;
        test::PlayerTestRules::config = test::PlayerTestRules::Config();
        test::PlayerTestRules::created.clear();
    }

    test::TestPlayerSeams seams;
    test::RecordingMissionRules mission;
    test::RecordingCombatGameplay gameplay;
    // Outlives the runner's audio manager, which goes with the runner.
    test::SoundProject sounds;
};

TEST_F(WeaponDeterminism, BurstsAndReloadsTraceAlikeOnAnotherPeersProfile) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.teams = {0, 0};
    setup.randomSeed = 11;
    setup.rulesClass = "DrillRules";
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    const test::TwoRuns runs = RunTwice(setup, {}, 600, other);

    ASSERT_EQ(runs.first.ticksRun, 600u);
    ASSERT_EQ(runs.second.ticksRun, 600u);
    const size_t shots = test::TraceLinesOf(runs.first.trace, "DrillWeapon shot").size();
    EXPECT_GT(shots, 100u);
    EXPECT_GT(test::TraceLinesOf(runs.first.trace, "CoWeapon::OnTick reload").size(), 10u);
    EXPECT_EQ(test::TraceLinesOf(runs.first.trace, "CoWeapon::OnTick firing").size(), shots);
    test::ExpectRunsAlike(runs);
}

// Sounds are presentation: with live sounds (looping fire sounds that start
// and stop with each burst, an impact each shot) in the first game and no
// audio in the second, the Game world traces alike.
TEST_F(WeaponDeterminism, LiveSoundsLeaveTheGameWorldAlone) {
    prototypeFiles["Data/All.proto"] = std::string(test::kRulesTestPrototypes) + kLoudDrillPrototypes;
    const auto loud = [](const char* name, uint32_t flags) {
        return test::SoundProject::MakeCue(name, "FX", kAudioEvent3D | flags);
    };
    ASSERT_TRUE(sounds.Start(*doubles->audio, {loud("Gatling", kAudioEventLooping), loud("Impact", 0)}));
    test::RunnerSetup setup;
    setup.players = 2;
    setup.teams = {0, 0};
    setup.randomSeed = 5;
    setup.rulesClass = "DrillRules";
    test::LocalProfile other;
    other.audio = false;
    other.cameraPosition = vec3(300.0f, 50.0f, 300.0f);  // the listener elsewhere
    std::vector<uint32_t> live;
    onTick = [&](uint32_t tick) {
        if (tick == 0)
            live.push_back(0);
        if (const AudioManager* audio = AudioManager::Get(); audio != nullptr && audio->IsRunning())
            live.back() = std::max(live.back(), audio->ActiveInstanceCount());
    };
    const test::TwoRuns runs = RunTwice(setup, {}, 300, other);
    ASSERT_EQ(runs.first.ticksRun, 300u);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_GE(live[0], 3u);  // the ordinary weapons' loops at least
    EXPECT_EQ(live[1], 0u);
    EXPECT_GT(test::TraceLinesOf(runs.first.trace, "DrillWeapon shot").size(), 50u);
    test::ExpectRunsAlike(runs);
}

// A LocalGame world for a local twin.
class LocalTwinWorld : public EntityWorld {
public:
    LocalTwinWorld() : EntityWorld(WORLD_LocalGame) {}
    ~LocalTwinWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(1.0f / 30.0f); }
};

class WeaponTwinDraws : public test::DamageableFixture {};

TEST_F(WeaponTwinDraws, ALocalTwinLeavesTheGameWorldsDrawsAlone) {
    EntityWorld::Register(&world);
    LocalTwinWorld local;
    const uint32_t game = world.Random().Peek();
    const uint32_t sim = SimRandom().Peek();
    Entity* entity = Entity::Create(Name::Intern("Twin"), &local, &domain);
    auto* twin = new DrillWeapon();
    twin->twinRole = CoWeapon::kTwin_Local;
    twin->fireInterval = 0.1f;
    twin->fireIntervalPercentOffset = 0.5f;
    twin->burstCount = 2;
    twin->bulletFrequencyRange = Range<float>{0.1f, 0.9f};
    const uint32_t localBefore = local.Random().Peek();
    ASSERT_TRUE(entity->AddComponent(twin));
    for (int i = 0; i < 60; ++i) {
        twin->Tick(1.0f / 30.0f);
        local.Advance();
    }
    EXPECT_NE(local.Random().Peek(), localBefore);  // it drew, from its own world
    EXPECT_EQ(world.Random().Peek(), game);
    EXPECT_EQ(SimRandom().Peek(), sim);
    local.DestroyAllEntities();
    EntityWorld::Unregister(&world);
}

}  // namespace
}  // namespace Yx
