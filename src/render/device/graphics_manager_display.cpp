// Display changes after creation and device recovery: vertical sync, the
// full-screen toggle, mode changes, resets and bringing a lost device back.
// On this platform a device is lost only when a test injects it; the waits
// sleep through the application's hook so such tests run without sleeping.
#include <mutex>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "platform/os/os_thread.h"
#include "platform/window/app_window.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/shader_binding.h"

namespace Yx {

namespace {

// Guards g_hooks. It is held only while the hooks are copied or replaced, not while one of them
// runs.
std::mutex g_hooksMutex;
DisplayWaitHooks g_hooks;

// Returns a copy, so the callbacks are called with the mutex free and may themselves call
// SetDisplayWaitHooks without a deadlock.
DisplayWaitHooks Hooks() {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    return g_hooks;
}

// Paces the repeated Reset calls on a device that is lost again; kLostPollMs paces the waits for
// an active application or a device ready for its reset.
constexpr uint32_t kResetRetryMs = 200;
constexpr uint32_t kLostPollMs = 250;

}  // namespace

// Replaces all the hooks at once and returns the old set, so a caller can put it back when done.
DisplayWaitHooks GraphicsManager::SetDisplayWaitHooks(const DisplayWaitHooks& hooks) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    DisplayWaitHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}
YX_SEAM("GraphicsManager::SetDisplayWaitHooks.isActive", "render/device", g_hooks.isActive != nullptr);
YX_SEAM("GraphicsManager::SetDisplayWaitHooks.isShuttingDown", "render/device", g_hooks.isShuttingDown != nullptr);
// The real sleep is the program's; tests fill it so that they need not sleep.
YX_OPTIONAL_SEAM("GraphicsManager::SetDisplayWaitHooks.sleep", "render/device", g_hooks.sleep != nullptr);
YX_SEAM("GraphicsManager::SetDisplayWaitHooks.resized", "render/device", g_hooks.resized != nullptr);

// Without a hook the application counts as active, so the wait loops go straight on to the device.
bool GraphicsManager::AppActive() const {
    const DisplayWaitHooks hooks = Hooks();
    return hooks.isActive == nullptr || hooks.isActive(hooks.context);
}

// Without a hook there is no shutdown to report, and a wait loop then learns of a quit only from
// WaitAndPump.
bool GraphicsManager::AppShuttingDown() const {
    const DisplayWaitHooks hooks = Hooks();
    return hooks.isShuttingDown != nullptr && hooks.isShuttingDown(hooks.context);
}

// Returns what PumpEvents says; callers take false as a quit and leave their loops. Events are
// pumped after the sleep, so the next check of the application and the device sees what arrived
// meanwhile.
bool GraphicsManager::WaitAndPump(uint32_t milliseconds) {
    const DisplayWaitHooks hooks = Hooks();
    if (hooks.sleep != nullptr)
        hooks.sleep(hooks.context, milliseconds);
    else
        OsSleep(milliseconds);
    return PumpEvents();
}

// Builds three parameter sets from the present sizes and flags: the current one, a windowed one
// and a full-screen one. The last two start as copies of the first and have the full-screen bit
// forced off or on, so a toggle can pick a ready set.
void GraphicsManager::InitParamsFromSizes() {
    const uint32_t flags = DisplayFlags();
    m_params = DeviceParams();
    m_params.present.backBufferWidth = BackBufferWidth();
    m_params.present.backBufferHeight = BackBufferHeight();
    ApplyGraphicsFlags(m_params, flags);
    m_windowedParams = m_params;
    m_windowedParams.present.backBufferCount = 1;
    ApplyGraphicsFlags(m_windowedParams, flags & ~kDisplayFullscreen);
    m_fullScreenParams = m_params;
    ApplyGraphicsFlags(m_fullScreenParams, flags | kDisplayFullscreen);
    m_windowedResult = (flags & kDisplayFullscreen) == 0;
}

