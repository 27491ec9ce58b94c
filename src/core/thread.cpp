/*
 * Runs a function or bound member on an OS thread and keeps the process's record of which thread
 * is the main one. Construction packs the target into a heap closure and creates the OS thread
 * around Entry; nothing runs until Resume, which also passes ownership of the closure to the body.
 * Entry then calls the closure's trampoline, which restores the target's type. The main-thread
 * record is separate: two atomics shared by the free functions at the end.
 */
#include "core/thread.h"

#include <atomic>

#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented frames and the sanitizers' own run-time need far more stack.
constexpr size_t kSanitizerStackScale = 4;
#else
constexpr size_t kSanitizerStackScale = 1;
#endif

std::atomic<OsThreadId> g_mainThreadId{OsCurrentThreadId()};
std::atomic<bool> g_mainThreadReplaced{false};

}  // namespace

Thread::Thread(Function function, void* user, const char* name, size_t stackSize, int priority)
    : Thread(NewClosure(&CallFunction, user, &function, sizeof(function)), name, stackSize, priority) {}

Thread::Thread(Closure* closure, const char* name, size_t stackSize, int priority)
    : m_closure(closure), m_os(closure ? &Entry : nullptr, closure, name ? name : "", EffectiveStackSize(stackSize)) {
    // Creation failure shows only in the log and through IsValid, so creators have to check it.
    // Returning here also skips the priority call on a thread that does not exist.
    if (!m_os.IsValid()) {
        Trace::Printf(TT_Core, TL_Error, "Thread \"%s\": the OS refused to create it", Name());
        return;
    }
    if (priority != kThreadPriorityNormal)
        SetPriority(priority);
}

Thread::~Thread() {
    // A resumed body owns the closure from then on.
    if (!m_resumed)
        Memory::Free(m_closure);
}

Thread::Closure* Thread::NewClosure(int32_t (*call)(const Closure*), void* user, const void* target,
                                    size_t targetSize) {
    auto* closure = static_cast<Closure*>(Memory::New(sizeof(Closure), kMEMTAG_Thread));
    if (!closure)
        return nullptr;
    closure->call = call;
    closure->user = user;
    // The target's type is erased here, so the trampoline must copy out exactly the type stored.
    // targetSize may not exceed two pointers; the member constructor asserts this at compile time.
    std::memcpy(closure->target, target, targetSize);
    return closure;
}

void* Thread::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Thread); }
void Thread::operator delete(void* block) { Memory::Free(block); }

size_t Thread::EffectiveStackSize(size_t requested) {
    // With a scale of 4, a request of 0 becomes 0x20000 * 4 = 0x80000 bytes.
    return (requested ? requested : kThreadDefaultStackSize) * kSanitizerStackScale;
}

int32_t Thread::Entry(void* closure) {
    OsSetupThreadFloatingPoint();
    auto* body = static_cast<Closure*>(closure);
    const int32_t exitCode = body->call(body);
    // Nothing may read the closure after this, hence the exit code saved beforehand.
    Memory::Free(body);
    return exitCode;
}

int32_t Thread::CallFunction(const Closure* closure) {
    Function function;
    std::memcpy(&function, closure->target, sizeof(function));
    return function(closure->user);
}

bool Thread::IsValid() const { return m_os.IsValid(); }

void Thread::Resume() {
    if (m_resumed || !m_os.IsValid())
        return;
    // Set before the OS call because the body may finish and free the closure at once; the
    // destructor must then leave it alone.
    m_resumed = true;
    m_os.Resume();
}

bool Thread::SetPriority(int level) {
    if (level < kThreadPriorityLowest || level > kThreadPriorityHighest) {
        Trace::Printf(TT_Core, TL_Error, "Thread \"%s\": priority level %d is outside 0..6", Name(), level);
        return false;
    }
    return m_os.SetPriority(level);
}

int Thread::Priority() const { return m_os.Priority(); }

int32_t Thread::WaitForExit(int32_t timeoutMs) {
    // So -2 is refused with -1, the same result as a time-out.
    if (timeoutMs < -1) {
        Trace::Printf(TT_Core, TL_Error, "Thread \"%s\": time-out %d ms is invalid", Name(), timeoutMs);
        return -1;
    }
    return m_os.WaitForExit(timeoutMs);
}

OsThreadId Thread::Id() const { return m_os.Id(); }

const char* Thread::Name() const { return m_os.Name(); }

void SetThreadDebugName(OsThreadId id, const char* name) {
    if (!name) {
        Trace::Printf(TT_Core, TL_Error, "SetThreadDebugName: no name given");
        return;
    }
    if (id != OsCurrentThreadId()) {
        Trace::Printf(TT_Core, TL_Error, "SetThreadDebugName(\"%s\"): only the calling thread can be named", name);
        return;
    }
    OsSetCurrentThreadName(name);
}

void SetMainThreadId(OsThreadId id) { g_mainThreadId.store(id, std::memory_order_relaxed); }

OsThreadId MainThreadId() { return g_mainThreadId.load(std::memory_order_relaxed); }

void SetMainThreadReplaced(bool replaced) { g_mainThreadReplaced.store(replaced, std::memory_order_relaxed); }

bool IsMainThread() {
    // The two loads are independent: a caller racing with changes to both values may see one new
    // and one old.
    return !g_mainThreadReplaced.load(std::memory_order_relaxed) &&
           OsCurrentThreadId() == g_mainThreadId.load(std::memory_order_relaxed);
}

}  // namespace Yx
