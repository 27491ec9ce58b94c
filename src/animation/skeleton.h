// The skeleton instance: the animated pose of one rig, composed every tick
// from the blend nodes its stack made active.
#pragma once

#include <cstdint>

#include "animation/anim_event_instances.h"
#include "animation/blend_pose_layers.h"
#include "animation/blend_root_motion.h"
#include "animation/skeleton_pose.h"
#include "animation/skinning_block.h"
#include "core/array.h"
#include "core/name.h"
#include "core/task_dispatcher.h"
#include "core/transform.h"
#include "resources/rs_ref.h"

namespace Yx {

class AnimMap;
class BlendNode;
class BlendNode_Procedural;
class ClosestHitRayQuery;
class CoTransform;
class Entity;
class Rig;
struct SimulationChain;

// One skeleton of an entity: its pose over its rig, its levels of detail,
// what one evaluation of its blend stack gathers (active nodes, breathing
// total, event nodes, sample and root-motion requests, bind-pose and
// procedural weights), the running animation-event instances, the root
// motion of the last tick, the joint sockets that attach other entities,
// and the skinning blocks of the renderer's requests.
//
// Each tick the stack's task ends in BeginCompose (main thread); the
// composition task runs ComposeWeights on a worker, its completion
// AfterCompose on the main thread fires events and submits the blend task,
// whose BlendPose (worker) writes the pose, the channel values and the root
// motion and applies the procedural nodes. The component's end of tick
// then applies the root motion, ticks the event instances, empties the
// per-tick lists and updates the sockets. Without a dispatcher every step
// runs at once on the calling thread.
//
// Ownership: the skeleton owns its pose, its lists, its snapshots, its
// event instances, its socket transforms (queued for the deferred deletion
// of components when it goes) and its skinning jobs. A skeleton made from
// a rig reference holds the rig locked while it lives; one made from a rig
// built in code borrows it (the rig must outlive it). Owner entity, ray
// query and pose source are borrowed.
//
// Threading: construction, destruction, the setters, the joint queries, the
// attachment operations, the event-instance steps, BeginCompose,
// PrepareCompose and AfterCompose run on the main thread while none of the
// skeleton's tasks runs; ComposeWeights and BlendPose run on a worker (or
// inline) and touch only this skeleton, its nodes and the worker's scratch;
// one of its steps runs at a time (each is submitted by the previous one's
// completion). Skinning is presentation: GetSkinningMatrices runs on the
// thread that builds the frame, between simulation ticks, and its jobs must
// have finished before the skeleton's next composition or a joint query
// starts, since building matrices updates the pose's lazy model transforms.
// In the Game world the skeleton is simulation state: every step visits
// nodes and joints in a fixed order and gives the same bits on every peer.
class Skeleton {
public:
    // Below this a weight counts as none.
    static constexpr float kMinWeight = 1e-5f;
    // The most sockets, skinning jobs and requests kept inside the skeleton
    // before its arrays allocate.
    static constexpr uint32_t kInlineSkinningJobs = 6;
    static constexpr uint32_t kInlineHandles = 4;

    // A transform other entities attach to, placed at a joint.
    struct JointSocket {
        // The joint, and where the socket falls back to when the current
        // level does not evaluate the joint: its nearest ancestor among the
        // base joints (the joint itself when it is one).
        uint8_t joint = 0;
        uint8_t fallback = 0;
        // The joint relative to the fallback joint in the reference pose.
        Transform relative{vec3(), quat::Identity()};
        // Parented to the owner's transform; the skeleton's own.
        CoTransform* transform = nullptr;
    };

    // The job that fills one skinning block (Skeleton::GetSkinningMatrices).
    class SkinningMatricesJob : public TaskDispatcher::ThreadTask {
    public:
        void Set(Skeleton* skeleton, SkinningBlockHeader* block) {
            m_skeleton = skeleton;
            m_block = block;
        }
        SkinningBlockHeader* Block() const { return m_block; }

        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;

    protected:
        void Execute() override;

    private:
        Skeleton* m_skeleton = nullptr;
        SkinningBlockHeader* m_block = nullptr;
    };

