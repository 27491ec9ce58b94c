// Codec-backed video instances over synthetic clips: the sound track chosen,
// the planes made, looping, suspending, material targets and the deferred
// deletion of a busy instance, decoded into in-memory plane textures (a
// graphics manager without a device) with a clock the test moves.
#include "video/bink_video_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/render_context.h"
#include "render/device/texture.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"
#include "video/video_support.h"
#include "video_writer.h"

namespace Yx {
namespace {

class StepClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return now.load(); }
    std::atomic<uint64_t> now{1000000};
};

// What every instance's sink heard: the tracks and the number of submits.
struct Heard {
    std::vector<uint32_t> tracks;
    int submits = 0;
};
Heard g_heard;

class RecordingSink final : public VideoSoundSink {
public:
    void Submit(uint32_t track, const int16_t*, size_t, uint32_t, int32_t) override {
        g_heard.tracks.push_back(track);
        ++g_heard.submits;
    }
};

VideoHeader ClipHeader(uint32_t frames, uint32_t flags = 0, uint32_t tracks = 0) {
    VideoHeader header;
    header.width = 64;
    header.height = 48;
    header.frameCount = frames;
    header.flags = flags;
    for (uint32_t i = 0; i < tracks; ++i)
        header.tracks.push_back(VideoTrackInfo{22050, 1, kVideoSoundPcm16});
    return header;
}

std::vector<uint8_t> Clip(const VideoHeader& header) {
    std::vector<videoenc::ClipFrame> frames;
    for (uint32_t n = 0; n < header.frameCount; ++n) {
        videoenc::ClipFrame frame = videoenc::SyntheticFrame(header, n);
        for (uint32_t t = 0; t < header.tracks.size(); ++t)
            frame.sound.push_back(videoenc::SyntheticTone(header, t, n, 440.0, 0.5));
        frames.push_back(std::move(frame));
    }
    return videoenc::WriteClip(header, frames, videoenc::ClipOptions{true});
}

class BinkVideoInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        int32_t width = 64;
        int32_t height = 48;
        ASSERT_NE(GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr), nullptr);
        player = VideoPlayer::Create(true);
        InstallVideoSupport(*player);
        VideoCodecEnvironment environment;
        environment.clock = &clock;
        environment.makeSink = [] { return static_cast<VideoSoundSink*>(new RecordingSink); };
        SetVideoCodecEnvironment(environment);
        g_heard = Heard();
    }
    void TearDown() override {
        VideoPlayer::Destroy();
        SetVideoCodecEnvironment(VideoCodecEnvironment());
        GraphicsManager::Destroy();
    }

    BinkVideoInstance* Open(const VideoHeader& header) {
        const std::vector<uint8_t> bytes = Clip(header);
        return static_cast<BinkVideoInstance*>(player->OpenInstanceForFlash(bytes.data(), bytes.size()));
    }
    // One rendered frame of the render thread; a frame's time passes.
    void RenderFrame() {
        player->CopyFrames();
        player->RenderThreadUpdate(nullptr);
        player->PurgeDeletedInstances();
        clock.now += kFrameMicroseconds;
    }
    // The render thread holds a playing video between its frames: its
    // release waits for the next one.
    void Release(VideoInstance* video) {
        player->ReleaseInstance(video);
        player->PurgeDeletedInstances();
    }
    static constexpr uint64_t kFrameMicroseconds = 1000000 / 30 + 1;
    // The synthetic frame (0-based) the current buffer's luma shows; -1 for
    // none.
    int ShownFrame(const BinkVideoInstance& video, const VideoHeader& header) {
        Texture* luma = video.Buffers()->PlaneTexture(VideoPlaneBuffers::kY, video.CurrentBuffer());
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        if (!luma->Lock(bits, pitch))
            return -1;
        int shown = -1;
        for (uint32_t n = 0; n < header.frameCount && shown < 0; ++n) {
            const std::vector<uint8_t> expected = videoenc::SyntheticFrame(header, n).planes[0];
            bool same = true;
            for (uint32_t y = 0; y < header.height && same; ++y)
                same = std::equal(expected.begin() + y * header.width, expected.begin() + (y + 1) * header.width,
                                  bits + y * pitch);
            shown = same ? int(n) : -1;
        }
        luma->Unlock();
        return shown;
    }

    StepClock clock;
    VideoPlayer* player = nullptr;
};

