/*
 * Catches fatal signals and std::terminate, writes a short note to standard error, closes one
 * registered descriptor and then lets the crash take its earlier course. InstallCrashFilter saves
 * the previous handlers and alternate stack, which RemoveCrashFilter puts back. Install and remove
 * share plain globals without a lock, so they must not run at the same time; only the descriptor
 * is atomic, since a handler may take it at any moment.
 */
#include "platform/window/crash_filter.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>

namespace Yx {

namespace {

// The position here is also the index into g_previous.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));
// Enough for the note and the previous handlers that run on it.
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<int> g_closeFd{-1};
bool g_installed = false;
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
stack_t g_previousStack;
alignas(16) unsigned char g_altStack[kAltStackSize];

// strlen and write are async-signal-safe.
void WriteNote(const char* text) {
    // A write may take only part of the text: if 8 of 20 bytes go out, the loop sends the other
    // 12. An error ends the note quietly.
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "unknown";
    }
}

int SignalIndex(int sig) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == sig)
            return i;
    }
    return -1;
}

void CloseRecording() {
    // The exchange lets one caller alone take the descriptor. When OnTerminate leads to SIGABRT,
    // the signal handler finds -1 and does not close it twice.
    int fd = g_closeFd.exchange(-1);
    if (fd >= 0 && close(fd) == 0)
        WriteNote("crash: input recording closed\n");
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    WriteNote("crash: fatal signal ");
    WriteNote(SignalName(sig));
    WriteNote("\n");
    CloseRecording();
    // The crash goes on as if the filter were not there: to the handler that
    // was installed before (a sanitizer's, say) or the default action.
    int index = SignalIndex(sig);
    // Restored before the signal recurs, or this handler would be entered again.
    if (index >= 0)
        sigaction(sig, &g_previous[index], nullptr);
    else
        signal(sig, SIG_DFL);
    // A fault raised by the processor happens again on return; a signal sent
    // by software (abort, raise, kill) is sent again.
    if (info == nullptr || info->si_code <= 0)
        raise(sig);
}

void OnTerminate() {
    WriteNote("crash: terminate called\n");
    CloseRecording();
    // The comparison prevents endless recursion. If the previous handler returns, abort still ends
    // the process by way of SIGABRT.
    if (g_previousTerminate != nullptr && g_previousTerminate != &OnTerminate)
        g_previousTerminate();
    abort();
}

}  // namespace

// Installs everything or nothing, and a repeated call succeeds without saving this filter's own
// handlers as the previous ones.
bool InstallCrashFilter() {
    if (g_installed)
        return true;
    // A separate stack lets the handler run even after the normal one overflows. It applies to the
    // calling thread only.
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, &g_previousStack) != 0)
        return false;
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            // If the third signal fails, i is 2, so entries 0 and 1 are put back.
            for (int j = 0; j < i; ++j)
                sigaction(kSignals[j], &g_previous[j], nullptr);
            sigaltstack(&g_previousStack, nullptr);
            return false;
        }
    }
    g_previousTerminate = std::set_terminate(&OnTerminate);
    g_installed = true;
    return true;
}

void RemoveCrashFilter() {
    if (!g_installed)
        return;
    // The handlers go first, because they run on the alternate stack that is replaced afterwards.
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previousTerminate);
    g_previousTerminate = nullptr;
    sigaltstack(&g_previousStack, nullptr);
    g_installed = false;
}

bool IsCrashFilterInstalled() { return g_installed; }

// Any negative value is stored as -1, meaning none. The returned descriptor is no longer the
// filter's to close; -1 means there was none left.
int SetCrashCloseDescriptor(int fd) { return g_closeFd.exchange(fd < 0 ? -1 : fd); }

}  // namespace Yx
