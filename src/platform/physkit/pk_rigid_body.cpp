/*
 * Implements the kit's rigid body on top of a Bullet btRigidBody. Create checks a description,
 * constructs the object and lets BuildBody make the native body, after which setters refuse values
 * that are not finite. Motion type, mass, inertia and maximum speed are held by the kit, and
 * ApplyMotionToNative pushes the first three into Bullet whenever one of them changes. Velocities,
 * friction, restitution and activation live in the native body and are read back from it. Because
 * Bullet works from the centre of mass, methods that take a world point or move that centre
 * convert between the two.
 */
#include "platform/physkit/pk_rigid_body.h"

#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native_object.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

namespace {

// Returns false in every case, so a setter can report and fail in one statement.
bool Refuse(const char* what, const PkRigidBody& body) {
    PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "%s refused for %s: not finite or out of range", what,
              body.Name());
    return false;
}

// Zero mass and zero inertia pass, and friction and restitution need only be finite. The motion
// type is compared with the three known values because an enum can hold other numbers: 2 would be
// refused.
bool ValidDesc(const PkRigidBodyDesc& d) {
    return d.shape && d.shape->IsValid() && PkIsFinite(d.transform) && std::isfinite(d.mass) && d.mass >= 0.0f &&
           PkIsFinite(d.localInertia) && d.localInertia.x >= 0.0f && d.localInertia.y >= 0.0f &&
           d.localInertia.z >= 0.0f && PkIsFinite(d.centreOfMass) && PkIsFinite(d.linearVelocity) &&
           PkIsFinite(d.angularVelocity) && std::isfinite(d.friction) && std::isfinite(d.restitution) &&
           d.maxLinearVelocity >= 0.0f && std::isfinite(d.maxLinearVelocity) &&
           (d.motionType == PkMotionType::Dynamic || d.motionType == PkMotionType::Keyframed ||
            d.motionType == PkMotionType::Fixed);
}

// A zero component gives a zero inverse, which Bullet treats as an axis that torque cannot turn,
// and the division by zero is avoided. An inertia of (4, 0, 2) becomes (0.25, 0, 0.5).
btVector3 InverseOf(const vec3& v) {
    return btVector3(v.x > 0.0f ? 1.0f / v.x : 0.0f, v.y > 0.0f ? 1.0f / v.y : 0.0f, v.z > 0.0f ? 1.0f / v.z : 0.0f);
}

}  // namespace

PkRigidBody* PkRigidBody::Create(const PkRigidBodyDesc& desc) {
    if (!ValidDesc(desc)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "rigid body refused: bad description for %s",
                  desc.name ? desc.name : "a body");
        return nullptr;
    }
    PkRigidBody* body = new PkRigidBody(desc);
    // BuildBody may stop at any step, and the release then runs the destructor on a partly built
    // body. The same variable is returned next, so the release has to leave it null for callers to
    // see the failure.
    if (body && !body->BuildBody(desc))
        PkRelease(body);
    return body;
}

PkRigidBody* PkRigidBody::CreateBox(const vec3& halfExtents, const Transform& t, uint32_t filterInfo) {
    PkBoxShape* box = PkBoxShape::Create(halfExtents);
    if (!box)
        return nullptr;
    PkRigidBodyDesc desc;
    desc.shape = box;
    desc.transform = t;
    desc.mass = 100.0f;
    const vec3 size = halfExtents * 2.0f;
    // Solid box inertia: mass / 12 times the sum of the squares of the other two sides. Half
    // extents (0.5, 1, 1.5) give sides 1, 2, 3 and k = 8.33, so the diagonal is about (108.3,
    // 83.3, 41.7).
    const float k = desc.mass / 12.0f;
    desc.localInertia = vec3(k * (size.y * size.y + size.z * size.z), k * (size.x * size.x + size.z * size.z),
                             k * (size.x * size.x + size.y * size.y));
    desc.filterInfo = filterInfo;
    PkRigidBody* body = Create(desc);
    // The body holds its own reference to the shape, so the one from creating the box is dropped
    // here whether or not Create succeeded.
    PkRelease(box);
    return body;
}

PkRigidBody::PkRigidBody(const PkRigidBodyDesc& desc)
    : PkWorldObject(PkBroadPhaseType::Entity, desc.shape, desc.transform, desc.filterInfo) {}

