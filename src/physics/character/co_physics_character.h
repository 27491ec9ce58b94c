// The character physics components as combat, the player controllers and
// the recovery actions use them, declared ahead of the character controller's
// own issue:
// - CoPhysicsCharacter: the character controller. Its states PhysOnGround,
//   PhysFalling and PhysStatic; IsOnGround (PhysOnGround current); the
//   support query; the keys "CapsuleForward" and "Immovable"; extra
//   phantoms, each on its own collision layer; a flag that refuses a real
//   ragdoll; EnterPhysStatic. So far it has no body and enters no state.
// - CoPhysicsVehicleBase: the vehicle physics base (tested by type).
// - CoCustomSimulation: cloth and hair, asked for a copy for a gib's
//   skeleton (none is made yet).
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "object/entity/state.h"
#include "physics/components/co_physics.h"

namespace Yx {

class Entity;

class CoPhysicsCharacter : public CoPhysics {
    YX_RTTI_DECLARE(CoPhysicsCharacter)
public:
    class PhysOnGround : public State {
        YX_RTTI_DECLARE(PhysOnGround)
    };
    class PhysFalling : public State {
        YX_RTTI_DECLARE(PhysFalling)
    };
    class PhysStatic : public State {
        YX_RTTI_DECLARE(PhysStatic)
    };

    // One extra phantom and its collision layer (the low five bits of a
    // filter word).
    struct ExtraPhantom {
        uint32_t layer = 0;
    };

    static const AttributeList& GetAttributeList();
    CoPhysicsCharacter() = default;
    ~CoPhysicsCharacter() override = default;

    // The entity's physics component when it is a character, else null.
    static CoPhysicsCharacter* Of(const Entity* entity);

    // PhysOnGround is the current state.
    bool IsOnGround() const;
    // Whether the character stands on something (the support query).
    virtual bool IsSupported() const { return false; }
    // The support state: 0 supported, 1 sliding, 2 unsupported (until the
    // controller answers, 0 while IsSupported, else 2). Its normal is
    // GetAuxVector.
    virtual int32_t GetSupportState() const { return IsSupported() ? 0 : 2; }
    // Forces the PhysStatic state (no state is entered yet).
    virtual void EnterPhysStatic() {}

    bool capsuleForward = false;
    bool immovable = false;
    // Refuses a real ragdoll; cleared when the physics component releases its
    // ragdoll-driven body.
    bool refusesRagdoll = false;
    const Array<ExtraPhantom>& ExtraPhantoms() const { return m_extraPhantoms; }

    // ---- No body yet.
    void SetMass(float) override {}
    float GetMass() const override { return 0.0f; }
    bool AddToWorld(KitPhysicsWorld*, void*, uint32_t) override { return false; }
    void RemoveFromWorld(void*) override {}
    void PullBodyState() override {}
    void PushTransform(uint32_t, const vec3&, const quat&) override {}
    void PushVelocity(const vec3&) override {}
    void PushAngularVelocity(const vec3&) override {}
    void PushLinearImpulse(const vec3&) override {}
    void PushAngularImpulse(const vec3&) override {}
    void PushCollisionFilter() override {}
    void GetLocalAabb(Box3& out) const override;
    bool HasBody() const override { return false; }

private:
    Array<ExtraPhantom> m_extraPhantoms;
};

class CoPhysicsVehicleBase : public CoPhysics {
    YX_RTTI_DECLARE(CoPhysicsVehicleBase)
public:
    ~CoPhysicsVehicleBase() override = default;
};

class CoCustomSimulation : public Component {
    YX_RTTI_DECLARE(CoCustomSimulation)
public:
    CoCustomSimulation() = default;
    ~CoCustomSimulation() override = default;
    // Gives gib a copy for its skeleton; answers whether the copy simulates
    // anything (no copy is made yet).
    virtual bool CopyForGib(Entity& gib) { return false; }
};

}  // namespace Yx