// Reduces the device's answer to three cases: usable, ready for a reset, or to be waited for.
DeviceStateAnswer GraphicsManager::DeviceState() {
    // Without a device the null device wants its reset only once lost.
    if (m_device == nullptr)
        return IsDeviceLost() ? DeviceStateAnswer::kNeedsReset : DeviceStateAnswer::kOk;
    switch (m_device->TestCooperativeLevel()) {
    case gfx::Result::kOk:
        return DeviceStateAnswer::kOk;
    case gfx::Result::kDeviceNotReset:
        return DeviceStateAnswer::kNeedsReset;
    // Any other result counts as lost, so callers wait and ask again rather than reset.
    default:
        return DeviceStateAnswer::kLost;
    }
}

// Releases the objects that cannot live through a reset, resets until the device accepts, then
// restores them. False means that the parameters were refused or the program is quitting, and in
// both cases the objects stay released.
bool GraphicsManager::ResetDevice(const DeviceParams& params) {
    // Starts the pause over, so the next mode change or toggle waits for that many calls of
    // ProcessDisplayChanges.
    m_countdown = kModeChangeCountdown;
    AcquireDevice();
    // Stands before the loop, so retries do not release again.
    ReleaseForReset();
    for (;;) {
        gfx::Result result = gfx::Result::kOk;
        // Without a device, a refused size is turned into kInvalidCall and so ends the loop as a
        // refusal instead of being retried.
        if (m_device != nullptr)
            result = m_device->Reset(params.present);
        else if (!DeviceReset(int32_t(params.present.backBufferWidth), int32_t(params.present.backBufferHeight)))
            result = gfx::Result::kInvalidCall;
        if (result == gfx::Result::kOk)
            break;
        if (result != gfx::Result::kDeviceLost) {
            // Refused parameters will not pass on a retry: stay lost.
            Trace::Printf(TT_Render, TL_Error, "The device refused its reset");
            MarkLost();
            return false;
        }
        // A quit abandons the retries with the objects still released; the
        // next reset makes them once.
        if (!WaitAndPump(kResetRetryMs))
            return false;
    }
    // Stored only after success, so a refused set does not replace m_params here.
    m_params = params;
    // Cleared before the restore, so code that runs in it and asks sees a device that is no longer
    // lost.
    m_lost.store(false);
    RestoreAfterReset();
    LogAdapterDescription();
    return true;
}

// Repeats the reset until a frame has been presented and the device is still there. It also
// returns on shutdown, on a quit or when ResetDevice fails, and reports none of this, so a caller
// that cares has to ask IsDeviceLost.
void GraphicsManager::ResetWithParams(const DeviceParams& params) {
    for (;;) {
        if (AppShuttingDown())
            return;
        if (!AppActive()) {
            if (!WaitAndPump(kLostPollMs))
                return;
            continue;
        }
        const DeviceStateAnswer state = DeviceState();
        // Only a lost device is waited for. A healthy one is reset as well, because the point is
        // to bring in the new parameters.
        if (state == DeviceStateAnswer::kLost) {
            if (!WaitAndPump(kLostPollMs))
                return;
            continue;
        }
        if (state == DeviceStateAnswer::kOk)
            m_lost.store(false);
        if (!ResetDevice(params))
            return;
        // Presenting a frame is the test of the reset: if the device turns out lost, the loop
        // starts over.
        if (!IsDeviceLost())
            PresentFrame();
        if (!IsDeviceLost())
            return;
    }
}

