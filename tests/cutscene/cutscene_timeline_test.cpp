// One run's timeline over the test world: when commands start, update, end
// and preload, shots, groups, the first step's blocking load, shot clump
// streaming and the end rule.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cutscene/cutscene.h"
#include "cutscene/cutscene_flow_commands.h"
#include "cutscene/cutscene_priorities.h"
#include "cutscene/support/cutscene_test_world.h"

namespace Yx {
namespace {

using test::CutsceneTestWorld;
using test::Probe;

constexpr float kStep = 1.0f / 30.0f;

class CutsceneTimelineTest : public ::testing::Test {
protected:
    // A prepared instance of the commands (owned by it).
    Cutscene& Run(std::initializer_list<CutsceneCommand*> commands) {
        m_cutscene.timeline = new CutsceneTimeline;
        for (CutsceneCommand* command : commands)
            m_cutscene.timeline->commands.PushBack(command);
        m_cutscene.timeline->SortCommands();
        CurrentCutscene scope(&m_cutscene);
        m_cutscene.PrepareRun();
        return m_cutscene;
    }
    Probe* Add(const char* label, float start, uint32_t priority = CutscenePriority::kPlaySound) {
        return new Probe(world.log, label, start, priority);
    }
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i)
            CutsceneTestWorld::Step(m_cutscene, kStep);
    }
    // The log since the last call.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls(world.log.begin() + long(m_seen), world.log.end());
        m_seen = world.log.size();
        return calls;
    }

    CutsceneTestWorld world;
    Cutscene m_cutscene;

private:
    size_t m_seen = 0;
};

TEST_F(CutsceneTimelineTest, CommandsStartWithinAMillisecondOfTheClock) {
    // The first 1/30 s step leaves the clock at 1/60 s.
    struct Case {
        float start;
        int startStep;
    };
    for (const Case c : {Case{0.0f, 1}, Case{0.0176f, 1}, Case{0.0177f, 2}, Case{0.04f, 2}, Case{0.06f, 3}}) {
        Cutscene cutscene;
        cutscene.timeline = new CutsceneTimeline;
        Probe* probe = Add("p", c.start);
        cutscene.timeline->commands.PushBack(probe);
        int startedAt = 0;
        for (int step = 1; step <= 4 && startedAt == 0; ++step) {
            CutsceneTestWorld::Step(cutscene, kStep);
            if (probe->started)
                startedAt = step;
        }
        EXPECT_EQ(startedAt, c.startStep) << c.start;
    }
}

TEST_F(CutsceneTimelineTest, CommandsStartUpdateAndEndInOrder) {
    Probe* instant = Add("instant", 0.0f);
    Probe* lasting = Add("lasting", 0.0f, CutscenePriority::kCameraFollowPath);
    lasting->updatesToFinish = 2;
    Cutscene& cutscene = Run({instant, lasting, Add("later", 0.05f)});
    Calls();
    Step();
    // The instant command ends in the step it starts and never goes active;
    // a started command is not updated in its first step.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"shot begin lasting", "shot begin instant", "shot begin later",
                                                 "start lasting", "start instant", "end instant"}));
    EXPECT_EQ(cutscene.timeline->active.Count(), 1u);
    Step();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"update lasting", "start later", "end later"}));
    Step();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"update lasting", "end lasting"}));
    EXPECT_TRUE(cutscene.HasReachedEnd());
}

