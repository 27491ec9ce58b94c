#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/device/device_ownership.h"
#include "render/scene/end_to_end_scene.h"

namespace Yx {
namespace {

// The whole loop at once: the main thread submitting and building, the
// render thread drawing on the validating device with its workers, and a
// second thread borrowing the device between frames. No call reaches the
// device from a thread that does not own it at that moment.
TEST(EndToEndSceneConcurrency, FramesDrawWhileAnotherThreadBorrowsTheDevice) {
    test::EndToEndOptions options;
    options.pointLights = 8;
    options.sprites = 4;
    test::EndToEndScene scene(options);
    ASSERT_TRUE(scene.Start());
    std::atomic<bool> done{false};
    std::atomic<uint32_t> borrows{0};
    std::thread borrower([&] {
        while (!done.load()) {
            scene.Graph().AcquireDevice();
            EXPECT_TRUE(GraphicsDeviceOwnership().IsUsableByCurrentThread());
            scene.device->BeginFrame();
            scene.device->EndFrame();
            scene.Graph().ReleaseDevice();
            borrows.fetch_add(1);
            std::this_thread::yield();
        }
    });
    scene.Run(20);
    while (borrows.load() < 3)
        std::this_thread::yield();
    done.store(true);
    borrower.join();
    scene.Stop();
    EXPECT_EQ(scene.Drawn(), 20u);
    EXPECT_EQ(scene.device.device->TotalCounters().Rule(gfx::RuleId::kWrongThread), 0u);
    EXPECT_EQ(scene.device.device->TotalCounters().Errors(), 0u);
}

}  // namespace
}  // namespace Yx
