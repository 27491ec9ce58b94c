/*
 * Writes resource references to a memory file as names and reads them back through RsCacheHelper.
 * Both streams share one file, so it has to be rewound between writing and reading. The cases are
 * a bound name, the null reference, the end of the data, and names at and just over the length
 * limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_test_support.h"
#include "resources/rs_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class RsCacheHelperTest : public test::RsFixture {};

TEST_F(RsCacheHelperTest, ReferencesTravelAsNamesAndEmptyNamesAsNull) {
    ASSERT_NE(AddFile("pack", {{"Data/Tree", &test::PlainType(), "1"}}), nullptr);
    const uint32_t tree = Rs_ResolveName("Data/Tree", test::PlainType());
    ASSERT_TRUE(RsRefIsValid(tree));
    RsCacheHelper helper;
    MemFile file;
    BinaryStream out(file, true);
    ASSERT_TRUE(helper.WriteRef(out, tree));
    ASSERT_TRUE(helper.WriteRef(out, kRsNullRef));

    file.Seek(0, File::kSeekBegin);
    BinaryStream in(file, true);
    uint32_t ref = 0;
    ASSERT_TRUE(helper.ReadRef(in, test::PlainType(), ref));
    EXPECT_EQ(ref, tree);
    ASSERT_TRUE(helper.ReadRef(in, test::PlainType(), ref));
    EXPECT_EQ(ref, kRsNullRef);
    EXPECT_FALSE(helper.ReadRef(in, test::PlainType(), ref));  // the end
}

TEST_F(RsCacheHelperTest, ANameLongerThanTheLimitIsRefusedNotCut) {
    // A mounted entry with the longest allowed name, so that reading it back can resolve.
    ASSERT_NE(AddFile("pack", {{std::string(259, 'n'), &test::PlainType(), "1"}}), nullptr);
    RsCacheHelper helper;
    MemFile file;
    BinaryStream out(file, true);
    out.WriteString(std::string(259, 'n').c_str());  // 260 bytes with the terminator
    // 261 bytes with the terminator, one more than the limit.
    out.WriteString(std::string(260, 'n').c_str());
    file.Seek(0, File::kSeekBegin);
    BinaryStream in(file, true);
    uint32_t ref = kRsNullRef;
    EXPECT_TRUE(helper.ReadRef(in, test::PlainType(), ref));
    EXPECT_TRUE(RsRefIsValid(ref));
    test::TraceCapture trace;
    EXPECT_FALSE(helper.ReadRef(in, test::PlainType(), ref));
    // The reference still held the valid row from the previous read, so a refusal must reset it to
    // null and log one error.
    EXPECT_EQ(ref, kRsNullRef);
    EXPECT_EQ(trace.ErrorCount(), 1);
}

}  // namespace
}  // namespace Yx
