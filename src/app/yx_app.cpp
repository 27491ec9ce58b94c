/*
 * Runs the application: it opens a window, handles waiting events, makes a frame whenever none is
 * left, and shuts down in order once a quit is requested. Frame times come from the performance
 * counter: RunFrame measures from m_lastCounter and EndFrame moves it on, so the two have to be
 * called in pairs. A close request goes through RequestClose, which either quits at once or, under
 * the close lock, leaves a time stamp. SetCloseLock turns that stamp into a quit when the lock is
 * released, and EndHeldClose does so after a time limit. Lock and stamp are process-wide, not
 * members.
 */
#include "app/yx_app.h"

#include <strings.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "core/utf.h"
#include "net/text_chat.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "platform/window/window_event.h"
#include "render/device/graphics_manager.h"
#include "ui/flash/flash_manager.h"

namespace Yx {

namespace {

std::atomic<YxApp*> g_current{nullptr};
std::atomic<bool> g_closeLock{false};
// A close asked for while the lock was held: when (on the close clock), or
// -1 for none.
std::atomic<int64_t> g_heldCloseSince{-1};
YxApp::CloseClock g_closeClock = nullptr;

int64_t CloseClockNow() { return g_closeClock != nullptr ? g_closeClock() : GetMillisecondClock(); }

// A positive decimal size; false for anything else.
bool ReadSize(const String& text, int32_t& out) {
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.CStr(), &end, 10);
    // "800" passes; an empty string, "800px", "0" and "-5" fail and leave out untouched. The upper
    // bound matters where long has 64 bits and could hold more than int32_t.
    if (end == text.CStr() || *end != '\0' || errno != 0 || value <= 0 || value > 0x7FFFFFFF)
        return false;
    out = int32_t(value);
    return true;
}

// A movie of the user interface that holds the cursor keeps it shown.
bool UiHoldsCursor() {
    const FlashManager* flash = FlashManager::Get();
    return flash != nullptr && flash->HoldsCursor();
}

// The graphics device's waits (a lost device, a reset) ask the running
// application; context is the YxApp.
bool DisplayAppActive(void* context) { return static_cast<const YxApp*>(context)->IsActive(); }
bool DisplayAppShuttingDown(void* context) {
    const auto* app = static_cast<const YxApp*>(context);
    return app->QuitRequested() || !app->IsRunning();
}
void DisplayAppResized(void* context, int32_t width, int32_t height) {
    static_cast<YxApp*>(context)->OnDisplayResized(width, height);
}

// The application answers the device's waits while the scope lives; the
// previous answers come back however Run ends (a start-up that ends the
// process may leave by an exception in tests).
class DisplayWaitScope {
public:
    explicit DisplayWaitScope(YxApp& app) {
        DisplayWaitHooks hooks;
        hooks.isActive = &DisplayAppActive;
        hooks.isShuttingDown = &DisplayAppShuttingDown;
        hooks.resized = &DisplayAppResized;
        hooks.context = &app;
        m_previous = GraphicsManager::SetDisplayWaitHooks(hooks);
    }
    ~DisplayWaitScope() { GraphicsManager::SetDisplayWaitHooks(m_previous); }
    DisplayWaitScope(const DisplayWaitScope&) = delete;
    DisplayWaitScope& operator=(const DisplayWaitScope&) = delete;

private:
    DisplayWaitHooks m_previous;
};

}  // namespace

// Tokens are taken left to right without regard to case, and the last word wins: "-fullscreen
// -window" ends windowed. Tokens not known here are passed over silently, since the same command
// line may carry other options.
void ParseDisplayOptions(const Array<String>& tokens, DisplayOptions& options) {
    for (uint32_t i = 0; i < tokens.Count(); ++i) {
        const char* token = tokens[i].CStr();
        if (strcasecmp(token, "-width") == 0 || strcasecmp(token, "-height") == 0) {
            int32_t& target = (token[1] == 'w' || token[1] == 'W') ? options.width : options.height;
            if (i + 1 >= tokens.Count())
                break;
            // The value is consumed even when it is refused: after "-width abc" the width stays as
            // it was and parsing goes on behind "abc". A "-width" at the very end has no value and
            // changes nothing.
            if (!ReadSize(tokens[++i], target))
                Trace::Printf(TT_Default, TL_Warning, "%s: '%s' is not a size; ignored", token, tokens[i].CStr());
        } else if (strcasecmp(token, "-fullscreen") == 0) {
            options.displayFlags |= kDisplayFullscreen;
        } else if (strcasecmp(token, "-window") == 0) {
            options.displayFlags &= ~kDisplayFullscreen;
        } else if (strcasecmp(token, "-syncframerate") == 0) {
            options.displayFlags |= kDisplayVSync;
        } else if (strcasecmp(token, "-novsync") == 0) {
            options.displayFlags &= ~kDisplayVSync;
        } else if (strcasecmp(token, "-ssaa2x") == 0) {
            options.displayFlags |= kDisplaySsaa2x;
        } else if (strcasecmp(token, "-ssaa4x") == 0) {
            options.displayFlags |= kDisplaySsaa4x;
        } else if (strcasecmp(token, "-device") == 0 && i + 1 < tokens.Count()) {
            options.device = tokens[++i];
        }
    }
}

