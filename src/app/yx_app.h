// YxApp: the application base. Owns the one application window (through the
// window port the platform supplies), reads the display options from the
// command line, runs the message loop and drives every frame through its
// virtual operations. GameApp derives from it.
//
// There is one application per process (Current). Everything here runs on
// the main thread; other threads only poll IsQuitting.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

class AppWindow;
struct WindowEvent;

// Application flags (appFlags).
inline constexpr uint32_t kAppGraphics = 0x1;
inline constexpr uint32_t kAppAudio = 0x2;
inline constexpr uint32_t kAppPhysicsThreadsFromProcessors = 0x4;
inline constexpr uint32_t kAppConsoleMode = 0x8;
inline constexpr uint32_t kAppAudioSettingsFlag = 0x40;
inline constexpr uint32_t kAppPopupWindow = 0x100;
inline constexpr uint32_t kAppFlagsDefault = 0xB3;

// Display flags (displayFlags, the graphics device's kDisplay* bits) at
// start: vsync and fullscreen.
inline constexpr uint32_t kDisplayFlagsDefault = 0x5;

inline constexpr const char* kAppTitle = "Hexmarch";

// What the application needs of the window layer; the program's entry
// supplies one (the SDL window), tests a scripted one.
class AppWindowPort {
public:
    virtual ~AppWindowPort() = default;
    // Opens the window titled title; width and height get the desktop's size.
    // popup: borderless at the origin, else centred with a caption.
    virtual bool Create(const char* title, bool popup, int32_t& width, int32_t& height) = 0;
    // Closes the window; a second call does nothing.
    virtual void Destroy() = 0;
    // Takes the window off the screen while it still exists (the quit, until
    // shut-down ends).
    virtual void Hide() {}
    // Removes at most one pending event; false when the queue is empty.
    virtual bool PollEvent(WindowEvent& event) = 0;
    virtual void ShowCursor(bool shown) = 0;
    virtual void ClientSize(int32_t& width, int32_t& height) = 0;
    // The window the graphics device draws into; null without one.
    virtual AppWindow* PlatformWindow() const { return nullptr; }
};

// The display options of a command line, applied in order.
struct DisplayOptions {
    int32_t width = 1280;
    int32_t height = 720;
    uint32_t displayFlags = kDisplayFlagsDefault;
    // "-device NAME": the graphics device ("validating" or "opengl"); empty:
    // OpenGL for a window on a display, none headless.
    String device;
};

// Reads "-width", "-height", "-fullscreen", "-window", "-syncframerate",
// "-novsync", "-ssaa2x", "-ssaa4x", "-device" (without case) from tokens, each token one
// argument as the process received it: the words inside a quoted argument
// ("-cfg" texts) are never options. A size that is not a positive decimal
// number is ignored, logged. Other tokens are the game's own.
void ParseDisplayOptions(const Array<String>& tokens, DisplayOptions& options);

// The performance counter in whole milliseconds.
int64_t GetMillisecondClock();

class YxApp {
public:
    YxApp();
    virtual ~YxApp();
    YxApp(const YxApp&) = delete;
    YxApp& operator=(const YxApp&) = delete;

    // The application of the process, null before construction.
    static YxApp* Current();
    // True when the current application has been asked to quit. Any thread.
    static bool IsQuitting();

    virtual void SetCursorVisible(bool visible) { m_cursorWanted = visible; }
    // The window shows the system cursor on mouse moves.
    bool IsCursorEnabled() const { return m_cursorWanted; }
    virtual bool IsBackgroundRenderingAllowed(int) const { return m_backgroundRendering; }
    // False only when it cannot start; a quit request during start-up may
    // end the process instead.
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Update(float frameTime) = 0;
    // True when a frame was built and should be submitted.
    virtual bool PrepareFrame(float frameTime) { return false; }
    virtual void SubmitFrame() {}
    // A frame that built nothing waits here before the next: a millisecond.
    virtual void WaitIdle();
    virtual void OnClientSizeChanged() {}
    virtual void OnDeactivate() {}
    virtual void OnActivate() {}
    // Asks the window to close: sets the quit request, or defers it while
    // the loading screen holds its close lock (SetCloseLock).
    virtual void RequestClose();
    // Every window event reaches it, except mouse moves while inactive.
    virtual bool OnWindowMessage(const WindowEvent& event) { return false; }
    // tokens: the program's arguments after its path.
    virtual void ParseCommandLine(const Array<String>& tokens);

    // Window, Init, the loop, Shutdown, window release. Meanwhile the
    // graphics device's waits ask this application whether it is active and
    // shutting down, and tell it of a new client size (OnDisplayResized).
    void Run(AppWindowPort& window);
    // The device's client area changed (a toggle or a mode change): the new
    // size, then OnClientSizeChanged.
    void OnDisplayResized(int32_t width, int32_t height);
    // Reads the client size into clientWidth/clientHeight.
    void UpdateClientSize();

