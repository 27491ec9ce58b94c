// Programming-error checks through a replaceable hook.
//
// YX_ASSERT is for conditions that only a bug can break; recoverable errors
// (bad data, failed allocations) go through Trace and return values instead.
// Code after an assert must stay safe when the hook returns, because tests
// install a hook that records a failure and lets the test go on.
#pragma once

namespace Yx {

// Called on a failed assert with the expression text, an optional message
// (may be null), and the location. Answers true to stop the process there.
// Any thread may call it; the hook must be thread-safe.
using AssertHook = bool (*)(const char* expression, const char* message, const char* file, int line);

// Installs hook (null restores the default, which logs and stops) and
// answers the previous one. Meant for start-up and tests.
AssertHook SetAssertHook(AssertHook hook);

// Runs the installed hook; answers whether to stop.
bool AssertFailed(const char* expression, const char* message, const char* file, int line);

// Ends the process after a failed assert whose hook asked to stop.
[[noreturn]] void AssertStop();

// Strict checking: layers that refuse a caller's misuse with an error value
// (a graphics call the device rejects) also report it to the assert hook.
// Off by default; the test main switches it on. Any thread may read it.
void SetStrictChecks(bool strict);
bool StrictChecks();

}  // namespace Yx

#if !defined(NDEBUG) || defined(YX_ENABLE_ASSERTS)
#define YX_ASSERTS_ENABLED 1
#define YX_ASSERT_MSG(cond, message)                                             \
    do {                                                                         \
        if (!(cond) && ::Yx::AssertFailed(#cond, (message), __FILE__, __LINE__)) \
            ::Yx::AssertStop();                                                  \
    } while (0)
#else
#define YX_ASSERTS_ENABLED 0
// Not evaluated, but still compiled so that it cannot rot.
#define YX_ASSERT_MSG(cond, message) ((void)sizeof(!(cond)))
#endif

#define YX_ASSERT(cond) YX_ASSERT_MSG(cond, nullptr)
