// The game's side of the cutscenes: the player controllers' HUDs through the
// services the application installs, and their answers without rules or a
// camera registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/cutscene.h"
#include "cutscene/support/cutscene_test_world.h"
#include "game/player/co_controller.h"

namespace Yx {
namespace {

// Records the HUD switches.
class HudRecorder : public CoControllerPlayer {
public:
    explicit HudRecorder(std::vector<std::string>& log) : m_log(log) {}
    void SetHUDHidden(bool hidden) override { m_log.push_back(hidden ? "hidden" : "shown"); }

private:
    std::vector<std::string>& m_log;
};

TEST(GameCutsceneServices, ControllersHideAndRestoreTheirHudsAndNothingElseIsNeeded) {
    test::CutsceneTestWorld world;
    GameCutsceneServices services;
    std::vector<std::string> huds;
    Entity* player = world.Make(world.game, "HudPilot");
    ASSERT_TRUE(player->AddComponent(new HudRecorder(huds)));
    services.SetCutsceneRunning(*player, true);
    services.SetCutsceneRunning(*player, false);
    services.SetCutsceneRunning(*world.rock, true);  // no controller: nothing
    EXPECT_EQ(huds, (std::vector<std::string>{"hidden", "shown"}));

    // Without rules and a camera registry: no players, no camera, and the
    // camera calls do nothing.
    Array<Entity*> players;
    services.PlayerEntities(players);
    EXPECT_TRUE(players.IsEmpty());
    EXPECT_EQ(services.ActiveCamera(), nullptr);
    EXPECT_EQ(services.LocalPlayer(), nullptr);
    EXPECT_FALSE(services.IsMultiplayer());
    services.PrepareOverrideCamera(false);
    services.ReleaseOverrideCamera();
    services.SnapPlayerCameras();

    // Installed, a run in cutscene mode goes through them.
    CutsceneGameServices* previous = SetCutsceneGameServices(&services);
    Cutscene cutscene;
    {
        CurrentCutscene scope(&cutscene);
        cutscene.EnterCutsceneMode();
        cutscene.Cleanup();
    }
    SetCutsceneGameServices(previous);
    EXPECT_FALSE(world.climate.paused);
}

}  // namespace
}  // namespace Yx
