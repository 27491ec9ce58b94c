// Display changes and recovery on the validating device, with losses and
// failed resets injected. In every sequence the device must accept each
// reset: nothing of the default pool may survive it, the back buffer's
// wrapper and a listener's render target included.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "platform/window/app_window.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Owns a default-pool render target, as the render-target set does.
struct TargetOwner final : DeviceResetListener {
    explicit TargetOwner(gfx::Device& device) : device(device) { Make(); }
    ~TargetOwner() override { Drop(); }
    void Make() {
        device.CreateTexture(64, 64, 1, gfx::kUsageRenderTarget, gfx::Format::kA8R8G8B8, gfx::Pool::kDefault,
                             &target);
    }
    void Drop() {
        if (target != nullptr)
            target->Release();
        target = nullptr;
    }
    void OnDeviceLost() override {
        ++lost;
        Drop();
    }
    void OnDeviceReset() override {
        ++reset;
        Make();
    }
    gfx::Device& device;
    gfx::Texture* target = nullptr;
    int lost = 0;
    int reset = 0;
};

struct WaitLog {
    static inline int sleeps = 0;
    static inline int resized = 0;
};

class DisplayChanges : public ::testing::Test {
protected:
    void Make(uint32_t flags, AppWindow* window = nullptr) {
        device = gfx::test::MakeDevice(640, 480);
        int32_t width = 640;
        int32_t height = 480;
        manager = GraphicsManager::Create(width, height, flags, window, device.get());
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(manager->BackBufferTarget(), nullptr);
        context = manager->CreateRenderContext();
        owner = std::make_unique<TargetOwner>(*device);
        AddDeviceResetListener(owner.get());
        WaitLog::sleeps = 0;
        WaitLog::resized = 0;
        DisplayWaitHooks hooks;
        hooks.sleep = [](void*, uint32_t) { ++WaitLog::sleeps; };
        hooks.resized = [](void*, int32_t, int32_t) { ++WaitLog::resized; };
        const DisplayWaitHooks replaced = GraphicsManager::SetDisplayWaitHooks(hooks);
        if (!hooksSet)
            previousHooks = replaced;
        hooksSet = true;
    }
    void TearDown() override {
        GraphicsManager::SetDisplayWaitHooks(previousHooks);
        if (owner != nullptr)
            RemoveDeviceResetListener(owner.get());
        owner.reset();
        if (manager != nullptr)
            GraphicsManager::Destroy();
        if (device != nullptr) {
            EXPECT_EQ(device->TotalCounters().Errors(), 0u) << device->TraceText().CStr();
            gfx::test::DestroyExpectingNoLeaks(device);
        }
    }
    uint64_t Resets() const { return device->TotalCounters().resets; }
    void Lose(uint32_t lostAnswers) {
        device->InjectLost(lostAnswers);
        manager->SwapBuffers();
        ASSERT_TRUE(manager->IsDeviceLost());
    }

    std::unique_ptr<gfx::ValidatingDevice> device;
    GraphicsManager* manager = nullptr;
    RenderContext* context = nullptr;
    std::unique_ptr<TargetOwner> owner;
    DisplayWaitHooks previousHooks;
    bool hooksSet = false;
};

// A toggle asked for while the device is lost waits for the restore and
// then for 20 updates after that reset.
TEST_F(DisplayChanges, AToggleWhileLostWaitsForTheRestoreAndTwentyUpdates) {
    Make(kDisplayFullscreen | kDisplayVSync);
    manager->RequestFullScreenToggle();
    Lose(2);
    for (int i = 0; i < 5; ++i)
        manager->ProcessDisplayChanges();
    EXPECT_TRUE(manager->IsFullscreen());
    EXPECT_EQ(Resets(), 0u);

    EXPECT_FALSE(manager->RecoverLostDevice());
    EXPECT_FALSE(manager->IsDeviceLost());
    EXPECT_FALSE(manager->DeviceAcquired());
    EXPECT_EQ(WaitLog::sleeps, 2);
    EXPECT_EQ(Resets(), 1u);
    EXPECT_EQ(owner->lost, 1);
    EXPECT_EQ(owner->reset, 1);
    EXPECT_EQ(context->ColourTarget(0), manager->BackBufferTarget());
    for (int i = 0; i < kModeChangeCountdown; ++i) {
        manager->ProcessDisplayChanges();
        ASSERT_TRUE(manager->IsFullscreen()) << i;
    }
    manager->ProcessDisplayChanges();
    EXPECT_FALSE(manager->IsFullscreen());
    EXPECT_FALSE(manager->ToggleRequested());
    EXPECT_TRUE(device->Params().windowed);
    EXPECT_EQ(Resets(), 2u);
    EXPECT_EQ(WaitLog::resized, 1);
}

// Loss in windowed presentation: the recovery resets in full-screen
// presentation and asks for the toggle back, which a later update makes.
TEST_F(DisplayChanges, LossInWindowedPresentationTogglesBackAfterTheRecovery) {
    Make(0);
    Lose(0);
    EXPECT_FALSE(manager->RecoverLostDevice());
    EXPECT_TRUE(manager->IsFullscreen());
    EXPECT_FALSE(device->Params().windowed);
    EXPECT_TRUE(manager->ToggleRequested());
    for (int i = 0; i <= kModeChangeCountdown; ++i)
        manager->ProcessDisplayChanges();
    EXPECT_FALSE(manager->IsFullscreen());
    EXPECT_TRUE(device->Params().windowed);
    EXPECT_EQ(Resets(), 2u);
    EXPECT_EQ(owner->reset, 2);
}

