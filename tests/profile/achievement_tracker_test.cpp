/*
 * Checks how the tracker turns reported values and names into progress and unlock requests, and
 * how that progress survives the save text. Requirements loaded from a pack give each achievement
 * a threshold and a way of tracking: a sum, a largest value or a count of distinct names. Updates
 * change one slot per achievement, and requests are collected by a recording profile. A slot of -1
 * means nothing is stored yet; for distinct names the slot holds the index of a name list, not a
 * count.
 */
#include "profile/achievement_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "profile/data/achievement_ids.h"
#include "profile/recording_profile.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// 10 sums to 10; 11 keeps the first value reaching 5; 17 is reached by 0;
// 12 and 13 count two distinct names; 14's threshold is 2.7; 15 is not
// tracked; 16 is left out (invalid); 0 sums to 1.
constexpr const char* kRequirements = R"(AchievementRequirementData {
    Dummy = 0;
    AchievementRequirements = {
        kACHV_DEFAULT = AchievementRequirement { AchievementThreshold = 1.0; TrackingType = kATT_SUM; };
        kACHV_MP_4PLAYER = AchievementRequirement { AchievementThreshold = 10.0; TrackingType = kATT_SUM; };
        kACHV_MP_10MISSIONS = AchievementRequirement { AchievementThreshold = 5.0; TrackingType = kATT_MAX_VALUE; };
        kACHV_MP_EUROPE = AchievementRequirement { AchievementThreshold = 2.0; TrackingType = kATT_DISTINCT_NAMES; };
        kACHV_MP_AFRICA = AchievementRequirement { AchievementThreshold = 2.0; TrackingType = kATT_DISTINCT_NAMES; };
        kACHV_MP_PACIFIC = AchievementRequirement { AchievementThreshold = 2.7; TrackingType = kATT_SUM; };
        kACHV_CORE_5000MONO = AchievementRequirement { AchievementThreshold = 1.0; TrackingType = kATT_INVALID; };
        kACHV_CRAZY_RICOCHET = AchievementRequirement { AchievementThreshold = 0.0; TrackingType = kATT_MAX_VALUE; };
    };
})";

// Loads the requirements above before each test, so that the trackers made in the tests find them.
class AchievementTrackerTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        // The requirement text names its achievements and tracking types by enum constant, so both
        // enums are registered before the pack that holds it is added.
        RegisterAchievementIDTypesEnum();
        RegisterAchievementTrackingTypeEnum();
        ASSERT_NE(AddFile("achievements.pack", {{kAchievementRequirementsName,
                                                 &AchievementRequirementData::StaticRsDescriptor(),
                                                 test::Munged(kRequirements)}}),
                  nullptr);
    }

    static std::string Write(const OxilAchievementTracker& tracker) {
        TextOutputDataStream out;
        EXPECT_TRUE(tracker.WriteSaveText(out));
        // The returned std::string copies the characters before the temporary holding the text is
        // destroyed.
        return out.TakeText().CStr();
    }
    static bool Read(const std::string& text, OxilAchievementTracker& tracker) {
        TextInputDataStream in(text.c_str(), uint32_t(text.size()));
        return tracker.ReadSaveText(in);
    }

    // Receives the unlock requests although no tracker is handed it; tests read or clear its list
    // to see what a call asked for.
    test::RecordingProfile profile;
};

TEST_F(AchievementTrackerTest, SumsMaximaAndThresholdsAskForUnlocksAsTheyAreMet) {
    OxilAchievementTracker tracker;
    struct Step {
        int32_t index;
        float value;
        // What UpdateProgress should return: whether the slot changed, which is separate from
        // whether an unlock is asked for.
        bool written;
        // The stored progress after the step, with -1 for a slot still untouched.
        float slot;
        bool unlockAsked;
    };
    // An untouched sum starts from 0 and not from its -1, so 4 gives 4, then 8, then 12, which
    // passes 10. The largest-value kind stores nothing below its threshold of 5: 3 leaves -1, 7 is
    // stored, and 9 does not replace it but asks for the unlock again. With a threshold of 0 a
    // report of 0 asks for the unlock while the slot stays -1.
    const Step steps[] = {
        {kACHV_MP_4PLAYER, 4, true, 4, false},
        {kACHV_MP_4PLAYER, 4, true, 8, false},
        {kACHV_MP_4PLAYER, 4, true, 12, true},
        {kACHV_MP_4PLAYER, 1, true, 13, true},  // every later update asks again
        {kACHV_MP_10MISSIONS, 3, false, -1, false},
        {kACHV_MP_10MISSIONS, 7, true, 7, true},
        {kACHV_MP_10MISSIONS, 9, false, 7, true},
        {kACHV_CRAZY_RICOCHET, 0, false, -1, true},  // a combat region's report
        {kACHV_DEFAULT, 5, true, 5, false},         // changes, never unlocks
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.index << " fed " << step.value);
        // Emptied before each step, so the list compared below holds only what this one update
        // asked for.
        profile.unlocks.clear();
        EXPECT_EQ(tracker.UpdateProgress(step.index, step.value), step.written);
        EXPECT_EQ(tracker.GetProgress(step.index), step.slot);
        EXPECT_EQ(profile.unlocks, step.unlockAsked ? std::vector<int32_t>{step.index} : std::vector<int32_t>{});
    }
    // The threshold of 2.7 is cut to a whole number; rounding would give 3.
    EXPECT_EQ(tracker.GetThreshold(kACHV_MP_PACIFIC), 2);
}

