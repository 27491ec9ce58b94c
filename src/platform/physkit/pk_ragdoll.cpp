/*
 * Builds ragdolls from a skeleton, rigid bodies and constraints, and carries poses between bodies
 * and an animation skeleton. The Create functions settle bone counts, parent order and pair
 * indices, and the pose methods then index by bone without checking those again. A pose goes from
 * MapToRagdoll into SetPoseModelSpace, which places the bodies, or through PkLocalFromModel into
 * SetPoweredTargets, which sets motor targets; GetPoseModelSpace and MapToAnimation bring it back.
 * The passes that build model poses run forward once, so they need a parent's entry before its
 * children's. Ragdolls hold counted references to their skeleton, bodies and constraints.
 */
#include "platform/physkit/pk_ragdoll.h"

#include <cmath>
#include <cstring>

#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

namespace {

}  // namespace

// Leaves t untouched when it returns false. A rotation of length 1.0005 passes and is normalised;
// one of length 1.002 is refused, as is the zero quaternion, which has no direction to normalise.
bool PkCheckTransform(Transform& t) {
    const quat& q = t.rotation;
    if (!IsFinite(t.position) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) ||
        !std::isfinite(q.w))
        return false;
    // Finite but huge components can overflow the dot product to infinity. The length is then
    // infinite as well, and the comparison below refuses it.
    const float length = std::sqrt(quat::Dot(q, q));
    if (std::fabs(length - 1.0f) > 1e-3f)
        return false;
    t.rotation.Normalize();
    return true;
}

// Holds for unit rotations, where the conjugate is the inverse. The position is turned back before
// it is negated: a half turn about z at (1, 0, 0) gives (-1, 0, 0) after the turn and (1, 0, 0)
// after the negation.
Transform PkInverse(const Transform& t) {
    const quat inverse = t.rotation.Conjugate();
    const vec3 p = quat::Rotate(t.position, inverse);
    return Transform{vec3(-p.x, -p.y, -p.z), inverse};
}

// The two arrays must be distinct: a parent's model transform is still read after its local one
// has been written. Without rotations, a parent at x = 1 and a child at x = 3 give the child a
// local x of 2.
void PkLocalFromModel(const int* parents, int count, const Transform* model, Transform* local) {
    for (int i = 0; i < count; ++i)
        local[i] = parents[i] < 0 ? model[i] : Transform::Multiply(PkInverse(model[parents[i]]), model[i]);
}

// Reads model[parents[i]] as a finished result, so a parent that came after its child would feed
// in a stale transform.
void PkModelFromLocal(const int* parents, int count, const Transform* local, Transform* model) {
    for (int i = 0; i < count; ++i)
        model[i] = parents[i] < 0 ? local[i] : Transform::Multiply(model[parents[i]], local[i]);
}

// ---------------------------------------------------------------------------

PkRagdollSkeleton* PkRagdollSkeleton::Create(const PkRagdollBoneDesc* bones, int count) {
    if (count < 1 || count > kMaxBones || !bones) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "ragdoll skeleton of %d bones refused", count);
        return nullptr;
    }
    PkRagdollSkeleton* skeleton = new PkRagdollSkeleton();
    if (!skeleton)
        return nullptr;
    bool ok = skeleton->m_parents.Resize(count) && skeleton->m_reference.Resize(count) &&
              skeleton->m_nameOffsets.Resize(count);
    for (int i = 0; ok && i < count; ++i) {
        Transform reference = bones[i].referenceLocal;
        // With parent limited to below i, bone 0 can only be a root and no cycle can form. Further
        // roots are allowed. The check works on a copy, so the caller's description keeps its
        // rotation while the skeleton stores the normalised one.
        if (bones[i].parent < -1 || bones[i].parent >= i || !PkCheckTransform(reference)) {
            PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "ragdoll bone %d: parent %d or its pose refused", i,
                      bones[i].parent);
            ok = false;
            break;
        }
        skeleton->m_parents[i] = bones[i].parent;
        skeleton->m_reference[i] = reference;
        skeleton->m_nameOffsets[i] = -1;
        if (bones[i].name) {
            const int length = static_cast<int>(std::strlen(bones[i].name)) + 1;
            // Names lie end to end with their terminators: "hip" at offset 0 takes four bytes, so
            // the next name starts at 4. Offsets are kept rather than pointers because growing the
            // array may move its storage.
            const int at = skeleton->m_names.Size();
            ok = skeleton->m_names.Resize(at + length);
            if (ok) {
                std::memcpy(skeleton->m_names.Data() + at, bones[i].name, static_cast<size_t>(length));
                skeleton->m_nameOffsets[i] = at;
            }
        }
    }
    // A half-built skeleton is given up here. The return below relies on PkRelease setting the
    // pointer to null.
    if (!ok)
        PkRelease(skeleton);
    return skeleton;
}