TEST_F(BinkVideoInstanceTest, TheSoundTrackFollowsVolumePairProfanityAndOverride) {
    struct Case {
        const char* what;
        float volume;
        int32_t pair;
        bool profanity;
        int32_t override;
        int32_t track;
    };
    const Case cases[] = {
        {"volume 0 selects none", 0.0f, 2, false, -1, -1},
        {"pair 2, profanity clear", 1.0f, 2, false, -1, 5},
        {"pair 2, profanity set", 1.0f, 2, true, -1, 4},
        {"the override wins", 1.0f, 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_heard = Heard();
        player->SetVideoVolume(c.volume);
        player->SetSoundTrackPair(c.pair);
        player->SetProfanity(c.profanity);
        player->SetSoundTrackOverride(c.override);
        BinkVideoInstance* video = Open(ClipHeader(2, 0, 6));
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->SoundTrack(), c.track);
        video->Play();
        RenderFrame();
        if (c.track < 0) {
            EXPECT_TRUE(g_heard.tracks.empty());
        } else {
            ASSERT_EQ(g_heard.tracks.size(), 1u);
            EXPECT_EQ(g_heard.tracks[0], uint32_t(c.track));
        }
        Release(video);
    }
}

TEST_F(BinkVideoInstanceTest, PlanesAreMadeForWhatTheClipHas) {
    struct Case {
        uint32_t flags;
        uint32_t textures;
    };
    for (const Case c : {Case{0, 6}, Case{kVideoFlagGrayscale, 2}, Case{kVideoFlagAlpha, 8}}) {
        SCOPED_TRACE(c.flags);
        BinkVideoInstance* video = Open(ClipHeader(2, c.flags));
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->Buffers(), nullptr);  // made by the first render-thread pass
        RenderFrame();
        ASSERT_NE(video->Buffers(), nullptr);
        EXPECT_EQ(video->Buffers()->TextureCount(), c.textures);
        EXPECT_TRUE(video->FrameBuffersReady());
        Release(video);
    }
}

TEST_F(BinkVideoInstanceTest, ALoopingClipWrapsAndNeverFinishesAPlainOneEnds) {
    const VideoHeader header = ClipHeader(3);
    for (const bool loops : {true, false}) {
        SCOPED_TRACE(loops);
        BinkVideoInstance* video = Open(header);
        ASSERT_NE(video, nullptr);
        video->SetLooping(loops);
        video->Play();
        std::vector<int> shown;
        for (int i = 0; i < 5; ++i) {
            RenderFrame();
            shown.push_back(ShownFrame(*video, header));
        }
        if (loops) {
            EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1}));
            EXPECT_FALSE(video->IsFinished());
        } else {
            EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 2, 2}));
            EXPECT_TRUE(video->IsFinished());
        }
        Release(video);
    }
}

// A clock that is always a second further on whenever it is read: every
// frame is already late, as when decoding is slower than the clip's rate.
class RunawayClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return now += 1000000; }
    mutable uint64_t now = 0;
};

TEST_F(BinkVideoInstanceTest, ALateClipSkipsAFewFramesAPassAndAPlainOneStopsAtItsEnd) {
    RunawayClock runaway;
    VideoCodecEnvironment environment;
    environment.clock = &runaway;
    SetVideoCodecEnvironment(environment);
    const VideoHeader header = ClipHeader(12);
    for (const bool loops : {true, false}) {
        SCOPED_TRACE(loops);
        BinkVideoInstance* video = Open(header);
        ASSERT_NE(video, nullptr);
        video->SetLooping(loops);
        video->Play();
        // Each pass returns: the decode plus at most the cap of late frames.
        RenderFrame();
        EXPECT_EQ(ShownFrame(*video, header), int(BinkVideoInstance::kMaxSkippedFrames));
        for (int i = 0; i < 4; ++i)
            RenderFrame();
        if (loops) {
            EXPECT_FALSE(video->IsFinished());
        } else {
            EXPECT_TRUE(video->IsFinished());
            EXPECT_EQ(ShownFrame(*video, header), int(header.frameCount) - 1);  // not wrapped to the first
        }
        Release(video);
    }
}

