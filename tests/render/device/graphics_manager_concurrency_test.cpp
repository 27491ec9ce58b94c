#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace Yx
