// The font lock: the main thread measures while the device's owner draws
// queued text with the same font, and every measurement agrees.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/gfx/validating_device.h"
#include "render/device/font_test_support.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/render_device_test_support.h"
#include "render/device/text_queue.h"

namespace Yx {
namespace {

TEST(FontLockConcurrency, TheMainThreadMeasuresWhileTheRenderThreadDraws) {
    test::BakedFonts baked;
    test::DeviceManager m(640, 480, 0);
    Font* font = m->CreateFont(16, "Label", 0, 0, true);
    ASSERT_NE(font, nullptr);
    RenderContext* context = m->CreateRenderContext();
    TextQueue queue;
    for (int32_t i = 0; i < 16; ++i)
        queue.AddText("drawn while measured", 0, font, {i * 8, i * 20, i * 8, i * 20}, Color(), 1);
    const char* const measured = "measured while drawn /NOPE/";
    // Measured before the second thread exists, so it is the undisturbed reference for every later
    // measurement.
    const int32_t width = font->MeasureWidth(measured);
    ASSERT_GT(width, 0);

    constexpr int kFrames = 40;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<uint32_t> drawn{0};
    std::thread render([&] {
        // The drawing thread attaches itself before its first device call and detaches after the
        // last, so that the main thread can attach later.
        m.device->AttachThread();
        started.store(true);
        for (int frame = 0; frame < kFrames; ++frame) {
            m.device->BeginScene();
            drawn.fetch_add(queue.DrawLayer(*context, 1, Matrix44()));
            m.device->EndScene();
        }
        m.device->DetachThread();
        done.store(true);
    });
    // Keeps the measuring from running before the other thread is up, so that the two can overlap.
    while (!started.load())
        std::this_thread::yield();
    int measures = 0;
    // The main thread fills a queue of its own; the one being drawn was filled before the thread
    // began. The font is what both share.
    TextQueue mainQueue;
    // Testing done at the end guarantees one measurement even if drawing has already finished.
    do {
        EXPECT_EQ(font->MeasureWidth(measured), width);
        mainQueue.Clear();
        mainQueue.AddText(measured, 0, font, {0, 0, 100, 100}, Color(), 1);
        ++measures;
    } while (!done.load());
    render.join();
    m.device->AttachThread();
    // Sixteen items in each of 40 frames make 640.
    EXPECT_EQ(drawn.load(), uint32_t(16 * kFrames));
    EXPECT_GT(measures, 0);
    EXPECT_EQ(m.device->TotalCounters().Rule(gfx::RuleId::kWrongThread), 0u);
}

}  // namespace
}  // namespace Yx
