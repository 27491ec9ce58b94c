// The music player over music-set resources and the manager on the offline
// output: sets made current, switches on beats and measures of the play
// position, the wait between states, shared cues changing parameters only,
// restarts after the length and the interval, sequencing, automatic
// transitions, and the music surviving StopAllSounds.
#include "audio/music_player.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/sound_instance.h"
#include "music_fixture.h"

namespace Yx::test {
namespace {

using MusicPlayerTest = MusicFixture;

TEST_F(MusicPlayerTest, MakingASetCurrentStartsNormalAndAgainChangesNothing) {
    Start();
    AddSets({{"Audio/Music/A", "MusicStates = { Normal = MusicState { MusicCue = Calm; }; };"},
             {"Audio/Music/B", "MusicStates = { Normal = MusicState { MusicCue = Short; }; };"},
             {"Audio/Music/Empty", ""}});
    EXPECT_FALSE(player.IsPlaying());
    player.SetCurrent(Set("Audio/Music/A"), true);
    EXPECT_STREQ(player.NextState(), "Normal");
    EXPECT_TRUE(player.IsPlaying());  // pending, before any music sounds
    EXPECT_TRUE(player.IsAmbient());
    Run(0.1);
    EXPECT_TRUE(player.IsCurrentState("Normal"));
    const SoundHandle calm = player.MusicSound();
    ASSERT_NE(player.GetMusicInstance(), nullptr);
    EXPECT_STREQ(player.GetMusicInstance()->CueName().CStr(), "Calm");

    player.SetCurrent(Set("Audio/Music/A"), false);  // the same set: nothing happens
    EXPECT_EQ(player.MusicSound(), calm);
    EXPECT_TRUE(player.IsAmbient());

    player.SetCurrent(Set("Audio/Music/B"), false);
    EXPECT_EQ(player.GetMusicInstance(), nullptr);
    EXPECT_FALSE(player.IsCurrentState("Normal"));
    Run(0.1);
    ASSERT_NE(player.GetMusicInstance(), nullptr);
    EXPECT_STREQ(player.GetMusicInstance()->CueName().CStr(), "Short");

    // A set without states plays nothing; the null reference stops the music.
    player.SetCurrent(Set("Audio/Music/Empty"), false);
    Run(0.1);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetCurrentStateData(), nullptr);
    player.SetCurrent(Set("Audio/Music/B"), false);
    Run(0.1);
    player.SetCurrent(MusicSetRef(), false);
    EXPECT_FALSE(player.IsPlaying());
}

// The switch from a state on the 120 BPM cue, requested at play position
// 2.93 s (both states share the cue, so the position runs on): the
// position at the switch by the state's rule, tempo, lead-in and the set's
// wait between states.
TEST_F(MusicPlayerTest, SwitchesOnBeatsAndMeasures) {
    Start();
    struct Case {
        const char* what;
        const char* rule;
        int tempo;
        float leadIn, minTime, requestAt;
        bool immediate;
        float low, high;
    };
    const Case cases[] = {
        {"on the beat", "kMTR_OnBeat", 120, 0.0f, 0.0f, 2.93f, false, 3.0f, 3.1f},
        {"on the measure", "kMTR_OnMeasure", 120, 0.0f, 0.0f, 2.93f, false, 4.0f, 4.1f},
        {"after the lead-in", "kMTR_OnBeat", 120, 0.25f, 0.0f, 2.93f, false, 3.25f, 3.35f},
        {"no tempo", "kMTR_OnBeat", 0, 0.0f, 0.0f, 2.93f, false, 2.93f, 3.0f},
        {"anytime", "kMTR_Anytime", 120, 0.0f, 0.0f, 2.93f, false, 2.93f, 3.0f},
        {"waits out the time between states", "kMTR_OnBeat", 120, 0.0f, 10.0f, 5.0f, false, 10.0f, 10.6f},
        {"an immediate request does not wait", "kMTR_OnBeat", 120, 0.0f, 10.0f, 5.0f, true, 5.0f, 5.1f},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Audio/Music/Beat" + std::to_string(index++);
        const std::string body = "MinTimeBetweenStates = " + std::to_string(c.minTime) +
                                 "; MusicStates = { Normal = MusicState { MusicCue = Beat; TransitionRule = " +
                                 c.rule + "; Tempo = " + std::to_string(c.tempo) +
                                 "; LeadInTime = " + std::to_string(c.leadIn) +
                                 "; }; Next = MusicState { MusicCue = Beat; }; };";
        AddSets({{name.c_str(), body.c_str()}});
        player.SetCurrent(Set(name.c_str()), false);
        ASSERT_TRUE(RunUntil([&] { return player.IsCurrentState("Normal") && Position() >= c.requestAt; }, 12.0));
        player.GotoState(Name::Intern("Next"), c.immediate);
        ASSERT_TRUE(RunUntil([&] { return player.IsCurrentState("Next"); }, 12.0));
        const float at = Position();
        EXPECT_GE(at, c.low);
        EXPECT_LT(at, c.high);
        player.SetCurrent(MusicSetRef(), false);
        Run(0.6);  // the old music fades
    }
}

// Two states on one cue change only the parameters: the event keeps
// playing, the new state's values apply and the others drop to 0.
TEST_F(MusicPlayerTest, StatesSharingACueChangeParametersOnly) {
    Start();
    AddSets({{"Audio/Music/Shared",
              "MusicStates = { Normal = MusicState { MusicCue = Beat; TransitionRule = kMTR_Anytime; "
              "ParameterSettings = [ <intensity, 0.5>, <layer, 1>, <unknown, 7> ]; }; "
              "Combat = MusicState { MusicCue = Beat; ParameterSettings = [ <intensity, 1> ]; }; "
              "Quiet = MusicState { MusicCue = Calm; }; };"}});
    player.SetCurrent(Set("Audio/Music/Shared"), false);
    Run(0.2);
    const SoundHandle music = player.MusicSound();
    ASSERT_NE(player.GetMusicInstance(), nullptr);
    EXPECT_EQ(Parameter(0), 0.5f);
    EXPECT_EQ(Parameter(1), 1.0f);
    player.GotoState(Name::Intern("Combat"), false);
    Run(0.1);
    ASSERT_TRUE(player.IsCurrentState("Combat"));
    EXPECT_EQ(player.MusicSound(), music);
    EXPECT_EQ(Parameter(0), 1.0f);
    EXPECT_EQ(Parameter(1), 0.0f);
    // Another cue: the old music stops and the new one starts.
    player.GotoState(Name::Intern("Combat"), false);  // the current state: nothing
    EXPECT_STREQ(player.NextState(), "");
    player.GotoState(Name::Intern("Quiet"), false);
    Run(0.1);
    EXPECT_NE(player.MusicSound(), music);
    ASSERT_NE(player.GetMusicInstance(), nullptr);
    EXPECT_STREQ(player.GetMusicInstance()->CueName().CStr(), "Calm");
    EXPECT_EQ(player.Parameters().Count(), 0u);
}

// A looping state's cue (1 s) is started again once it has ended and its
// length plus the interval (0.5 s) has passed; a set in sequence moves on
// to the next state when a state that does not loop has ended.
TEST_F(MusicPlayerTest, LoopsRestartAndSequencesMoveOn) {
    Start();
    AddSets({{"Audio/Music/Loop",
              "MusicStates = { Normal = MusicState { MusicCue = Short; TransitionRule = kMTR_Anytime; "
              "LoopInterval = <0.5, 0.5>; }; };"},
             {"Audio/Music/Sequence",
              "SequenceMusicStates = true; MusicStates = { "
              "Normal = MusicState { MusicCue = Short; Loops = false; TransitionRule = kMTR_Anytime; }; "
              "Second = MusicState { MusicCue = Calm; Loops = false; TransitionRule = kMTR_Anytime; }; };"}});
    player.SetCurrent(Set("Audio/Music/Loop"), false);
    Run(0.05);
    const SoundHandle first = player.MusicSound();
    ASSERT_NE(player.GetMusicInstance(), nullptr);
    double t = 0.05;
    ASSERT_TRUE(RunUntil([&] { t += 0.01; return player.GetMusicInstance() == nullptr; }, 2.0));
    EXPECT_GE(t, 0.95);
    ASSERT_TRUE(RunUntil([&] { t += 0.01; return player.GetMusicInstance() != nullptr; }, 2.0));
    EXPECT_NE(player.MusicSound(), first);
    EXPECT_GE(t, 1.5);
    EXPECT_LT(t, 1.6);

    player.SetCurrent(Set("Audio/Music/Sequence"), false);
    Run(0.1);
    ASSERT_TRUE(player.IsCurrentState("Normal"));
    ASSERT_TRUE(RunUntil([&] { return player.IsCurrentState("Second"); }, 2.0));
    ASSERT_TRUE(RunUntil([&] { return player.IsCurrentState("Normal"); }, 3.0));  // back to the first
}

// AutoTransitionTime 30 requests its state 30 s after the state started;
// an unknown follow-on name changes nothing.
TEST_F(MusicPlayerTest, AutomaticTransitionAfterItsTime) {
    Start();
    AddSets({{"Audio/Music/Auto",
              "MusicStates = { Normal = MusicState { MusicCue = Calm; TransitionRule = kMTR_Anytime; "
              "AutoTransitionState = Later; AutoTransitionTime = 30; }; "
              "Later = MusicState { MusicCue = Calm; AutoTransitionState = Nowhere; AutoTransitionTime = 1; }; };"}});
    player.SetCurrent(Set("Audio/Music/Auto"), false);
    const float step = AudioManager::kFixedStep;
    audio.Update(step);
    ASSERT_TRUE(player.IsCurrentState("Normal"));
    float t = 0.0f;
    while (t < 29.9f) {
        audio.Update(step);
        t += step;
    }
    EXPECT_TRUE(player.IsCurrentState("Normal"));
    for (int i = 0; i < 6; ++i)
        audio.Update(step);
    EXPECT_TRUE(player.IsCurrentState("Later"));
    for (int i = 0; i < 60; ++i)
        audio.Update(step);
    EXPECT_TRUE(player.IsCurrentState("Later"));
    EXPECT_STREQ(player.NextState(), "");
}

// StopAllSounds spares the music.
TEST_F(MusicPlayerTest, StopAllSoundsLeavesTheMusicPlaying) {
    Start();
    AddSets({{"Audio/Music/A", "MusicStates = { Normal = MusicState { MusicCue = Calm; }; };"}});
    player.SetCurrent(Set("Audio/Music/A"), false);
    Run(0.1);
    const SoundHandle other = audio.PlaySound(Cue("Tone"));
    ASSERT_NE(audio.FindInstance(other), nullptr);
    audio.StopAllSounds(true);
    Run(0.1);
    EXPECT_EQ(audio.FindInstance(other), nullptr);
    ASSERT_NE(player.GetMusicInstance(), nullptr);
    EXPECT_GT(Position(), 0.15f);
}

// A player installed in the process's place answers Get until removed.
TEST(MusicPlayerInstall, AnInstalledPlayerTakesTheProcesssPlace) {
    MusicPlayer& own = MusicPlayer::Get();
    MusicPlayer other;
    MusicPlayer* previous = MusicPlayer::Install(&other);
    EXPECT_EQ(&MusicPlayer::Get(), &other);
    EXPECT_EQ(MusicPlayer::Install(previous), &other);
    EXPECT_EQ(&MusicPlayer::Get(), &own);
}

}  // namespace
}  // namespace Yx::test
