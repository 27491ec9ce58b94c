#include "app/auto_swap.h"

#include "app/yx_app.h"
#include "platform/os/os_thread.h"
#include "render/device/device_ownership.h"

namespace Yx {

namespace {

constexpr uint32_t kAutoSwapPeriodMs = 16;

template <class F>
void Call(F hook, void* user) {
    if (hook != nullptr)
        hook(user);
}

}  // namespace

AutoSwap::AutoSwap(const Hooks& hooks) : m_hooks(hooks) {
    m_thread = new Thread(this, &AutoSwap::Body, "AutoSwap");
    if (m_thread != nullptr && !m_thread->IsValid()) {
        delete m_thread;
        m_thread = nullptr;
    }
    if (m_thread != nullptr)
        m_thread->Resume();
}

AutoSwap::~AutoSwap() { Stop(); }

void AutoSwap::Stop() {
    m_stop.store(true);
    if (m_thread == nullptr)
        return;
    m_thread->WaitForExit(-1);
    delete m_thread;
    m_thread = nullptr;
}

int32_t AutoSwap::Body() {
    // Engine threads start with round-to-nearest already (Thread's entry).
    bool bound = false;
    while (!m_stop.load() && !(m_hooks.quitting != nullptr && m_hooks.quitting(m_hooks.user))) {
        Call(m_hooks.acquireDevice, m_hooks.user);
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
    hooks.waitPeriod = [](void*) { OsSleep(kAutoSwapPeriodMs); };
    hooks.quitting = [](void*) { return YxApp::IsQuitting(); };
    return hooks;
}

}  // namespace Yx