// Listeners are told first, while the native body still exists and the object can be queried.
PkRigidBody::~PkRigidBody() {
    for (int i = 0; i < m_entityListeners.Size(); ++i)
        m_entityListeners[i]->EntityDeleted(*this);
    if (m_native) {
        PkNativeDelete(m_native->body);
        // object points at the body just deleted, so it is cleared before the base class
        // destructor runs.
        m_native->object = nullptr;
    }
}

// Any false return leaves the cleanup to Create. The centre of mass is stored before BuildNative,
// the same order SetCentreOfMassLocal uses to make a new centre take effect.
bool PkRigidBody::BuildBody(const PkRigidBodyDesc& desc) {
    m_native = PkNativeNew<PkObjectNative>();
    if (!m_native)
        return false;
    m_native->centreOfMass = desc.centreOfMass;
    // Starts with no mass, motion state or shape. Mass and inertia follow in ApplyMotionToNative,
    // once the kit's own copies are set.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, nullptr);
    m_native->body = PkNativeNew<btRigidBody>(info);
    if (!m_native->body)
        return false;
    m_native->object = m_native->body;
    if (!BuildNative())
        return false;
    m_mass = desc.mass;
    m_localInertia = desc.localInertia;
    m_maxLinearVelocity = desc.maxLinearVelocity;
    SetQualityType(desc.qualityType);
    if (desc.name && !SetName(desc.name))
        return false;
    m_motionType = desc.motionType;
    ApplyMotionToNative();
    btRigidBody& body = *m_native->body;
    body.setFriction(desc.friction);
    body.setRestitution(desc.restitution);
    body.setLinearVelocity(ToNative(desc.linearVelocity));
    body.setAngularVelocity(ToNative(desc.angularVelocity));
    return true;
}

// Makes Bullet agree with m_motionType, m_mass and m_localInertia, so those must be set before the
// call. It may be repeated at any time after the native body exists.
void PkRigidBody::ApplyMotionToNative() {
    btRigidBody& body = *m_native->body;
    int flags =
        body.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    switch (m_motionType) {
        case PkMotionType::Dynamic:
            body.setMassProps(m_mass, ToNative(m_localInertia));
            body.setInvInertiaDiagLocal(InverseOf(m_localInertia));
            break;
        case PkMotionType::Keyframed:
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            // Zero mass makes Bullet raise its static flag by itself. The flags worked out above
            // are written after the switch for that reason, which leaves a keyframed body
            // kinematic and not static.
            body.setMassProps(0.0f, btVector3(0, 0, 0));
            break;
        case PkMotionType::Fixed:
            flags |= btCollisionObject::CF_STATIC_OBJECT;
            body.setMassProps(0.0f, btVector3(0, 0, 0));
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            break;
    }
    body.setCollisionFlags(flags);
    // A keyframed body must not fall asleep. Bullet's plain setActivationState will not leave
    // DISABLE_DEACTIVATION, so the way back has to be forced, or a body made dynamic again would
    // stay awake for good.
    if (m_motionType == PkMotionType::Keyframed)
        body.setActivationState(DISABLE_DEACTIVATION);
    else if (body.getActivationState() == DISABLE_DEACTIVATION)
        body.forceActivationState(ACTIVE_TAG);
    // Recomputes the world-space inverse inertia that angular impulses and WorldInverseInertia
    // read; without it they would use the old values.
    body.updateInertiaTensor();
}

// Builds through Create, so the copy passes the same checks. Listeners and the activation state
// are not carried over. If the properties cannot be copied, the clone is released instead of being
// returned half complete.
PkRigidBody* PkRigidBody::Clone() const {
    PkRigidBodyDesc desc;
    desc.shape = const_cast<PkShape*>(Collidable().Shape());
    desc.transform = GetTransform();
    desc.motionType = m_motionType;
    desc.mass = m_mass;
    desc.localInertia = m_localInertia;
    desc.centreOfMass = m_native->centreOfMass;
    desc.linearVelocity = LinearVelocity();
    desc.angularVelocity = AngularVelocity();
    desc.friction = Friction();
    desc.restitution = Restitution();
    desc.maxLinearVelocity = m_maxLinearVelocity;
    desc.qualityType = Collidable().QualityType();
    desc.filterInfo = Collidable().FilterInfo();
    desc.name = Name();
    PkRigidBody* clone = Create(desc);
    if (clone) {
        clone->SetUserData(UserData());
        if (!clone->CopyPropertiesFrom(*this))
            PkRelease(clone);
    }
    return clone;
}