    // Handles one window event as the window procedure does.
    void HandleWindowEvent(const WindowEvent& event);
    // One frame step and its end (the loop calls both when the queue is
    // empty).
    void RunFrame();
    void EndFrame();
    // Runs the message loop until the window is gone or a nested pump quit.
    void MessageLoop();

    // A held close lock (the loading screen) defers close requests, never
    // drops them: the quit comes when the lock is let go, or once it has
    // held a request for kHeldCloseMs, so that nothing a load waits for (a
    // dialog, a peer) can keep a signal or the frame limit from ending the
    // process. Releasing the lock may come from any thread.
    static void SetCloseLock(bool held);
    static bool CloseLockHeld();
    static constexpr int64_t kHeldCloseMs = 1500;
    // The milliseconds clock the deferral counts with (tests give their own);
    // null restores the performance counter. Answers the previous one.
    using CloseClock = int64_t (*)();
    static CloseClock SetCloseClock(CloseClock clock);
    // A deferred close whose time is up becomes the quit request (the loop
    // asks after every frame).
    void EndHeldClose();

    bool QuitRequested() const { return m_quitRequested.load(std::memory_order_acquire); }
    void SetQuitRequested() { m_quitRequested.store(true, std::memory_order_release); }
    bool IsActive() const { return m_active; }
    bool IsMinimized() const { return m_minimized; }
    bool IsRunning() const { return m_running; }
    float FrameTime() const { return m_frameTime; }
    // While positive, every frame takes exactly this many seconds, whatever
    // the clock says (headless runs that must tick alike everywhere); 0:
    // the clock's time.
    void SetFixedFrameTime(float seconds) { m_fixedFrameTime = seconds > 0.0f ? seconds : 0.0f; }
    float FixedFrameTime() const { return m_fixedFrameTime; }
    // The clock's time of this frame, fixed frame time or not: what
    // network time-outs and pings count, which are real seconds.
    float ClockFrameTime() const { return m_clockFrameTime; }
    double TotalTime() const { return m_totalTime; }
    uint32_t AppFlags() const { return m_appFlags; }
    void SetAppFlags(uint32_t flags) { m_appFlags = flags; }
    uint32_t DisplayFlags() const { return m_displayFlags; }
    const String& DeviceName() const { return m_deviceName; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t ClientWidth() const { return m_clientWidth; }
    int32_t ClientHeight() const { return m_clientHeight; }
    bool IsConsoleMode() const { return (m_appFlags & kAppConsoleMode) != 0; }
    const Array<String>& CommandLine() const { return m_commandLine; }
    AppWindowPort* Window() const { return m_window; }
    // The window was destroyed (the loop ended): nothing may pump it.
    bool IsWindowGone() const { return m_windowGone; }
    // Frames run since the loop started.
    uint64_t FrameCount() const { return m_frameCount; }

protected:
    bool CreateAppWindow(AppWindowPort& window);
    void ReleaseAppWindow();
    // Set by a nested message pump that saw the window go; ends the loop.
    bool m_nestedQuit = false;
    // Whether the graphics device is fullscreen (the device knows; the
    // display flag until one exists).
    // The loop noticed the quit request and is about to close the window:
    // the device comes back to the main thread.
    virtual void OnQuitLoop() {}
    virtual bool IsDeviceFullscreen() const;

    // Written on the main thread, polled by others (IsQuitting).
    std::atomic<bool> m_quitRequested{false};
    const char* m_title = kAppTitle;
    AppWindowPort* m_window = nullptr;
    float m_frameTime = 0.0f;
    float m_clockFrameTime = 0.0f;
    float m_fixedFrameTime = 0.0f;
    double m_totalTime = 0.0;
    int32_t m_width = 1280;
    int32_t m_height = 720;
    bool m_running = true;
    bool m_active = true;
    bool m_minimized = false;
    float m_inactiveFrameTime = 0.05f;
    int32_t m_clientWidth = 1280;
    int32_t m_clientHeight = 720;
    uint32_t m_appFlags = kAppFlagsDefault;
    uint32_t m_displayFlags = kDisplayFlagsDefault;
    String m_deviceName;
    bool m_backgroundRendering = false;

private:
    void ReconcileCursor();

    Array<String> m_commandLine;
    bool m_cursorWanted = false;
    bool m_cursorShown = true;
    bool m_windowGone = false;
    int64_t m_lastCounter = 0;
    int64_t m_frameCounter = 0;
    double m_counterPeriod = 0.0;
    uint64_t m_frameCount = 0;
};

}  // namespace Yx
