/*
 * Turns checked joint settings into shared constraint data, ties that data to bodies as instances,
 * and builds and drives the matching Bullet joints. Each factory validates, then Make stores the
 * settings and encodes them once as a byte stream of atoms; an instance appends its own motor
 * state to a copy of that stream. PkNewNativeConstraint translates frames and limits into Bullet's
 * conventions. PkPrepareNativeConstraint then loads motors and friction for a step, scaling
 * torques by dt into impulses, so its results hold only for a step of that length.
 */
#include "platform/physkit/pk_constraint.h"

#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>

#include <cmath>
#include <cstring>

#include "core/math_constants.h"
#include "core/math_util.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native_object.h"
#include "platform/physkit/pk_rigid_body.h"

namespace Yx {

namespace {

// A frame needs finite numbers and a rotation whose squared length is within 0.001 of 1, so its
// length may be off by about 0.0005.
bool IsFrame(const Transform& t) {
    const quat& q = t.rotation;
    return PkIsFinite(t) && std::fabs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1.0f) < 1e-3f;
}

bool Refused(const char* what) {
    PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "%s constraint refused: settings not finite or out of range",
              what);
    return false;
}

// A frame of the kit's body in the library's frame of that body, which sits
// at the centre of mass.
btTransform InLibraryFrame(const Transform& frame, const PkRigidBody* body) {
    // Only the position shifts, as both frames share the body's axes: a pivot at x = 1.0 with the
    // centre of mass at x = 0.25 ends at 0.75. Without a body the frame passes through unshifted.
    Transform t = frame;
    if (body)
        t.position = t.position - body->CentreOfMassLocal();
    return ToNative(t);
}

}  // namespace

PkConstraintData* PkConstraintData::Make(PkConstraintDataType type, const Transform& frameA, const Transform& frameB,
                                         const float (&settings)[kSettings]) {
    auto* data = new PkConstraintData();
    if (!data)
        return nullptr;
    data->m_type = type;
    data->m_frameA = frameA;
    data->m_frameB = frameB;
    std::memcpy(data->m_settings, settings, sizeof(settings));
    // The atoms are encoded from the fields set above, so type, frames and settings must all be in
    // place before this call.
    if (!data->BuildAtoms()) {
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "constraint data");
        PkRelease(data);
    }
    return data;
}

PkConstraintData* PkConstraintData::CreateBallAndSocket(const vec3& pivotA, const vec3& pivotB) {
    if (!PkIsFinite(pivotA) || !PkIsFinite(pivotB)) {
        Refused("ball-and-socket");
        return nullptr;
    }
    return Make(PkConstraintDataType::BallAndSocket, {pivotA, quat()}, {pivotB, quat()}, {});
}

PkConstraintData* PkConstraintData::CreateLimitedHinge(const Transform& frameA, const Transform& frameB, float minAngle,
                                                       float maxAngle, float maxFriction) {
    // The ranges are written as negated comparisons so that a NaN, which fails every ordered
    // comparison, is refused too. The angle bounds also keep out infinities; friction has no upper
    // bound and needs its own finite test. Equal minimum and maximum are accepted.
    if (!IsFrame(frameA) || !IsFrame(frameB) || !(minAngle >= -kPi && minAngle <= maxAngle && maxAngle <= kPi) ||
        !(maxFriction >= 0.0f) || !std::isfinite(maxFriction)) {
        Refused("limited hinge");
        return nullptr;
    }
    return Make(PkConstraintDataType::LimitedHinge, frameA, frameB,
                {minAngle, maxAngle, maxFriction, 0.0f, 0.0f, 0.0f});
}

PkConstraintData* PkConstraintData::CreateRagdoll(const Transform& frameA, const Transform& frameB, float coneAngle,
                                                  float twistMin, float twistMax, float maxFriction, float planeMin,
                                                  float planeMax) {
    // The same negated form refuses NaN here. The order of the settings passed to Make is the one
    // that BuildAtoms and the native joint index by number, so a change to it must be made in all
    // three.
    if (!IsFrame(frameA) || !IsFrame(frameB) || !(coneAngle >= 0.0f && coneAngle <= kPi) ||
        !(twistMin >= -kPi && twistMin <= twistMax && twistMax <= kPi) || !(maxFriction >= 0.0f) ||
        !std::isfinite(maxFriction) || !(planeMin >= -kHalfPi && planeMin <= planeMax && planeMax <= kHalfPi)) {
        Refused("ragdoll");
        return nullptr;
    }
    return Make(PkConstraintDataType::Ragdoll, frameA, frameB,
                {coneAngle, twistMin, twistMax, maxFriction, planeMin, planeMax});
}