TEST_F(BinkVideoInstanceTest, SuspendingFreezesAndResumingShowsTheFirstFrame) {
    const VideoHeader header = ClipHeader(5);
    BinkVideoInstance* video = Open(header);
    ASSERT_NE(video, nullptr);
    video->SetLooping(true);
    video->Play();
    RenderFrame();
    RenderFrame();
    EXPECT_EQ(ShownFrame(*video, header), 1);
    video->SetSuspended(true);
    EXPECT_TRUE(video->IsParked());
    RenderFrame();
    RenderFrame();
    EXPECT_EQ(ShownFrame(*video, header), 1);  // frozen
    video->SetSuspended(false);
    EXPECT_FALSE(video->IsParked());
    RenderFrame();
    EXPECT_EQ(ShownFrame(*video, header), 0);
    Release(video);
}

TEST_F(BinkVideoInstanceTest, OnlyTheFirstMaterialTargetCounts) {
    BinkVideoInstance* video = Open(ClipHeader(2));
    ASSERT_NE(video, nullptr);
    Material first;
    Material second;
    video->AttachMaterialTarget(&first);
    video->AttachMaterialTarget(&second);
    EXPECT_EQ(video->MaterialTarget(), &first);
    Release(video);
}

TEST_F(BinkVideoInstanceTest, ABusyInstanceIsDeletedByTheRenderThreadAfterCompletingItsFrame) {
    BinkVideoInstance* video = Open(ClipHeader(4, 0, 1));
    ASSERT_NE(video, nullptr);
    video->Play();
    RenderFrame();
    player->CopyFrames();  // the next frame begins: the render thread holds it
    ASSERT_TRUE(video->Busy());
    const int heard = g_heard.submits;
    player->ReleaseInstance(video);
    EXPECT_EQ(player->InstanceCount(), 1u);  // only marked
    EXPECT_TRUE(video->markedForDeletion.load());
    player->RenderThreadUpdate(nullptr);  // a marked instance is not uploaded
    EXPECT_EQ(g_heard.submits, heard);
    player->PurgeDeletedInstances();
    EXPECT_EQ(player->InstanceCount(), 0u);
    EXPECT_EQ(g_heard.submits, heard + 1);  // the pending frame was completed
}

