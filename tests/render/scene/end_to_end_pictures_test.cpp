// The sample scene drawn on the GL backend (the headless software
// rasteriser, its vector width and thread count pinned; skipped where the
// machine has no GL) through the scene graph and its render thread, and its
// last frame compared with a reference picture under a tolerance. A missing
// reference is written only when YX_WRITE_REFERENCE_PICTURES is set, to be
// looked at by a person before it is committed.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gfx/gl_test_support.h"
#include "platform/gfx/png_writer.h"
#include "render/device/graphics_manager.h"
#include "render_sample/sample_scene.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

bool ReadPng(const std::string& path, gfx::RgbaImage& image) {
    png_image file{};
    file.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&file, path.c_str()) == 0)
        return false;
    file.format = PNG_FORMAT_RGBA;
    if (!image.Allocate(file.width, file.height)) {
        png_image_free(&file);
        return false;
    }
    return png_image_finish_read(&file, nullptr, image.Pixels(), 0, nullptr) != 0;
}

// Pixels whose channels differ by more than channelTolerance, as a share of
// all pixels (1 when the sizes differ).
double DifferingShare(const gfx::RgbaImage& a, const gfx::RgbaImage& b, int channelTolerance) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0)
        return 1.0;
    uint64_t differing = 0;
    const uint64_t pixels = uint64_t(a.Width()) * a.Height();
    for (uint64_t i = 0; i < pixels; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            if (std::abs(int(a.Pixels()[i * 4 + c]) - int(b.Pixels()[i * 4 + c])) > channelTolerance) {
                ++differing;
                break;
            }
    return double(differing) / double(pixels);
}

// The GL device, graphics manager, resource system, shaders and fonts;
// device is null where the machine has no GL.
struct GlScene {
    explicit GlScene(const sample::SampleSceneOptions& options) {
        device = gfx::test::MakeGlDevice(options.width, options.height);
        if (device == nullptr)
            return;
        int32_t width = int32_t(options.width);
        int32_t height = int32_t(options.height);
        GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
        EXPECT_TRUE(Rs_Init());
        EXPECT_TRUE(sample::LoadPackedShaders(YX_TEST_SHADER_ROOT));
        EXPECT_TRUE(sample::LoadSampleFonts(YX_TEST_SHADER_ROOT));
    }
    ~GlScene() {
        if (device == nullptr)
            return;
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        GraphicsManager::Destroy();
        gfx::test::DestroyExpectingNoLeaks(device);
    }
    // Runs frames frames of the scene and reads the back buffer back.
    gfx::RgbaImage Draw(const sample::SampleSceneOptions& options, uint32_t frames) {
        {
            sample::SampleScene scene(options);
            EXPECT_TRUE(scene.Start());
            scene.Run(frames);
            scene.Stop();
        }
        gfx::RgbaImage image;
        gfx::test::Ref<gfx::Surface> backBuffer;
        EXPECT_EQ(device->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        EXPECT_EQ(device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        return image;
    }
    std::unique_ptr<gfx::ValidatingDevice> device;
};

TEST(EndToEndPictures, FramesMatchTheirReferencePictures) {
    struct Case {
        const char* name;
        uint32_t camera;
        uint32_t pointLights;
        uint32_t sprites;
        bool text = false;
        // The meshes, the projected light and the decals.
        bool objects = true;
        bool ocean = false;
    };
    const Case cases[] = {
        {"sample_scene", 0, 1, 1},
        {"second_camera", 1, 1, 1},
        {"sprite_layers", 0, 8, 24},
        // The line of text alone over the sky, in the bottom right corner.
        {"screen_text", 0, 1, 1, true, false},
        // The scene standing in a sea that runs on to the horizon.
        {"sea", 0, 1, 1, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sample::SampleSceneOptions options;
        options.camera = c.camera;
        options.pointLights = c.pointLights;
        options.sprites = c.sprites;
        options.text = c.text;
        options.objects = options.skinnedMesh = options.projectedLight = options.decals = c.objects;
        options.ocean = c.ocean;
        GlScene gl(options);
        YX_GL_DEVICE_OR_SKIP(gl.device);
        const gfx::RgbaImage image = gl.Draw(options, 4);
        ASSERT_EQ(image.Width(), options.width);
        ASSERT_EQ(image.Height(), options.height);
        EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath(std::string("end_to_end_") + c.name + ".png").c_str(), image));
        // The same settings give the same pixels.
        const gfx::RgbaImage again = gl.Draw(options, 4);
        EXPECT_EQ(DifferingShare(image, again, 0), 0.0);

        const std::string reference = std::string(YX_END_TO_END_PICTURES) + "/" + c.name + ".png";
        if (!std::filesystem::exists(reference) && std::getenv("YX_WRITE_REFERENCE_PICTURES") != nullptr) {
            EXPECT_TRUE(gfx::WritePng(reference.c_str(), image));
            ADD_FAILURE() << "wrote " << reference << ": look at it before committing it";
            continue;
        }
        gfx::RgbaImage expected;
        ASSERT_TRUE(ReadPng(reference, expected)) << reference;
        EXPECT_LE(DifferingShare(image, expected, 8), 0.005);
        EXPECT_EQ(gl.device->TotalCounters().Errors(), 0u);
    }
}

}  // namespace
}  // namespace Yx
