/*
 * Turns a camera record into the per-frame view that culling and drawing read. SetPerspective must
 * have filled the camera's projection, inverse and view frustum first, because SetFromCamera
 * copies them rather than deriving them again. SetFromCamera then builds the eye's pose, from that
 * the matrices, and from those the world and near frusta, so its steps depend on this order.
 */
#include "render/scene/scene_view.h"

#include <cmath>

namespace Yx {

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
// The near frustum reaches this far past the near plane.
constexpr float kNearSliceExtra = 0.01f;

// A unit quaternion; one that cannot be normalised (zero or not finite) is
// the identity.
quat Unit(quat q) {
    if (!IsFinite(q) || !(q.Length() > 1e-12f))
        return quat::Identity();
    q.Normalize();
    return q;
}

float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

void SceneCamera::SetPerspective(float fieldOfViewDegrees, uint32_t width, uint32_t height, float nearZ, float farZ) {
    fieldOfView = fieldOfViewDegrees;
    viewportWidth = width;
    viewportHeight = height;
    nearDistance = nearZ;
    farDistance = farZ;
    // Without a height the projection falls back to a square aspect, avoiding a division by zero.
    // SetFromCamera derives its own aspect, which is 0 in that case.
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    projection = Matrix44::Perspective(fieldOfViewDegrees, aspect, nearZ, farZ);
    inverseProjection = Matrix44::InversePerspective(fieldOfViewDegrees, aspect, nearZ, farZ);
    Frustum::ComputeCorners(inverseProjection, &viewFrustum);
}

// A rotation's transpose is its inverse. The position is turned before any translation is set, so
// it maps to the origin: with no rotation and position (0, 0, 5), the translation is (0, 0, -5).
Matrix44 MatrixFromTransformInverse(const vec3& position, const quat& orientation) {
    const Matrix44 rotation = Matrix44::FromQuat(orientation);
    Matrix44 out = rotation.Transposed();
    out.SetTranslation(-out.TransformVector(position));
    return out;
}

SceneView::SceneView() {
    Frustum::ComputeCorners(Matrix44::Identity(), &worldFrustum);
    viewFrustum = worldFrustum;
    nearFrustum = worldFrustum;
}

void SceneView::SetFromCamera(const SceneCamera& camera) {
    const quat body = Unit(camera.orientation);
    const quat eye = Unit(body * Unit(camera.eyeOrientation));
    // The offset is turned by the entity's orientation alone; the eye's own turn changes where it
    // looks, not where it sits.
    position = camera.position + quat::Rotate(camera.eyeOffset, body);
    forward = quat::Rotate({0.0f, 0.0f, -1.0f}, eye);
    up = quat::Rotate({0.0f, 1.0f, 0.0f}, eye);
    right = quat::Rotate({1.0f, 0.0f, 0.0f}, eye);

    viewportWidth = camera.viewportWidth;
    viewportHeight = camera.viewportHeight;
    nearDistance = camera.nearDistance;
    farDistance = camera.farDistance;
    aspect = viewportHeight > 0 ? float(viewportWidth) / float(viewportHeight) : 0.0f;
    fieldOfView = camera.fieldOfView;

    Matrix44* m = matrices;
    m[kWorldToView] = MatrixFromTransformInverse(position, eye);
    m[kViewToWorld] = Matrix44::FromQuat(eye);
    m[kViewToWorld].SetTranslation(position);
    m[kViewToProjection] = camera.projection;
    m[kProjectionToView] = camera.inverseProjection;
    // Row vectors pass through the left matrix first, so world to view comes before the
    // projection.
    m[kWorldToProjection] = m[kWorldToView] * m[kViewToProjection];
    // Camera-world space keeps the world's axes but has its origin at the eye, so going to it from
    // view space is a pure rotation, and the transpose below inverts it.
    m[kViewToCameraWorld] = Matrix44::FromQuat(eye);
    m[kCameraWorldToView] = m[kViewToCameraWorld].Transposed();
    m[kWorldToCameraWorld] = Matrix44::Translation(-position);
    m[kCameraWorldToWorld] = Matrix44::Translation(position);
    m[kCameraWorldToProjection] = m[kCameraWorldToView] * m[kViewToProjection];

    viewFrustum = camera.viewFrustum;
    Frustum::Transform(&worldFrustum, m[kViewToWorld], viewFrustum);
    Frustum::Slice(&nearFrustum, worldFrustum, 0.0f, nearDistance + kNearSliceExtra);

    // At 90 degrees the height is 2 * tan(45) = 2. With a 16:9 aspect the width is 3.556, the
    // diagonal about 4.08 and the inverse half diagonal about 0.49.
    unitHeight = FiniteOr(2.0f * std::tan(fieldOfView * 0.5f * kRadiansPerDegree), 0.0f);
    unitWidth = unitHeight * aspect;
    unitDiagonal = std::sqrt(unitWidth * unitWidth + unitHeight * unitHeight);
    inverseHalfDiagonal = unitDiagonal < kMinDiagonal ? kFarInverseHalfDiagonal : 2.0f / unitDiagonal;
    pixelArea = viewportWidth > 0 ? unitHeight * unitWidth / (float(viewportWidth) * float(viewportWidth)) : 0.0f;

    overrideCamera = camera.overrideCamera;
    overrideResolves = camera.overrideResolves;
    exposure = camera.exposure;
}

}  // namespace Yx
