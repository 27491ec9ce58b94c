// A video's sound track through the audio layer on the offline output: the
// chosen track comes out at the codec's volume, the ducking of "music" and
// "FX" that a video starts leaves it alone, and a closed video's stream goes
// back to the layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "audio/audio_manager_fixture.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "video/bink_video_instance.h"
#include "video/video_sound.h"
#include "video/video_support.h"
#include "video_writer.h"

namespace Yx {
namespace {

class StillClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return now.load(); }
    std::atomic<uint64_t> now{1000000};
};

class VideoSoundTest : public test::AudioManagerFixture {
protected:
    static constexpr uint32_t kFrames = 15;  // half a second at 30 a second

    void SetUp() override {
        Start();
        int32_t width = 32;
        int32_t height = 32;
        ASSERT_NE(GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr), nullptr);
        player = VideoPlayer::Create(true);
        InstallVideoSupport(*player);
        VideoCodecEnvironment environment;
        environment.clock = &clock;
        environment.makeSink = &MakeVideoAudioSink;
        SetVideoCodecEnvironment(environment);
    }
    void TearDown() override {
        VideoPlayer::Destroy();  // gives the streams back
        SetVideoCodecEnvironment(VideoCodecEnvironment());
        GraphicsManager::Destroy();
        EXPECT_EQ(VideoSoundStreamCount(), 0u);
    }

    // Two tracks: 440 Hz at half scale on track 0, silence on track 1.
    std::vector<uint8_t> Clip() {
        header.width = 32;
        header.height = 32;
        header.frameCount = kFrames;
        header.tracks = {VideoTrackInfo{22050, 1, kVideoSoundPcm16}, VideoTrackInfo{22050, 1, kVideoSoundPcm16}};
        std::vector<videoenc::ClipFrame> frames;
        input = 0.0;
        for (uint32_t n = 0; n < kFrames; ++n) {
            videoenc::ClipFrame frame = videoenc::SyntheticFrame(header, n);
            frame.sound.push_back(videoenc::SyntheticTone(header, 0, n, 440.0, 0.5));
            frame.sound.push_back(std::vector<int16_t>(frame.sound[0].size(), 0));
            for (int16_t s : frame.sound[0])
                input += std::pow(double(s) / 32768.0, 2.0);
            frames.push_back(std::move(frame));
        }
        // The output's rate repeats each sample's energy.
        input *= double(kAudioOutputRate) / 22050.0;
        return videoenc::WriteClip(header, frames, videoenc::ClipOptions{true});
    }

    // Decodes every frame (the render thread's steps), then mixes long
    // enough to drain the stream; the energy of the left channel.
    double Play(VideoInstance* video) {
        video->Play();
        for (uint32_t n = 0; n < kFrames; ++n) {
            player->CopyFrames();
            player->RenderThreadUpdate(nullptr);
            clock.now += 1000000 / 30 + 1;
        }
        const std::vector<float> out = Run(1.0);
        double sum = 0.0;
        for (size_t i = 0; i < out.size(); i += 2)
            sum += double(out[i]) * double(out[i]);
        return sum;
    }

    StillClock clock;
    VideoPlayer* player = nullptr;
    VideoHeader header;
    double input = 0.0;
};

TEST_F(VideoSoundTest, TheChosenTrackPlaysAtTheVideoVolumeAndIsNotDucked) {
    struct Case {
        const char* what;
        float volume;
        int32_t override;
        double ratio;
    };
    const Case cases[] = {
        {"the tone's track at full volume", 1.0f, 0, 1.0},
        {"half volume is a quarter of the energy", 0.5f, 0, 0.25},
        {"the silent track", 1.0f, 1, 0.0},
        {"volume 0 plays no track", 0.0f, 0, 0.0},
    };
    const std::vector<uint8_t> bytes = Clip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->SetVideoVolume(c.volume);
        player->SetSoundTrackOverride(c.override);
        // A blocking video ducks the game's music and effects to silence.
        player->DuckGameAudio(false);
        EXPECT_GE(player->DuckingId(), 0);
        VideoInstance* video = player->OpenInstanceForFlash(bytes.data(), bytes.size());
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(VideoSoundStreamCount(), c.volume > 0.0f ? 1u : 0u);
        const double output = Play(video);
        if (c.ratio > 0.0)
            EXPECT_NEAR(output / input, c.ratio, 0.05 * c.ratio + 0.01);
        else
            EXPECT_LT(output, 1e-6);
        EXPECT_LT(LayerVolume("FX"), 0.01f);
        player->DuckGameAudio(true);
        player->ReleaseInstance(video);
        player->PurgeDeletedInstances();
        ReleaseRetiredVideoSounds();
        EXPECT_EQ(VideoSoundStreamCount(), 0u);
    }
}

}  // namespace
}  // namespace Yx
