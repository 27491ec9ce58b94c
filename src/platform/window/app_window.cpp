/*
 * Opens the application's window through SDL, turns SDL events into the engine's WindowEvent
 * values and reports the primary display's modes. EnsureVideo starts SDL video on the first call
 * and keeps the outcome, which Create uses to choose between a real window and a headless one.
 * PollEvent merges three sources into one stream: stop requests, events posted under the Impl
 * mutex, and SDL's queue. A headless window has a null Impl::window, so methods that act on the
 * native window test that pointer first. GoHeadless turns a real window into that state, and the
 * destructor goes through it too.
 */
#include "platform/window/app_window.h"

#include <SDL.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "core/trace.h"
#include "platform/window/scancode_table.h"
#include "platform/window/stop_signals.h"

namespace Yx {

namespace {

// EnsureVideo leaves kUntried once and never returns to it, so kFailed is final for the process
// and is not tried again.
enum class VideoState { kUntried, kDisplay, kHeadless, kFailed };

std::mutex g_videoMutex;
VideoState g_video = VideoState::kUntried;

// SDL reports a null driver when no video driver is running. The names matter even when the first
// start succeeds, because SDL can be told from outside to use the dummy driver.
bool IsHeadlessDriver(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

// Starts the window system's video once per process; without a display it
// falls back to the dummy driver, so events and the desktop size still work.
VideoState EnsureVideo() {
    // Held through the whole start, so a second thread calling meanwhile waits for the result
    // instead of starting video again.
    std::lock_guard<std::mutex> lock(g_videoMutex);
    if (g_video != VideoState::kUntried)
        return g_video;
    // The window system would hold the screen saver off from its start to
    // the process's end; only a window does, and only while it exists.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Trace::Printf(TT_Default, TL_Info, "No display (%s): running headless", SDL_GetError());
        // SDL reads this hint while it starts video, so it must be set before the second attempt.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            Trace::Printf(TT_Default, TL_Error, "The window system cannot start: %s", SDL_GetError());
            g_video = VideoState::kFailed;
            return g_video;
        }
    }
    g_video = IsHeadlessDriver(SDL_GetCurrentVideoDriver()) ? VideoState::kHeadless : VideoState::kDisplay;
    return g_video;
}

// Each KMOD mask covers the left and the right key, so either one, or both, gives the same single
// bit.
uint32_t ModifierBits(uint32_t sdlMod) {
    uint32_t bits = 0;
    if (sdlMod & KMOD_SHIFT)
        bits |= kWindowModShift;
    if (sdlMod & KMOD_CTRL)
        bits |= kWindowModControl;
    if (sdlMod & KMOD_ALT)
        bits |= kWindowModAlt;
    return bits;
}

uint32_t ButtonBit(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return kWindowButtonLeft;
        case SDL_BUTTON_RIGHT:
            return kWindowButtonRight;
        case SDL_BUTTON_MIDDLE:
            return kWindowButtonMiddle;
        case SDL_BUTTON_X1:
            return kWindowButtonX1;
        case SDL_BUTTON_X2:
            return kWindowButtonX2;
        default:
            return 0;
    }
}

// SDL's mask holds button n at bit n - 1, an order that differs from the engine's bits, so each
// button is translated by itself. A state of 5 has bits 0 and 2 set: buttons 1 and 3, which give
// left and right.
uint32_t ButtonBits(uint32_t state) {
    uint32_t bits = 0;
    for (uint8_t button = SDL_BUTTON_LEFT; button <= SDL_BUTTON_X2; ++button) {
        if (state & SDL_BUTTON(button))
            bits |= ButtonBit(button);
    }
    return bits;
}

}  // namespace

// The mutex guards only the posted queue. The other fields are used without it, so they belong to
// the thread that owns the window.
struct AppWindow::Impl {
    std::mutex mutex;
    std::deque<WindowEvent> posted;
    SDL_Window* window = nullptr;
    // The window system's queue is read (the video side is up).
    bool systemEvents = false;
    bool screenSaverWasEnabled = false;
};

bool WindowSystemHasDisplay() { return EnsureVideo() == VideoState::kDisplay; }

