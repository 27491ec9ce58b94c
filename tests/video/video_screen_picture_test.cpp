// A video screen in the world on the GL backend (the headless software
// rasteriser; skipped where the machine has no GL): the video list's
// texture and material services, the render thread's video steps and the
// sample scene with a box drawn in the listed video's material. The frame
// (red left, blue right) must show on the box, and the PNG is written
// beside the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/gl_test_support.h"
#include "platform/gfx/png_writer.h"
#include "platform/video/video_instance_list.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "render/device/texture.h"
#include "render_sample/sample_scene.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "video/bink_video_instance.h"
#include "video/video_screen.h"
#include "video/video_support.h"
#include "video_writer.h"

namespace Yx {
namespace {

// Moves a frame's time at each reading: no wall clock, and the video's
// next frame is soon due (the last one closes without a wait).
class ScreenTestClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return m_now.fetch_add(40000) + 40000; }

private:
    mutable std::atomic<uint64_t> m_now{1000000};
};

std::string& ScreenClipRoot() {
    static std::string root;
    return root;
}

bool ScreenReadPath(const char* name, String& path) {
    path = (ScreenClipRoot() + "/" + name).c_str();
    return true;
}

// One frame, 64 x 32: the left half pure red, the right half pure blue
// (BT.601 limited range), so that which way round the frame lies shows.
std::vector<uint8_t> HalvesClip() {
    VideoHeader header;
    header.width = 64;
    header.height = 32;
    header.frameCount = 1;
    videoenc::ClipFrame frame;
    frame.planes[0].resize(64 * 32);
    frame.planes[1].resize(32 * 16);
    frame.planes[2].resize(32 * 16);
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t column = 0; column < 64; ++column)
            frame.planes[0][row * 64 + column] = column < 32 ? 81 : 41;
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t column = 0; column < 32; ++column) {
            frame.planes[1][row * 32 + column] = column < 16 ? 240 : 110;  // Cr
            frame.planes[2][row * 32 + column] = column < 16 ? 90 : 240;   // Cb
        }
    return videoenc::WriteClip(header, {frame}, videoenc::ClipOptions{});
}

void ScreenCopyFrames() { VideoPlayer::Get()->CopyFrames(); }
void ScreenUpdateVideos() { VideoPlayer::Get()->RenderThreadUpdate(GraphicsManager::Get()->FrameContext()); }
void ScreenPurgeVideos() { VideoPlayer::Get()->PurgeDeletedInstances(); }

// Pixels of the picture that are clearly red or clearly blue, and the mean
// column of each.
struct ScreenHalves {
    uint32_t red = 0, blue = 0;
    double redColumn = 0, blueColumn = 0;
};
ScreenHalves FindScreenHalves(const gfx::RgbaImage& image) {
    ScreenHalves found;
    for (uint32_t row = 0; row < image.Height(); ++row)
        for (uint32_t column = 0; column < image.Width(); ++column) {
            const uint8_t* p = image.Pixels() + (size_t(row) * image.Width() + column) * 4;
            if (p[0] > 150 && p[1] < 60 && p[2] < 60) {
                ++found.red;
                found.redColumn += column;
            } else if (p[2] > 150 && p[0] < 60 && p[1] < 60) {
                ++found.blue;
                found.blueColumn += column;
            }
        }
    found.redColumn /= std::max(found.red, 1u);
    found.blueColumn /= std::max(found.blue, 1u);
    return found;
}

TEST(VideoScreenPicture, AScreenInTheWorldShowsTheVideosFrame) {
    sample::SampleSceneOptions options;
    options.text = false;
    options.projectedLight = options.decals = options.skinnedMesh = false;
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeGlDevice(options.width, options.height);
    YX_GL_DEVICE_OR_SKIP(device);
    int32_t width = int32_t(options.width);
    int32_t height = int32_t(options.height);
    GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
    ASSERT_TRUE(Rs_Init());
    ASSERT_TRUE(sample::LoadPackedShaders(YX_TEST_SHADER_ROOT));
    ScreenTestClock clock;
    VideoCodecEnvironment environment;
    environment.clock = &clock;
    SetVideoCodecEnvironment(environment);
    VideoPlayer* player = VideoPlayer::Create(false);
    InstallVideoSupport(*player);

    ScreenClipRoot() = gfx::test::OutputPath("video_screen_clips");
    std::filesystem::create_directories(ScreenClipRoot() + "/Data/Binks");
    const std::vector<uint8_t> clip = HalvesClip();
    std::ofstream(ScreenClipRoot() + "/Data/Binks/Screen.bik", std::ios::binary)
        .write(reinterpret_cast<const char*>(clip.data()), std::streamsize(clip.size()));
    VideoListServices services;
    services.makeReadPath = &ScreenReadPath;
    VideoInstanceList* list = VideoInstanceList::Create(player, WithVideoScreenServices(services));
    ASSERT_NE(list, nullptr);
    VideoEntry* entry = list->Acquire("Data/Binks/Screen.bik");
    ASSERT_NE(entry, nullptr);
    auto* texture = static_cast<Texture*>(entry->texture);
    ASSERT_NE(texture, nullptr);
    // Made off the render thread: a record and its row, no device object yet.
    EXPECT_FALSE(texture->HasDeviceObject());
    EXPECT_EQ(entry->textureRef, texture->ownRef);
    options.screenMaterial = MaterialRef(entry->materialRef);
    ASSERT_TRUE(options.screenMaterial.IsValid());

    gfx::RgbaImage image;
    {
        sample::SampleScene scene(options);
        SceneGraph::RenderThreadHooks hooks;
        hooks.copyVideoFrames = &ScreenCopyFrames;
        hooks.videoRenderUpdate = &ScreenUpdateVideos;
        hooks.purgeVideoInstances = &ScreenPurgeVideos;
        scene.Graph().SetRenderThreadHooks(hooks);
        ASSERT_TRUE(scene.Start());
        scene.Run(4);
        scene.Stop();
    }
    {
        gfx::test::Ref<gfx::Surface> backBuffer;
        EXPECT_EQ(device->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        EXPECT_EQ(device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
    }
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("video_screen.png").c_str(), image));

    // The render thread made the texture at the video's size.
    EXPECT_TRUE(texture->HasDeviceObject());
    EXPECT_EQ(texture->width, 64u);
    EXPECT_EQ(texture->height, 32u);
    const ScreenHalves halves = FindScreenHalves(image);
    EXPECT_GT(halves.red, 100u);
    EXPECT_GT(halves.blue, 100u);
    EXPECT_LT(halves.redColumn, halves.blueColumn);
    EXPECT_EQ(device->TotalCounters().Errors(), 0u);

    VideoInstanceList::Destroy();
    VideoPlayer::Destroy();
    SetVideoCodecEnvironment(VideoCodecEnvironment());
    Rs_ClearMountedFiles();
    Rs_Shutdown();
    GraphicsManager::Destroy();
    gfx::test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx
