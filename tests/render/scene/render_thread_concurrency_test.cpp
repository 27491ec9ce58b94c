#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gfx/validating_device.h"
#include "render/device/render_context.h"
#include "render/device/render_device_test_support.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "render/scene/render_snapshot.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

// A scene graph with its render thread on a validating device, which counts
// every device call made from a thread that does not own the device.
class SceneGraphConcurrency : public ::testing::Test {
protected:
    void TearDown() override {
        scene.StopRenderThread();
        EXPECT_EQ(device.device->TotalCounters().Rule(gfx::RuleId::kWrongThread), 0u);
    }
    // Makes a frame (camera: draws the world) and hands it over.
    void HandFrame(const SceneCamera* camera, FlashRenderSnapshot* snapshot = nullptr) {
        scene.BeginFrame();
        scene.BuildFrame(camera);
        if (snapshot != nullptr)
            scene.CurrentFrame().SetFlashSnapshot(snapshot);
        scene.SubmitFrame();
    }
    // Waits (yielding) until the render thread has drawn frames frames.
    void WaitForDrawn(uint32_t frames) {
        while (drawn.load() < frames)
            std::this_thread::yield();
    }

    test::DeviceManager device{64, 64, kDisplayDeviceOnly | kDisplayVSync};
    SceneGraph scene{RenderSettings()};
    std::atomic<uint32_t> drawn{0};
};

// Borrowing: nothing before the render thread starts or after it stops;
// a nested borrow asks once and the device goes back only at the outermost
// release; the borrower may use the device in between.
TEST_F(SceneGraphConcurrency, NestedBorrowAsksOnceAndReturnsAtTheOutermostRelease) {
    scene.AcquireDevice();
    scene.ReleaseDevice();
    EXPECT_EQ(scene.DeviceRequests(), 0u);
    ASSERT_TRUE(scene.StartRenderThread());
    std::thread borrower([&] {
        scene.AcquireDevice();
        scene.AcquireDevice();
        EXPECT_TRUE(GraphicsDeviceOwnership().IsUsableByCurrentThread());
        scene.ReleaseDevice();
        EXPECT_TRUE(GraphicsDeviceOwnership().IsUsableByCurrentThread());
        device->BeginFrame();  // a device call on the borrower
        device->EndFrame();
        scene.ReleaseDevice();
        EXPECT_FALSE(GraphicsDeviceOwnership().IsUsableByCurrentThread());
    });
    borrower.join();
    EXPECT_EQ(scene.DeviceRequests(), 1u);
    scene.StopRenderThread();
    EXPECT_FALSE(scene.RenderThreadRunning());
    scene.AcquireDevice();  // the main thread holds the device again
    scene.ReleaseDevice();
    EXPECT_EQ(scene.DeviceRequests(), 1u);
    device->BeginFrame();
    device->EndFrame();
}

// On the render thread itself borrowing does nothing.
TEST_F(SceneGraphConcurrency, BorrowingOnTheRenderThreadDoesNothing) {
    static std::atomic<SceneGraph*> s_scene{nullptr};
    static std::atomic<int> s_loops{0};
    s_scene.store(&scene);
    SceneGraph::RenderThreadHooks hooks;
    hooks.processCommands = [] {
        s_scene.load()->AcquireDevice();
        s_scene.load()->ReleaseDevice();
        s_loops.fetch_add(1);
    };
    scene.SetRenderThreadHooks(hooks);
    s_loops.store(0);
    ASSERT_TRUE(scene.StartRenderThread());
    while (s_loops.load() < 2)
        std::this_thread::yield();
    scene.StopRenderThread();
    EXPECT_EQ(scene.DeviceRequests(), 0u);
}

