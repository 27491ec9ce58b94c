// Ragdolls of the physics kit: the ragdoll skeleton, the ragdoll instance
// (a body per bone and the constraints between them) and the skeleton
// mappers that carry poses between an animation skeleton and a ragdoll.
//
// Poses are arrays of Transform, one per bone, in bone order; a bone's
// parent always comes before it. All pose arithmetic is plain float math in
// the order given, so every peer computes the same bits.
#pragma once
#include <cstdint>

#include "core/transform.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

class PkConstraintInstance;
class PkRigidBody;
class PkWorld;

// Raised when a pose given to a ragdoll pulls a constraint's pivots apart.
inline constexpr uint32_t kPkReportRagdollPoseStretched = 0x71C72FE7u;

// The inverse of a rigid transform, and a's frame seen from b's.
Transform PkInverse(const Transform& t);
// Local transforms from model ones (a root keeps its model transform) and
// model ones from local ones; parents[i] < i or -1.
void PkLocalFromModel(const int* parents, int count, const Transform* model, Transform* local);
void PkModelFromLocal(const int* parents, int count, const Transform* local, Transform* model);

struct PkRagdollBoneDesc {
    const char* name = nullptr;  // copied; may be null
    int parent = -1;             // -1 or an earlier bone
    Transform referenceLocal;    // under the parent
};

class PkRagdollSkeleton : public PkReferenced {
public:
    static constexpr int kMaxBones = 256;

    // Null, with a report, for a count out of range, a parent that is not
    // an earlier bone, or a reference transform that is not finite with a
    // unit rotation (renormalised when within 1e-3).
    static PkRagdollSkeleton* Create(const PkRagdollBoneDesc* bones, int count);

    int BoneCount() const { return m_parents.Size(); }
    const char* BoneName(int bone) const;
    int Parent(int bone) const { return m_parents[bone]; }
    const int* Parents() const { return m_parents.Data(); }
    const Transform& ReferenceLocal(int bone) const { return m_reference[bone]; }
    // The reference pose in model space.
    void ReferenceModel(Transform* model) const;

protected:
    PkRagdollSkeleton() = default;
    ~PkRagdollSkeleton() override = default;

private:
    PkArray<int> m_parents;
    PkArray<Transform> m_reference;
    PkArray<int> m_nameOffsets;  // into m_names; -1 for a bone without a name
    PkArray<char> m_names;
};

// A ragdoll: its skeleton (shared between clones), one body per bone in
// bone order and the constraints between them.
class PkRagdollInstance : public PkReferenced {
public:
    // The most bodies: sub-part ids i + 1 live in five bits of the filter
    // word, so a 31st body would share id 0 with the parent exclusion gone.
    static constexpr int kMaxBodies = 30;

    // Takes a reference to the skeleton, each body and each constraint; a
    // constraint's bodies must be bodies of the ragdoll. bodyCount equals the
    // skeleton's bone count. Null with a report otherwise.
    static PkRagdollInstance* Create(PkRagdollSkeleton* skeleton, PkRigidBody* const* bodies, int bodyCount,
                                     PkConstraintInstance* const* constraints, int constraintCount);
    // Bodies cloned, new constraints on the same settings between the
    // clones, the skeleton shared.
    PkRagdollInstance* Clone() const;

    const PkRagdollSkeleton* Skeleton() const { return m_skeleton; }
    // Drops the instance's reference to its skeleton (the first step of a
    // ragdoll record's release); the instance keeps its bodies.
    void ReleaseSkeleton() { PkRelease(m_skeleton); }
    int BodyCount() const { return m_bodies.Size(); }
    PkRigidBody* Body(int bone) const { return m_bodies[bone]; }
    int ConstraintCount() const { return m_constraints.Size(); }
    PkConstraintInstance* Constraint(int i) const { return m_constraints[i]; }
    // The index of body among the ragdoll's bodies, -1 when it is not one.
    int BodyIndex(const PkRigidBody* body) const;