bool DesktopSize(int32_t& width, int32_t& height) {
    // Set before anything can fail, so the caller has a usable size even when the result is false,
    // which includes a failed or empty mode query.
    width = 1280;
    height = 720;
    if (EnsureVideo() == VideoState::kFailed)
        return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
        return false;
    width = mode.w;
    height = mode.h;
    return true;
}

bool DesktopDisplayMode(DisplayModeInfo& out) {
    out = {1280, 720, 60};
    if (EnsureVideo() == VideoState::kFailed)
        return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
        return false;
    // An unknown rate, reported as 0, becomes 60 here, while DisplayModes passes the 0 on.
    out = {mode.w, mode.h, mode.refresh_rate > 0 ? mode.refresh_rate : 60};
    return true;
}

std::vector<DisplayModeInfo> DisplayModes() {
    std::vector<DisplayModeInfo> modes;
    if (EnsureVideo() == VideoState::kFailed)
        return modes;
    // SDL returns a negative count on error; the loop then does not run and the list stays empty.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w > 0 && mode.h > 0)
            modes.push_back({mode.w, mode.h, mode.refresh_rate});
    }
    return modes;
}

// The member defaults describe a headless window, so the early returns hand one out as it is;
// m_headless turns false only after a native window exists.
AppWindow* AppWindow::Create(const AppWindowDesc& desc) {
    // Ctrl+C and SIGTERM become a close request, and a second one an end.
    InstallStopSignals();
    AppWindow* window = new AppWindow();
    window->m_impl = new Impl();
    window->m_fullscreen = desc.fullscreen;
    window->m_popup = desc.popup;
    int32_t width = 1280;
    int32_t height = 720;
    // Returns before EnsureVideo, so this path starts no video and leaves systemEvents false:
    // PollEvent then yields only stop requests and posted events.
    if (desc.headless) {
        window->m_width = width;
        window->m_height = height;
        return window;
    }
    VideoState video = EnsureVideo();
    if (video == VideoState::kFailed) {
        // The destructor frees the Impl too. With systemEvents still false it leaves the screen
        // saver alone.
        delete window;
        return nullptr;
    }
    // The result can be ignored, since a failure leaves 1280x720 in both values.
    DesktopSize(width, height);
    window->m_width = width;
    window->m_height = height;
    window->m_impl->systemEvents = true;
    // Held off for this process only, and allowed again when the window goes.
    window->m_impl->screenSaverWasEnabled = SDL_IsScreenSaverEnabled() == SDL_TRUE;
    SDL_DisableScreenSaver();
    if (video == VideoState::kHeadless)
        return window;

    // Both window sizes come from the desktop in each mode; the flags change only how the window
    // is placed and framed. Fullscreen takes precedence when popup is set as well.
    uint32_t flags = SDL_WINDOW_SHOWN | (desc.opengl ? SDL_WINDOW_OPENGL : 0);
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    if (desc.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    } else if (desc.popup) {
        flags |= SDL_WINDOW_BORDERLESS;
        x = 0;
        y = 0;
    }
    const char* title = desc.title != nullptr ? desc.title : "";
    SDL_Window* native = SDL_CreateWindow(title, x, y, width, height, flags);
    if (native == nullptr && (flags & SDL_WINDOW_OPENGL) != 0) {
        // Without OpenGL the window still opens; the device then says why
        // it cannot draw and the game runs headless.
        Trace::Printf(TT_Default, TL_Warning, "No OpenGL window (%s): opening a plain one", SDL_GetError());
        native = SDL_CreateWindow(title, x, y, width, height, flags & ~uint32_t(SDL_WINDOW_OPENGL));
    }
    if (native == nullptr) {
        Trace::Printf(TT_Default, TL_Error, "Cannot create the window: %s", SDL_GetError());
        // The screen saver is already disabled at this point; the destructor enables it again if
        // it was enabled before.
        delete window;
        return nullptr;
    }
    window->m_impl->window = native;
    window->m_native = native;
    window->m_headless = false;
    return window;
}