// Two threads that borrow at once are both served, one after the other,
// and the render thread draws again afterwards.
TEST_F(SceneGraphConcurrency, TwoBorrowersAreServedInTurn) {
    scene.SetFrameDrawnObserver(
        [](const SceneFrame&, bool, void* c) { static_cast<std::atomic<uint32_t>*>(c)->fetch_add(1); }, &drawn);
    ASSERT_TRUE(scene.StartRenderThread());
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    auto borrow = [&] {
        scene.AcquireDevice();
        const int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        device->BeginFrame();
        device->EndFrame();
        inside.fetch_sub(1);
        scene.ReleaseDevice();
    };
    std::thread first(borrow), second(borrow);
    first.join();
    second.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(scene.DeviceRequests(), 2u);
    const SceneCamera camera;
    HandFrame(&camera);
    WaitForDrawn(1);
    // The loop counts a lending after the borrowers have gone: read once it
    // has drawn the frame handed after them.
    EXPECT_GE(scene.LendingLoops(), 1u);
}

// The render thread ends at the application's quit before it is stopped:
// the quitting thread then uses the device (unloading a level) without a
// call on a device nobody owns, whether the loop noticed the quit by itself
// or while lending the device to that thread.
TEST_F(SceneGraphConcurrency, AfterTheQuitTheQuittingThreadTakesTheDevice) {
    static std::atomic<bool> s_quit{false};
    static std::atomic<bool> s_ended{false};
    for (const bool lentAtTheQuit : {false, true}) {
        SCOPED_TRACE(lentAtTheQuit ? "lent at the quit" : "noticed by the loop");
        s_quit.store(false);
        s_ended.store(false);
        SceneGraph::RenderThreadHooks hooks;
        hooks.threadEnd = [] { s_ended.store(true); };
        scene.SetRenderThreadHooks(hooks);
        scene.SetQuitQuery([] { return s_quit.load(); });
        ASSERT_TRUE(scene.StartRenderThread());
        s_quit.store(true);
        if (!lentAtTheQuit)
            while (!s_ended.load())
                std::this_thread::yield();
        scene.AcquireDevice();
        device->BeginFrame();
        device->EndFrame();
        scene.ReleaseDevice();
        while (!s_ended.load())
            std::this_thread::yield();
        scene.AcquireDevice();
        device->BeginFrame();
        device->EndFrame();
        scene.ReleaseDevice();
        scene.StopRenderThread();
        scene.SetQuitQuery(nullptr);
        device->BeginFrame();
        device->EndFrame();
        EXPECT_EQ(device.device->TotalCounters().Rule(gfx::RuleId::kWrongThread), 0u);
    }
}

// A render thread that has not taken the last frame: without frame
// replacement the wait gives up after its tries; with it the untaken frame
// is dropped and the new one replaces it.
TEST_F(SceneGraphConcurrency, SlowRenderThreadMakesTheWaitGiveUpOrTheFrameBeReplaced) {
    static std::atomic<bool> s_hold{true};
    static std::atomic<bool> s_held{false};
    s_hold.store(true);
    s_held.store(false);
    SceneGraph::RenderThreadHooks hooks;
    hooks.processCommands = [] {
        while (s_hold.load()) {
            s_held.store(true);
            std::this_thread::yield();
        }
    };
    scene.SetRenderThreadHooks(hooks);
    scene.SetFrameDrawnObserver([](const SceneFrame& frame, bool,
                                   void* c) { static_cast<std::atomic<uint32_t>*>(c)->store(uint32_t(frame.number)); },
                                &drawn);
    ASSERT_TRUE(scene.StartRenderThread());
    while (!s_held.load())
        std::this_thread::yield();
    const SceneCamera camera;
    HandFrame(&camera);
    EXPECT_FALSE(scene.WaitForFrameConsumed(3));
    EXPECT_FALSE(scene.IsRenderIdle());
    scene.Options().frameReplacement = 1;
    EXPECT_TRUE(scene.WaitForFrameConsumed(3));
    HandFrame(&camera);
    const uint64_t replacement = scene.FrameNumber();
    s_hold.store(false);
    while (drawn.load() != uint32_t(replacement))
        std::this_thread::yield();
    EXPECT_EQ(replacement, 48881u);
}

