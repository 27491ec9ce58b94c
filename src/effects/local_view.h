// The local view as the post and time events see it: the active camera's
// position, its forward (+Z) axis and a test of a sphere against its view
// frustum. The camera registry sits above the effects and fills the slot
// at start-up; an empty slot means no active camera.
//
// Presentation only: what a peer's camera sees may weight what shows
// (post overrides) but never what the Game world computes.
//
// Threading: set at start-up and shut-down, read on the main thread.
#pragma once

#include "core/vec3.h"

namespace Yx {

class EffectLocalView {
public:
    virtual ~EffectLocalView() = default;
    // The active camera's absolute position and unit forward axis; false
    // when no camera is active.
    virtual bool GetCamera(vec3& position, vec3& forward) const = 0;
    // Whether the sphere lies (partly) in the active camera's frustum; true
    // without a camera.
    virtual bool IsSphereInFrustum(const vec3& centre, float radius) const = 0;
};

// Installs view (null: none) and answers the previous one.
EffectLocalView* SetEffectLocalView(EffectLocalView* view);
EffectLocalView* GetEffectLocalView();

}  // namespace Yx
