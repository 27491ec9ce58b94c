// Two installs whose game data differ in one byte of a loose prototype
// cannot play together: the joining peer is refused before play, with the
// digests' texts in the log.
#include <gtest/gtest.h>

#include <string>

#include "net/compat_values.h"
#include "net/loopback_session.h"
#include "net/setup_data.h"
#include "resources/files/file_system.h"
#include "resources/rs_pack_digest.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The digest covers the data under the current read root, so the root is pointed at the given
// folder for the reading and then put back; otherwise later reads would go to this test's folder.
CompatValues DataValues(const test::TempFolder& root) {
    const String previous = FileSystem::SetReadRoot(root.Path().c_str());
    const RsDataDigest digest = Rs_MountedDataDigest();
    FileSystem::SetReadRoot(previous.CStr());
    CompatValues values;
    values.PushBack({String("game data"), digest.text, digest.hash});
    return values;
}

TEST(DataDigestJoin, APeerWithOneLooseByteChangedIsRefusedNamingBothDigests) {
    test::TempFolder host;
    test::TempFolder joiner;
    host.Write("Data/Prototypes/Unit.proto", "Unit { Health 10 }");
    // The two prototypes differ in their last digit and have the same length, so a comparison of
    // sizes could not tell them apart.
    joiner.Write("Data/Prototypes/Unit.proto", "Unit { Health 11 }");
    const CompatValues hostValues = DataValues(host);
    const CompatValues joinerValues = DataValues(joiner);
    // With equal hashes the refusal below could not come from the data, so the test stops here.
    ASSERT_NE(hostValues[0].hash, joinerValues[0].hash);

    SetupData setup;
    setup.compatValues = hostValues;
    LoopbackNetwork net(1, setup);
    {
        test::TraceCapture capture;
        EXPECT_EQ(net.Join(joinerValues), -1);
        EXPECT_EQ(capture.ErrorCount(), 1);
        // The message gives the host's hash as eight upper-case hex digits, padded with zeros
        // (0x1A2B would read 00001A2B), with the digest's text on the next line.
        const std::string expected = std::string("game data differs: the host has ") +
                                     String::Format("%08X", hostValues[0].hash).CStr() + ":\n" +
                                     hostValues[0].text.CStr();
        EXPECT_TRUE(capture.Contains(expected.c_str())) << expected;
        EXPECT_TRUE(capture.Contains(joinerValues[0].text.CStr()));
    }
    // The digest is taken afresh from the host's folder and must match the first one. The earlier
    // refusal does not block a later peer: this join is accepted.
    EXPECT_EQ(net.Join(DataValues(host)), 1);
}

}  // namespace
}  // namespace Yx
