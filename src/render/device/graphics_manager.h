// The graphics manager: the device made for the application window, its
// sizes and display flags, the frame steps, fonts and the debug-text writer,
// the video-mode list, and the main thread's message pump for waits.
//
// One manager per process (Create / Destroy on the main thread). The device
// itself is behind the virtual operations; NullGraphicsManager is the one
// that exists so far (draws nothing, counts presents, is never lost).
//
// Threading: the device belongs to the render thread while one runs (see
// DeviceOwnership); sizes, flags and counters may be read from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/string.h"
#include "core/trace.h"
#include "platform/window/window_event.h"
#include "render/device/device_ownership.h"
#include "render/device/font.h"
#include "render/device/texture.h"

namespace Yx {

class AppWindow;

// Told around a device reset: OnDeviceLost before the device is reset (the
// device objects of the default pool go), OnDeviceReset once it is usable
// again. Called with the device held, in registration order.
class DeviceResetListener {
public:
    virtual ~DeviceResetListener() = default;
    virtual void OnDeviceLost() = 0;
    virtual void OnDeviceReset() = 0;
};

// The process's listeners (registered at start-up by the owners of device
// objects above the graphics layer: the render targets, the user
// interface's kit, the video player). Any thread; a listener removes itself
// before it goes.
void AddDeviceResetListener(DeviceResetListener* listener);
void RemoveDeviceResetListener(DeviceResetListener* listener);

// Display flags.
inline constexpr uint32_t kDisplayVSync = 0x1;
inline constexpr uint32_t kDisplayFullscreen = 0x4;
inline constexpr uint32_t kDisplayOptimisedShaders = 0x40;
inline constexpr uint32_t kDisplaySsaa2x = 0x80;
inline constexpr uint32_t kDisplaySsaa4x = 0x100;

// A back buffer is at most this wide or high (sizes are 16-bit).
inline constexpr int32_t kMaxBackBufferSize = 0xFFFF;
// Fonts are sized for a screen this many lines high.
inline constexpr int32_t kFontReferenceHeight = 720;
// The pen's step for debug text without a font.
inline constexpr int32_t kDebugTextLineHeight = 16;

struct VideoMode {
    String name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refresh = 0;
};

// Where the pump hands each window event (the application's window
// procedure). Answers false when the event ends the pump (a quit).
struct WindowEventSink {
    bool (*handle)(void* context, const WindowEvent& event) = nullptr;
    void* context = nullptr;
};

// The two forms of the pump.
enum class PumpForm : uint8_t {
    // Stands aside while a frame runs from inside the window's event handling.
    kStandAsideInWindowFrame,
    // Stands aside while the manager's pump switch is off.
    kStandAsideWhenDisabled,
};

// One line drawn by the debug-text writer in the current frame.
struct DebugTextLine {
    String text;
    const Font* font = nullptr;
    uint32_t colour = 0;
    float x = 0.0f;
    float y = 0.0f;
};

class GraphicsManager {
public:
    // Makes the process's manager for the window (null: headless, no
    // window). width and height are the wish on entry and the back-buffer
    // size on return: the window's client size when there is a window, else
    // the wish, each kept within 1..kMaxBackBufferSize. Null (logged) when a
    // manager exists already.
    static GraphicsManager* Create(int32_t& width, int32_t& height, uint32_t displayFlags, AppWindow* window);
    static void Destroy();
    static GraphicsManager* Get();
    // Whether the adapter can run the renderer's shaders.
    static bool CheckShaderModel3();
    // The current manager's back-buffer size; 0 without one.
    static uint16_t GetBackBufferWidth();
    static uint16_t GetBackBufferHeight();

    // Answers the previous sink.
    static WindowEventSink SetWindowEventSink(const WindowEventSink& sink);

    virtual ~GraphicsManager();
    GraphicsManager(const GraphicsManager&) = delete;
    GraphicsManager& operator=(const GraphicsManager&) = delete;