// A frame without a camera is still handed over: it draws no world and is
// presented only when world rendering is on or the interface asks; with
// world rendering off vertical sync is forced on.
TEST_F(SceneGraphConcurrency, FrameWithoutCameraIsPresentedOnlyWhenAsked) {
    struct Snapshot final : FlashRenderSnapshot {
        void AddRef() override {}
        void Release() override {}
        bool Render(RenderContext&) override { return true; }
    } asking;
    struct Seen {
        std::atomic<uint32_t> drawn{0};
        std::atomic<uint32_t> presented{0};
        std::atomic<uint32_t> world{0};
    } seen;
    scene.SetFrameDrawnObserver(
        [](const SceneFrame& frame, bool presented, void* c) {
            Seen& s = *static_cast<Seen*>(c);
            s.presented.fetch_add(presented ? 1 : 0);
            const bool world = frame.Ran(SceneFrame::kStage_DrawDepthPrepass) ||
                               frame.Ran(SceneFrame::kStage_DrawSkyAndScene) ||
                               frame.Ran(SceneFrame::kStage_DrawPostProcess);
            s.world.fetch_add(world ? 1 : 0);
            s.drawn.fetch_add(1);
        },
        &seen);
    device->SetVerticalSyncOn(false);
    scene.Options().worldRendering = 0;
    ASSERT_TRUE(scene.StartRenderThread());
    const uint64_t presentsBefore = device->PresentCount();
    HandFrame(nullptr);
    while (seen.drawn.load() < 1)
        std::this_thread::yield();
    EXPECT_EQ(seen.presented.load(), 0u);
    EXPECT_TRUE(device->VerticalSyncOn());
    HandFrame(nullptr, &asking);
    while (seen.drawn.load() < 2)
        std::this_thread::yield();
    EXPECT_EQ(seen.presented.load(), 1u);
    scene.Options().worldRendering = 1;
    HandFrame(nullptr);
    while (seen.drawn.load() < 3)
        std::this_thread::yield();
    scene.StopRenderThread();
    EXPECT_EQ(seen.presented.load(), 2u);
    EXPECT_EQ(seen.world.load(), 0u);
    EXPECT_EQ(device->PresentCount() - presentsBefore, 2u);
}


// Frames built here are drawn, reset and destroyed on the render thread:
// their snapshots' destructors run there and every arena comes back to the
// pool.
TEST_F(SceneGraphConcurrency, FramesGiveTheirArenasBackFromTheRenderThread) {
    struct Snapshot final : RenderSnapshot {
        explicit Snapshot(std::atomic<int>* destroyed) : destroyed(destroyed) {}
        ~Snapshot() override { destroyed->fetch_add(1); }
        bool Draw(RenderContext&) override { return true; }
        bool DrawDepth(RenderContext&) override { return true; }
        std::atomic<int>* destroyed;
    };
    struct Seen {
        std::atomic<uint32_t> drawn{0};
        std::atomic<uint32_t> placed{0};
    } seen;
    scene.SetFrameDrawnObserver(
        [](const SceneFrame& frame, bool, void* c) {
            Seen& s = *static_cast<Seen*>(c);
            s.placed.fetch_add(frame.Arena() != nullptr && frame.Arena()->Offset() > 0 ? 1 : 0);
            s.drawn.fetch_add(1);
        },
        &seen);
    ASSERT_TRUE(scene.StartRenderThread());
    std::atomic<int> destroyed{0};
    const SceneCamera camera;
    for (uint32_t i = 1; i <= 5; ++i) {
        scene.BeginFrame();
        scene.BuildFrame(&camera);
        SceneFrame& frame = scene.CurrentFrame();
        frame.staticMeshes.PushBack(frame.Place<Snapshot>(&destroyed));
        scene.SubmitFrame();
        while (seen.drawn.load() < i)
            std::this_thread::yield();
    }
    scene.StopRenderThread();
    EXPECT_EQ(seen.placed.load(), 5u);
    EXPECT_EQ(destroyed.load(), 5);
    EXPECT_EQ(SceneFrame::FreeArenas(), SceneFrame::kArenaCount);
}
}  // namespace
}  // namespace Yx
