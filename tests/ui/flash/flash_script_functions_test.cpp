// The flash namespace as movie scripts call it: from inside a movie's
// command (the manager's current movie), with the video background, the
// null video player, a recording audio manager and spoken lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_test_support.h"
#include "platform/os/os_file.h"
#include "platform/video/video_player.h"
#include "resources/files/file_system.h"
#include "support/script_names.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_game_command_handler.h"
#include "ui/flash/flash_video_background.h"

namespace Yx {
namespace {

// What the movies' scripts ask of the audio.
class RecordingAudio final : public AudioManager {
public:
    // One line per logged call, in call order, so a test can compare both what was asked and the
    // sequence.
    std::vector<std::string> log;
    // Handles are numbered from 1 in play order, which lets a later "stop 2" in the log be traced
    // back to the second sound played.
    SoundHandle PlaySound(const SoundCue& cue) override {
        log.push_back(std::string("play ") + cue.name.CStr());
        SoundHandle handle;
        handle.index = ++m_sounds;
        handle.generation = 1;
        return handle;
    }
    // The handle is cleared whether or not it was null, but a null one leaves no line. Stopping
    // through the same handle twice therefore logs a single stop.
    void StopSoundNow(SoundHandle& handle) override {
        if (!handle.IsNull())
            log.push_back("stop " + std::to_string(handle.index));
        handle = SoundHandle{};
    }
    // The base class runs first because it is the one that fills id; the log line is added after.
    // Volumes and fade times are cut to whole numbers, so a volume of 0 with a fade of -1 reads
    // "music=0/-1".
    void DuckCategories(const char* const* categories, const float* volumes, const float* fadeTimes, uint32_t count,
                        int32_t& id) override {
        AudioManager::DuckCategories(categories, volumes, fadeTimes, count, id);
        std::string line = "duck";
        for (uint32_t i = 0; i < count; ++i)
            line += std::string(" ") + categories[i] + "=" + std::to_string(int(volumes[i])) + "/" +
                    std::to_string(int(fadeTimes[i]));
        log.push_back(line);
    }
    // Only logs, without calling the base class. The id is the one DuckCategories gave out, so the
    // line shows which ducking was ended.
    void StopDucking(int32_t id) override { log.push_back("end ducking " + std::to_string(id)); }

private:
    int m_sounds = 0;
};

// Runs the script text the test gives at the movie's next frame, with the
// movie current, and keeps its result.
struct ScriptCommands final : FlashGameCommandHandler {
    // Any command is answered as handled. The check on run matters because the movies send "run"
    // at each frame event, including frames advanced outside RunIn, when no closure is set.
    bool HandleCommand(uint32_t, const char* command, const char*, const char*, FlashMovieInstance&) override {
        if (std::string(command) == "run" && run)
            run();
        return true;
    }
    std::function<void()> run;
};

// The frame event is the way in for scripts: it sends "run" to ScriptCommands. The screen shows
// the image that the video background attaches to; the "Plain" movie has the same binding but no
// such image, so attaching fails there.
const char* const kVideoMovie = R"(
    Images = [ { Name = "BinkVideoBackground"; Width = 64; Height = 36; } ];
    Widgets = [ { Name = "Screen"; Kind = "image"; Width = 64; Height = 36; Image = "BinkVideoBackground"; } ];
    Bindings = [ { Event = "frame"; Commands = [ <"run", ""> ]; } ];)";

// A script reaches a movie in a fixed chain: RunIn stores a closure, advancing the movie raises
// its frame event, and ScriptCommands calls the closure while that movie is current. What the
// script only requested, such as a video, is carried out by a later Frame().
class FlashScriptFunctionsTest : public test::ScriptFixtureOn<test::FlashFixture> {
protected:
    std::vector<test::TestMovie> Movies() const override {
        return {{"Video", test::Description(kVideoMovie)},
                {"Plain", test::Description(R"(Bindings = [ { Event = "frame"; Commands = [ <"run", ""> ]; } ];)")}};
    }
    // The base fixture comes first, since the script state and the manager used below are its
    // work. The folder carries the test's name, so tests do not share files, and the parent folder
    // is made before its Video folder.
    void SetUp() override {
        test::ScriptFixtureOn<test::FlashFixture>::SetUp();
        ASSERT_TRUE(ScriptHost::RegisterNamespace(L, g_scriptFunctions_flash));
        commands = new ScriptCommands;
        manager->InstallGameCommandHandler(commands);
        // Videos are files under the read root.
        m_root = testing::TempDir() + "flash_video_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        OsCreateFolder(m_root.c_str());
        OsCreateFolder((m_root + "/Video").c_str());
        for (const char* name : {"Video/intro.bik", "Video/loop.bik"}) {
            FILE* file = std::fopen((m_root + "/" + name).c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("video", file);
            std::fclose(file);
        }
        // The previous root is kept to be put back in TearDown; otherwise later tests would read
        // from this test's folder.
        m_previousRoot = FileSystem::SetReadRoot(m_root.c_str());
        player = VideoPlayer::Create(false);
        // Three frames make a video's end reachable by hand: advancing an instance by 3 finishes
        // it.
        player->SetNullVideoFrames(3);
        audio = new RecordingAudio;
    }
    // The handler is taken out first, then the base fixture is torn down while the audio manager
    // and the video player still exist. Deleting either earlier would leave the closing movies
    // with nothing to stop their sounds and videos on.
    void TearDown() override {
        manager->InstallGameCommandHandler(nullptr);
        test::ScriptFixtureOn<test::FlashFixture>::TearDown();
        delete audio;
        VideoPlayer::Destroy();
        FileSystem::SetReadRoot(m_previousRoot.CStr());
        StringTableManager::Destroy();
    }

    // Runs code with movie current (at its next frame); answers its result
    // text.
    std::string RunIn(FlashMovieInstance* movie, const std::string& code) {
        // Stays as it is if the frame event never reaches the handler, which tells a script that
        // did not run from one that ran and returned nothing.
        std::string result = "(not run)";
        commands->run = [&] { result = Run(code); };
        movie->Advance(FlashManager::kStep);
        // The closure refers to result and code by reference, so it must not outlive this call.
        commands->run = nullptr;
        return result;
    }

    ScriptCommands* commands = nullptr;
    VideoPlayer* player = nullptr;
    RecordingAudio* audio = nullptr;

private:
    std::string m_root;
    String m_previousRoot;
};

TEST_F(FlashScriptFunctionsTest, RegistersEveryFlashNameOfTheUserInterface) {
    // Rows of other namespaces or owners are skipped, and a missing name is reported without
    // ending the loop.
    for (const test::ScriptNameRow& row : test::kScriptNames) {
        if (std::string(row.ns) == "flash" && std::string(row.owner) == "ui") {
            EXPECT_TRUE(test::IsScriptNameRegistered(row)) << row.name;
        }
    }
}

// A name alone plays once, without ducking, with the default start
// argument; the request waits for the movie's next update.
TEST_F(FlashScriptFunctionsTest, RunVideoWithANameAlonePlaysOnceWithoutDucking) {
    FlashMovieInstance* movie = Open("Video");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->AttachVideoBackground());
    // Still done right after the call, because the name has only been stored in videoRequest and
    // no instance exists until Frame().
    EXPECT_EQ(RunIn(movie, "flash.runVideo('Video/intro.bik') return flash.isVideoDone()"), "true");
    EXPECT_EQ(movie->videoRequest, String("Video/intro.bik"));
    Frame();
    ASSERT_EQ(player->InstanceCount(), 1u);
    const VideoInstance* video = movie->record.videoBackground->video;
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->StartArgument(), -1);
    EXPECT_FALSE(video->Loops());
    EXPECT_TRUE(video->IsPlaying());
    EXPECT_EQ(video->TargetTexture(), movie->record.videoBackground->target);
    EXPECT_TRUE(audio->log.empty());
    EXPECT_TRUE(movie->videoRequest.IsEmpty());
    EXPECT_EQ(RunIn(movie, "return flash.isVideoDone()"), "false");
    // The cast holds because the player here makes null videos. Three is the frame count given in
    // SetUp, so this reaches the end.
    static_cast<NullVideoInstance*>(movie->record.videoBackground->video)->Advance(3);
    EXPECT_EQ(RunIn(movie, "return flash.isVideoDone()"), "true");
    Frame();  // a finished video is stopped and released
    EXPECT_EQ(player->InstanceCount(), 0u);
}