    // On the main thread only (elsewhere nothing happens): hands every
    // waiting window event to the sink until the queue is empty or the sink
    // ends the pump, then, when the device was lost, waits for it and resets
    // it. The form says when to stand aside and do nothing.
    void PumpMessages(PumpForm form);
    // Set while a frame runs from inside the window's event handling.
    void SetInWindowFrame(bool inFrame) { m_inWindowFrame.store(inFrame); }
    // The pump switch of kStandAsideWhenDisabled.
    void SetPumpEnabled(bool enabled) { m_pumpEnabled.store(enabled); }
    bool IsPumpEnabled() const { return m_pumpEnabled.load(); }

    // The step before each frame is built.
    void BeginFrameStep();
    bool IsDeviceLost() const { return m_lost.load(); }
    // Resets a lost device; run with the device taken.
    void HandleLostDevice();
    // Presents the last frame once more (around activation changes).
    void PresentOnce();
    void UpdateWindowStyle(AppWindow* window, bool windowed, bool active);
    // Width / height >= 1.4.
    bool IsWidescreen() const;
    // Records a toggle for the frame loop to apply; TakeFullscreenToggle
    // answers it once.
    void RequestFullscreenToggle(bool fullscreen);
    bool TakeFullscreenToggle(bool& fullscreen);
    void SetVSync(bool on);
    uint32_t DisplayFlags() const { return m_displayFlags.load(); }
    bool IsFullscreen() const { return (DisplayFlags() & kDisplayFullscreen) != 0; }
    // 1, 2 or 4 (0x80 wins over 0x100).
    int SupersamplingFactor() const;

    int VideoModeCount() const;
    // Null outside the list.
    const VideoMode* VideoModeAt(int index) const;
    int CurrentVideoMode() const { return m_currentMode; }
    int DefaultVideoMode() const { return m_defaultMode; }
    int PendingVideoMode() const { return m_pendingMode; }
    // False outside the list. The mode waits until the frame loop takes it.
    bool SetPendingVideoMode(int index);
    bool HasPendingVideoMode() const { return m_hasPendingMode; }
    // The pending mode, once: false when none waits.
    bool TakePendingVideoMode(int& index);

    uint16_t BackBufferWidth() const { return m_backWidth.load(); }
    uint16_t BackBufferHeight() const { return m_backHeight.load(); }
    int32_t ClientWidth() const { return m_clientWidth.load(); }
    int32_t ClientHeight() const { return m_clientHeight.load(); }
    // The render target is the back buffer times the supersampling factor.
    int32_t RenderTargetWidth() const;
    int32_t RenderTargetHeight() const;
    // A new client size (the window was resized): under the device.
    void Resize(int32_t width, int32_t height);

    // A font for a 720-line screen scaled to the back buffer's height; the
    // manager keeps it until ReleaseFont or its end. Null for an empty name.
    Font* CreateFont(const char* nameOrFile, int32_t sizeFor720);
    void ReleaseFont(Font* font);
    int FontCount() const;

    // Begins a frame on the device; false when it cannot be drawn (lost).
    bool BeginFrame();
    void EndFrame();
    // Presents the frame.
    void SwapBuffers();
    uint64_t PresentCount() const { return m_presents.load(); }
    uint64_t FrameCount() const { return m_frames.load(); }

    // Draws one line of debug text (DebugText::Print calls it).
    void DrawDebugText(const Font* font, uint32_t colour, float x, float y, const char* text);
    // The debug text of the frame being built (cleared by BeginFrame).
    std::vector<DebugTextLine> DebugTextLines() const;

    DeviceOwnership& Ownership() { return GraphicsDeviceOwnership(); }

