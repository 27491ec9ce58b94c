#include "dialogue/chatter_manager.h"

#include <gtest/gtest.h>

#include "dialogue/co_voice.h"
#include "dialogue/dialog_set_listener.h"

namespace Yx {
namespace {

float g_ratio = 0.0f;

TEST(ChatterManager, QueuesAtMostTenEventsWhileEnabled) {
    ChatterManager chatter;
    chatter.enabled = false;
    EXPECT_FALSE(chatter.OnBeginCalm());
    chatter.enabled = true;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(chatter.QueueEvent(kCET_Reload, nullptr, 0)) << i;
    EXPECT_FALSE(chatter.QueueEvent(kCET_Reload, nullptr, 0));
    EXPECT_FALSE(ChatterManager().QueueEvent(kCET_Num, nullptr, 0));
    EXPECT_EQ(chatter.Queued().Count(), ChatterManager::kMaxQueuedEvents);
    chatter.Tick(1.0f / 30.0f);
    EXPECT_EQ(chatter.Queued().Count(), 0u);
    EXPECT_EQ(chatter.HandledCount(), 10u);
    EXPECT_TRUE(chatter.OnFinalWave(nullptr));
}

TEST(ChatterManager, ANewWavesIntensityLevelFollowsTheSpawnRatio) {
    const ChatterIntensitySource previous = SetChatterIntensitySource([] { return g_ratio; });
    const struct {
        float ratio;
        bool queued;
        int32_t level;
    } cases[] = {{0.0f, false, 0}, {-1.0f, false, 0}, {0.1f, true, 0}, {0.35f, true, 0},
                 {0.36f, true, 1}, {0.75f, true, 1},  {0.8f, true, 2}};
    for (const auto& c : cases) {
        ChatterManager chatter;
        g_ratio = c.ratio;
        EXPECT_EQ(chatter.OnBeginEnemyWave(nullptr), c.queued) << c.ratio;
        if (c.queued) {
            EXPECT_EQ(chatter.Queued()[0].type, kCET_BeginEnemyWave);
            EXPECT_EQ(chatter.Queued()[0].value, c.level) << c.ratio;
        }
    }
    SetChatterIntensitySource(previous);
}

// A listener told first may take a later one off the set's list: that one
// is not told.
class Remover : public DialogSetCompletedListener {
public:
    void OnDialogSetCompleted(const Name& set) override {
        ++told;
        if (voice != nullptr && other != nullptr)
            voice->RemoveDialogSetListener(set, *other);
    }
    CoVoice* voice = nullptr;
    DialogSetCompletedListener* other = nullptr;
    int told = 0;
};

TEST(CoVoice, TellsTheListenersStillListedWhenTheirSetCompletes) {
    CoVoice voice;
    Remover first, second;
    first.voice = &voice;
    first.other = &second;
    const Name set = Name::Intern("Briefing");
    voice.AddDialogSetListener(set, first);
    voice.AddDialogSetListener(set, second);
    voice.CompleteDialogSet(set);
    voice.CompleteDialogSet(Name::Intern("Unknown"));
    EXPECT_EQ(first.told, 1);
    EXPECT_EQ(second.told, 0);
    ASSERT_NE(voice.FindDialogSet(set), nullptr);
    EXPECT_EQ(voice.FindDialogSet(set)->listeners.Count(), 1u);
}

}  // namespace
}  // namespace Yx