TEST_F(CutsceneTimelineTest, SetUpCommandsRunBeforeTheOneBlockingPreload) {
    Probe* origin = Add("origin", 0.0f, CutscenePriority::kSetCutsceneOrigin);
    Probe* create = Add("create", 0.0f, CutscenePriority::kCreateEntity);
    Probe* waiting = Add("waiting", 3.0f);
    waiting->preloadsUntilReady = 10;
    Cutscene& cutscene = Run({origin, create, waiting});
    EXPECT_EQ(waiting->preloads, 1);  // the preparation's, answer ignored
    EXPECT_EQ(waiting->lastUntilStart, 1000000000.0f);
    Step();
    // Both set-up commands below 0x2500 started before it, and it ran once:
    // the first pass, then one pass per 2 ms until the command was ready
    // (its eleventh call, after the preparation's and the step's own).
    EXPECT_TRUE(origin->started && create->started);
    EXPECT_EQ(waiting->blockingPreloads, 9);
    EXPECT_EQ(world.resourcePasses, 9u);
    EXPECT_EQ(world.sleeps, 8u);
    EXPECT_EQ(world.sleptMs, 16u);
    Step(3);
    EXPECT_EQ(waiting->blockingPreloads, 9);
    EXPECT_TRUE(cutscene.timeline->pendingPreload.IsEmpty());
}

TEST_F(CutsceneTimelineTest, TheFirstCommandAtOrAbove0x2500TriggersTheBlockingPreloadBeforeTheRest) {
    Probe* shot = Add("shot", 0.0f, CutscenePriority::kStartShot);
    Probe* sound = Add("sound", 0.0f, CutscenePriority::kPlaySound);
    Probe* never = Add("never", 1.0f);
    never->preloadsUntilReady = 1000000;
    Run({shot, sound, never});
    Step();
    // Bounded: 5000 passes, never a real sleep.
    EXPECT_EQ(never->blockingPreloads, 5000);
    EXPECT_EQ(world.resourcePasses, 5000u);
    EXPECT_EQ(world.sleeps, 4999u);
    EXPECT_TRUE(sound->started);
}

TEST_F(CutsceneTimelineTest, APendingPreloadWhoseStartPassedIsDropped) {
    Probe* slow = Add("slow", 0.1f);
    slow->preloadsUntilReady = 1000000;
    Probe* first = Add("first", 0.0f);
    Cutscene& cutscene = Run({first, slow});
    m_cutscene.timeline->skipping = true;  // no blocking preload here
    Step();
    m_cutscene.timeline->skipping = false;
    Step(3);  // 0.1 starts in the fourth step; the pending one goes with it
    EXPECT_TRUE(slow->started);
    Step();
    EXPECT_TRUE(cutscene.timeline->pendingPreload.IsEmpty());
}

TEST_F(CutsceneTimelineTest, ShotsBeginAndEndAtTheirStartShotMarks) {
    Probe* a = Add("a", 0.0f);
    Probe* b = Add("b", 0.5f);
    auto* shotOne = new CcStartShot;
    auto* shotTwo = new CcStartShot;
    shotTwo->startTime = 0.5f;
    Cutscene& cutscene = Run({shotOne, a, shotTwo, b});
    Calls();
    Step();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"shot begin a", "start a", "end a"}));
    Step(15);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"shot end a", "shot begin b", "start b", "end b"}));
    EXPECT_EQ(cutscene.timeline->shotStart, 2);
    cutscene.Cleanup();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"shot end b"}));
}

TEST_F(CutsceneTimelineTest, ADisabledGroupsCommandIsNeverCalledAlsoNotAtCleanup) {
    Probe* grouped = Add("grouped", 0.0f);
    grouped->groupID = 7;
    Probe* unreached = Add("unreached", 9.0f);
    unreached->groupID = 7;
    Probe* free = Add("free", 0.0f);
    m_cutscene.SetGroupDisabled(7, false);
    Cutscene& cutscene = Run({grouped, free, unreached});
    Step();
    cutscene.Cleanup();
    for (const std::string& call : world.log)
        EXPECT_EQ(call.find("grouped"), std::string::npos) << call;
    for (const std::string& call : world.log)
        EXPECT_EQ(call.find("unreached"), std::string::npos) << call;
    EXPECT_TRUE(cutscene.disabledGroups.IsEmpty());
}

