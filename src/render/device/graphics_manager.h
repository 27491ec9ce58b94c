// The graphics manager: the device made for the application window, its
// sizes and display flags, the frame steps, fonts and the debug-text writer,
// the video-mode list, and the main thread's message pump for waits; and the
// device resources it keeps: vertex and index buffers with their release
// lists, the shared vertex declarations, the texture registry and the
// render-memory pool (graphics_manager_buffers.cpp,
// graphics_manager_textures.cpp).
//
// One manager per process (Create / Destroy on the main thread). The
// device is the one handed to Create (the caller owns it and destroys it
// after the manager) or the one the chosen factory makes (the manager owns
// it); without one nothing is drawn and no device object is made.
//
// Threading: the device belongs to the render thread while one runs (see
// DeviceOwnership); sizes, flags and counters may be read from any thread.
// Buffer records are made and released on any thread: each list operation
// runs under a leaf lock of the manager, under which no device call is made.
// Device objects are made, flushed and reset on the device's thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "core/trace.h"
#include "platform/os/os_thread.h"
#include "platform/window/window_event.h"
#include "render/device/device_ownership.h"
#include "render/device/font.h"
#include "render/device/graphics_device.h"
#include "render/device/texture.h"

namespace Yx {

class AppWindow;
class BinaryStream;
class FontManager;
class IndexBufferRecord;
class Material;
class Mesh;
class OsSemaphore;
class RenderContext;
class RenderPool;
class ShaderLibrary;
class ShaderProgramTable;
class Texture;
class TextureRegistry;
class VertexBufferRecord;
class VertexDeclarationRecord;
struct IndexDescription;
struct VertexDescription;
struct VertexFormat;

namespace gfx {
class Device;
class FontAtlas;
}  // namespace gfx

// The resource types whose objects are built and destroyed on the thread
// that holds the device: textures, and those of the types meshes and the
// terrain's render data registered by name (they live above this library).
// Every type registered with the bound-thread flag and device objects must be
// listed: a type bound to no thread is never built, and a blocking load of it
// waits for ever. Answers how many it put in out.
inline constexpr uint32_t kMaxDeviceBoundTypes = 5;
uint32_t DeviceBoundResourceTypes(Rs_Descriptor* out[kMaxDeviceBoundTypes]);

// The device thread's id when no thread is it.
inline constexpr OsThreadId kNoDeviceThread = ~OsThreadId(0);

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
inline constexpr uint32_t kDisplayReferenceDevice = 0x2;
inline constexpr uint32_t kDisplayFullscreen = 0x4;
// The device alone: no back-buffer target, fonts, default resources or
// adapter description.
inline constexpr uint32_t kDisplayDeviceOnly = 0x8;
// A depth-stencil target of the back buffer's size beside it.
inline constexpr uint32_t kDisplayDepthTarget = 0x40;
inline constexpr uint32_t kDisplaySsaa2x = 0x80;
inline constexpr uint32_t kDisplaySsaa4x = 0x100;

// A back buffer is at most this wide or high (sizes are 16-bit).
inline constexpr int32_t kMaxBackBufferSize = 0xFFFF;
// Fonts are sized for a screen this many lines high.
inline constexpr int32_t kFontReferenceHeight = 720;
// The pen's step for debug text without a font.
inline constexpr int32_t kDebugTextLineHeight = 16;
// Screen fonts are at most this many pixels high.
inline constexpr int32_t kMaxFontPixels = 512;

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

// What the waits of display changes and recovery ask of the application
// (a seam: the application fills it while it runs, YxApp::Run; tests fill
// the sleep so as not to sleep). Defaults: active, not shutting down, a real
// sleep, no resize hook.
struct DisplayWaitHooks {
    bool (*isActive)(void* context) = nullptr;
    bool (*isShuttingDown)(void* context) = nullptr;
    void (*sleep)(void* context, uint32_t milliseconds) = nullptr;
    // The client area changed (after a toggle or mode change).
    void (*resized)(void* context, int32_t width, int32_t height) = nullptr;
    void* context = nullptr;
};

// The graphics options of the options screen as display changes read them.
struct GraphicsOptions {
    bool vsync = true;
    bool windowed = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refresh = 0;
};

// How the device answers whether it can be used.
enum class DeviceStateAnswer : uint8_t { kOk, kNeedsReset, kLost };

// Updates after a reset before a display change may run.
inline constexpr int32_t kModeChangeCountdown = 20;

class GraphicsManager {
public:
    // Makes the process's manager for the window (null: headless, no
    // window). width and height are the wish on entry and the back-buffer
    // size on return: the window's client size when there is a window, else
    // the wish, each kept within 1..kMaxBackBufferSize. Null (logged) when a
    // manager exists already.
    // device: the device resources are made on (may be null; the caller
    // destroys it after the manager).
    static GraphicsManager* Create(int32_t& width, int32_t& height, uint32_t displayFlags, AppWindow* window,
                                   gfx::Device* device = nullptr);
    static void Destroy();
    static GraphicsManager* Get();
    // Whether the adapter of factory can run the renderer (true without
    // one). A failure shows "Video Card Below Minimum Requirements" through the
    // message box.
    static bool CheckShaderModel3(const DeviceFactory& factory);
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