// True means that recovery was given up, because the program is ending or the reset was refused;
// false means that the device can be used again.
bool GraphicsManager::RecoverLostDevice() {
    // A lost windowed device comes back in full-screen presentation; the
    // next update toggles back.
    bool switched = false;
    if (!IsFullscreen()) {
        m_displayFlags.fetch_or(kDisplayFullscreen);
        // The reset below takes its parameters from m_params, so the changed bit has to reach them
        // first.
        ApplyGraphicsFlags(m_params, DisplayFlags());
        switched = true;
    }
    for (;;) {
        if (AppShuttingDown())
            return true;
        if (!AppActive()) {
            if (!WaitAndPump(kLostPollMs))
                return true;
            continue;
        }
        const DeviceStateAnswer state = DeviceState();
        if (state == DeviceStateAnswer::kOk) {
            m_lost.store(false);
            ReleaseDevice();
            return false;
        }
        if (state == DeviceStateAnswer::kNeedsReset) {
            // ResetDevice takes a reference and writes m_params itself, so it is given a copy.
            const DeviceParams params = m_params;
            if (!ResetDevice(params))
                return true;
            PresentFrame();
            if (IsDeviceLost())
                continue;
            ReleaseDevice();
            // Asked for only once the reset and the present have worked. ProcessDisplayChanges
            // then makes the switch after the countdown that ResetDevice started.
            if (switched)
                m_toggleRequested.store(true);
            return false;
        }
        if (!WaitAndPump(kLostPollMs))
            return true;
    }
}

// The vsync choice is stored in any case. It reaches the device here only when apply is set and
// the display is full screen.
void GraphicsManager::ApplyDisplayMode(bool vsync, bool apply) {
    SetVSync(vsync);
    if (!apply || !IsFullscreen())
        return;
    // The interval changes without a reset.
    AcquireDevice();
    // Brings m_params up to date with the flags before the interval is read from it.
    ApplyGraphicsFlags(m_params, DisplayFlags());
    if (m_device != nullptr)
        m_device->SetPresentInterval(m_params.present.interval);
    ReleaseDevice();
}

// Only records the wish; ProcessDisplayChanges carries it out later. If the settings cannot be
// read, the toggle is requested all the same.
void GraphicsManager::RequestFullScreenToggle() {
    WindowSettings settings;
    if (ReadWindowSettings(settings)) {
        // After the toggle the saved choice is windowed exactly when the
        // display is.
        const bool windowed = IsFullscreen();
        // The value is that of the state to come: in full screen now, windowed is true here, and
        // true is what gets saved. Settings that already agree are not written again.
        if (settings.windowed != windowed) {
            settings.windowed = windowed;
            WriteWindowSettings(settings);
        }
    }
    m_toggleRequested.store(true);
}

// Makes at most one change a call. A pending mode goes first, and a requested toggle waits until
// that mode is dealt with.
void GraphicsManager::ProcessDisplayChanges() {
    if (HasPendingVideoMode()) {
        ApplyPendingMode();
        return;
    }
    if (!m_toggleRequested.load())
        return;
    // The request stays set, so the toggle is tried again once the device is healthy.
    if (IsDeviceLost() || DeviceState() != DeviceStateAnswer::kOk)
        return;
    // With a countdown of 2, this call and the next only count down, to 1 and 0, and the third
    // call toggles.
    if (m_countdown != 0) {
        --m_countdown;
        return;
    }
    ApplyToggle();
}

void GraphicsManager::ApplyToggle() {
    AcquireDevice();
    DeviceParams params;
    if (IsFullscreen()) {
        // The bit changes before the parameters are built, since ApplyGraphicsFlags works from
        // DisplayFlags.
        m_displayFlags.fetch_and(~kDisplayFullscreen);
        params = m_windowedParams;
        ApplyGraphicsFlags(params, DisplayFlags());
        UpdateWindowStyle(m_window, true, AppActive());
        if (m_window != nullptr)
            m_window->SetFullscreen(false);
    } else {
        m_displayFlags.fetch_or(kDisplayFullscreen);
        // A copy, so the stored full-screen set is left as it is for the next toggle.
        params = m_fullScreenParams;
        ApplyGraphicsFlags(params, DisplayFlags());
        if (m_window != nullptr)
            m_window->SetFullscreen(true);
    }
    ResetWithParams(params);
    const DisplayWaitHooks hooks = Hooks();
    if (hooks.resized != nullptr)
        hooks.resized(hooks.context, ClientWidth(), ClientHeight());
    // The style is set from the state reached after the reset, for both directions of the toggle.
    UpdateWindowStyle(m_window, !IsFullscreen(), AppActive());
    ReleaseDevice();
    // Cleared however the reset ended, so a toggle that failed is not tried again on each update.
    m_toggleRequested.store(false);
}

