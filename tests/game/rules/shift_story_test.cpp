// Shift stories on a mission-rules game in the headless runner: the
// resource read from text, the running copy set and advanced through the
// script functions, each act's spawn attributes, the objective delays, the
// copy ticking apart from the resource, and the players' fresh-start
// positions stored at every advance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/fixtures/inert_player_controller.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/shift_story.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/test_spawn_doubles.h"
#include "object/entity/entity.h"
#include "support/test_support.h"
#include "ui/oxil_hud.h"

namespace Yx::test {
namespace {

constexpr float kStoryDt = 1.0f / 30.0f;

// Every player's controller counts the fresh-start positions it stored.
class FreshStartController : public InertPlayerController {
public:
    void StoreFreshStartPosition() override { ++stored; }
    int stored = 0;
};

class FreshStartSeams : public RulesPlayerSeams {
public:
    FreshStartSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~FreshStartSeams() override { SetRulesPlayerSeams(m_previous); }
    RulesPlayerController* GetPlayerController(const Entity&) const override { return &controller; }
    mutable FreshStartController controller;

private:
    RulesPlayerSeams* m_previous;
};

class ShiftStories : public GameScriptFixtureOn<SpawnFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn<SpawnFixture>::SetUp();
        AddWaves("Waves", "SpawnManagerAttributes { }");
        AddWaves("Other", "SpawnManagerAttributes { }");
        ASSERT_NE(AddFile("stories.pak", {{"Stories/Three", &ShiftStory::StaticRsDescriptor(), Munged(R"(ShiftStory {
            Acts = [ { ID = 1; MissionName = "Act_A"; ObjectiveDelay = 0;
                       SpawnManagerAttributes = "Gameplay/Test/Waves"; },
                     { ID = 2; MissionName = "Act_B"; SpawnManagerAttributes = "Gameplay/Test/Waves"; },
                     { ID = 3; MissionName = "Act_C"; ObjectiveDelay = -1; } ]; })")}}),
                  nullptr);
    }
    VantorRules& Start() {
        EXPECT_NE(StartDefense(2, "Other", 5), nullptr);
        return *Mission();
    }
    std::string Run(const std::string& code) { return GameScriptFixtureOn<SpawnFixture>::Run(code.c_str()); }
};

// The text reader fills the acts in order with their defaults.
TEST_F(ShiftStories, TheResourceReadsItsActs) {
    const ShiftStory* story = ShiftStoryRef::Resolve("Stories/Three").Get();
    ASSERT_NE(story, nullptr);
    ASSERT_EQ(story->ActCount(), 3u);
    EXPECT_EQ(story->CurrentAct(), -1);
    EXPECT_EQ(story->acts[0].objectiveDelay, 0.0f);
    EXPECT_EQ(story->acts[1].objectiveDelay, 5.0f);
    EXPECT_EQ(story->acts[1].id, 2);
    EXPECT_FALSE(story->acts[1].objectiveText.IsValid());
    EXPECT_EQ(story->acts[2].missionName, Name::Intern("Act_C"));
    EXPECT_FALSE(story->acts[2].spawnManagerAttributes.IsValid());
}

// Three acts advanced four times: A, B, C, then the empty name with nothing
// begun; each player's spawn is its first fresh-start position, and every
// advance stores each player's position again; each act
// hands the spawn manager its attributes (none for the third).
TEST_F(ShiftStories, ThreeActsAdvancedFourTimes) {
    FreshStartSeams seams;
    VantorRules& rules = Start();
    EXPECT_EQ(seams.controller.stored, 2);  // the two players' spawns
    EXPECT_EQ(Run("return game.IsLastShiftStoryAct(), game.AdvanceShiftStory()"), "true, ");  // no story
    EXPECT_EQ(seams.controller.stored, 2);
    EXPECT_EQ(Run("game.SetShiftStory('Stories/Missing') game.SetShiftStory('')"), "");
    EXPECT_EQ(rules.RunningShiftStory(), nullptr);
    EXPECT_EQ(Run("game.SetShiftStory('Stories/Three', 1)"), "");
    EXPECT_EQ(rules.RunningShiftStory(), nullptr);
    EXPECT_EQ(Run("game.SetShiftStory({'Resource', 'Stories/Three'})"), "");
    ASSERT_NE(rules.RunningShiftStory(), nullptr);
    EXPECT_EQ(rules.shiftStoryName, Name::Intern("Stories/Three"));

    const struct {
        const char* name;
        int32_t act;
        bool last;
        bool attributes;
    } steps[] = {{"Act_A", 0, false, true}, {"Act_B", 1, false, true}, {"Act_C", 2, true, false}, {"", 2, true, false}};
    int stored = 2;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Run("return game.AdvanceShiftStory()"), step.name);
        stored += 2;
        EXPECT_EQ(seams.controller.stored, stored);  // after the last act as well
        EXPECT_EQ(rules.shiftStoryAct, step.act);
        EXPECT_EQ(Run("return game.IsLastShiftStoryAct()"), step.last ? "true" : "false");
        EXPECT_EQ(rules.GetSpawnManager().Attributes() != nullptr, step.attributes);
    }
    // Acts sharing their attributes keep them loaded across the change.
    EXPECT_NE(SpawnManagerAttributesRef::Resolve("Gameplay/Test/Waves").GetIfResident(), nullptr);
    EXPECT_EQ(Run("return game.AdvanceShiftStory(1)"), "");  // exactly no arguments
}

