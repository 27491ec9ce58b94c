#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/device/render_device_test_support.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

// Scripts write the scene graph's options and switches on the main thread
// while the render thread draws: the passes read only the frame's copies
// (a read of the live records is a race ThreadSanitizer reports).
TEST(SceneFramePassesConcurrency, OptionsWrittenWhileFramesAreDrawn) {
    test::DeviceManager device{64, 64, kDisplayDeviceOnly | kDisplayVSync};
    SceneGraph scene{RenderSettings()};
    std::atomic<uint32_t> drawn{0};
    scene.SetFrameDrawnObserver(
        [](const SceneFrame&, bool, void* c) { static_cast<std::atomic<uint32_t>*>(c)->fetch_add(1); }, &drawn);
    ASSERT_TRUE(scene.StartRenderThread());
    SceneCamera camera;
    camera.SetPerspective(60.0f, 64, 64, 1.0f, 1000.0f);
    constexpr uint32_t kFrames = 12;
    for (uint32_t i = 0; i < kFrames; ++i) {
        scene.BeginFrame();
        scene.BuildFrame(&camera);
        scene.SubmitFrame();
        // Until that frame is drawn.
        for (uint32_t k = 0; drawn.load() < i + 1; ++k) {
            RenderOptions& options = scene.Options();
            options.terrain = uint8_t((i + k) & 1);
            options.ambientMeshes = uint8_t(k & 1);
            options.groups[0] = uint8_t(k & 1);
            RenderSwitches& switches = scene.RenderState().switchSets[0];
            switches.leading[9] = uint8_t(k & 1);
            switches.group21[2] = uint8_t(k & 1);
            std::this_thread::yield();
        }
    }
    scene.StopRenderThread();
    EXPECT_EQ(drawn.load(), kFrames);
    EXPECT_EQ(device.device->TotalCounters().Rule(gfx::RuleId::kWrongThread), 0u);
}

}  // namespace
}  // namespace Yx
