/*
 * Builds the scene graph's camera record from a camera component: it refreshes the lens, then
 * copies placement, shake, lens values and display projection into a new record returned by value.
 */
#include "app/scene_camera_fill.h"

#include "game/player/co_camera.h"

namespace Yx {

SceneCamera SceneCameraOf(CoCamera& lens, bool overrideCamera, bool overrideResolves) {
    lens.UpdateMatrices();
    SceneCamera camera;
    camera.position = lens.GetAbsPosition();
    camera.orientation = lens.GetAbsOrientation();
    camera.eyeOffset = lens.GetShakeOffset();
    camera.eyeOrientation = lens.GetShakeRotation();
    camera.viewportWidth = lens.GetViewportWidth();
    camera.viewportHeight = lens.GetViewportHeight();
    camera.nearDistance = lens.GetNearClip();
    camera.farDistance = lens.GetFarClip();
    camera.fieldOfView = lens.GetEffectiveFieldOfView();
    const CameraMatrixSet& display = lens.DisplaySet();
    camera.projection = display.projection;
    camera.inverseProjection = display.inverseProjection;
    // Only the inverse projection goes in, so the corners are relative to the eye, with no
    // position, turn or shake applied.
    Frustum::ComputeCorners(display.inverseProjection, &camera.viewFrustum);
    camera.overrideCamera = overrideCamera;
    camera.overrideResolves = overrideResolves;
    // The five values are told apart by index alone, so a reader has to use this same order.
    camera.depthOfField[0] = lens.GetDOFNearPlane();
    camera.depthOfField[1] = lens.GetDOFFarPlane();
    camera.depthOfField[2] = lens.GetDOFFocusPlane();
    camera.depthOfField[3] = lens.GetDOFFocusedRange();
    camera.depthOfField[4] = lens.GetDOFBlurScale();
    return camera;
}

}  // namespace Yx
