// Category volumes and ducking, read back from the layer and measured on
// the offline render.
#include <gtest/gtest.h>

#include "audio_manager_fixture.h"

namespace Yx::test {
namespace {

using AudioDuckingTest = AudioManagerFixture;

TEST_F(AudioDuckingTest, TheLayerGetsTheProductOfTheFactorsAndZeroWhenMuted) {
    Start();
    const Name enemy = Name::Intern("FX/Enemy");  // designer volume 0.8
    ASSERT_NE(audio.GetCategory(enemy), nullptr);
    audio.SetCategoryFactor("FX/Enemy", kAudioFactorOptions, 0.5f);
    EXPECT_FLOAT_EQ(LayerVolume("FX/Enemy"), 0.4f);
    audio.SetCategoryScale(enemy, 0.5f);
    EXPECT_FLOAT_EQ(LayerVolume("FX/Enemy"), 0.2f);
    audio.SetCategoryScale(enemy, 1.0f);
    audio.SetCategoryVolume(enemy, 0.5f);  // the script's factor beside the player's
    EXPECT_FLOAT_EQ(LayerVolume("FX/Enemy"), 0.2f);
    audio.SetCategoryVolume(enemy, 1.0f);
    audio.MuteCategory(enemy, true);
    EXPECT_EQ(LayerVolume("FX/Enemy"), 0.0f);
    audio.MuteCategory(enemy, false);
    EXPECT_FLOAT_EQ(LayerVolume("FX/Enemy"), 0.4f);

    // Measured: the "Crowd" tone at half the level of the player's full volume.
    audio.PlaySound3D(vec3(0, 0, 0), Cue("Crowd"));
    audio.SetCategoryFactor("FX/Enemy", kAudioFactorOptions, 1.0f);
    const auto full = Run(0.3);
    audio.SetCategoryFactor("FX/Enemy", kAudioFactorOptions, 0.5f);
    const auto half = Run(0.3);
    audio.MuteCategory(enemy, true);
    const auto muted = Run(0.3);
    ASSERT_GT(Goertzel(full, 500.0, 0.1, 0.3), 0.1);
    EXPECT_NEAR(Goertzel(half, 500.0, 0.1, 0.3) / Goertzel(full, 500.0, 0.1, 0.3), 0.5, 0.01);
    EXPECT_LT(Goertzel(muted, 500.0, 0.1, 0.3), 0.001);

    EXPECT_EQ(audio.GetCategory(Name::Intern("NoSuchCategory")), nullptr);
}

TEST_F(AudioDuckingTest, Voice3DIsNeverFetchedSetMutedOrDucked) {
    Start();
    const Name voice3D = Name::Intern("Voice_3D");
    EXPECT_EQ(audio.GetCategory(voice3D), nullptr);
    audio.SetCategoryVolume(voice3D, 0.3f);
    audio.MuteCategory(voice3D, true);
    int32_t id = -1;
    const float volume = 0.1f;
    audio.DuckCategories(&voice3D, &volume, 1, -1.0f, -1.0f, id);
    Run(0.5);
    EXPECT_EQ(LayerVolume("Voice_3D"), 1.0f);
    EXPECT_FALSE(audio.IsCategoryMuted("Voice_3D"));
}

// The lowest volume wins, a releasing entry included; once it is gone the
// category rises to the other entry's volume at 2.5 per second.
TEST_F(AudioDuckingTest, TheLowestEntryWinsUntilItIsGone) {
    Start();
    const Name music = Name::Intern("music");
    int32_t held = -1, brief = -1;
    const float half = 0.5f, low = 0.3f;
    audio.DuckCategories(&music, &half, 1, -1.0f, -1.0f, held);
    audio.DuckCategories(&music, &low, 1, 0.5f, 1.0f, brief);
    EXPECT_EQ(brief, held + 1);
    Run(0.6);
    EXPECT_FLOAT_EQ(audio.CategoryFactor("music", kAudioFactorDucking), 0.3f);
    Run(0.8);  // inside the later entry's release
    EXPECT_FLOAT_EQ(audio.CategoryFactor("music", kAudioFactorDucking), 0.3f);
    Run(0.3);  // the release is over: rising at 2.5 per second
    EXPECT_EQ(audio.DuckingCount(), 1u);
    Run(0.2);
    EXPECT_FLOAT_EQ(audio.CategoryFactor("music", kAudioFactorDucking), 0.5f);

    // Held until stopped, then full volume within 0.4 s.
    Run(2.0);
    EXPECT_FLOAT_EQ(audio.CategoryFactor("music", kAudioFactorDucking), 0.5f);
    audio.StopDucking(held);
    audio.StopDucking(12345);  // unknown: ignored
    Run(0.4);
    EXPECT_FLOAT_EQ(audio.CategoryFactor("music", kAudioFactorDucking), 1.0f);
    EXPECT_FLOAT_EQ(LayerVolume("music"), 1.0f);
}

// A cue that ducks "music" to 0.2 (sustain 1 s, release 2 s): the music
// reaches 0.2 after 0.32 s, holds until 1 s, then rises 0.4 per second;
// measured in 10 ms windows of the render.
TEST_F(AudioDuckingTest, ACueDucksTheMusicAndReleasesIt) {
    Start();
    audio.PlaySound(Cue("Music"));
    const auto before = Run(0.2);
    const double full = Goertzel(before, 200.0, 0.1, 0.2);
    ASSERT_GT(full, 0.2);
    SoundHandle ducker = audio.PlaySound(Cue("Ducker"));
    ASSERT_NE(ResolveSound(ducker), nullptr);
    const auto during = Run(3.2);
    const auto level = [&](double at) { return Goertzel(during, 200.0, at, at + 0.01) / full; };
    EXPECT_GT(level(0.1), 0.5);
    EXPECT_NEAR(level(0.4), 0.2, 0.03);
    EXPECT_NEAR(level(0.95), 0.2, 0.03);
    EXPECT_NEAR(level(2.0), 0.2 + 0.4 * 1.0, 0.06);
    EXPECT_NEAR(level(3.1), 1.0, 0.05);
}

}  // namespace
}  // namespace Yx::test
