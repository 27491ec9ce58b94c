// The scene graph's hooks as the application installs them with its scene:
// the lock-step gateway's pause holds reach the scene's running flag, a
// Game tick begins with the mission HUD's markers emptied, and removing
// them empties every member they set.
#include "app/scene_presentation_hooks.h"

#include <gtest/gtest.h>

#include "render/scene/scene_graph.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/sim_hooks.h"
#include "ui/oxil_hud.h"

namespace Yx {
namespace {

TEST(ScenePresentationHooks, TheGatewaysPausesStopTheSceneUntilRemoved) {
    SceneGraph scene{RenderSettings()};
    const GatewayHooks gatewayBefore = GetGatewayHooks();
    const PresentationHooks presentationBefore = GetPresentationHooks();
    InstallScenePresentationHooks(true);
    const auto setRunning = GetGatewayHooks().setSceneRunning;
    ASSERT_NE(setRunning, nullptr);
    EXPECT_NE(GetPresentationHooks().clearSimSubmitBuffer, nullptr);
    EXPECT_TRUE(scene.IsRunning());
    setRunning(false);
    EXPECT_FALSE(scene.IsRunning());
    setRunning(true);
    EXPECT_TRUE(scene.IsRunning());

    InstallScenePresentationHooks(false);
    EXPECT_EQ(GetGatewayHooks().setSceneRunning, nullptr);
    EXPECT_EQ(GetPresentationHooks().clearSimSubmitBuffer, nullptr);
    EXPECT_EQ(GetPresentationHooks().isRenderIdle, nullptr);
    SetGatewayHooks(gatewayBefore);
    SetPresentationHooks(presentationBefore);
}

// A tick's markers are replaced by the next tick's, not piled up (each
// holds its entity's handle).
TEST(ScenePresentationHooks, EachGameTickBeginsWithTheHudMarkersEmptied) {
    SceneGraph scene{RenderSettings()};
    const PresentationHooks before = GetPresentationHooks();
    InstallScenePresentationHooks(true);
    {
        OxilHud hud(nullptr);
        hud.Icons().AddIcon(nullptr, Name(), "HQ_green", "default", WString(u" "), vec3(0.0f, 0.0f, 0.0f), nullptr);
        GetPresentationHooks().clearSimSubmitBuffer();
        EXPECT_TRUE(hud.Icons().Icons().IsEmpty());
    }
    GetPresentationHooks().clearSimSubmitBuffer();  // without a HUD: nothing
    InstallScenePresentationHooks(false);
    SetPresentationHooks(before);
}

}  // namespace
}  // namespace Yx
