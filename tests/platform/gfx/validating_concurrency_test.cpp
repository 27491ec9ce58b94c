/*
 * Checks how the validating device treats threads: one thread owns it at a time, and calls from
 * others are refused and counted. The first test passes ownership around with AttachThread and
 * DetachThread; the second lets several threads drop references to one buffer and follows when it
 * is destroyed. Threads are joined before their results are read, so the plain variables they
 * write need no lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "support/test_support.h"

namespace Yx::gfx {
namespace {

TEST(ValidatingDeviceConcurrency, AttachingOnAnotherThreadTakesTheDeviceFromTheFirst) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    Yx::test::TraceCapture quiet;
    Yx::test::AssertCapture asserts;

    // Starts as a failure, so the check below also fails if the borrower could not attach.
    Result lent = Result::kInvalidCall;
    std::thread borrower([&] {
        if (device->AttachThread() == Result::kOk)
            lent = device->SetRenderState(RenderState::kZFunc, 7);
    });
    borrower.join();
    EXPECT_EQ(lent, Result::kOk);
    // The borrower attached and kept the device: the creating thread lost it.
    EXPECT_EQ(device->SetRenderState(RenderState::kZFunc, 4), Result::kInvalidCall);
    // Still the borrower's 7: a refused call must not change the state.
    EXPECT_EQ(device->State().RenderStateValue(RenderState::kZFunc), 7u);

    // Attaching again is enough to take the device back, though the borrower never detached.
    ASSERT_EQ(device->AttachThread(), Result::kOk);
    EXPECT_EQ(device->SetRenderState(RenderState::kZFunc, 4), Result::kOk);
    // Starts as success, so the refusal has to come from the call itself.
    Result foreign = Result::kOk;
    std::thread stranger([&] { foreign = device->BeginScene(); });
    stranger.join();
    EXPECT_EQ(foreign, Result::kInvalidCall);
    EXPECT_FALSE(device->State().inScene);

    // Lending the device and taking it back, as the render thread's borrowers do.
    ASSERT_EQ(device->DetachThread(), Result::kOk);
    Result detached = Result::kOk;
    std::thread lender([&] {
        device->AttachThread();
        detached = device->DetachThread();
    });
    lender.join();
    EXPECT_EQ(detached, Result::kOk);
    EXPECT_EQ(device->Present(), Result::kInvalidCall);  // nobody owns it now
    ASSERT_EQ(device->AttachThread(), Result::kOk);
    EXPECT_EQ(device->Present(), Result::kOk);

    // The three refusals are SetRenderState after the borrower took over, BeginScene from the
    // stranger, and Present while nobody was attached.
    EXPECT_EQ(device->TotalCounters().Rule(RuleId::kWrongThread), 3u);
    EXPECT_EQ(asserts.Count(), 3);
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDeviceConcurrency, ReleasesFromFourThreadsEndWithOneDestructionOnTheOwner) {
    constexpr int kThreads = 4;
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    Yx::test::TraceCapture quiet;
    VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, Pool::kManaged, &buffer), Result::kOk);
    // Creation gave the first reference, so the loop starts at 1 and adds three, one reference for
    // each of the four threads.
    for (int i = 1; i < kThreads; ++i)
        buffer->AddRef();

    std::atomic<int> ready{0};
    std::atomic<int> leftAtZero{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            ready.fetch_add(1);
            // Spins until all four threads have arrived, so that their releases overlap as far as
            // possible.
            while (ready.load() < kThreads) {
            }
            // Release returns the references left, so exactly one thread may see zero, whatever
            // the order.
            if (buffer->Release() == 0)
                leftAtZero.fetch_add(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(leftAtZero.load(), 1);
    // Not destroyed on a releasing thread: it waits for the owner's next call.
    EXPECT_EQ(device->Live(ResourceKind::kVertexBuffer, Pool::kManaged).objects, 1u);
    // Four threads released, but only one event is counted, for the release that ended the
    // buffer's life.
    EXPECT_EQ(device->CurrentFrameCounters().Rule(RuleId::kReleaseOffThread), 1u);
    // Made on the owning thread, this call is what carries out the waiting destruction.
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kOk);
    EXPECT_EQ(device->Live(ResourceKind::kVertexBuffer, Pool::kManaged).objects, 0u);
    EXPECT_EQ(device->CurrentFrameCounters().releases[static_cast<uint32_t>(ResourceKind::kVertexBuffer)], 1u);
    test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx::gfx
