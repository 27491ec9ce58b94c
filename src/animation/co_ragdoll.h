// The ragdoll components as combat uses them, declared ahead of their own
// issue: CoRagdoll (a body simulated from a skeleton's ragdoll data, taking
// impact effects) and CoRagdollCharacter (a character's ragdoll). Both are
// abstract so far: no ragdoll can be had, AddCoRagdoll answers null.
//
// The ragdoll pool (ragdoll_pool.h) limits how many live at once; the query
// below frees nothing, the freeing call frees the oldest ragdoll at rest when
// no place is left.
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "core/vec3.h"
#include "object/entity/component.h"

namespace Yx {

class Entity;
struct ImpactEffectsData;

class CoRagdoll : public Component {
    YX_RTTI_DECLARE(CoRagdoll)
public:
    ~CoRagdoll() override = default;
    virtual void SetImpactEffects(const ImpactEffectsData& effects) = 0;
};

class CoRagdollCharacter : public CoRagdoll {
    YX_RTTI_DECLARE(CoRagdollCharacter)
public:
    ~CoRagdollCharacter() override = default;
    // The ground the ragdoll touches: its normal, and whether there is one
    // (none until the ragdoll answers).
    virtual bool GetGroundContact(vec3& /*normal*/) const { return false; }
};

// Adds a ragdoll to entity through the component factory and answers it;
// null while no ragdoll component can be made.
CoRagdoll* AddCoRagdoll(Entity& entity);
// Whether a ragdoll place is free now; frees nothing.
bool RagdollPlaceAvailable();
// Whether a ragdoll may be made: when no place is free the oldest ragdoll at
// rest would be frozen into a pose and removed (there are none yet).
bool FreeOldestStoppedRagdoll();

}  // namespace Yx