TEST_F(CutsceneTimelineTest, CleanupEndsTheActiveAndUnreachedCommandsOnlyWhenOneWasReached) {
    {
        Cutscene& cutscene = Run({Add("a", 0.5f), Add("b", 1.0f)});
        cutscene.Cleanup();
        EXPECT_TRUE(Calls().empty());
    }
    Probe* lasting = Add("lasting", 0.0f);
    lasting->updatesToFinish = 100;
    Cutscene& cutscene = Run({lasting, Add("later", 1.0f)});
    Step();
    Calls();
    cutscene.Cleanup();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"end lasting", "end later", "shot end lasting", "shot end later"}));
}

TEST(CutsceneShotClumps, AShotClumpIsRequestedAHundredFramesBeforeItsFrame) {
    // Frame 250 is needed at 8.33 s and requested in the steps that touch
    // (250 - 100) / 30 = 5.0 s: both bounds are inclusive, so the step that
    // ends there and the one that starts there (asking again is harmless;
    // which two depends on the summed clock's last bits).
    std::vector<int> requestedAt;
    float time = 0.0f;
    for (int step = 0; step < 400; ++step) {
        int64_t first = 0;
        int64_t last = 0;
        ShotFrameWindow(time, kStep, &first, &last);
        if (first <= 250 && 250 <= last)
            requestedAt.push_back(step);
        time += kStep;
    }
    ASSERT_FALSE(requestedAt.empty());
    for (const int step : requestedAt)
        EXPECT_NEAR(float(step) * kStep, 5.0f, kStep + 0.001f) << step;
    // Hostile times never wrap into a small window.
    for (const float hostile : {1e30f, -1e30f, std::numeric_limits<float>::infinity()}) {
        int64_t first = 0;
        int64_t last = 0;
        ShotFrameWindow(hostile, kStep, &first, &last);
        EXPECT_FALSE(first <= 250 && 250 <= last) << hostile;
    }
}

TEST_F(CutsceneTimelineTest, TheEndCommandEndsARunUnlessItPlaysForever) {
    for (const bool forever : {false, true}) {
        Cutscene cutscene;
        cutscene.playForever = forever;
        cutscene.timeline = new CutsceneTimeline;
        auto* end = new CcEndCutscene;
        end->startTime = 0.1f;
        Probe* lasting = Add("lasting", 0.0f);
        lasting->updatesToFinish = 1000;
        cutscene.timeline->commands.PushBack(lasting);
        cutscene.timeline->commands.PushBack(end);
        CutsceneTestWorld::Step(cutscene, kStep);
        EXPECT_FALSE(cutscene.HasReachedEnd());
        for (int i = 0; i < 5; ++i)
            CutsceneTestWorld::Step(cutscene, kStep);
        EXPECT_EQ(cutscene.ended, !forever);
        EXPECT_EQ(cutscene.HasReachedEnd(), !forever);
    }
    // Run through without an end command: ended once nothing is left.
    Cutscene& cutscene = Run({Add("only", 0.0f)});
    EXPECT_FALSE(cutscene.HasReachedEnd());
    Step();
    EXPECT_TRUE(cutscene.HasReachedEnd());
    cutscene.playForever = true;
    EXPECT_FALSE(cutscene.HasReachedEnd());
}

TEST_F(CutsceneTimelineTest, SkippingMarksEveryCommandAndStopsPreloading) {
    Probe* later = Add("later", 1.0f);
    Cutscene& cutscene = Run({Add("now", 0.0f), later});
    cutscene.UpdateSkippable();
    cutscene.canNeverBeSkipped = true;
    cutscene.UpdateSkippable();
    cutscene.Skip();
    EXPECT_FALSE(cutscene.skipping);
    cutscene.canNeverBeSkipped = false;
    cutscene.playForever = true;
    cutscene.UpdateSkippable();
    EXPECT_FALSE(cutscene.skippable);
    cutscene.playForever = false;
    cutscene.UpdateSkippable();
    cutscene.Skip();
    EXPECT_TRUE(cutscene.skipping);
    EXPECT_TRUE(later->skipFlag);
    const int preloads = later->preloads;
    Step();
    EXPECT_EQ(later->preloads, preloads);
}

}  // namespace
}  // namespace Yx
