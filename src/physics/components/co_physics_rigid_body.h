// CoPhysicsRigidBody: an entity whose body is one kit rigid body (props,
// debris, projectiles, scenery). The body is a clone of a PhysicsRigidBody
// resource's body, with the component's overrides applied: fixed,
// keyframed, mass, uniform scale, centre of mass at the origin and a speed
// limit. CoPhysicsFixedRigidBody is the same component fixed from the start.
//
// The terrain graph's preparation also reads whether the body is active,
// whether it takes part in pathing and its motion flags, two of which keep
// it out of pathing.
//
// Threading: main thread only.
#pragma once
#include <cfloat>
#include <cstdint>

#include "physics/components/co_physics.h"
#include "physics/components/impact_effects_data.h"
#include "physics/components/physics_rigid_body.h"
#include "physics/components/shape_listener.h"
#include "resources/rs_ref.h"

namespace Yx {

class PkRigidBody;
class RigidBodyListener;

class CoPhysicsRigidBody : public CoPhysics, public IPhysicsEventListener {
    YX_RTTI_DECLARE(CoPhysicsRigidBody)
public:
    static const AttributeList& GetAttributeList();

    // Motion flags that keep a body out of the pathing rays.
    static constexpr uint32_t kMotionNotForPathingA = 1u << 0;
    static constexpr uint32_t kMotionNotForPathingB = 1u << 1;
    // The body property that holds the resource's row.
    static constexpr uint32_t kProperty_ResourceRow = ShapeListener::kProperty_ResourceRow;
    // Mass overrides at or below this mean the resource's mass.
    static constexpr float kMassEpsilon = 1e-5f;
    // The placeholder body: a box of mass 100.
    static constexpr float kPlaceholderMass = 100.0f;

    // The factory's form: a dressing-layer body whose shape's own material
    // wins over the default.
    CoPhysicsRigidBody();
    // Holds a reference to resource; the component's material wins over the
    // shape's.
    CoPhysicsRigidBody(const RsRef<PhysicsRigidBody>& resource, uint32_t collisionFilter);
    ~CoPhysicsRigidBody() override;
    CoPhysicsRigidBody(const CoPhysicsRigidBody&) = delete;
    CoPhysicsRigidBody& operator=(const CoPhysicsRigidBody&) = delete;

    // Whether an entity of this name gets the placeholder box instead of its
    // resource's body (a name beginning with one of a fixed list of
    // prefixes).
    static bool UsesPlaceholderBody(const char* entityName);

    // ---- Pathing (read by navigation).
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    bool TakesPartInPathing() const { return m_pathing; }
    void SetTakesPartInPathing(bool pathing) { m_pathing = pathing; }
    uint32_t GetMotionFlags() const { return m_motionFlags; }
    void SetMotionFlags(uint32_t flags) { m_motionFlags = flags; }
    // Whether the pathing rays count this body.
    bool CountsForPathing() const {
        return m_active && m_pathing && (m_motionFlags & (kMotionNotForPathingA | kMotionNotForPathingB)) == 0;
    }

    // ---- Attributes.
    const RsRef<PhysicsRigidBody>& GetRigidBodyResource() const { return m_resource; }
    // Rebuilds an existing body from the new resource.
    void SetRigidBodyResource(const RsRef<PhysicsRigidBody>& resource);
    bool IsFixed() const { return m_fixed; }
    void SetFixed(bool fixed);
    bool IsKeyframed() const { return m_keyframed; }
    void SetKeyframed(bool keyframed) override;
    bool IsCenterOfMassAtOrigin() const { return m_centerOfMassAtOrigin; }
    void SetCenterOfMassAtOrigin(bool atOrigin);
    float GetUniformScale() const { return m_uniformScale; }
    // Rebuilds an existing body at the new scale.
    void SetUniformScale(float scale);
    float GetMaxLinearVelocity() const { return m_maxLinearVelocity; }
    void SetMaxLinearVelocity(float speed);
    float GetRequiredPathClearance() const { return m_requiredPathClearance; }
    bool ProscribesPathNodes() const { return m_proscribePathNodes; }
    bool HasNavMesh() const { return m_hasNavMesh; }
    const ImpactEffectsData& GetImpactEffects() const { return m_impactEffects; }
    ImpactEffectsData& GetImpactEffects() { return m_impactEffects; }
    float GetMassOverride() const { return m_mass; }