bool PkRigidBody::SetShape(PkShape* shape) {
    if (!PkWorldObject::SetShape(shape))
        return false;
    for (int i = 0; i < m_entityListeners.Size(); ++i)
        m_entityListeners[i]->EntityShapeSet(*this);
    return true;
}

// Asking for the current type does nothing at all, so activation and mode are ignored then.
// Otherwise type and flags change while the body is out of the world, and its filter is updated
// after it returns.
void PkRigidBody::SetMotionType(PkMotionType type, PkActivation activation, PkFilterUpdateMode mode) {
    if (type == m_motionType)
        return;
    PkWorld* world = World();
    // The library keeps static and moving objects apart; the body leaves and
    // comes back with its ids.
    if (world)
        world->DetachNative(*this);
    m_motionType = type;
    ApplyMotionToNative();
    if (world) {
        world->AttachNative(*this);
        world->UpdateFilter(*this, mode, activation);
    }
    if (activation == PkActivation::Activate && type != PkMotionType::Fixed)
        Activate();
}

vec3 PkRigidBody::LinearVelocity() const { return FromNative(m_native->body->getLinearVelocity()); }
vec3 PkRigidBody::AngularVelocity() const { return FromNative(m_native->body->getAngularVelocity()); }

// True means the value was acceptable, not that it was used: a fixed body ignores it and still
// returns true.
bool PkRigidBody::SetLinearVelocity(const vec3& v) {
    if (!PkIsFinite(v))
        return Refuse("linear velocity", *this);
    if (!IsFixed())
        m_native->body->setLinearVelocity(ToNative(v));
    return true;
}

bool PkRigidBody::SetAngularVelocity(const vec3& w) {
    if (!PkIsFinite(w))
        return Refuse("angular velocity", *this);
    if (!IsFixed())
        m_native->body->setAngularVelocity(ToNative(w));
    return true;
}

// There is no test for fixed bodies here because Bullet scales by the inverse mass, which is zero
// for fixed and keyframed ones. None of the impulse methods wakes a sleeping body; Activate does
// that.
bool PkRigidBody::ApplyLinearImpulse(const vec3& impulse) {
    if (!PkIsFinite(impulse))
        return Refuse("linear impulse", *this);
    m_native->body->applyCentralImpulse(ToNative(impulse));
    return true;
}

bool PkRigidBody::ApplyAngularImpulse(const vec3& impulse) {
    if (!PkIsFinite(impulse))
        return Refuse("angular impulse", *this);
    m_native->body->applyTorqueImpulse(ToNative(impulse));
    return true;
}

bool PkRigidBody::ApplyPointImpulse(const vec3& impulse, const vec3& point) {
    if (!PkIsFinite(impulse) || !PkIsFinite(point))
        return Refuse("point impulse", *this);
    const btRigidBody& body = *m_native->body;
    // point is in world space, while Bullet wants the offset from the centre of mass. With the
    // centre at (0, 2, 0), point (1, 2, 0) becomes (1, 0, 0).
    m_native->body->applyImpulse(ToNative(impulse), ToNative(point) - body.getCenterOfMassPosition());
    return true;
}

// Linear velocity plus angular velocity crossed with the offset from the centre of mass. Spinning
// at (0, 0, 2) without linear motion, a point at offset (1, 0, 0) moves at (0, 2, 0).
vec3 PkRigidBody::PointVelocity(const vec3& point) const {
    const btRigidBody& body = *m_native->body;
    return FromNative(body.getVelocityInLocalPoint(ToNative(point) - body.getCenterOfMassPosition()));
}

void PkRigidBody::Activate() {
    if (!IsFixed())
        m_native->body->activate(true);
}

bool PkRigidBody::IsActive() const { return !IsFixed() && m_native->body->isActive(); }

// On a keyframed or fixed body the new mass is just kept, and it reaches Bullet when the body
// becomes dynamic. SetLocalInertia works the same way.
bool PkRigidBody::SetMass(float mass) {
    if (!std::isfinite(mass) || mass < 0.0f)
        return Refuse("mass", *this);
    m_mass = mass;
    ApplyMotionToNative();
    return true;
}

