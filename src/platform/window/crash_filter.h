// The crash filter: fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGABRT), taken on
// a stack of their own, and std::terminate. The filter writes a note to the
// standard error stream, closes the registered descriptor (the input
// recording, so that what was recorded stays readable), then lets the signal
// end the process as it would have. Only async-signal-safe calls run in it.
#pragma once

namespace Yx {

// Installs the filter for the process (main thread, at start-up); calling it
// again does nothing. False when the system refuses a handler.
bool InstallCrashFilter();
// Puts back the handlers that were there before.
void RemoveCrashFilter();
bool IsCrashFilterInstalled();

// The descriptor the filter closes (-1: none). Its owner clears it before it
// closes the file itself. Answers the previous value.
int SetCrashCloseDescriptor(int fd);

}  // namespace Yx
