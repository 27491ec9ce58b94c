#include "render/device/device_ownership.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/test_support.h"

namespace Yx {
namespace {

// A render thread stand-in: owns the device, sleeps on its own wake-up and
// grants the device at its safe point between frames.
class OwnerThread {
public:
    // deviceUses: work done with the device by the owner and the borrowers,
    // a plain counter, so that two threads using the device at once is a
    // data race. grants: the owner's times standing aside, read after it
    // ended.
    OwnerThread(DeviceOwnership& ownership, int& deviceUses, int& grants)
        : m_ownership(ownership), m_deviceUses(deviceUses), m_grants(grants) {
        m_ownership.SetRequestWaker({&OwnerThread::Wake, this});
        m_thread = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_started; });
    }
    ~OwnerThread() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
        m_ownership.SetRequestWaker({});
    }

private:
    static void Wake(void* context) {
        OwnerThread* self = static_cast<OwnerThread*>(context);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_woken = true;
        }
        self->m_changed.notify_all();
    }

    void Run() {
        EXPECT_TRUE(m_ownership.BeginOwner());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_started = true;
        }
        m_changed.notify_all();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_woken || m_stop; });
                m_woken = false;
                if (m_stop)
                    break;
            }
            EXPECT_TRUE(m_ownership.IsUsableByCurrentThread());
            ++m_deviceUses;
            if (m_ownership.ServiceRequests())
                ++m_grants;
            ++m_deviceUses;
        }
        m_ownership.EndOwner();
    }

    DeviceOwnership& m_ownership;
    int& m_deviceUses;
    int& m_grants;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_woken = false;
    bool m_stop = false;
    std::thread m_thread;
};

TEST(DeviceOwnershipConcurrency, BorrowersUseTheDeviceOnlyWhileTheOwnerStandsAside) {
    DeviceOwnership ownership;
    int borrowedUses = 0;
    int deviceUses = 0;
    int grants = 0;
    constexpr int kBorrows = 200;
    {
        OwnerThread owner(ownership, deviceUses, grants);
        EXPECT_TRUE(ownership.HasOwner());
        EXPECT_FALSE(ownership.IsUsableByCurrentThread());
        auto borrow = [&] {
            for (int i = 0; i < kBorrows; ++i) {
                ownership.Acquire();
                // Re-entrant: the inner level neither waits nor gives back.
                ownership.Acquire();
                EXPECT_EQ(ownership.Holder(), OsCurrentThreadId());
                EXPECT_EQ(ownership.Depth(), 2);
                ++borrowedUses;
                ++deviceUses;
                ownership.Release();
                EXPECT_TRUE(ownership.IsUsableByCurrentThread());
                ownership.Release();
            }
        };
        std::thread first(borrow);
        std::thread second(borrow);
        first.join();
        second.join();
    }
    EXPECT_GE(grants, 1);
    EXPECT_EQ(borrowedUses, 2 * kBorrows);
    EXPECT_GE(deviceUses, borrowedUses + 2 * grants);
    EXPECT_FALSE(ownership.HasOwner());
    EXPECT_EQ(ownership.Holder(), 0u);
}

TEST(DeviceOwnershipConcurrency, OwnerEndingReleasesAWaitingBorrower) {
    DeviceOwnership ownership;
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool owning = false;
    struct Context {
        std::mutex* mutex;
        std::condition_variable* changed;
        bool* asked;
    } context{&mutex, &changed, &asked};
    ownership.SetRequestWaker({[](void* raw) {
                                   Context* c = static_cast<Context*>(raw);
                                   std::lock_guard<std::mutex> lock(*c->mutex);
                                   *c->asked = true;
                                   c->changed->notify_all();
                               },
                               &context});
    // The owner never grants: it ends (a render thread stopping) while the
    // borrower waits, and the borrower then has the device.
    std::thread owner([&] {
        ASSERT_TRUE(ownership.BeginOwner());
        {
            std::unique_lock<std::mutex> lock(mutex);
            owning = true;
            changed.notify_all();
            changed.wait(lock, [&] { return asked; });
        }
        ownership.EndOwner();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return owning; });
    }
    EXPECT_FALSE(ownership.BeginOwner());
    ownership.Acquire();
    owner.join();
    EXPECT_EQ(ownership.Holder(), OsCurrentThreadId());
    ownership.Acquire();
    // Shut-down hands every level back at once.
    EXPECT_EQ(ownership.ReleaseAll(), 2);
    EXPECT_EQ(ownership.Holder(), 0u);
    EXPECT_EQ(ownership.ReleaseAll(), 0);
    ownership.SetRequestWaker({});
}

TEST(DeviceOwnership, WithoutOwnerBorrowingNestsAndStraysAreRefused) {
    DeviceOwnership ownership;
    EXPECT_FALSE(ownership.ServiceRequests());
    {
        DeviceBorrow outer(ownership);
        DeviceBorrow inner(ownership);
        EXPECT_EQ(ownership.Depth(), 2);
        EXPECT_TRUE(ownership.IsUsableByCurrentThread());
        test::TraceCapture trace;
        std::thread stray([&] { ownership.Release(); });
        stray.join();
        EXPECT_TRUE(trace.Contains("does not hold it"));
        EXPECT_EQ(ownership.Depth(), 2);
    }
    EXPECT_EQ(ownership.Depth(), 0);
    EXPECT_FALSE(ownership.IsUsableByCurrentThread());
    // The owner's own borrowing is a no-op: it has the device.
    ASSERT_TRUE(ownership.BeginOwner());
    ownership.Acquire();
    EXPECT_EQ(ownership.Holder(), 0u);
    ownership.Release();
    EXPECT_TRUE(ownership.IsUsableByCurrentThread());
    ownership.EndOwner();

    // The process's device through the plain functions lower libraries get.
    AcquireGraphicsDevice();
    AcquireGraphicsDevice();
    EXPECT_EQ(GraphicsDeviceOwnership().Depth(), 2);
    ReleaseGraphicsDevice();
    ReleaseGraphicsDevice();
    EXPECT_EQ(GraphicsDeviceOwnership().Holder(), 0u);
}

}  // namespace
}  // namespace Yx
