/*
 * Runs the process's one graphics manager, from making the device to presenting frames and tearing
 * it all down. Create plans and makes a device, or takes one handed in, publishes the manager
 * through g_current, then builds the back buffer target and default resources; the destructor
 * undoes this in a set order. BeginFrame opens the device's scene bracket, EndFrame draws the
 * debug text and closes it, and SwapBuffers presents. A failed reset or present marks the device
 * lost, and PumpMessages or BeginFrameStep later starts the recovery. The context list is shared
 * under m_mutex and copied out, so that contexts are called with the lock released.
 */
#include "render/device/graphics_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <utility>
#include <vector>

#include "core/thread.h"
#include "platform/gfx/font_atlas.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/validating_device.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "platform/gfx/sprite_batch.h"
#include "platform/window/app_window.h"
#include "render/device/device_ownership.h"
#include "render/device/font_manager.h"
#include "render/device/graphics_manager_lists.h"
#include "render/device/mesh.h"
#include "render/device/render_context.h"
#include "render/device/render_pool.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_id.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

static_assert(GraphicsManager::kDefaultTextureObjects == kDefaultTextureCount);

namespace {

// The thread that receives the device runs the driver on its own stack: one
// made too small overflows in a shader compile, far from the cause.
void AttachDeviceHere(void* device) {
    // A size of zero skips the check. A stack below half the wanted size is logged, but the device
    // is attached all the same; the shifts by 10 turn bytes into KB.
    const size_t stack = OsCurrentThreadStackSize();
    if (stack != 0 && stack < kDeviceThreadStackSize / 2)
        Trace::Printf(TT_Render, TL_Error,
                      "Thread %llu takes the graphics device with a stack of %zu KB; the driver may need %zu KB",
                      static_cast<unsigned long long>(OsCurrentThreadId()), stack >> 10, kDeviceThreadStackSize >> 10);
    static_cast<gfx::Device*>(device)->AttachThread();
}

// Create sets this and the destructor clears it, so a non-null value means that a manager exists.
// Destroy deletes through it.
std::atomic<GraphicsManager*> g_current{nullptr};
// Guards g_sink, which is copied out before use so that a handler runs without the lock and may
// itself change the sink.
std::mutex g_sinkMutex;
WindowEventSink g_sink;

// The listeners live outside the manager, so they can be added before one is created and stay
// listed after it is destroyed. The pointers are borrowed: an owner must remove its listener
// before destroying it.
std::mutex g_listenerMutex;
std::vector<DeviceResetListener*> g_listeners;

// The listeners now, so that one may remove itself while it is told.
std::vector<DeviceResetListener*> Listeners() {
    std::lock_guard<std::mutex> lock(g_listenerMutex);
    return g_listeners;
}

// The lower bound of 1 turns an empty client area, such as 0 x 0, into a 1 x 1 back buffer instead
// of passing a zero size on.
int32_t ClampSize(int32_t size) { return std::clamp<int32_t>(size, 1, kMaxBackBufferSize); }

// Binds the device-bound resource types to a thread, or to none with
// threadId -1.
void BindDeviceTypes(int32_t threadId, int32_t second, OsSemaphore* semaphore) {
    // Without a resource manager there is nothing to bind, and the caller's own record of the
    // device thread still stands.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources == nullptr)
        return;
    Rs_Descriptor* types[kMaxDeviceBoundTypes];
    const uint32_t count = DeviceBoundResourceTypes(types);
    for (uint32_t i = 0; i < count; ++i)
        resources->BindDescriptorThread(*types[i], threadId, second, semaphore);
}

}  // namespace

uint32_t DeviceBoundResourceTypes(Rs_Descriptor* out[kMaxDeviceBoundTypes]) {
    // The texture type must stay entry 0, because the callers that leave textures to the registry
    // start their loops at 1. The other types are added only when registered under their names, so
    // the count runs from 1 to 5 and kMaxDeviceBoundTypes must be at least 5.
    uint32_t count = 0;
    out[count++] = &Texture::StaticRsDescriptor();
    for (const char* name : {"Mesh", "RndTileData", "QuadTileData", "AmbTileData"})
        if (Rs_Descriptor* type = Rs_FindDescriptor(name))
            out[count++] = type;
    return count;
}

// Device creation through the chosen factory: the plan of every choice,
// then the device, its first reset, and the records the manager keeps.
struct GraphicsManagerCreation {
    // Make fills this before it tries the factory, so it holds a plan even when no device came of
    // it. Create therefore tests the device before it goes by the plan.
    DevicePlan plan;
    // Owned here until Keep moves it into the manager; the manager's constructor is given only the
    // raw pointer.
    std::unique_ptr<gfx::Device> device;

    bool Make(int32_t& width, int32_t& height, uint32_t& flags, AppWindow* window, const DeviceFactory& factory) {
        const gfx::Adapter* adapter = factory.adapter != nullptr ? factory.adapter() : nullptr;
        if (adapter == nullptr)
            return false;
        // If adapter 0 cannot tell its current mode, the defaults of DesktopInfo stand: 1280 x 720
        // at 60 Hz. The window origin is taken as 0, 0 in both cases.
        DesktopInfo desktop;
        gfx::DisplayMode mode;
        if (adapter->CurrentDisplayMode(0, &mode))
            desktop = {int32_t(mode.width), int32_t(mode.height), int32_t(mode.refreshRate), 0, 0};
        WindowSettings saved;
        const bool hasSaved = ReadWindowSettings(saved);
        plan = PlanDevice(*adapter, flags, width, height, hasSaved ? &saved : nullptr, desktop);
        DeviceParams params = plan.windowedResult ? plan.windowed : plan.current;
        params.present.window = window != nullptr ? window->NativeHandle() : nullptr;
        device = factory.create(*adapter, params);
        if (device == nullptr) {
            Trace::Printf(TT_Render, TL_Error, "The %s device could not be made", factory.name);
            return false;
        }
        // The caller's values are replaced only once the device exists. After a failure the
        // original request is intact, and Create carries on with it to build a manager without a
        // device.
        flags = plan.flags;
        width = plan.width;
        height = plan.height;
        return true;
    }

    void Keep(GraphicsManager& manager) {
        // The manager must own the device and hold its parameters before the reset below, which
        // goes through m_ownedDevice and m_params.
        manager.m_ownedDevice = std::move(device);
        manager.m_params = plan.windowedResult ? plan.windowed : plan.current;
        manager.m_windowedParams = plan.windowed;
        manager.m_fullScreenParams = plan.fullScreen;
        manager.m_windowedResult = plan.windowedResult;
        manager.m_modeEntries = std::move(plan.modes.entries);
        manager.m_chosenMode = plan.modes.chosen;
        // The constructor has already listed one mode made from the back buffer size. It is
        // replaced only when the adapter offered usable modes, so the list is not left empty.
        if (!manager.m_modeEntries.empty()) {
            manager.m_modes.clear();
            for (const DisplayModeEntry& entry : manager.m_modeEntries)
                manager.m_modes.push_back(
                    {entry.name, int32_t(entry.width), int32_t(entry.height), int32_t(entry.refresh)});
            // An index of -1 means that no mode matched, and it becomes 0 so that both indices
            // point into the list. m_chosenMode above keeps the -1.
            manager.m_currentMode = std::max(plan.modes.current, 0);
            manager.m_defaultMode = std::max(plan.modes.chosen, 0);
        }
        // A failed first reset is a lost device: recovery runs.
        if (manager.m_ownedDevice->Reset(manager.m_params.present) != gfx::Result::kOk) {
            Trace::Printf(TT_Render, TL_Warning, "The first device reset failed; recovering");
            manager.MarkLost();
        }
    }
};

GraphicsManager* GraphicsManager::Create(int32_t& width, int32_t& height, uint32_t displayFlags, AppWindow* window,
                                         gfx::Device* device) {
    // A second manager is refused, not swapped in: the caller gets null and the first one stays in
    // use.
    if (g_current.load() != nullptr) {
        Trace::Printf(TT_Render, TL_Error, "The graphics manager exists already");
        return nullptr;
    }
    // If creation fails, the device pointer in this local stays null, and the tests on it below
    // take the path for a manager without a device of its own.
    GraphicsManagerCreation creation;
    const DeviceFactory factory = CurrentDeviceFactory();
    if (device == nullptr && factory.create != nullptr) {
        // Without the device the manager still runs, drawing nothing.
        if (creation.Make(width, height, displayFlags, window, factory))
            device = creation.device.get();
        else
            Trace::Printf(TT_Render, TL_Error, "Running without a graphics device");
    }
    // The window's client area sets the size when the result is windowed and also when no device
    // was made here, be it handed in or absent. In full-screen the planned size stands, whatever
    // the window measures at this moment.
    if (window != nullptr && (creation.device == nullptr || creation.plan.windowedResult)) {
        width = window->ClientWidth();
        height = window->ClientHeight();
    }
    // The sizes are references, so the caller sees the clamped values that the manager is built
    // with.
    width = ClampSize(width);
    height = ClampSize(height);
    GraphicsManager* manager = new GraphicsManager(width, height, displayFlags, window, device);
    if (creation.device != nullptr)
        creation.Keep(*manager);
    else
        manager->InitParamsFromSizes();
    // From here on Get answers this manager, so code reached while the resources below are made
    // can find it.
    g_current.store(manager);
    // Fonts measure without a device; they draw once there is one.
    if ((displayFlags & kDisplayDeviceOnly) == 0)
        manager->m_fontManager = std::make_unique<FontManager>(device);
    if (device != nullptr) {
        // The hooks tie the device to whichever thread holds its ownership: it is attached when
        // handed over and detached when let go. They carry the raw device pointer, so they have to
        // be cleared before the device is destroyed.
        manager->Ownership().SetHandOverHook({&AttachDeviceHere, device});
        manager->Ownership().SetLetGoHook(
            {[](void* context) { static_cast<gfx::Device*>(context)->DetachThread(); }, device});
        if ((displayFlags & kDisplayDeviceOnly) == 0) {
            manager->CreateBackBufferTarget();
            manager->LoadDefaultResources();
            manager->LogAdapterDescription();
        }
    }
    return manager;
}

// The destructor clears g_current itself, part of the way through, because its first steps still
// need Get to answer. Without a manager this deletes null, which does nothing.
void GraphicsManager::Destroy() { delete g_current.load(); }

GraphicsManager* GraphicsManager::Get() { return g_current.load(); }

bool GraphicsManager::CheckShaderModel3(const DeviceFactory& factory) {
    // With no adapter to question the check passes. Only an adapter that was asked and fell short
    // brings up the message box and the answer false.
    const gfx::Adapter* adapter = factory.adapter != nullptr ? factory.adapter() : nullptr;
    if (adapter == nullptr || CheckAdapterCapabilities(*adapter))
        return true;
    Trace::MessageBox(Trace::kBoxError,
                      "Hexmarch needs a GPU that supports shader model 3.0.\nThe game must now exit.\n",
                      "Video Card Below Minimum Requirements", 0);
    return false;
}

uint16_t GraphicsManager::GetBackBufferWidth() {
    GraphicsManager* manager = g_current.load();
    return manager != nullptr ? manager->BackBufferWidth() : 0;
}

uint16_t GraphicsManager::GetBackBufferHeight() {
    GraphicsManager* manager = g_current.load();
    return manager != nullptr ? manager->BackBufferHeight() : 0;
}

WindowEventSink GraphicsManager::SetWindowEventSink(const WindowEventSink& sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    WindowEventSink previous = g_sink;
    g_sink = sink;
    return previous;
}

GraphicsManager::GraphicsManager(int32_t width, int32_t height, uint32_t displayFlags, AppWindow* window,
                                 gfx::Device* device)
    : m_window(window), m_displayFlags(displayFlags), m_device(device), m_contexts(kMEMTAG_Graphics) {
    // The creating thread is the device thread until the render thread
    // attaches; the registry binds the texture type to it.
    m_deviceThread.store(OsCurrentThreadId());
    m_startCounter = OsPerformanceCounter();
    // Entry 0 is the texture type, which the registry binds.
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get()) {
        // Binds the types other than textures to the creating thread. BindDeviceThread could not
        // do this here, because m_deviceThread already names this thread and it would return
        // early.
        Rs_Descriptor* types[kMaxDeviceBoundTypes];
        const uint32_t count = DeviceBoundResourceTypes(types);
        for (uint32_t i = 1; i < count; ++i)
            resources->BindDescriptorThread(*types[i], int32_t(OsCurrentThreadId()), 0, nullptr);
    }
    m_buffers = std::make_unique<BufferLists>();
    m_textures = std::make_unique<TextureRegistry>();
    m_pool = std::make_unique<RenderPool>(this);
    m_programs = std::make_unique<ShaderProgramTable>();
    m_shaders = std::make_unique<ShaderLibrary>();
    ShaderId::RegisterBuiltIns();
    // The sizes must be set before the mode below is filled in, since the mode reads the clamped
    // values back through BackBufferWidth and BackBufferHeight.
    SetSizes(width, height);
    VideoMode mode;
    mode.name = String::Format("%d x %d", int(BackBufferWidth()), int(BackBufferHeight()));
    mode.width = BackBufferWidth();
    mode.height = BackBufferHeight();
    mode.refresh = 60;
    m_modes.push_back(mode);
}

GraphicsManager::~GraphicsManager() {
    // While Get still answers this manager: the resource types destroy
    // their objects through it.
    ReleaseDefaultResources();
    UnloadDeviceBoundRows();
    GraphicsManager* self = this;
    // Clears the slot only if it still holds this manager. The exchange writes to its first
    // argument on a mismatch, hence the local copy of the pointer.
    g_current.compare_exchange_strong(self, nullptr);
    // Each call erases the last entry from m_madeContexts, which ends the loop. The local pointer
    // is needed because DestroyRenderContext sets its argument to null.
    while (!m_madeContexts.empty()) {
        RenderContext* context = m_madeContexts.back().get();
        DestroyRenderContext(context);
    }
    // The contexts made here are gone by now, so none of them still has these targets bound when
    // they are released. Contexts listed through AddRenderContext are unbound inside
    // ReleaseBackBufferTarget.
    ReleaseSizedTargets();
    ReleaseBackBufferTarget();
    m_fontManager.reset();
    if (m_device != nullptr) {
        Ownership().SetHandOverHook({});
        Ownership().SetLetGoHook({});
    }
    DestroyResources();
    m_shaders.reset();
    m_programs.reset();
    ShaderId::ReleaseAll();
}

void GraphicsManager::UnloadDeviceBoundRows() {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources == nullptr)
        return;
    // Their objects are destroyed on the thread their types are bound to:
    // this one, for the manager's last act.
    BindDeviceThread(nullptr);
    Rs_Descriptor* types[kMaxDeviceBoundTypes];
    const uint32_t count = DeviceBoundResourceTypes(types);
    // Entry 0, the texture type, goes with the texture registry.
    for (uint32_t i = 1; i < count; ++i) {
        // The rows are gathered first and unloaded afterwards, so that unloading does not change
        // the instances while they are being walked. A row whose lock count is not zero is left
        // alone.
        std::vector<uint32_t> rows;
        resources->ForEachInstance(
            types[i],
            [](const Rs_Descriptor*, void*, RsFile*, uint32_t row, void* user) {
                static_cast<std::vector<uint32_t>*>(user)->push_back(row);
            },
            true, &rows);
        for (uint32_t row : rows)
            if (resources->LockCount(row) == 0)
                resources->UnloadInstance(row, *types[i], false, false, false);
    }
}

void GraphicsManager::BindDeviceThread(OsSemaphore* semaphore) {
    // The lock keeps the recorded thread and the types' binding in step when two threads bind at
    // once. A call from the thread already recorded returns early, and its semaphore is then not
    // used.
    std::lock_guard<std::mutex> lock(m_deviceThreadMutex);
    if (m_deviceThread.load() == OsCurrentThreadId())
        return;
    m_deviceThread.store(OsCurrentThreadId());
    BindDeviceTypes(int32_t(OsCurrentThreadId()), 0, semaphore);
}

void GraphicsManager::ResetStreamingWindow() {
    std::lock_guard<std::mutex> lock(m_deviceThreadMutex);
    // With no thread on record, the next BindDeviceThread cannot return early and binds the types
    // afresh, even when it comes from the same thread as before.
    m_deviceThread.store(kNoDeviceThread);
    BindDeviceTypes(-1, -1, nullptr);
}

RenderContext* GraphicsManager::CreateRenderContext() {
    // The context is fully set up before it enters the lists at the end, because other threads may
    // copy m_contexts and call into whatever they find there.
    auto context = std::make_unique<RenderContext>(m_device, m_shaders.get(), m_programs.get());
    context->backWidth = BackBufferWidth();
    context->backHeight = BackBufferHeight();
    context->SetSizedTargetSource(
        [](void* owner, const Texture& texture, uint32_t level) {
            return static_cast<GraphicsManager*>(owner)->GetSizedTarget(texture, level);
        },
        this);
    context->SetBufferOwner(this);
    // The oldest context made here, or null for the first one, is passed to BuildPermutationSet.
    // The lock covers only the lookup, so that context must not be destroyed while the new one is
    // being built.
    const RenderContext* first = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_madeContexts.empty())
            first = m_madeContexts.front().get();
    }
    context->BuildPermutationSet(DisplayFlags(), first);
    context->SetDefaultTextures(m_defaultTextureObjects);
    // The unit box borrows the geometry of the box model's first subset. Without a model, or with
    // an empty one, the context's unitBox is left as it was constructed.
    if (m_boxModel != nullptr && !m_boxModel->subsets.IsEmpty()) {
        const MeshSubset& box = *m_boxModel->subsets[0];
        context->unitBox.declaration = box.declaration;
        context->unitBox.vertices = box.streams.IsEmpty() ? nullptr : box.streams[0];
        context->unitBox.indices = box.indices;
    }
    if (m_device != nullptr)
        context->CreateScreenQuadGeometry();
    if (m_backBufferTarget != nullptr)
        context->SetRenderTarget(m_backBufferTarget, m_depthTarget, true);
    RenderContext* made = context.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_madeContexts owns the context, while m_contexts holds a plain pointer beside those
        // added from outside. Both change under one lock so that they agree.
        m_madeContexts.push_back(std::move(context));
        m_contexts.PushBack(made);
        // Set with the first context unless a function was installed earlier through
        // SetUnbindTextureFn, which is then kept.
        if (m_unbindTexture == nullptr)
            m_unbindTexture = [](RenderContext& target, Texture& texture) { target.UnbindTexture(texture); };
    }
    return made;
}

bool GraphicsManager::CreateBackBufferTarget() {
    // A repeated call answers true and makes nothing new; without a device or an existing target
    // the answer is false.
    if (m_device == nullptr || m_backBufferTarget != nullptr)
        return m_backBufferTarget != nullptr;
    gfx::Surface* surface = nullptr;
    if (m_device->GetBackBuffer(&surface) != gfx::Result::kOk || surface == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "The device has no back buffer to wrap");
        return false;
    }
    Texture* target = Texture::Create(kMEMTAG_RenderTarget);
    if (target == nullptr) {
        // GetBackBuffer handed out a reference, and no texture exists to take it over, so it is
        // given back here.
        surface->Release();
        return false;
    }
    target->WrapSurface(surface, kTextureRenderTarget, true);
    m_textures->Add(target);
    m_backBufferTarget = target;
    // The depth target takes its size from the wrapped back buffer, so that the two match when
    // they are bound together.
    if (DisplayFlags() & kDisplayDepthTarget)
        m_depthTarget = CreateDepthTarget(kTextureRenderTarget | kTextureDepthStencilUse, target->width, target->height);
    return true;
}

void GraphicsManager::BindBackBufferEverywhere() {
    if (m_backBufferTarget == nullptr)
        return;
    for (RenderContext* context : ListedContexts())
        context->SetRenderTarget(m_backBufferTarget, m_depthTarget, true);
}

void GraphicsManager::ReleaseBackBufferTarget() {
    if (m_backBufferTarget == nullptr && m_depthTarget == nullptr)
        return;
    // Every listed context drops its targets and the textures of its shader binding before the
    // release, so that none goes on using a texture that is about to go away.
    Texture* const none[4] = {};
    for (RenderContext* context : ListedContexts()) {
        context->SetRenderTargets(none, nullptr, true);
        if (ShaderBinding* binding = context->Binding())
            binding->ResetTextures();
    }
    ReleaseTexture(m_backBufferTarget);
    ReleaseTexture(m_depthTarget);
}

void GraphicsManager::DestroyRenderContext(RenderContext*& context) {
    // Declared outside the locked block so that the context is destroyed on return, after m_mutex
    // is free; its destructor may then call methods that take the lock. A context this manager did
    // not make is neither destroyed nor taken off the list, but the caller's pointer becomes null
    // in both cases.
    std::unique_ptr<RenderContext> owned;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_madeContexts.begin(); it != m_madeContexts.end(); ++it) {
            if (it->get() == context) {
                owned = std::move(*it);
                m_madeContexts.erase(it);
                m_contexts.Remove(context);
                break;
            }
        }
    }
    context = nullptr;
}

void GraphicsManager::AddRenderContext(RenderContext* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_contexts.PushBack(context);
}

void GraphicsManager::RemoveRenderContext(RenderContext* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_contexts.Remove(context);
}

RenderContext* GraphicsManager::FirstRenderContext() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_contexts.IsEmpty() ? nullptr : m_contexts[0];
}

GraphicsManager::UnbindTextureFn GraphicsManager::SetUnbindTextureFn(UnbindTextureFn unbind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_unbindTexture, unbind);
}

void GraphicsManager::UnbindTextureEverywhere(Texture& texture) {
    // The list and the function are copied under the lock and used after it. With no function
    // installed the copy stays empty, so the loop never calls through null.
    Array<RenderContext*> contexts(kMEMTAG_Graphics);
    UnbindTextureFn unbind = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        unbind = m_unbindTexture;
        if (unbind != nullptr)
            contexts = m_contexts;
    }
    for (RenderContext* context : contexts)
        unbind(*context, texture);
}

uint32_t GraphicsManager::FlushFrameReleases() {
    // Buffers go first, then textures, then the pool's pending entries. Only the texture count is
    // answered.
    FreePendingBuffers();
    const uint32_t textures = m_textures->FlushReleases();
    m_pool->FreePending();
    return textures;
}

uint32_t GraphicsManager::FlushDeferredReleases() {
    // The second pass picks up anything queued while the first one ran, after its own list had
    // been dealt with. The answer adds up the textures of both passes.
    const uint32_t textures = FlushFrameReleases();
    return textures + FlushFrameReleases();
}

void GraphicsManager::SetSizes(int32_t width, int32_t height) {
    // Clamping comes before the casts to 16 bits, which keep the value only while
    // kMaxBackBufferSize is no more than 65535.
    width = ClampSize(width);
    height = ClampSize(height);
    m_clientWidth.store(width);
    m_clientHeight.store(height);
    m_backWidth.store(uint16_t(width));
    m_backHeight.store(uint16_t(height));
}

void GraphicsManager::PumpMessages(PumpForm form) {
    // Other threads return at once, without an error. On the main thread each of the two
    // stand-aside forms looks only at its own flag.
    if (!IsMainThread())
        return;
    if (form == PumpForm::kStandAsideInWindowFrame && m_inWindowFrame.load())
        return;
    if (form == PumpForm::kStandAsideWhenDisabled && !m_pumpEnabled.load())
        return;
    // The result is not used: a handler that stops the events does not stop the check for a lost
    // device.
    PumpEvents();
    if (IsDeviceLost())
        HandleLostDevice();
}

bool GraphicsManager::PumpEvents() {
    WindowEventSink sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    // Without a sink the events stay queued for the application's own loop.
    if (m_window == nullptr || sink.handle == nullptr)
        return true;
    WindowEvent event;
    while (m_window->PollEvent(event)) {
        // A handler that answers false ends the pumping, and the events behind this one stay in
        // the window's queue for the next call.
        if (!sink.handle(sink.context, event))
            return false;
    }
    return true;
}

void GraphicsManager::BeginFrameStep() {
    // Recovery runs before the releases and before BeginFrame, which refuses to start a frame
    // while the device is lost.
    if (IsDeviceLost())
        HandleLostDevice();
    FlushFrameReleases();
}

void GraphicsManager::HandleLostDevice() {
    DeviceBorrow borrow(Ownership());
    // Recovery needs the device on this thread, hence the borrow around it. The ReleaseDevice
    // after it acts only if AcquireDevice had set the flag.
    RecoverLostDevice();
    ReleaseDevice();
}

void GraphicsManager::ReleaseForReset() {
    // The flag makes a release and a restore come in pairs: when several resets fail in a row, the
    // listeners are told of the loss once, and RestoreAfterReset then runs once.
    if (m_releasedForReset)
        return;
    m_releasedForReset = true;
    // The owners above let go of their objects first; the engine's own are
    // made again before they are told of the reset.
    for (DeviceResetListener* listener : Listeners())
        listener->OnDeviceLost();
    if (m_fontManager != nullptr)
        m_fontManager->OnLostDevice();
    OnDeviceLost();
}

void GraphicsManager::RestoreAfterReset() {
    if (!m_releasedForReset)
        return;
    m_releasedForReset = false;
    // The reverse of ReleaseForReset: the engine's own objects come first, then the fonts, then
    // the listeners, which may rely on both.
    OnDeviceReset();
    if (m_fontManager != nullptr)
        m_fontManager->OnResetDevice();
    for (DeviceResetListener* listener : Listeners())
        listener->OnDeviceReset();
}

void AddDeviceResetListener(DeviceResetListener* listener) {
    if (listener == nullptr)
        return;
    // Null and a listener already present are ignored, so each listener is told once per event.
    // They are told in the order in which they were added.
    std::lock_guard<std::mutex> lock(g_listenerMutex);
    if (std::find(g_listeners.begin(), g_listeners.end(), listener) == g_listeners.end())
        g_listeners.push_back(listener);
}

void RemoveDeviceResetListener(DeviceResetListener* listener) {
    std::lock_guard<std::mutex> lock(g_listenerMutex);
    g_listeners.erase(std::remove(g_listeners.begin(), g_listeners.end(), listener), g_listeners.end());
}


void GraphicsManager::UpdateWindowStyle(AppWindow* window, bool windowed, bool active) {
    // A caption while windowed or in the background; none over the display.
    if (window != nullptr)
        window->SetDecorated(windowed || !active);
}

bool GraphicsManager::IsWidescreen() const {
    // The limit of 1.4 lies between 4:3 (1.33), which is not wide, and 16:10 (1.6), which is. A
    // height of zero answers false before the division.
    uint16_t height = BackBufferHeight();
    return height != 0 && float(BackBufferWidth()) / float(height) >= 1.4f;
}

void GraphicsManager::RequestFullscreenToggle(bool fullscreen) {
    // The value is stored before the request flag, so that a thread which sees the flag in
    // TakeFullscreenToggle also sees the value that belongs to it.
    m_toggleFullscreen.store(fullscreen);
    m_toggleRequested.store(true);
}

bool GraphicsManager::TakeFullscreenToggle(bool& fullscreen) {
    // The exchange hands a request to one taker only. Several requests made before a take merge
    // into one, with the latest value.
    if (!m_toggleRequested.exchange(false))
        return false;
    fullscreen = m_toggleFullscreen.load();
    return true;
}

void GraphicsManager::SetVSync(bool on) {
    // Only the flag changes here, by an atomic operation that leaves the other display flags as
    // they are; the device itself is not touched.
    if (on)
        m_displayFlags.fetch_or(kDisplayVSync);
    else
        m_displayFlags.fetch_and(~kDisplayVSync);
}

int GraphicsManager::SupersamplingFactor() const {
    uint32_t flags = DisplayFlags();
    // If both supersampling flags are set, 2x wins.
    if (flags & kDisplaySsaa2x)
        return 2;
    return (flags & kDisplaySsaa4x) ? 4 : 1;
}

int GraphicsManager::VideoModeCount() const { return int(m_modes.size()); }

const VideoMode* GraphicsManager::VideoModeAt(int index) const {
    return index >= 0 && index < VideoModeCount() ? &m_modes[size_t(index)] : nullptr;
}

bool GraphicsManager::SetPendingVideoMode(int index) {
    // An index outside the list is refused and leaves an earlier pending choice in place. A valid
    // one overwrites it, so the last choice counts.
    if (index < 0 || index >= VideoModeCount())
        return false;
    m_pendingMode = index;
    m_hasPendingMode = true;
    return true;
}

bool GraphicsManager::TakePendingVideoMode(int& index) {
    if (!m_hasPendingMode)
        return false;
    m_hasPendingMode = false;
    index = m_pendingMode;
    return true;
}

// Supersampling doubles the width at 2x and both sides at 4x, as the scene's
// targets are made.
int32_t GraphicsManager::RenderTargetWidth() const {
    // A back buffer of 1280 x 720 gives targets of 2560 x 720 at 2x and 2560 x 1440 at 4x, which
    // is two and four times the pixels.
    return int32_t(BackBufferWidth()) * (SupersamplingFactor() >= 2 ? 2 : 1);
}

int32_t GraphicsManager::RenderTargetHeight() const {
    return int32_t(BackBufferHeight()) * (SupersamplingFactor() == 4 ? 2 : 1);
}

void GraphicsManager::Resize(int32_t width, int32_t height) {
    DeviceBorrow borrow(Ownership());
    // The sizes are set first and read back, so that the device gets the clamped values. They stay
    // set even if the reset fails, when the device is marked lost for the next recovery.
    SetSizes(width, height);
    DeviceParams params = m_params;
    params.present.backBufferWidth = BackBufferWidth();
    params.present.backBufferHeight = BackBufferHeight();
    if (!ResetDevice(params))
        MarkLost();
    ReleaseDevice();
}

Font* GraphicsManager::CreateFont(int32_t size, const char* name, uint32_t fontIndex, int32_t weight, bool absolute) {
    if (m_fontManager == nullptr)
        return nullptr;
    if (name == nullptr || name[0] == '\0') {
        Trace::Printf(TT_Render, TL_Error, "A font needs a name");
        return nullptr;
    }
    int64_t pixels = size;
    if (!absolute) {
        // The single-precision 1/720 and truncation give the sizes fonts
        // were tuned for (18 becomes 27 on 1080 lines, 19 on 768). A
        // script's size may be anything: the product is held in range.
        constexpr float kPerLine = 0.0013888889f;
        const float scaled = float(size) * float(BackBufferHeight()) * kPerLine;
        pixels = std::isfinite(scaled) ? int64_t(std::clamp(scaled, -1.0f, 1.0e6f)) : 1;
    }
    // Both kinds of size end here, within 1 to kMaxFontPixels. A request of 0 or less becomes 1,
    // also when it is absolute.
    const int32_t height = int32_t(std::clamp<int64_t>(pixels, 1, kMaxFontPixels));
    Font* font = m_fontManager->CreateFont(fontIndex, weight, name, height);
    // Zero marks an absolute size; otherwise the unscaled request is kept. The height alone could
    // not tell 18 scaled on 1080 lines from an absolute 27.
    if (font != nullptr)
        font->SetSizeFor720(absolute ? 0 : size);
    return font;
}

bool GraphicsManager::CreateFontManager(std::unique_ptr<gfx::FontAtlas> atlas) {
    // Serves a manager created with kDisplayDeviceOnly, which starts without fonts. When a font
    // manager exists it is kept, and the atlas passed in is destroyed on return.
    if (m_fontManager != nullptr)
        return false;
    m_fontManager = std::make_unique<FontManager>(m_device, std::move(atlas));
    return true;
}

void GraphicsManager::ReleaseFont(Font*& font) {
    if (m_fontManager != nullptr)
        m_fontManager->ReleaseFont(font);
    font = nullptr;
}

const Font* GraphicsManager::FindFont(const char* name) const {
    return m_fontManager != nullptr ? m_fontManager->FindFont(name) : nullptr;
}

int GraphicsManager::FontCount() const { return m_fontManager != nullptr ? int(m_fontManager->FontCount()) : 0; }

int GraphicsManager::MeasureText(int32_t count, uint32_t flags, TextRect& outRect, const char* text, const Font* font,
                                 const TextRect* inRect) const {
    // The result is set before the early return, so without a font the caller gets back the input
    // rectangle, or a default one, and never stale values.
    outRect = inRect != nullptr ? *inRect : TextRect();
    if (m_fontManager == nullptr || font == nullptr)
        return 0;
    return font->MeasureText(text, count, inRect, flags, outRect) ? 1 : 0;
}

bool GraphicsManager::BeginFrame(RenderContext* context) {
    // A refused frame leaves m_inFrame alone, so after a finished frame the matching EndFrame
    // answers false as well and no scene is closed that was not opened.
    if (IsDeviceLost())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_debugText.clear();
    }
    // One scene bracket a frame: contexts only reset their caches, since
    // brackets of several contexts would nest.
    if (m_device != nullptr)
        m_device->BeginScene();
    m_frameContext = context;
    m_inFrame = true;
    for (RenderContext* listed : ListedContexts())
        listed->BeginFrame();
    m_frames.fetch_add(1);
    return true;
}

bool GraphicsManager::EndFrame() {
    if (!m_inFrame)
        return false;
    m_inFrame = false;
    m_frameContext = nullptr;
    for (RenderContext* listed : ListedContexts()) {
        listed->currentMaterial = nullptr;
        listed->Cache().EndScene();
    }
    // The debug text is drawn after the contexts have ended their scenes but before the device's
    // EndScene, as it still needs the open bracket.
    DrawDebugLines();
    if (m_device != nullptr)
        m_device->EndScene();
    return true;
}

Array<RenderContext*> GraphicsManager::ListedContexts() const {
    Array<RenderContext*> contexts(kMEMTAG_Graphics);
    std::lock_guard<std::mutex> lock(m_mutex);
    contexts = m_contexts;
    return contexts;
}

uint64_t GraphicsManager::SwapBuffers() {
    if (m_prePresent != nullptr)
        m_prePresent();
    PresentFrame();
    UpdateFrameStats();
    return m_statsFrames;
}

void GraphicsManager::PresentFrame() {
    if (IsDeviceLost())
        return;
    if (m_device != nullptr) {
        if (m_device->Present() == gfx::Result::kDeviceLost) {
            // The lost frame is not counted, and the repaint request stays set so that the picture
            // is still owed. Without a device the present is counted all the same.
            MarkLost();
            return;
        }
    }
    m_repaintRequested.store(false);
    m_presents.fetch_add(1);
}

void GraphicsManager::UpdateFrameStats() {
    const float now = GetElapsedSeconds();
    // The rates are averaged over more than one second: 90 frames in 1.5 seconds give 60 frames a
    // second and 16.7 ms each. Between samples the old figures stand. The current frame is added
    // only at the end, so it falls into the next sample.
    const uint64_t frames = m_statsFrames - m_sampleFrame;
    if (frames > 0 && now - m_sampleTime > 1.0f) {
        const float seconds = now - m_sampleTime;
        m_fps = float(frames) / seconds;
        m_msPerFrame = seconds * 1000.0f / float(frames);
        m_sampleFrame = m_statsFrames;
        m_sampleTime = now;
    }
    ++m_statsFrames;
}

void GraphicsManager::LogAdapterDescription() {
    // A handed-in validating device describes its own adapter.
    const char* identifier = "";
    DeviceFactory factory = CurrentDeviceFactory();
    if (OwnsDevice() && factory.adapter != nullptr)
        identifier = factory.adapter()->Identifier(m_params.adapter);
    else if (const auto* validating = dynamic_cast<const gfx::ValidatingDevice*>(m_device))
        identifier = validating->GetAdapterDescription().identifier.CStr();
    // The identifier goes in as an argument, not as the format, so a percent sign in it is
    // harmless.
    m_adapterDescription = String::Format("%s", identifier[0] != '\0' ? identifier : "N/A");
    if (OwnsDevice())
        Trace::Printf(TT_Render, TL_Info, "Graphics adapter: %s", m_adapterDescription.CStr());
}

void GraphicsManager::AcquireDevice() {
    // The flag lets a repeated call pass without acquiring again, so one ReleaseDevice is enough
    // however often this was called.
    if (m_deviceAcquired.load())
        return;
    // The hand-over hook attaches the device to this thread.
    Ownership().Acquire();
    m_deviceAcquired.store(true);
}

void GraphicsManager::ReleaseDevice() {
    // The exchange lets one call through for each acquire; further calls, or one without an
    // acquire, do nothing.
    if (!m_deviceAcquired.exchange(false))
        return;
    Ownership().Release();
}

float GraphicsManager::GetElapsedSeconds() const {
    const float pinned = m_pinnedSeconds.load();
    // Any pinned value from 0 up replaces the clock, and a negative one means that it runs freely.
    // While the value stays the same, UpdateFrameStats sees no time pass and keeps its figures.
    if (pinned >= 0.0f)
        return pinned;
    return float(double(OsPerformanceCounter() - m_startCounter) / double(OsPerformanceFrequency()));
}

void GraphicsManager::DrawDebugText(const Font* font, uint32_t colour, float x, float y, const char* text) {
    DebugTextLine line;
    // The line must hold its own copy of the text, since the string that Print passes dies when
    // Print returns. The font is kept as a pointer, so it has to live until EndFrame has drawn the
    // line.
    line.text = text != nullptr ? text : "";
    line.font = font;
    line.colour = colour;
    line.x = x;
    line.y = y;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_debugText.push_back(std::move(line));
}

void GraphicsManager::DrawDebugLines() {
    gfx::SpriteBatch* sprite = m_fontManager != nullptr ? m_fontManager->Sprite() : nullptr;
    if (sprite == nullptr)
        return;
    // Working on a copy means that m_mutex is not held while the font lock is taken below.
    const std::vector<DebugTextLine> lines = DebugTextLines();
    bool begun = false;
    for (const DebugTextLine& line : lines) {
        if (line.font == nullptr || line.text.IsEmpty())
            continue;
        // The batch is opened at the first line that can be drawn. A frame with none leaves the
        // device state alone and spares the contexts the invalidation below.
        if (!begun && sprite->Begin(gfx::kSpriteAlphaBlend | gfx::kSpriteSortTexture) != gfx::Result::kOk)
            return;
        begun = true;
        // Left equals right and top equals bottom: the rectangle has no extent and only gives the
        // point where the text starts.
        const TextRect at{TextPixel(line.x), TextPixel(line.y), TextPixel(line.x), TextPixel(line.y)};
        std::lock_guard<std::mutex> lock(FontLock());
        line.font->DrawLocked(*sprite, line.text.CStr(), at, 0, line.colour);
    }
    if (!begun)
        return;
    sprite->End();
    // The batcher changed device state behind the contexts' caches.
    for (RenderContext* context : ListedContexts()) {
        context->InvalidateStates();
        if (ShaderBinding* binding = context->Binding())
            binding->Invalidate();
    }
}

std::vector<DebugTextLine> GraphicsManager::DebugTextLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_debugText;
}

void DebugText::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    String text = String::VFormat(format, args);
    va_end(args);
    if (GraphicsManager* manager = GraphicsManager::Get())
        manager->DrawDebugText(font, colour, x, y, text.CStr());
    // The position moves down even when there is no manager, so a series of calls keeps its
    // layout. A line without a font takes up kDebugTextLineHeight, though DrawDebugLines passes
    // over it.
    y += float(font != nullptr ? font->Height() : kDebugTextLineHeight);
}

}  // namespace Yx