TEST_F(AchievementTrackerTest, DistinctNamesCountOnceAndKeepTheirListsThroughTheSaveText) {
    OxilAchievementTracker tracker;
    const Name b = Name::Intern("Beach");
    const Name a = Name::Intern("Airfield");
    // The first name for an achievement opens a new list: Africa gets list 0 and, on the next
    // line, Europe gets list 1.
    EXPECT_TRUE(tracker.AddDistinctName(kACHV_MP_AFRICA, b));
    EXPECT_TRUE(tracker.AddDistinctName(kACHV_MP_EUROPE, a));
    EXPECT_FALSE(tracker.AddDistinctName(kACHV_MP_AFRICA, b));
    // Each achievement has one name so far, below its threshold of 2; the refused duplicate did
    // not count.
    EXPECT_TRUE(profile.unlocks.empty());
    EXPECT_TRUE(tracker.AddDistinctName(kACHV_MP_AFRICA, a));
    EXPECT_EQ(profile.unlocks, std::vector<int32_t>{kACHV_MP_AFRICA});

    OxilAchievementTracker read;
    ASSERT_TRUE(Read(Write(tracker), read));
    // The slots are list indices, so Africa reads 0 although it has two names, and Europe reads 1.
    EXPECT_EQ(read.GetProgress(kACHV_MP_AFRICA), 0.0f);
    EXPECT_EQ(read.GetProgress(kACHV_MP_EUROPE), 1.0f);
    ASSERT_EQ(read.achievementUniqueNameData.Count(), 2u);
    EXPECT_EQ(read.achievementUniqueNameData[0].Count(), 2u);
    // The names themselves came back, not just their number, so a name known before the save is
    // still a duplicate.
    EXPECT_FALSE(read.AddDistinctName(kACHV_MP_EUROPE, a));
    EXPECT_TRUE(read.AddDistinctName(kACHV_MP_EUROPE, b));
    // The new name joined Europe's existing list instead of opening a third.
    EXPECT_EQ(read.achievementUniqueNameData.Count(), 2u);
}

TEST_F(AchievementTrackerTest, WrongKindsInvalidEntriesAndBadIndicesChangeNothing) {
    OxilAchievementTracker tracker;
    const Name name = Name::Intern("Somebody");
    // Each call fits only its own kind of tracking: a value is refused for distinct names, and a
    // name for a sum or a largest value.
    EXPECT_FALSE(tracker.UpdateProgress(kACHV_MP_EUROPE, 5));
    EXPECT_FALSE(tracker.AddDistinctName(kACHV_MP_4PLAYER, name));
    EXPECT_FALSE(tracker.AddDistinctName(kACHV_MP_10MISSIONS, name));
    EXPECT_FALSE(tracker.UpdateProgress(kACHV_CORE_5000MONO, 5));
    // Left out of the data: it stays invalid, not the declared default.
    EXPECT_FALSE(tracker.UpdateProgress(kACHV_CORE_PURCHASE, 5));
    EXPECT_EQ(tracker.GetThreshold(kACHV_CORE_PURCHASE), 0);
    // The two indices just outside the valid range of 0 to kACHV_MAX_ID - 1.
    for (int32_t bad : {-1, int32_t(kACHV_MAX_ID)}) {
        EXPECT_FALSE(tracker.UpdateProgress(bad, 5));
        EXPECT_FALSE(tracker.AddDistinctName(bad, name));
        EXPECT_EQ(tracker.GetThreshold(bad), 0);
    }
    for (int32_t i = 0; i < kACHV_MAX_ID; ++i)
        EXPECT_EQ(tracker.GetProgress(i), -1.0f) << i;
    EXPECT_TRUE(tracker.achievementUniqueNameData.IsEmpty());
    EXPECT_TRUE(profile.unlocks.empty());
}

