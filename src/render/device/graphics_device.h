// How the graphics manager's device is set up: the parameters it is made and
// reset with, the graphics flags applied to them, the saved window settings
// (clamped before use), the adapter's usable display modes, snapping a size
// to them, the adapter's fitness check, and the factory the application
// chooses the device through. PlanDevice runs every step of creation that
// does not touch a device, so that each choice can be checked on its own.
//
// Threading: the functions are pure but for the window-settings slot and the
// factory, which are set at start-up on the main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/string.h"
#include "platform/gfx/gfx_adapter.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_types.h"

namespace Yx {

enum class DeviceType : uint8_t { kHal, kReference };

// A window's rectangle in screen pixels.
using WindowRect = gfx::Rect;

// Everything a device is made or reset with, copied as a whole.
struct DeviceParams {
    uint32_t adapter = 0;
    DeviceType type = DeviceType::kHal;
    gfx::Format adapterFormat = gfx::Format::kX8R8G8B8;
    uint32_t behaviour = gfx::kCreateHardwareVertexProcessing;
    gfx::PresentParams present;
    WindowRect rect;
};

// Rewrites params from the display flags (before every reset): windowed is
// the inverse of full-screen; vertical sync only in full-screen; the
// reference flag selects the reference type, otherwise the device is made
// multithreaded and pure.
void ApplyGraphicsFlags(DeviceParams& params, uint32_t flags);

// The user's saved window settings. They reach this library through a slot
// the profile fills at start-up; an empty slot means none are saved.
struct WindowSettings {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refresh = 0;
    bool windowed = false;
    bool vsync = true;
};
struct WindowSettingsSlot {
    // False when nothing is saved.
    bool (*read)(void* context, WindowSettings& settings) = nullptr;
    void (*write)(void* context, const WindowSettings& settings) = nullptr;
    void* context = nullptr;
};
// Answers the previous slot.
WindowSettingsSlot SetWindowSettingsSlot(const WindowSettingsSlot& slot);
bool ReadWindowSettings(WindowSettings& settings);
void WriteWindowSettings(const WindowSettings& settings);

inline constexpr int32_t kMinWindowWidth = 640;
inline constexpr int32_t kMinWindowHeight = 480;
inline constexpr int32_t kMaxWindowSide = 16384;
// Saved settings are outside input: sizes within 640x480 .. 16384x16384
// (windowed also within the desktop, when it is known), a refresh rate
// outside 1..1000 becomes 60.
WindowSettings ClampWindowSettings(const WindowSettings& settings, int32_t desktopWidth, int32_t desktopHeight);

// One usable full-screen mode.
struct DisplayModeEntry {
    String name;  // "%dx%d %d Hz"
    uint32_t adapter = 0;
    uint32_t modeIndex = 0;  // in the adapter's own enumeration
    gfx::DisplayMode mode;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refresh = 0;
};

struct DisplayModeList {
    std::vector<DisplayModeEntry> entries;
    // The mode of the requested size at the desktop frequency (else the
    // current one) and the adapter's current display mode; -1 for none.
    int chosen = -1;
    int current = -1;
};

// The adapter's X8R8G8B8 modes of at least 640x480, each differing from
// the previous usable one (enumeration order kept).
DisplayModeList BuildDisplayModeList(const gfx::Adapter& adapter, uint32_t ordinal, uint32_t width, uint32_t height,
                                     uint32_t desktopRefresh);

// Replaces width and height by the adapter's X8R8G8B8 mode nearest in both
// sides (on ties the later mode); nothing when the adapter has no modes.
void SnapToAdapterMode(const gfx::Adapter& adapter, uint32_t ordinal, int32_t& width, int32_t& height);

// Whether adapter 0 can run the renderer: shader model 3 for both stages,
// independent write masks, two-sided stencil, and cube render targets of
// A8R8G8B8 on an X8R8G8B8 display.
bool CheckAdapterCapabilities(const gfx::Adapter& adapter);

// What device creation decides before it makes the device.
struct DevicePlan {
    DeviceParams current;
    DeviceParams windowed;
    DeviceParams fullScreen;
    DisplayModeList modes;
    uint32_t flags = 0;  // the display flags, full-screen kept current
    int32_t width = 0;   // the working back-buffer size
    int32_t height = 0;
    bool windowedResult = false;
};

// The desktop: its mode and the window's current origin.
struct DesktopInfo {
    int32_t width = 1280;
    int32_t height = 720;
    int32_t refresh = 60;
    int32_t windowLeft = 0;
    int32_t windowTop = 0;
};

// Device creation's decisions from the display flags, the requested size,
// the saved settings (null: none; clamped here) and the desktop.
DevicePlan PlanDevice(const gfx::Adapter& adapter, uint32_t flags, int32_t requestedWidth, int32_t requestedHeight,
                      const WindowSettings* saved, const DesktopInfo& desktop);

// Makes the device; the application chooses one at start-up: "validating"
// (tests and headless runs, no pixels) or "opengl" (the validating device
// in front of the OpenGL backend).
struct DeviceFactory {
    const char* name = "";
    // Null when the device cannot be made (logged).
    std::unique_ptr<gfx::Device> (*create)(const gfx::Adapter& adapter, const DeviceParams& params) = nullptr;
    // The adapter the factory's devices run on (describes modes and caps).
    const gfx::Adapter* (*adapter)() = nullptr;
};
DeviceFactory ValidatingDeviceFactory();
DeviceFactory OpenGlDeviceFactory();
// By setting name; null for an unknown name.
bool DeviceFactoryByName(const char* name, DeviceFactory& factory);
// The factory GraphicsManager::Create uses when no device is handed in
// (none set: the manager has no device). Answers the previous one.
DeviceFactory SetDeviceFactory(const DeviceFactory& factory);
DeviceFactory CurrentDeviceFactory();

}  // namespace Yx