    // Bodies in bone order as one batch, then the constraints in order.
    bool AddToWorld(PkWorld& world);
    // The instance's own removal: each body in bone order, the world
    // dropping a body's constraints before the body.
    void RemoveFromWorld();
    // The constraints through the world in order, then the bodies in one
    // batch. Both ways leave the same world.
    void RemoveFromWorldInBatch();
    PkWorld* World() const;

    // Switches the motors of every constraint.
    void SetMotorsEnabled(bool enabled);
    // Powered targets from local bone transforms (one per bone, under the
    // parent): each constraint between a bone and its parent drives towards
    // that bone's local rotation with at most maxForce. False for a target
    // that is not finite with a unit rotation.
    bool SetPoweredTargets(const Transform* local, float maxForce);

    // Places every body at worldFromModel * model[bone] (one Transform per
    // bone) with zero velocities; raises kPkReportRagdollPoseStretched when
    // a constraint's pivots end more than tolerance apart. False for a pose
    // that is not finite.
    bool SetPoseModelSpace(const Transform* model, const Transform& worldFromModel, float tolerance = 0.01f);
    // Each body's transform relative to worldFromModel.
    void GetPoseModelSpace(Transform* model, const Transform& worldFromModel) const;

protected:
    PkRagdollInstance() = default;
    // An instance of a subclass over skeleton (a reference is taken).
    explicit PkRagdollInstance(PkRagdollSkeleton* skeleton) : m_skeleton(PkAddReference(skeleton)) {}
    ~PkRagdollInstance() override;

private:
    PkRagdollSkeleton* m_skeleton = nullptr;
    PkArray<PkRigidBody*> m_bodies;
    PkArray<PkConstraintInstance*> m_constraints;
};

// One mapped pair: a bone of the animation skeleton, a ragdoll bone and the
// ragdoll bone's transform in the animation bone's frame.
struct PkMapperPair {
    int animationBone = 0;
    int ragdollBone = 0;
    Transform offset;
};

class PkSkeletonMapper : public PkReferenced {
public:
    enum class Direction : uint32_t { AnimationToRagdoll = 0, RagdollToAnimation = 1 };
    // The mode in which unmapped animation bones follow their parents.
    static constexpr uint32_t kModeRetarget = 2;

    // Null with a report for a bone index out of range, a bone mapped twice
    // on the target side, or an offset that is not finite with a unit
    // rotation.
    static PkSkeletonMapper* Create(Direction direction, uint32_t mode, const PkMapperPair* pairs, int count,
                                    int animationBones, int ragdollBones);

    Direction GetDirection() const { return m_direction; }
    uint32_t Mode() const { return m_mode; }
    int PairCount() const { return m_pairs.Size(); }
    const PkMapperPair& Pair(int i) const { return m_pairs[i]; }
    int AnimationBoneCount() const { return m_animationBones; }
    int RagdollBoneCount() const { return m_ragdollBones; }

    // Animation model pose in, ragdoll model pose out: the ragdoll's
    // reference pose, with each mapped bone at its animation bone's model
    // transform times the offset and each unmapped bone at its reference
    // local transform under its parent.
    void MapToRagdoll(const Transform* animationModel, const PkRagdollSkeleton& ragdoll, Transform* ragdollModel) const;
    // Ragdoll model pose and animation local pose in, animation model pose
    // out: a mapped bone takes its ragdoll bone's model transform times the
    // inverse offset, an unmapped one its input local transform under its
    // parent.
    void MapToAnimation(const Transform* ragdollModel, const Transform* animationLocal, const int* animationParents,
                        Transform* animationModel) const;

protected:
    PkSkeletonMapper() = default;
    ~PkSkeletonMapper() override = default;

private:
    Direction m_direction = Direction::AnimationToRagdoll;
    uint32_t m_mode = 0;
    int m_animationBones = 0;
    int m_ragdollBones = 0;
    PkArray<PkMapperPair> m_pairs;
};

// True for a finite transform whose rotation has unit length within 1e-3;
// the rotation is then renormalised.
bool PkCheckTransform(Transform& t);

}  // namespace Yx