TEST_F(AchievementTrackerTest, DamagedSlotsStartAfresh) {
    OxilAchievementTracker tracker;
    // Two empty lists, so 0 and 1 are the only list indices a slot can validly hold.
    tracker.achievementUniqueNameData.Resize(2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t index;
        float slot;
    };
    // A slot naming list 7 of 2, and slots that are not numbers.
    for (const Case c : {Case{kACHV_MP_EUROPE, 7.0f}, Case{kACHV_MP_AFRICA, nan}}) {
        // Read on each pass because the list count grows: the Europe slot becomes 2 with 3 lists
        // after it, then the Africa slot becomes 3 with 4 lists.
        const uint32_t lists = tracker.achievementUniqueNameData.Count();
        tracker.achievementProgress[c.index] = c.slot;
        EXPECT_TRUE(tracker.AddDistinctName(c.index, Name::Intern("First")));
        EXPECT_EQ(tracker.GetProgress(c.index), float(lists));
        EXPECT_EQ(tracker.achievementUniqueNameData.Count(), lists + 1);
    }
    // Adding to a slot that is not a number would keep it so for good, and it could never reach a
    // threshold; the sum has to restart and give 3.
    tracker.achievementProgress[kACHV_MP_4PLAYER] = nan;
    EXPECT_TRUE(tracker.UpdateProgress(kACHV_MP_4PLAYER, 3));
    EXPECT_EQ(tracker.GetProgress(kACHV_MP_4PLAYER), 3.0f);
    // A reported value that is not a number is refused, so it cannot spoil the sum.
    EXPECT_FALSE(tracker.UpdateProgress(kACHV_MP_4PLAYER, nan));
}

TEST_F(AchievementTrackerTest, ReadRefusesOtherRecordsAndBoundsTheLists) {
    OxilAchievementTracker tracker;
    tracker.achievementProgress[kACHV_MP_4PLAYER] = 3.0f;
    // The record's type name does not match, so the read fails and the progress set above stays.
    EXPECT_FALSE(Read("SaveGameData { GameState = Lobby; }", tracker));
    EXPECT_EQ(tracker.GetProgress(kACHV_MP_4PLAYER), 3.0f);
    // An empty payload (a profile that kept no tracker) holds nothing.
    EXPECT_TRUE(Read("", tracker));
    EXPECT_EQ(tracker.GetProgress(kACHV_MP_4PLAYER), 3.0f);

    OxilAchievementTracker big;
    // Six lists more than are kept on reading. All but the first stay empty, so empty lists count
    // towards the limit too.
    big.achievementUniqueNameData.Resize(OxilAchievementTracker::kMaxNameLists + 6);
    // Ten names over the limit for one list, each different so that none could be dropped as a
    // duplicate.
    for (uint32_t i = 0; i < OxilAchievementTracker::kMaxNamesPerList + 10; ++i)
        big.achievementUniqueNameData[0].PushBack(Name::Intern(("n" + std::to_string(i)).c_str()));
    OxilAchievementTracker read;
    ASSERT_TRUE(Read(Write(big), read));
    // Stops the test here on a wrong count, since the next line reads the first list.
    ASSERT_EQ(read.achievementUniqueNameData.Count(), OxilAchievementTracker::kMaxNameLists);
    EXPECT_EQ(read.achievementUniqueNameData[0].Count(), OxilAchievementTracker::kMaxNamesPerList);
}

// Without the requirements nothing is tracked.
class AchievementTrackerWithoutData : public test::RsFixture {};

TEST_F(AchievementTrackerWithoutData, EveryOperationAnswersFalse) {
    test::RecordingProfile profile;
    OxilAchievementTracker tracker;
    // The value 50 would pass the threshold of 10 used by the other fixture; with no requirements
    // it neither changes the slot nor asks for an unlock.
    EXPECT_FALSE(tracker.UpdateProgress(kACHV_MP_4PLAYER, 50));
    EXPECT_FALSE(tracker.AddDistinctName(kACHV_MP_EUROPE, Name::Intern("Somebody")));
    EXPECT_EQ(tracker.GetThreshold(kACHV_MP_4PLAYER), 0);
    EXPECT_EQ(tracker.GetProgress(kACHV_MP_4PLAYER), -1.0f);
    EXPECT_TRUE(profile.unlocks.empty());
}

TEST_F(AchievementTrackerWithoutData, TheSampleRequirementsTrackEveryAchievement) {
    // This fixture registers no enums itself, and the sample text is read by their names.
    RegisterAchievementIDTypesEnum();
    RegisterAchievementTrackingTypeEnum();
    const std::string text = test::SampleText(kAchievementRequirementsName);
    ASSERT_FALSE(text.empty());
    ASSERT_NE(AddFile("achievements.pack", {{kAchievementRequirementsName,
                                             &AchievementRequirementData::StaticRsDescriptor(), test::Munged(text)}}),
              nullptr);
    const AchievementRequirementData* data =
        RsRef<AchievementRequirementData>::Resolve(kAchievementRequirementsName).Get();
    ASSERT_NE(data, nullptr);
    // Starts after kACHV_DEFAULT, which is therefore not required to be tracked.
    for (int32_t i = kACHV_DEFAULT + 1; i < kACHV_MAX_ID; ++i)
        EXPECT_NE(data->achievementRequirements[i].trackingType, kATT_INVALID) << i;
    EXPECT_EQ(data->achievementRequirements[kACHV_COLL_CASH].trackingType, kATT_SUM);
}

}  // namespace
}  // namespace Yx
