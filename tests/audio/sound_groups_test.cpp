// Projects, the cue and group tables, group user counts with their delayed
// unloads, and the voice banks' names and records.
#include <gtest/gtest.h>

#include "audio_manager_fixture.h"
#include "dialogue/line_codes/line_code.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

class SoundGroupsTest : public AudioManagerFixture {
protected:
    AudioGroupState State(const char* group) {
        for (const ProgrammerReportGroup& g : report.groups)
            if (g.name == Name::Intern(group)) {
                AudioEventGroup* layer = audio.GetEventGroupByPath(audio.ProjectIndex("Test"), g.ids);
                AudioGroupState state = AudioGroupState::Unloaded;
                if (layer != nullptr)
                    layer->GetState(&state);
                return state;
            }
        return AudioGroupState::Unloaded;
    }
};

// Taken back within its delay, a group keeps its data: the layer's free is
// never reached. A free the layer refuses (an event of the group plays) is
// tried again each update.
TEST_F(SoundGroupsTest, ReleasedGroupsWaitTheirDelayAndRetryAFailedFree) {
    Start();
    const Name music = Name::Intern("Music");
    audio.AcquireSoundGroup(music);
    SoundHandle loop = audio.PlaySound(Cue("Music"));
    ASSERT_NE(ResolveSound(loop), nullptr);
    Run(0.1);
    EXPECT_EQ(State("Music"), AudioGroupState::Ready);
    audio.ReleaseSoundGroup(music, AudioManager::kGroupUnloadDelay);
    audio.ReleaseSoundGroup(music, AudioManager::kGroupUnloadDelay);  // at 0: nothing changes
    EXPECT_EQ(audio.PendingGroupUnloads(), 1u);
    EXPECT_EQ(audio.SoundGroupUsers(music), 0u);
    Run(4.0);
    EXPECT_TRUE(audio.AcquireSoundGroup(music));  // back before 5 s: loaded, no free
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
    audio.ReleaseSoundGroup(music, AudioManager::kGroupUnloadDelay);
    Run(5.5);
    EXPECT_EQ(audio.PendingGroupUnloads(), 1u);  // the loop plays: the free fails and waits
    EXPECT_EQ(State("Music"), AudioGroupState::Ready);
    ResolveSound(loop)->StopNow();
    Run(0.2);
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
    EXPECT_EQ(State("Music"), AudioGroupState::Unloaded);
}

// Registering a project again replaces its cues and groups; the groups'
// users are forgotten (the format's rule).
TEST_F(SoundGroupsTest, RegisteringAgainReplacesCuesAndGroupsWithNoUsers) {
    Start();
    const Name main = Name::Intern("Main");
    audio.AcquireSoundGroup(main);
    EXPECT_EQ(audio.SoundGroupUsers(main), 1u);
    AudioProgrammerReport again = report;
    again.events[0].duration = 9.0f;
    audio.RegisterProjectReport(again, audio.ProjectIndex("Test"));
    EXPECT_EQ(audio.SoundGroupUsers(main), 0u);
    EXPECT_EQ(Cue("Tone").GetLength(), 9.0f);
    audio.ReleaseSoundGroup(main, 5.0f);
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
}

TEST_F(SoundGroupsTest, WaitingForAGroupThatStaysLoadingGivesUpAfter500Tries) {
    Start();
    const Name once = Name::Intern("Once/Nested");
    ASSERT_EQ(report.groups.Back().ids.Count(), 2u);  // a nested group: a path of two
    audio.AcquireSoundGroup(once);
    SoundGroupEntry entry;
    entry.projectIndex = audio.ProjectIndex("Test");
    entry.indexPath = report.groups.Back().ids;
    ASSERT_TRUE(audio.LoadSoundGroupData(entry, false));  // the manual loader holds it
    EXPECT_EQ(State("Once/Nested"), AudioGroupState::Loading);
    s_sleeps = 0;
    audio.WaitForSoundGroup(once);
    EXPECT_EQ(s_sleeps, AudioManager::kGroupWaitTries);
    loader.RunAll();
    s_sleeps = 0;
    audio.WaitForSoundGroup(once);
    EXPECT_EQ(s_sleeps, 0);
}

