// The engine thread wrapper and the main-thread identity.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/os/os_thread.h"

namespace Yx {

// Priority levels 0 (lowest) .. 6 (highest); 3 is normal.
inline constexpr int kThreadPriorityLowest = 0;
inline constexpr int kThreadPriorityNormal = 3;
inline constexpr int kThreadPriorityHighest = 6;
// Stack of an engine thread unless its creator asks for another size. 64-bit
// frames are larger than the 32-bit ones this figure was chosen for, so
// threads that recurse deeply (prototype parsing, scripts) ask for more.
inline constexpr size_t kThreadDefaultStackSize = 0x20000;

// A thread created suspended around a free function or a bound member; the
// creator starts it with Resume. The body first sets up the floating-point
// state every engine thread shares. The creator owns the Thread; deleting it
// frees the OS record (a never-resumed body never runs). All members may be
// called from any thread except WaitForExit from the body itself.
class Thread {
public:
    using Function = int32_t (*)(void* user);

    // name: kept up to 63 characters. stackSize in bytes, 0 = the default;
    // builds with sanitizers multiply it (their frames are much larger).
    Thread(Function function, void* user, const char* name, size_t stackSize = kThreadDefaultStackSize,
           int priority = kThreadPriorityNormal);
    template <class T>
    Thread(T* object, int32_t (T::*member)(), const char* name, size_t stackSize = kThreadDefaultStackSize,
           int priority = kThreadPriorityNormal)
        : Thread(NewClosure(&CallMember<T>, object, &member, sizeof(member)), name, stackSize, priority) {
        static_assert(sizeof(member) <= sizeof(Closure::target));
    }
    // Deleting a thread whose body still runs lets the body finish on its own.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Threads are counted under the threads memory tag.
    // Null when memory runs out (new then gives null and constructs nothing).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // False when the OS refused to create the thread; such a thread never runs.
    bool IsValid() const;
    // Starts the body; later calls do nothing.
    void Resume();
    // Level 0..6 (see above). The OS may refuse to raise a priority; the level
    // is kept and false returned. An out-of-range level is refused.
    bool SetPriority(int level);
    int Priority() const;
    // The body's exit code once it has returned; -1 on time-out, on failure or
    // when it never started. timeoutMs -1 waits without limit.
    int32_t WaitForExit(int32_t timeoutMs);
    OsThreadId Id() const;
    const char* Name() const;

    // The stack a thread asking for `requested` bytes really gets.
    static size_t EffectiveStackSize(size_t requested);

private:
    // What the body runs: a member or free function as raw bytes and the
    // trampoline that knows its type. Shared with the body once resumed: the
    // body frees it when it returns; otherwise the destructor does.
    struct Closure {
        int32_t (*call)(const Closure* closure);
        void* user;
        alignas(void*) unsigned char target[2 * sizeof(void*)];
    };

    Thread(Closure* closure, const char* name, size_t stackSize, int priority);
    static Closure* NewClosure(int32_t (*call)(const Closure*), void* user, const void* target, size_t targetSize);
    static int32_t Entry(void* closure);
    template <class T>
    static int32_t CallMember(const Closure* closure) {
        int32_t (T::*member)();
        std::memcpy(&member, closure->target, sizeof(member));
        return (static_cast<T*>(closure->user)->*member)();
    }
    static int32_t CallFunction(const Closure* closure);

    Closure* m_closure;
    bool m_resumed = false;
    OsThread m_os;
};

// Names a thread for an attached debugger. The OS can only name the calling
// thread, so for any other id the request is logged and dropped (engine
// threads are named when created).
void SetThreadDebugName(OsThreadId id, const char* name);

// The main thread's identity. It defaults to the thread that ran static
// initialisation; the application records it again at start-up.
void SetMainThreadId(OsThreadId id);
OsThreadId MainThreadId();
// While set (the main thread's role handed elsewhere), no thread is the main
// thread.
void SetMainThreadReplaced(bool replaced);
bool IsMainThread();

}  // namespace Yx
