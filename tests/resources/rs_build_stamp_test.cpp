// The process-wide build stamp at start-up.
#include "resources/rs_build_stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Tests start from a mounted stamp record or from none, and then load it into the process-wide
// stamp.
class Rs_LoadBuildStampTest : public test::RsFixture {
protected:
    // A mounted "Stamp" record of the data build.
    void AddStamp(uint32_t change, uint32_t time, const char* info) {
        Rs_Descriptor& type = ResourceBuildStamp::StaticRsDescriptor();
        ResourceBuildStamp record;
        record.perforceChange = change;
        record.timeStamp = time;
        record.info = info;
        MemFile munged;
        // The record is munged into memory and those bytes become the pack entry, so loading the
        // stamp takes the same path as other resources.
        type.manager->WriteMunged(&record, type, munged);
        const std::string bytes(reinterpret_cast<const char*>(munged.Data()), size_t(munged.GetSize()));
        ASSERT_NE(AddFile("stamp.pack", {{kBuildStampResourceName, &type, bytes}}), nullptr);
    }
    void TearDown() override {
        // The stamp outlives the fixture, so it is cleared here to keep one test's values out of
        // the next.
        SetBuildStamp(0, 0, "");
        RsFixture::TearDown();
    }
};

TEST_F(Rs_LoadBuildStampTest, CopiesTheStampResource) {
    // The top bit is set, so a change number passed through a signed type would show.
    AddStamp(0x80000001u, 1234, "nightly");
    Rs_LoadBuildStamp(false);
    EXPECT_EQ(BuildStamp().perforceChange, 0x80000001u);
    EXPECT_EQ(BuildStamp().timeStamp, 1234u);
    EXPECT_STREQ(BuildStamp().info.CStr(), "nightly");
}

TEST_F(Rs_LoadBuildStampTest, IntermediateDataSaysSoEvenWithAStamp) {
    // The mounted change 77 must be ignored: the stamp reports 0 and the intermediate data text
    // instead.
    AddStamp(77, 1, "nightly");
    Rs_LoadBuildStamp(true);
    EXPECT_EQ(BuildStamp().perforceChange, 0u);
    EXPECT_STREQ(BuildStamp().info.CStr(), kUsingIntermediateData);
}

TEST_F(Rs_LoadBuildStampTest, WithoutAStampTheDefaultsStay) {
    Rs_LoadBuildStamp(false);
    EXPECT_EQ(BuildStamp().perforceChange, 0u);
    EXPECT_EQ(BuildStamp().timeStamp, 0u);
    EXPECT_STREQ(BuildStamp().info.CStr(), kNotUsingIntermediateData);
}

}  // namespace
}  // namespace Yx