// An atom takes 4 bytes plus 4 for each word, so an angular limit with its two words takes 12.
// Words may be null when count is 0, as nothing is copied then. When the array cannot grow, no
// atom is written.
bool PkConstraintData::AppendAtom(PkArray<uint8_t>& atoms, PkConstraintAtomType type, const void* words, int count) {
    const int at = atoms.Size();
    if (!atoms.Resize(at + 4 + 4 * count))
        return false;
    uint8_t* out = atoms.Data() + at;
    const auto code = static_cast<uint16_t>(type);
    // The type goes low byte first whatever the machine: type 5 becomes the bytes 5, 0.
    out[0] = static_cast<uint8_t>(code & 0xFF);
    out[1] = static_cast<uint8_t>(code >> 8);
    out[2] = out[3] = 0;
    // Floats go in memory order, which on every supported machine is the
    // little-endian order the hash reads.
    if (count)
        std::memcpy(out + 4, words, 4 * static_cast<size_t>(count));
    return true;
}

bool PkConstraintData::BuildAtoms() {
    const Transform& a = m_frameA;
    const Transform& b = m_frameB;
    const float frames[16] = {a.position.x, a.position.y, a.position.z, 0.0f,         a.rotation.x, a.rotation.y,
                              a.rotation.z, a.rotation.w, b.position.x, b.position.y, b.position.z, 0.0f,
                              b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w};
    const auto Atom = [this](PkConstraintAtomType type, const float* words, int count) {
        return AppendAtom(m_atoms, type, words, count);
    };
    // The frames take 68 bytes and the ball socket 4, so each kind starts with 72. A hinge adds 4,
    // 12 and 8 for 96 in all; a ragdoll adds 8, 12, 12 and 8 for 112. The chain of ands stops at
    // the first atom that fails.
    bool ok = Atom(PkConstraintAtomType::LocalFrames, frames, 16) && Atom(PkConstraintAtomType::BallSocket, nullptr, 0);
    const float* s = m_settings;
    switch (m_type) {
        case PkConstraintDataType::BallAndSocket:
            break;
        case PkConstraintDataType::LimitedHinge:
            ok = ok && Atom(PkConstraintAtomType::TwoAxisLock, nullptr, 0) &&
                 Atom(PkConstraintAtomType::AngularLimit, s, 2) &&
                 Atom(PkConstraintAtomType::AngularFriction, s + 2, 1);
            break;
        case PkConstraintDataType::Ragdoll:
            // Atom order differs from settings order: friction sits in slot 3 but is written last,
            // after the plane limits from slots 4 and 5.
            ok = ok && Atom(PkConstraintAtomType::ConeLimit, s, 1) &&
                 Atom(PkConstraintAtomType::TwistLimit, s + 1, 2) && Atom(PkConstraintAtomType::PlaneLimit, s + 4, 2) &&
                 Atom(PkConstraintAtomType::AngularFriction, s + 3, 1);
            break;
    }
    return ok;
}

PkConstraintInstance* PkConstraintInstance::Create(PkRigidBody* a, PkRigidBody* b, PkConstraintData* data,
                                                   uint8_t priority) {
    // A null B passes this test, since it stands for the world; A has to be a real body.
    if (!a || a == b || !data) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "constraint refused: needs data and two distinct bodies");
        return nullptr;
    }
    auto* c = new PkConstraintInstance();
    if (!c)
        return nullptr;
    c->m_bodyA = PkAddReference(a);
    c->m_bodyB = PkAddReference(b);
    c->m_data = PkAddReference(data);
    c->m_priority = priority;
    return c;
}

// The bytes are added after whatever the array already holds. If the motor atom fails, the data's
// atoms copied before it stay in the array, so a caller must not use the contents after false.
bool PkConstraintInstance::AppendAtoms(PkArray<uint8_t>& out) const {
    const int at = out.Size();
    if (!out.Resize(at + m_data->AtomBytes()))
        return false;
    if (m_data->AtomBytes())
        std::memcpy(out.Data() + at, m_data->Atoms(), static_cast<size_t>(m_data->AtomBytes()));
    if (!m_data->HasMotors())
        return true;
    // The flag is stored as an integer word and the five floats are copied behind it bit for bit,
    // giving a 28-byte atom. Target and force are written even while the motors are off, so they
    // still count in the stream.
    uint32_t words[6] = {m_motorsOn ? 1u : 0u};
    const float settings[5] = {m_motorTarget.x, m_motorTarget.y, m_motorTarget.z, m_motorTarget.w, m_motorMaxForce};
    std::memcpy(words + 1, settings, sizeof settings);
    return PkConstraintData::AppendAtom(out, PkConstraintAtomType::Motor, words, 6);
}