    // Resolves and locks rig (loading it when needed; a rig that does not
    // load leaves an empty skeleton, logged); channelLevel: the coarsest
    // detail level whose blends still evaluate the float channels.
    explicit Skeleton(const RsRef<Rig>& rig, uint8_t channelLevel = 0);
    // A skeleton of a rig built in code, which must outlive it.
    explicit Skeleton(const Rig* rig, uint8_t channelLevel = 0);
    // Deletes the snapshots (each unbound first) and the extra skinning
    // jobs, stops every event instance, queues each socket transform once for
    // the deferred deletion of components, then frees the pose and releases
    // the rig.
    ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    // Counted under kMEMTAG_AnimRuntime; a failed allocation gives null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    const Rig* GetRig() const { return m_rig; }
    // The reference the skeleton was made from (null for a rig in code).
    const RsRef<Rig>& GetRigRef() const { return m_rigRef.ref; }
    SkeletonPose& GetPose() { return m_pose; }

    // ---- Levels of detail.

    // The level asked for from outside (the renderer, from the drawn mesh's
    // level); the current level takes it at the start of each composition,
    // except that a skeleton of a Game-world entity stays at level 0: the
    // level decides which joints answer queries, carry sockets, claim weight
    // and fire events, all of which the Game world shares between peers.
    void RequestDetailLevel(uint8_t level) { m_requestedLevel = level; }
    uint8_t RequestedDetailLevel() const { return m_requestedLevel; }
    // The current level, clamped to the rig's coarsest.
    uint8_t DetailLevel() const { return m_detailLevel; }
    // The current level takes the requested one under the rule above.
    void ApplyRequestedDetailLevel();
    // The joints the current level evaluates (a prefix of the rig's).
    int32_t LevelJointCount() const;
    // The joints of the coarsest level, evaluated at every level.
    int32_t BaseJointCount() const;
    // The coarsest level whose blends evaluate the channels (above it the
    // channel values stay 0).
    uint8_t ChannelLevel() const { return m_channelLevel; }
    void SetChannelLevel(uint8_t level) { m_channelLevel = level; }
    // One value per float channel of the rig, padded to 4.
    const float* ChannelValues() const { return m_channelValues.Data(); }
    uint32_t ChannelCount() const;

    // Events fire only while enabled (the default).
    bool EventsEnabled() const { return m_eventsEnabled != 0; }
    void SetEventsEnabled(bool enabled) { m_eventsEnabled = enabled ? 1 : 0; }

    // ---- Joint queries (main thread). A joint the current level does not
    // evaluate answers false.

    // The rig index of the joint named name (Rig::FindJoint: the name's hash
    // against the rig's), or -1; the empty name is never a joint.
    int32_t FindJoint(const Name& name) const;
    // The joint's model transform from the pose, brought up to date; the
    // caller keeps the joint inside the current level.
    const JointTransform& GetJointModelTransform(int32_t joint) { return m_pose.GetModelTransform(joint); }
    // The model transform placed in the owner's current transform (the
    // copy UpdateOwnerTransform took when there is no owner transform).
    bool GetJointWorldTransformByIndex(int32_t joint, Transform& out);
    bool GetJointWorldTransform(const Name& joint, Transform& out);
    // The same with the joint's scale from the pose.
    bool GetJointWorldTransformAndScale(int32_t joint, Transform& out, vec3& scale);
    bool GetJointWorldTransformAndScale(const Name& joint, Transform& out, vec3& scale);
    // The joint's local transform from the pose, brought up to date.
    bool GetJointLocalTransform(const Name& joint, JointTransform& out);
    // True when ancestor is joint or one of its parents. The walk ends at a
    // root and takes at most as many steps as the rig has joints; joints
    // outside the rig (-1 included) answer false.
    bool IsAncestorJoint(int32_t joint, int32_t ancestor) const;
    // IsAncestorJoint on the joints of the two names (a name the rig lacks
    // counts as none).
    bool IsJointBelow(const Name& joint, const Name& ancestor) const;
    // True when one of the joints is an ancestor of the other; false when
    // either name is no joint of the rig.
    bool AreJointsRelated(const Name& a, const Name& b) const;
    // Appends the joints of start's subtree, ascending (every joint when
    // start's text is that of the rig's first joint); nothing when the rig
    // lacks start.
    static void CollectJointSubtree(const Rig& rig, const Name& start, Array<int32_t>& out);

    // ---- The owner (main thread).

