// The render thread's loop and the lending of the device to other threads.
#include <mutex>

#include "core/task_dispatcher.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "platform/os/os_time.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_pool.h"
#include "render/device/texture_registry.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_commands.h"
#include "render/scene/scene_graph.h"
#include "render/scene/render_target_set.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

constexpr int kRenderThreadPriority = 3;
// The longest the loop idles; a release of m_wake ends the wait sooner.
constexpr int32_t kIdleWaitMs = 10;
constexpr uint32_t kUnloadBudget = 100;
constexpr uint32_t kFadedOutUnloadBudget = 1000;
constexpr uint32_t kBoundCompletionsPerLoop = 6;
// Adaptive vertical sync: 30 frames a second with a tenth of slack, kept in
// single precision.
constexpr float kTargetFrameMs = 33.333332f;
constexpr float kFrameSlackMs = 3.3333333f;
constexpr float kFastRunMs = 150.0f;
constexpr float kSlowRunMs = 1500.0f;
constexpr uint32_t kAdaptiveVSyncSwitch = 15;
constexpr uint32_t kNoScreenCopySwitch = 9;

// Fits a semaphore to the function and context pair of the device's request waker.
// RenderThreadProc installs it with m_wake, the semaphore its loop idles on.
void WakeSemaphore(void* semaphore) { static_cast<OsSemaphore*>(semaphore)->Release(); }

// False for a null manager, so callers that test this first can use the pointer without a check of
// their own.
bool VSyncAllowed(const GraphicsManager* graphics) {
    return graphics != nullptr && (graphics->DisplayFlags() & kDisplayVSync) != 0;
}

}  // namespace

// The slow limit, about 27 frames a second, checked as the exact single-precision sum; a change to
// either constant fails the build here.
static_assert(kTargetFrameMs + kFrameSlackMs == 36.666664f);

// Returns the former hooks so that a caller can put them back. The render thread reads them
// without a lock, so change them only while it is not running.
SceneGraph::RenderThreadHooks SceneGraph::SetRenderThreadHooks(const RenderThreadHooks& hooks) {
    const RenderThreadHooks previous = m_threadHooks;
    m_threadHooks = hooks;
    return previous;
}

bool SceneGraph::IsRenderThread() const {
    // Loaded once, so both tests below see the same value; 0 means that no render thread is
    // running.
    const OsThreadId id = m_renderThreadId.load();
    return id != 0 && id == OsCurrentThreadId();
}

void SceneGraph::AttachDeviceThread() {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr)
        return;
    if (gfx::Device* device = graphics->Device())
        device->AttachThread();
    graphics->BindDeviceThread(&m_wake);
}

void SceneGraph::DetachDeviceThread() {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr)
        return;
    // Done before the detach, while the device still belongs to this thread.
    graphics->ResetStreamingWindow();
    if (gfx::Device* device = graphics->Device())
        device->DetachThread();
}

// Moves the device from the calling thread to a new one: the caller ends its ownership and
// detaches, then the new thread begins its own. Returns true at once if the thread already runs,
// and false with the caller's state put back if it cannot be made.
bool SceneGraph::StartRenderThread() {
    if (m_renderThread != nullptr)
        return true;
    DeviceOwnership& ownership = GraphicsDeviceOwnership();
    // Remembered so that both the failure path below and StopRenderThread can give the ownership
    // back to the thread that had it.
    const bool callerOwned = ownership.HasOwner() && ownership.Owner() == OsCurrentThreadId();
    if (ownership.HasOwner() && !callerOwned) {
        Trace::Printf(TT_Render, TL_Error, "Another thread owns the device; no render thread");
        return false;
    }
    if (callerOwned)
        ownership.EndOwner();
    DetachDeviceThread();
    m_quitRequests.store(0);
    // Lives on this stack, so m_startSignal is valid only until the wait below returns. The render
    // thread may release it once, before its loop, and must not touch it later.
    OsSemaphore started(0, 1);
    m_startSignal = &started;
    m_renderThread =
        new Thread(this, &SceneGraph::RenderThreadProc, "Render Thread", kDeviceThreadStackSize, kRenderThreadPriority);
    if (m_renderThread == nullptr || !m_renderThread->IsValid()) {
        Trace::Printf(TT_Render, TL_Error, "The render thread could not be made; drawing stays on the main thread");
        delete m_renderThread;
        m_renderThread = nullptr;
        m_startSignal = nullptr;
        // Undoes the steps above, so this thread can go on drawing as before the call.
        AttachDeviceThread();
        if (callerOwned)
            ownership.BeginOwner();
        return false;
    }
    // Set before Resume, like m_startSignal, so that everything is in place when the thread begins
    // to run.
    m_callerOwnedDevice = callerOwned;
    m_renderThread->Resume();
    // Borrowers may ask as soon as this returns: the thread owns the device
    // by then.
    started.Wait(-1);
    m_startSignal = nullptr;
    return true;
}

