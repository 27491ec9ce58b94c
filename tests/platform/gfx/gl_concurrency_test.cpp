#include <gtest/gtest.h>

#include <thread>

#include "platform/gfx/gl_test_support.h"
#include "platform/os/os_thread.h"

// The software rasteriser synchronises its own threads with futexes, which
// the thread checker does not see.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\nrace:libgallium\ncalled_from_lib:swrast_dri.so\n";
}

namespace Yx::gfx {
namespace {

using test::GlScene;
using test::Near;
using test::Ref;

// A thread of the OS layer with the stack a device owner needs.
struct Borrower {
    explicit Borrower(int32_t (*body)(void*), void* user)
        : thread(body, user, "gfx borrower", kDeviceThreadStackBytes) {}
    int32_t Run() {
        thread.Resume();
        return thread.WaitForExit(-1);
    }
    OsThread thread;
};

struct Lending {
    ValidatingDevice* device;
    GlScene* scene;
    Result attached = Result::kInvalidCall;
    Result drawn = Result::kInvalidCall;
    Result detached = Result::kInvalidCall;
};

// The device lent to a second thread, which draws, and taken back: what the
// borrower drew is there, and the owner draws on.
TEST(GlDeviceConcurrency, LendingTheDeviceToAnotherThreadAndBackDraws) {
    std::unique_ptr<ValidatingDevice> device = test::MakeGlDevice();
    YX_GL_DEVICE_OR_SKIP(device);
    {
        Ref<Surface> backBuffer;
        device->GetBackBuffer(backBuffer.Out());
        GlScene scene(*device);
        device->BeginScene();
        device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
        device->EndScene();
        ASSERT_EQ(device->DetachThread(), Result::kOk);

        Lending lending{device.get(), &scene};
        Borrower borrower(
            [](void* user) -> int32_t {
                auto& l = *static_cast<Lending*>(user);
                l.attached = l.device->AttachThread();
                l.device->BeginScene();
                l.drawn = l.scene->Quad(0, 0, 8, 16, 0.5f, 0xFFFF0000);
                l.device->EndScene();
                l.detached = l.device->DetachThread();
                return 0;
            },
            &lending);
        EXPECT_EQ(borrower.Run(), 0);
        EXPECT_EQ(lending.attached, Result::kOk);
        EXPECT_EQ(lending.drawn, Result::kOk);
        EXPECT_EQ(lending.detached, Result::kOk);

        ASSERT_EQ(device->AttachThread(), Result::kOk);
        device->BeginScene();
        ASSERT_EQ(scene.Quad(8, 0, 16, 16, 0.5f, 0xFF0000FF), Result::kOk);
        device->EndScene();
        RgbaImage image;
        ASSERT_EQ(device->ReadBack(backBuffer.Get(), &image), Result::kOk);
        EXPECT_TRUE(Near(image.Pixel(3, 8), {255, 0, 0, 255}));
        EXPECT_TRUE(Near(image.Pixel(12, 8), {0, 0, 255, 255}));
        WritePng(test::OutputPath("gl_lent_device.png").c_str(), image);
    }
    EXPECT_EQ(device->TotalCounters().Errors(), 0u);
    test::DestroyExpectingNoLeaks(device);
}

// A call from a thread that does not own the device is refused and
// reported, and never reaches GL: neither through the validating device
// nor on the backend itself. A thread that tries to take the device while
// the owner holds the context is refused too.
TEST(GlDeviceConcurrency, CallsFromAThreadWithoutTheContextAreRefused) {
    std::unique_ptr<ValidatingDevice> device = test::MakeGlDevice();
    YX_GL_DEVICE_OR_SKIP(device);
    Yx::test::TraceCapture quiet;
    Yx::test::AssertCapture asserts;
    Device* backend = device->Backend();
    Result viaChecks = Result::kOk;
    Result direct = Result::kOk;
    Result taken = Result::kOk;
    std::thread stranger([&] {
        viaChecks = device->Clear(kClearTarget, 0xFFFF0000, 1.0f, 0);
        direct = backend->Clear(kClearTarget, 0xFFFF0000, 1.0f, 0);
        taken = device->AttachThread();
    });
    stranger.join();
    EXPECT_EQ(viaChecks, Result::kInvalidCall);
    EXPECT_EQ(direct, Result::kInvalidCall);
    EXPECT_EQ(taken, Result::kInvalidCall);
    EXPECT_EQ(device->TotalCounters().Rule(RuleId::kWrongThread), 1u);
    EXPECT_EQ(GetGlCounters(*device).refusedWrongThread, 1u);
    // The owner kept the device.
    EXPECT_EQ(device->BeginScene(), Result::kOk);
    EXPECT_EQ(device->EndScene(), Result::kOk);
    test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx::gfx
