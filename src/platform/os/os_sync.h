// Locks, semaphores, events and interlocked operations.
#pragma once
#include <cstdint>

namespace Yx {

// A re-entrant lock: the owning thread may enter again and must leave as many
// times. TryEnter never blocks.
class OsCriticalSection {
public:
    OsCriticalSection();
    ~OsCriticalSection();
    OsCriticalSection(const OsCriticalSection&) = delete;
    OsCriticalSection& operator=(const OsCriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();

private:
    alignas(16) unsigned char m_storage[64];
};

// Scoped Enter/Leave.
class OsLock {
public:
    explicit OsLock(OsCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~OsLock() { m_cs.Leave(); }
    OsLock(const OsLock&) = delete;
    OsLock& operator=(const OsLock&) = delete;

private:
    OsCriticalSection& m_cs;
};

// A counting semaphore with a maximum. Releases are never lost.
class OsSemaphore {
public:
    OsSemaphore(int32_t initial, int32_t maximum);
    ~OsSemaphore();
    OsSemaphore(const OsSemaphore&) = delete;
    OsSemaphore& operator=(const OsSemaphore&) = delete;

    // Adds count; false (and nothing added) when that would pass the maximum.
    bool Release(int32_t count = 1);
    // Takes one; false on time-out. timeoutMs -1 waits without limit.
    bool Wait(int32_t timeoutMs = -1);

    struct Impl;

private:
    Impl* m_impl;
};

// A signalled/unsignalled flag. An auto-reset event lets one waiter through
// per Set and clears itself; a manual-reset event stays set until Reset.
class OsEvent {
public:
    OsEvent(bool manualReset, bool initiallySet);
    ~OsEvent();
    OsEvent(const OsEvent&) = delete;
    OsEvent& operator=(const OsEvent&) = delete;

    void Set();
    void Reset();
    // False on time-out. timeoutMs -1 waits without limit.
    bool Wait(int32_t timeoutMs = -1);

    struct Impl;

private:
    Impl* m_impl;
};

// Interlocked operations on plain words (full barrier).
// Increment, Decrement and Add answer the new value; Exchange and
// CompareExchange answer the previous value. Overflow wraps around. CompareExchange stores exchange only when the
// word equals comparand.
int32_t OsInterlockedIncrement(volatile int32_t* word);
int32_t OsInterlockedDecrement(volatile int32_t* word);
int32_t OsInterlockedExchange(volatile int32_t* word, int32_t value);
int32_t OsInterlockedCompareExchange(volatile int32_t* word, int32_t exchange, int32_t comparand);
int32_t OsInterlockedAdd(volatile int32_t* word, int32_t value);
int64_t OsInterlockedIncrement64(volatile int64_t* word);
int64_t OsInterlockedDecrement64(volatile int64_t* word);
int64_t OsInterlockedExchange64(volatile int64_t* word, int64_t value);
int64_t OsInterlockedCompareExchange64(volatile int64_t* word, int64_t exchange, int64_t comparand);
int64_t OsInterlockedAdd64(volatile int64_t* word, int64_t value);

}  // namespace Yx