// The pointer leads into the skeleton's own storage, so it must not outlive the skeleton.
const char* PkRagdollSkeleton::BoneName(int bone) const {
    const int at = m_nameOffsets[bone];
    return at < 0 ? nullptr : m_names.Data() + at;
}

void PkRagdollSkeleton::ReferenceModel(Transform* model) const {
    PkModelFromLocal(m_parents.Data(), BoneCount(), m_reference.Data(), model);
}

// ---------------------------------------------------------------------------

PkRagdollInstance* PkRagdollInstance::Create(PkRagdollSkeleton* skeleton, PkRigidBody* const* bodies, int bodyCount,
                                             PkConstraintInstance* const* constraints, int constraintCount) {
    if (!skeleton || bodyCount < 1 || bodyCount > kMaxBodies || bodyCount != skeleton->BoneCount() ||
        constraintCount < 0 || (constraintCount > 0 && !constraints)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "ragdoll of %d bodies (%d bones) refused", bodyCount,
                  skeleton ? skeleton->BoneCount() : 0);
        return nullptr;
    }
    PkRagdollInstance* ragdoll = new PkRagdollInstance();
    if (!ragdoll)
        return nullptr;
    ragdoll->m_skeleton = PkAddReference(skeleton);
    // Reserving up front separates running out of memory from bad input: the pushes below stay
    // within the reserved room.
    bool ok = ragdoll->m_bodies.Reserve(bodyCount) && ragdoll->m_constraints.Reserve(constraintCount);
    for (int i = 0; ok && i < bodyCount; ++i) {
        // BodyIndex searches the bodies accepted so far, so a body listed twice is refused. This
        // keeps the index of a body, and with it the bone, unambiguous. A reference is taken just
        // before the push, so the destructor gives back exactly those taken when creation stops
        // midway.
        ok = bodies[i] != nullptr && ragdoll->BodyIndex(bodies[i]) < 0;
        if (ok)
            ragdoll->m_bodies.Push(PkAddReference(bodies[i]));
    }
    for (int i = 0; ok && i < constraintCount; ++i) {
        PkConstraintInstance* c = constraints[i];
        // BodyA must belong to the ragdoll, while BodyB may be null; SetPoseModelSpace then reads
        // the constraint's second frame as a place in the world.
        ok = c != nullptr && ragdoll->BodyIndex(c->BodyA()) >= 0 &&
             (c->BodyB() == nullptr || ragdoll->BodyIndex(c->BodyB()) >= 0);
        if (ok)
            ragdoll->m_constraints.Push(PkAddReference(c));
    }
    if (!ok) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "ragdoll bodies or constraints refused");
        PkRelease(ragdoll);
    }
    return ragdoll;
}

PkRagdollInstance::~PkRagdollInstance() {
    for (int i = m_constraints.Size() - 1; i >= 0; --i)
        m_constraints[i]->RemoveReference();
    for (int i = m_bodies.Size() - 1; i >= 0; --i)
        m_bodies[i]->RemoveReference();
    PkRelease(m_skeleton);
}

// Compares pointers in a linear scan, which stays short with at most kMaxBodies entries. Null
// gives -1, since Create stores no null body.
int PkRagdollInstance::BodyIndex(const PkRigidBody* body) const {
    for (int i = 0; i < m_bodies.Size(); ++i)
        if (m_bodies[i] == body)
            return i;
    return -1;
}

