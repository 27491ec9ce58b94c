// The skeleton instance: the evaluation context its blend nodes work in.
#pragma once

#include <cstdint>

#include "animation/anim_event_instances.h"
#include "animation/blend_pose_layers.h"
#include "animation/blend_root_motion.h"
#include "animation/skeleton_pose.h"
#include "core/array.h"
#include "core/name.h"
#include "core/transform.h"

namespace Yx {

class BlendNode;
class ClosestHitRayQuery;
class CoTransform;
class Entity;
class Rig;
class TaskDispatcher;

// One skeleton of an entity: its pose over its rig, its detail level, and
// what one evaluation of its blend stack gathers (the active nodes, the
// breathing weight total, the nodes that fire events, the running event
// instances, the clip samples and root-motion requests of the weight claims,
// the bind-pose weights). The pose composition that reads them completes
// it.
//
// Ownership: the skeleton owns its pose and borrows its rig, its owner and
// its ray query, which must outlive it. Threading: the owner's tick sets it
// up on the main thread (owner transform, detail level, ray query); one
// evaluation job at a time then works on it on a worker, reading only what
// the skeleton holds, so an evaluation never touches the entity.
class Skeleton {
public:
    // A skeleton of rig (which must outlive it), its pose at the reference
    // pose, at detail level 0 and without an owner.
    explicit Skeleton(const Rig* rig);
    ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    const Rig* GetRig() const { return m_pose.GetRig(); }
    SkeletonPose& GetPose() { return m_pose; }

    uint8_t DetailLevel() const { return m_detailLevel; }
    // Levels past the rig's coarsest count as the coarsest.
    void SetDetailLevel(uint8_t level) { m_detailLevel = level; }
    // The number of leading joints the current detail level evaluates.
    int32_t LevelJointCount() const;

    // The rig index of the joint named name (Rig::FindJoint: the name's hash
    // against the rig's joint name hashes), or -1 when the rig has none. The
    // empty name is never a joint.
    int32_t FindJoint(const Name& name) const;
    // True when b is a or one of a's ancestors; false for joints outside the
    // rig.
    bool IsAncestorOrSelf(int32_t a, int32_t b) const;
    // The joint's model transform from the pose, brought up to date.
    const JointTransform& GetJointModelTransform(int32_t joint) { return m_pose.GetModelTransform(joint); }
    // The joint's world position and rotation: its model transform placed in
    // the owner's current transform (the copy UpdateOwnerTransform took when
    // the owner has no transform). False when the rig has no such joint.
    bool GetJointWorldTransform(const Name& joint, Transform& out);
    // Parents transform to the named joint with offset in the joint's frame.
    // Until joint sockets exist the offset is fixed at the joint's current
    // model transform under the owner's transform. False when the joint is
    // absent or the owner has no transform.
    bool AttachToJoint(CoTransform& transform, const Name& joint, const Transform& offset);
    // Appends the index of the joint and of every joint below it (all joints
    // for the rig's root joint); nothing when the joint is absent.
    void CollectJointAndDescendants(const Name& joint, Array<int32_t>& out) const;

    // The owning entity (null: none). Main thread.
    void SetOwner(Entity* owner) { m_owner = owner; }
    Entity* GetOwner() const { return m_owner; }
    // Copies the owner's world position and rotation (identity without an
    // owner or a transform component) for the next evaluation. Main thread,
    // before the evaluation job starts.
    void UpdateOwnerTransform();
    // The copy UpdateOwnerTransform took.
    const Transform& GetOwnerTransform() const { return m_ownerTransform; }

    // The ground probes' ray cast (null: nothing is ever hit). Answers the
    // query it replaces.
    const ClosestHitRayQuery* SetRayQuery(const ClosestHitRayQuery* query);
    const ClosestHitRayQuery* GetRayQuery() const { return m_rayQuery; }

    // Per evaluation: the stack clears these (the active nodes, the
    // breathing total, the event nodes), then each node's weight update adds
    // to them.
    void BeginEvaluation();
    void AddActiveNode(BlendNode* node) { m_activeNodes.PushBack(node); }
    const Array<BlendNode*>& ActiveNodes() const { return m_activeNodes; }
    void AddBreatheWeight(float weight) { m_breatheWeight += weight; }
    float BreatheWeight() const { return m_breatheWeight; }
    // The nodes whose events fire this evaluation, in the order the stack
    // updated them (highest priority first, oldest first in a layer).
    void AddEventNode(BlendNode* node) { m_eventNodes.PushBack(node); }
    const Array<BlendNode*>& EventNodes() const { return m_eventNodes; }

    // The running event instances (fired copies of clip events), the handles
    // started this evaluation and those to stop; nodes add to them as they
    // fire and flush their events.
    AnimEventInstanceTable& EventInstances() { return m_eventInstances; }
    Array<AnimEventHandle>& NewEventInstances() { return m_newEventInstances; }
    Array<AnimEventHandle>& EventInstancesToStop() { return m_eventInstancesToStop; }
    // What the weight claims hand to the blend: a sample per clip or pose,
    // a root-motion request per clip that moves the root.
    Array<BlendLayerSample>& SampleRequests() { return m_sampleRequests; }
    Array<RootMotionSample>& RootMotionRequests() { return m_rootMotionRequests; }
    // The bind pose's share of each joint (the joint count raised to a
    // multiple of 4 entries, zeros at first).
    float* BindPoseWeights() { return m_bindPoseWeights.Data(); }

    // The pose composition, started when the stack's evaluation completes
    // (dispatcher: the world's, or null to run at once). Nothing happens here
    // yet: the composition's steps come with the skeleton's own pass.
    void BeginCompose(TaskDispatcher* dispatcher);

private:
    SkeletonPose m_pose;
    uint8_t m_detailLevel = 0;
    Entity* m_owner = nullptr;
    Transform m_ownerTransform{vec3(), quat::Identity()};
    const ClosestHitRayQuery* m_rayQuery = nullptr;
    Array<BlendNode*> m_activeNodes;
    float m_breatheWeight = 0.0f;
    Array<BlendNode*> m_eventNodes;
    AnimEventInstanceTable m_eventInstances;
    Array<AnimEventHandle> m_newEventInstances;
    Array<AnimEventHandle> m_eventInstancesToStop;
    Array<BlendLayerSample> m_sampleRequests;
    Array<RootMotionSample> m_rootMotionRequests;
    Array<float> m_bindPoseWeights;
};

}  // namespace Yx
