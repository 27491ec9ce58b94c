/*
 * Checks the identifiers of common lines and the resource that maps them to line codes. The enums
 * are registered by name first, which lets text name an identifier; the mapping is then read from
 * text, either straight through the attribute list or through the resource descriptor. Objects
 * made by the descriptor's reader are destroyed through its manager.
 */
#include "dialogue/line_codes/common_line_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

TEST(LineCodeIDs, AreRegisteredByNameInOrder) {
    RegisterLineCodeEnums();
    RegisterLineCodePriorityNames();
    RegisterLineCodeEnums();  // repeating changes nothing
    // Counted after registering twice, so values added a second time would show up as a larger
    // count.
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(LineCodeIDs)), uint32_t(kLineCodeIDCount));
    struct Case {
        const char* name;
        int32_t value;
    };
    // The samples are spread from 0 to 88. An identifier inserted or removed in between shifts
    // those after it, and the first case to fail tells roughly where.
    const Case cases[] = {{"kLC_Title", 0},
                          {"kLC_TitleError", 14},
                          {"kLC_WarningTrialInvitation", 35},
                          {"kLC_ErrorSaveDataOwnerWrite", 79},
                          {"kLC_RewardUnlocked", 88}};
    for (const Case& c : cases)
        EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(LineCodeIDs), c.name), c.value) << c.name;
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(LineCodeDisplayPriorities), "kLCP_High"), 3);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(LineCodeDisplayPriorities)), 4u);
}

// Fills an object the caller owns, without the descriptor, so there is nothing to destroy
// afterwards.
bool ReadCodes(const char* text, CommonLineCodes& codes) {
    TextInputDataStream in(text, std::strlen(text));
    return ReadAttributes(in, &codes, CommonLineCodes::GetAttributeList());
}

TEST(CommonLineCodes, ReadsPairsAndARepeatedIdentifierKeepsTheLaterCode) {
    CommonLineCodes codes;
    EXPECT_EQ(codes.idMapping.Count(), 0u);
    // Codes may be quoted or bare. Three pairs are given but two identifiers, so two entries
    // remain, and kLC_TitleError ends with CMMN099TEXT.
    ASSERT_TRUE(ReadCodes(R"({ IDMapping = { kLC_TitleError = "CMMN014TEXT"; kLC_ErrorNetwork = CMMN040TEXT;
                                             kLC_TitleError = "CMMN099TEXT"; }; })",
                          codes));
    EXPECT_EQ(codes.idMapping.Count(), 2u);
    EXPECT_STREQ(codes.Find(kLC_TitleError).GetName(), "CMMN099TEXT");
    EXPECT_STREQ(codes.Find(kLC_ErrorNetwork).GetName(), "CMMN040TEXT");
    EXPECT_FALSE(codes.Find(kLC_Title).IsValid());

    // The text written from the mapping must be readable by the same descriptor, and the later
    // code must still be the one that comes back.
    Rs_Descriptor& descriptor = CommonLineCodes::StaticRsDescriptor();
    TextOutputDataStream out;
    ASSERT_TRUE(descriptor.writer(&codes, out));
    void* holder = nullptr;
    TextInputDataStream in(out.Text().CStr(), out.Text().Length());
    ASSERT_TRUE(descriptor.reader(&holder, in)) << out.Text().CStr();
    auto* back = static_cast<CommonLineCodes*>(holder);
    EXPECT_STREQ(back->Find(kLC_TitleError).GetName(), "CMMN099TEXT");
    EXPECT_EQ(back->idMapping.Count(), 2u);
    descriptor.manager->DestroyObject(descriptor, holder);
}

TEST(CommonLineCodes, UnknownIdentifierIsReportedAndSkipped) {
    CommonLineCodes codes;
    // The result of the read is not checked, only what reached the mapping: the pair after the
    // unknown one must still be read.
    ReadCodes(R"({ IDMapping = { kLC_NoSuchLine = "CMMN500TEXT"; kLC_TitleWarning = "CMMN013TEXT"; }; })", codes);
    EXPECT_EQ(codes.idMapping.Count(), 1u);
    // An unknown name must not end up as an entry under -1 either.
    EXPECT_EQ(codes.idMapping.Find(LineCodeIDs(-1)), nullptr);
    EXPECT_STREQ(codes.Find(kLC_TitleWarning).GetName(), "CMMN013TEXT");
}

TEST(CommonLineCodes, SampleResourceMapsTheSaveSystemsIdentifiers) {
    // The directory is joined to the file name by the compiler, so the macro has to be a string
    // literal.
    std::ifstream file(YX_SAMPLE_DATA_DIR "/StringTable/Common.LnCds");
    ASSERT_TRUE(file.good());
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Rs_Descriptor& descriptor = CommonLineCodes::StaticRsDescriptor();
    void* holder = nullptr;
    TextInputDataStream in(text.data(), text.size());
    ASSERT_TRUE(descriptor.reader(&holder, in)) << in.FirstError().CStr();
    const auto* codes = static_cast<const CommonLineCodes*>(holder);
    for (LineCodeIDs id : {kLC_TitleError, kLC_TitleWarning})
        EXPECT_TRUE(codes->Find(id).IsValid()) << int(id);
    // Walks the identifiers by number, both ends included, so one added inside this range needs a
    // code in the sample too.
    for (int32_t id = kLC_ErrorSaveDataCorrupt; id <= kLC_ErrorSaveDataOwnerWrite; ++id)
        EXPECT_TRUE(codes->Find(LineCodeIDs(id)).IsValid()) << id;
    descriptor.manager->DestroyObject(descriptor, holder);
}

TEST(CommonLineCodes, ResourceTypeHasItsRow) {
    // The row is pinned to literal values, so a change to the extension, categories, flags or
    // object size has to be repeated here.
    const Rs_Descriptor& d = CommonLineCodes::StaticRsDescriptor();
    EXPECT_STREQ(d.name, "CommonLineCodes");
    EXPECT_STREQ(d.extensions, "LnCds");
    EXPECT_EQ(d.categories, 32u);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.objectSize, 32u);
}

}  // namespace
}  // namespace Yx
