// Rigid bodies of the physics kit: the simulated world objects.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

class PkEntityListener;
class PkCollisionEventListener;

// The kit's motion type numbers, as resource data carries them.
enum class PkMotionType : uint8_t { Dynamic = 1, Keyframed = 6, Fixed = 7 };

struct PkRigidBodyDesc {
    PkShape* shape = nullptr;  // a reference is taken
    Transform transform;
    PkMotionType motionType = PkMotionType::Dynamic;
    float mass = 1.0f;
    vec3 localInertia = vec3(1.0f, 1.0f, 1.0f);  // the diagonal of the inertia tensor
    vec3 centreOfMass;                           // in the body's frame
    vec3 linearVelocity;
    vec3 angularVelocity;
    float friction = 0.5f;
    float restitution = 0.4f;
    float maxLinearVelocity = 200.0f;
    uint8_t qualityType = 0;
    uint32_t filterInfo = 0;
    const char* name = nullptr;
};

// What a motion state save keeps: enough to put a body back as it was.
struct PkMotionState {
    Transform transform;
    vec3 linearVelocity;
    vec3 angularVelocity;
    bool active = false;
};

// A rigid body. Setters run on the world's thread; values that are not
// finite are refused (reported) and the body keeps its state. Callers see
// the body's frame; where its centre of mass sits is the kit's business.
class PkRigidBody final : public PkWorldObject {
public:
    // Null (reported) for a bad description or when memory fails.
    static PkRigidBody* Create(const PkRigidBodyDesc& desc);
    // A dynamic box of mass 100 with the inertia of the box's volume.
    static PkRigidBody* CreateBox(const vec3& halfExtents, const Transform& t, uint32_t filterInfo);
    // Shares the template's shape and copies its settings and properties;
    // not in a world.
    PkRigidBody* Clone() const;

    const PkRigidBody* AsRigidBody() const override { return this; }
    PkRigidBody* AsRigidBody() override { return this; }

    // Takes a reference on shape and releases the old one; entity listeners
    // hear "shape set".
    bool SetShape(PkShape* shape);

    PkMotionType MotionType() const { return m_motionType; }
    void SetMotionType(PkMotionType type, PkActivation activation = PkActivation::Activate,
                       PkFilterUpdateMode mode = PkFilterUpdateMode::FullCheck);
    bool IsFixed() const { return m_motionType == PkMotionType::Fixed; }

    const Transform& GetTransform() const { return Collidable().GetTransform(); }
    vec3 Position() const { return Collidable().GetTransform().position; }
    vec3 LinearVelocity() const;
    vec3 AngularVelocity() const;
    bool SetLinearVelocity(const vec3& v);
    bool SetAngularVelocity(const vec3& w);
    bool ApplyLinearImpulse(const vec3& impulse);
    bool ApplyAngularImpulse(const vec3& impulse);
    bool ApplyPointImpulse(const vec3& impulse, const vec3& point);
    vec3 PointVelocity(const vec3& point) const;
    void Activate();
    bool IsActive() const;

    float Mass() const { return m_mass; }
    bool SetMass(float mass);
    float InverseMass() const { return m_motionType == PkMotionType::Dynamic && m_mass > 0.0f ? 1.0f / m_mass : 0.0f; }
    vec3 LocalInertia() const { return m_localInertia; }
    bool SetLocalInertia(const vec3& inertia);
    // Row-major, in world axes.
    void WorldInverseInertia(float (&out)[9]) const;
    vec3 CentreOfMassLocal() const;
    bool SetCentreOfMassLocal(const vec3& centre);
    vec3 CentreOfMassWorld() const;

    float MaxLinearVelocity() const { return m_maxLinearVelocity; }
    bool SetMaxLinearVelocity(float speed);
    float Restitution() const;
    void SetRestitution(float restitution);
    float Friction() const;
    void SetFriction(float friction);
    // The constraints of its world that hold it.
    int ConstraintCount() const;

    PkMotionState SaveMotionState() const;
    void RestoreMotionState(const PkMotionState& state);

    // The box of the shape at the body's transform, grown by tolerance.
    Box3 GetBox(float tolerance) const;

    // Heard on the world's thread, in registration order.
    void AddEntityListener(PkEntityListener* listener);
    void RemoveEntityListener(PkEntityListener* listener);
    int EntityListenerCount() const { return m_entityListeners.Size(); }
    PkEntityListener* GetEntityListener(int i) const { return m_entityListeners[i]; }
    // Cached collision events of this body, in registration order.
    void AddCollisionListener(PkCollisionEventListener* listener);
    void RemoveCollisionListener(PkCollisionEventListener* listener);
    int CollisionListenerCount() const { return m_collisionListeners.Size(); }
    PkCollisionEventListener* GetCollisionListener(int i) const { return m_collisionListeners[i]; }

    // Inside the kit: the step's clamp and the world's bookkeeping.
    void ApplyMotionToNative();

private:
    explicit PkRigidBody(const PkRigidBodyDesc& desc);
    ~PkRigidBody() override;
    bool BuildBody(const PkRigidBodyDesc& desc);

    PkMotionType m_motionType = PkMotionType::Dynamic;
    float m_mass = 1.0f;
    vec3 m_localInertia;
    float m_maxLinearVelocity = 200.0f;
    PkArray<PkEntityListener*> m_entityListeners;
    PkArray<PkCollisionEventListener*> m_collisionListeners;
};

}  // namespace Yx
