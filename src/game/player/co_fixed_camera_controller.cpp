/*
 * Keeps a placed camera turned towards a target entity. Activate stores the target and offset,
 * aims the camera once, copies the lens of the local chase camera and registers the entity as the
 * custom camera. From then on Tick aims it again each frame, so it follows a moving target while
 * its own position is left alone by this class.
 */
#include "game/player/co_fixed_camera_controller.h"

#include <cmath>

#include "core/euler.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "core/trace.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "sim/simulation_manager.h"

namespace Yx {

YX_RTTI_DEFINE(CoFixedCameraController, CoCameraController)

const AttributeList& CoFixedCameraController::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoFixedCameraController, CoCameraController>(
        [](AttributeDeclarer<CoFixedCameraController>& d) {
            d.Member("LookTargetOffset", &CoFixedCameraController::lookTargetOffset)
                .SetDefault(Any::MakeVec3(vec3(0.0f, 0.0f, 0.0f)));
        });
}

// The base runs first, so LookAtTarget has the last word on the orientation.
void CoFixedCameraController::Tick(float dt) {
    CoCameraController::Tick(dt);
    LookAtTarget();
}

void CoFixedCameraController::LookAtTarget() {
    Entity* target = m_lookTarget.Get();
    CoTransform* targetTransform = target != nullptr ? target->GetCoTransform() : nullptr;
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (targetTransform == nullptr || transform == nullptr)
        return;
    const vec3 eye = transform->GetAbsPosition();
    const vec3 look = targetTransform->GetAbsPosition() + lookTargetOffset;
    // The look-at rule of the base, keeping the camera where it is.
    if ((look - eye).Length() < 1e-5f)
        return;
    quat rotation = quat::FromMatrix(Matrix44::LookAt(eye, look, vec3(0.0f, 1.0f, 0.0f)));
    // Removes rounding error from the matrix conversion, so a unit rotation is stored.
    rotation.Normalize();
    transform->SetAbsOrientation(rotation);
}

bool CoFixedCameraController::Activate(float timeScale, Entity* lookTarget, const vec3& offset) {
    // Checked before anything is changed, so a refused call leaves time, offset, target and camera
    // as they were. A time scale of 0 is accepted.
    if (!std::isfinite(timeScale) || timeScale < 0.0f || !std::isfinite(offset.x) || !std::isfinite(offset.y) ||
        !std::isfinite(offset.z)) {
        Trace::Printf(TT_Gameplay, TL_Error,
                      "CoFixedCameraController::Activate: time scale %g or offset (%g, %g, %g) refused",
                      double(timeScale), double(offset.x), double(offset.y), double(offset.z));
        return false;
    }
    if (SimulationManager* simulation = SimulationManager::Get())
        simulation->SetTimeScale(0, timeScale);
    lookTargetOffset = offset;
    if (CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr) {
        Euler angles = quat::ToEuler(transform->GetAbsOrientation());
        // A yaw of 30 becomes 210. This lasts only when LookAtTarget returns early, for example
        // without a target; otherwise it overwrites the whole orientation.
        angles.y += 180.0f;
        transform->SetAbsOrientation(quat::FromEuler(angles));
    }
    // The target and the offset must both be stored before LookAtTarget, which reads them from the
    // members.
    m_lookTarget.Set(lookTarget);
    LookAtTarget();
    CopyLocalChaseLens();
    CameraRegistry* registry = CameraRegistry::Get();
    // Without a registry or local entry the camera is not registered, yet the call still returns
    // true.
    if (CameraRegistryEntry* entry = registry != nullptr ? registry->FindLocalEntry() : nullptr)
        registry->SetCustomCamera(*entry, GetEntity());
    return true;
}

// A single copy made on activation: later changes to the chase lens are not followed. If either
// lens is not found, this camera keeps its own settings.
void CoFixedCameraController::CopyLocalChaseLens() {
    CoCamera* lens = GetEntity() != nullptr ? GetEntity()->GetComponent<CoCamera>() : nullptr;
    CameraRegistry* registry = CameraRegistry::Get();
    CameraRegistryEntry* entry = registry != nullptr ? registry->FindLocalEntry() : nullptr;
    Entity* chase = entry != nullptr ? entry->GetCamera(CameraRegistryEntry::kChaseSlot) : nullptr;
    const CoCamera* chaseLens = chase != nullptr ? chase->GetComponent<CoCamera>() : nullptr;
    if (lens == nullptr || chaseLens == nullptr)
        return;
    lens->SetFieldOfView(chaseLens->GetFieldOfView());
    lens->SetViewport(chaseLens->GetViewportWidth(), chaseLens->GetViewportHeight());
    lens->SetNearClip(chaseLens->GetNearClip());
    lens->SetFarClip(chaseLens->GetFarClip());
    // Comes after the setters, so matrices built from the old lens values are not reused.
    lens->InvalidateMatrices();
}

}  // namespace Yx
