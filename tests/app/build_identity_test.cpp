/*
 * Checks that a build's identity follows the bytes of its program file, and that a session uses
 * that identity to decide who may join. The test program copies itself with one byte changed, then
 * takes identities from itself, from a second reading of its file and from the copy. Those
 * identities become compatibility values for a loopback host and two joining peers. A path with no
 * file shows what an unreadable program gives.
 */
#include "app/build_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "net/compat_values.h"
#include "net/loopback_session.h"
#include "net/setup_data.h"
#include "platform/os/os_env.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Two builds that differ in one byte of code have two identities, and a
// session of one refuses a peer of the other, naming both; the same build
// read again is the same build.
TEST(BuildIdentity, OneByteOfCodeIsAnotherBuildThatCannotJoin) {
    test::TempFolder temp;
    // Opened at its end, so tellg gives the file's size for the buffer; the seek back to 0 must
    // come before the read.
    std::ifstream in(OsProgramPath(), std::ios::binary | std::ios::ate);
    std::string changed(size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(changed.data(), std::streamsize(changed.size()));
    ASSERT_GT(changed.size(), 4096u);
    // XOR with 0x40 flips one bit, so the byte differs whatever it held, and the file's length
    // stays the same.
    changed[changed.size() / 2] ^= 0x40;
    temp.Write("changed", changed);

    const BuildIdentity running = RunningBuildIdentity();
    const BuildIdentity same = ProgramBuildIdentity(OsProgramPath().c_str());
    const BuildIdentity other = ProgramBuildIdentity((temp / "changed").c_str());
    EXPECT_TRUE(running.read);
    EXPECT_EQ(same.hash, running.hash);
    EXPECT_STREQ(same.text.CStr(), running.text.CStr());
    EXPECT_NE(other.hash, running.hash);
    EXPECT_NE(std::string(running.text.CStr()).find("code build "), std::string::npos) << running.text.CStr();

    auto values = [](const BuildIdentity& identity) {
        CompatValues compat;
        compat.PushBack({String("game build"), identity.text, identity.hash});
        return compat;
    };
    SetupData setup;
    setup.compatValues = values(running);
    LoopbackNetwork network(1, setup);
    EXPECT_GE(network.Join(values(same)), 0);
    // Capturing starts after the accepted join, so the texts found below come from the refusal.
    test::TraceCapture trace;
    EXPECT_EQ(network.Join(values(other)), -1);
    EXPECT_TRUE(trace.Contains("peer refused: game build differs"));
    EXPECT_TRUE(trace.Contains(running.text.CStr()));
    EXPECT_TRUE(trace.Contains(other.text.CStr()));

    // Nothing was written under this name. An identity still comes back, with read false and a
    // text that says why.
    const BuildIdentity missing = ProgramBuildIdentity((temp / "nothing").c_str());
    EXPECT_FALSE(missing.read);
    EXPECT_NE(std::string(missing.text.CStr()).find("program unreadable"), std::string::npos);
}

}  // namespace
}  // namespace Yx
