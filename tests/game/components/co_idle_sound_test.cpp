// The idle sound: once on creation, again after silences drawn from the
// local generator while nothing plays, nothing in 3-D without a transform,
// and the script trigger that restarts or stops it. The simulation's
// generator is never drawn from.
#include "game/components/co_idle_sound.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/random_generator.h"
#include "game/components/test_pickup_world.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/entity/entity_world.h"

namespace Yx::test {
namespace {

// A sound that plays for a set number of ticks of the test.
class TimedSound : public SoundInstance {
public:
    explicit TimedSound(int ticks) : ticksLeft(ticks) {}
    bool IsPlaying() const override { return ticksLeft > 0; }
    void Stop() override { ticksLeft = 0; }
    void StopNow() override { ticksLeft = 0; }
    int ticksLeft;
};

// Audio whose sounds play for playTicks and are recorded in order.
class TimedAudio : public AudioManager {
public:
    SoundHandle PlaySound(const SoundCue&) override { return Start(false); }
    SoundHandle PlaySound3D(const vec3&, const SoundCue&) override { return Start(true); }
    void StopSoundNow(SoundHandle& handle) override {
        if (SoundInstance* instance = ResolveSound(handle))
            instance->StopNow();
        handle = SoundHandle();
    }
    // One tick of every sound.
    void Advance() {
        for (auto& sound : sounds)
            if (sound->ticksLeft > 0)
                --sound->ticksLeft;
    }
    int playTicks = 60;
    std::vector<std::unique_ptr<TimedSound>> sounds;
    std::vector<bool> positional;
    SlotArray<SoundInstance> slots;

private:
    SoundHandle Start(bool is3D) {
        sounds.push_back(std::make_unique<TimedSound>(playTicks));
        positional.push_back(is3D);
        return MakeSoundHandle(slots.Add(sounds.back().get()));
    }
};

class IdleSoundTest : public GameScriptFixtureOn<PickupWorld> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        services.audio.reset();
        audio = std::make_unique<TimedAudio>();
        EntityWorld::Register(&world);
    }
    void TearDown() override {
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
        audio.reset();
    }
    // An idle sound on an entity named "Cricket" (with a transform) or
    // "Bare" (without; the caller deletes it).
    CoIdleSound* Sound(bool intervals, bool transform = true) {
        Entity* entity = transform ? Make("Cricket") : Entity::Create(Name::Intern("Bare"), &world, &domain);
        entity->SetName(Name::Intern(transform ? "Cricket" : "Bare"));
        auto* sound = new CoIdleSound;
        sound->playSoundInIntervals = intervals;
        sound->ambientSound.name = Name::Intern("Cricket_Chirp");
        EXPECT_TRUE(entity->AddComponent(sound));
        return sound;
    }
    // Ticks the sound and the audio count times; the ticks on which a sound
    // started.
    std::vector<int> Run(CoIdleSound* sound, int count) {
        std::vector<int> starts;
        for (int tick = 1; tick <= count; ++tick) {
            const size_t before = audio->sounds.size();
            audio->Advance();
            sound->Tick(kTick);
            if (audio->sounds.size() != before)
                starts.push_back(tick);
        }
        return starts;
    }
    using GameScriptFixtureOn::Run;

    std::unique_ptr<TimedAudio> audio;
};

// Defaults: one 3-D play at creation, not repeated.
TEST_F(IdleSoundTest, PlaysOnceByDefault) {
    const uint32_t simulation = SimRandom().Peek();
    CoIdleSound* sound = Sound(false);
    EXPECT_EQ(audio->sounds.size(), 1u);
    EXPECT_TRUE(audio->positional[0]);
    EXPECT_TRUE(Run(sound, 600).empty());
    EXPECT_EQ(SimRandom().Peek(), simulation);
}

// With intervals of 7 to 10 s every play of 2 s is followed by a full
// silence in that range; the simulation's generator is untouched.
TEST_F(IdleSoundTest, SilencesFollowEachPlay) {
    const uint32_t simulation = SimRandom().Peek();
    CoIdleSound* sound = Sound(true);
    const std::vector<int> starts = Run(sound, 30 * 60);
    ASSERT_GE(starts.size(), 4u);
    int previous = 0;
    for (int start : starts) {
        const int silence = start - previous - audio->playTicks;
        EXPECT_GE(silence, 7 * 30) << start;
        EXPECT_LE(silence, 10 * 30 + 1) << start;
        previous = start;
    }
    EXPECT_EQ(SimRandom().Peek(), simulation);
}

// 3-D without a transform plays nothing; the trigger restarts a playing
// sound and stops it; a wrong count does nothing, an unknown entity is the
// argument error of every entity argument.
TEST_F(IdleSoundTest, TransformAndTrigger) {
    delete Sound(false, false)->GetEntity();
    EXPECT_TRUE(audio->sounds.empty());

    CoIdleSound* sound = Sound(false);
    ASSERT_EQ(audio->sounds.size(), 1u);
    for (const char* ignored : {"game.TriggerAmbientSound('Cricket')", "game.TriggerAmbientSound('Cricket', true, 1)"})
        EXPECT_EQ(Run(ignored), "") << ignored;
    EXPECT_NE(Run("game.TriggerAmbientSound('Nobody', true)").find("expected Entity"), std::string::npos);
    EXPECT_EQ(audio->sounds.size(), 1u);
    EXPECT_EQ(Run("game.TriggerAmbientSound('Cricket', true)"), "");
    ASSERT_EQ(audio->sounds.size(), 2u);
    EXPECT_FALSE(audio->sounds[0]->IsPlaying());
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_EQ(Run("game.TriggerAmbientSound('Cricket', false)"), "");
    EXPECT_FALSE(audio->sounds[1]->IsPlaying());
    EXPECT_FALSE(sound->IsPlaying());
}

}  // namespace
}  // namespace Yx::test
