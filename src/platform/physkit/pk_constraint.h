// Constraints between rigid bodies (the joints of ragdolls) and actions
// that act on a world once per step.
#pragma once
#include <cstdint>

#include "core/math_constants.h"
#include "core/transform.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

class PkRigidBody;
class PkWorld;

// What a constraint is made of, as the desync hash walks it: each atom is
// its 16-bit type, two zero bytes, then its settings as 4-byte words
// (floats; a frame is its position x, y, z, 0 then its rotation x, y, z, w).
// Types 2 to 19 and 21 are hashed; a walk stops at any other.
enum class PkConstraintAtomType : uint16_t {
    End = 0,
    LocalFrames = 2,      // frame A in body A, frame B in body B
    BallSocket = 3,       // the frames' origins meet
    TwoAxisLock = 4,      // rotation only about the frames' x axis
    AngularLimit = 5,     // minimum, maximum angle about x (radians)
    TwistLimit = 6,       // minimum, maximum twist about x
    ConeLimit = 7,        // largest angle between the two x axes
    AngularFriction = 8,  // largest friction torque
    // An instance's motors: on (the word 1) or off (0), the target rotation
    // x, y, z, w of frame B in frame A, the largest torque.
    Motor = 9,
    PlaneLimit = 10,  // minimum, maximum angle of B's x axis out of A's x-z plane
};

// The numbering the desync hash and the resource format share; the gaps
// are kinds this kit does not build.
enum class PkConstraintDataType : uint32_t { BallAndSocket = 0, LimitedHinge = 2, Ragdoll = 7 };
enum class PkConstraintInstanceType : uint32_t { Normal = 0 };

// A constraint's settings, shared by any number of instances. Frames are in
// their bodies' frames; angles in radians.
class PkConstraintData : public PkReferenced {
public:
    // Null (reported) for settings that are not finite or out of range.
    static PkConstraintData* CreateBallAndSocket(const vec3& pivotA, const vec3& pivotB);
    // The hinge turns about the frames' x axes, from minAngle to maxAngle
    // (B against A), against a friction torque up to maxFriction.
    static PkConstraintData* CreateLimitedHinge(const Transform& frameA, const Transform& frameB, float minAngle,
                                                float maxAngle, float maxFriction);
    // B's x axis stays within coneAngle (at most pi) of A's; the twist about
    // it stays between twistMin and twistMax; its angle out of A's x-z
    // plane (towards A's y axis, the plane axis) between planeMin and
    // planeMax, within [-pi/2, pi/2] (the whole range: no plane limit).
    static PkConstraintData* CreateRagdoll(const Transform& frameA, const Transform& frameB, float coneAngle,
                                           float twistMin, float twistMax, float maxFriction, float planeMin = -kHalfPi,
                                           float planeMax = kHalfPi);

    PkConstraintDataType DataType() const { return m_type; }
    const uint8_t* Atoms() const { return m_atoms.Data(); }
    int AtomBytes() const { return m_atoms.Size(); }
    const Transform& FrameA() const { return m_frameA; }
    const Transform& FrameB() const { return m_frameB; }
    float Setting(int i) const { return m_settings[i]; }
    static constexpr int SettingCount() { return kSettings; }
    // Whether instances over this data have motors (hinges and ragdoll
    // constraints).
    bool HasMotors() const { return m_type != PkConstraintDataType::BallAndSocket; }

    // Appends one atom (its type, two zero bytes, then the words); false
    // when memory fails.
    static bool AppendAtom(PkArray<uint8_t>& out, PkConstraintAtomType type, const void* words, int count);

private:
    PkConstraintData() = default;
    ~PkConstraintData() override = default;
    static constexpr int kSettings = 6;
    static PkConstraintData* Make(PkConstraintDataType type, const Transform& frameA, const Transform& frameB,
                                  const float (&settings)[kSettings]);
    bool BuildAtoms();

    PkConstraintDataType m_type = PkConstraintDataType::BallAndSocket;
    Transform m_frameA;
    Transform m_frameB;
    // Hinge: min, max, friction. Ragdoll: cone, twist min, twist max,
    // friction, plane min, plane max.
    float m_settings[kSettings] = {};
    PkArray<uint8_t> m_atoms;
};

// One constraint between body A and body B (null: the world) over its data.
// Added to the world of its bodies; a body's removal removes its
// constraints first.
class PkConstraintInstance : public PkReferenced {
public:
    // References are taken on the bodies and the data. Null (reported) when
    // a is null, a == b or memory fails.
    static PkConstraintInstance* Create(PkRigidBody* a, PkRigidBody* b, PkConstraintData* data, uint8_t priority = 1);

    PkConstraintInstanceType Type() const { return PkConstraintInstanceType::Normal; }
    uint8_t Priority() const { return m_priority; }
    PkRigidBody* BodyA() const { return m_bodyA; }
    PkRigidBody* BodyB() const { return m_bodyB; }
    const PkConstraintData& Data() const { return *m_data; }
    PkWorld* World() const { return m_world; }
    // 0 outside a world; every add takes the next value of the world's
    // constraint counter.
    uint32_t HandleId() const { return m_handleId; }

    // Motors (limited hinges and ragdoll constraints): while on, each step
    // drives frame B's rotation in frame A towards the target with at most
    // maxForce (a torque) over the step; a hinge takes the target's turn
    // about its axis, clamped to its limits. Off by default; friction acts
    // only while they are off.
    void SetMotorsEnabled(bool enabled) { m_motorsOn = enabled; }
    bool MotorsEnabled() const { return m_motorsOn; }
    // False (target kept) for a rotation that is not finite and unit within
    // 1e-3, or a force that is not finite and non-negative.
    bool SetMotorTarget(const quat& frameBInFrameA, float maxForce);
    const quat& MotorTarget() const { return m_motorTarget; }
    float MotorMaxForce() const { return m_motorMaxForce; }

    // The data's atoms followed, when the data has motors, by this
    // instance's motor atom: what the desync hash reads, so that two peers
    // whose motors differ disagree. False when memory fails.
    bool AppendAtoms(PkArray<uint8_t>& out) const;

private:
    friend class PkWorld;
    PkConstraintInstance() = default;
    ~PkConstraintInstance() override;

    PkRigidBody* m_bodyA = nullptr;
    PkRigidBody* m_bodyB = nullptr;
    PkConstraintData* m_data = nullptr;
    uint8_t m_priority = 1;
    PkWorld* m_world = nullptr;
    uint32_t m_handleId = 0;
    bool m_motorsOn = false;
    quat m_motorTarget;
    float m_motorMaxForce = 0.0f;
};

// Acts on its world at the start of every step, in add order, with the
// world locked.
class PkAction : public PkReferenced {
public:
    virtual void Apply(PkWorld& world, float dt) = 0;
    PkWorld* World() const { return m_world; }

protected:
    ~PkAction() override = default;

private:
    friend class PkWorld;
    PkWorld* m_world = nullptr;
};

}  // namespace Yx
