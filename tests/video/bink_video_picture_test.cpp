// Decoded frames drawn by the video programs on the GL backend (the headless
// software rasteriser; skipped where the machine has no GL), read back and
// compared with the same conversion done on the processor: the letterbox's
// edges to the pixel, and a whole frame of the synthetic picture (written as
// a PNG beside the test output).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/gl_test_support.h"
#include "platform/gfx/png_writer.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_library.h"
#include "render/device/texture.h"
#include "video/bink_video_instance.h"
#include "video/video_support.h"
#include "video_writer.h"

namespace Yx {
namespace {

class FixedClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return 1000000; }
};

bool LoadShaders(GraphicsManager& graphics) {
    std::vector<std::vector<uint8_t>> files;
    std::vector<ShaderFileBytes> bytes;
    const char* const* names = GraphicsManager::ShaderFileNames();
    for (uint32_t i = 0; i < GraphicsManager::kShaderFileCount; ++i) {
        std::ifstream in(std::string(YX_TEST_SHADER_ROOT) + "/Win/Shaders/" + names[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (files.back().empty())
            return false;
    }
    for (uint32_t i = 0; i < files.size(); ++i)
        bytes.push_back({names[i], files[i].data(), files[i].size()});
    graphics.Shaders().LoadMemoryFiles(bytes.data(), uint32_t(bytes.size()), graphics.Device());
    graphics.Shaders().RegisterProgramNames(graphics.Programs());
    return true;
}

// A GL device and graphics manager of the target's size, the packed
// shaders and a player whose instances decode.
class VideoPicture {
public:
    VideoPicture(uint32_t width, uint32_t height) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        device = gfx::test::MakeGlDevice(width, height);
        if (device == nullptr)
            return;
        int32_t w = int32_t(width);
        int32_t h = int32_t(height);
        graphics = GraphicsManager::Create(w, h, kDisplayDeviceOnly, nullptr, device.get());
        shaders = graphics != nullptr && LoadShaders(*graphics);
        context = graphics != nullptr ? graphics->CreateRenderContext() : nullptr;
        player = VideoPlayer::Create(false);
        InstallVideoSupport(*player);
        VideoCodecEnvironment environment;
        environment.clock = &clock;
        SetVideoCodecEnvironment(environment);
    }
    ~VideoPicture() {
        if (device == nullptr)
            return;
        VideoPlayer::Destroy();
        SetVideoCodecEnvironment(VideoCodecEnvironment());
        GraphicsManager::Destroy();
        gfx::test::DestroyExpectingNoLeaks(device);
    }

    // The clip's first frame drawn into the back buffer, read back.
    gfx::RgbaImage DrawFirstFrame(const std::vector<uint8_t>& clip, bool stretch, bool degamma = false) {
        gfx::RgbaImage image;
        auto* video = static_cast<BinkVideoInstance*>(player->OpenInstanceForFlash(clip.data(), clip.size(), degamma));
        EXPECT_NE(video, nullptr);
        if (video == nullptr)
            return image;
        video->Play();
        EXPECT_TRUE(graphics->BeginFrame(context));
        {
            OsLock lock(VideoCodecLock());
            video->Upload(context);
            context->SetBackBufferTarget();
            video->DrawTo(*context, stretch);
        }
        graphics->EndFrame();
        gfx::test::Ref<gfx::Surface> backBuffer;
        EXPECT_EQ(device->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        EXPECT_EQ(device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        video->AdvanceFrame();
        // Released as the blocking loops do, with the device held.
        VideoPlayerServices services = player->Services();
        services.callerOwnsDevice = [] { return true; };
        player->SetServices(services);
        player->ReleaseInstance(video);
        return image;
    }

    FixedClock clock;
    std::unique_ptr<gfx::ValidatingDevice> device;
    GraphicsManager* graphics = nullptr;
    RenderContext* context = nullptr;
    VideoPlayer* player = nullptr;
    bool shaders = false;
};

// A one-frame clip of one colour (grayscale: luma alone).
std::vector<uint8_t> SolidClip(uint32_t width, uint32_t height, uint8_t y, uint8_t cr, uint8_t cb, bool grayscale) {
    VideoHeader header;
    header.width = width;
    header.height = height;
    header.frameCount = 1;
    header.flags = grayscale ? kVideoFlagGrayscale : 0;
    videoenc::ClipFrame frame;
    frame.planes[0].assign(size_t(width) * height, y);
    if (!grayscale) {
        frame.planes[1].assign(size_t(width / 2) * (height / 2), cr);
        frame.planes[2].assign(size_t(width / 2) * (height / 2), cb);
    }
    return videoenc::WriteClip(header, {frame}, videoenc::ClipOptions{});
}

bool Near(const uint8_t* pixel, const uint8_t rgb[3], int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(pixel[c]) - int(rgb[c])) > tolerance)
            return false;
    return pixel[3] == 255;
}

TEST(VideoPicture, A4To3FrameIsPillarboxedToThePixelAndStretchedFills) {
    struct Case {
        const char* what;
        bool stretch;
        bool grayscale;
        uint32_t left, right;  // the video's columns [left, right)
    };
    // 64 x 48 on 160 x 90: scale 1.875, 120 columns from column 20.
    const Case cases[] = {
        {"unstretched", false, false, 20, 140},
        {"stretched", true, false, 0, 160},
        {"grayscale draws neutral chroma", false, true, 20, 140},
    };
    VideoPicture picture(160, 90);
    YX_GL_DEVICE_OR_SKIP(picture.device);
    ASSERT_TRUE(picture.shaders);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t y = 150, cr = 100, cb = 180;
        uint8_t expected[3];
        VideoYuvToRgb(y, c.grayscale ? 128 : cr, c.grayscale ? 128 : cb, false, expected);
        if (c.grayscale) {
            EXPECT_TRUE(expected[0] == expected[1] && expected[1] == expected[2]);
        }
        const gfx::RgbaImage image = picture.DrawFirstFrame(SolidClip(64, 48, y, cr, cb, c.grayscale), c.stretch);
        ASSERT_EQ(image.Width(), 160u);
        ASSERT_EQ(image.Height(), 90u);
        const uint8_t black[3] = {0, 0, 0};
        int wrong = 0;
        for (uint32_t row = 0; row < 90; ++row)
            for (uint32_t column = 0; column < 160; ++column) {
                const uint8_t* pixel = image.Pixels() + (size_t(row) * 160 + column) * 4;
                const bool inside = column >= c.left && column < c.right;
                if (!Near(pixel, inside ? expected : black, 2) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << column << "," << row << " is " << int(pixel[0]) << " "
                                  << int(pixel[1]) << " " << int(pixel[2]);
            }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(picture.device->TotalCounters().Errors(), 0u);
}

// A video with a render target (a Flash movie's image, a screen's texture)
// draws each new frame into it on its own; the frame being drawn gets its
// targets back.
TEST(VideoPicture, ARenderTargetGetsEachFrameAndTheFrameKeepsItsTargets) {
    VideoPicture picture(64, 48);
    YX_GL_DEVICE_OR_SKIP(picture.device);
    ASSERT_TRUE(picture.shaders);
    Texture* target = picture.graphics->CreateTexture(kTEXFMT_8888, 64, 48, 1, kTextureRenderTarget);
    ASSERT_NE(target, nullptr);
    const std::vector<uint8_t> clip = SolidClip(64, 48, 150, 100, 180, false);
    auto* video = static_cast<BinkVideoInstance*>(picture.player->OpenInstanceForFlash(clip.data(), clip.size(), false));
    ASSERT_NE(video, nullptr);
    video->SetRenderTarget(target);
    video->Play();
    RenderContext& context = *picture.context;
    ASSERT_TRUE(picture.graphics->BeginFrame(&context));
    context.SetRenderTarget(target, nullptr, false);  // any target of the frame
    context.SetBackBufferTarget();
    Texture* before = context.ColourTarget(0);
    {
        OsLock lock(VideoCodecLock());
        video->Upload(&context);
    }
    EXPECT_EQ(context.ColourTarget(0), before);
    // The target shown over the whole back buffer.
    context.DrawScreenQuad(nullptr, target, ShaderId::Intern("ImageCopy"), nullptr, nullptr, nullptr);
    picture.graphics->EndFrame();
    gfx::test::Ref<gfx::Surface> backBuffer;
    ASSERT_EQ(picture.device->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
    gfx::RgbaImage image;
    ASSERT_EQ(picture.device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
    uint8_t expected[3];
    VideoYuvToRgb(150, 100, 180, false, expected);
    int wrong = 0;
    for (uint32_t i = 0; i < 64 * 48; ++i)
        wrong += Near(image.Pixels() + size_t(i) * 4, expected, 2) ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    VideoPlayerServices services = picture.player->Services();
    services.callerOwnsDevice = [] { return true; };
    picture.player->SetServices(services);
    picture.player->ReleaseInstance(video);
    picture.graphics->ReleaseTexture(target);
    EXPECT_EQ(picture.device->TotalCounters().Errors(), 0u);
}

// Columns and rows of alternating luma drawn one texel to one pixel: a
// quad off the pixel centres by half a pixel blends neighbours to grey (the
// device's own shift, just under half a pixel, leaves a few levels).
TEST(VideoPicture, TexelsMeetPixelsOneToOne) {
    VideoHeader header;
    header.width = 64;
    header.height = 48;
    header.frameCount = 1;
    header.flags = kVideoFlagGrayscale;
    videoenc::ClipFrame frame;
    frame.planes[0].resize(64 * 48);
    for (uint32_t row = 0; row < 48; ++row)
        for (uint32_t column = 0; column < 64; ++column)
            frame.planes[0][row * 64 + column] = ((row ^ column) & 1) != 0 ? 235 : 16;
    VideoPicture picture(64, 48);
    YX_GL_DEVICE_OR_SKIP(picture.device);
    ASSERT_TRUE(picture.shaders);
    const gfx::RgbaImage image = picture.DrawFirstFrame(videoenc::WriteClip(header, {frame}, {}), false);
    ASSERT_EQ(image.Width(), 64u);
    int wrong = 0;
    for (uint32_t i = 0; i < 64 * 48; ++i) {
        uint8_t expected[3];
        VideoYuvToRgb(frame.planes[0][i], 128, 128, false, expected);
        wrong += Near(image.Pixels() + size_t(i) * 4, expected, 8) ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(VideoPicture, TheSampleFrameMatchesTheDecodersPlanesConvertedToColour) {
    VideoHeader header;
    header.width = 320;
    header.height = 240;
    header.frameCount = 1;
    const videoenc::ClipFrame frame = videoenc::SyntheticFrame(header, 7);
    VideoPicture picture(320, 240);
    YX_GL_DEVICE_OR_SKIP(picture.device);
    ASSERT_TRUE(picture.shaders);
    for (const bool degamma : {false, true}) {
        SCOPED_TRACE(degamma);
        const gfx::RgbaImage image =
            picture.DrawFirstFrame(videoenc::WriteClip(header, {frame}, videoenc::ClipOptions{}), true, degamma);
        ASSERT_EQ(image.Width(), 320u);
        if (!degamma) {
            EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("video_frame.png").c_str(), image));
        }
        // Linear chroma filtering blurs the bars' edges: a loose match.
        uint32_t differing = 0;
        for (uint32_t row = 0; row < 240; ++row)
            for (uint32_t column = 0; column < 320; ++column) {
                uint8_t expected[3];
                const size_t chroma = size_t(row / 2) * 160 + column / 2;
                VideoYuvToRgb(frame.planes[0][size_t(row) * 320 + column], frame.planes[1][chroma],
                              frame.planes[2][chroma], degamma, expected);
                differing += Near(image.Pixels() + (size_t(row) * 320 + column) * 4, expected, 6) ? 0 : 1;
            }
        EXPECT_LT(differing, 320u * 240u / 20);
    }
}

}  // namespace
}  // namespace Yx
