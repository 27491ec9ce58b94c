// Saved window sizes on a headless device: the adapter lists no display
// modes, so nothing snaps a hostile saved size to a mode. The graphics
// manager is made through the device factory from the saved settings, as
// the application makes it, and the sample scene then draws at the clamped
// size.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gfx/gfx_adapter.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_device.h"
#include "render/device/graphics_manager.h"
#include "render_sample/sample_scene.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

// A headless adapter: a 1280 x 720 desktop and no display modes.
const gfx::Adapter* HeadlessAdapter() {
    // Built once on the first call and kept for the rest of the run: the device factory holds this
    // function's address, and the pointer returned has to stay good after the call ends.
    static const gfx::Adapter adapter = [] {
        gfx::AdapterDescription description;
        description.modes.Clear();
        // The desktop mode is the only size this adapter reports, and it is the upper limit the
        // oversized cases are expected to end at.
        description.currentMode = {1280, 720, 60, gfx::Format::kX8R8G8B8};
        return gfx::Adapter(description);
    }();
    return &adapter;
}

// The settings slot's callback captures nothing, so the case's saved settings reach it through
// this global. It has to be written before GraphicsManager::Create reads the slot.
WindowSettings g_saved;

TEST(EndToEndWindowSizes, HostileSavedSizesDrawAtAClampedSize) {
    struct Case {
        const char* name;
        WindowSettings saved;
        int32_t width, height;
    };
    // A saved size of 0 x 0 comes up to 640 x 480, and 100,000 x 100,000 comes down to the 1280 x
    // 720 desktop, full-screen and windowed alike.
    const Case cases[] = {
        {"0 x 0 full-screen", {0, 0, 60, false, true}, 640, 480},
        {"0 x 0 windowed", {0, 0, 60, true, true}, 640, 480},
        {"100,000 x 100,000 full-screen", {100000, 100000, 60, false, true}, 1280, 720},
        {"100,000 x 100,000 windowed", {100000, 100000, 0, true, true}, 1280, 720},
    };
    // Only the create function is taken from the validating factory, since the adapter must be the
    // headless one. The previous factory and slot are kept so that they can be put back after the
    // last case.
    const DeviceFactory previousFactory = SetDeviceFactory({"headless", ValidatingDeviceFactory().create, &HeadlessAdapter});
    const WindowSettingsSlot previousSlot = SetWindowSettingsSlot({[](void*, WindowSettings& settings) {
                                                                      settings = g_saved;
                                                                      return true;
                                                                  },
                                                                  nullptr, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_saved = c.saved;
        // Neither starting value equals an expected size, so the checks below pass only if Create
        // writes the clamped size back through its arguments.
        int32_t width = 256;
        int32_t height = 144;
        GraphicsManager* graphics = GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr);
        ASSERT_NE(graphics, nullptr);
        // No device is handed to Create here, so the cast shows that the factory set above made
        // it.
        auto* device = dynamic_cast<gfx::ValidatingDevice*>(graphics->Device());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(graphics->CurrentParams().present.backBufferWidth, uint32_t(c.width));
        EXPECT_EQ(graphics->CurrentParams().present.backBufferHeight, uint32_t(c.height));
        ASSERT_TRUE(Rs_Init());
        ASSERT_TRUE(sample::LoadPackedShaders(YX_TEST_SHADER_ROOT));
        {
            // The scene takes the size Create gave back, not the saved one, and its scope ends
            // before the resource system and the device go.
            sample::SampleSceneOptions options;
            options.width = uint32_t(width);
            options.height = uint32_t(height);
            sample::SampleScene scene(options);
            ASSERT_TRUE(scene.Start());
            scene.Run(3);
            scene.Stop();
            EXPECT_EQ(scene.Drawn(), 3u);
        }
        gfx::Surface* backBuffer = nullptr;
        ASSERT_EQ(device->GetBackBuffer(&backBuffer), gfx::Result::kOk);
        const gfx::SurfaceDesc desc = backBuffer->GetDesc();
        // The description is a copy, so it can still be read once the reference from GetBackBuffer
        // is given up.
        backBuffer->Release();
        EXPECT_EQ(desc.width, uint32_t(c.width));
        EXPECT_EQ(desc.height, uint32_t(c.height));
        // Each case has a new device, so the total is this scene's three frames and nothing from
        // the case before.
        EXPECT_EQ(device->TotalCounters().presents, 3u);
        EXPECT_EQ(device->TotalCounters().Errors(), 0u);
        // Taken down in the reverse of the order it was set up, so that the next case can create
        // everything again.
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        GraphicsManager::Destroy();
    }
    SetWindowSettingsSlot(previousSlot);
    SetDeviceFactory(previousFactory);
}

}  // namespace
}  // namespace Yx
