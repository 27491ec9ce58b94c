/*
 * Keeps a helper thread cycling through a set of hooks: take the device, bind the resource types
 * if they are not yet bound to this thread, give the device back, then wait. The constructor
 * starts the thread, and Stop raises an atomic flag and joins it. The game's hooks keep the
 * earlier bindings in file-wide state, which is filled when binding and used up when the loop
 * ends.
 */
#include "app/auto_swap.h"

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "app/yx_app.h"
#include "platform/os/os_thread.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

constexpr uint32_t kAutoSwapPeriodMs = 16;

template <class F>
void Call(F hook, void* user) {
    if (hook != nullptr)
        hook(user);
}

// x87 arithmetic rounds to 24-bit mantissas, to nearest, as the video
// thread's device work expects. SSE arithmetic has no precision control.
void SetSinglePrecisionRounding() {
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t word = 0;
    _FPU_GETCW(word);
    // Both masks cover their whole field, so the old precision and rounding bits are cleared
    // before the new ones go in. The exception masks stay: 0x037F becomes 0x007F.
    word = fpu_control_t((word & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_SINGLE | _FPU_RC_NEAREST);
    _FPU_SETCW(word);
#endif
}

// The device-bound resource types and the binding each had before AutoSwap
// took it; there is one AutoSwap at a time.
struct BoundType {
    Rs_Descriptor* descriptor;
    int32_t previous[2];
};
BoundType g_boundTypes[kMaxDeviceBoundTypes];
uint32_t g_boundCount = 0;

// The texture type answers for the whole set, because BindTypesHere rebinds the set together.
bool TypesBoundHere(void*) { return Texture::StaticRsDescriptor().IsBoundThread(); }

void BindTypesHere(void*) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources == nullptr)
        return;
    Rs_Descriptor* types[kMaxDeviceBoundTypes];
    g_boundCount = DeviceBoundResourceTypes(types);
    for (uint32_t i = 0; i < g_boundCount; ++i) {
        // The earlier binding must be copied before the next call overwrites it; GiveTypesBack has
        // no other source for it.
        g_boundTypes[i] = {types[i], {types[i]->boundThread[0], types[i]->boundThread[1]}};
        resources->BindDescriptorThread(*types[i], int32_t(OsCurrentThreadId()), 0, nullptr);
    }
}

void GiveTypesBack(void*) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    for (uint32_t i = 0; resources != nullptr && i < g_boundCount; ++i) {
        const BoundType& type = g_boundTypes[i];
        resources->BindDescriptorThread(*type.descriptor, type.previous[0], type.previous[1], nullptr);
    }
    g_boundCount = 0;
}

}  // namespace

AutoSwap::AutoSwap(const Hooks& hooks) : m_hooks(hooks) {
    m_thread = new Thread(this, &AutoSwap::Body, "AutoSwap", kDeviceThreadStackSize);
    // An invalid thread object is dropped here, so a non-null m_thread means a thread that Stop
    // has to join.
    if (m_thread != nullptr && !m_thread->IsValid()) {
        delete m_thread;
        m_thread = nullptr;
    }
    if (m_thread != nullptr)
        m_thread->Resume();
}

AutoSwap::~AutoSwap() { Stop(); }

// The flag is set before the join, since Body tests it only between cycles; a cycle under way, its
// wait included, finishes first. A second call finds m_thread null and returns, so the destructor
// may follow an explicit Stop.
void AutoSwap::Stop() {
    m_stop.store(true);
    if (m_thread == nullptr)
        return;
    m_thread->WaitForExit(-1);
    delete m_thread;
    m_thread = nullptr;
}

int32_t AutoSwap::Body() {
    SetSinglePrecisionRounding();
    bool bound = false;
    while (!m_stop.load() && !(m_hooks.quitting != nullptr && m_hooks.quitting(m_hooks.user))) {
        Call(m_hooks.acquireDevice, m_hooks.user);
        // Tested in every cycle while the device is held. Without a boundToThisThread hook the
        // types count as unbound, and the bind hook runs each time.
        if (m_hooks.bindToThisThread != nullptr &&
            !(m_hooks.boundToThisThread != nullptr && m_hooks.boundToThisThread(m_hooks.user))) {
            m_hooks.bindToThisThread(m_hooks.user);
            bound = true;
        }
        Call(m_hooks.releaseDevice, m_hooks.user);
        m_cycles.fetch_add(1, std::memory_order_relaxed);
        Call(m_hooks.waitPeriod, m_hooks.user);
    }
    // The bindings go back before the thread does: a completion bound to a
    // thread that no longer runs would wait forever.
    if (bound)
        Call(m_hooks.unbind, m_hooks.user);
    return 0;
}

AutoSwap::Hooks AutoSwap::GameHooks() {
    Hooks hooks;
    hooks.acquireDevice = [](void*) { AcquireGraphicsDevice(); };
    hooks.releaseDevice = [](void*) { ReleaseGraphicsDevice(); };
    hooks.boundToThisThread = &TypesBoundHere;
    hooks.bindToThisThread = &BindTypesHere;
    hooks.unbind = &GiveTypesBack;
    hooks.waitPeriod = [](void*) { OsSleep(kAutoSwapPeriodMs); };
    hooks.quitting = [](void*) { return YxApp::IsQuitting(); };
    return hooks;
}

}  // namespace Yx