    // The step before each frame is built: resets a lost device, then one
    // FlushFrameReleases.
    void BeginFrameStep();
    bool IsDeviceLost() const { return m_lost.load(); }
    // Brings a lost device back (RecoverLostDevice) with the device
    // borrowed for the call.
    void HandleLostDevice();
    // Window activation: asks for the last frame to be presented again. It
    // only sets the repaint request, which the device's user serves at its
    // next present: the main thread may not own the device.
    void PresentOnce() { RequestRepaint(); }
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
    // The render target is the back buffer with supersampling: twice as wide
    // at 2x, twice as wide and high at 4x.
    int32_t RenderTargetWidth() const;
    int32_t RenderTargetHeight() const;
    // A new client size (the window was resized): under the device.
    void Resize(int32_t width, int32_t height);

    // A font of face fontIndex (0 "arial", 1 "silkscreen") and weight
    // (kFontWeightBold or normal) found by name. Unless absolute, size is
    // for a 720-line screen: scaled by the back buffer's height / 720 (in
    // single precision, truncated); the pixel size is held to
    // 1..kMaxFontPixels. Null without a font manager (kDisplayDeviceOnly),
    // for an empty name, or when the font cannot be made. The caller gives
    // it back with ReleaseFont; the manager deletes the ones left at its end.
    Font* CreateFont(int32_t size, const char* name, uint32_t fontIndex, int32_t weight, bool absolute);
    // The face-0, normal-weight font of a 720-line size.
    Font* CreateFont(const char* name, int32_t sizeFor720) { return CreateFont(sizeFor720, name, 0, 0, false); }
    // Nothing for null; the pointer is cleared.
    void ReleaseFont(Font*& font);
    int FontCount() const;
    // The first font of the list made under name, or null.
    const Font* FindFont(const char* name) const;
    // The rectangle of count bytes of text (count < 0: all) from inRect
    // (null: empty) with text flags: 1 when measured, 0 without a font
    // manager or font.
    int MeasureText(int32_t count, uint32_t flags, TextRect& outRect, const char* text, const Font* font,
                    const TextRect* inRect) const;
    // Null with kDisplayDeviceOnly, until CreateFontManager.
    FontManager* Fonts() const { return m_fontManager.get(); }
    // Gives a manager made with kDisplayDeviceOnly fonts after all (a
    // headless run that draws screen text), drawn from atlas (null: fixed
    // cells). False when it has a font manager already. Main thread, before
    // the device's owner draws text.
    bool CreateFontManager(std::unique_ptr<gfx::FontAtlas> atlas);