    // The owning entity (null: none) and its transform component.
    void SetOwner(Entity* owner);
    Entity* GetOwner() const { return m_owner; }
    // The transform the skeleton moves and its sockets hang from (null:
    // none): the owner's CoTransform, changed as it comes and goes.
    void SetOwnerCoTransform(CoTransform* transform) { m_ownerTransformComponent = transform; }
    CoTransform* GetOwnerCoTransform() const { return m_ownerTransformComponent; }
    // Copies the owner transform's absolute placement (identity without
    // one) for the next evaluation; PrepareCompose does it.
    void UpdateOwnerTransform();
    // The copy UpdateOwnerTransform took, for the nodes' evaluation.
    const Transform& GetOwnerTransform() const { return m_ownerTransform; }

    // The ground probes' ray cast (null: nothing is ever hit). Answers the
    // query it replaces.
    const ClosestHitRayQuery* SetRayQuery(const ClosestHitRayQuery* query);
    const ClosestHitRayQuery* GetRayQuery() const { return m_rayQuery; }

    // ---- Joint sockets (main thread).

    // Parents transform to the socket of joint with offset in the joint's
    // frame, making the socket on first use (sockets are made in the order
    // attachments ask for them). The socket is placed at its joint first,
    // except that an existing socket is left as it is when transform's
    // entity lives outside the Game world (a presentation entity never
    // writes Game-world transforms). False without an owner transform, for
    // a joint outside the rig, or when the parenting is refused.
    bool AttachToJointIndex(CoTransform& transform, int32_t joint, const Transform& offset);
    // The same by joint name (false when the rig lacks it).
    bool AttachToJoint(CoTransform& transform, const Name& joint, const Transform& offset);
    // The same on the named joint's parent (false when the joint is absent
    // or a root).
    bool AttachToParentJoint(CoTransform& transform, const Name& joint, const Transform& offset);
    // Places the socket's transform at its joint's model transform when the
    // current level evaluates the joint, else at the fallback joint's
    // composed with the socket's relative transform.
    void UpdateSocket(JointSocket& socket);
    // Updates each socket that has attached transforms.
    void UpdateSockets();
    // The socket transform of joint, or null.
    CoTransform* GetSocketTransform(int32_t joint) const;
    const Array<JointSocket>& Sockets() const { return m_sockets; }

    // ---- What one evaluation gathers. The stack's run step clears these
    // (BeginEvaluation), then each node's weight update adds to them.

    void BeginEvaluation();
    void AddActiveNode(BlendNode* node) { m_activeNodes.PushBack(node); }
    // Highest priority first, oldest stack entry first within a priority.
    const Array<BlendNode*>& ActiveNodes() const { return m_activeNodes; }
    // The weight total of the active kAP_Breathe nodes.
    void AddBreatheWeight(float weight) { m_breatheWeight += weight; }
    float BreatheWeight() const { return m_breatheWeight; }
    void SetBreatheWeight(float weight) { m_breatheWeight = weight; }
    // The nodes whose events may fire this evaluation, in the same order.
    void AddEventNode(BlendNode* node) { m_eventNodes.PushBack(node); }
    const Array<BlendNode*>& EventNodes() const { return m_eventNodes; }

    // The running event instances (fired copies of clip events), the handles
    // started this tick and those to stop; nodes add to them as they fire
    // and flush their events.
    AnimEventInstanceTable& EventInstances() { return m_eventInstances; }
    Array<AnimEventHandle>& NewEventInstances() { return m_newEventInstances; }
    Array<AnimEventHandle>& EventInstancesToStop() { return m_eventInstancesToStop; }
    // What the weight claims hand to the blend: a sample per clip or pose,
    // a root-motion request per clip that moves the root.
    Array<BlendLayerSample>& SampleRequests() { return m_sampleRequests; }
    Array<RootMotionSample>& RootMotionRequests() { return m_rootMotionRequests; }
    // The bind pose's share of each joint, and what the procedural nodes
    // claimed (one per rig joint, padded to 4).
    float* BindPoseWeights() { return m_bindPoseWeights.Data(); }
    float* ProceduralWeights() { return m_proceduralWeights.Data(); }
    // The procedural nodes still to apply, in their apply order.
    const Array<BlendNode_Procedural*>& ProceduralNodes() const { return m_proceduralNodes; }
    // The component's end of tick: the active nodes, event nodes, sample
    // and root-motion requests are emptied (their buffers stay).
    void ResetTickLists();

    // ---- The composition.