    // ---- CoPhysics.
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void SetMass(float mass) override;
    float GetMass() const override;
    bool IsStatic() const override;
    bool IsStationary() const override { return IsStatic(); }
    bool AddToWorld(KitPhysicsWorld* world, void* batch, uint32_t flags) override;
    void RemoveFromWorld(void* batch) override;
    // Leaves the kit world while on; rejoins its entity's world when off,
    // if it was in one.
    void SetDeregistered(bool deregistered) override;
    void PullBodyState() override;
    void PushTransform(uint32_t bits, const vec3& position, const quat& rotation) override;
    void PushVelocity(const vec3& velocity) override;
    void PushAngularVelocity(const vec3& velocity) override;
    void PushLinearImpulse(const vec3& impulse) override;
    void PushAngularImpulse(const vec3& impulse) override;
    void PushCollisionFilter() override;
    void GetLocalAabb(Box3& out) const override;
    bool HasBody() const override { return m_rigidBody != nullptr; }

    // The component's kit body; null before OnAdded.
    PkRigidBody* GetRigidBody() const { return m_rigidBody; }
    // Exists while the component is added with impact effects.
    RigidBodyListener* GetListener() const { return m_listener; }

    // ---- IPhysicsEventListener: the first added contact plays the impact
    // effects with the body's own speed as it met the contact.
    void OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>& removed) override;

protected:
    // The fixed subclass's factory form.
    struct FixedTag {};
    explicit CoPhysicsRigidBody(FixedTag);
    // The resource's record, loading it when not resident; null for a
    // reference that does not resolve.
    virtual const PhysicsRigidBody* ResolveResource() const;

private:
    // Builds the body when the component has none (from OnAdded).
    void CreateBody();
    // Replaces the body after the resource or the scale changed, keeping its
    // world (or hibernating the entity) and its velocities.
    void BuildBody();
    // A clone of the resource's body at the uniform scale; null when the
    // resource does not resolve or the kit refuses.
    PkRigidBody* CloneResourceBody() const;
    void UpdateMotionType();
    void ApplyMass();
    void ApplyCenterOfMass();
    // Unregisters from the listener and asks it to go.
    void EndListener();
    // Pushes to a fixed body are ignored: null then; else the body, woken.
    PkRigidBody* ActivatedMovableBody();

    PkRigidBody* m_rigidBody = nullptr;
    RsRef<PhysicsRigidBody> m_resource;
    float m_uniformScale = 1.0f;
    bool m_fixed = false;
    // The body was in a kit world when deregistration began.
    bool m_leftWorldDeregistered = false;
    bool m_proscribePathNodes = true;
    bool m_hasNavMesh = false;
    bool m_keyframed = false;
    bool m_centerOfMassAtOrigin = false;
    bool m_centerSaved = false;
    vec3 m_savedCenterOfMass{};
    float m_requiredPathClearance = -1.0f;
    float m_mass = 0.0f;
    float m_maxLinearVelocity = FLT_MAX;
    ImpactEffectsData m_impactEffects;
    // The velocity before the latest pull: what the body had when the step
    // found its contacts, before the step's solver answered them.
    vec3 m_approachVelocity{};
    RigidBodyListener* m_listener = nullptr;

    bool m_active = true;
    bool m_pathing = true;
    uint32_t m_motionFlags = 0;
};

// The same component, fixed from construction: static scenery.
class CoPhysicsFixedRigidBody : public CoPhysicsRigidBody {
    YX_RTTI_DECLARE(CoPhysicsFixedRigidBody)
public:
    CoPhysicsFixedRigidBody();
};

}  // namespace Yx
