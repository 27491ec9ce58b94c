/*
 * Logs the reason, then ends the process through the installed handler and std::exit, or straight
 * through std::_Exit for a repeated call or another thread.
 */
#include "core/process_end.h"

#include <atomic>
#include <cstdlib>

#include "core/seam_registry.h"
#include "core/thread.h"
#include "core/trace.h"

namespace Yx {

namespace {

std::atomic<ProcessEndHandler> g_handler{nullptr};
// Never cleared: exchange lets exactly one caller see false, even when several threads call
// together.
std::atomic<bool> g_ending{false};

}  // namespace

ProcessEndHandler SetProcessEndHandler(ProcessEndHandler handler) { return g_handler.exchange(handler); }
YX_SEAM("SetProcessEndHandler", "core", g_handler.load(std::memory_order_relaxed) != nullptr);

void EndProcessNow(int code, const char* why) {
    Trace::Printf(TT_Default, code != 0 ? TL_Error : TL_Info, "Ending the process (exit code %d): %s", code,
                  why != nullptr ? why : "");
    // Exit routines run once, on the main thread, after the handler's stops.
    if (g_ending.exchange(true) || !IsMainThread()) {
        // std::_Exit runs no exit routines, so the log is flushed first.
        Trace::FlushLogFile();
        std::_Exit(code);
    }
    if (ProcessEndHandler handler = g_handler.load())
        handler(code);
    Trace::FlushLogFile();
    std::exit(code);
}

}  // namespace Yx