void SceneGraph::StopRenderThread() {
    if (m_renderThread == nullptr)
        return;
    GraphicsManager* graphics = GraphicsManager::Get();
    // A device still on loan is given back first: the render thread waits for its return while
    // serving requests, and the wait for its exit below could otherwise hang.
    if (graphics != nullptr && graphics->DeviceAcquired())
        graphics->ReleaseDevice();
    // Raised before the wake, so the loop finds the request as soon as its idle wait ends.
    m_quitRequests.fetch_add(1);
    m_wake.Release();
    m_renderThread->WaitForExit(-1);
    delete m_renderThread;
    m_renderThread = nullptr;
    AttachDeviceThread();
    // Cleared only once the device is attached here. From then on AcquireDevice returns at once
    // again, as it does with no render thread.
    m_renderThreadLeft.store(false);
    if (m_callerOwnedDevice)
        GraphicsDeviceOwnership().BeginOwner();
    m_callerOwnedDevice = false;
}

// Returns at once in two cases: on the render thread itself, and when there is no render thread
// and none has left on its own, as the device then needs no hand-over. Otherwise it blocks until
// granted. Calls nest, and each needs a ReleaseDevice.
void SceneGraph::AcquireDevice() {
    const OsThreadId renderThread = m_renderThreadId.load();
    const OsThreadId self = OsCurrentThreadId();
    if (renderThread == self || (renderThread == 0 && !m_renderThreadLeft.load()))
        return;
    DeviceOwnership& ownership = GraphicsDeviceOwnership();
    // Counts outermost requests only; a thread that already holds the device just goes one level
    // deeper.
    if (ownership.Holder() != self)
        m_deviceRequests.fetch_add(1);
    // The grant's hand-over hook attaches the device to this thread.
    ownership.Acquire();
    if (ownership.Depth() == 1)
        if (GraphicsManager* graphics = GraphicsManager::Get())
            graphics->BindDeviceThread(&m_wake);
}

void SceneGraph::ReleaseDevice() {
    const OsThreadId renderThread = m_renderThreadId.load();
    const OsThreadId self = OsCurrentThreadId();
    if (renderThread == self || (renderThread == 0 && !m_renderThreadLeft.load()))
        return;
    DeviceOwnership& ownership = GraphicsDeviceOwnership();
    // A call from a thread that does not hold the device has no effect.
    if (ownership.Holder() != self)
        return;
    // The ownership's let-go hook detaches the device at the last level.
    if (ownership.Depth() == 1)
        if (GraphicsManager* graphics = GraphicsManager::Get())
            graphics->ResetStreamingWindow();
    // Last, since the streaming window above is reset while this thread still holds the device.
    ownership.Release();
}

// Returns whether the device is attached to the render thread afterwards, which decides whether
// RenderThreadProc detaches it at the end. With no request waiting nothing is detached.
bool SceneGraph::ServeDeviceRequests() {
    DeviceOwnership& ownership = GraphicsDeviceOwnership();
    if (!ownership.HasRequests())
        return true;
    // The device has to leave this thread before a borrower can attach it.
    DetachDeviceThread();
    // Grants each waiting borrower in turn and waits for its return; the
    // hand-over hook attaches the device back here.
    if (ownership.ServiceRequests())
        m_lendingLoops.fetch_add(1);
    // Copied to a local so that the null test and the call use the same pointer. A quit seen after
    // lending returns without attaching again.
    QuitQuery quitting = m_quitQuery.load();
    if (quitting != nullptr && quitting())
        return false;
    AttachDeviceThread();
    return true;
}

