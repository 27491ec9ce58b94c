// render_sample <output.png>: draws the sample scene headless on the GL
// backend (EGL's surfaceless platform: no display, no X server) through the
// scene graph and its render thread, and writes the last frame as a PNG to
// the path given, creating or replacing only that file. Exits 77 where the
// machine has no OpenGL 3.3 core context.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/gfx/gl_device.h"
#include "platform/gfx/png_writer.h"
#include "platform/gfx/rgba_image.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "sample_scene.h"

namespace {

constexpr int kNoGl = 77;
constexpr uint32_t kFrames = 10;

}  // namespace

int main(int argc, char** argv) {
    using namespace Yx;
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_sample <output.png>\n");
        return 2;
    }
    // The software rasteriser's output can change with its vector width and
    // thread count: both pinned, so that runs give the same pixels.
    setenv("LP_NUM_THREADS", "1", 1);
    setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
    sample::SampleSceneOptions options;
    gfx::PresentParams params;
    params.backBufferWidth = options.width;
    params.backBufferHeight = options.height;
    params.windowed = true;
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::CreateCheckedGlDevice(params, gfx::GlProvider::kSurfaceless);
    if (device == nullptr) {
        std::fprintf(stderr, "render_sample: no OpenGL 3.3 core context on this machine\n");
        return kNoGl;
    }
    int32_t width = int32_t(options.width);
    int32_t height = int32_t(options.height);
    GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
    bool written = false;
    if (Rs_Init() && sample::LoadPackedShaders(YX_SHADER_DATA_ROOT)) {
        if (!sample::LoadSampleFonts(YX_SHADER_DATA_ROOT))
            std::fprintf(stderr, "render_sample: no glyph atlas in %s: the frame has no text\n", YX_SHADER_DATA_ROOT);
        {
            sample::SampleScene scene(options);
            if (scene.Start()) {
                scene.Run(kFrames);
                scene.Stop();
            }
        }
        const gfx::DeviceCounters totals = device->TotalCounters();
        std::printf("render_sample: %llu draws in %llu frames, %llu errors\n",
                    static_cast<unsigned long long>(totals.draws), static_cast<unsigned long long>(totals.presents),
                    static_cast<unsigned long long>(totals.Errors()));
        // The main thread owns the device again: the back buffer holds the
        // last frame.
        gfx::Surface* backBuffer = nullptr;
        gfx::RgbaImage image;
        if (device->GetBackBuffer(&backBuffer) == gfx::Result::kOk &&
            device->ReadBack(backBuffer, &image) == gfx::Result::kOk)
            written = gfx::WritePng(argv[1], image);
        if (backBuffer != nullptr)
            backBuffer->Release();
    } else {
        std::fprintf(stderr, "render_sample: the packed shaders could not be read from %s\n", YX_SHADER_DATA_ROOT);
    }
    Rs_ClearMountedFiles();
    Rs_Shutdown();
    GraphicsManager::Destroy();
    device.reset();
    if (!written) {
        std::fprintf(stderr, "render_sample: %s was not written\n", argv[1]);
        return 1;
    }
    return 0;
}