    // Nothing while lost; otherwise presents, and a lost answer marks the
    // device lost. Only the thread that may use the device presents.
    void PresentFrame();
    // Asks the device's user to present again at its next present (window
    // activation on the main thread never touches the device itself).
    void RequestRepaint() { m_repaintRequested.store(true); }
    bool RepaintRequested() const { return m_repaintRequested.load(); }
    using PrePresentHook = void (*)();
    void SetPrePresentHook(PrePresentHook hook) { m_prePresent = hook; }
    // Frames per second and milliseconds a frame over the last sample of
    // more than a second, then one more frame counted.
    void UpdateFrameStats();
    float FramesPerSecond() const { return m_fps; }
    float MillisecondsPerFrame() const { return m_msPerFrame; }

    // ---- Display changes and recovery (graphics_manager_display.cpp). All
    // on the main thread; each borrows the device (AcquireDevice).
    static DisplayWaitHooks SetDisplayWaitHooks(const DisplayWaitHooks& hooks);
    // Sets or clears VSync; with apply in full-screen presentation the
    // device's presentation interval follows at once (no reset).
    void ApplyDisplayMode(bool vsync, bool apply);
    // Stores the current full-screen bit as the saved windowed choice and
    // asks for a toggle at a later update.
    void RequestFullScreenToggle();
    // The same with the device borrowed for the call (any thread that may
    // borrow it).
    void RequestFullScreenToggleLocked() {
        AcquireDevice();
        RequestFullScreenToggle();
        ReleaseDevice();
    }
    bool ToggleRequested() const { return m_toggleRequested.load(); }
    // Once per main-loop update while the device works: a pending mode or a
    // requested toggle, never within kModeChangeCountdown updates of a
    // reset.
    void ProcessDisplayChanges();
    void ApplyPendingMode();
    // After the options screen: one reset at most (a toggle carries a vsync
    // change with it).
    void ApplyGraphicsOptions(const GraphicsOptions& options);
    // Resets the device with params (releasing and remaking what a reset
    // destroys; a lost answer is retried every 200 ms with the window
    // serviced). False when a quit ended the retries (the objects stay
    // released) or the device refused the parameters.
    bool ResetDevice(const DeviceParams& params);
    // Waits until a reset is possible, then resets and presents once.
    void ResetWithParams(const DeviceParams& params);
    // Brings a lost device back; true when it stopped for a quit or the
    // application's end.
    bool RecoverLostDevice();
    DeviceStateAnswer DeviceState();
    int32_t ModeChangeCountdown() const { return m_countdown; }
    // The presentation interval in force and the gamma the final post pass
    // reads (the device does nothing with it).
    gfx::PresentInterval PresentationInterval() const { return m_params.present.interval; }
    float Gamma() const { return m_gamma.load(std::memory_order_relaxed); }
    void SetGamma(float gamma) { m_gamma.store(gamma, std::memory_order_relaxed); }
    // Whether presentation waits for the vertical blank now: the render
    // thread's adaptive switch, within what the VSync flag allows.
    bool VerticalSyncOn() const { return m_verticalSyncOn.load(std::memory_order_relaxed); }
    void SetVerticalSyncOn(bool on) { m_verticalSyncOn.store(on, std::memory_order_relaxed); }

    // ---- The device's creation record.
    // The parameters in force and the two sets a toggle switches between.
    const DeviceParams& CurrentParams() const { return m_params; }
    const DeviceParams& WindowedParams() const { return m_windowedParams; }
    const DeviceParams& FullScreenParams() const { return m_fullScreenParams; }
    // The adapter's usable modes (empty when the device was handed in).
    const std::vector<DisplayModeEntry>& DisplayModeEntries() const { return m_modeEntries; }
    int ChosenVideoMode() const { return m_chosenMode; }
    // Whether the manager made (and so destroys) the device.
    bool OwnsDevice() const { return m_ownedDevice != nullptr; }
    // Whether creation ended in windowed presentation.
    bool WindowedResult() const { return m_windowedResult; }
    // "N/A" until LogAdapterDescription.
    const String& AdapterDescription() const { return m_adapterDescription; }
    void LogAdapterDescription();
    // Windowed or in the background: a caption and the minimise button;
    // full-screen and active: neither (through the window layer).
    void SetWindowStyle(AppWindow* window, bool windowed, bool active) { UpdateWindowStyle(window, windowed, active); }