// With a frequency of 10,000,000 and a counter of 25,000,000, the whole seconds give 2 * 1000 and
// the remainder gives 5,000,000 * 1000 / 10,000,000 = 500, so the result is 2500.
int64_t GetMillisecondClock() {
    const int64_t frequency = OsPerformanceFrequency();
    const int64_t counter = OsPerformanceCounter();
    // Split so that counter * 1000 cannot overflow.
    return (counter / frequency) * 1000 + (counter % frequency) * 1000 / frequency;
}

YxApp::YxApp() {
    YxApp* expected = nullptr;
    // The first application made becomes the current one; another made while it lives does not
    // displace it.
    g_current.compare_exchange_strong(expected, this);
}

YxApp::~YxApp() {
    // The stamp outlives any one application, so it is cleared here lest the next one inherit a
    // close meant for this one.
    g_heldCloseSince.store(-1);
    YxApp* expected = this;
    g_current.compare_exchange_strong(expected, nullptr);
}

YxApp* YxApp::Current() { return g_current.load(std::memory_order_acquire); }

bool YxApp::IsQuitting() {
    const YxApp* app = Current();
    return app != nullptr && app->QuitRequested();
}

void YxApp::SetCloseLock(bool held) {
    g_closeLock.store(held, std::memory_order_release);
    // Taking the lock leaves a waiting close alone. On release, the exchange reads and clears the
    // stamp in one step, so one held close leads to one quit from here.
    if (held || g_heldCloseSince.exchange(-1) < 0)
        return;
    if (YxApp* app = Current()) {
        Trace::Printf(TT_Default, TL_Info, "The loading screen let go: closing as asked");
        app->SetQuitRequested();
    }
}
bool YxApp::CloseLockHeld() { return g_closeLock.load(std::memory_order_acquire); }

// A held close is stamped and later measured with whatever clock is set at the time, so changing
// clocks while one is waiting would compare two time bases.
YxApp::CloseClock YxApp::SetCloseClock(CloseClock clock) {
    const CloseClock previous = g_closeClock;
    g_closeClock = clock;
    return previous;
}

void YxApp::RequestClose() {
    if (!CloseLockHeld()) {
        g_heldCloseSince.store(-1);
        SetQuitRequested();
        return;
    }
    int64_t none = -1;
    // The stamp is written only if none is there. Asking again while the lock holds therefore
    // neither restarts the wait nor logs a second time.
    if (g_heldCloseSince.compare_exchange_strong(none, CloseClockNow()))
        Trace::Printf(TT_Default, TL_Info, "Close asked for while the loading screen holds: closing when it lets go "
                                           "or in %.1f s",
                      double(kHeldCloseMs) / 1000.0);
    // The lock may have been released between the test above and the stamp, in which case
    // SetCloseLock found nothing to act on. This call looks again and closes at once.
    EndHeldClose();
}

void YxApp::EndHeldClose() {
    const int64_t since = g_heldCloseSince.load();
    if (since < 0)
        return;
    // A quit that came by another way has already done what the held close wanted, so the stamp is
    // just dropped.
    if (QuitRequested()) {
        g_heldCloseSince.store(-1);
        return;
    }
    if (!CloseLockHeld()) {
        g_heldCloseSince.store(-1);
        SetQuitRequested();
        return;
    }
    // A close stamped at 5000 goes through on the first call at which the clock reads 5000 +
    // kHeldCloseMs or later, even though the lock is still held.
    if (CloseClockNow() - since < kHeldCloseMs)
        return;
    g_heldCloseSince.store(-1);
    Trace::Printf(TT_Default, TL_Warning, "The loading screen held the close for %.1f s: closing anyway",
                  double(kHeldCloseMs) / 1000.0);
    SetQuitRequested();
}

void YxApp::ParseCommandLine(const Array<String>& tokens) {
    m_commandLine = tokens;
    DisplayOptions options;
    // The current size and flags are the starting values, so the command line changes only those
    // it names.
    options.width = m_width;
    options.height = m_height;
    options.displayFlags = m_displayFlags;
    ParseDisplayOptions(tokens, options);
    m_width = options.width;
    m_height = options.height;
    m_displayFlags = options.displayFlags;
    m_deviceName = options.device;
}

