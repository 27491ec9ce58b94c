/*
 * Builds a re-entrant lock, a counting semaphore, an event and atomic word operations on the C++
 * standard library and the compiler's atomic builtins. The lock lives in raw bytes inside its
 * object, while the semaphore and the event each own a heap record holding a mutex, a condition
 * variable and the state they guard. Both block through WaitFor, which gives up the mutex while
 * asleep and holds it again on return, so a waiter tests and consumes the state in one step.
 * Destructors take no lock, so no thread may still be using an object when it is destroyed.
 */
#include "platform/os/os_sync.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

#include "platform/os/os_debug.h"

namespace Yx {

namespace {

// Waits on cv until ready() holds; timeoutMs < 0 waits without limit.
// The wait runs on the steady clock, so wall-clock changes do not shorten it.
template <typename Ready>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int32_t timeoutMs, Ready ready) {
    if (timeoutMs < 0) {
        cv.wait(lock, ready);
        return true;
    }
    // ready() is tested before sleeping and after each wake-up, so a time-out of 0 is a plain poll
    // and a state that turns true right at the deadline still counts as success.
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

// --- OsCriticalSection -------------------------------------------------------

static_assert(sizeof(std::recursive_mutex) <= 64 && alignof(std::recursive_mutex) <= 16,
              "OsCriticalSection storage too small for the mutex");

// The storage is declared as bytes, so launder is needed to reach the mutex that placement new
// built there.
static std::recursive_mutex& MutexIn(unsigned char* storage) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}

OsCriticalSection::OsCriticalSection() { new (m_storage) std::recursive_mutex(); }

// Placement new has no matching delete, so the destructor is called by hand; no thread may own the
// lock at this point.
OsCriticalSection::~OsCriticalSection() { MutexIn(m_storage).~recursive_mutex(); }

void OsCriticalSection::Enter() { MutexIn(m_storage).lock(); }

// Also succeeds when the calling thread already owns the lock, and each success needs its own
// Leave.
bool OsCriticalSection::TryEnter() { return MutexIn(m_storage).try_lock(); }

void OsCriticalSection::Leave() { MutexIn(m_storage).unlock(); }

// --- OsSemaphore -------------------------------------------------------------

struct OsSemaphore::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    int32_t count;
    int32_t maximum;
};

OsSemaphore::OsSemaphore(int32_t initial, int32_t maximum) : m_impl(new Impl) {
    if (maximum < 1 || initial < 0 || initial > maximum) {
        char text[128];
        std::snprintf(text, sizeof(text), "OsSemaphore: invalid count %d / maximum %d, clamped\n",
                      static_cast<int>(initial), static_cast<int>(maximum));
        OsDebugOutput(text);
        // The maximum is mended first because the count is clamped against it: initial 5 with
        // maximum 0 becomes 1 of 1.
        if (maximum < 1)
            maximum = 1;
        initial = initial < 0 ? 0 : (initial > maximum ? maximum : initial);
    }
    m_impl->count = initial;
    m_impl->maximum = maximum;
}

OsSemaphore::~OsSemaphore() { delete m_impl; }

// Release and Set notify with the lock held: a waiter that wakes may destroy
// the object at once, which must not happen while the notify still runs.
bool OsSemaphore::Release(int32_t count) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Comparing with the room left avoids an overflowing sum. With maximum 10 and count 8,
    // releasing 3 fails because 3 > 2.
    if (count < 1 || count > m_impl->maximum - m_impl->count)
        return false;
    m_impl->count += count;
    // One unit can satisfy one waiter only. After a larger release all wake, and those that find
    // the count back at 0 sleep again.
    if (count == 1) {
        m_impl->cv.notify_one();
    } else {
        m_impl->cv.notify_all();
    }
    return true;
}

bool OsSemaphore::Wait(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    if (!WaitFor(lock, m_impl->cv, timeoutMs, [this] { return m_impl->count > 0; })) {
        return false;
    }
    // The mutex is still held from the test, so no other waiter can take this unit and the count
    // cannot fall below 0.
    --m_impl->count;
    return true;
}

// --- OsEvent -----------------------------------------------------------------

struct OsEvent::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    bool manualReset;
    bool set;
};

OsEvent::OsEvent(bool manualReset, bool initiallySet) : m_impl(new Impl) {
    m_impl->manualReset = manualReset;
    m_impl->set = initiallySet;
}

OsEvent::~OsEvent() { delete m_impl; }

void OsEvent::Set() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // A flag, not a count: two Sets before any Wait on an auto-reset event let one waiter through,
    // not two.
    m_impl->set = true;
    // An auto-reset event lets one waiter through; that waiter clears it.
    if (m_impl->manualReset) {
        m_impl->cv.notify_all();
    } else {
        m_impl->cv.notify_one();
    }
}

void OsEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // A waiter already woken by Set but still without the mutex finds the flag false and goes on
    // waiting.
    m_impl->set = false;
}

bool OsEvent::Wait(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    if (!WaitFor(lock, m_impl->cv, timeoutMs, [this] { return m_impl->set; }))
        return false;
    if (!m_impl->manualReset)
        m_impl->set = false;
    return true;
}

// --- Interlocked operations --------------------------------------------------

namespace {

template <typename T>
T AddFetch(volatile T* word, T value) {
    return __atomic_add_fetch(word, value, __ATOMIC_SEQ_CST);
}

template <typename T>
T ExchangeWord(volatile T* word, T value) {
    return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

template <typename T>
T CompareExchangeWord(volatile T* word, T exchange, T comparand) {
    // On failure the builtin writes the current value into comparand.
    __atomic_compare_exchange_n(word, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    // On success comparand is untouched and equals the old value, so both paths answer the
    // previous value. With the word at 7, comparand 7 and exchange 9 store 9 and answer 7;
    // comparand 5 stores nothing and also answers 7.
    return comparand;
}

}  // namespace

int32_t OsInterlockedIncrement(volatile int32_t* word) { return AddFetch(word, 1); }
int32_t OsInterlockedDecrement(volatile int32_t* word) { return AddFetch(word, -1); }
int32_t OsInterlockedAdd(volatile int32_t* word, int32_t value) { return AddFetch(word, value); }
int32_t OsInterlockedExchange(volatile int32_t* word, int32_t value) { return ExchangeWord(word, value); }
int32_t OsInterlockedCompareExchange(volatile int32_t* word, int32_t exchange, int32_t comparand) {
    return CompareExchangeWord(word, exchange, comparand);
}
// T is spelled out because the literal 1 is an int, which would conflict with the int64_t deduced
// from word.
int64_t OsInterlockedIncrement64(volatile int64_t* word) { return AddFetch<int64_t>(word, 1); }
int64_t OsInterlockedDecrement64(volatile int64_t* word) { return AddFetch<int64_t>(word, -1); }
int64_t OsInterlockedAdd64(volatile int64_t* word, int64_t value) { return AddFetch(word, value); }
int64_t OsInterlockedExchange64(volatile int64_t* word, int64_t value) { return ExchangeWord(word, value); }
int64_t OsInterlockedCompareExchange64(volatile int64_t* word, int64_t exchange, int64_t comparand) {
    return CompareExchangeWord(word, exchange, comparand);
}

}  // namespace Yx