// Returns null once ReleaseSkeleton has dropped the skeleton, because Create needs one to check
// the bodies against.
PkRagdollInstance* PkRagdollInstance::Clone() const {
    if (!m_skeleton)
        return nullptr;
    PkArray<PkRigidBody*> bodies;
    PkArray<PkConstraintInstance*> constraints;
    bool ok = bodies.Reserve(m_bodies.Size()) && constraints.Reserve(m_constraints.Size());
    for (int i = 0; ok && i < m_bodies.Size(); ++i) {
        PkRigidBody* clone = m_bodies[i]->Clone();
        ok = clone != nullptr;
        if (ok)
            bodies.Push(clone);
    }
    for (int i = 0; ok && i < m_constraints.Size(); ++i) {
        const PkConstraintInstance* c = m_constraints[i];
        // The body's index leads from the original to its clone: a constraint between bodies 3 and
        // 2 is made anew between clones 3 and 2. Create has already ensured that both lookups
        // succeed.
        PkRigidBody* a = bodies[BodyIndex(c->BodyA())];
        PkRigidBody* b = c->BodyB() ? bodies[BodyIndex(c->BodyB())] : nullptr;
        PkConstraintInstance* copy =
            PkConstraintInstance::Create(a, b, const_cast<PkConstraintData*>(&c->Data()), c->Priority());
        ok = copy != nullptr;
        if (ok)
            constraints.Push(copy);
    }
    PkRagdollInstance* clone =
        ok ? Create(m_skeleton, bodies.Data(), bodies.Size(), constraints.Data(), constraints.Size()) : nullptr;
    // The new ragdoll holds references of its own, so the local ones are dropped on success and
    // failure alike. After a failure this is what frees the clones made so far.
    for (PkConstraintInstance* c : constraints)
        c->RemoveReference();
    for (PkRigidBody* b : bodies)
        b->RemoveReference();
    return clone;
}

bool PkRagdollInstance::AddToWorld(PkWorld& world) {
    if (World())
        return false;
    // One by one, as AddObjects would: the array holds PkRigidBody pointers,
    // which must not be read as PkWorldObject pointers.
    for (PkRigidBody* body : m_bodies)
        world.AddObject(body);
    for (PkConstraintInstance* c : m_constraints)
        world.AddConstraint(c);
    return true;
}

void PkRagdollInstance::RemoveFromWorld() {
    // Fetched before the loop because World() asks body 0, which is the first to leave.
    PkWorld* world = World();
    if (!world)
        return;
    for (PkRigidBody* body : m_bodies)
        world->RemoveObject(body);
}

void PkRagdollInstance::RemoveFromWorldInBatch() {
    PkWorld* world = World();
    if (!world)
        return;
    // A constraint may have left the world apart from its bodies, so those not in this world are
    // passed over.
    for (PkConstraintInstance* c : m_constraints)
        if (c->World() == world)
            world->RemoveConstraint(c);
    for (PkRigidBody* body : m_bodies)
        world->RemoveObject(body);
}

// Body 0 answers for the whole ragdoll, so the bodies should enter and leave a world together. An
// instance made over a skeleton alone has no bodies and gives null.
PkWorld* PkRagdollInstance::World() const { return m_bodies.IsEmpty() ? nullptr : m_bodies[0]->World(); }

void PkRagdollInstance::SetMotorsEnabled(bool enabled) {
    for (PkConstraintInstance* c : m_constraints)
        c->SetMotorsEnabled(enabled);
}

