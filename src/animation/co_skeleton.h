// CoSkeleton: the component that gives an entity an animated skeleton. It
// owns the entity's Skeleton and BlendStack, runs them in the simulation
// world's skeleton pass, applies the root motion at the pass's end, and
// offers what other entities steer animation with: a skeleton parent whose
// skeleton is used instead of the own, a master whose movement layers are
// copied, a pose source whose clip nodes are mirrored, an immediate pose
// update, a pose copy and the pose trace. It also holds the entity's
// attachment points (AttachmentSlots).
//
// Ownership: the component owns its skeleton and stack (made when it has a
// rig, deleted in OnRemoved or with the component); the entities it names
// are held by counted handles. Threading: main thread only; the work a tick
// starts runs on the world's workers (blend_stack.h, skeleton.h) and
// PostTick_Finish runs after it has completed.
#pragma once

#include <cstdint>

#include "animation/attachment_slots.h"
#include "core/array.h"
#include "core/name.h"
#include "core/transform.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class AnimMap;
class BlendStack;
class CoTransform;
class Entity;
class Rig;
class Skeleton;
class TaskDispatcher;

class CoSkeleton : public Component {
    YX_RTTI_DECLARE(CoSkeleton)
public:
    static const AttributeList& GetAttributeList();

    // The skeleton component of entity, or null.
    static CoSkeleton* Of(const Entity* entity);

    CoSkeleton();
    // Deletes the stack and skeleton still held.
    ~CoSkeleton() override;

    // Makes the skeleton when there is none and the rig is set; records the
    // entity in the attachment slots.
    void OnAdded() override;
    // Discards every node of the stack, deletes the stack, then the
    // skeleton.
    void OnRemoved() override;
    // Who steers the pose (parent, master, source), the root the clips
    // carry and the last blend's root motion: what moves the entity.
    void HashSyncState(SyncStateHash& hash) const override;
    // A transform sibling becomes (or stops being) the skeleton's owner
    // transform.
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;

    // ---- Rig, skeleton and stack.

    const RsRef<Rig>& GetRig() const { return m_rig; }
    // The rig the skeleton is made from when the component joins its
    // entity (CreateSkeleton makes it for a component already on one).
    void SetRig(const RsRef<Rig>& rig) { m_rig = rig; }
    // Stores the rig and makes the skeleton (with the channel level and the
    // entity as owner) and its stack, replacing any before; unless the
    // skeleton parent is live, the first pose is composed at once. False
    // when the rig does not load (the skeleton then stays empty).
    bool CreateSkeleton(const RsRef<Rig>& rig);
    // The own skeleton and stack (null: none yet).
    Skeleton* GetSkeleton() const { return m_skeleton; }
    BlendStack* GetBlendStack() const { return m_stack; }
    // Follows the live skeleton parents up to the root component (this one
    // without a live parent; a loop ends at the 64th step).
    CoSkeleton* GetRootComponent();
    // The root component's skeleton and stack: the skeleton this entity uses
    // and the layers game code plays on.
    Skeleton* GetRootSkeleton();
    BlendStack* GetRootBlendLayers();
    // Copied into the skeleton when it is made: the coarsest detail level
    // whose blends evaluate the float channels.
    uint8_t ChannelLevel() const { return m_channelLevel; }
    void SetChannelLevel(uint8_t level) { m_channelLevel = level; }

    // ---- Steering from other entities.

    // The entity whose root skeleton this one uses while it lives (null:
    // none); the rig becomes that entity's skeleton's rig (empty for none).
    void SetSkeletonParent(const Entity* parent);
    Entity* GetSkeletonParent() const { return m_skeletonParent.Peek(); }
    // Copies master's layers kAP_Breathe, kAP_Turn, kAP_Movement and
    // kAP_AIAnim tick by tick, its clips mapped through remap (null
    // entity: no master).
    void SetMaster(const Entity* master, const RsRef<AnimMap>& remap = RsRef<AnimMap>());
    // The name the later subsystems use.
    void SetAnimationMaster(const Entity* master, const RsRef<AnimMap>& remap = RsRef<AnimMap>()) {
        SetMaster(master, remap);
    }
    bool HasMaster() const { return m_hasMaster != 0; }
    Entity* GetMaster() const { return m_master.Peek(); }
    const RsRef<AnimMap>& MasterRemap() const { return m_masterRemap; }
    // Mirrors source's clip nodes on this skeleton (null: none); a change of
    // source clears the snapshots and their fade.
    void SetPoseSource(const Entity* source, const RsRef<AnimMap>& remap = RsRef<AnimMap>());
    bool HasPoseSource() const { return m_hasPoseSource != 0; }
    Entity* GetPoseSource() const { return m_poseSource.Peek(); }

    // ---- Root motion.

    // While set, the end of the tick places the entity at the cached root
    // composed with the clips' root motion, instead of moving it by the
    // tick's delta.
    void SetRootFollowsCache(bool follows) { m_rootFollowsCache = follows ? 1 : 0; }
    bool RootFollowsCache() const { return m_rootFollowsCache != 0; }
    // When asked, the cached root takes the owner transform's current
    // absolute placement.
    void SyncRootToTransform(bool sync);
    const Transform& CachedRoot() const { return m_cachedRoot; }

    // ---- The tick.

