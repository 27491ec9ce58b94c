#include "ui/oxil_hud.h"

#include <gtest/gtest.h>

#include "ui/main_menu.h"
#include "ui/lobby_hud.h"
#include "ui/ui_test_support.h"

namespace Yx {
namespace {

bool g_missionRules = false;

// The mission HUD is the local one only while the mission rules run.
TEST(OxilHud, IsTheLocalMissionHudOnlyUnderTheMissionRules) {
    EXPECT_EQ(OxilHud::GetLocal(), nullptr);
    const OxilHud::MissionRulesQuery previous = OxilHud::SetMissionRulesQuery([] { return g_missionRules; });
    {
        OxilHud hud(nullptr);
        EXPECT_EQ(Hud::Registered(), &hud);
        EXPECT_EQ(OxilHud::GetLocal(), nullptr);
        g_missionRules = true;
        EXPECT_EQ(OxilHud::GetLocal(), &hud);
        hud.SetMissionObjective(12, 3.0f);
        EXPECT_EQ(hud.State().objectiveLineCode, 12);
        hud.SetMissionObjective(12, 0.0f);  // emptied; the text stays for the next showing
        EXPECT_EQ(hud.State().objectiveDuration, 0.0f);
        hud.SetWaveComplete();
        hud.SetWave(2, 6, false);  // a new wave is not complete
        EXPECT_FALSE(hud.State().waveComplete);
        hud.Icons().AddIcon(nullptr, Name::Intern("Marker"), "icon", "warning", WString(), vec3(0.0f, 1.0f, 0.0f),
                            nullptr);
        hud.Icons().PushToFlash(nullptr);  // no annotations movie: nothing written
        EXPECT_EQ(hud.Icons().Icons().Count(), 1u);
        hud.Icons().Clear();
        EXPECT_EQ(hud.Icons().Icons().Count(), 0u);
        EXPECT_EQ(hud.TakePostMissionMovie(), nullptr);
    }
    EXPECT_EQ(Hud::Registered(), nullptr);
    EXPECT_EQ(OxilHud::GetLocal(), nullptr);
    OxilHud::SetMissionRulesQuery(previous);
    g_missionRules = false;
    EXPECT_EQ(MainMenu::Get().Screen(), 0);
    EXPECT_EQ(GetLobbyHudRules().Attributes(), nullptr);
}

// The chatter's missing-line text stays for its time, counted down by the
// frame time, and a new line replaces it.
TEST(OxilHud, TheMissingLineRunsOutWithItsTime) {
    OxilHud hud(nullptr);
    hud.ShowMissingLine("*CHAT001TEXT", 3.0f);
    hud.Update(2.0f);
    EXPECT_STREQ(hud.MissingLineText().CStr(), "*CHAT001TEXT");
    EXPECT_FLOAT_EQ(hud.MissingLineTime(), 1.0f);
    hud.ShowMissingLine("*CHAT002TEXT", 3.0f);
    hud.Update(2.5f);
    EXPECT_STREQ(hud.MissingLineText().CStr(), "*CHAT002TEXT");
    hud.Update(0.5f);
    EXPECT_STREQ(hud.MissingLineText().CStr(), "");
    EXPECT_EQ(hud.MissingLineTime(), 0.0f);
}

// The HUD outlives the Game world: letting go of its entities leaves none
// of their handles referenced (each marker, the assist target and the
// upgrade panel's emplacement hold one).
TEST(OxilHud, ReleasingItsEntitiesFreesEveryHandle) {
    test::TestEntities entities;
    Entity* marked = entities.Make("Marked", vec3(0.0f, 0.0f, 10.0f));
    const EntityHandle handle = marked->Handle();
    const int32_t alone = EntityHandleTable::RefCount(handle);
    OxilHud hud(nullptr);
    for (int tick = 0; tick < 3; ++tick)
        hud.Icons().AddIcon(marked, Name(), "HQ_green", "default", WString(u" "), vec3(0.0f, 0.0f, 0.0f), nullptr);
    hud.SetAssistTarget(marked, vec3(0.0f, 1.0f, 0.0f));
    hud.SetEmplacement(marked, vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(EntityHandleTable::RefCount(handle), alone + 5);
    hud.ReleaseEntities();
    EXPECT_EQ(EntityHandleTable::RefCount(handle), alone);
    EXPECT_TRUE(hud.Icons().Icons().IsEmpty());
}

}  // namespace
}  // namespace Yx
