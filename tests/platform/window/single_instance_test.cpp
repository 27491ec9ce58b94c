/*
 * Checks that a named lock in a folder has one holder at a time and that unusable folders or names
 * are reported as unavailable. Several lock objects in one process compete for the same file, and
 * a release hands it on.
 */
#include "platform/window/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using Result = SingleInstanceLock::Result;

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    test::TempFolder temp;
    // These folders do not exist yet in the fresh temporary folder, so Acquire has to create them.
    std::string folder = temp.Path() + "/user/Orvane/Hexmarch";
    SingleInstanceLock first;
    ASSERT_EQ(first.Acquire(folder.c_str(), "Hexmarch"), Result::kAcquired);
    EXPECT_TRUE(first.IsHeld());
    std::ifstream file(folder + "/Hexmarch.lock");
    long pid = 0;
    file >> pid;
    EXPECT_EQ(pid, long(getpid()));

    // Another open of the file stands for another process: the lock belongs
    // to the open file, not the process.
    SingleInstanceLock second;
    EXPECT_EQ(second.Acquire(folder.c_str(), "Hexmarch"), Result::kHeldElsewhere);
    EXPECT_FALSE(second.IsHeld());
    // The name is part of the lock: another name in the same folder is free while the first is
    // held.
    SingleInstanceLock other;
    EXPECT_EQ(other.Acquire(folder.c_str(), "Other"), Result::kAcquired);

    first.Release();
    // The trailing slash must lead to the same lock file.
    EXPECT_EQ(second.Acquire((folder + "/").c_str(), "Hexmarch"), Result::kAcquired);
}

TEST(SingleInstanceLock, UnusablePlacesAreReportedNotLocked) {
    test::TempFolder temp;
    test::TraceCapture trace;
    // A regular file, so that no folder can be created below it.
    std::ofstream(temp.Path() + "/file") << "x";
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire("", "Hexmarch"), Result::kUnavailable);
    EXPECT_EQ(lock.Acquire(temp.Path().c_str(), ""), Result::kUnavailable);
    EXPECT_EQ(lock.Acquire(temp.Path().c_str(), "../escape"), Result::kUnavailable);
    EXPECT_EQ(lock.Acquire((temp.Path() + "/file/below").c_str(), "Hexmarch"), Result::kUnavailable);
    EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
}  // namespace Yx