    // ---- Lending the device to the main thread.
    // Borrows the device from its owner unless borrowed already, and
    // attaches it to the calling thread; ReleaseDevice returns it and
    // attaches it back to the owner when the owner takes it.
    void AcquireDevice();
    void ReleaseDevice();
    bool DeviceAcquired() const { return m_deviceAcquired.load(); }
    // The resource system's wait pump: like PumpMessages, but stands aside
    // while a frame runs from inside the window's event handling.
    void PumpMessagesIdle() { PumpMessages(PumpForm::kStandAsideInWindowFrame); }

    // Begins a frame: false when the device is lost. Otherwise context (may
    // be null) becomes the frame's context, every listed render context
    // starts its frame (RenderContext::BeginFrame) and the device's one
    // scene bracket of the frame opens.
    bool BeginFrame(RenderContext* context = nullptr);
    // False, touching nothing, without a begun frame. Otherwise every listed
    // context ends its scene and then the device's bracket closes once.
    bool EndFrame();
    // The context of the frame being built; null between frames.
    RenderContext* FrameContext() const { return m_frameContext; }
    // Presents the frame (after the pre-present hook, when set; a pending
    // repaint request is served by it) and updates the frame statistics;
    // answers the statistics' frame count.
    uint64_t SwapBuffers();
    uint64_t PresentCount() const { return m_presents.load(); }
    uint64_t FrameCount() const { return m_frames.load(); }

    // Queues one line of debug text for the frame (DebugText::Print calls
    // it); EndFrame draws the lines through the font manager's batcher.
    void DrawDebugText(const Font* font, uint32_t colour, float x, float y, const char* text);
    // The debug text of the frame being built (cleared by BeginFrame).
    std::vector<DebugTextLine> DebugTextLines() const;

    DeviceOwnership& Ownership() { return GraphicsDeviceOwnership(); }

    // ---- The device and its thread.
    gfx::Device* Device() const { return m_device; }
    // Makes the calling thread the device thread (the render thread when it
    // attaches) and binds the texture and mesh resource types to it, with
    // semaphore released once per completed load queued for them.
    void BindDeviceThread(OsSemaphore* semaphore);
    // No thread is the device thread; the two types are bound to none.
    void ResetStreamingWindow();
    bool IsDeviceThread() const { return m_deviceThread.load() == OsCurrentThreadId(); }
    OsThreadId DeviceThread() const { return m_deviceThread.load(); }

