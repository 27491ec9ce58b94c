// The providers that need a display, each under an X server of the test's
// own (a virtual frame buffer on a free display number); skipped where the
// machine has no Xvfb.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gfx/gl_test_support.h"

// The session bus SDL opens for the display keeps a buffer to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace Yx::gfx {
namespace {

using test::GlScene;
using test::Near;
using test::Ref;

// An Xvfb that picks its display number and says it when it is ready.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ready[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            char fd[16];
            std::snprintf(fd, sizeof fd, "%d", ready[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "64x64x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char number[16] = {};
        const ssize_t got = m_pid > 0 ? read(ready[0], number, sizeof number - 1) : -1;
        close(ready[0]);
        if (got > 0) {
            m_name = std::string(":") + std::string(number, static_cast<size_t>(got - (number[got - 1] == '\n')));
            setenv("DISPLAY", m_name.c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
        }
    }
    ~VirtualDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Ready() const { return !m_name.empty(); }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// Draws a quad, presents it and reads the back buffer back.
void DrawPresentAndRead(ValidatingDevice& device, const char* picture) {
    Ref<Surface> backBuffer;
    device.GetBackBuffer(backBuffer.Out());
    const SurfaceDesc desc = backBuffer->GetDesc();
    {
        GlScene scene(device, desc.width, desc.height);
        device.BeginScene();
        device.Clear(kClearTarget, 0xFF000040, 1.0f, 0);
        ASSERT_EQ(scene.Quad(2, 2, 10, 10, 0.5f, 0xFFFFFF00), Result::kOk);
        device.EndScene();
        ASSERT_EQ(device.Present(), Result::kOk);
    }
    RgbaImage image;
    ASSERT_EQ(device.ReadBack(backBuffer.Get(), &image), Result::kOk);
    EXPECT_TRUE(Near(image.Pixel(5, 5), {255, 255, 0, 255}));
    EXPECT_TRUE(Near(image.Pixel(11, 11), {0, 0, 0x40, 255}));
    WritePng(test::OutputPath(picture).c_str(), image);
}

TEST(GlWindowProviders, AWindowMadeForOpenGlAndAHiddenWindowBothDraw) {
    test::PinSoftwareRasteriser();
    VirtualDisplay display;
    if (!display.Ready())
        GTEST_SKIP() << "no virtual frame buffer (Xvfb) on this machine";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // As the window layer makes it with AppWindowDesc::opengl.
    SDL_Window* window = SDL_CreateWindow("gl test", 0, 0, 24, 16, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        PresentParams params;
        params.windowed = true;
        params.window = window;
        std::unique_ptr<ValidatingDevice> device = CreateCheckedGlDevice(params);
        ASSERT_NE(device, nullptr);
        EXPECT_STREQ(GetGlCapabilities(*device)->provider.CStr(), "sdl-window");
        // 0 by 0 takes the window's size.
        EXPECT_EQ(device->Params().backBufferWidth, 24u);
        EXPECT_EQ(device->SetPresentInterval(PresentInterval::kImmediate), Result::kOk);
        DrawPresentAndRead(*device, "gl_window.png");
        EXPECT_EQ(device->TotalCounters().Errors(), 0u);
        test::DestroyExpectingNoLeaks(device);
    }
    SDL_DestroyWindow(window);
    {
        PresentParams params;
        params.windowed = true;
        params.backBufferWidth = 16;
        params.backBufferHeight = 16;
        std::unique_ptr<ValidatingDevice> device = CreateCheckedGlDevice(params, GlProvider::kHiddenWindow);
        ASSERT_NE(device, nullptr);
        EXPECT_STREQ(GetGlCapabilities(*device)->provider.CStr(), "sdl-hidden-window");
        DrawPresentAndRead(*device, "gl_hidden_window.png");
        test::DestroyExpectingNoLeaks(device);
    }
    // SDL's video subsystem stays up for the process: quitting it unloads
    // the GL driver, whose allocations would then read as leaks.
}

}  // namespace
}  // namespace Yx::gfx
