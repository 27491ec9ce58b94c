/*
 * Tests the application window on SDL without a display: its size, its event queue, the
 * translation of SDL events and the hold on the screen saver. Events enter either through SDL's
 * queue or through the window's own Post methods, and PollEvent hands them out one by one, posted
 * ones first. SDL's queue belongs to the whole process, so the fixture empties it before a test
 * and the console test removes the event it leaves behind.
 */
#include "platform/window/app_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

namespace Yx {
namespace {

class AppWindowTest : public testing::Test {
protected:
    void SetUp() override {
        m_window.reset(AppWindow::Create(AppWindowDesc()));
        ASSERT_NE(m_window, nullptr);
        WindowEvent drained;
        // Creating the window can queue events of its own; left there, they would come out before
        // the ones a test expects.
        while (m_window->PollEvent(drained)) {
        }
    }

    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. On an empty
    // queue the failure is recorded and the test goes on with a default event.
    WindowEvent Poll() {
        WindowEvent event;
        EXPECT_TRUE(m_window->PollEvent(event));
        return event;
    }

    std::unique_ptr<AppWindow> m_window;
};

TEST_F(AppWindowTest, HeadlessWindowTakesTheDesktopSize) {
    EXPECT_FALSE(WindowSystemHasDisplay());
    EXPECT_TRUE(m_window->IsHeadless());
    EXPECT_EQ(m_window->NativeHandle(), nullptr);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(DesktopSize(width, height));
    EXPECT_GT(width, 0);
    EXPECT_EQ(m_window->ClientWidth(), width);
    EXPECT_EQ(m_window->ClientHeight(), height);
}

TEST_F(AppWindowTest, PollingTakesOneEventAtATimePostedFirst) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on error.
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    WindowEvent posted;
    posted.kind = WindowEventKind::kFocusLost;
    m_window->PostEvent(posted);
    m_window->PostCloseRequest();

    EXPECT_EQ(Poll().kind, WindowEventKind::kFocusLost);
    EXPECT_EQ(Poll().kind, WindowEventKind::kCloseRequest);
    // The SDL_QUIT pushed before both posted events comes out last, as the same kind that
    // PostCloseRequest gives.
    EXPECT_EQ(Poll().kind, WindowEventKind::kCloseRequest);
    WindowEvent none;
    EXPECT_FALSE(m_window->PollEvent(none));
}

TEST_F(AppWindowTest, SystemEventsBecomeNeutralEvents) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_UP;
    // One left and one right modifier: the neutral flags keep no side, so the result is plain
    // Shift and Alt.
    key.key.keysym.mod = KMOD_LSHIFT | KMOD_RALT;
    key.key.repeat = 1;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // Two-byte UTF-8 sequences on both sides of a plain letter, which must arrive byte for byte.
    SDL_strlcpy(text.text.text, "\xC3\xA9t\xC3\xA9", sizeof(text.text.text));
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    // A flipped wheel reports the opposite sign, so 2 must come out as -2.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 17;
    button.button.y = 29;
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resized.window.data1 = 800;
    resized.window.data2 = 600;
    SDL_Event minimized{};
    minimized.type = SDL_WINDOWEVENT;
    minimized.window.event = SDL_WINDOWEVENT_MINIMIZED;
    // Means nothing to the engine, but is still one event handled.
    SDL_Event other{};
    other.type = SDL_USEREVENT;
    // The polls below follow the order of this list.
    for (SDL_Event* event : {&key, &text, &wheel, &button, &resized, &minimized, &other})
        ASSERT_EQ(SDL_PushEvent(event), 1);

    WindowEvent e = Poll();
    EXPECT_EQ(e.kind, WindowEventKind::kKeyDown);
    // The engine's own key code for the up arrow, not SDL's scancode number.
    EXPECT_EQ(e.key, 0xC8u);
    EXPECT_EQ(e.modifiers, kWindowModShift | kWindowModAlt);
    EXPECT_TRUE(e.repeat);
    e = Poll();
    EXPECT_EQ(e.kind, WindowEventKind::kText);
    EXPECT_STREQ(e.text, "\xC3\xA9t\xC3\xA9");
    e = Poll();
    EXPECT_EQ(e.kind, WindowEventKind::kMouseWheel);
    EXPECT_EQ(e.wheel, -2);
    e = Poll();
    EXPECT_EQ(e.kind, WindowEventKind::kMouseButtonUp);
    EXPECT_EQ(e.buttons, kWindowButtonRight);
    EXPECT_EQ(e.x, 17);
    EXPECT_EQ(e.y, 29);
    e = Poll();
    EXPECT_EQ(e.kind, WindowEventKind::kResized);
    EXPECT_EQ(e.x, 800);
    // Polling the resize also updates the window, so its client size is already the new one when
    // the caller sees the event.
    EXPECT_EQ(m_window->ClientWidth(), 800);
    EXPECT_EQ(m_window->ClientHeight(), 600);
    EXPECT_EQ(Poll().kind, WindowEventKind::kMinimized);
    // PollEvent returns true with kNone here, while an empty queue returns false. A loop that
    // stopped at kNone would leave later events waiting.
    EXPECT_EQ(Poll().kind, WindowEventKind::kNone);
    WindowEvent none;
    EXPECT_FALSE(m_window->PollEvent(none));
}

TEST(AppWindow, ScreenSaverIsHeldOffOnlyWhileTheWindowExists) {
    // The window system starts before the saver's state is set here.
    EXPECT_FALSE(WindowSystemHasDisplay());
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
    {
        std::unique_ptr<AppWindow> window(AppWindow::Create(AppWindowDesc()));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
    }
    // The inner scope has destroyed the window, and that alone lets the screen saver run again.
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
}

TEST(AppWindow, ConsoleWindowDeliversOnlyPostedEvents) {
    // The window system runs (for another window, say) and has an event.
    EXPECT_FALSE(WindowSystemHasDisplay());
    AppWindowDesc desc;
    // Asked for explicitly, this differs from the fixture's window, which is headless for lack of
    // a display but still reads SDL's queue.
    desc.headless = true;
    std::unique_ptr<AppWindow> window(AppWindow::Create(desc));
    ASSERT_NE(window, nullptr);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    WindowEvent event;
    // The quit event stays in SDL's queue, untouched by this window.
    EXPECT_FALSE(window->PollEvent(event));
    window->PostCloseRequest();
    ASSERT_TRUE(window->PollEvent(event));
    EXPECT_EQ(event.kind, WindowEventKind::kCloseRequest);
    // Without this, a later test in the same process could receive the quit as a close request.
    SDL_FlushEvent(SDL_QUIT);
}

}  // namespace
}  // namespace Yx