    // ---- Buffers and declarations (graphics_manager_buffers.cpp).
    // An empty record of the memory tag in the vertex-buffer list; null when
    // memory runs out.
    VertexBufferRecord* CreateBufferRecord(uint32_t tag);
    // The same, filled (VertexBufferRecord::Fill) on the device. A record
    // whose fill fails stays listed without a device buffer (its locks fail).
    VertexBufferRecord* CreateVertexBuffer(uint32_t tag, int32_t kind, const VertexDescription& description);
    // The owner's release: the record leaves the vertex-buffer list for the
    // newer release list and is destroyed at the second flush; the pointer is
    // cleared. Nothing for null.
    void ReleaseVertexBuffer(VertexBufferRecord*& record);
    // An index-buffer record (managed, 32-bit, no indices, triangle list) in
    // the index-buffer list; CreateIndexBuffer also sets its data.
    IndexBufferRecord* CreateIndexBufferRecord();
    IndexBufferRecord* CreateIndexBuffer(const IndexDescription& description);
    // Nothing for null. The record leaves the index-buffer list and the
    // pointer is cleared; on the device thread it is destroyed at once,
    // elsewhere it waits two flushes. Other pending records stay pending.
    void ReleaseIndexBuffer(IndexBufferRecord*& record);
    // Destroys the older release lists' records and makes the newer lists
    // the older ones. The render thread runs it once per frame.
    void FreePendingBuffers();
    // The shared declaration of one stream of vertexType (one record per
    // layout, made on first use); null when none can be made.
    VertexDeclarationRecord* GetVertexDeclaration(int32_t vertexType);
    // The shared declaration of buffers (one stream each, in order) and an
    // optional instance format.
    VertexDeclarationRecord* GetVertexDeclarationForStreams(const VertexBufferRecord* const* buffers,
                                                            uint32_t bufferCount, const VertexFormat* instance);
    uint32_t VertexBufferCount() const;
    uint32_t IndexBufferCount() const;
    uint32_t PendingVertexBufferCount() const;
    uint32_t PendingIndexBufferCount() const;
    uint32_t DeclarationCount() const;

    // ---- Meshes (graphics_manager_meshes.cpp).
    // A new empty mesh (Mesh's values at creation) in the mesh list; null
    // when memory runs out. On the device thread.
    Mesh* CreateMesh();
    // Takes a mesh out of the list (before Mesh::Destroy); false when it is
    // not listed.
    bool RemoveMesh(Mesh* mesh);
    uint32_t MeshCount() const;

    // ---- Textures (graphics_manager_textures.cpp).
    TextureRegistry& Textures() { return *m_textures; }
    // A 2D texture or target made at once and listed in the registry
    // (memory tag 8 for targets and depth formats, else 7); mip count 13 is
    // the full chain. Null (logged) when the size does not suit the format
    // (block formats need sides in multiples of 4) or nothing can be made.
    Texture* CreateTexture(int32_t format, uint32_t width, uint32_t height, uint32_t mipCount, uint32_t flags);
    Texture* CreateCubeTexture(int32_t format, uint32_t size, uint32_t mipCount, uint32_t flags);
    // A kTEXFMT_D24S8 record of one level, made at once: with flag bit 1 a
    // depth-stencil surface of width x height, single-sample.
    Texture* CreateDepthTarget(uint32_t flags, uint32_t width, uint32_t height);
    // A record for a surface wrapped later (flags 0xB, one level), no device
    // object.
    Texture* CreateSurfaceRecord(uint32_t height, uint32_t width, int32_t format);
    // A record (flags | 0x4, source's size) holding a reference of its own to
    // source's device texture; null when source holds none.
    Texture* CreateTextureAlias(uint32_t flags, const Texture& source);
    Texture* CreateRegistryTexture(uint32_t flags, uint32_t mipCount, uint32_t width, uint32_t height, int32_t format);
    // A record read from a munged payload (Texture::LoadFromStream; without
    // a device, headless, its header only); null, and nothing listed, when
    // reading fails.
    Texture* LoadTexture(BinaryStream& stream);
    // Nothing for null. A placeholder is destroyed at once; any other record
    // leaves the registry's list, is unbound everywhere and waits in its
    // release queue. The pointer is cleared. Any thread.
    void ReleaseTexture(Texture*& texture);
    // The cached scratch target of level's size of texture (each side shifted
    // by the level, at least 1; the level clamped to the texture's levels),
    // made on first use (kTEXFMT_8888, one level, a render target). Render
    // thread.
    Texture* GetSizedTarget(const Texture& texture, uint32_t level);
    // Releases every cached sized target and empties the cache.
    void ReleaseSizedTargets();
    void ReleaseTexture(Texture** texture) {
        if (texture != nullptr)
            ReleaseTexture(*texture);
    }
    // Textures waiting in the registry's two release queues.
    uint32_t PendingTextureReleases() const;
    // Shown where a replaced image has no texture of its own; the null
    // reference until the default resources are made.
    const TextureRef& DefaultTexture() const { return m_defaultTexture; }
    void SetDefaultTexture(const TextureRef& texture) { m_defaultTexture = texture; }