bool PkRigidBody::SetLocalInertia(const vec3& inertia) {
    if (!PkIsFinite(inertia) || inertia.x < 0.0f || inertia.y < 0.0f || inertia.z < 0.0f)
        return Refuse("inertia", *this);
    m_localInertia = inertia;
    ApplyMotionToNative();
    return true;
}

void PkRigidBody::WorldInverseInertia(float (&out)[9]) const {
    const btMatrix3x3& m = m_native->body->getInvInertiaTensorWorld();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = m[r][c];
    }
}

vec3 PkRigidBody::CentreOfMassLocal() const { return m_native->centreOfMass; }

bool PkRigidBody::SetCentreOfMassLocal(const vec3& centre) {
    if (!PkIsFinite(centre))
        return Refuse("centre of mass", *this);
    // A copy, not a reference, because the stored transform may change during the rebuild. Setting
    // it again afterwards keeps the body's frame in place while the centre of mass moves inside
    // it.
    const Transform frame = GetTransform();
    const vec3 previous = m_native->centreOfMass;
    m_native->centreOfMass = centre;
    // On failure the old centre is put back and the native side rebuilt from it, so the body keeps
    // its state.
    if (!BuildNative()) {
        m_native->centreOfMass = previous;
        BuildNative();
        return false;
    }
    SetTransform(frame);
    // Bullet measures constraint frames from the centre of mass, so constraints made with the old
    // centre would now hold the wrong points.
    if (World())
        World()->RebuildConstraintsOf(*this);
    return true;
}

vec3 PkRigidBody::CentreOfMassWorld() const { return FromNative(m_native->body->getCenterOfMassPosition()); }

// Stored on the kit's side alone: Bullet is not told, and a body already moving faster is not
// slowed here.
bool PkRigidBody::SetMaxLinearVelocity(float speed) {
    if (!std::isfinite(speed) || speed < 0.0f)
        return Refuse("maximum linear velocity", *this);
    m_maxLinearVelocity = speed;
    return true;
}

float PkRigidBody::Restitution() const { return m_native->body->getRestitution(); }
void PkRigidBody::SetRestitution(float restitution) {
    if (std::isfinite(restitution))
        m_native->body->setRestitution(restitution);
    else
        Refuse("restitution", *this);
}
float PkRigidBody::Friction() const { return m_native->body->getFriction(); }
void PkRigidBody::SetFriction(float friction) {
    if (std::isfinite(friction))
        m_native->body->setFriction(friction);
    else
        Refuse("friction", *this);
}

int PkRigidBody::ConstraintCount() const { return World() ? World()->ConstraintCountOf(*this) : 0; }

PkMotionState PkRigidBody::SaveMotionState() const {
    return {GetTransform(), LinearVelocity(), AngularVelocity(), IsActive()};
}

// Stops at the first part that is refused, so the parts before it stay applied. On a fixed body
// just the transform takes effect.
void PkRigidBody::RestoreMotionState(const PkMotionState& state) {
    if (!SetTransform(state.transform) || !SetLinearVelocity(state.linearVelocity) ||
        !SetAngularVelocity(state.angularVelocity))
        return;
    if (IsFixed())
        return;
    if (state.active)
        m_native->body->activate(true);
    else
        m_native->body->forceActivationState(ISLAND_SLEEPING);
}

Box3 PkRigidBody::GetBox(float tolerance) const { return Collidable().Shape()->GetBox(GetTransform(), tolerance); }

// The pointer is kept without taking ownership, so a listener has to be removed before it is
// destroyed. A null listener is ignored.
void PkRigidBody::AddEntityListener(PkEntityListener* listener) {
    if (listener)
        m_entityListeners.Push(listener);
}

void PkRigidBody::RemoveEntityListener(PkEntityListener* listener) { m_entityListeners.RemoveFirst(listener); }

void PkRigidBody::AddCollisionListener(PkCollisionEventListener* listener) {
    if (listener)
        m_collisionListeners.Push(listener);
}

void PkRigidBody::RemoveCollisionListener(PkCollisionEventListener* listener) {
    m_collisionListeners.RemoveFirst(listener);
}

}  // namespace Yx
