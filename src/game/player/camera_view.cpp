/*
 * Takes a snapshot of one matrix set of a camera for sphere tests, and converts between stick
 * vectors and world directions by the camera's heading. The matrices and frustum do not follow
 * later camera changes, while the sight ray starts from the camera's present position. The stick
 * functions read the transform directly and need no view.
 */
#include "game/player/camera_view.h"

#include "game/combat/combat_physics.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"

namespace Yx {

namespace {
const vec3 kWorldUp{0.0f, 1.0f, 0.0f};
}  // namespace

CameraView CameraView::Of(CoCamera& camera, const CameraMatrixSet& set) {
    CameraView view;
    view.camera = &camera;
    view.frustum = set.frustum;
    view.projection = set.projection;
    view.inverseProjection = set.inverseProjection;
    view.viewProjection = set.viewProjection;
    view.inverseViewProjection = set.inverseViewProjection;
    return view;
}

bool CameraView::IsSphereInFrustum(const Sphere& sphere, const CameraView& view) {
    return view.frustum.IntersectsSphere(sphere.centre, sphere.radius);
}

bool CameraView::IsSphereFullyInFrustum(const Sphere& sphere, const CameraView& view) {
    return view.frustum.IntersectsSphere(sphere.centre, -sphere.radius);
}

// Only the centre is tested for sight, so a sphere with a hidden centre counts as hidden even if
// its edge shows. The frustum test comes first and spares the ray cast.
bool CameraView::IsSphereVisible(const Sphere& sphere, const CameraView& view) {
    if (view.camera == nullptr || !IsSphereInFrustum(sphere, view))
        return false;
    RayHit hit;
    const uint32_t query = CollisionFilterInfo::Make(kQUERY_StaticCamera).word;
    return GetCombatPhysics().CastRay(view.camera->GetAbsPosition(), sphere.centre, &hit, 1, query,
                                      view.camera->GetEntity()) == 0;
}

quat CameraView::GetLevelledOrientation(CoTransform& camera) {
    const quat halfTurn = quat::FromAxisAngle(kWorldUp, kPi);
    const quat turned = camera.GetAbsOrientation() * halfTurn;
    const vec3 up = quat::Rotate(kWorldUp, turned);
    // Upside down: level about the turned frame's own forward axis.
    const quat level = quat::FromTwoVectors(kWorldUp, up, quat::Rotate(vec3(0.0f, 0.0f, 1.0f), turned));
    quat levelled = level * turned;
    // WorldToStick uses the conjugate as the inverse, which holds only for a unit quaternion.
    levelled.Normalize();
    return levelled;
}

vec2 CameraView::WorldToStick(const vec3& direction, CoTransform& camera) {
    const vec3 local = quat::Rotate(direction, GetLevelledOrientation(camera).Conjugate());
    return vec2(-local.x, local.z);
}

vec3 CameraView::StickToWorld(const vec2& stick, CoTransform& camera) {
    // Negating x here and in WorldToStick makes them undo each other: stick (1, 0) becomes local
    // (-1, 0, 0) and returns as (1, 0).
    return quat::Rotate(vec3(-stick.x, 0.0f, stick.y), GetLevelledOrientation(camera));
}

}  // namespace Yx