void YxApp::Run(AppWindowPort& window) {
    if (!CreateAppWindow(window))
        return;
    {
        // The inner block ends the scope before the window is released, so the device's waits no
        // longer reach this application by then.
        const DisplayWaitScope displayWaits(*this);
        if (Init()) {
            MessageLoop();
            // The flag falls before Shutdown starts, so code that reads it during shut-down
            // already sees the application as ending. If Init fails, both are skipped and only the
            // window is released.
            m_running = false;
            Shutdown();
        }
    }
    ReleaseAppWindow();
}

void YxApp::OnDisplayResized(int32_t width, int32_t height) {
    m_clientWidth = width;
    m_clientHeight = height;
    OnClientSizeChanged();
}

bool YxApp::CreateAppWindow(AppWindowPort& window) {
    YxApp* expected = nullptr;
    // Registers this application if the slot has become free since the constructor ran, for
    // example because an earlier one was destroyed.
    g_current.compare_exchange_strong(expected, this);
    OsSetupThreadFloatingPoint();
    if (!window.Create(m_title, (m_appFlags & kAppPopupWindow) != 0, m_width, m_height)) {
        Trace::Printf(TT_Default, TL_Error, "The application window cannot be created");
        return false;
    }
    m_window = &window;
    m_windowGone = false;
    // The cursor is visible when the process starts; the game hides it.
    if (m_cursorShown) {
        window.ShowCursor(false);
        // m_cursorShown has to follow each ShowCursor call, because ReconcileCursor compares
        // against it and does not ask the window.
        m_cursorShown = false;
    }
    return true;
}

void YxApp::ReleaseAppWindow() {
    if (m_window != nullptr)
        m_window->Destroy();
    m_window = nullptr;
    m_windowGone = true;
}

void YxApp::UpdateClientSize() {
    if (m_window != nullptr)
        m_window->ClientSize(m_clientWidth, m_clientHeight);
}

namespace {

// The text chat takes what the window types as 16-bit character codes:
// typed text unit by unit, and Enter, Escape and Backspace as 13, 27 and 8
// (a key repeat types again). It ignores them unless its entry is open.
void RelayToTextChat(const WindowEvent& event) {
    TextChat* chat = TextChat::Get();
    if (chat == nullptr)
        return;
    if (event.kind == WindowEventKind::kText) {
        // One unit per byte is enough room: UTF-8 needs at least one byte for each UTF-16 unit,
        // and a four-byte sequence gives two. The text may fill its array without a terminator,
        // hence strnlen.
        char16_t units[sizeof(event.text)];
        const size_t length = strnlen(event.text, sizeof(event.text));
        const size_t count = Utf8ToUtf16(event.text, length, units, sizeof(event.text));
        for (size_t i = 0; i < count && i < sizeof(event.text); ++i)
            chat->OnChar(units[i]);
        return;
    }
    if (event.kind != WindowEventKind::kKeyDown)
        return;
    switch (event.key) {
        case kKeyCodeEnter:
        case kKeyCodeNumpadEnter:
            chat->OnChar(13);
            break;
        case kKeyCodeEscape:
            chat->OnChar(27);
            break;
        case kKeyCodeBackspace:
            chat->OnChar(8);
            break;
        default:
            break;
    }
}

}  // namespace

void YxApp::HandleWindowEvent(const WindowEvent& event) {
    // Events still go to OnWindowMessage after their handling here, except close requests and
    // mouse moves while inactive. Keys classed as close or swallow return early, so they reach
    // neither the chat nor the hook.
    bool toHook = true;
    switch (event.kind) {
        case WindowEventKind::kCloseRequest:
            RequestClose();
            toHook = false;
            break;
        case WindowEventKind::kMinimized:
            m_minimized = true;
            break;
        case WindowEventKind::kRestored:
            m_minimized = false;
            break;
        case WindowEventKind::kFocusGained:
            // OnActivate and OnDeactivate run only on a real change, so a repeated focus event
            // does not call them twice.
            if (!m_active) {
                m_active = true;
                OnActivate();
            }
            break;
        case WindowEventKind::kFocusLost:
            if (m_active) {
                m_active = false;
                OnDeactivate();
            }
            break;
        case WindowEventKind::kResized:
            UpdateClientSize();
            OnClientSizeChanged();
            break;
        case WindowEventKind::kKeyDown:
        case WindowEventKind::kKeyUp:
            switch (ClassifyKeyEvent(event)) {
                case WindowKeyAction::kClose:
                    RequestClose();
                    return;
                case WindowKeyAction::kSwallow:
                    return;
                case WindowKeyAction::kRoute:
                    break;
            }
            RelayToTextChat(event);
            break;
        case WindowEventKind::kText:
            RelayToTextChat(event);
            break;
        case WindowEventKind::kMouseMove:
            toHook = m_active;
            break;
        default:
            break;
    }
    if (toHook)
        OnWindowMessage(event);
}

