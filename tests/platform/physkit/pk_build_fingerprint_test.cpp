#include "platform/physkit/pk_build_fingerprint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The fingerprint's processor entry.
std::string ProcessorText() {
    for (int i = 0; i < PkBuildFingerprint::EntryCount(); ++i) {
        const PkFingerprintEntry entry = PkBuildFingerprint::Entry(i);
        if (std::strcmp(entry.name, "processor") == 0)
            return entry.text;
    }
    return "";
}

// Run by the tests below in a second process.
TEST(PkBuildFingerprint, ChildPrintsItsHash) {
    if (!std::getenv("YX_PK_FINGERPRINT_CHILD"))
        GTEST_SKIP() << "only as the child of TwoProcessesAgreeAndLibrariesCanBeAdded";
    std::printf("fingerprint-hash=%08X\n", PkBuildFingerprint::Hash());
    std::printf("processor=%s\n", ProcessorText().c_str());
}

struct ChildFingerprint {
    bool found = false;
    unsigned hash = 0;
    std::string processor;
};

// The fingerprint of a second process of this program, started with the
// environment assignments of environment before it.
ChildFingerprint RunChild(const std::string& environment) {
    ChildFingerprint result;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return result;
    self[length] = '\0';
    const std::string command = environment + " YX_PK_FINGERPRINT_CHILD=1 '" + self +
                                "' --gtest_filter=PkBuildFingerprint.ChildPrintsItsHash 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return result;
    char line[256];
    while (std::fgets(line, sizeof(line), child)) {
        result.found = result.found || std::sscanf(line, "fingerprint-hash=%08X", &result.hash) == 1;
        if (std::strncmp(line, "processor=", 10) == 0)
            result.processor = std::string(line + 10, std::strcspn(line + 10, "\n"));
    }
    pclose(child);
    return result;
}

TEST(PkBuildFingerprint, TwoProcessesAgreeAndLibrariesCanBeAdded) {
    const uint32_t hash = PkBuildFingerprint::Hash();
    const ChildFingerprint child = RunChild("");
    ASSERT_TRUE(child.found);
    EXPECT_EQ(child.hash, hash);

    // The application's entries for libraries the kit does not link.
    ASSERT_TRUE(PkBuildFingerprint::AddLibrary("lua", "Lua 5.1 test", "libstdc++"));
    ASSERT_TRUE(PkBuildFingerprint::AddLibrary("absent", "none", "libnothing-at-all"));
    const std::string text = PkBuildFingerprint::Text();
    EXPECT_NE(text.find("lua: Lua 5.1 test, libstdc++.so"), std::string::npos) << text;
    EXPECT_NE(text.find("absent: none, not loaded"), std::string::npos) << text;
    EXPECT_NE(PkBuildFingerprint::Hash(), hash);
}

// A process whose C library dispatch is told to leave FMA and AVX2 out
// takes the math library's other code paths, so its fingerprint differs and
// peers on such machines are refused before they play.
TEST(PkBuildFingerprint, TheProcessorFeaturesTheMathLibraryDispatchesOnAreCompared) {
    const std::string processor = ProcessorText();
    EXPECT_NE(processor.find("fma "), std::string::npos) << processor;
    EXPECT_NE(processor.find("avx512f"), std::string::npos) << processor;
    const ChildFingerprint masked = RunChild("GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA");
    ASSERT_TRUE(masked.found);
    EXPECT_EQ(masked.processor.rfind("-fma ", 0), 0u) << masked.processor;
    EXPECT_NE(masked.processor.find("-avx2"), std::string::npos) << masked.processor;
    if (processor.rfind("+fma", 0) == 0) {
        EXPECT_NE(masked.hash, RunChild("").hash);
    }
}

}  // namespace
}  // namespace Yx