// A second request replaces the playing video at the next update; its
// ducking ends when it stops.
TEST_F(FlashScriptFunctionsTest, ASecondRunVideoReplacesTheFirstAndDuckingEndsWithIt) {
    FlashMovieInstance* movie = Open("Video");
    ASSERT_TRUE(movie->AttachVideoBackground());
    // The start argument is cut, not rounded: 4096.9 becomes 4096.
    RunIn(movie, "flash.runVideo('Video/intro.bik', true, 4096.9, false, true)");
    Frame();
    const VideoInstance* first = movie->record.videoBackground->video;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Loops());
    EXPECT_EQ(first->StartArgument(), 4096);
    EXPECT_TRUE(movie->audioDucked);
    EXPECT_EQ(audio->log, (std::vector<std::string>{"duck music=0/-1 FX=0/-1"}));
    // -1e12 lies far below the 32-bit range, so it is clamped to INT32_MIN instead of wrapping to
    // some other start value.
    RunIn(movie, "flash.runVideo('Video/loop.bik', false, -1e12)");
    EXPECT_EQ(movie->record.videoBackground->video, first);  // until the update
    Frame();
    const VideoInstance* second = movie->record.videoBackground->video;
    ASSERT_NE(second, nullptr);
    // Still one instance: the first video was released, not left running beside the second.
    EXPECT_EQ(player->InstanceCount(), 1u);
    EXPECT_EQ(second->StartArgument(), INT32_MIN);  // saturated
    EXPECT_FALSE(movie->audioDucked);
    EXPECT_EQ(audio->log.back(), "end ducking 1");
    // Pausing follows the movie's flag at each update.
    EXPECT_EQ(RunIn(movie, "flash.pauseVideo(true) return flash.isVideoPaused()"), "true");
    Frame();
    EXPECT_TRUE(movie->record.videoBackground->video->IsPaused());
    // Stopping acts at once, unlike runVideo: the count drops to zero with no Frame() in between.
    RunIn(movie, "flash.stopVideo()");
    EXPECT_EQ(player->InstanceCount(), 0u);
}