// Held back by the same device checks and countdown as the toggle; until they pass, the mode stays
// pending.
void GraphicsManager::ApplyPendingMode() {
    if (IsDeviceLost() || DeviceState() != DeviceStateAnswer::kOk)
        return;
    if (m_countdown != 0) {
        --m_countdown;
        return;
    }
    // An index outside the list falls back on the default mode. If that is outside too, the
    // request is dropped, or it would block toggles for good.
    int index = m_pendingMode;
    if (index < 0 || index >= VideoModeCount()) {
        index = m_defaultMode;
        if (index < 0 || index >= VideoModeCount()) {
            m_hasPendingMode = false;
            return;
        }
    }
    const VideoMode& mode = m_modes[size_t(index)];
    AcquireDevice();
    // A reference into the stored full-screen set, so the new size also holds for a later switch
    // to full screen, even if the display is windowed now.
    gfx::PresentParams& fullScreen = m_fullScreenParams.present;
    fullScreen.backBufferWidth = uint32_t(mode.width);
    fullScreen.backBufferHeight = uint32_t(mode.height);
    fullScreen.refreshRate = IsFullscreen() ? uint32_t(mode.refresh) : 0;
    // The entries may be fewer than the modes. A mode without one keeps the format and adapter set
    // earlier.
    if (size_t(index) < m_modeEntries.size()) {
        fullScreen.backBufferFormat = m_modeEntries[size_t(index)].mode.format;
        m_fullScreenParams.adapter = m_modeEntries[size_t(index)].adapter;
    }
    DeviceParams params = m_fullScreenParams;
    ApplyGraphicsFlags(params, DisplayFlags());
    SetSizes(mode.width, mode.height);
    if (!IsFullscreen())
        m_params = params;
    ResetWithParams(params);
    // The windowed rectangle keeps its top left corner and takes the mode's size: with left at 100
    // and a width of 1280, right becomes 1380.
    WindowRect& rect = m_windowedParams.rect;
    rect.right = rect.left + mode.width;
    rect.bottom = rect.top + mode.height;
    const DisplayWaitHooks hooks = Hooks();
    if (hooks.resized != nullptr)
        hooks.resized(hooks.context, ClientWidth(), ClientHeight());
    // ApplyGraphicsOptions compares against this index to tell whether a chosen mode is new.
    m_currentMode = index;
    m_hasPendingMode = false;
    ReleaseDevice();
}

// Sorts the options into a stored vsync choice, a toggle request and a pending mode. The latter
// two are carried out by later calls of ProcessDisplayChanges.
void GraphicsManager::ApplyGraphicsOptions(const GraphicsOptions& options) {
    // Compared before the next line stores the new choice; afterwards the two would be equal.
    const bool vsyncDiffers = options.vsync != ((DisplayFlags() & kDisplayVSync) != 0);
    ApplyDisplayMode(options.vsync, false);
    bool applyVsync = vsyncDiffers;
    // The windowed option equal to the full-screen bit asks for a switch,
    // whose reset brings the vsync change along.
    if (options.windowed == IsFullscreen()) {
        RequestFullScreenToggle();
        applyVsync = false;
    }
    // Width, height and refresh must all match, and the first match ends the search. With no
    // match, the mode is left as it is.
    for (int i = 0; i < VideoModeCount(); ++i) {
        const VideoMode& mode = m_modes[size_t(i)];
        if (mode.width == options.width && mode.height == options.height && mode.refresh == options.refresh) {
            if (i != m_currentMode) {
                // The reset for the new mode takes its parameters from the display flags, which
                // already hold the vsync choice, so no separate interval change is needed.
                m_pendingMode = i;
                m_hasPendingMode = true;
                return;
            }
            break;
        }
    }
    if (applyVsync)
        ApplyDisplayMode(options.vsync, true);
}

}  // namespace Yx
