/*
 * Brings SIGTERM and SIGINT to the program by two paths. The handler raises a counter, which
 * TakeStopRequest lowers by one for each request handed out, and writes the signal's number into a
 * pipe, where the detached Watch thread reads it and starts the grace period. Taking a request
 * does not stop that period; only the end of the process does.
 */
#include "platform/window/stop_signals.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/trace.h"

namespace Yx {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

std::atomic<int> g_requests{0};
int g_pipe[2] = {-1, -1};

const char* StopSignalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

// Async-signal-safe: an atomic count and one write.
void OnStopSignal(int sig) {
    // The handler may interrupt code that is about to read errno, and write can change it.
    const int savedErrno = errno;
    g_requests.fetch_add(1, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(sig);
    // The write end does not block: with a full pipe the byte is lost, but the count is already
    // raised.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

// The next signal's number from the pipe; 0 when none came within
// timeoutMs (-1: wait for ever).
int NextSignal(int timeoutMs) {
    pollfd wait{g_pipe[0], POLLIN, 0};
    for (;;) {
        const int ready = poll(&wait, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return 0;
        unsigned char byte = 0;
        const ssize_t got = read(g_pipe[0], &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return 0;
    }
}

[[noreturn]] void EndProcess(int sig, const char* why) {
    Trace::Printf(TT_Default, TL_Error, "%s %s: ending the process now", StopSignalName(sig), why);
    Trace::FlushLogFile();
    // _exit runs no destructors or exit handlers, so the log is flushed before it. SIGTERM (15)
    // gives 143, SIGINT (2) gives 130.
    _exit(128 + sig);
}

void Watch(int graceMs) {
    // NextSignal also answers 0 when poll or read fails, hence the loop: only a real signal starts
    // the countdown.
    int first = 0;
    while (first == 0)
        first = NextSignal(-1);
    Trace::Printf(TT_Default, TL_Warning,
                  "%s: asking the game to close; a second signal, or %g s without an end, ends it at once",
                  StopSignalName(first), graceMs / 1000.0);
    // Either signal counts as the second: SIGTERM followed by SIGINT ends with SIGINT's code.
    const int second = NextSignal(graceMs);
    if (second != 0)
        EndProcess(second, "again");
    EndProcess(first, "unanswered");
}

}  // namespace

bool InstallStopSignals(int graceMs) {
    static std::mutex mutex;
    static bool installed = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (installed)
        return true;
    // The pipe comes before the thread and the handlers, since both use its descriptors.
    if (pipe2(g_pipe, O_CLOEXEC) != 0)
        return false;
    fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    // The window system would make its own close requests of these, which
    // a refusing application could never turn into an end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    // The thread starts with both signals blocked, so that they reach a
    // thread that can act on them.
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : kStopSignals)
        sigaddset(&stops, sig);
    sigset_t previous;
    // A new thread inherits its creator's mask, so the signals are blocked here just for the start
    // and the old mask is put back afterwards.
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    std::thread(Watch, graceMs > 0 ? graceMs : kStopSignalGraceMs).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int sig : kStopSignals)
        ok = sigaction(sig, &action, nullptr) == 0 && ok;
    if (!ok)
        Trace::Printf(TT_Default, TL_Error, "The stop signals' handlers cannot be installed");
    installed = true;
    return ok;
}

bool TakeStopRequest() {
    int pending = g_requests.load(std::memory_order_relaxed);
    while (pending > 0) {
        // A failed exchange reloads pending, so two threads never take the same request and the
        // count cannot drop below 0.
        if (g_requests.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

}  // namespace Yx