// Stops at the first refused target; constraints handled before it keep their new targets.
bool PkRagdollInstance::SetPoweredTargets(const Transform* local, float maxForce) {
    for (PkConstraintInstance* c : m_constraints) {
        const int a = BodyIndex(c->BodyA());
        const int b = c->BodyB() ? BodyIndex(c->BodyB()) : -1;
        // The child bone is the one whose parent is the other.
        const int child = b >= 0 && m_skeleton && m_skeleton->Parent(b) == a ? b : a;
        // Picks the transform by bone, not by constraint index: for bodies 2 (A) and 5 (B) with
        // Parent(5) == 2, it is local[5]. The position is checked too, but only the rotation
        // reaches the motor.
        Transform target = local[child];
        if (!PkCheckTransform(target))
            return false;
        const PkConstraintData& data = c->Data();
        // With B as the child, target is B's rotation seen from A, and this product expresses it
        // between the two constraint frames. When both frames have identity rotations, it is the
        // target rotation itself.
        const quat inA =
            quat::Multiply(quat::Multiply(data.FrameA().rotation.Conjugate(), target.rotation), data.FrameB().rotation);
        if (!c->SetMotorTarget(child == b ? inA : inA.Conjugate(), maxForce))
            return false;
    }
    return true;
}

bool PkRagdollInstance::SetPoseModelSpace(const Transform* model, const Transform& worldFromModel, float tolerance) {
    // The whole pose is checked before a body moves, so a refused pose leaves the ragdoll as it
    // was.
    for (int i = 0; i < m_bodies.Size(); ++i) {
        Transform t = model[i];
        if (!PkCheckTransform(t))
            return false;
    }
    for (int i = 0; i < m_bodies.Size(); ++i) {
        Transform t = Transform::Multiply(worldFromModel, model[i]);
        // The check above normalised a copy that is gone by now, so the product is normalised here
        // to give the body a unit rotation.
        t.rotation.Normalize();
        m_bodies[i]->SetTransform(t);
        m_bodies[i]->SetLinearVelocity(vec3());
        m_bodies[i]->SetAngularVelocity(vec3());
    }
    // Runs after the last body is placed, because a pivot gap depends on both bodies. Pivots 0.03
    // apart exceed the default tolerance of 0.01 and raise the warning, yet the pose stays and the
    // call returns true.
    for (const PkConstraintInstance* c : m_constraints) {
        const vec3 a = Transform::Multiply(c->BodyA()->GetTransform(), c->Data().FrameA()).position;
        const Transform placeB = c->BodyB() ? c->BodyB()->GetTransform() : Transform{vec3(), quat::Identity()};
        const vec3 b = Transform::Multiply(placeB, c->Data().FrameB()).position;
        const vec3 gap(a.x - b.x, a.y - b.y, a.z - b.z);
        if (gap.Length() > tolerance)
            PK_REPORT(PkReportKind::Warning, kPkReportRagdollPoseStretched,
                      "ragdoll pose pulls constraint pivots %.3f apart", static_cast<double>(gap.Length()));
    }
    return true;
}

void PkRagdollInstance::GetPoseModelSpace(Transform* model, const Transform& worldFromModel) const {
    // Inverting once serves all bodies. Given the same worldFromModel, this undoes
    // SetPoseModelSpace up to rounding.
    const Transform modelFromWorld = PkInverse(worldFromModel);
    for (int i = 0; i < m_bodies.Size(); ++i)
        model[i] = Transform::Multiply(modelFromWorld, m_bodies[i]->GetTransform());
}

// ---------------------------------------------------------------------------

