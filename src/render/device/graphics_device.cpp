/*
 * Turns start flags, saved window settings and the adapter's display modes into a DevicePlan, and
 * holds two process-wide hooks: the settings slot and the device factory. PlanDevice clamps the
 * saved settings, snaps sizes to listed modes, builds the mode list and derives a full-screen and
 * a windowed parameter set from one working set. A factory pairs a function that makes the device
 * with one that supplies the adapter to plan against. One mutex guards both hooks and is held just
 * long enough to copy or swap them.
 */
#include "render/device/graphics_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/validating_device.h"
#include "platform/window/app_window.h"
#include "render/device/graphics_manager.h"

namespace Yx {

namespace {

std::mutex g_setupMutex;
WindowSettingsSlot g_settingsSlot;
DeviceFactory g_factory;

// Modes are counted and enumerated with this one format, so an index below ModeCount means the
// same mode in EnumMode.
constexpr gfx::Format kDisplayFormat = gfx::Format::kX8R8G8B8;

}  // namespace

// The windowed state and interval are overwritten, but behaviour bits are only added and the type
// is only ever switched to reference. Applying it again with other flags does not undo those two.
void ApplyGraphicsFlags(DeviceParams& params, uint32_t flags) {
    const bool fullScreen = (flags & kDisplayFullscreen) != 0;
    params.present.windowed = !fullScreen;
    // Vertical sync counts in full screen only; a window presents immediately whatever the flag
    // says.
    params.present.interval =
        ((flags & kDisplayVSync) != 0 && fullScreen) ? gfx::PresentInterval::kOne : gfx::PresentInterval::kImmediate;
    if ((flags & kDisplayReferenceDevice) != 0)
        params.type = DeviceType::kReference;
    else
        params.behaviour |= gfx::kCreateMultithreaded | gfx::kCreatePureDevice;
}

// Answers the previous slot, so a caller can put it back later.
WindowSettingsSlot SetWindowSettingsSlot(const WindowSettingsSlot& slot) {
    std::lock_guard<std::mutex> lock(g_setupMutex);
    WindowSettingsSlot previous = g_settingsSlot;
    g_settingsSlot = slot;
    return previous;
}

// The slot is copied under the lock and called outside it, so a reader may itself change the slot
// without a deadlock. False means no reader is set or the reader failed.
bool ReadWindowSettings(WindowSettings& settings) {
    WindowSettingsSlot slot;
    {
        std::lock_guard<std::mutex> lock(g_setupMutex);
        slot = g_settingsSlot;
    }
    return slot.read != nullptr && slot.read(slot.context, settings);
}

void WriteWindowSettings(const WindowSettings& settings) {
    WindowSettingsSlot slot;
    {
        std::lock_guard<std::mutex> lock(g_setupMutex);
        slot = g_settingsSlot;
    }
    if (slot.write != nullptr)
        slot.write(slot.context, settings);
}

WindowSettings ClampWindowSettings(const WindowSettings& settings, int32_t desktopWidth, int32_t desktopHeight) {
    WindowSettings out = settings;
    int32_t maxWidth = kMaxWindowSide;
    int32_t maxHeight = kMaxWindowSide;
    // The desktop limits windows only. A desktop below the minimum on either side is ignored,
    // because std::clamp needs its lower bound not to exceed the upper one.
    if (settings.windowed && desktopWidth >= kMinWindowWidth && desktopHeight >= kMinWindowHeight) {
        maxWidth = std::min(maxWidth, desktopWidth);
        maxHeight = std::min(maxHeight, desktopHeight);
    }
    out.width = std::clamp(settings.width, kMinWindowWidth, maxWidth);
    out.height = std::clamp(settings.height, kMinWindowHeight, maxHeight);
    // An out-of-range rate is replaced, not moved to the nearest limit: 0 and 1001 both become 60,
    // while 144 stays.
    if (settings.refresh < 1 || settings.refresh > 1000)
        out.refresh = 60;
    return out;
}

// Lists the usable modes in the adapter's order and marks two of them: chosen matches the
// requested size at the desktop's refresh rate, current is the mode now shown. Without a match
// chosen falls back to current, and it stays negative when that was not found either.
DisplayModeList BuildDisplayModeList(const gfx::Adapter& adapter, uint32_t ordinal, uint32_t width, uint32_t height,
                                     uint32_t desktopRefresh) {
    DisplayModeList list;
    gfx::DisplayMode current;
    const bool hasCurrent = adapter.CurrentDisplayMode(ordinal, &current);
    const uint32_t count = adapter.ModeCount(ordinal, kDisplayFormat);
    bool havePrevious = false;
    gfx::DisplayMode previous;
    for (uint32_t i = 0; i < count; ++i) {
        gfx::DisplayMode mode;
        if (!adapter.EnumMode(ordinal, kDisplayFormat, i, &mode))
            continue;
        if (mode.width < uint32_t(kMinWindowWidth) || mode.height < uint32_t(kMinWindowHeight))
            continue;
        // Compares with the last kept mode only, so repeats are dropped when they follow each
        // other; a repeat further on gets its own entry.
        if (havePrevious && mode.width == previous.width && mode.height == previous.height &&
            mode.refreshRate == previous.refreshRate)
            continue;
        havePrevious = true;
        previous = mode;
        // The position in this list, which differs from the adapter's index once a mode is
        // skipped. If modes 0 and 1 are too small, mode 2 gets index 0 here and keeps modeIndex 2.
        const int index = int(list.entries.size());
        if (mode.width == width && mode.height == height && mode.refreshRate == desktopRefresh)
            list.chosen = index;
        if (hasCurrent && mode.width == current.width && mode.height == current.height &&
            mode.refreshRate == current.refreshRate)
            list.current = index;
        DisplayModeEntry entry;
        entry.name = String::Format("%dx%d %d Hz", int(mode.width), int(mode.height), int(mode.refreshRate));
        entry.adapter = ordinal;
        entry.modeIndex = i;
        entry.mode = mode;
        entry.width = mode.width;
        entry.height = mode.height;
        entry.refresh = mode.refreshRate;
        list.entries.push_back(std::move(entry));
    }
    if (list.chosen < 0)
        list.chosen = list.current;
    return list;
}

// Replaces the size with a listed mode, or leaves it alone when no mode can be read. The first
// mode is taken, and a later one replaces it only if it is at least as near in both width and
// height. The order therefore matters: for 1000 x 1000, a first mode of 1000 x 500 is kept over a
// later 1100 x 1000, whose width is farther off.
void SnapToAdapterMode(const gfx::Adapter& adapter, uint32_t ordinal, int32_t& width, int32_t& height) {
    const uint32_t count = adapter.ModeCount(ordinal, kDisplayFormat);
    bool found = false;
    int64_t bestWidth = 0;
    int64_t bestHeight = 0;
    for (uint32_t i = 0; i < count; ++i) {
        gfx::DisplayMode mode;
        if (!adapter.EnumMode(ordinal, kDisplayFormat, i, &mode))
            continue;
        // Widened to 64 bits because subtracting a larger signed width from an unsigned one would
        // wrap round.
        const int64_t dw = std::llabs(int64_t(mode.width) - width);
        const int64_t dh = std::llabs(int64_t(mode.height) - height);
        if (!found || (dw <= std::llabs(bestWidth - width) && dh <= std::llabs(bestHeight - height))) {
            found = true;
            bestWidth = mode.width;
            bestHeight = mode.height;
        }
    }
    if (found) {
        width = int32_t(bestWidth);
        height = int32_t(bestHeight);
    }
}

// Every requirement must hold on adapter 0: vertex and pixel shaders of major version 3 or more,
// independent write masks, two-sided stencil, and cube textures usable as render targets in
// A8R8G8B8. The minor shader versions are passed but play no part.
bool CheckAdapterCapabilities(const gfx::Adapter& adapter) {
    gfx::AdapterCaps caps;
    if (!adapter.GetCaps(0, &caps))
        return false;
    auto atLeast3 = [](uint8_t major, uint8_t) { return major >= 3; };
    return atLeast3(caps.vertexShaderMajor, caps.vertexShaderMinor) &&
           atLeast3(caps.pixelShaderMajor, caps.pixelShaderMinor) && caps.independentWriteMasks &&
           caps.twoSidedStencil &&
           adapter.CheckDeviceFormat(0, kDisplayFormat, gfx::kUsageRenderTarget, gfx::ResourceKind::kCubeTexture,
                                     gfx::Format::kA8R8G8B8);
}

// Creates no device; it only fills in the plan. flags, requestedWidth and requestedHeight are
// by-value copies that change on the way, so the order of the steps matters. A null saved means
// the desktop's size and the caller's flags decide.
DevicePlan PlanDevice(const gfx::Adapter& adapter, uint32_t flags, int32_t requestedWidth, int32_t requestedHeight,
                      const WindowSettings* saved, const DesktopInfo& desktop) {
    DevicePlan plan;
    int32_t refresh = 60;
    bool windowed = (flags & kDisplayFullscreen) == 0;
    int32_t width = desktop.width;
    int32_t height = desktop.height;
    if (saved != nullptr) {
        const WindowSettings clamped = ClampWindowSettings(*saved, desktop.width, desktop.height);
        width = clamped.width;
        height = clamped.height;
        refresh = clamped.refresh;
        windowed = clamped.windowed;
        // A saved choice may turn vertical sync off, never on.
        if (!clamped.vsync)
            flags &= ~kDisplayVSync;
    }
    // Without listed modes nothing snaps a full-screen size: the desktop's is
    // the one size the display is known to show (a saved 100,000 x 100,000
    // would otherwise plan gigabyte targets).
    if (!windowed && adapter.ModeCount(0, kDisplayFormat) == 0 && desktop.width >= kMinWindowWidth &&
        desktop.height >= kMinWindowHeight) {
        width = std::min(width, desktop.width);
        height = std::min(height, desktop.height);
    }
    DeviceParams& current = plan.current;
    // flags still carry the caller's full-screen bit here. The saved windowed choice is held in
    // the local variable and reaches flags only at the end.
    current.present.refreshRate = (flags & kDisplayFullscreen) != 0 ? uint32_t(refresh) : 0;

    SnapToAdapterMode(adapter, 0, width, height);
    // The requested size serves only to pick the chosen entry of the mode list. That lookup needs
    // an exact match, hence the snap first.
    SnapToAdapterMode(adapter, 0, requestedWidth, requestedHeight);
    current.present.backBufferWidth = uint32_t(width);
    current.present.backBufferHeight = uint32_t(height);
    ApplyGraphicsFlags(current, flags);
    // Must follow ApplyGraphicsFlags, which may change the type, and come before the copies below,
    // which inherit the result. Software and hardware vertex processing exclude each other, so one
    // bit is cleared as the other is set.
    if (current.type != DeviceType::kHal)
        current.behaviour = (current.behaviour & ~gfx::kCreateHardwareVertexProcessing) |
                            gfx::kCreateSoftwareVertexProcessing;

    // Negative values become 0 before the cast; -1 would otherwise turn into 4294967295.
    plan.modes = BuildDisplayModeList(adapter, 0, uint32_t(std::max(requestedWidth, 0)),
                                      uint32_t(std::max(requestedHeight, 0)), uint32_t(std::max(desktop.refresh, 0)));

    // A working set that is already full screen is copied as it stands, with its refresh rate. One
    // made from a windowed set gets rate 0.
    plan.fullScreen = current;
    if (current.present.windowed) {
        plan.fullScreen.present.windowed = false;
        plan.fullScreen.present.refreshRate = 0;
    }

    // The windowed set: the window layer gives the client area the working
    // size, so the set names it.
    plan.windowed = current;
    gfx::PresentParams& present = plan.windowed.present;
    gfx::DisplayMode mode;
    // A window shares the desktop, so its back buffer takes the format of the current mode, with
    // the display format as fallback.
    present.backBufferFormat = adapter.CurrentDisplayMode(0, &mode) ? mode.format : kDisplayFormat;
    present.backBufferCount = 1;
    present.swapEffect = gfx::SwapEffect::kDiscard;
    present.windowed = true;
    present.refreshRate = 0;
    present.interval = gfx::PresentInterval::kImmediate;
    WindowRect& rect = plan.windowed.rect;
    // A window position left of or above the origin is moved to 0 before the size is added:
    // windowLeft -8 with width 1280 gives left 0 and right 1280.
    rect.left = std::max(desktop.windowLeft, 0);
    rect.top = std::max(desktop.windowTop, 0);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;

    // The final choice, which follows the saved settings when there are any. plan.flags is brought
    // into line with it below, so it can differ from the flags passed in.
    plan.windowedResult = windowed;
    if (windowed) {
        flags &= ~kDisplayFullscreen;
        ApplyGraphicsFlags(plan.windowed, flags);
    } else {
        flags |= kDisplayFullscreen;
    }
    plan.flags = flags;
    plan.width = width;
    plan.height = height;
    return plan;
}

namespace {

const gfx::Adapter* DefaultAdapter() {
    // One adapter for the whole run, made at the first call, so the pointer stays valid for later
    // callers.
    static const gfx::Adapter adapter;
    return &adapter;
}

// Any result other than kOk becomes null, so the caller does not learn the reason from here.
std::unique_ptr<gfx::Device> MakeValidating(const gfx::Adapter& adapter, const DeviceParams& params) {
    std::unique_ptr<gfx::Device> device;
    if (gfx::CreateDevice(adapter, params.adapter, params.present, params.behaviour, &device) != gfx::Result::kOk)
        return nullptr;
    return device;
}

// The display's modes as the window layer lists them, its desktop mode as
// the current one.
const gfx::Adapter* WindowLayerAdapter() {
    // The lambda runs once, at the first call. The modes are a snapshot: a display change after
    // that does not show up in this adapter.
    static const gfx::Adapter adapter = [] {
        gfx::AdapterDescription description;
        DisplayModeInfo desktop;
        DesktopDisplayMode(desktop);
        description.currentMode = {uint32_t(desktop.width), uint32_t(desktop.height), uint32_t(desktop.refresh),
                                   kDisplayFormat};
        // Emptied first so that the list holds just what the window layer reports.
        description.modes.Clear();
        for (const DisplayModeInfo& mode : DisplayModes())
            description.modes.PushBack(
                {uint32_t(mode.width), uint32_t(mode.height), uint32_t(mode.refresh), kDisplayFormat});
        return gfx::Adapter(description);
    }();
    return &adapter;
}

// The adapter is ignored; the present parameters are all that reaches the OpenGL device.
std::unique_ptr<gfx::Device> MakeOpenGl(const gfx::Adapter&, const DeviceParams& params) {
    return gfx::CreateCheckedGlDevice(params.present);
}

}  // namespace

DeviceFactory ValidatingDeviceFactory() { return {"validating", &MakeValidating, &DefaultAdapter}; }

DeviceFactory OpenGlDeviceFactory() { return {"opengl", &MakeOpenGl, &WindowLayerAdapter}; }

// The name must match exactly, including case. On false, factory is left untouched.
bool DeviceFactoryByName(const char* name, DeviceFactory& factory) {
    if (name == nullptr)
        return false;
    for (const DeviceFactory& known : {ValidatingDeviceFactory(), OpenGlDeviceFactory()}) {
        if (std::strcmp(known.name, name) == 0) {
            factory = known;
            return true;
        }
    }
    return false;
}

// Swaps under the lock and answers the previous factory, so a caller can restore it.
DeviceFactory SetDeviceFactory(const DeviceFactory& factory) {
    std::lock_guard<std::mutex> lock(g_setupMutex);
    DeviceFactory previous = g_factory;
    g_factory = factory;
    return previous;
}
YX_SEAM("SetWindowSettingsSlot.read", "render/device", g_settingsSlot.read != nullptr);
YX_SEAM("SetWindowSettingsSlot.write", "render/device", g_settingsSlot.write != nullptr);
YX_OPTIONAL_SEAM("SetDeviceFactory", "render/device", g_factory.create != nullptr);

// Answers a copy, so a later SetDeviceFactory does not change what the caller holds.
DeviceFactory CurrentDeviceFactory() {
    std::lock_guard<std::mutex> lock(g_setupMutex);
    return g_factory;
}

}  // namespace Yx
