// The sound and music namespaces as scripts call them: every name of the
// library registered, the argument counts each function takes (a wrong
// count does nothing and returns nothing), a played sound's volume, the
// ducking a script asks for, and music sets made current by resource name.
#include <gtest/gtest.h>

#include <cmath>

#include "music_fixture.h"
#include "object/script/script_test_support.h"
#include "support/script_names.h"

namespace Yx::test {
namespace {

TEST(AudioScriptNames, EveryNameOfTheLibraryIsRegistered) { ExpectScriptNamesOfOwner("audio"); }

class AudioScriptTest : public ScriptFixtureOn<MusicFixture> {
protected:
    // Scripts and renders both.
    using ScriptFixtureOn<MusicFixture>::Run;
    using AudioManagerFixture::Run;

    void SetUp() override {
        ScriptFixtureOn<MusicFixture>::SetUp();
        Start();
        AddSets({{"Audio/Music/A", "MusicStates = { Normal = MusicState { MusicCue = Calm; }; "
                                   "Fight = MusicState { MusicCue = Beat; }; };"},
                 {"Audio/Music/NoNormal", "MusicStates = { Intro = MusicState { MusicCue = Calm; }; };"}});
    }
    // The level of the left channel over a render.
    double Level(double seconds) {
        const std::vector<float> out = Run(seconds);
        double sum = 0.0;
        for (size_t i = 0; i < out.size(); i += 2)
            sum += double(out[i]) * double(out[i]);
        return std::sqrt(sum / double(out.size() / 2));
    }
};

// Each function with a count it does not take returns nothing and leaves
// everything as it was.
TEST_F(AudioScriptTest, AWrongArgumentCountDoesNothing) {
    const uint32_t ducks = audio.DuckingCount();
    ExpectResults({
        {"return sound.IsMuted(1)", ""},
        {"return sound.Mute(true, true)", ""},
        {"return sound.MuteCategory('music')", ""},
        {"return sound.DuckCategories(0.5, 2)", ""},
        {"return sound.LoadGroup()", ""},
        {"return sound.LoadGroup('Music', true, 1)", ""},
        {"return sound.UnloadGroup()", ""},
        {"return sound.UnloadPendingUnloads(1)", ""},
        {"return sound.PlaySound()", ""},
        {"return sound.PlaySound('Tone', 1, 2)", ""},
        {"return sound.PlaySound3D('Tone', 1, 2)", ""},
        {"return sound.StopAllSounds(1)", ""},
        {"return sound.SetDistantOcclussion(1, 2)", ""},
        {"return sound.GetNumStreams(1)", ""},
        {"return sound.GetTotalMemory(1)", ""},
        {"return sound.EnableBleeping()", ""},
        {"return sound.IsBleepingEnabled(1)", ""},
        {"return music.SetCurrent()", ""},
        {"return music.IsAmbient(1)", ""},
        {"return music.IsPlaying(1)", ""},
        {"return music.GotoState()", ""},
        {"return music.GotoState('Fight', true, 1)", ""},
        {"return music.Mute()", ""},
        {"return music.IsMuted(1)", ""},
        {"return music.Stop(1)", ""},
    });
    EXPECT_FALSE(audio.IsCategoryMuted("Master"));
    EXPECT_EQ(audio.DuckingCount(), ducks);
    EXPECT_EQ(audio.ActiveInstanceCount(), 0u);
    EXPECT_FALSE(player.IsPlaying());
    ExpectResults({
        {"return sound.IsMuted()", "false"},
        {"sound.Mute(true) return sound.IsMuted()", "true"},
        {"sound.Mute(nil) return sound.IsMuted()", "false"},
        {"sound.MuteCategory('music', 1) return music.IsMuted()", "true"},
        {"music.Mute(false) return music.IsMuted()", "false"},
        {"return sound.GetNumStreams()", "0"},
        {"sound.EnableBleeping(false) return sound.IsBleepingEnabled()", "false"},
    });
    EXPECT_EQ(Run("return sound.GetTotalMemory() > 0"), "true");
}

// Without a volume, or with -1, the cue plays at its own volume; with 0.5
// at half of it.
TEST_F(AudioScriptTest, PlaySoundTakesAVolume) {
    Run("sound.PlaySound('Tone')");
    const double full = Level(0.2);
    Run("sound.StopAllSounds()");
    Run(0.1);
    Run("sound.PlaySound('Tone', 0.5)");
    const double half = Level(0.2);
    Run("sound.StopAllSounds()");
    Run(0.1);
    Run("sound.PlaySound('Tone', -1)");
    const double kept = Level(0.2);
    ASSERT_GT(full, 0.0);
    EXPECT_NEAR(half / full, 0.5, 0.02);
    EXPECT_NEAR(kept / full, 1.0, 0.02);
    // Numbers that are not finite start nothing.
    Run("sound.StopAllSounds()");
    Run(0.1);
    const uint32_t before = audio.ActiveInstanceCount();
    Run("sound.PlaySound3D('Crowd', 0/0, 0, 1/0)");
    EXPECT_EQ(audio.ActiveInstanceCount(), before);
}

// Every listed category at the clamped volume; two arguments duck nothing.
TEST_F(AudioScriptTest, DuckCategoriesNeedsACategory) {
    EXPECT_EQ(Run("return sound.DuckCategories(0.2, -1)"), "");
    EXPECT_EQ(audio.DuckingCount(), 0u);
    EXPECT_EQ(Run("return sound.DuckCategories(0/0, 1, 'music')"), "");
    EXPECT_EQ(audio.DuckingCount(), 0u);
    const std::string id = Run("return sound.DuckCategories(-3, 0.5, 'music', 'FX')");
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(audio.DuckingCount(), 1u);
    Run(0.45);  // ducked at the default rate, then held
    EXPECT_FLOAT_EQ(LayerVolume("music"), 0.0f);
    EXPECT_FLOAT_EQ(LayerVolume("FX"), 0.0f);
    Run(1.0);
    EXPECT_EQ(audio.DuckingCount(), 0u);
}

// A set is named as a resource; the music counts as playing as soon as
// "Normal" is pending, and a set without it waits for a request.
TEST_F(AudioScriptTest, MusicSetsByResourceName) {
    ExpectResults({
        {"music.SetCurrent('Audio/Music/Missing') return music.IsPlaying()", "false"},
        {"music.SetCurrent('../../Audio/Music/A') return music.IsPlaying()", "false"},
        {"music.SetCurrent(7) return music.IsPlaying()", "false"},
        {"music.SetCurrent('Audio/Music/A') return music.IsPlaying(), music.IsAmbient()", "true, false"},
    });
    Run(0.1);
    EXPECT_TRUE(player.IsCurrentState("Normal"));
    ExpectResults({
        {"music.GotoState('NoSuchState') return music.IsPlaying()", "true"},
        {"music.GotoState('Fight', true)", ""},
    });
    EXPECT_STREQ(player.NextState(), "Fight");
    EXPECT_TRUE(player.TimeSinceTransition() > 1e30f);
    ExpectResults({
        {"music.Stop() return music.IsPlaying()", "false"},
        {"music.SetCurrent('Audio/Music/NoNormal') return music.IsPlaying()", "false"},
        {"music.GotoState('Intro') return music.IsPlaying()", "true"},
    });
}

}  // namespace
}  // namespace Yx::test