    // The stack's evaluation is done (dt: its seconds; dispatcher: the
    // world's, or null to run at once): with a pose source its clip nodes
    // are mirrored as snapshots (snapshots without a source are cleared),
    // then PrepareCompose. Main thread.
    void BeginCompose(float dt, TaskDispatcher* dispatcher);
    // The current level takes the requested one, the owner's transform is
    // copied and the composition is submitted (or run with the blend at
    // once). Main thread.
    void PrepareCompose(TaskDispatcher* dispatcher);
    // The weight claims of the active nodes in order: clip and pose nodes
    // share each joint's weight (kAP_Breathe nodes scaled so that their
    // total reaches 1 when below), procedural nodes claim theirs and join
    // the apply order, and what no node took goes to the bind pose. Worker.
    void ComposeWeights();
    // Marks the occluded deferred-phase nodes, prepares the samples, fires
    // the events and submits the blend. Main thread.
    void AfterCompose(TaskDispatcher* dispatcher);
    // The clip samples into the pose's local transforms (the current
    // level's joints) with the bind pose's share, the channel values, the
    // root motion; then the procedural nodes. Worker.
    void BlendPose();
    // Asks each sample's clip for its data range at the sample's time.
    void PrepareSamples();
    // While events are enabled: the event nodes in order start the events
    // of their clips on joints no earlier node covered, until one covers
    // every base joint.
    void FireAnimEvents();
    // Applies the queued procedural nodes in order and empties the queue;
    // true when there was any.
    bool ApplyProceduralNodes();
    // The composition record: active nodes taken while some base joint
    // still had weight left, and the largest bind-pose weight.
    uint32_t ReachedCount() const { return m_reachedCount; }
    float LargestBindPoseWeight() const { return m_largestBindPoseWeight; }

    // Root motion of the last blend: this tick's delta, the root at the
    // clips' current times (what the component's cached root follows), and
    // which of translation and rotation the delta carries
    // (kRootMotionTurns, kRootMotionMoves); identity and 0 without any.
    const RootMotionTransform& RootMotionDelta() const { return m_rootDelta; }
    const RootMotionTransform& AccumulatedRootMotion() const { return m_rootAccumulated; }
    uint8_t RootMotionResultFlags() const { return m_rootMotionFlags; }

    // ---- Event instances (main thread, end of tick).

    // Starts the new instances, updates every live one (dt seconds) and
    // stops and deletes those that answered false or were asked to stop;
    // each freed slot's next tenant gets a new serial.
    void TickEventInstances(Entity* entity, float dt);
    // Stops and deletes every live instance and empties both lists.
    void StopAllEventInstances();

    // ---- Pose source (main thread).

    // The skeleton whose clip nodes this one mirrors (null: none), the clip
    // remap table from its clips to this rig's, and the fade-in seconds.
    void SetPoseSource(Skeleton* source) { m_poseSource = source; }
    Skeleton* GetPoseSource() const { return m_poseSource; }
    void SetPoseSourceRemap(const RsRef<AnimMap>& remap) { m_poseSourceRemap = remap; }
    const RsRef<AnimMap>& PoseSourceRemap() const { return m_poseSourceRemap; }
    void SetPoseSourceBlendTime(float seconds) { m_poseSourceBlendTime = seconds; }
    float PoseSourceBlendTime() const { return m_poseSourceBlendTime; }
    // Mirrors source's active clip nodes as snapshots fading in over
    // blendTime seconds and merges them into this tick's lists; without a
    // source the snapshots are cleared.
    void UpdatePoseSource(Skeleton* source, const AnimMap* remap, float dt, float blendTime);
    // Unbinds and deletes the snapshots; the fade starts again.
    void ClearSnapshots();
    const Array<BlendNode*>& Snapshots() const { return m_snapshots; }
    float SnapshotProgress() const { return m_snapshotProgress; }
    // Merges merged (descending priority) into list (descending priority);
    // a merged node goes before list's nodes of its priority.
    static void MergeByPriority(Array<BlendNode*>& list, const Array<BlendNode*>& merged, Array<BlendNode*>& scratch);

    // ---- Skinning (presentation; see the threading note above).

