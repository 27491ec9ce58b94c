// The cache between a decoding thread and an I/O thread (run under
// ThreadSanitizer too): Concurrency tests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "video/bink_stream_cache.h"
#include "video/video_stream_fakes.h"

namespace Yx {
namespace {

using test::ManualQueue;
using test::PatternByte;
using test::PatternFile;

constexpr uint64_t kBlock = BinkStreamCache::kBlockSize;

// An I/O thread: serves requests as they come until the queue shuts down.
class IoThread {
public:
    explicit IoThread(ManualQueue& queue) : m_queue(queue), m_thread([this] {
        while (IOR_ExternalPause* request = m_queue.Take(true)) ManualQueue::Serve(request);
    }) {}
    ~IoThread() {
        m_queue.ShutDown();
        m_thread.join();
    }

private:
    ManualQueue& m_queue;
    std::thread m_thread;
};

TEST(BinkStreamCacheConcurrency, RecyclingWhileReadingNeverLosesOrDuplicatesABlock) {
    ManualQueue queue;
    BinkStreamCache cache(queue);
    const uint64_t size = 64 * kBlock + 1000;
    {
        IoThread io(queue);
        ASSERT_TRUE(cache.Open(new PatternFile(size), 0x30000));
        cache.SetLooping(true);
        std::vector<uint8_t> got(5000);
        for (int pass = 0; pass < 3; ++pass)
            for (uint64_t at = 0; at < size; at += got.size()) {
                const size_t n = cache.Read(at, got.data(), got.size());
                ASSERT_EQ(n, std::min<uint64_t>(got.size(), size - at)) << at;
                for (size_t i = 0; i < n; i += 997) ASSERT_EQ(got[i], PatternByte(at + i)) << at + i;
            }
        EXPECT_FALSE(cache.ReadError());
        cache.SetLooping(false);
    }  // the I/O thread ends; every request it took has ended
    uint32_t held = 0;
    EXPECT_TRUE(cache.CountHeldBlocks(held));
    EXPECT_EQ(held, cache.BlocksAllocated());
    EXPECT_LE(cache.BlocksAllocated(), cache.Window() + 2);
    cache.Close();
}

TEST(BinkStreamCacheConcurrency, ClosingDuringARequestWaitsForItAndFreesItsBuffer) {
    ManualQueue queue;
    BinkStreamCache cache(queue);
    auto* file = new PatternFile(10 * kBlock);
    file->gated = true;
    std::atomic<int> finishedReads{0};
    file->finishedReads = &finishedReads;
    ASSERT_TRUE(cache.Open(file, 0x60000));
    IOR_ExternalPause* request = queue.Take(false);
    ASSERT_NE(request, nullptr);
    std::thread io([&] { ManualQueue::Serve(request); });
    file->reading.Wait(-1);  // the request is inside its first block's read
    std::atomic<int> readsWhenClosed{-1};
    std::thread closer([&] {
        cache.Close();
        readsWhenClosed = finishedReads.load();
    });
    file->gated = false;
    file->gate.Set();
    closer.join();
    io.join();
    // Close returned only after the request's last read had ended.
    EXPECT_GE(readsWhenClosed.load(), 1);
    EXPECT_EQ(readsWhenClosed.load(), finishedReads.load());
    EXPECT_EQ(cache.BlocksAllocated(), 0u);  // the block read meanwhile was freed, not stored
    EXPECT_EQ(cache.BlockCount(), 0u);
}

TEST(BinkStreamCacheConcurrency, AReadWaitingWhenTheIoThreadStopsGivesUp) {
    ManualQueue queue;
    BinkStreamCache cache(queue);
    ASSERT_TRUE(cache.Open(new PatternFile(10 * kBlock), 0x60000));
    // Nothing serves the queue; the read waits for block 0.
    std::atomic<size_t> got{99};
    std::thread decoder([&] {
        uint8_t bytes[8];
        got = cache.Read(0, bytes, sizeof bytes);
    });
    queue.stopped = true;
    decoder.join();
    EXPECT_EQ(got.load(), 0u);
    EXPECT_TRUE(cache.ReadError());
    // Closing with the request never served returns too; the queue deletes
    // the request later without reaching the closed cache.
    cache.Close();
    EXPECT_GE(queue.Waiting(), 1);
}

}  // namespace
}  // namespace Yx