PkConstraintInstance::~PkConstraintInstance() {
    PkRelease(m_bodyA);
    PkRelease(m_bodyB);
    PkRelease(m_data);
}

// The bodies named by the instance must already have their native bodies, as these are
// dereferenced without a test. The result is null when the allocation fails.
btTypedConstraint* PkNewNativeConstraint(const PkConstraintInstance& c, btRigidBody& fixed) {
    const PkConstraintData& data = c.Data();
    btRigidBody& a = *c.BodyA()->Native()->body;
    btRigidBody& b = c.BodyB() ? *c.BodyB()->Native()->body : fixed;
    // Without body B, frame B is in world space: the fixed body sits at the
    // origin.
    const btTransform frameA = InLibraryFrame(data.FrameA(), c.BodyA());
    const btTransform frameB = InLibraryFrame(data.FrameB(), c.BodyB());
    switch (data.DataType()) {
        case PkConstraintDataType::BallAndSocket:
            return PkNativeNew<btPoint2PointConstraint>(a, b, frameA.getOrigin(), frameB.getOrigin());
        case PkConstraintDataType::LimitedHinge: {
            // The library's hinge turns about z: a quarter turn about y
            // brings the kit's x axis there.
            const btTransform toZ(btQuaternion(btVector3(0, 1, 0), 0.5f * kPi));
            // Negating the angles also reverses their order, so the limits swap places: -0.5 to
            // 1.0 in the kit becomes -1.0 to 0.5 in the library.
            auto* hinge = PkNativeNew<btHingeConstraint>(a, b, frameA * toZ, frameB * toZ);
            // The quarter turn takes the kit's x to the library's -z, so
            // angles change sign.
            if (hinge)
                hinge->setLimit(-data.Setting(1), -data.Setting(0));
            return hinge;
        }
        case PkConstraintDataType::Ragdoll: {
            // The library's cone-twist joint has symmetric ranges only, so
            // the limits are approximated: frame A turns to the middle of
            // the twist range, and of the plane range about its z axis; the
            // swing about z (out of the x-z plane) is the smaller of the cone
            // and half the plane range, the swing about y the cone. With the
            // whole plane range the cone is circular and centred.
            const float twistMin = data.Setting(1);
            const float twistMax = data.Setting(2);
            const float planeMin = data.Setting(4);
            const float planeMax = data.Setting(5);
            const float cone = data.Setting(0);
            // A cone of 0.8 with a plane range of -0.2 to 0.6 gives a middle of 0.2 and a half
            // range of 0.4, so the swing about z is held to 0.4 and the swing about y to 0.8.
            const bool planed = planeMin > -kHalfPi || planeMax < kHalfPi;
            const float planeMiddle = planed ? 0.5f * (planeMin + planeMax) : 0.0f;
            const float planeSpan = planed ? std::fmin(cone, 0.5f * (planeMax - planeMin)) : cone;
            // Only frame A is turned, which moves the joint's zero to the middle of the ranges and
            // lets symmetric spans cover them. A twist of -0.3 to 0.7 becomes a turn of 0.2 and a
            // span of 0.5 to either side.
            const btTransform middle(btQuaternion(btVector3(0, 0, 1), planeMiddle) *
                                     btQuaternion(btVector3(1, 0, 0), 0.5f * (twistMin + twistMax)));
            auto* joint = PkNativeNew<btConeTwistConstraint>(a, b, frameA * middle, frameB);
            // Span 1 is the swing about z, span 2 about y.
            if (joint)
                joint->setLimit(planeSpan, cone, 0.5f * (twistMax - twistMin));
            return joint;
        }
    }
    return nullptr;
}

// Everything is checked before anything is stored, so a refusal keeps the old target and force
// together.
bool PkConstraintInstance::SetMotorTarget(const quat& frameBInFrameA, float maxForce) {
    const float length = frameBInFrameA.Length();
    if (!std::isfinite(length) || std::fabs(length - 1.0f) > 1e-3f || !std::isfinite(maxForce) || maxForce < 0.0f) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "motor target refused");
        return false;
    }
    m_motorTarget = frameBInFrameA;
    // The small length error let through above is removed here, because the step code multiplies
    // by this rotation and takes angles from it as a unit quaternion.
    m_motorTarget.Normalize();
    m_motorMaxForce = maxForce;
    return true;
}

