// SceneCamera and SceneView. A SceneCamera is what the camera side hands
// the scene graph to build a frame from: the camera entity's world
// transform, the eye offset and orientation on it, the viewport, the clip
// distances, the projection and its view-space frustum. The scene graph
// cannot read the camera component (it lives above the renderer): the camera
// fills this record. A SceneView is what one frame keeps of it: the eye, the
// axes, ten matrices, the frusta and the screen measures culling uses.
//
// Matrices multiply row vectors (translation in row 3), as Matrix44 does.
// Threading: a SceneView is written on the main thread while its frame is
// built and read by the render thread after the hand-over.
#pragma once
#include <cstdint>

#include "core/frustum.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "core/vec3.h"

namespace Yx {

struct SceneCamera {
    // The camera entity's world transform.
    vec3 position{0.0f, 0.0f, 0.0f};
    quat orientation = quat::Identity();
    // The eye's place and turn on the entity.
    vec3 eyeOffset{0.0f, 0.0f, 0.0f};
    quat eyeOrientation = quat::Identity();
    uint32_t viewportWidth = 0;
    uint32_t viewportHeight = 0;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    // Vertical, degrees.
    float fieldOfView = 0.0f;
    // View to projection, its inverse and the view-space frustum.
    Matrix44 projection;
    Matrix44 inverseProjection;
    Frustum viewFrustum;
    float exposure = 1.0f;
    // The camera registry's override flag, and whether the override
    // camera's entity resolves.
    bool overrideCamera = false;
    bool overrideResolves = false;
    // The camera's first five depth-of-field values.
    float depthOfField[5] = {};

    // A perspective camera: the projection, its inverse and the frustum from
    // fieldOfView (degrees), the viewport and the clip distances.
    void SetPerspective(float fieldOfViewDegrees, uint32_t width, uint32_t height, float nearZ, float farZ);
};

// The world-to-local matrix of a rigid transform: the transposed rotation of
// orientation and the translation -(position turned by it).
Matrix44 MatrixFromTransformInverse(const vec3& position, const quat& orientation);

struct SceneView {
    enum MatrixIndex : uint32_t {
        kWorldToView,
        kViewToWorld,
        kViewToProjection,
        kProjectionToView,
        kWorldToProjection,
        kViewToCameraWorld,
        kCameraWorldToView,
        kWorldToCameraWorld,
        kCameraWorldToWorld,
        kCameraWorldToProjection,
        kMatrixCount
    };
    // Below this diagonal the inverse half diagonal is kFarInverseHalfDiagonal.
    static constexpr float kMinDiagonal = 1.0f / 8388608.0f;
    static constexpr float kFarInverseHalfDiagonal = 1e9f;

    SceneView();
    // Fills the view from camera. Every value stays finite: a zero-sized
    // viewport gives aspect and pixel area 0, a degenerate orientation the
    // identity.
    void SetFromCamera(const SceneCamera& camera);

    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 forward{0.0f, 0.0f, 1.0f};
    vec3 up{0.0f, 1.0f, 0.0f};
    vec3 right{-1.0f, 0.0f, 0.0f};
    Matrix44 matrices[kMatrixCount];
    float fieldOfView = 0.0f;
    float aspect = 0.0f;
    // The screen extent at distance 1.
    float unitWidth = 0.0f;
    float unitHeight = 0.0f;
    float unitDiagonal = 0.0f;
    float inverseHalfDiagonal = kFarInverseHalfDiagonal;
    // A pixel's area at distance 1.
    float pixelArea = 0.0f;
    uint32_t viewportWidth = 0;
    uint32_t viewportHeight = 0;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    Frustum worldFrustum;
    Frustum viewFrustum;
    // The world frustum from depth 0 to near + 0.01.
    Frustum nearFrustum;
    bool overrideCamera = false;
    bool overrideResolves = false;
    float exposure = 0.0f;
};

}  // namespace Yx
