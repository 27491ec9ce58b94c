// Stop signals from outside the game (SIGTERM, SIGINT): the first one of
// either is a close request, which the window hands to the application
// (AppWindow::PollEvent) and which the application may refuse (a held
// loading screen) or not see at all (a script that never ends). A second
// one, or the first still unanswered after the grace period, ends the
// process at once: a line in the log, the log flushed, and exit code 128 +
// the signal's number.
//
// The handler only counts and writes the signal's number into a pipe (both
// async-signal-safe); a thread of its own ("Stop Signals", with both
// signals blocked) waits on the pipe, logs and ends the process.
//
// Threading: install from the main thread; TakeStopRequest on any thread.
#pragma once

namespace Yx {

// How long the first signal may stay unanswered, in milliseconds.
inline constexpr int kStopSignalGraceMs = 10000;

// Installs the handlers for the process, in place of the window system's,
// and starts the thread; calling it again does nothing. False when the
// system refuses (nothing is then installed). graceMs > 0.
bool InstallStopSignals(int graceMs = kStopSignalGraceMs);

// True once for each signal that asked the game to close.
bool TakeStopRequest();

}  // namespace Yx
