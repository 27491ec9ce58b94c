/*
 * Checks that a fatal signal or std::terminate writes a note to standard error, closes the
 * recording descriptor and still ends the process by the signal it would have died of. The
 * crashing cases run inside EXPECT_EXIT: a child installs the filter, registers a descriptor and
 * crashes, and the parent matches the child's end and its standard error. The last test runs in
 * the test process itself, so it takes the filter out again and compares the handlers with those
 * it saved at the start.
 */
#include "platform/window/crash_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <exception>

namespace Yx {
namespace {

// In the child of a death test: the filter over the default actions (not a
// sanitizer's handler), with a recording file open.
void InstallOverDefaults() {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT})
        signal(sig, SIG_DFL);
    // Exit code 3 makes a failed install fail the test, since the tests expect death by a signal
    // and not a normal exit.
    if (!InstallCrashFilter())
        _exit(3);
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    SetCrashCloseDescriptor(fd);
}

class CrashFilterDeathTest : public testing::Test {
protected:
    // The threadsafe style runs the test binary anew for each death test instead of only forking,
    // so the child does not start from a copy of a process with threads running.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CrashFilterDeathTest, FatalSignalClosesTheRecordingAndEndsAsBefore) {
    EXPECT_EXIT(
        {
            InstallOverDefaults();
            raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "fatal signal SIGSEGV\ncrash: input recording closed");
    EXPECT_EXIT(
        {
            InstallOverDefaults();
            abort();
        },
        testing::KilledBySignal(SIGABRT), "fatal signal SIGABRT\ncrash: input recording closed");
}

TEST_F(CrashFilterDeathTest, FaultOnTheProcessorIsCaughtOnItsOwnStack) {
    EXPECT_EXIT(
        {
            InstallOverDefaults();
            // Runs out of stack: only a handler on a stack of its own can
            // still write the note.
            struct Recurse {
                static int Deep(volatile char* previous, long depth) {
                    volatile char frame[4096];
                    frame[0] = previous != nullptr ? previous[0] : 1;
                    // Far past any stack limit; only there to bound the call.
                    if (depth > (1L << 40))
                        return frame[0];
                    // The addition after the call keeps this from being a tail call, and the
                    // volatile frame must really exist, so each level uses at least 4 KiB: a stack
                    // of 8 MiB is gone after about 2000 levels.
                    return Deep(frame, depth + 1) + frame[0];
                }
            };
            _exit(Recurse::Deep(nullptr, 0));
        },
        testing::KilledBySignal(SIGSEGV), "fatal signal SIGSEGV\ncrash: input recording closed");
}

TEST_F(CrashFilterDeathTest, TerminateClosesTheRecording) {
    EXPECT_EXIT(
        {
            InstallOverDefaults();
            std::terminate();
        },
        testing::KilledBySignal(SIGABRT), "terminate called\ncrash: input recording closed");
}

TEST(CrashFilter, RemovePutsBackThePreviousHandlers) {
    struct sigaction before {};
    sigaction(SIGFPE, nullptr, &before);
    std::terminate_handler terminateBefore = std::get_terminate();
    ASSERT_TRUE(InstallCrashFilter());
    EXPECT_TRUE(IsCrashFilterInstalled());
    // Installing twice is allowed and answers true; the single removal below must still bring back
    // the handlers from before the first install.
    EXPECT_TRUE(InstallCrashFilter());
    struct sigaction during {};
    sigaction(SIGFPE, nullptr, &during);
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    // Both calls answer -1, so a negative number such as -5 is never handed back as a descriptor
    // that had been set.
    EXPECT_EQ(SetCrashCloseDescriptor(-5), -1);
    EXPECT_EQ(SetCrashCloseDescriptor(-1), -1);
    RemoveCrashFilter();
    EXPECT_FALSE(IsCrashFilterInstalled());
    struct sigaction after {};
    sigaction(SIGFPE, nullptr, &after);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    EXPECT_EQ(std::get_terminate(), terminateBefore);
}

}  // namespace
}  // namespace Yx