PkSkeletonMapper* PkSkeletonMapper::Create(Direction direction, uint32_t mode, const PkMapperPair* pairs, int count,
                                           int animationBones, int ragdollBones) {
    if (count < 0 || (count > 0 && !pairs) || animationBones < 0 || ragdollBones < 0 ||
        animationBones > PkRagdollSkeleton::kMaxBones || ragdollBones > PkRagdollSkeleton::kMaxBones) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "skeleton mapper of %d pairs refused", count);
        return nullptr;
    }
    PkSkeletonMapper* mapper = new PkSkeletonMapper();
    if (!mapper)
        return nullptr;
    mapper->m_direction = direction;
    mapper->m_mode = mode;
    mapper->m_animationBones = animationBones;
    mapper->m_ragdollBones = ragdollBones;
    bool ok = mapper->m_pairs.Reserve(count);
    for (int i = 0; ok && i < count; ++i) {
        PkMapperPair pair = pairs[i];
        ok = pair.animationBone >= 0 && pair.animationBone < animationBones && pair.ragdollBone >= 0 &&
             pair.ragdollBone < ragdollBones && PkCheckTransform(pair.offset);
        // Only the target side must be unique; one source bone may drive several targets. From
        // animation to ragdoll, the pairs (4, 1) and (4, 2) pass, while (3, 1) and (4, 1) are
        // refused.
        for (int j = 0; ok && j < i; ++j)
            ok = direction == Direction::AnimationToRagdoll ? pairs[j].ragdollBone != pair.ragdollBone
                                                            : pairs[j].animationBone != pair.animationBone;
        if (ok)
            mapper->m_pairs.Push(pair);
        else
            PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "skeleton mapper pair %d (%d, %d) refused", i,
                      pair.animationBone, pair.ragdollBone);
    }
    if (!ok)
        PkRelease(mapper);
    return mapper;
}

// The output must not share storage with animationModel, whose bones may be read after earlier
// outputs are written. If the lookup table cannot be allocated, the output is left unwritten.
void PkSkeletonMapper::MapToRagdoll(const Transform* animationModel, const PkRagdollSkeleton& ragdoll,
                                    Transform* ragdollModel) const {
    const int bones = ragdoll.BoneCount();
    // Which bones a pair places: a bone without one follows its parent.
    PkArray<int> pairOf;
    if (!pairOf.Resize(bones))
        return;
    for (int i = 0; i < bones; ++i)
        pairOf[i] = -1;
    // The skeleton passed in may have fewer bones than the mapper was created for, so pairs beyond
    // its end are skipped. If two pairs name one ragdoll bone, as a mapper of the other direction
    // allows, the later pair wins.
    for (int i = 0; i < m_pairs.Size(); ++i)
        if (m_pairs[i].ragdollBone < bones)
            pairOf[m_pairs[i].ragdollBone] = i;
    // An unmapped bone builds on its parent's finished result, mapped or not, so a mapped bone
    // carries its unmapped descendants along.
    for (int bone = 0; bone < bones; ++bone) {
        const int pair = pairOf[bone];
        const int parent = ragdoll.Parent(bone);
        if (pair >= 0)
            ragdollModel[bone] = Transform::Multiply(animationModel[m_pairs[pair].animationBone], m_pairs[pair].offset);
        else
            ragdollModel[bone] = parent < 0 ? ragdoll.ReferenceLocal(bone)
                                            : Transform::Multiply(ragdollModel[parent], ragdoll.ReferenceLocal(bone));
    }
}

// animationLocal and animationParents need an entry for each of the mapper's animation bones, with
// parents before children. As in MapToRagdoll, a failed allocation leaves the output unwritten.
void PkSkeletonMapper::MapToAnimation(const Transform* ragdollModel, const Transform* animationLocal,
                                      const int* animationParents, Transform* animationModel) const {
    PkArray<int> pairOf;
    if (!pairOf.Resize(m_animationBones))
        return;
    for (int i = 0; i < m_animationBones; ++i)
        pairOf[i] = -1;
    for (int i = 0; i < m_pairs.Size(); ++i)
        pairOf[m_pairs[i].animationBone] = i;
    // The offset leads from animation bone to ragdoll bone, so going back takes its inverse: with
    // an unrotated offset of 0.1 along y, a ragdoll bone with identity rotation at y = 1.1 puts
    // its animation bone at y = 1.0.
    for (int bone = 0; bone < m_animationBones; ++bone) {
        const int pair = pairOf[bone];
        const int parent = animationParents[bone];
        if (pair >= 0)
            animationModel[bone] =
                Transform::Multiply(ragdollModel[m_pairs[pair].ragdollBone], PkInverse(m_pairs[pair].offset));
        else
            animationModel[bone] =
                parent < 0 ? animationLocal[bone] : Transform::Multiply(animationModel[parent], animationLocal[bone]);
    }
}

}  // namespace Yx
