#include "resources/rs_descriptor.h"

#include <gtest/gtest.h>

#include "resources/rs_blob.h"

namespace Yx {
namespace {

bool ReadNothing(void**, TextInputDataStream&) { return false; }

Rs_Descriptor& GameSettings() {
    static Rs_Descriptor d{"GameSettings",    ".GmSet,Gs2", "Global game configurables", 40, 2, 0, 0,
                           kRsKindTextRecord, nullptr};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, nullptr, &ReadNothing);
    return r;
}

Rs_Descriptor& NoList() {
    static Rs_Descriptor d{"NoListType", "Nol", "", 12, 2, kRsFlagNoExtensionList, 0, kRsKindTextRecord, nullptr};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, nullptr, &ReadNothing);
    return r;
}

TEST(Rs_Descriptor, TypeHashStartsFromTheSizeOnlyForRecordKinds) {
    EXPECT_EQ(GameSettings().typeHash, Rs_Hash31(40, "GameSettings"));
    EXPECT_NE(GameSettings().typeHash, Rs_Hash31(0, "GameSettings"));
    EXPECT_EQ(Blob::StaticRsDescriptor().typeHash, Rs_Hash31(0, "Blob"));
    EXPECT_TRUE(GameSettings().ready);
}

TEST(Rs_Descriptor, IdsFollowRegistrationAndNamesFindTheirDescriptor) {
    const Rs_Descriptor& d = GameSettings();
    ASSERT_NE(d.id, kRsNoDescriptorId);
    EXPECT_EQ(Rs_GetDescriptor(d.id), &d);
    EXPECT_EQ(Rs_FindDescriptor("GameSettings"), &d);
    EXPECT_EQ(Rs_FindDescriptor("Blob"), &Blob::StaticRsDescriptor());
    EXPECT_EQ(Rs_FindDescriptor("Nothing"), nullptr);
    EXPECT_EQ(Rs_GetDescriptor(Rs_DescriptorCount()), nullptr);
}

TEST(Rs_Descriptor, ExtensionListHoldsTheNameThenTheItemsReversedWithoutDots) {
    String text;
    Rs_GetExtensionListText(GameSettings(), text);
    EXPECT_STREQ(text.CStr(), "GameSettings,Gs2,GmSet");

    for (const char* extension : {"gmset", "GMSET", "gamesettings"}) {
        Array<Rs_Descriptor*> found;
        Rs_FindDescriptorsByExtension(found, extension);
        ASSERT_EQ(found.Count(), 1u) << extension;
        EXPECT_EQ(found[0], &GameSettings());
    }
    // 0x40, or no reader: no list, never found by extension.
    Rs_GetExtensionListText(NoList(), text);
    EXPECT_STREQ(text.CStr(), "");
    Rs_GetExtensionListText(Blob::StaticRsDescriptor(), text);
    EXPECT_STREQ(text.CStr(), "");
    Array<Rs_Descriptor*> found;
    Rs_FindDescriptorsByExtension(found, "nol");
    Rs_FindDescriptorsByExtension(found, "*");
    EXPECT_TRUE(found.IsEmpty());
}

}  // namespace
}  // namespace Yx