// Does nothing on a window that is already headless, so repeated calls and the later destructor
// call are harmless. systemEvents stays true, so PollEvent goes on reading SDL's queue, and
// m_width and m_height keep the last recorded size for ClientWidth and ClientHeight.
void AppWindow::GoHeadless() {
    if (m_impl == nullptr || m_impl->window == nullptr)
        return;
    // Grab, capture and a hidden cursor are undone while the window still exists. Capture and
    // cursor visibility are SDL-wide settings, so they would outlast it.
    if (m_cursorClipped)
        SDL_SetWindowGrab(m_impl->window, SDL_FALSE);
    if (m_mouseCaptured)
        SDL_CaptureMouse(SDL_FALSE);
    if (!m_cursorShown)
        SDL_ShowCursor(SDL_ENABLE);
    SDL_DestroyWindow(m_impl->window);
    m_impl->window = nullptr;
    m_native = nullptr;
    m_headless = true;
    m_cursorClipped = false;
    m_mouseCaptured = false;
    m_cursorShown = true;
}

AppWindow::~AppWindow() {
    if (m_impl == nullptr)
        return;
    // Must come before the Impl is deleted, because it reads the native window from there.
    GoHeadless();
    if (m_impl->systemEvents && m_impl->screenSaverWasEnabled)
        SDL_EnableScreenSaver();
    delete m_impl;
}

// Stores a copy at the back, so events posted by one thread come out in the order it posted them.
void AppWindow::PostEvent(const WindowEvent& event) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->posted.push_back(event);
}

void AppWindow::PostCloseRequest() {
    WindowEvent event;
    event.kind = WindowEventKind::kCloseRequest;
    PostEvent(event);
}

// A stop request overtakes events already posted, and posted events overtake SDL's. When the
// result is false, the caller's event is left unchanged.
bool AppWindow::PollEvent(WindowEvent& event) {
    if (TakeStopRequest()) {
        event = WindowEvent();
        event.kind = WindowEventKind::kCloseRequest;
        return true;
    }
    {
        // The lock ends with this block, so threads that post do not wait while SDL gathers its
        // events below.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        if (!m_impl->posted.empty()) {
            event = m_impl->posted.front();
            m_impl->posted.pop_front();
            return true;
        }
    }
    if (!m_impl->systemEvents)
        return false;
    SDL_Event sdl;
    if (SDL_PollEvent(&sdl) == 0)
        return false;
    // One system event is one event handled, even when it means nothing to
    // the engine (it then comes out as kNone).
    event = WindowEvent();
    switch (sdl.type) {
        case SDL_QUIT:
            event.kind = WindowEventKind::kCloseRequest;
            break;
        case SDL_WINDOWEVENT:
            switch (sdl.window.event) {
                // By default SDL follows the closing of its last window with SDL_QUIT, so one
                // click can arrive as two close requests.
                case SDL_WINDOWEVENT_CLOSE:
                    event.kind = WindowEventKind::kCloseRequest;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    event.kind = WindowEventKind::kFocusGained;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    event.kind = WindowEventKind::kFocusLost;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    event.kind = WindowEventKind::kMinimized;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    event.kind = WindowEventKind::kRestored;
                    break;
                // SDL sends this for changes made by the user and by the program alike. The new
                // width and height travel in x and y, and are also recorded for use after
                // GoHeadless.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    event.kind = WindowEventKind::kResized;
                    event.x = sdl.window.data1;
                    event.y = sdl.window.data2;
                    m_width = sdl.window.data1;
                    m_height = sdl.window.data2;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event.kind = sdl.type == SDL_KEYDOWN ? WindowEventKind::kKeyDown : WindowEventKind::kKeyUp;
            // A scancode names the key's physical place, whatever the keyboard layout; typed
            // characters arrive separately as kText.
            event.key = KeyCodeFromScancode(sdl.key.keysym.scancode);
            event.modifiers = ModifierBits(sdl.key.keysym.mod);
            event.repeat = sdl.key.repeat != 0;
            break;
        case SDL_TEXTINPUT:
            event.kind = WindowEventKind::kText;
            // The whole SDL array is copied, so the target must be at least as large; a smaller
            // one stops the build rather than overrunning.
            static_assert(sizeof(event.text) >= sizeof(sdl.text.text));
            std::memcpy(event.text, sdl.text.text, sizeof(sdl.text.text));
            event.text[sizeof(sdl.text.text) - 1] = '\0';
            break;
        case SDL_MOUSEMOTION:
            event.kind = WindowEventKind::kMouseMove;
            event.x = sdl.motion.x;
            event.y = sdl.motion.y;
            // For motion these are the buttons held down, unlike press and release events, which
            // carry only the button that changed.
            event.buttons = ButtonBits(sdl.motion.state);
            // SDL's mouse events carry no modifiers, so this is the keyboard state at the time of
            // polling.
            event.modifiers = ModifierBits(SDL_GetModState());
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            event.kind =
                sdl.type == SDL_MOUSEBUTTONDOWN ? WindowEventKind::kMouseButtonDown : WindowEventKind::kMouseButtonUp;
            event.x = sdl.button.x;
            event.y = sdl.button.y;
            event.buttons = ButtonBit(sdl.button.button);
            event.modifiers = ModifierBits(SDL_GetModState());
            break;
        case SDL_MOUSEWHEEL: {
            event.kind = WindowEventKind::kMouseWheel;
            // A flipped device reports the opposite sign, so a y of -1 becomes 1 and the engine
            // sees one direction convention. Horizontal scrolling is not passed on.
            event.wheel = sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -sdl.wheel.y : sdl.wheel.y;
            int x = 0;
            int y = 0;
            // The pointer position and held buttons are asked for here, so they are those at
            // polling time.
            event.buttons = ButtonBits(SDL_GetMouseState(&x, &y));
            event.x = x;
            event.y = y;
            event.modifiers = ModifierBits(SDL_GetModState());
            break;
        }
        default:
            break;
    }
    return true;
}

