#include "app/scene_camera_fill.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/player/co_camera.h"

namespace Yx {
namespace {

// The camera component's place, its shake as the eye, its lens and its
// display projection reach the scene graph's record; the view made from it
// sits where the shaken eye is and its near corners lie on the near plane.
TEST(SceneCameraOf, CarriesTheCameraToTheSceneView) {
    CoCamera lens;
    lens.SetAbsPositionAndOrientation(quat::FromAxisAngle({0.0f, 1.0f, 0.0f}, 1.5707964f), {1.0f, 2.0f, 3.0f});
    lens.SetShake({0.0f, 0.0f, 1.0f}, quat::Identity());
    lens.SetNearClip(0.5f);
    const SceneCamera camera = SceneCameraOf(lens, true, false);
    EXPECT_EQ(camera.nearDistance, 0.5f);
    EXPECT_EQ(camera.viewportWidth, lens.GetViewportWidth());
    EXPECT_EQ(camera.projection, lens.DisplaySet().projection);
    EXPECT_TRUE(camera.overrideCamera);
    EXPECT_FALSE(camera.overrideResolves);
    EXPECT_EQ(camera.depthOfField[0], lens.GetDOFNearPlane());
    EXPECT_EQ(camera.depthOfField[4], lens.GetDOFBlurScale());
    for (int corner = 4; corner < 8; ++corner)
        EXPECT_NEAR(camera.viewFrustum.corners[corner].z, -0.5f, 1e-4f) << corner;
    SceneView view;
    view.SetFromCamera(camera);
    // The shake's +Z turns with the body onto +X.
    EXPECT_NEAR(view.position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(view.position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(view.position.z, 3.0f, 1e-5f);
    EXPECT_NEAR(view.forward.x, -1.0f, 1e-5f);
}

}  // namespace
}  // namespace Yx