// The casts below rely on native having been built from the same data by PkNewNativeConstraint. dt
// must be above zero, as the ragdoll servo divides by it.
void PkPrepareNativeConstraint(const PkConstraintInstance& c, btTypedConstraint& native, float dt) {
    const PkConstraintData& data = c.Data();
    if (c.MotorsEnabled()) {
        const quat& q = c.MotorTarget();
        // A largest torque of 50 over a step of 0.02 allows an impulse of 1.0.
        const float impulse = c.MotorMaxForce() * dt;
        if (data.DataType() == PkConstraintDataType::LimitedHinge) {
            // Twice the arctangent can reach a full turn either way, so it is wrapped into -pi to
            // pi. A target with x and w both -0.7071 gives -3pi/2, which wraps to pi/2, the same
            // as for its negated twin.
            float angle = 2.0f * Atan2(q.x, q.w);
            angle = angle > kPi ? angle - 2.0f * kPi : (angle < -kPi ? angle + 2.0f * kPi : angle);
            angle = std::fmin(std::fmax(angle, data.Setting(0)), data.Setting(1));
            auto& hinge = static_cast<btHingeConstraint&>(native);
            hinge.enableAngularMotor(true, 0.0f, impulse);
            // The sign flips for the same reason as the limits do. This call comes after
            // enableAngularMotor because it replaces the zero speed set there with the speed that
            // reaches the angle in one step.
            hinge.setMotorTarget(-angle, dt);
        } else if (data.DataType() == PkConstraintDataType::Ragdoll) {
            // The cone-twist joint of the collision library has no motor in
            // its solver rows: a servo of our own turns frame B towards the
            // target, closing the gap over four steps, with at most the
            // motor's impulse, shared equally and oppositely by the bodies.
            PkRigidBody* a = const_cast<PkRigidBody*>(c.BodyA());
            PkRigidBody* b = const_cast<PkRigidBody*>(c.BodyB());
            const quat qa = quat::Multiply(a->GetTransform().rotation, data.FrameA().rotation);
            const quat qb =
                b ? quat::Multiply(b->GetTransform().rotation, data.FrameB().rotation) : data.FrameB().rotation;
            // With qa and qb the world rotations of the two frames, this is the world-space turn
            // that takes frame B from where it is to the target.
            quat delta = quat::Multiply(quat::Multiply(qa, q), qb.Conjugate());
            // A quaternion and its negative are the same rotation; the one with w at or above 0
            // turns the short way, at most pi. A w of -0.5 would mean 240 degrees, its negative
            // 120.
            if (delta.w < 0.0f)
                delta = -delta;
            const float sinHalf = delta.Vector().Length();
            const float angle = 2.0f * Atan2(sinHalf, delta.w);
            const vec3 axis = sinHalf > 1e-6f ? delta.Vector() * (1.0f / sinHalf) : vec3();
            const vec3 wa = a->AngularVelocity();
            const vec3 wb = b ? b->AngularVelocity() : vec3();
            // This is the change in relative spin still needed: a gap of 0.4 at a dt of 0.02 asks
            // for 5 radians a second, less what the bodies already have. With no gap the axis is
            // zero and the servo only damps the relative spin.
            const vec3 want = axis * (angle / (4.0f * dt)) - (wb - wa);
            float inverse[9];
            (b ? b : a)->WorldInverseInertia(inverse);
            // Dividing by the largest diagonal term picks the smallest of the impulses the three
            // axes suggest, which holds back the push about the axis that turns most easily. All
            // zeros give no push instead of a division by zero.
            const float largest = std::fmax(inverse[0], std::fmax(inverse[4], inverse[8]));
            vec3 push = largest > 0.0f ? want * (1.0f / largest) : vec3();
            const float length = push.Length();
            // The whole vector is scaled, so the cap keeps its direction: a push of 6 with a limit
            // of 2 shrinks to a third.
            if (length > impulse && length > 0.0f)
                push = push * (impulse / length);
            if (b && !b->IsFixed())
                b->ApplyAngularImpulse(push);
            if (!a->IsFixed())
                a->ApplyAngularImpulse(push * -1.0f);
        }
        // Leaving here keeps friction out while motors are on. A hinge has one native motor for
        // both uses, and falling through would overwrite the target just set.
        return;
    }
    // A hinge's friction is a motor holding its speed at 0 with no more
    // than the friction's impulse over the step.
    if (data.DataType() == PkConstraintDataType::LimitedHinge)
        static_cast<btHingeConstraint&>(native).enableAngularMotor(data.Setting(2) > 0.0f, 0.0f, data.Setting(2) * dt);
}

}  // namespace Yx
