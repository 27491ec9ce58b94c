// CoFixedCameraController: the controller of a camera placed in a level
// (the custom camera): it stays where it was put and keeps looking at its
// look target. Activate makes it the local view (the registry's slot 3),
// optionally slowing time while it is shown.
//
// Threading: main thread only; the camera entity owns it.
#pragma once

#include "core/vec3.h"
#include "game/player/co_camera_controller.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoFixedCameraController : public CoCameraController {
    YX_RTTI_DECLARE(CoFixedCameraController)
public:
    static const AttributeList& GetAttributeList();

    // As the base (shakes), then LookAtTarget.
    void Tick(float dt) override;

    // Turns the camera (orientation only) towards the live look target's
    // position plus LookTargetOffset, with world up; nothing without a live
    // target or a transform on either side.
    void LookAtTarget();

    // Makes the camera the local view: time-scale channel 0 of the Game, FX,
    // LocalGame and fifth worlds set to timeScale, the offset stored, the
    // camera turned half a turn, the look target stored and looked at, the
    // local chase camera's lens copied, and the camera stored as the local
    // player's custom camera. Refused (false, one log line) for a time
    // scale that is not finite or is below 0 and for a non-finite offset.
    bool Activate(float timeScale, Entity* lookTarget, const vec3& offset);

    Entity* GetLookTarget() { return m_lookTarget.Get(); }

    vec3 lookTargetOffset{0.0f, 0.0f, 0.0f};  // world units, added to the target's position

private:
    void CopyLocalChaseLens();

    EntityRef m_lookTarget;
};

}  // namespace Yx
