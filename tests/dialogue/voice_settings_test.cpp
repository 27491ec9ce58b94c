/*
 * Reads VoiceSettings text through the resource descriptor and checks the shared state it leaves
 * behind, then checks the table of last dialog starts. Both tests work on state reached through
 * free functions, not on an object they hold, so the order of the calls within each matters.
 */
#include "dialogue/voice_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "object/text/text_input_data_stream.h"
#include "profile/sample_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

// Reads text as a VoiceSettings resource does and destroys the object again:
// what it published stays.
void ReadSettings(const std::string& text) {
    Rs_Descriptor& descriptor = VoiceSettings::StaticRsDescriptor();
    TextInputDataStream in(text.c_str(), text.size());
    void* holder = nullptr;
    // A failed ASSERT leaves only this helper; the calling test runs on and checks whatever was
    // published before.
    ASSERT_TRUE(descriptor.reader(&holder, in)) << text;
    ASSERT_NE(holder, nullptr);
    descriptor.manager->DestroyObject(descriptor, holder);
}

// Gives -1 for a name without an entry, which keeps it apart from a stored 0.
float Interval(const char* name) {
    const float* seconds = DialogSetIntervals().Find(Name::Intern(name));
    return seconds != nullptr ? *seconds : -1.0f;
}

TEST(VoiceSettings, EachReadPublishesWhollyAndTheLastOneWins) {
    ReadSettings(test::SampleText("Audio/VoiceSettings.Voice"));
    EXPECT_EQ(Interval("DT_Cheer"), 20.0f);
    EXPECT_EQ(CurrentVoiceSettings().postLinePauseMin, 0.5f);
    EXPECT_EQ(CurrentVoiceSettings().postLinePauseMax, 1.5f);
    EXPECT_EQ(CurrentVoiceSettings().winPercent, 25.0f);
    EXPECT_EQ(CurrentVoiceSettings().seeEventDistance, 60.0f);

    ReadSettings("VoiceSettings { DialogSetIntervals = { DS_Taunt = 4; }; WinPercent = 5; }");
    EXPECT_EQ(Interval("DS_Taunt"), 4.0f);
    EXPECT_EQ(Interval("DT_Cheer"), -1.0f);  // replaced, not merged
    EXPECT_EQ(CurrentVoiceSettings().winPercent, 5.0f);
    // The second text omits this field, so the 1.5 of the first read must fall back to 0.
    EXPECT_EQ(CurrentVoiceSettings().postLinePauseMax, 0.0f);

    // Without intervals nothing is held back any more; the defaults.
    ReadSettings("VoiceSettings { }");
    EXPECT_EQ(DialogSetIntervals().Count(), 0u);
    EXPECT_EQ(CurrentVoiceSettings().winPercent, 0.0f);
    EXPECT_EQ(CurrentVoiceSettings().seeEventDistance, 0.0f);
    // This default is not zero, so a reset that merely zeroed the settings would fail here.
    EXPECT_EQ(CurrentVoiceSettings().seeEventMsgInterval, 10.0f);
}

TEST(VoiceSettings, LastStartsAreKeptPerWorldAndClearedForANewGame) {
    const Name cheer = Name::Intern("DT_Cheer");
    SetDialogLastStart(0, cheer, 12.5f);
    SetDialogLastStart(3, cheer, 2.0f);
    // Stops the test on a missing entry, because the next line dereferences the result.
    ASSERT_NE(FindDialogLastStart(0, cheer), nullptr);
    EXPECT_EQ(*FindDialogLastStart(0, cheer), 12.5f);
    EXPECT_EQ(*FindDialogLastStart(3, cheer), 2.0f);
    EXPECT_EQ(FindDialogLastStart(1, cheer), nullptr);
    // A second start for the same world and name overwrites the first: 12.5 becomes 30.
    SetDialogLastStart(0, cheer, 30.0f);
    EXPECT_EQ(*FindDialogLastStart(0, cheer), 30.0f);
    PrepareVoicesForGame();  // without resources: the table is still cleared
    EXPECT_EQ(FindDialogLastStart(0, cheer), nullptr);
    EXPECT_EQ(FindDialogLastStart(3, cheer), nullptr);
}

}  // namespace
}  // namespace Yx
