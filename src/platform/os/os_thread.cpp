#include "platform/os/os_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os/os_debug.h"
#include "platform/os/os_memory.h"

namespace Yx {

namespace {

constexpr size_t kMaxNameLength = 63;
// What pthread_setname_np takes, without the terminator.
constexpr size_t kOsNameLength = 15;
constexpr int kNormalPriority = 3;
constexpr int kMaxPriority = 6;
// Nice value per level, added to the process's own. Raising a thread above
// normal needs a privilege a game does not have, so levels above normal stay
// at the process's nice value.
constexpr int kNiceOffsetOfLevel[kMaxPriority + 1] = {15, 10, 5, 0, 0, 0, 0};
constexpr int kLowestNice = 19;

enum class Start { Suspended, Run, Cancel };

// Copies name into out (capacity bytes), never splitting a UTF-8 sequence.
void CopyName(char* out, size_t capacity, const char* name) {
    size_t length = name ? std::strlen(name) : 0;
    if (length >= capacity) {
        length = capacity - 1;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0)
        std::memcpy(out, name, length);
    out[length] = '\0';
}

void NameCurrentThread(const char* name) {
    char osName[kOsNameLength + 1];
    CopyName(osName, sizeof(osName), name);
    pthread_setname_np(pthread_self(), osName);
}

int NiceOfLevel(int level) {
    // Linux keeps a nice value per thread; the main thread's (tid = pid)
    // stands for the process.
    static const int processNice = [] {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        return errno == 0 ? nice : 0;
    }();
    const int nice = processNice + kNiceOffsetOfLevel[level];
    return nice > kLowestNice ? kLowestNice : nice;
}

size_t StackSizeFor(size_t requested) {
    size_t size = requested == 0 ? kOsDefaultStackSize : requested;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = PTHREAD_STACK_MIN;
    const size_t page = OsPageSize();
    return (size + page - 1) / page * page;
}

}  // namespace

// Shared by the OsThread and its OS thread: whichever lets go last frees it,
// so a detached body can still report its exit after the OsThread is gone.
struct OsThread::Impl {
    OsThreadProc proc = nullptr;
    void* user = nullptr;
    char name[kMaxNameLength + 1] = {};
    pthread_t handle{};
    bool valid = false;

    std::mutex mutex;
    std::condition_variable cv;
    int references = 2;
    OsThreadId id = 0;  // published by the thread before it waits on the gate
    Start start = Start::Suspended;
    bool done = false;
    int32_t exitCode = -1;
    int priority = kNormalPriority;
};

namespace {

void ReleaseReference(OsThread::Impl* impl) {
    bool last;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        last = --impl->references == 0;
    }
    if (last)
        delete impl;
}

void* ThreadEntry(void* argument) {
    auto* impl = static_cast<OsThread::Impl*>(argument);
    OsSetupThreadFloatingPoint();
    NameCurrentThread(impl->name);
    Start start;
    {
        std::unique_lock<std::mutex> lock(impl->mutex);
        impl->id = OsCurrentThreadId();
        impl->cv.notify_all();
        impl->cv.wait(lock, [impl] { return impl->start != Start::Suspended; });
        start = impl->start;
    }
    if (start == Start::Run) {
        const int32_t exitCode = impl->proc(impl->user);
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->exitCode = exitCode;
        impl->done = true;
        impl->cv.notify_all();
    }
    ReleaseReference(impl);
    return nullptr;
}

}  // namespace

OsThread::OsThread(OsThreadProc proc, void* user, const char* name, size_t stackSize) : m_impl(new Impl) {
    m_impl->proc = proc;
    m_impl->user = user;
    CopyName(m_impl->name, sizeof(m_impl->name), name);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, StackSizeFor(stackSize));
    m_impl->valid = proc != nullptr && pthread_create(&m_impl->handle, &attributes, ThreadEntry, m_impl) == 0;
    pthread_attr_destroy(&attributes);
    if (!m_impl->valid) {
        char text[128];
        std::snprintf(text, sizeof(text), "OsThread: cannot create thread \"%s\"\n", m_impl->name);
        OsDebugOutput(text);
        return;
    }
    // The id is known from construction on, so the priority can be set
    // before the thread is resumed.
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    m_impl->cv.wait(lock, [this] { return m_impl->id != 0; });
}