// Names that would leave the data root are refused, once reported.
TEST_F(FlashScriptFunctionsTest, RefusesVideoNamesOutsideTheData) {
    FlashMovieInstance* movie = Open("Video");
    ASSERT_TRUE(movie->AttachVideoBackground());
    test::TraceCapture trace;
    // The names climb out at the start, climb out midway, begin at a root with either slash, name
    // a drive, or hide the climb behind a backslash.
    for (const char* name : {"../Video/intro.bik", "Video/../../intro.bik", "/etc/passwd", "\\Video\\intro.bik",
                             "C:Video/intro.bik", "Video/..\\intro.bik"}) {
        EXPECT_FALSE(movie->StartVideo(name, false, -1)) << name;
        const char* why = "";
        EXPECT_FALSE(IsPlayableVideoName(name, why)) << name;
    }
    EXPECT_EQ(player->InstanceCount(), 0u);
    // Each matching line adds one. Six refused names must leave a total of 1, as the report is not
    // repeated per name.
    int refusals = 0;
    for (const test::TraceLine& line : trace.Lines())
        refusals += line.text.find("refused") != std::string::npos;
    EXPECT_EQ(refusals, 1);
    // A valid name is still accepted afterwards, so a refusal does not block the movie.
    EXPECT_TRUE(movie->StartVideo("Video/intro.bik", false, -1));
}

// Without a background nothing plays and the video counts as done; a level
// script (no current movie) changes nothing and gets the defaults.
TEST_F(FlashScriptFunctionsTest, WithoutABackgroundOrAMovieTheQueriesAnswerDefaults) {
    FlashMovieInstance* plain = Open("Plain");
    EXPECT_FALSE(plain->AttachVideoBackground());
    EXPECT_EQ(RunIn(plain, "flash.runVideo('Video/intro.bik') return flash.isVideoDone()"), "true");
    Frame();
    EXPECT_EQ(player->InstanceCount(), 0u);
    EXPECT_TRUE(plain->videoRequest.IsEmpty());  // cleared without effect
    EXPECT_TRUE(plain->IsVideoFinished());

    // These run outside RunIn, so no movie is current. The "Plain" movie is still open, and the
    // checks below show that the calls did not fall through to it.
    ExpectResults({{"return flash.isVideoDone()", "true"},
                   {"return flash.isVideoPaused()", "false"},
                   {"flash.runVideo('Video/intro.bik')", ""},
                   {"flash.pauseVideo(true)", ""},
                   {"flash.scaleVideo(false)", ""},
                   {"flash.stopVideo()", ""}});
    EXPECT_TRUE(plain->videoRequest.IsEmpty());
    EXPECT_FALSE(plain->videoPaused);
    EXPECT_TRUE(plain->fitToScreen);
}