    // A block of count skinning matrices of the current pose from the
    // caller's frame memory (the count clamped to the rig's joints). The
    // same key pair as the last request answers its first block of at least
    // count matrices; another key pair drops the cached blocks. With a
    // dispatcher the block's job is submitted and the block is valid once it
    // has run; without, the matrices are computed at once and the block
    // does not join the cache. Null when the allocator is full or the
    // skeleton is empty.
    SkinningBlockHeader* GetSkinningMatrices(uint32_t key1, uint32_t key2, uint32_t count,
                                             SkinningFrameAllocator& allocator, TaskDispatcher* dispatcher);
    // Computes block's matrices and bounds from the pose.
    void BuildSkinningBlock(SkinningBlockHeader& block);
    uint32_t CachedSkinningBlocks() const { return m_skinningJobs.Count(); }
    // The simulated chains the skinning lays over the pose (null, 0: none):
    // the simulation component sets them when its node attaches and after
    // each change of its chain list, and clears them when it detaches. The
    // records stay the component's; set on the main thread, never while a
    // skinning job runs.
    void SetSimulationChains(const SimulationChain* chains, uint32_t count) {
        m_simulationChains = count > 0 ? chains : nullptr;
        m_simulationChainCount = chains != nullptr ? count : 0;
    }
    const SimulationChain* SimulationChains() const { return m_simulationChains; }
    uint32_t SimulationChainCount() const { return m_simulationChainCount; }

private:
    // Holds the rig locked; declared before the pose, so the pose goes
    // first.
    struct RigHold {
        RsRef<Rig> ref;
        bool locked = false;
        ~RigHold();
    };

    void Init();
    static void ComposeTask(Skeleton* skeleton, TaskDispatcher::ThreadTask* task);
    static void AfterComposeTask(Skeleton* skeleton, TaskDispatcher* dispatcher, TaskDispatcher::ThreadTask* task);
    static void BlendTask(Skeleton* skeleton, TaskDispatcher::ThreadTask* task);
    bool IsGameWorldSkeleton() const;
    JointSocket* FindSocket(int32_t joint);
    void DeleteExtraSkinningJobs();

    RigHold m_rigRef;
    const Rig* m_rig = nullptr;
    Entity* m_owner = nullptr;
    CoTransform* m_ownerTransformComponent = nullptr;
    Transform m_ownerTransform{vec3(), quat::Identity()};
    RootMotionTransform m_rootDelta;
    RootMotionTransform m_rootAccumulated;
    SkeletonPose m_pose;
    Array<float> m_channelValues;
    uint8_t m_eventsEnabled = 1;
    uint8_t m_requestedLevel = 0;
    uint8_t m_detailLevel = 0;
    uint8_t m_rootMotionFlags = 0;
    uint8_t m_channelLevel = 0;
    const ClosestHitRayQuery* m_rayQuery = nullptr;

    Skeleton* m_poseSource = nullptr;
    RsRef<AnimMap> m_poseSourceRemap;
    float m_poseSourceBlendTime = 0.0f;
    Array<BlendNode*> m_snapshots;
    Array<BlendNode*> m_snapshotScratch;
    float m_snapshotRate = -1.0f;
    float m_snapshotProgress = 0.0f;

    float m_breatheWeight = 0.0f;
    Array<BlendNode*> m_activeNodes;
    Array<BlendNode*> m_eventNodes;
    Array<BlendNode_Procedural*> m_proceduralNodes;
    Array<BlendLayerSample> m_sampleRequests;
    Array<RootMotionSample> m_rootMotionRequests;
    Array<JointSocket> m_sockets;
    Array<float> m_proceduralWeights;
    Array<float> m_bindPoseWeights;
    float m_largestBindPoseWeight = 0.0f;

    AnimEventInstanceTable m_eventInstances;
    AnimEventHandle m_newHandleRoom[kInlineHandles];
    AnimEventHandle m_stopHandleRoom[kInlineHandles];
    Array<AnimEventHandle> m_newEventInstances;
    Array<AnimEventHandle> m_eventInstancesToStop;

    // The composition record beyond the lists above.
    uint32_t m_reachedCount = 0;
    // remaining[] of the claims: one per joint of the current level and the
    // end marker.
    Array<float> m_remaining;

    TaskInstance<Skeleton> m_composeTask;
    TaskInstance<Skeleton> m_blendTask;
    SkinningMatricesJob m_skinningJob;
    const SimulationChain* m_simulationChains = nullptr;
    uint32_t m_simulationChainCount = 0;
    uint32_t m_skinningKey1 = 0xFFFFFFFFu;
    uint32_t m_skinningKey2 = 0xFFFFFFFFu;
    SkinningMatricesJob* m_skinningJobRoom[kInlineSkinningJobs] = {};
    Array<SkinningMatricesJob*> m_skinningJobs;
};

}  // namespace Yx
