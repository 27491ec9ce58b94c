// The ragdoll components as combat uses them, declared ahead of their own
// issue: CoRagdoll (a body simulated from a skeleton's ragdoll data, taking
// impact effects; its powered flag, whether it has come to rest, and taking
// its bodies out of the physics world) and CoRagdollCharacter (a
// character's ragdoll, with the ground-contact flag its downward ray sets).
// Both are abstract so far: no ragdoll can be had, AddCoRagdoll answers
// null; without bodies a ragdoll counts as at rest.
//
// The ragdoll pool (ragdoll_pool.h) limits how many live at once; the query
// below frees nothing, the freeing call frees the oldest ragdoll at rest when
// no place is left.
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "object/entity/component.h"

namespace Yx {

class Entity;
class KitPhysicsWorld;
class PkRigidBody;
struct ImpactEffectsData;

class CoRagdoll : public Component {
    YX_RTTI_DECLARE(CoRagdoll)
public:
    ~CoRagdoll() override = default;
    virtual void SetImpactEffects(const ImpactEffectsData& effects) = 0;
    // The mass of the ragdoll's set-up (kg) that a character's push meets;
    // 0 until the ragdoll's data gives one.
    virtual float GetSetupMass() const { return 0.0f; }
    // Powered: the motors drive the bodies toward the animated pose.
    bool IsPowered() const { return m_powered; }
    void SetPowered(bool powered) { m_powered = powered; }
    virtual bool IsAtRest() const { return true; }
    // Takes the bodies and constraints out of the physics world.
    virtual void RemoveFromWorld() {}
    // Gives the ragdoll the kit world and adds its bodies and constraints.
    virtual void AddToWorld(KitPhysicsWorld* world) {}
    // The simulated bodies (none yet).
    virtual int32_t GetBodyCount() const { return 0; }
    virtual PkRigidBody* GetBody(int32_t index) const { return nullptr; }
    // Changes the bodies' velocities by velocityChange (a character's
    // impulse over its mass).
    virtual void ApplyVelocityChange(const vec3& velocityChange) {}

private:
    bool m_powered = false;
};

class CoRagdollCharacter : public CoRagdoll {
    YX_RTTI_DECLARE(CoRagdollCharacter)
public:
    ~CoRagdollCharacter() override = default;
    bool HasGroundContact() const { return m_groundContact; }
    void SetGroundContact(bool contact) { m_groundContact = contact; }
    // The root body's position the ragdoll tracks (world space).
    virtual vec3 GetTrackedRootPosition() const { return vec3(); }

    // The ground the ragdoll touches: its normal, and whether there is one
    // (none until the ragdoll answers).
    virtual bool GetGroundContact(vec3& /*normal*/) const { return false; }

private:
    bool m_groundContact = false;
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