int32_t SceneGraph::RenderThreadProc() {
    // Stored before the hook and the attach, so that code they run is already recognised as being
    // on the render thread.
    m_renderThreadId.store(OsCurrentThreadId());
    if (m_threadHooks.threadStart != nullptr)
        m_threadHooks.threadStart();
    DeviceOwnership& ownership = GraphicsDeviceOwnership();
    ownership.BeginOwner();
    // Kept to be put back at the end: the new waker points at this scene graph's m_wake.
    const DeviceOwnership::RequestWaker previousWaker = ownership.SetRequestWaker({&WakeSemaphore, &m_wake});
    AttachDeviceThread();
    if (GraphicsManager* graphics = GraphicsManager::Get())
        m_poolRequests = graphics->Pool().ReRequestCount();
    m_poolStalls = 0;
    m_lastPresentCounter = 0;
    m_startSignal->Release();
    bool attached = true;
    while (m_quitRequests.load() == 0) {
        // Lending comes before the quit test, so a quit that arrives while the device is lent ends
        // the loop without another frame being drawn.
        attached = ServeDeviceRequests();
        QuitQuery quitting = m_quitQuery.load();
        if (quitting != nullptr && quitting())
            break;
        RunRenderLoopOnce();
        m_loops.fetch_add(1);
        m_wake.Wait(kIdleWaitMs);
    }
    // The frames are moved out under the slot lock but destroyed after it, so their destructors do
    // not run with the lock held.
    std::unique_ptr<SceneFrame> left;
    std::unique_ptr<SceneFrame> drawn;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        left = std::move(m_pendingFrame);
        drawn = std::move(m_drawnFrame);
    }
    left.reset();
    drawn.reset();
    // A device lent at the quit stays with its borrower.
    if (attached)
        DetachDeviceThread();
    ownership.SetRequestWaker(previousWaker);
    ownership.EndOwner();
    if (m_threadHooks.threadEnd != nullptr)
        m_threadHooks.threadEnd();
    // Ended by the application's quit before StopRenderThread: until that
    // attaches the device to the stopping thread, a thread that needs the
    // device takes it through the ownership (nobody holds it now).
    m_renderThreadLeft.store(m_quitRequests.load() == 0);
    // Cleared after m_renderThreadLeft is set. In the other order there would be a moment with no
    // thread and no flag, in which AcquireDevice would return without taking the device.
    m_renderThreadId.store(0);
    return 0;
}

// One pass of the loop: run the queued commands, take and draw at most one pending frame, service
// resources, then free what is pending. A pass without a frame still does all the upkeep.
void SceneGraph::RunRenderLoopOnce() {
    GraphicsManager* graphics = GraphicsManager::Get();
    // An exact comparison: only a complete fade gets the larger unload budget, and a level of 0.99
    // does not.
    const bool fadedOut = m_liveFadeLevel.load(std::memory_order_relaxed) == 1.0f;
    {
        std::lock_guard<std::mutex> lock(m_commandLock);
        ProcessCommands(false);
    }
    if (m_threadHooks.processCommands != nullptr)
        m_threadHooks.processCommands();
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        // The draw lock is taken while the slot lock is held, so no thread that takes the slot
        // lock can find the slot empty and the frame not yet locked. Code that needs both must
        // keep this order.
        m_drawing = std::move(m_pendingFrame);
        if (m_drawing != nullptr)
            m_drawLock.lock();
    }
    bool presented = false;
    if (m_drawing != nullptr)
        DrawFrame(*m_drawing, presented);
    RenderResidency::Sweep();
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources != nullptr)
        resources->ServiceThread(nullptr, 0, fadedOut ? kFadedOutUnloadBudget : kUnloadBudget, false, -1);
    RenderResidency::Update();
    if (m_drawing != nullptr) {
        // Read now because the frame is reset and handed back before the value is used.
        const bool drewWorld = m_drawing->drawsWorld;
        // Called before Reset, while the frame still has its contents, and with the draw lock
        // held.
        if (m_frameDrawn != nullptr)
            m_frameDrawn(*m_drawing, presented, m_frameDrawnContext);
        m_drawing->Reset();
        std::unique_ptr<SceneFrame> drawn = std::move(m_drawing);
        m_drawLock.unlock();
        {
            // After the draw lock: the slot lock comes first.
            std::lock_guard<std::mutex> lock(m_slotLock);
            // One drawn frame is kept at most. If the place is taken, this one is destroyed at the
            // end of the enclosing block, outside the slot lock.
            if (m_drawnFrame == nullptr)
                m_drawnFrame = std::move(drawn);
        }
        if (drewWorld) {
            RenderResidency::Sweep();
            RenderResidency::AdvanceFrame();
        }
    }
    if (graphics != nullptr) {
        graphics->FreePendingBuffers();
        graphics->Textures().FlushReleases();
        UpdateRenderPool();
    }
    // Shares the work with the call above: that one took unloads and no completions, this one
    // takes up to six completions and no unloads.
    if (resources != nullptr)
        resources->ServiceThread(nullptr, kBoundCompletionsPerLoop, 0, false, -1);
    RenderResidency::Update();
}

