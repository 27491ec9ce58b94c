#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/render_device_test_support.h"
#include "render/device/vertex_buffer.h"

namespace Yx {
namespace {

TEST(GraphicsManagerConcurrency, BufferListsHoldWhileTwoThreadsReleaseAndTheDeviceThreadFlushes) {
    test::DeviceManager m;
    constexpr int kRounds = 2000;
    std::atomic<int> running{2};
    auto churn = [&] {
        for (int i = 0; i < kRounds; ++i) {
            VertexBufferRecord* vertices = m->CreateBufferRecord(kMEMTAG_Mesh);
            IndexBufferRecord* indices = m->CreateIndexBufferRecord();
            m->ReleaseVertexBuffer(vertices);
            m->ReleaseIndexBuffer(indices);
        }
        running.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    threads.emplace_back(churn);
    threads.emplace_back(churn);
    // At least one flush, however soon the other threads end: on a busy
    // machine both may finish before this thread first looks.
    uint32_t flushes = 0;
    do {
        m->FreePendingBuffers();
        ++flushes;
        std::this_thread::yield();
    } while (running.load() > 0);
    for (std::thread& thread : threads)
        thread.join();
    m->FreePendingBuffers();
    m->FreePendingBuffers();
    EXPECT_GT(flushes, 0u);
    EXPECT_EQ(m->VertexBufferCount() + m->IndexBufferCount(), 0u);
    EXPECT_EQ(m->PendingVertexBufferCount() + m->PendingIndexBufferCount(), 0u);
}

// Window activation on the main thread while another thread owns the device
// only asks for a repaint: the device sees no call from the main thread,
// and its owner serves the request at its next present.
TEST(GraphicsManagerConcurrency, ActivationNeverTouchesAnotherThreadsDevice) {
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeDevice(64, 64);
    int32_t width = 64;
    int32_t height = 64;
    GraphicsManager* manager = GraphicsManager::Create(width, height, 0, nullptr, device.get());
    ASSERT_NE(manager, nullptr);
    std::atomic<int> step{0};
    std::thread owner([&] {
        device->AttachThread();
        step.store(1);
        while (step.load() != 2)
            std::this_thread::yield();
        manager->SwapBuffers();
        device->DetachThread();
        step.store(3);
    });
    while (step.load() != 1)
        std::this_thread::yield();
    const uint64_t callsBefore = device->TotalCounters().calls;
    manager->PresentOnce();
    EXPECT_EQ(device->TotalCounters().calls, callsBefore);
    EXPECT_EQ(device->TotalCounters().Rule(gfx::RuleId::kWrongThread), 0u);
    EXPECT_TRUE(manager->RepaintRequested());
    step.store(2);
    owner.join();
    EXPECT_FALSE(manager->RepaintRequested());
    EXPECT_EQ(device->TotalCounters().presents, 1u);
    device->AttachThread();
    GraphicsManager::Destroy();
    gfx::test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx
