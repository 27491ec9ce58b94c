// Threads of the operating system: created suspended, started by Resume.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

using OsThreadId = uint64_t;
// A thread body; its result is the thread's exit code.
using OsThreadProc = int32_t (*)(void* user);

// Default stack of an engine thread, in bytes.
inline constexpr size_t kOsDefaultStackSize = 0x20000;

// One OS thread. The creator owns it; all members may be called from any
// thread except the body's own WaitForExit. Destroying an OsThread that was
// never resumed ends it without running the body; destroying one whose body
// has returned waits for its OS thread to end; destroying a running one
// detaches it (the OS record is freed when the body returns).
class OsThread {
public:
    // The name (at most 63 characters kept) is given to the OS cut to what it
    // takes; the full name stays readable through Name(). stackSize 0 means
    // kOsDefaultStackSize.
    OsThread(OsThreadProc proc, void* user, const char* name, size_t stackSize = kOsDefaultStackSize);
    ~OsThread();
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;

    // False when the OS refused to create the thread.
    bool IsValid() const;
    // Starts the body; later calls do nothing.
    void Resume();
    // Level 0 (lowest) to 6 (highest), 3 is normal. Best effort: levels below
    // normal lower the thread's nice value, levels above normal run as normal
    // (raising needs a privilege); a level the OS refuses is logged once per
    // process and otherwise ignored. Answers whether the OS took it; a level
    // out of range or a thread whose body has returned answers false.
    bool SetPriority(int level);
    int Priority() const;
    // The exit code once the body has returned, or -1 on time-out or when the
    // thread was never started. timeoutMs -1 waits without limit.
    int32_t WaitForExit(int32_t timeoutMs);
    // Known from construction on (0 when the thread is not valid).
    OsThreadId Id() const;
    const char* Name() const;

    struct Impl;

private:
    Impl* m_impl;
};

OsThreadId OsCurrentThreadId();
// The stack of the calling thread in bytes (the main thread's is what the
// process's stack limit allows); 0 when the OS does not say.
size_t OsCurrentThreadStackSize();
// Names the calling thread for debuggers (cut to what the OS takes).
void OsSetCurrentThreadName(const char* name);
// The floating-point set-up every engine thread performs on entry:
// round-to-nearest, flush-to-zero and denormals-are-zero off.
void OsSetupThreadFloatingPoint();
void OsSleep(uint32_t milliseconds);
unsigned OsProcessorCount();

// Thread-local slots for code that needs a per-thread pointer it allocates
// at run time. OsTlsAlloc answers -1 when none is left.
int OsTlsAlloc();
void OsTlsFree(int slot);
void* OsTlsGet(int slot);
void OsTlsSet(int slot, void* value);

}  // namespace Yx