// Draws the stages in a fixed order: shadows, depth, occlusion, sky and scene, post, interface,
// screen layers, then the swap. presented is only ever set to true, so the caller starts it as
// false.
void SceneGraph::DrawFrame(SceneFrame& frame, bool& presented) {
    if (frame.settings.switches.leading[0] != 0)
        GatherObjectCaches(frame);
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics != nullptr && !graphics->VerticalSyncOn())
        frame.settings.switches.leading[kNoScreenCopySwitch] = 1;
    if (m_threadHooks.copyVideoFrames != nullptr)
        m_threadHooks.copyVideoFrames();
    if (graphics != nullptr) {
        // The option is an offset: 0 sets a gamma of 1.25, and 0.25 sets 1.5.
        graphics->SetGamma(frame.settings.options.gamma + 1.25f);
        graphics->BeginFrame(m_context);
    }
    m_inFrame.store(true);
    const bool ring = frame.settings.switches.leading[RenderSwitches::kSwitch_DynamicVertexRing] != 0;
    if (ring)
        frame.TakeRing(m_ring, m_ringBytes, m_ringCursor);
    frame.targets = SceneFrameTargets();
    frame.Prepare(m_context);
    // The cursor is read back after Prepare so that the next frame to take the ring starts where
    // this one stopped.
    if (ring)
        m_ringCursor = frame.ringCursor;
    frame.DrawShadowStage(m_context);
    if (frame.drawsWorld) {
        frame.SetCameraConstants(m_context);
        frame.DrawDepthPrepass(m_context);
        if (m_context != nullptr)
            frame.BindScreenDepth(*m_context);
        if (RenderTargetSet* screen = RenderTargetSet::Get(); screen != nullptr && m_context != nullptr)
            frame.DrawOcclusionAndShadowOverlay(*m_context, *screen);
        else
            frame.DrawOcclusionAndShadowOverlay();
    }
    if (m_threadHooks.videoRenderUpdate != nullptr)
        m_threadHooks.videoRenderUpdate();
    frame.DrawSkyAndScene(m_context);
    if (RenderTargetSet* screen = RenderTargetSet::Get(); screen != nullptr && m_context != nullptr)
        frame.DrawPostProcess(*m_context, *screen, nullptr);
    else
        frame.DrawPostProcess();
    bool interfaceAsks = false;
    const RenderOptions& options = frame.settings.options;
    if (options.render2D != 0 && options.interfaceOff == 0 && m_context != nullptr)
        interfaceAsks = frame.DrawInterface(*m_context);
    // Both batches have to be finished before ReleaseSceneTasks lets their tasks go.
    for (TaskDispatcher* batch : {frame.dispatchers[2], frame.dispatchers[1]})
        if (batch != nullptr)
            batch->Wait(true);
    frame.ReleaseSceneTasks();
    if (m_threadHooks.purgeVideoInstances != nullptr)
        m_threadHooks.purgeVideoInstances();
    frame.DrawScreenLayers(m_context);
    m_inFrame.store(false);
    if (graphics != nullptr)
        graphics->EndFrame();
    // The scene graph's own switch, as it is now: a frame built before it
    // changed still follows it.
    const bool worldRendering = m_liveWorldRendering.load(std::memory_order_relaxed);
    // With world rendering off, the frame is presented only if the interface asked for it;
    // otherwise it is drawn but not swapped.
    if (graphics != nullptr && (worldRendering || interfaceAsks)) {
        graphics->SwapBuffers();
        presented = true;
        const int64_t now = OsPerformanceCounter();
        // The first present has no earlier one to measure from, so it counts as exactly on target
        // instead of as a very long frame. The difference is worked out in double and narrowed
        // last.
        const float frameMs =
            m_lastPresentCounter != 0
                ? float(double(now - int64_t(m_lastPresentCounter)) * 1000.0 / double(OsPerformanceFrequency()))
                : kTargetFrameMs;
        m_lastPresentCounter = uint64_t(now);
        if (worldRendering)
            UpdateAdaptiveVSync(frameMs);
    }
    // The adaptive step does not run while world rendering is off, so a vertical sync it had
    // switched off is switched on again here.
    if (!worldRendering && VSyncAllowed(graphics))
        graphics->SetVerticalSyncOn(true);
    frame.StampParticleData();
}

// Switches on runs of frames, not single ones. At 40 ms a frame the slow sum passes 1500 on the
// 38th frame and sync goes off; at 10 ms the fast sum passes 150 on the 16th and it goes on again.
void SceneGraph::UpdateAdaptiveVSync(float frameMs) {
    GraphicsManager* graphics = GraphicsManager::Get();
    const bool allowed = VSyncAllowed(graphics);
    // With the adaptive mode off, or during any fade, sync stays on where allowed and both runs
    // start again from zero.
    if (!m_liveAdaptiveVSync.load(std::memory_order_relaxed) ||
        m_liveFadeLevel.load(std::memory_order_relaxed) != 0.0f) {
        if (allowed)
            graphics->SetVerticalSyncOn(true);
        m_fastMs = 0.0f;
        m_slowMs = 0.0f;
        return;
    }
    // A frame between 33.3 and 36.7 ms, say 35, enters neither branch: it neither lengthens a run
    // nor breaks one.
    if (frameMs > kTargetFrameMs + kFrameSlackMs) {
        m_slowMs += frameMs;
        m_fastMs = 0.0f;
    } else if (frameMs <= kTargetFrameMs) {
        m_fastMs += frameMs;
        m_slowMs = 0.0f;
    }
    if (m_fastMs > kFastRunMs) {
        if (allowed)
            graphics->SetVerticalSyncOn(true);
        m_fastMs = 0.0f;
    } else if (m_slowMs > kSlowRunMs) {
        if (allowed)
            graphics->SetVerticalSyncOn(false);
        m_slowMs = 0.0f;
    }
}

void SceneGraph::UpdateRenderPool() {
    // Needs a graphics manager; RunRenderLoopOnce tests for one before the call.
    RenderPool& pool = GraphicsManager::Get()->Pool();
    pool.FreePending();
    pool.Update();
    const uint32_t requests = pool.ReRequestCount();
    const bool pending = pool.PendingHoldGroupCount() != 0 || requests != 0;
    // Having nothing pending, or a changed request count, counts as progress and restarts the
    // stall count.
    if (!pending || requests != m_poolRequests) {
        m_poolStalls = 0;
        // On the sixth pass in a row with work pending and an unchanged count, the pending work is
        // flushed.
        m_poolRequests = requests;
    } else if (++m_poolStalls > 5) {
        pool.FlushPending();
        m_poolStalls = 0;
    }
    // Compaction runs on the first two stalled passes, pauses on the third to fifth, and resumes
    // on the sixth, where the flush has set the count back to 0.
    if (m_poolStalls < 3)
        pool.Compact(false);
}

}  // namespace Yx
