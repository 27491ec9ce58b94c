/*
 * Arbitrates one device between an owner thread and borrowers with a single mutex and two
 * condition variables. A borrower counts itself as waiting, wakes the owner and sleeps until the
 * device is lent or has no owner; the owner lends it in ServiceRequests and sleeps until the last
 * borrower is done. The hooks are copied under the lock and called outside it, so they may call
 * back into this class without deadlocking on the mutex.
 */
#include "render/device/device_ownership.h"

#include "core/trace.h"

namespace Yx {

// Calling it again from the thread that already owns the device succeeds.
bool DeviceOwnership::BeginOwner() {
    OsThreadId self = OsCurrentThreadId();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_owner != 0 && m_owner != self)
        return false;
    m_owner = self;
    m_lent = false;
    return true;
}

void DeviceOwnership::EndOwner() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_owner != OsCurrentThreadId())
        return;
    m_owner = 0;
    m_lent = false;
    // Nobody is left to grant: waiting borrowers go on by themselves.
    m_granted.notify_all();
}

void DeviceOwnership::Acquire() {
    OsThreadId self = OsCurrentThreadId();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (self == m_owner && !m_lent)
        return;
    // A nested borrow only deepens the count; waiting here would block the thread on itself.
    if (self == m_holder) {
        ++m_depth;
        return;
    }
    // Counted before the waker runs, so an owner that wakes at once already finds the request.
    ++m_waiting;
    RequestWaker waker = m_owner != 0 ? m_waker : RequestWaker();
    if (waker.wake != nullptr) {
        // The owner sees the request at its next safe point.
        lock.unlock();
        waker.wake(waker.context);
        lock.lock();
    }
    // The condition is tested before sleeping, so a grant made while the lock was open for the
    // waker is not missed. Requiring no holder lets one borrower through at a time.
    m_granted.wait(lock, [&] { return m_holder == 0 && (m_owner == 0 || m_lent); });
    --m_waiting;
    // The waiting count drops and the holder is set under one lock. Otherwise ServiceRequests
    // could see neither and take the device back too early.
    m_holder = self;
    m_depth = 1;
    const RequestWaker handOver = m_handOver;
    lock.unlock();
    if (handOver.wake != nullptr)
        handOver.wake(handOver.context);
}

void DeviceOwnership::Release() {
    OsThreadId self = OsCurrentThreadId();
    RequestWaker letGo;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (self == m_owner && !m_lent)
            return;
        if (self != m_holder) {
            Trace::Printf(TT_Render, TL_Error, "The graphics device is given back by a thread that does not hold it");
            return;
        }
        if (m_depth > 1) {
            --m_depth;
            return;
        }
        // Without an owner there is nobody to hand the device to, so the hook is left out.
        letGo = m_owner != 0 ? m_letGo : RequestWaker();
    }
    // Still the holder here: nobody else touches the device meanwhile.
    if (letGo.wake != nullptr)
        letGo.wake(letGo.context);
    GiveBack();
}

int DeviceOwnership::ReleaseAll() {
    OsThreadId self = OsCurrentThreadId();
    RequestWaker letGo;
    int levels = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (self != m_holder)
            return 0;
        // Read before GiveBack clears the depth, since this is the answer.
        levels = m_depth;
        letGo = m_owner != 0 ? m_letGo : RequestWaker();
    }
    if (letGo.wake != nullptr)
        letGo.wake(letGo.context);
    GiveBack();
    return levels;
}

void DeviceOwnership::GiveBack() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_depth = 0;
    m_holder = 0;
    // The next borrower, or the owner when none waits.
    m_granted.notify_all();
    // The owner tests its own condition on waking, so it sleeps on if another borrower is still
    // waiting.
    m_returned.notify_all();
}

bool DeviceOwnership::ServiceRequests() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_owner != OsCurrentThreadId() || m_waiting == 0)
        return false;
    m_lent = true;
    m_granted.notify_all();
    // Every borrower that asked before the device came back is served.
    m_returned.wait(lock, [&] { return m_holder == 0 && m_waiting == 0; });
    m_lent = false;
    const RequestWaker handOver = m_handOver;
    lock.unlock();
    if (handOver.wake != nullptr)
        handOver.wake(handOver.context);
    return true;
}

bool DeviceOwnership::HasRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting > 0;
}

DeviceOwnership::RequestWaker DeviceOwnership::SetRequestWaker(const RequestWaker& waker) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RequestWaker previous = m_waker;
    m_waker = waker;
    return previous;
}

DeviceOwnership::RequestWaker DeviceOwnership::SetHandOverHook(const RequestWaker& hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RequestWaker previous = m_handOver;
    m_handOver = hook;
    return previous;
}

DeviceOwnership::RequestWaker DeviceOwnership::SetLetGoHook(const RequestWaker& hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RequestWaker previous = m_letGo;
    m_letGo = hook;
    return previous;
}

bool DeviceOwnership::HasOwner() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_owner != 0;
}

OsThreadId DeviceOwnership::Owner() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_owner;
}

OsThreadId DeviceOwnership::Holder() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holder;
}

int DeviceOwnership::Depth() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_depth;
}

bool DeviceOwnership::IsUsableByCurrentThread() const {
    OsThreadId self = OsCurrentThreadId();
    std::lock_guard<std::mutex> lock(m_mutex);
    return (self == m_owner && !m_lent) || self == m_holder;
}

DeviceOwnership& GraphicsDeviceOwnership() {
    // Built on the first call; the language makes that initialisation safe between threads.
    static DeviceOwnership ownership;
    return ownership;
}

void AcquireGraphicsDevice() { GraphicsDeviceOwnership().Acquire(); }

void ReleaseGraphicsDevice() { GraphicsDeviceOwnership().Release(); }

}  // namespace Yx
