/*
 * Checks how a loose file on disk becomes a resource row of its own. A name is resolved against a
 * temporary root, a file is mounted for it on first use, and a blocking request reads its whole
 * content. The read tests share a fixture and one registered descriptor, while the last test
 * questions a file object directly, without going through a name.
 */
#include "resources/rs_indie_file.h"

#include <gtest/gtest.h>

#include "resources/files/file.h"
#include "resources/rs_pack_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The lambda runs on the first call only, so the type is registered once however many tests ask
// for it. The heap descriptor is not freed, which keeps the returned reference valid between
// tests.
Rs_Descriptor& LooseType() {
    static Rs_Descriptor& type = []() -> Rs_Descriptor& {
        auto* d = new Rs_Descriptor{
            "TestLoose", "txt",         "test type",         4, kRsCategoryGameData, kRsFlagLooseFiles,
            0,           kRsKindBinary, &test::TestManager()};
        d->ready = true;
        return Rs_Descriptor::Register(*d, nullptr, nullptr, nullptr);
    }();
    return type;
}

class RsIndieFileTest : public test::PackFixture {};

TEST_F(RsIndieFileTest, ALooseNameLoadsItsFileWholeOrResolvesToNothing) {
    temp.Write("Data/seven.txt", "7");
    UseTempRoot();
    // Later counts are compared with this baseline, so the test does not depend on what the
    // fixture has already mounted.
    const uint32_t files = manager->FileCount();
    EXPECT_EQ(Rs_ResolveName("Data/absent.txt", LooseType()), kRsNullRef);
    EXPECT_EQ(manager->FileCount(), files);  // nothing left behind
    EXPECT_EQ(Load("Data/seven.txt", LooseType()), 7);
    EXPECT_EQ(manager->FileCount(), files + 1);
    // The same name resolves to the same row.
    EXPECT_EQ(Rs_ResolveName("Data/seven.txt", LooseType()), Rs_ResolveName("data\\SEVEN.txt", LooseType()));
}

TEST_F(RsIndieFileTest, AFileThatGoesAwayFailsItsRead) {
    temp.Write("Data/gone.txt", "3");
    UseTempRoot();
    const uint32_t ref = Rs_ResolveName("Data/gone.txt", LooseType());
    ASSERT_TRUE(RsRefIsValid(ref));
    // Removed only after the name has resolved: the row stays valid, and the failure has to come
    // from opening the file at read time.
    std::filesystem::remove(temp / "Data/gone.txt");
    test::TraceCapture trace;
    EXPECT_EQ(manager->RequestInstance(RsRefRow(ref), LooseType(), kRsPriorityBlocking, false, true, false), nullptr);
    EXPECT_TRUE(trace.Contains("Error opening"));
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
}

TEST(RsIndieFile, DescribesOneStoredEntryOfTheFilesSize) {
    RsIndieFile file(&LooseType(), "");
    EXPECT_FALSE(file.IsValid());
    EXPECT_EQ(file.GetEntryCount(), 1u);
    // The entry itself reports -1 as its stored size; the size of 12 passed to GetReadInfo below
    // comes back as both stored and unpacked size.
    EXPECT_EQ(file.GetLocation(0).storedSize, -1);
    RsReadInfo info;
    ASSERT_TRUE(file.GetReadInfo(nullptr, LooseType(), 0, info, 12, 0, 0, nullptr));
    EXPECT_EQ(info.compression, 1u);
    EXPECT_EQ(info.storedSize, 12);
    EXPECT_EQ(info.unpackedSize, 12);
    EXPECT_EQ(info.extraSize, 0);
    test::TraceCapture trace;
    EXPECT_EQ(file.AcquireDevice(File::kAsync, 0), nullptr);
    EXPECT_TRUE(trace.Contains("Missing"));
}

}  // namespace
}  // namespace Yx
