// The scene graph's hooks as the application installs them with its scene:
// the lock-step gateway's pause holds reach the scene's running flag, and
// removing them empties every member they set.
#include "app/scene_presentation_hooks.h"

#include <gtest/gtest.h>

#include "render/scene/scene_graph.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/sim_hooks.h"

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

}  // namespace
}  // namespace Yx
