// The one application window and its event queue.
//
// A window on the display when there is one; otherwise (no display, the
// dummy video driver, or asked for) a headless window that has the same
// interface, answers the desktop size of the dummy display and delivers only
// the events posted to it. While a window exists the screen saver is held off
// for this process only; it is allowed again when the window goes. The first
// window installs the stop signals (stop_signals.h): SIGTERM and SIGINT come
// out of PollEvent as close requests.
//
// Threading: created, polled and destroyed on the main thread. PostEvent and
// PostCloseRequest may be called from any thread.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/window/window_event.h"

namespace Yx {

struct AppWindowDesc {
    const char* title = "Hexmarch";
    // Covers the display (its desktop mode). Otherwise:
    bool fullscreen = true;
    // a borderless window at the screen origin, or a centred window with a
    // caption.
    bool popup = false;
    // Never open a window on the display, even when there is one (console
    // mode).
    bool headless = false;
    // A window the graphics layer's OpenGL device can present into (its
    // native handle goes in PresentParams::window).
    bool opengl = false;
};

class AppWindow {
public:
    // Null (logged) when the window system cannot start at all or refuses a
    // window on a working display.
    static AppWindow* Create(const AppWindowDesc& desc);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    bool IsHeadless() const { return m_headless; }
    // Closes the window on the display and goes on as a headless window
    // (the events posted to it, the window system's close requests): for a
    // game that has nothing to show in it.
    void GoHeadless();

    // Removes one event: posted events first, then the window system's.
    // False when none is waiting.
    bool PollEvent(WindowEvent& event);
    void PostEvent(const WindowEvent& event);
    void PostCloseRequest();

    // The client area in pixels.
    int32_t ClientWidth() const;
    int32_t ClientHeight() const;

    // The window system's cursor over the window.
    void SetCursorShown(bool shown);
    bool IsCursorShown() const { return m_cursorShown; }
    // Keeps the cursor inside the window.
    void SetCursorClipped(bool clipped);
    bool IsCursorClipped() const { return m_cursorClipped; }
    // Mouse events keep arriving while the cursor is outside the window.
    void SetMouseCaptured(bool captured);
    bool IsMouseCaptured() const { return m_mouseCaptured; }

    // Off the screen (nothing headless); the window and its events stay.
    void Hide();
    void Minimize();
    void Restore();
    // Windowed: a caption and the minimise button; otherwise neither.
    void SetDecorated(bool decorated);
    // Switches between covering the display and the window of the desc.
    void SetFullscreen(bool fullscreen);
    bool IsFullscreen() const { return m_fullscreen; }

    // The window system's own handle for a graphics device; null headless.
    void* NativeHandle() const { return m_native; }

    struct Impl;

private:
    AppWindow() = default;

    Impl* m_impl = nullptr;
    void* m_native = nullptr;
    bool m_headless = true;
    bool m_fullscreen = false;
    bool m_popup = false;
    bool m_cursorShown = true;
    bool m_cursorClipped = false;
    bool m_mouseCaptured = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// The primary display's desktop size; headless, the dummy display's.
// False (and 1280x720) when the window system cannot start.
bool DesktopSize(int32_t& width, int32_t& height);

// One display mode of the primary display.
struct DisplayModeInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refresh = 0;  // Hz; 0 when the display does not say
};

// The primary display's desktop mode; false (1280x720 at 60 Hz) when the
// window system cannot start.
bool DesktopDisplayMode(DisplayModeInfo& mode);
// The primary display's modes as the window system lists them (empty when
// it cannot start or lists none).
std::vector<DisplayModeInfo> DisplayModes();

// Whether windows and message boxes reach a real display (false with no
// display or the dummy or offscreen driver). Starts the window system's
// video on first use.
bool WindowSystemHasDisplay();

}  // namespace Yx