OsThread::~OsThread() {
    if (!m_impl->valid) {
        delete m_impl;
        return;
    }
    bool running;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        const bool resumed = m_impl->start == Start::Run;
        running = resumed && !m_impl->done;
        if (!resumed)
            m_impl->start = Start::Cancel;
        m_impl->cv.notify_all();
    }
    // A body that has returned is joined: its thread's last work (the
    // thread-local destructors) is over before the owner goes on, so none of
    // it runs beside the exit routines of a process that ends next.
    if (running) {
        pthread_detach(m_impl->handle);
    } else {
        pthread_join(m_impl->handle, nullptr);
    }
    ReleaseReference(m_impl);
}

bool OsThread::IsValid() const { return m_impl->valid; }

void OsThread::Resume() {
    if (!m_impl->valid)
        return;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (m_impl->start != Start::Suspended)
        return;
    m_impl->start = Start::Run;
    m_impl->cv.notify_all();
}

bool OsThread::SetPriority(int level) {
    if (level < 0 || level > kMaxPriority) {
        char text[64];
        std::snprintf(text, sizeof(text), "OsThread: priority level %d out of range\n", level);
        OsDebugOutput(text);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Once the body has returned the id may name another thread.
    if (!m_impl->valid || m_impl->done)
        return false;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(m_impl->id), NiceOfLevel(level)) != 0) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true)) {
            char text[128];
            std::snprintf(text, sizeof(text),
                          "OsThread: the system refused priority level %d (%s); "
                          "priorities stay as they are\n",
                          level, std::strerror(errno));
            OsDebugOutput(text);
        }
        return false;
    }
    m_impl->priority = level;
    return true;
}

int OsThread::Priority() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->priority;
}

int32_t OsThread::WaitForExit(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    if (!m_impl->valid || m_impl->start != Start::Run)
        return -1;
    auto done = [this] { return m_impl->done; };
    if (timeoutMs < 0) {
        m_impl->cv.wait(lock, done);
    } else if (!m_impl->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) {
        return -1;
    }
    return m_impl->exitCode;
}

OsThreadId OsThread::Id() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->id;
}

const char* OsThread::Name() const { return m_impl->name; }

OsThreadId OsCurrentThreadId() { return static_cast<OsThreadId>(gettid()); }

size_t OsCurrentThreadStackSize() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    size_t size = 0;
    if (pthread_attr_getstacksize(&attributes, &size) != 0)
        size = 0;
    pthread_attr_destroy(&attributes);
    return size;
}

void OsSetCurrentThreadName(const char* name) { NameCurrentThread(name); }

void OsSetupThreadFloatingPoint() {
    // x86-64 computes float and double in SSE, where the x87 precision
    // control has no meaning; what is left to set is the rounding mode, and
    // the flush-to-zero and denormals-are-zero bits, which a new thread
    // inherits from its creator and which would change results.
    std::fesetround(FE_TONEAREST);
#if defined(__SSE__)
    constexpr unsigned kFlushToZero = 0x8000u;
    constexpr unsigned kDenormalsAreZero = 0x0040u;
    _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
#endif
}

void OsSleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

unsigned OsProcessorCount() {
    // The processors this process may run on, which a container may limit.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

int OsTlsAlloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0 || key > static_cast<pthread_key_t>(INT_MAX)) {
        return -1;
    }
    return static_cast<int>(key);
}

void OsTlsFree(int slot) {
    if (slot >= 0)
        pthread_key_delete(static_cast<pthread_key_t>(slot));
}

void* OsTlsGet(int slot) { return slot >= 0 ? pthread_getspecific(static_cast<pthread_key_t>(slot)) : nullptr; }

void OsTlsSet(int slot, void* value) {
    if (slot >= 0)
        pthread_setspecific(static_cast<pthread_key_t>(slot), value);
}

}  // namespace Yx
