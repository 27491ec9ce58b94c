// How code below the application ends the process: a configuration's
// exit, a script error that escaped every protected call, the debug
// namespace's deliberate ends. The application's handler stops the engine's
// threads and ends through its own exit path, so that static destructors
// never run beside a render, I/O or worker thread still using what they
// destroy.
//
// Threading: install from the main thread. EndProcessNow may be called on any
// thread; only the main thread runs the handler and the exit routines
// (another thread ends the process without them: it cannot stop the threads
// the main thread owns).
#pragma once

namespace Yx {

// Stops what runs beside the main thread and ends the process with code;
// it should not return.
using ProcessEndHandler = void (*)(int code);

// Installs the handler (null: none) and answers the previous one.
ProcessEndHandler SetProcessEndHandler(ProcessEndHandler handler);

// Logs why (an error unless code is 0), then, on the main thread, runs the
// handler; without one, or when it returns, flushes the log and exits with
// code. A second call while the first is ending (a script error raised by
// the stops) ends at once, without exit routines.
[[noreturn]] void EndProcessNow(int code, const char* why);

}  // namespace Yx