    // One pass of the world's skeleton pass (pass 0, then pass 1): a
    // component that follows a master or a pose source runs in pass 1,
    // after the skeletons it follows. Traces the pose, mirrors the master's
    // layers or resolves the pose source, and starts the stack's evaluation
    // (dt seconds; dispatcher: the world's, or null to run at once). False
    // when the component waits for the other pass.
    bool Tick(int pass, float dt, TaskDispatcher* dispatcher);
    // The master's four layers into this stack; a master that is gone is
    // dropped.
    void SyncFromMaster();
    // After the pass's tasks: the root motion, the event instances, the
    // per-tick lists, the completed nodes' listeners (notify: the world's
    // pass calls them later, after the physics listeners), the sockets and
    // the trace.
    void PostTick_Finish(bool notify = true);
    // Composes the pose now, outside the tick (after starting an animation):
    // the stack's run step at dt 0 and the composition, then the end of
    // tick; restart also refreshes the pose source's snapshots. Nothing
    // while the skeleton parent is live.
    void ForcePoseUpdate(bool restart);
    // Copies source's pose joint by joint, matched by name; a joint the
    // source lacks, or does not evaluate at its current level, becomes the
    // identity.
    void CopyPose(CoSkeleton& source);
    // While the sync trace is on for a Game-world entity: one line per base
    // joint of the root skeleton with its model transform's hash and parts.
    void _TracePose();

    // The world's skeleton pass calls this for every skeleton, and again
    // after a drain for those that answered false: Tick with pass 0, then
    // pass 1 (a component that answered false remembers it until it runs).
    bool QueueTick(TaskDispatcher& dispatcher, float dt);

    // ---- Attachment.

    AttachmentSlots& GetAttachmentSlots() { return m_slots; }
    const AttachmentPointTableRef& GetAttachmentPointTable() const { return m_slots.table; }
    void SetAttachmentPointTable(const AttachmentPointTableRef& table) { m_slots.table = table; }
    // Skeleton::AttachToJoint on the root skeleton; false without one.
    bool AttachToJoint(CoTransform& transform, const Name& joint, const Transform& offset);
    // The joints of the face, which say-line animations are restricted to.
    const Array<Name>& FaceJoints() const { return m_faceJoints; }

    bool DebugDrawJointAxes() const { return m_debugDrawJointAxes; }
    bool DebugDrawSkeleton() const { return m_debugDrawSkeleton; }
    bool DebugDrawJointNames() const { return m_debugDrawJointNames; }

    // ---- What gameplay asks (combat, the inventory, the controllers). The
    // joint queries answer for the root skeleton; without a skeleton there
    // are no joints.
    struct HitCapsule {
        Name joint;
        vec3 p0;
        vec3 p1;
        float radius = 0.0f;
    };
    // Joint indexes are below this (a byte; 255: none).
    static constexpr int32_t kMaxJoints = 255;
    // The root skeleton's index of joint, or -1.
    int32_t FindJoint(const Name& joint);
    // The root skeleton joint's world transform; false without it.
    bool GetJointWorldTransform(const Name& joint, Transform& out);
    // Whether joint is subtree or lies below it in the root skeleton.
    bool IsJointInSubtree(const Name& joint, const Name& subtree);
    // The hidden-joint mask: a hidden joint's mesh part is not drawn.
    // Indexes outside 0..kMaxJoints - 1 are ignored (never hidden).
    void SetJointHidden(int32_t joint, bool hidden);
    bool IsJointHidden(int32_t joint) const;
    // The root skeleton's hit capsules (none until the rig's ragdoll data
    // gives them).
    const Array<HitCapsule>& GetHitCapsules();
    void SetHitCapsules(const Array<HitCapsule>& capsules) { m_hitCapsules = capsules; }
    // Whether the root skeleton's rig carries a ragdoll setup.
    bool HasRagdollRig() const;
    // One capsule of the root skeleton instance's ragdoll: its joint, end
    // points in that joint's frame and radius.
    struct RagdollShape {
        int32_t joint = -1;
        vec3 a;
        vec3 b;
        float radius = 0.0f;
    };
    // The ragdoll shapes of the root skeleton instance (none until the
    // ragdoll setup gives them; particle emitters spawn from them).
    const Array<RagdollShape>& GetRagdollShapes() const { return m_ragdollShapes; }
    void SetRagdollShapes(const Array<RagdollShape>& shapes) { m_ragdollShapes = shapes; }
    // Forgets the subtree of a dismembered joint (nothing to forget yet).
    void ForgetJointSubtree(const Name& joint) {}
    // Makes skeleton (built from an in-code rig, which must outlive it: tests
    // and tools) the component's own, with a new stack, replacing any before;
    // null only removes the one it has.
    void AdoptSkeleton(Skeleton* skeleton);

private:
    void DestroySkeleton();
    bool HasLiveSkeletonParent() const;
    CoTransform* OwnerTransform() const;

    RsRef<Rig> m_rig;
    Skeleton* m_skeleton = nullptr;
    BlendStack* m_stack = nullptr;
    EntityRef m_skeletonParent;
    uint8_t m_channelLevel = 0;
    uint8_t m_rootFollowsCache = 0;
    Transform m_cachedRoot{vec3(), quat::Identity()};
    uint8_t m_hasMaster = 0;
    EntityRef m_master;
    RsRef<AnimMap> m_masterRemap;
    uint8_t m_hasPoseSource = 0;
    EntityRef m_poseSource;
    AttachmentSlots m_slots;
    Array<Name> m_faceJoints;
    bool m_debugDrawJointAxes = false;
    bool m_debugDrawSkeleton = false;
    bool m_debugDrawJointNames = false;
    // Answered false in this tick's pass 0: the next call is pass 1.
    bool m_waitsForSecondPass = false;
    uint32_t m_hiddenJoints[(kMaxJoints + 31) / 32] = {};
    Array<HitCapsule> m_hitCapsules;
    Array<RagdollShape> m_ragdollShapes;
};

}  // namespace Yx