bool YxApp::IsDeviceFullscreen() const {
    // Once a device exists its actual state counts; before that, the answer is the mode asked for
    // in the display flags.
    if (const GraphicsManager* device = GraphicsManager::Get())
        return device->IsFullscreen();
    return (m_displayFlags & kDisplayFullscreen) != 0;
}

void YxApp::RunFrame() {
    // The device and other libraries may change the floating-point state.
    OsSetupThreadFloatingPoint();
    m_frameCounter = OsPerformanceCounter();
    m_frameTime = float(double(m_frameCounter - m_lastCounter) * m_counterPeriod);
    if (m_fixedFrameTime > 0.0f) {
        // A fixed frame time replaces the measured one for Update and PrepareFrame, while
        // m_clockFrameTime below still takes the measured time.
        m_frameTime = m_fixedFrameTime;
    } else if (!m_active && OsProcessorCount() == 1) {
        // With m_inactiveFrameTime at 0.1 and a frame of 0.02 s, this sleeps 80 ms and then
        // measures again so that the sleep is counted. A frame that already took longer gives a
        // negative value, which the test below keeps from the unsigned cast.
        const double sleepMs = std::round(double(m_inactiveFrameTime - m_frameTime) * 1000.0);
        if (sleepMs >= 1.0) {
            OsSleep(uint32_t(sleepMs));
            m_frameCounter = OsPerformanceCounter();
            m_frameTime = float(double(m_frameCounter - m_lastCounter) * m_counterPeriod);
        }
    }
    m_clockFrameTime = float(double(m_frameCounter - m_lastCounter) * m_counterPeriod);
    Update(m_frameTime);
    if (PrepareFrame(m_frameTime))
        SubmitFrame();
    else
        WaitIdle();
    ++m_frameCount;
}

// Gives up the processor briefly when there was nothing to submit, so the loop does not spin at
// full load.
void YxApp::WaitIdle() { OsSleep(1); }

void YxApp::EndFrame() {
    m_totalTime += double(m_frameCounter - m_lastCounter) * m_counterPeriod;
    // The next frame is measured from this frame's own sample and not from now, so the time spent
    // updating and drawing falls into the next frame time.
    m_lastCounter = m_frameCounter;
}

void YxApp::ReconcileCursor() {
    if (m_window == nullptr)
        return;
    if (m_cursorWanted && !m_cursorShown) {
        m_window->ShowCursor(true);
        // Showing is immediate, but hiding waits while a movie holds the cursor. As the loop calls
        // this after each frame, the cursor goes once the movie lets go.
        m_cursorShown = true;
    } else if (!m_cursorWanted && m_cursorShown && !UiHoldsCursor()) {
        m_window->ShowCursor(false);
        m_cursorShown = false;
    }
}

void YxApp::MessageLoop() {
    m_counterPeriod = 1.0 / double(OsPerformanceFrequency());
    // Sampled after Init has finished, so the loading time does not end up in the first frame.
    m_lastCounter = OsPerformanceCounter();
    m_frameCounter = m_lastCounter;
    m_totalTime = 0.0;
    m_frameTime = 0.0f;
    while (!m_windowGone) {
        if (m_nestedQuit)
            break;
        WindowEvent event;
        // Waiting events are all handled before the next frame, because each one goes back to the
        // top of the loop.
        if (m_window != nullptr && m_window->PollEvent(event)) {
            HandleWindowEvent(event);
            continue;
        }
        RunFrame();
        ReconcileCursor();
        EndFrame();
        // Placed ahead of the quit test so that a held close whose time is up ends the loop in
        // this same pass.
        EndHeldClose();
        // The quit takes effect after the frame that noticed it: the window
        // goes, which ends the loop.
        if (QuitRequested()) {
            OnQuitLoop();
            // The window leaves the screen now but goes only after
            // shut-down: the graphics device draws into it until then.
            if (m_window != nullptr)
                m_window->Hide();
            // Only the flag ends the loop. m_window stays set so that ReleaseAppWindow can still
            // destroy the window after Shutdown.
            m_windowGone = true;
        }
    }
}

}  // namespace Yx