// Vertical sync: windowed, only the flag changes; full-screen, the
// presentation interval follows without a reset.
TEST_F(DisplayChanges, VerticalSyncChangesTheIntervalWithoutAReset) {
    Make(kDisplayVSync);
    device->ClearTrace();
    device->StartTrace();
    manager->ApplyDisplayMode(false, true);
    device->StopTrace();
    EXPECT_EQ(manager->DisplayFlags(), 0u);
    EXPECT_EQ(device->GetTrace().Entries().Count(), 0u);
    GraphicsManager::Destroy();
    manager = nullptr;
    RemoveDeviceResetListener(owner.get());
    owner.reset();
    gfx::test::DestroyExpectingNoLeaks(device);

    Make(kDisplayFullscreen | kDisplayVSync);
    EXPECT_EQ(manager->PresentationInterval(), gfx::PresentInterval::kOne);
    manager->ApplyDisplayMode(false, true);
    EXPECT_EQ(manager->PresentationInterval(), gfx::PresentInterval::kImmediate);
    EXPECT_EQ(Resets(), 0u);
    manager->ApplyDisplayMode(true, true);
    EXPECT_EQ(manager->PresentationInterval(), gfx::PresentInterval::kOne);
    EXPECT_EQ(manager->Gamma(), 1.0f);
}

// Options asking for a toggle and another vsync value make one reset, the
// toggle's, which carries the new interval.
TEST_F(DisplayChanges, AToggleWithAVsyncChangeIsOneReset) {
    Make(kDisplayFullscreen | kDisplayVSync);
    GraphicsOptions options;
    options.vsync = false;
    options.windowed = true;
    options.width = 640;
    options.height = 480;
    options.refresh = 60;
    manager->ApplyGraphicsOptions(options);
    EXPECT_EQ(Resets(), 0u);
    EXPECT_TRUE(manager->ToggleRequested());
    manager->ProcessDisplayChanges();
    EXPECT_EQ(Resets(), 1u);
    EXPECT_FALSE(manager->IsFullscreen());
    EXPECT_EQ(device->Params().interval, gfx::PresentInterval::kImmediate);
    EXPECT_EQ(manager->ModeChangeCountdown(), kModeChangeCountdown);
}

// A quit while a failed reset is retried leaves the objects released; the
// next reset does not release them again and makes them once.
TEST_F(DisplayChanges, AQuitDuringTheRetryLeavesTheObjectsReleasedOnce) {
    AppWindowDesc desc;
    desc.headless = true;
    std::unique_ptr<AppWindow> window(AppWindow::Create(desc));
    ASSERT_NE(window, nullptr);
    Make(kDisplayFullscreen, window.get());
    WindowEventSink previous = GraphicsManager::SetWindowEventSink(
        {[](void*, const WindowEvent& event) { return event.kind != WindowEventKind::kCloseRequest; }, nullptr});
    device->InjectResetFailures(1);
    window->PostCloseRequest();
    const DeviceParams params = manager->CurrentParams();
    EXPECT_FALSE(manager->ResetDevice(params));
    EXPECT_TRUE(manager->ResourcesReleased());
    EXPECT_EQ(WaitLog::sleeps, 1);
    EXPECT_EQ(owner->lost, 1);
    EXPECT_EQ(owner->reset, 0);
    EXPECT_EQ(manager->BackBufferTarget(), nullptr);

    EXPECT_TRUE(manager->ResetDevice(params));
    EXPECT_FALSE(manager->ResourcesReleased());
    EXPECT_EQ(owner->lost, 1);
    EXPECT_EQ(owner->reset, 1);
    EXPECT_NE(manager->BackBufferTarget(), nullptr);
    EXPECT_EQ(device->TotalCounters().Rule(gfx::RuleId::kResetSurvivors), 0u);
    manager->ReleaseDevice();
    GraphicsManager::SetWindowEventSink(previous);
    GraphicsManager::Destroy();
    manager = nullptr;
}

// A pending mode of the adapter's list is applied at the next update: the
// back buffer takes its size and the mode becomes the current one.
TEST(DisplayModes, APendingModeIsAppliedAtTheNextUpdate) {
    const DeviceFactory previous = SetDeviceFactory(ValidatingDeviceFactory());
    int32_t width = 1280;
    int32_t height = 720;
    GraphicsManager* manager = GraphicsManager::Create(width, height, kDisplayFullscreen, nullptr);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->VideoModeCount(), 3);
    GraphicsOptions options;
    options.windowed = false;
    options.width = 1920;
    options.height = 1080;
    options.refresh = 60;
    manager->ApplyGraphicsOptions(options);
    ASSERT_TRUE(manager->HasPendingVideoMode());
    EXPECT_EQ(manager->PendingVideoMode(), 2);
    manager->ProcessDisplayChanges();
    EXPECT_FALSE(manager->HasPendingVideoMode());
    EXPECT_EQ(manager->CurrentVideoMode(), 2);
    EXPECT_EQ(manager->BackBufferWidth(), 1920);
    EXPECT_EQ(manager->BackBufferHeight(), 1080);
    EXPECT_EQ(manager->CurrentParams().present.backBufferWidth, 1920u);
    GraphicsManager::Destroy();
    SetDeviceFactory(previous);
}

}  // namespace
}  // namespace Yx