    // ---- Render contexts.
    // Makes a context on the manager's device over its shader library and
    // program table, sized to the back buffer, drawing its scratch targets
    // from the sized-target cache, and lists it (the first one made also
    // sets the unbinding to RenderContext::UnbindTexture when none is set).
    // The context gets its own permutation set (enumerated by the first
    // context, copied by later ones), the default textures and unit box
    // held now, its screen quad through the manager's buffer lists, and the
    // back-buffer and depth targets as its targets. The manager owns it
    // until DestroyRenderContext or its own end.
    RenderContext* CreateRenderContext();
    // Unlists and destroys a context made by CreateRenderContext; null after.
    void DestroyRenderContext(RenderContext*& context);
    using UnbindTextureFn = void (*)(RenderContext& context, Texture& texture);
    void AddRenderContext(RenderContext* context);
    void RemoveRenderContext(RenderContext* context);
    // Null without contexts.
    RenderContext* FirstRenderContext() const;
    // How a context drops every binding of a texture; until one is set (no
    // render contexts exist yet) unbinding does nothing. Answers the previous.
    UnbindTextureFn SetUnbindTextureFn(UnbindTextureFn unbind);
    // Unbinds texture from every render context.
    void UnbindTextureEverywhere(Texture& texture);

    // ---- The back buffer as a texture record.
    // Wraps the device's back buffer in a listed record and, with
    // kDisplayDepthTarget, makes a depth-stencil target of its size. False
    // without a device or back buffer.
    bool CreateBackBufferTarget();
    // Unbinds every context's targets and textures and releases both
    // records.
    void ReleaseBackBufferTarget();
    Texture* BackBufferTarget() const { return m_backBufferTarget; }
    Texture* DepthTarget() const { return m_depthTarget; }

    // ---- Default resources as render contexts copy them (null while
    // absent).
    Texture* DefaultTextureObject(uint32_t index) const {
        return index < kDefaultTextureObjects ? m_defaultTextureObjects[index] : nullptr;
    }
    void SetDefaultTextureObject(uint32_t index, Texture* texture) {
        if (index < kDefaultTextureObjects)
            m_defaultTextureObjects[index] = texture;
    }
    // The unit box model whose first subset contexts draw as the unit box.
    Mesh* BoxModel() const { return m_boxModel; }
    void SetBoxModel(Mesh* mesh) { m_boxModel = mesh; }
    static constexpr uint32_t kDefaultTextureObjects = 6;
    static constexpr uint32_t kDefaultModelCount = 5;

    // ---- Default resources (graphics_manager_defaults.cpp).
    // The default textures' names in DefaultTextureIndex order, then the
    // cursor's (index kDefaultTextureObjects); null past them.
    static const char* DefaultTextureName(uint32_t index);
    // Box, sphere, cylinder, cone, capsule.
    static const char* DefaultModelName(uint32_t index);
    // The shader files, the screen quad, the sky box, then the default
    // textures and models asked of the resource system (nothing without
    // one) and kept. Create runs it unless kDisplayDeviceOnly.
    void LoadDefaultResources();
    // Gives everything back in reverse: the references, the screen quad (to
    // the release lists) and the shader programs.
    void ReleaseDefaultResources();
    // Empties the program table and the name registry (built-ins entered
    // again) and frees the shader files' data.
    void ReleaseShaders();
    // Four positions (0,0) (0,1) (1,1) (1,0) and the strip 0 1 3 2.
    bool CreateScreenQuad();
    const VertexBufferRecord* ScreenQuadVertices() const { return m_screenQuadVertices; }
    const IndexBufferRecord* ScreenQuadIndices() const { return m_screenQuadIndices; }
    // The sky box: one subset of 24 positions and 12 triangles drawn with
    // materialRef, listed with the meshes; null when it cannot be made.
    Mesh* CreateSkyBoxMesh(uint32_t materialRef);
    Mesh* DefaultModel(uint32_t index) const { return index < kDefaultModelCount ? m_defaultModels[index] : nullptr; }
    Mesh* SkyBox() const { return m_skyBox; }
    Mesh* SkyDome() const { return m_skyDome; }
    const TextureRef& DefaultTextureRef(uint32_t index) const { return m_defaultTextureRefs[index]; }

