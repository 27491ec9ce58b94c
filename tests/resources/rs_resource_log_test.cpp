/*
 * Checks the resource log byte for byte. Rows, events, strings and pairs are recorded while the
 * log runs, and after it stops the file is compared with a string built from small helpers that
 * mirror the format. Each table becomes a section that starts with a 16-bit count.
 */
#include "resources/rs_resource_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resources/files/file_system.h"
#include "resources/resource_settings.h"
#include "resources/rs_pack_test_support.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Low byte first: U16(2) gives the bytes 2, 0.
std::string U16(uint32_t v) { return std::string{char(v), char(v >> 8)}; }
std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// The length includes the closing zero: "five" is stored as length 5, four letters and a zero, and
// an empty text as length 1 and a zero.
std::string Text(const std::string& text) { return U32(uint32_t(text.size() + 1)) + text + std::string(1, 0); }

class Rs_ResourceLogTest : public test::PackFixture {
protected:
    void SetUp() override {
        test::PackFixture::SetUp();
        FileSystem::SetWriteRoot(temp.Path().c_str());
    }
    void TearDown() override {
        // Stops a log that a failed test left running; after a normal stop this does nothing.
        Rs_StopResourceLog();
        test::PackFixture::TearDown();
    }
};

TEST_F(Rs_ResourceLogTest, StoppingALogThatIsNotRunningDoesNothing) {
    EXPECT_FALSE(Rs_IsResourceLogActive());
    Rs_StopResourceLog();
    Rs_LogResourceEvent(1, 2, 3);
    EXPECT_FALSE(Rs_IsResourceLogActive());
}

TEST_F(Rs_ResourceLogTest, WritesEachTableAsItsSection) {
    ASSERT_TRUE(Rs_StartResourceLog("logs/res.log"));
    EXPECT_STREQ(ResourceLogFile().CStr(), "logs/res.log");
    EXPECT_TRUE(Rs_IsResourceLogActive());
    // The row gets no name, which is why "(Anonymous)" is expected in the file.
    const int32_t row = manager->AddInstance(&test::PlainType(), nullptr);
    ASSERT_GE(row, 0);
    Rs_LogNewResourceRow(uint32_t(row));
    // Events are stored by column, not by record: first both kinds 7 and 8, then 10 and 11, then
    // 20 and 21.
    Rs_LogResourceEvent(7, 10, 20);
    Rs_LogResourceEvent(8, 11, 21);
    Rs_LogResourceString(5, "five");
    // A null string is written as length 0 with no bytes after it, unlike an empty text.
    Rs_LogResourceString(6, nullptr);
    Rs_LogResourcePair(1, 2);
    Rs_StopResourceLog();
    EXPECT_FALSE(Rs_IsResourceLogActive());
    const std::string expected = U16(1) + U32(uint32_t(row)) + Text("TestPlain") + Text("(Anonymous)") + Text("") +
                                 U16(2) + std::string{7, 8} + U32(10) + U32(11) + U32(20) + U32(21) +  //
                                 U16(2) + U32(5) + Text("five") + U32(6) + U32(0) +                    //
                                 U16(1) + U32(1) + U32(2);
    EXPECT_EQ(test::ReadBytes(temp / "logs/res.log"), expected);
}

TEST_F(Rs_ResourceLogTest, AnEmptyLogLeavesAnEmptyFileAndAnUnwritableOneIsRefused) {
    ASSERT_TRUE(Rs_StartResourceLog("empty.log"));
    Rs_FlushResourceLog();
    Rs_StopResourceLog();
    // Tables without records write no section, not even a zero count.
    EXPECT_EQ(test::ReadBytes(temp / "empty.log"), "");
    test::TraceCapture trace;
    // A plain file stands where the log's folder would have to be, so the log cannot be created.
    temp.Write("blocker", "x");
    EXPECT_FALSE(Rs_StartResourceLog("blocker/res.log"));
    EXPECT_FALSE(Rs_IsResourceLogActive());
    EXPECT_EQ(trace.ErrorCount(), 1);
}

}  // namespace
}  // namespace Yx
