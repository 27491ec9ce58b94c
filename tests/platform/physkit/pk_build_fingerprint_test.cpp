#include "platform/physkit/pk_build_fingerprint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Yx {
namespace {

TEST(PkBuildFingerprint, NamesTheLibraryItsPrecisionAndTheObjectsLoaded) {
    const std::string text = PkBuildFingerprint::Text();
    EXPECT_NE(text.find("bullet: header 324"), std::string::npos) << text;
    EXPECT_NE(text.find("package 3.24"), std::string::npos) << text;
    EXPECT_NE(text.find("single precision"), std::string::npos) << text;
    EXPECT_NE(text.find("-ffp-contract=off"), std::string::npos) << text;
    EXPECT_NE(text.find("libBulletCollision.so"), std::string::npos) << text;
    EXPECT_NE(text.find("libBulletDynamics.so"), std::string::npos) << text;
    EXPECT_NE(text.find("libLinearMath.so"), std::string::npos) << text;
    // Loaded here (the package's link line names it) but never called.
    EXPECT_EQ(text.find("SoftBody"), std::string::npos) << text;
    EXPECT_NE(text.find("libm: libm.so"), std::string::npos) << text;
    EXPECT_NE(text.find("glibc "), std::string::npos) << text;
    bool hashedObject = false;
    for (int i = 0; i < PkBuildFingerprint::EntryCount(); ++i) {
        const PkFingerprintEntry entry = PkBuildFingerprint::Entry(i);
        if (std::string(entry.text).rfind("libBulletCollision", 0) == 0)
            hashedObject = entry.hash != 0;
    }
    EXPECT_TRUE(hashedObject);
}

// Run by the test below in a second process.
TEST(PkBuildFingerprint, ChildPrintsItsHash) {
    if (!std::getenv("YX_PK_FINGERPRINT_CHILD"))
        GTEST_SKIP() << "only as the child of TwoProcessesAgreeAndLibrariesCanBeAdded";
    std::printf("fingerprint-hash=%08X\n", PkBuildFingerprint::Hash());
}

TEST(PkBuildFingerprint, TwoProcessesAgreeAndLibrariesCanBeAdded) {
    const uint32_t hash = PkBuildFingerprint::Hash();
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const std::string command = std::string("YX_PK_FINGERPRINT_CHILD=1 '") + self +
                                "' --gtest_filter=PkBuildFingerprint.ChildPrintsItsHash 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[256];
    unsigned childHash = 0;
    bool found = false;
    while (std::fgets(line, sizeof(line), child))
        found = found || std::sscanf(line, "fingerprint-hash=%08X", &childHash) == 1;
    pclose(child);
    ASSERT_TRUE(found);
    EXPECT_EQ(childHash, hash);

    // The application's entries for libraries the kit does not link.
    ASSERT_TRUE(PkBuildFingerprint::AddLibrary("lua", "Lua 5.1 test", "libstdc++"));
    ASSERT_TRUE(PkBuildFingerprint::AddLibrary("absent", "none", "libnothing-at-all"));
    const std::string text = PkBuildFingerprint::Text();
    EXPECT_NE(text.find("lua: Lua 5.1 test, libstdc++.so"), std::string::npos) << text;
    EXPECT_NE(text.find("absent: none, not loaded"), std::string::npos) << text;
    EXPECT_NE(PkBuildFingerprint::Hash(), hash);
}

}  // namespace
}  // namespace Yx