    // ---- Shader programs: name to program number, filled by the shader
    // library's RegisterProgramNames.
    ShaderProgramTable& Programs() { return *m_programs; }
    // The shader library render contexts bind programs from: empty until
    // the shader files are loaded into it.
    ShaderLibrary& Shaders() { return *m_shaders; }
    // The shader library files in their load order ("AmbMesh.fxo" …
    // "Patch.fxo"), kShaderFileCount of them.
    static constexpr uint32_t kShaderFileCount = 11;
    static const char* const* ShaderFileNames();
    // Loads every file of ShaderFileNames.
    void LoadShaderFileList();
    // Loads "Win/Shaders/<name>" of each name into Shaders() (device
    // thread, before render contexts draw) and enters every program under
    // its name in Programs(). A missing or refused file is reported and the
    // others load.
    void LoadShaderFiles(const char* const* names, uint32_t count);

    // ---- Releases and resets.
    // One flush of each late release: FreePendingBuffers, the registry's
    // FlushReleases and the pool's FreePending (the frame step runs it once
    // per frame). Answers how many textures were destroyed.
    uint32_t FlushFrameReleases();
    // Runs FlushFrameReleases twice, so that everything queued is
    // destroyed. Answers how many textures were destroyed.
    uint32_t FlushDeferredReleases();
    // Before a device reset (once until the next OnDeviceReset): the
    // registry's render targets and dynamic textures and the dynamic vertex
    // buffers and default-pool index buffers lose their device objects.
    void OnDeviceLost();
    // After it: those objects are made again at their old sizes.
    void OnDeviceReset();
    bool ResourcesReleased() const { return m_resourcesReleased; }
    RenderPool& Pool() { return *m_pool; }

    // Seconds since the manager was made, from the performance counter, as
    // the frames' build clock, the fade-ins and the frame statistics read
    // it (the Game world never does). Any thread.
    float GetElapsedSeconds() const;
    // Pins the clock at seconds (tests, and a fixed step that counts its
    // frames); a negative value lets it run again.
    void SetElapsedSeconds(float seconds) { m_pinnedSeconds.store(seconds); }

protected:
    GraphicsManager(int32_t width, int32_t height, uint32_t displayFlags, AppWindow* window,
                    gfx::Device* device = nullptr);

    // A reset without a device (nothing to reset): answers whether it
    // worked. Tests make it fail.
    virtual bool DeviceReset(int32_t width, int32_t height) { return true; }

    void MarkLost() { m_lost.store(true); }

private:
    friend struct GraphicsManagerCreation;
    void SetSizes(int32_t width, int32_t height);
    // Binds the back-buffer and depth targets on every listed context.
    void BindBackBufferEverywhere();
    // The listeners and OnDeviceLost, once until the next restore; and
    // OnDeviceReset with the listeners after.
    void ReleaseForReset();
    void RestoreAfterReset();
    // Hands the window's waiting events to the sink; false when the sink
    // ended the pump (a quit).
    bool PumpEvents();
    // A wait step of the display changes: sleep, then service the window;
    // false on a quit.
    bool WaitAndPump(uint32_t milliseconds);
    bool AppActive() const;
    bool AppShuttingDown() const;
    void ApplyToggle();
    // The parameter sets for a device handed in (from the sizes and flags).
    void InitParamsFromSizes();
    // The listed render contexts now (a copy taken under the lock).
    Array<RenderContext*> ListedContexts() const;

