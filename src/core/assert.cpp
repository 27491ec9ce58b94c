/*
 * Keeps the process-wide assert hook and strict-check flag, both atomic so that threads may read
 * them while another sets them. A failed check runs the current hook, whose answer tells the
 * caller whether to go on to AssertStop.
 */
#include "core/assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/seam_registry.h"
#include "platform/os/os_debug.h"

namespace Yx {
namespace {

bool DefaultAssertHook(const char* expression, const char* message, const char* file, int line) {
    // Not through Trace: an assert may fire inside Trace itself.
    char text[1024];
    std::snprintf(text, sizeof text, "%s(%d): assertion failed: %s%s%s\n", file, line, expression, message ? " - " : "",
                  message ? message : "");
    OsDebugOutput(text);
    return true;
}

std::atomic<AssertHook> g_hook{&DefaultAssertHook};
std::atomic<bool> g_strict{false};

}  // namespace

// Null is replaced before the exchange, so AssertFailed can call g_hook without testing it.
AssertHook SetAssertHook(AssertHook hook) { return g_hook.exchange(hook ? hook : &DefaultAssertHook); }
YX_OPTIONAL_SEAM("SetAssertHook", "core", g_hook.load() != &DefaultAssertHook);

bool AssertFailed(const char* expression, const char* message, const char* file, int line) {
    return g_hook.load()(expression, message, file, line);
}

void AssertStop() { std::abort(); }

// Relaxed order is enough because the flag publishes no other data.
void SetStrictChecks(bool strict) { g_strict.store(strict, std::memory_order_relaxed); }

bool StrictChecks() { return g_strict.load(std::memory_order_relaxed); }

}  // namespace Yx