TEST_F(BinkVideoInstanceTest, RefusedBytesAndMissingFilesOpenNothing) {
    std::vector<uint8_t> bytes = Clip(ClipHeader(2));
    bytes.resize(bytes.size() / 2);  // the index reaches past the end
    EXPECT_EQ(player->OpenInstanceForFlash(bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(player->OpenInstance("/no/such/video.bik"), nullptr);
    EXPECT_EQ(player->InstanceCount(), 0u);
}

TEST(VideoPlacement, UnstretchedIsCentredAndStretchedFills) {
    struct Case {
        float W, H, w, h;
        bool stretch;
        VideoPlacement expected;
    };
    const Case cases[] = {
        {1600, 900, 640, 480, false, {200, 0, 1.875f, 1.875f}},  // pillarbox
        {640, 480, 1280, 720, false, {0, 60, 0.5f, 0.5f}},       // letterbox
        {1600, 900, 640, 480, true, {0, 0, 2.5f, 1.875f}},
    };
    for (const Case& c : cases) {
        const VideoPlacement at = PlaceVideo(c.W, c.H, c.w, c.h, c.stretch);
        EXPECT_FLOAT_EQ(at.x0, c.expected.x0);
        EXPECT_FLOAT_EQ(at.y0, c.expected.y0);
        EXPECT_FLOAT_EQ(at.sx, c.expected.sx);
        EXPECT_FLOAT_EQ(at.sy, c.expected.sy);
    }
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// The clip's copy, the codec's reference planes and frame bytes and the
// plane buffers all count under the "Video" tag, and all of it goes with
// the instance.
TEST_F(BinkVideoInstanceTest, CodecMemoryIsCountedUnderTheVideoTag) {
    const std::vector<uint8_t> bytes = Clip(ClipHeader(3));
    const MemTagStats before = Memory::TagStats(kMEMTAG_Video);
    auto* video = static_cast<BinkVideoInstance*>(player->OpenInstanceForFlash(bytes.data(), bytes.size()));
    ASSERT_NE(video, nullptr);
    video->Play();
    RenderFrame();
    ASSERT_NE(video->Buffers(), nullptr);
    const MemTagStats playing = Memory::TagStats(kMEMTAG_Video);
    // The copy of the clip and one 64x48 reference plane at least.
    EXPECT_GE(playing.bytes - before.bytes, int64_t(bytes.size() + 64 * 48));
    Release(video);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Video).bytes, before.bytes);
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// With the resource system: the planes sit on texture rows, a material
// target shows the newest frame's planes, and released planes' rows are
// pooled and taken again by the next video.
class BinkVideoRowsTest : public BinkVideoInstanceTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        BinkVideoInstanceTest::SetUp();
    }
    void TearDown() override {
        BinkVideoInstanceTest::TearDown();
        VideoTexturePool::Clear();
        Rs_Shutdown();
    }
};

TEST_F(BinkVideoRowsTest, PlanesHaveRowsAMaterialShowsThemAndReleasedRowsAreReused) {
    Rs_InstanceMgr& rows = *Rs_InstanceMgr::Get();
    const GraphicsManager& graphics = *GraphicsManager::Get();
    const uint32_t gray = graphics.DefaultTextureRef(kDefaultTextureGray).Value();
    struct Case {
        const char* what;
        uint32_t flags;
    };
    uint32_t rowCount = 0;
    for (const Case c : {Case{"colour", 0}, Case{"grayscale", kVideoFlagGrayscale}, Case{"colour again", 0}}) {
        SCOPED_TRACE(c.what);
        const uint32_t pooled = VideoTexturePool::PooledCount();
        BinkVideoInstance* video = Open(ClipHeader(3, c.flags));
        ASSERT_NE(video, nullptr);
        Material material;
        video->AttachMaterialTarget(&material);
        video->SetLooping(true);
        video->Play();
        for (int frame = 0; frame < 2; ++frame) {
            RenderFrame();
            const VideoPlaneBuffers& planes = *video->Buffers();
            const uint32_t set = video->CurrentBuffer();
            const uint32_t y = planes.PlaneRef(VideoPlaneBuffers::kY, set);
            ASSERT_NE(y, kRsNullRef);
            // The row's instance is the plane's texture.
            EXPECT_EQ(rows.InstanceWord(RsRefRow(y)),
                      reinterpret_cast<uintptr_t>(planes.PlaneTexture(VideoPlaneBuffers::kY, set)));
            EXPECT_EQ(material.textures[Material::kSlotDiffuse].Value(), y);
            EXPECT_EQ(material.textures[Material::kSlotGloss].Value(),
                      c.flags != 0 ? gray : planes.PlaneRef(VideoPlaneBuffers::kCr, set));
            EXPECT_EQ(material.textures[Material::kSlotIncandescence].Value(),
                      c.flags != 0 ? gray : planes.PlaneRef(VideoPlaneBuffers::kCb, set));
        }
        const uint32_t textures = video->Buffers()->TextureCount();
        // A video after the first takes pooled rows: the table does not grow.
        if (rowCount != 0) {
            EXPECT_EQ(rows.RowCount(), rowCount);
        }
        EXPECT_EQ(VideoTexturePool::PooledCount(), pooled >= textures ? pooled - textures : 0u);
        rowCount = rows.RowCount();
        Release(video);
        EXPECT_EQ(VideoTexturePool::PooledCount(), std::max(pooled, textures));
    }
}

}  // namespace
}  // namespace Yx