    // Made by Create through the device factory; destroyed after every
    // other member.
    std::unique_ptr<gfx::Device> m_ownedDevice;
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
    int64_t m_startCounter = 0;
    std::atomic<float> m_pinnedSeconds{-1.0f};

    mutable std::mutex m_mutex;
    std::vector<DebugTextLine> m_debugText;
    // Draws the frame's debug lines (the device's user, in the frame).
    void DrawDebugLines();

    // The device resources.
    struct BufferLists;
    void DestroyResources();
    // Destroys the meshes still listed (the manager's end).
    void DestroyListedMeshes();
    // Unloads the loaded rows of the device-bound types other than textures
    // (meshes, tile data) that nothing locks, so that the resource system
    // holds none of their objects once the device is gone. Device thread.
    void UnloadDeviceBoundRows();
    // Destroys one pending index record (unbinding its indices first).
    void DestroyIndexRecord(IndexBufferRecord* record);

    gfx::Device* m_device;
    std::atomic<OsThreadId> m_deviceThread{kNoDeviceThread};
    std::mutex m_deviceThreadMutex;
    std::unique_ptr<BufferLists> m_buffers;
    std::unique_ptr<TextureRegistry> m_textures;
    std::unique_ptr<RenderPool> m_pool;
    std::unique_ptr<ShaderProgramTable> m_programs;
    std::unique_ptr<ShaderLibrary> m_shaders;
    std::unique_ptr<FontManager> m_fontManager;
    Array<RenderContext*> m_contexts;
    std::vector<std::unique_ptr<RenderContext>> m_madeContexts;
    struct SizedTargetHash {
        uint32_t operator()(uint64_t key) const;
    };
    HashTable<uint64_t, Texture*, SizedTargetHash> m_sizedTargets{kMEMTAG_Graphics};
    UnbindTextureFn m_unbindTexture = nullptr;
    bool m_resourcesReleased = false;
    RenderContext* m_frameContext = nullptr;
    bool m_inFrame = false;
    Texture* m_backBufferTarget = nullptr;
    Texture* m_depthTarget = nullptr;
    bool m_rewrapBackBuffer = false;
    bool m_releasedForReset = false;
    Texture* m_defaultTextureObjects[kDefaultTextureObjects] = {};
    Mesh* m_boxModel = nullptr;
    TextureRef m_defaultTextureRefs[kDefaultTextureObjects + 1];
    RsRef<Mesh> m_defaultModelRefs[kDefaultModelCount];
    RsRef<Mesh> m_skyBoxRef;
    RsRef<Mesh> m_skyDomeRef;
    RsRef<Material> m_skyBoxMaterialRef;
    Mesh* m_defaultModels[kDefaultModelCount] = {};
    Texture* m_cursorTexture = nullptr;
    Mesh* m_skyBox = nullptr;
    Mesh* m_skyDome = nullptr;
    VertexBufferRecord* m_screenQuadVertices = nullptr;
    IndexBufferRecord* m_screenQuadIndices = nullptr;

    DeviceParams m_params;
    DeviceParams m_windowedParams;
    DeviceParams m_fullScreenParams;
    std::vector<DisplayModeEntry> m_modeEntries;
    int m_chosenMode = -1;
    bool m_windowedResult = false;
    String m_adapterDescription{"N/A"};
    std::atomic<bool> m_repaintRequested{false};
    std::atomic<bool> m_deviceAcquired{false};
    PrePresentHook m_prePresent = nullptr;
    uint64_t m_statsFrames = 0;
    uint64_t m_sampleFrame = 0;
    float m_sampleTime = 0.0f;
    float m_fps = 0.0f;
    float m_msPerFrame = 0.0f;
    std::atomic<float> m_gamma{1.0f};
    std::atomic<bool> m_verticalSyncOn{true};
    int32_t m_countdown = 0;
    TextureRef m_defaultTexture;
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
