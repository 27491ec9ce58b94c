// Cutscene mode on the test world: what entering does, in order, what
// leaving restores, and overlapping runs that leave in either order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutscene/cutscene.h"
#include "cutscene/support/cutscene_test_world.h"

namespace Yx {
namespace {

using test::CutsceneTestWorld;

class CutsceneModeTest : public ::testing::Test {
protected:
    CutsceneModeTest() { m_cutscene.ResetNonActorTypes(); }
    void Enter(Cutscene& cutscene) {
        CurrentCutscene scope(&cutscene);
        cutscene.EnterCutsceneMode();
    }
    void Leave(Cutscene& cutscene) {
        CurrentCutscene scope(&cutscene);
        cutscene.Cleanup();
    }
    CutsceneTestWorld world;
    Cutscene m_cutscene;
};

TEST_F(CutsceneModeTest, EnteringStopsHidesAndWaitsOnceAndLeavingRestores) {
    world.climate.paused = false;
    world.scene.SetShadowRange(0.7f);
    m_cutscene.soundGroup = Name::Intern("IntroSounds");
    m_cutscene.BindActor(Name::Intern("Extra"), world.npc);
    Enter(m_cutscene);
    Enter(m_cutscene);  // once per run
    EXPECT_TRUE(m_cutscene.inCutsceneMode);
    EXPECT_TRUE(m_cutscene.skippable);
    EXPECT_TRUE(world.climate.paused);
    EXPECT_FALSE(world.climate.AmbientMusicEnabled());
    EXPECT_TRUE(world.climate.randomEffectOverrideOn);
    EXPECT_TRUE(CutsceneHelpers::Instance().singlePlayerCutscene);
    const std::string line = "IN CUTSCENE MODE!!!!!! :O!!!! \n";
    ASSERT_GE(world.trace.text_.size(), line.size());
    EXPECT_EQ(world.trace.text_.substr(world.trace.text_.size() - line.size()), line);
    EXPECT_EQ(world.trace.text_.find(line), world.trace.text_.size() - line.size());
    EXPECT_EQ(world.scene.ShadowRange(), 0.1f);
    // The players' HUDs, then the override camera, then the sound group's
    // wait.
    EXPECT_EQ(world.log,
              (std::vector<std::string>{"hud hide Pilot", "hud hide Wingman", "override camera letterboxed"}));
    EXPECT_EQ(world.soundGroupWaits, (std::vector<std::string>{"IntroSounds"}));
    // The non-actors of the Game world hide; the bound actor, other types
    // and the LocalGame world's entities stay.
    EXPECT_FALSE(CutsceneTestWorld::Shown(world.unit));
    EXPECT_TRUE(CutsceneTestWorld::Shown(world.npc));
    EXPECT_TRUE(CutsceneTestWorld::Shown(world.rock));
    EXPECT_TRUE(CutsceneTestWorld::Shown(world.localUnit));
    EXPECT_EQ(m_cutscene.hiddenNonActors.Count(), 1u);

    world.log.clear();
    Leave(m_cutscene);
    EXPECT_FALSE(m_cutscene.inCutsceneMode);
    EXPECT_FALSE(world.climate.paused);
    EXPECT_TRUE(world.climate.AmbientMusicEnabled());
    EXPECT_FALSE(world.climate.randomEffectOverrideOn);
    EXPECT_FALSE(CutsceneHelpers::Instance().singlePlayerCutscene);
    EXPECT_EQ(world.scene.ShadowRange(), 1.0f);
    EXPECT_TRUE(CutsceneTestWorld::Shown(world.unit));
    EXPECT_EQ(world.log, (std::vector<std::string>{"hud restore Pilot", "hud restore Wingman", "snap cameras",
                                                   "override camera released"}));
    world.log.clear();
    Leave(m_cutscene);  // once per run
    EXPECT_TRUE(world.log.empty());
}

TEST_F(CutsceneModeTest, MultiplayerLeavesTheDialogueFlagAndNoSoundGroupIsNoWait) {
    world.services.multiplayer = true;
    m_cutscene.letterbox = false;
    m_cutscene.canNeverBeSkipped = true;
    Enter(m_cutscene);
    EXPECT_FALSE(CutsceneHelpers::Instance().singlePlayerCutscene);
    EXPECT_FALSE(m_cutscene.skippable);
    EXPECT_TRUE(world.soundGroupWaits.empty());
    EXPECT_EQ(world.log.back(), "override camera full frame");
}

TEST_F(CutsceneModeTest, OverlappingRunsRestoreOnlyWhenTheLastLeavesInEitherOrder) {
    for (const bool firstLeavesFirst : {true, false}) {
        world.climate.paused = false;
        world.climate.EnableAmbientMusic(true);
        Cutscene a;
        Cutscene b;
        Enter(a);
        Enter(b);
        EXPECT_EQ(CutsceneHelpers::Instance().ModeCount(), 2);
        Leave(firstLeavesFirst ? a : b);
        EXPECT_TRUE(world.climate.paused) << firstLeavesFirst;
        EXPECT_FALSE(world.climate.AmbientMusicEnabled());
        EXPECT_TRUE(CutsceneHelpers::Instance().singlePlayerCutscene);
        EXPECT_EQ(world.scene.ShadowRange(), 0.1f);
        Leave(firstLeavesFirst ? b : a);
        EXPECT_FALSE(world.climate.paused) << firstLeavesFirst;
        EXPECT_TRUE(world.climate.AmbientMusicEnabled());
        EXPECT_FALSE(CutsceneHelpers::Instance().singlePlayerCutscene);
        EXPECT_EQ(world.scene.ShadowRange(), 1.0f);
    }
    // A clock paused before the cutscenes stays paused after them.
    world.climate.paused = true;
    Cutscene c;
    Enter(c);
    Leave(c);
    EXPECT_TRUE(world.climate.paused);
}

TEST_F(CutsceneModeTest, ALoopRestartKeepsCutsceneMode) {
    Enter(m_cutscene);
    CutsceneHelpers::Instance().restarting = true;
    Leave(m_cutscene);
    CutsceneHelpers::Instance().restarting = false;
    EXPECT_TRUE(m_cutscene.inCutsceneMode);
    EXPECT_TRUE(world.climate.paused);
    Leave(m_cutscene);
    EXPECT_FALSE(world.climate.paused);
}

TEST_F(CutsceneModeTest, ActorsCreatedThisTickHideUntilTheNextUpdateAndStaleHandlesAreSkipped) {
    Entity* fresh = world.MakeShown(world.game, "Fresh");
    Entity* doomed = world.MakeShown(world.game, "Doomed");
    m_cutscene.BindActor(Name::Intern("A"), fresh);
    m_cutscene.BindActor(Name::Intern("B"), doomed);
    {
        CurrentCutscene scope(&m_cutscene);
        m_cutscene.HideActors();
    }
    EXPECT_FALSE(CutsceneTestWorld::Shown(fresh));
    EXPECT_EQ(m_cutscene.unhideNextUpdate.Count(), 2u);
    doomed->Destroy();
    CutsceneTestWorld::Step(m_cutscene, 1.0f / 30.0f);  // no timeline: unhide only
    EXPECT_TRUE(CutsceneTestWorld::Shown(fresh));
    EXPECT_TRUE(m_cutscene.unhideNextUpdate.IsEmpty());
}

}  // namespace
}  // namespace Yx
