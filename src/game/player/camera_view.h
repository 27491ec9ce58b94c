// CameraView: one matrix set of a camera as a value (its camera, frustum and
// matrices), with the frustum and line-of-sight tests of spheres, and the
// levelled camera frame that turns stick input into world directions.
//
// Main thread only (IsSphereVisible queries the Game world's physics,
// read-only, outside the Game tick for a presentation camera).
#pragma once

#include "core/shapes.h"
#include "core/vec2.h"
#include "game/player/co_camera.h"

namespace Yx {

struct CameraView {
    CoCamera* camera = nullptr;
    Frustum frustum;
    Matrix44 projection;
    Matrix44 inverseProjection;
    Matrix44 viewProjection;
    Matrix44 inverseViewProjection;

    // The camera with one of its sets (already refreshed).
    static CameraView Of(CoCamera& camera, const CameraMatrixSet& set);

    // The sphere touches the frustum.
    static bool IsSphereInFrustum(const Sphere& sphere, const CameraView& view);
    // The whole sphere is inside (the planes tested with the radius negated).
    static bool IsSphereFullyInFrustum(const Sphere& sphere, const CameraView& view);
    // In the frustum, and a ray from the camera's position to the centre
    // against the static-camera query layer (22) hits nothing but the
    // camera's own entity.
    static bool IsSphereVisible(const Sphere& sphere, const CameraView& view);

    // The camera's absolute orientation turned half a turn about its own up
    // axis, then levelled (the shortest arc that brings its up axis back to
    // world up): only the heading is left; +Z is the look direction on the
    // ground, +X the camera's left.
    static quat GetLevelledOrientation(CoTransform& camera);
    // A world direction in the levelled frame as a stick vector (-x, z):
    // +x right, +y ahead.
    static vec2 WorldToStick(const vec3& direction, CoTransform& camera);
    // A stick vector (u, v) as the levelled-frame direction (-u, 0, v) in
    // world space.
    static vec3 StickToWorld(const vec2& stick, CoTransform& camera);
};

}  // namespace Yx