// Each function acts only on its argument count.
TEST_F(FlashScriptFunctionsTest, ChecksArgumentCounts) {
    FlashMovieInstance* movie = Open("Video");
    // A query with a wrong count returns nothing at all, not its default: isVideoDone(1) gives ""
    // where isVideoDone() would give a value. For pauseVideo the flag is read back in the same
    // script to show it was not set.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"flash.runVideo()", ""},
        {"flash.runVideo('a', true, 1, true, true, 'six')", ""},
        {"flash.stopVideo(1)", ""},
        {"return flash.isVideoDone(1)", ""},
        {"flash.pauseVideo() return flash.isVideoPaused()", "false"},
        {"flash.pauseVideo(true, true) return flash.isVideoPaused()", "false"},
        {"return flash.isVideoPaused(1)", ""},
        {"return flash.isNativeResolution(1)", ""},
        {"return flash.isNativeResolution()", "true"},
        {"flash.scaleVideo() flash.scaleVideo(false, 1)", ""},
        {"flash.setBlurBackBuffer()", ""},
        {"flash.SayLine()", ""},
        {"flash.SayLine('A', true, 3)", ""},
        {"flash.StopLastLine(1)", ""},
        {"flash.SetTerminateFullScreenBlocking(true)", ""},
    };
    // The cases share one movie and no state is reset between them, so a call that wrongly acted
    // would still show in the checks after the loop.
    for (const auto& c : cases)
        EXPECT_EQ(RunIn(movie, c.call), c.result) << c.call;
    EXPECT_TRUE(movie->videoRequest.IsEmpty());
    EXPECT_TRUE(movie->fitToScreen);
    EXPECT_FALSE(manager->TerminateFullScreenBlocking());
    EXPECT_TRUE(audio->log.empty());
    // The same functions with the right counts, to prove that the counts above were what held them
    // back.
    RunIn(movie, "flash.scaleVideo(false) flash.setBlurBackBuffer(true) flash.SetTerminateFullScreenBlocking()");
    EXPECT_FALSE(movie->fitToScreen);
    EXPECT_TRUE(manager->TerminateFullScreenBlocking());
    // The blur is read only after the manager has had an update of 0.1 seconds.
    manager->Update(0.1f, kFlashGroupFrame, false);
    EXPECT_GT(manager->BlurAmount(), 0.0f);
}

// A line plays its voice cue; the previous line stops first unless the
// second argument is false; StopLastLine stops the last one.
TEST_F(FlashScriptFunctionsTest, SayLinePlaysTheLinesCueAndStopsThePreviousOne) {
    test::SetVoicedLine("TEST001TEXT", "", "VO_First");
    test::SetVoicedLine("TEST002TEXT", "", "VO_Second");
    // The first line plays as sound 1. The second passes false, so sound 1 is left alone and sound
    // 2 starts. The line without a voice adds no play, and sound 2 is stopped before the repeated
    // first line starts as sound 3. StopLastLine then stops 3, and calling it again finds nothing,
    // so no further line is logged.
    ExpectResults({{"flash.SayLine('TEST001TEXT')", ""},
                   {"flash.SayLine('TEST002TEXT', false)", ""},
                   {"flash.SayLine('NOVOICE000TEXT', nil)", ""},
                   {"flash.SayLine('TEST001TEXT')", ""},
                   {"flash.StopLastLine()", ""},
                   {"flash.StopLastLine()", ""}});
    EXPECT_EQ(audio->log,
              (std::vector<std::string>{"play VO_First", "play VO_Second", "stop 2", "play VO_First", "stop 3"}));
}

}  // namespace
}  // namespace Yx