// Asks SDL directly while a window exists, so it can show a new size before PollEvent delivers
// kResized. Headless, it gives the recorded size.
int32_t AppWindow::ClientWidth() const {
    if (m_impl->window != nullptr) {
        int w = 0;
        SDL_GetWindowSize(m_impl->window, &w, nullptr);
        return w;
    }
    return m_width;
}

int32_t AppWindow::ClientHeight() const {
    if (m_impl->window != nullptr) {
        int h = 0;
        SDL_GetWindowSize(m_impl->window, nullptr, &h);
        return h;
    }
    return m_height;
}

// The wish is recorded even when headless, so IsCursorShown answers with the last value set; the
// next two setters do the same.
void AppWindow::SetCursorShown(bool shown) {
    m_cursorShown = shown;
    if (m_impl->window != nullptr)
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void AppWindow::SetCursorClipped(bool clipped) {
    m_cursorClipped = clipped;
    if (m_impl->window != nullptr)
        SDL_SetWindowGrab(m_impl->window, clipped ? SDL_TRUE : SDL_FALSE);
}

void AppWindow::SetMouseCaptured(bool captured) {
    m_mouseCaptured = captured;
    // Capture needs the input focus; without it the request is dropped.
    if (m_impl->window != nullptr)
        SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
}

void AppWindow::Minimize() {
    if (m_impl->window != nullptr)
        SDL_MinimizeWindow(m_impl->window);
}

void AppWindow::Hide() {
    if (m_impl->window != nullptr)
        SDL_HideWindow(m_impl->window);
}

void AppWindow::Restore() {
    if (m_impl->window != nullptr)
        SDL_RestoreWindow(m_impl->window);
}

// A window created with popup set ignores this and keeps its frame as it is.
void AppWindow::SetDecorated(bool decorated) {
    if (m_impl->window != nullptr && !m_popup)
        SDL_SetWindowBordered(m_impl->window, decorated ? SDL_TRUE : SDL_FALSE);
}

// Passing 0 returns the window to windowed mode. Any change of size reaches m_width and m_height
// through PollEvent.
void AppWindow::SetFullscreen(bool fullscreen) {
    m_fullscreen = fullscreen;
    if (m_impl->window != nullptr)
        SDL_SetWindowFullscreen(m_impl->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

}  // namespace Yx