    // ---- Textures.
    // A 2-D texture or render target of width x height (1..16384) in format
    // (kTEXFMT_8888 or kTEXFMT_A8; others are not made yet) with mipCount
    // levels (level 0 is kept) and flags (kTextureFlag*), its device objects
    // made at once; memory tag kMEMTAG_RenderTarget for targets,
    // kMEMTAG_Texture otherwise. Null when refused or memory runs out.
    // Borrow the device around the call.
    Texture* CreateTexture(uint32_t format, uint32_t width, uint32_t height, uint32_t mipCount, uint32_t flags);
    // Queues *texture (made by CreateTexture) for destruction and clears the
    // caller's pointer; null is ignored. Any thread.
    void ReleaseTexture(Texture** texture);
    // Destroys every texture queued for release (the frame step does, and
    // the manager's end). Answers how many.
    uint32_t FlushDeferredReleases();
    uint32_t PendingTextureReleases() const;
    // Shown where a replaced image has no texture of its own; the null
    // reference until the default resources are made.
    const TextureRef& DefaultTexture() const { return m_defaultTexture; }
    void SetDefaultTexture(const TextureRef& texture) { m_defaultTexture = texture; }

    // Seconds since the manager started, as the presentation's fades read
    // it (the Game world never does); whatever the frame clock last set.
    float GetElapsedSeconds() const { return m_elapsedSeconds; }
    void SetElapsedSeconds(float seconds) { m_elapsedSeconds = seconds; }

protected:
    GraphicsManager(int32_t width, int32_t height, uint32_t displayFlags, AppWindow* window);

    // The device: the null one draws nothing and is never lost.
    virtual bool DeviceBeginFrame() = 0;
    virtual void DeviceEndFrame() = 0;
    virtual bool DevicePresent() = 0;
    // Answers whether the device is usable again.
    virtual bool DeviceReset(int32_t width, int32_t height) = 0;
    virtual void DeviceDrawText(const DebugTextLine& line) = 0;

    void MarkLost() { m_lost.store(true); }

private:
    void SetSizes(int32_t width, int32_t height);

    AppWindow* m_window;
    std::atomic<uint32_t> m_displayFlags;
    std::atomic<uint16_t> m_backWidth{0};
    std::atomic<uint16_t> m_backHeight{0};
    std::atomic<int32_t> m_clientWidth{0};
    std::atomic<int32_t> m_clientHeight{0};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_inWindowFrame{false};
    std::atomic<bool> m_pumpEnabled{true};
    std::atomic<bool> m_toggleRequested{false};
    std::atomic<bool> m_toggleFullscreen{false};
    std::atomic<uint64_t> m_presents{0};
    std::atomic<uint64_t> m_frames{0};

    std::vector<VideoMode> m_modes;
    int m_currentMode = 0;
    int m_defaultMode = 0;
    int m_pendingMode = 0;
    bool m_hasPendingMode = false;
    float m_elapsedSeconds = 0.0f;

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Font>> m_fonts;
    std::vector<DebugTextLine> m_debugText;
    std::vector<Texture*> m_releaseQueue;
    TextureRef m_defaultTexture;
};

// The device for headless runs: every frame step succeeds, presents are
// counted, nothing is drawn, and the device is never lost.
class NullGraphicsManager : public GraphicsManager {
public:
    NullGraphicsManager(int32_t width, int32_t height, uint32_t displayFlags, AppWindow* window)
        : GraphicsManager(width, height, displayFlags, window) {}

protected:
    bool DeviceBeginFrame() override { return true; }
    void DeviceEndFrame() override {}
    bool DevicePresent() override { return true; }
    bool DeviceReset(int32_t, int32_t) override { return true; }
    void DeviceDrawText(const DebugTextLine&) override {}
};

// The debug-text record: a font, a colour and a pen position. Print draws one
// formatted line at the pen through the current manager (nothing without
// one) and moves the pen down by the font's height.
struct DebugText {
    const Font* font = nullptr;
    uint32_t colour = 0xFFFFFFFF;
    float x = 0.0f;
    float y = 0.0f;

    void Print(const char* format, ...) YX_PRINTF_FORMAT(2, 3);
};

}  // namespace Yx