// A report that disagrees with its project: the layer checks every index;
// the group is "not found" (load and free succeed) and the cue stays
// unresolved.
TEST_F(SoundGroupsTest, AReportThatDisagreesWithItsProjectResolvesNothing) {
    Start();
    AudioProgrammerReport wrong;
    ProgrammerReportGroup group;
    group.name = Name::Intern("Ghost");
    group.ids.PushBack(0);
    group.ids.PushBack(42);
    wrong.groups.PushBack(group);
    SoundProperties ghost;
    ghost.name = Name::Intern("GhostCue");
    ghost.id = 4000;
    wrong.events.PushBack(ghost);
    audio.RegisterProjectReport(wrong, audio.ProjectIndex("Test"));
    SoundGroupEntry entry;
    entry.projectIndex = audio.ProjectIndex("Test");
    entry.indexPath = group.ids;
    EXPECT_EQ(audio.GetEventGroupByPath(entry.projectIndex, entry.indexPath), nullptr);
    EXPECT_TRUE(audio.LoadSoundGroupData(entry, true));
    EXPECT_TRUE(audio.FreeSoundGroupData(entry, false));
    EXPECT_FALSE(Cue("GhostCue").IsValid());
    EXPECT_TRUE(audio.PlaySound(Cue("GhostCue")).IsNull());
}

TEST_F(SoundGroupsTest, VoiceBankNamesAndRecordsFromUntrustedData) {
    Start();
    String path;
    AudioManager::StreamingBankPath("Voice", path);  // no "_": the empty suffix
    EXPECT_STREQ(path.CStr(), "Win/Audio/SoundBanks/Voice/_Streaming.fsb");
    AudioManager::StreamingBankPath("Voice_enUS", path);
    EXPECT_STREQ(path.CStr(), "Win/Audio/SoundBanks/Voice_enUS/enUS_Streaming.fsb");
    reader.files[path.CStr()] = AudioBytes(16);
    EXPECT_TRUE(audio.StreamingBankExists("Voice_enUS"));
    {
        TraceCapture quiet;
        for (const char* name : {"../Voice_enUS", "Voice/enUS", "Voice\\enUS", "", "Voice_en.US"}) {
            EXPECT_FALSE(audio.StreamingBankExists(name)) << name;
            EXPECT_FALSE(audio.LoadStreamingBanks(name)) << name;
        }
    }

    // Line codes outside the registry and markers whose index would not
    // fit 12 bits are skipped, each with a report.
    const LineCode good("SGRP001TEXT");
    AudioWavebankData data;
    AudioWavbankMarkers markers;
    const struct {
        LineCode line;
        uint16_t cues;
    } waves[] = {
        {good, uint16_t(1u << 4 | 2)},                  // two markers from index 1
        {LineCode::FromId(-1), 0},                      // no line
        {LineCode::FromId(int32_t(LineCode::Count()) + 50), 0},  // beyond the registry
    };
    for (const auto& wave : waves) {
        data.wavNames.PushBack(wave.line);
        data.wavLengths.PushBack(1.5f);
        markers.cueIndices.PushBack(wave.cues);
    }
    markers.cuePoints.Resize(kCueFirstLimit);  // the next bank's markers start beyond 12 bits
    TraceCapture capture;
    audio.LoadStreamingBanks("Voice_enUS", &data, &markers, path.CStr());
    EXPECT_EQ(audio.VoiceBanks().slots.Count(), LineCode::Count());
    const StreamedVoiceSlot* slot = audio.VoiceBanks().Find(good.id);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->cueReference, uint16_t(1u << 4 | 2));
    EXPECT_EQ(slot->LengthSeconds(), 1.5f);
    EXPECT_TRUE(capture.Contains("wave 1 names no line code"));
    EXPECT_TRUE(capture.Contains("wave 2 names no line code"));
    audio.LoadStreamingBanks("Voice_enUS", &data, &markers, path.CStr());  // a second bank
    EXPECT_EQ(audio.VoiceBanks().Find(good.id)->cueReference, 0u);          // markers past 12 bits: none kept
    EXPECT_EQ(audio.VoiceBanks().bankPaths.Count(), 2u);
    audio.UnloadStreamingBanks();
    EXPECT_EQ(audio.VoiceBanks().Find(good.id), nullptr);
}

}  // namespace
}  // namespace Yx::test