// Objective delays of 0 (shown in the first tick), 5 s at 1/30 s (shown in
// the tick the remainder first drops below 0) and -1 (never); the running
// copy consumes its own delays, never the resource's; a delay that is no
// number is never shown, with one report.
TEST_F(ShiftStories, ObjectiveDelaysOnTheRunningCopy) {
    RecordingOxilHud hud;
    Hud* previous = Hud::SetLocal(&hud);
    VantorRules& rules = Start();
    ShiftStory* resource = ShiftStoryRef::Resolve("Stories/Three").Get();
    ASSERT_NE(resource, nullptr);
    resource->acts[0].objectiveText = LineCode("Story_Objective_A");
    resource->acts[1].objectiveText = LineCode("Story_Objective_B");
    rules.SetShiftStory(ShiftStoryRef::Resolve("Stories/Three"));
    ShiftStory* story = const_cast<ShiftStory*>(rules.RunningShiftStory());
    ASSERT_NE(story, nullptr);
    const auto objectiveCalls = []() {
        int count = 0;
        for (const std::string& call : ServiceCalls())
            count += call.rfind("OxilHud::SetMissionObjective", 0) == 0 ? 1 : 0;
        return count;
    };
    // Ticks until the act shows its objective (at most limit).
    const auto ticksUntilShown = [&](uint32_t limit) {
        ServiceCalls().clear();
        uint32_t ticks = 0;
        while (objectiveCalls() == 0 && ticks < limit) {
            story->Tick(kStoryDt);
            ++ticks;
        }
        return ticks;
    };
    story->Tick(kStoryDt);  // before the first act: nothing
    EXPECT_EQ(story->acts[0].objectiveDelay, 0.0f);

    story->Advance();
    EXPECT_EQ(ticksUntilShown(400), 1u);
    EXPECT_EQ(ServiceCalls().back(),
              "OxilHud::SetMissionObjective " + std::to_string(LineCode("Story_Objective_A").id) + " 5");
    EXPECT_TRUE(story->acts[0].objectiveShown);
    story->Tick(kStoryDt);
    EXPECT_EQ(objectiveCalls(), 1);  // once

    story->Advance();
    uint32_t expected = 0;
    for (float remaining = 5.0f; remaining >= 0.0f; remaining -= kStoryDt)
        ++expected;
    EXPECT_EQ(ticksUntilShown(400), expected);
    EXPECT_NEAR(float(expected) * kStoryDt, 5.0f, 2.0f * kStoryDt);
    EXPECT_EQ(resource->acts[1].objectiveDelay, 5.0f);  // the resource's own delay stays

    story->Advance();
    EXPECT_EQ(ticksUntilShown(400), 400u);
    EXPECT_FALSE(story->acts[2].objectiveShown);

    ShiftActStory odd;
    odd.objectiveDelay = std::nanf("");
    TraceCapture trace;
    ShiftStory::BeginAct(odd);
    EXPECT_EQ(odd.objectiveDelay, -1.0f);
    EXPECT_EQ(trace.ErrorCount(), 1);
    EXPECT_TRUE(trace.Contains("ObjectiveDelay"));
    Hud::SetLocal(previous);
}

// A clone keeps the act index and copies every act.
TEST_F(ShiftStories, CloneCopiesTheActs) {
    Start();
    ShiftStory story;
    story.currentAct = 1;
    story.acts.Resize(2);
    story.acts[1].missionName = Name::Intern("Copied");
    story.acts[1].objectiveDelay = 2.5f;
    ShiftStory* copy = story.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->CurrentAct(), 1);
    ASSERT_EQ(copy->ActCount(), 2u);
    EXPECT_EQ(copy->acts[1].missionName, Name::Intern("Copied"));
    copy->Tick(kStoryDt);
    EXPECT_EQ(story.acts[1].objectiveDelay, 2.5f);
    EXPECT_LT(copy->acts[1].objectiveDelay, 2.5f);
    delete copy;
}

}  // namespace
}  // namespace Yx::test
