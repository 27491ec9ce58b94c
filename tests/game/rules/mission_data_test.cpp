// Mission data: its text form and how a mission name finds it.
#include <gtest/gtest.h>

#include "game/rules/mission_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Mounts packs of mission data written as text in memory, then finds entries by mission name and
// checks what was read. Data builds one pack entry, and DomainOf reduces a lookup to the found
// entry's missionName, so a plain string tells which file answered.
class MissionDataTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        // The text gives MissionType by name, as in kMT_Fixed, so the names are registered before
        // a test reads a pack.
        RegisterMissionTypeNames();
    }
    // The name is the full resource path, folder included; text holds only the fields, since the
    // record's braces are added here.
    static test::MemRsFile::Entry Data(const char* name, const std::string& text) {
        return {name, &MissionData::StaticRsDescriptor(), test::MungedText("MissionData { " + text + " }")};
    }
    // A failed lookup gives "(none)", so hits and misses compare as strings.
    static std::string DomainOf(const char* missionName) {
        const MissionData* data = MissionData::Find(Name::Intern(missionName)).Get();
        return data != nullptr ? data->missionName.CStr() : "(none)";
    }
};

TEST_F(MissionDataTest, ReadsItsAttributesFromText) {
    ASSERT_NE(AddFile("missions.pak", {Data("Missions/Full",
                                            "MissionName = FullDomain; MissionFocusName = Focus; "
                                            "MissionType = kMT_Fixed; ObjectOffsets = { SetA = <1, 2, 3>; }; "
                                            "ObjectSets = { SetA = \"Objects/None\"; }; "
                                            "PhaseAliases = { One = [SetA, SetB]; };")}),
              nullptr);
    // No campaign entry is mounted here, so the lookup falls through to Missions/Full.
    const MissionData* data = MissionData::Find(Name::Intern("Full")).Get();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->missionName, Name::Intern("FullDomain"));
    EXPECT_EQ(data->missionFocusName, Name::Intern("Focus"));
    EXPECT_EQ(data->missionType, kMT_Fixed);
    // The text sets neither this field nor optional, so both checks cover the defaults.
    EXPECT_FALSE(data->missionObjects.IsValid());
    const vec3* offset = data->objectOffsets.Find(Name::Intern("SetA"));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(*offset, vec3(1, 2, 3));
    EXPECT_TRUE(data->objectSets.Contains(Name::Intern("SetA")));
    const Array<Name>* phase = data->phaseAliases.Find(Name::Intern("One"));
    ASSERT_NE(phase, nullptr);
    ASSERT_EQ(phase->Count(), 2u);
    EXPECT_EQ((*phase)[1], Name::Intern("SetB"));
    EXPECT_FALSE(data->optional);
}

// The campaign folder first, then (for a name with '/') the campaign folder
// with the part after the first '/', then the missions folder.
TEST_F(MissionDataTest, FindTriesTheCampaignFolderTheCodeAndTheMissionsFolder) {
    // Each entry has its own domain name; Both lies in two folders to show which comes first.
    ASSERT_NE(AddFile("missions.pak", {Data("Missions/Campaign/Both", "MissionName = CampaignBoth;"),
                                       Data("Missions/Both", "MissionName = PlainBoth;"),
                                       Data("Missions/Plain", "MissionName = PlainOnly;"),
                                       Data("Missions/Campaign/Second", "MissionName = SecondPart;"),
                                       Data("Missions/Campaign/M01/Full", "MissionName = FullName;"),
                                       Data("Missions/Campaign/Full", "MissionName = AfterSlash;")}),
              nullptr);
    // "First/Second" has no campaign file of its full name, so "Second" gives SecondPart;
    // "M01/Full" has one, so AfterSlash is not reached. The "../" name does not climb to
    // Missions/Plain.
    struct Case {
        const char* name;
        const char* domain;
    } const cases[] = {
        {"Both", "CampaignBoth"}, {"Plain", "PlainOnly"}, {"First/Second", "SecondPart"},  {"M01/Full", "FullName"},
        {"Second", "SecondPart"}, {"Missing", "(none)"},  {"../Missions/Plain", "(none)"}, {"", "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DomainOf(c.name), c.domain) << c.name;
}

}  // namespace
}  // namespace Yx
