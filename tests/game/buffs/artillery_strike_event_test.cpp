// The artillery strike's timeline, positions, sound and stops, run by hand
// in a mission-rules game of the headless runner.
#include "game/buffs/artillery_strike_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "core/random_generator.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_spawn_doubles.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "sim/sim_world.h"

namespace Yx::test {
namespace {

constexpr float kArtilleryDt = SimWorld::kBaseStep;

class ArtilleryStrikeEventTest : public SpawnFixture {
protected:
    void SetUp() override {
        SpawnFixture::SetUp();
        prototypeFiles["Data/All.proto"] +=
            "Prototype { Name = EvCharge; Parent = BaseEntity; Components = [CoTransform { }]; }\n";
        AddWaves("Waves", WaveText());
    }
    ArtilleryStrikeEvent* Start(const std::string& text) {
        EXPECT_NE(AddFile("artillery.pak", {{"Events/Artillery", &SpawnEvent::StaticRsDescriptor(), Munged(text)}}),
                  nullptr);
        if (StartDefense(1, "Waves", 2) == nullptr)
            return nullptr;
        const SpawnEvent* loaded = SpawnEventRef::Resolve("Events/Artillery").Get();
        return loaded != nullptr ? static_cast<ArtilleryStrikeEvent*>(loaded->Clone()) : nullptr;
    }
    // Ticks until the state changes (at most limit ticks); answers the
    // ticks run.
    int32_t TickOut(ArtilleryStrikeEvent& event, int32_t limit = 1000) {
        const int32_t state = event.GetState();
        int32_t ticks = 0;
        while (event.GetState() == state && ticks < limit) {
            event.Tick(&Manager(), kArtilleryDt);
            ++ticks;
        }
        return ticks;
    }
    static bool Muted(const char* category) { return AudioManager::Get()->IsCategoryMuted(category); }
};

// The states follow in order with their lengths in ticks; the first
// detonation comes on the first tick of state 5; music stays muted from
// the end of the fade-in to the fade-out, "Voice" and "FX" only during the
// silence; a pause set in the data is ignored.
TEST_F(ArtilleryStrikeEventTest, TheTimelineRunsInOrder) {
    ArtilleryStrikeEvent* event =
        Start("ArtilleryStrikeEvent { ChargeProto = EvCharge; NumChargesToSpawnPerWave = 0; "
              "PreEventPauseDuration = 5; EventType = kCSET_ArtilleryStrike; }");
    ASSERT_NE(event, nullptr);
    ASSERT_NE(AudioManager::Get(), nullptr);
    event->Begin();
    EXPECT_NEAR(TickOut(*event), 90, 1);  // fade-in 3 s
    EXPECT_TRUE(Muted("music"));
    EXPECT_TRUE(Muted("FX/Environment"));
    EXPECT_NEAR(TickOut(*event), 120, 1);  // build-up 4 s
    ASSERT_EQ(event->GetState(), ArtilleryStrikeEvent::kState_Placement);
    ASSERT_EQ(event->Positions().Count(), 2u);  // the player and 30 ahead
    EXPECT_EQ(TickOut(*event), 4);              // two charges 0.05 s apart
    EXPECT_EQ(event->ChargeCount(), 2u);
    EXPECT_NEAR(TickOut(*event), 90, 1);  // hold 3 s
    EXPECT_TRUE(Muted("Voice"));
    EXPECT_TRUE(Muted("FX"));
    EXPECT_EQ(TickOut(*event), 6);  // all-mute 0.2 s
    EXPECT_FALSE(Muted("Voice"));
    RandomGenerator predicted = SimRandom();
    event->Tick(&Manager(), kArtilleryDt);
    EXPECT_EQ(event->ChargeIndex(), 1);  // the first goes off at once
    const float interval = predicted.FloatInRange(0.1f, 0.2f);
    const int32_t rest = TickOut(*event);
    EXPECT_EQ(rest, int32_t(std::floor(interval / kArtilleryDt)) + 1);
    EXPECT_TRUE(Muted("music"));
    EXPECT_NEAR(TickOut(*event), 90, 1);  // pause 3 s
    EXPECT_NEAR(TickOut(*event), 91, 1);  // fade-out past 3 s
    EXPECT_TRUE(event->IsFinished(&Manager()));
    EXPECT_FALSE(Muted("music"));
    EXPECT_EQ(AudioManager::Get()->CategoryFactor("music", kAudioFactorGame), 1.0f);
    event->Stop();
    delete event;
}

// One player aiming ahead: the player's position, a point 30 ahead, then
// random points drawn around the player (k, then x and z) that keep 30
// from every chosen one.
TEST_F(ArtilleryStrikeEventTest, PositionsKeepTheirDistance) {
    ArtilleryStrikeEvent* event = Start("ArtilleryStrikeEvent { NumChargesToSpawnPerWave = 10; }");
    ASSERT_NE(event, nullptr);
    const vec3 p = Rules()->GetPlayerEntity(0)->GetCoTransform()->GetAbsPosition();
    RandomGenerator predicted = SimRandom();
    event->ChoosePositions();
    std::vector<vec3> expected{p, vec3(p.x, p.y, p.z + 30.0f)};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(predicted.Next() % 1u, 0u);
        vec3 point = p;
        point.x += predicted.FloatInRange(-75.0f, 75.0f);
        point.z += predicted.FloatInRange(-75.0f, 75.0f);
        bool free = true;
        for (const vec3& chosen : expected)
            free = free && (point.x - chosen.x) * (point.x - chosen.x) + (point.z - chosen.z) * (point.z - chosen.z) >=
                               900.0f;
        if (free)
            expected.push_back(point);
    }
    EXPECT_EQ(SimRandom().Peek(), predicted.Peek());
    ASSERT_EQ(event->Positions().Count(), uint32_t(expected.size()));
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(event->Positions()[i], expected[i]);
    for (uint32_t i = 2; i < expected.size(); ++i) {
        EXPECT_EQ(event->Positions()[i].x, expected[i].x);
        EXPECT_EQ(event->Positions()[i].z, expected[i].z);
    }
    delete event;
}

// CleanStop during placement destroys the placed charges and fades out; a
// Stop during the silence restores the sound and lets the climate go; an
// event without a charge prototype and with a build-up of no length still
// runs to its end, with a finite sweep.
TEST_F(ArtilleryStrikeEventTest, StopsAndDamagedDataEndCleanly) {
    ArtilleryStrikeEvent* event = Start(
        "ArtilleryStrikeEvent { ChargeProto = EvCharge; NumChargesToSpawnPerWave = 0; WeatherFadeInDuration = 0.1; "
        "BuildUpDuration = 0.1; WeatherFadeOutDuration = 0.1; }");
    ASSERT_NE(event, nullptr);
    event->Begin();
    while (event->GetState() != ArtilleryStrikeEvent::kState_Placement)
        event->Tick(&Manager(), kArtilleryDt);
    event->Tick(&Manager(), kArtilleryDt);
    event->Tick(&Manager(), kArtilleryDt);
    ASSERT_EQ(event->ChargeCount(), 1u);
    event->CleanStop();
    EXPECT_EQ(event->GetState(), ArtilleryStrikeEvent::kState_FadeOut);
    EXPECT_EQ(event->ChargeCount(), 0u);
    EXPECT_NEAR(TickOut(*event), 4, 1);
    EXPECT_TRUE(event->IsFinished(&Manager()));
    delete event;
    EndGame();

    event = Start("ArtilleryStrikeEvent { NumChargesToSpawnPerWave = 3; NumWaves = 2; BuildUpDuration = 0; "
                  "WeatherFadeInDuration = 0.1; PauseBeforeDetonationDuration = 0.1; "
                  "PauseBetweenWavesDuration = 0.1; WeatherFadeOutDuration = 0.1; }");
    ASSERT_NE(event, nullptr);
    event->Begin();
    int32_t ticks = 0;
    while (!event->IsFinished(&Manager()) && ticks < 500) {
        event->Tick(&Manager(), kArtilleryDt);
        EXPECT_TRUE(std::isfinite(AudioManager::Get()->GetHighpassTarget().cutoff));
        ++ticks;
    }
    EXPECT_TRUE(event->IsFinished(&Manager()));
    EXPECT_EQ(event->WavesDone(), 2);
    delete event;
    EndGame();

    event = Start("ArtilleryStrikeEvent { NumChargesToSpawnPerWave = 0; WeatherFadeInDuration = 0.1; "
                  "BuildUpDuration = 0.1; PauseBeforeDetonationDuration = 0.1; }");
    ASSERT_NE(event, nullptr);
    event->Begin();
    while (event->GetState() != ArtilleryStrikeEvent::kState_AllMute)
        event->Tick(&Manager(), kArtilleryDt);
    EXPECT_TRUE(Muted("Voice"));
    EXPECT_TRUE(Muted("music"));
    event->Stop();
    for (const char* category : {"Voice", "FX", "music", "FX/Environment"})
        EXPECT_FALSE(Muted(category)) << category;
    EXPECT_EQ(AudioManager::Get()->CategoryFactor("music", kAudioFactorGame), 1.0f);
    delete event;
}

}  // namespace
}  // namespace Yx::test
