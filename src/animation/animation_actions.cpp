/*
 * Plays clips and recovers characters from ragdolls by putting nodes on the owner's root blend
 * stack. The stack owns a node once AddNode accepts it; the actions keep only a raw pointer, which
 * the delete listener clears, and which must be unhooked before the action goes away. The recovery
 * actions split their work into child actions: a sleep covers the powered phase while OnTick
 * watches the ragdoll, and what follows removes the ragdoll and lets the clip run. What they need
 * to know about the character comes through one process-wide services pointer, read afresh at each
 * use.
 */
#include "animation/animation_actions.h"

#include "animation/blend_node_blend.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_pose.h"
#include "animation/blend_stack.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/pose_matcher.h"
#include "animation/rig.h"
#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "core/seam_registry.h"
#include "core/transform.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(PlayAnimAction, Action)
YX_RTTI_DEFINE(PowerToBestPoseAction, Action)
YX_RTTI_DEFINE(PowerToBestPoseAction::TransitionToAnimSubAction, Action)
YX_RTTI_DEFINE(GetUpAction, PowerToBestPoseAction)
YX_RTTI_DEFINE(PowerToPoseAction, Action)
YX_RTTI_DEFINE(LandedAction, Action)

PlayAnimAction::PlayAnimAction() : m_done(true) {}

// The -1 seconds switch the time limit off, since TimeAndDoneStatus counts down only from zero or
// more.
PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip) : PlayAnimAction(clip, 1, -1.0f) {}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount)
    : PlayAnimAction(clip, loopCount, -1.0f) {}

// A loop count of -1 makes OnLoop go on without counting, so the timer is what normally ends this
// play.
PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, float seconds) : PlayAnimAction(clip, -1, seconds) {}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount, float seconds)
    : m_clip(clip), m_rootJoint(BlendNode_Control::RootJointName()), m_loopCount(loopCount), m_playTime(seconds), m_timeLeft(seconds) {
    // The clip is requested when the action is built, which gives it time to load before
    // OnActivate needs it.
    if (m_clip.IsValid())
        m_clip.Preload(kPreloadPriority);
}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount, float seconds, bool holdLastFrame)
    : PlayAnimAction(clip, loopCount, seconds) {
    m_keepAlive = holdLastFrame;
}

// The stack may keep the node longer than this action lives, so its listeners must not go on
// pointing here.
PlayAnimAction::~PlayAnimAction() { DetachFromNode(); }

// Configures the node completely before AddNode, and stores it in m_node only after the stack has
// accepted it. The rest of the class can therefore take a non-null m_node as a node that is on the
// stack.
void PlayAnimAction::OnActivate() {
    if (!m_clip.IsValid())
        return;
    Entity* entity = GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr;
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return;
    // Counts of 2 or more and -1 loop; a count of 1 or 0 plays straight through.
    const bool looping = m_loopCount > 1 || m_loopCount == -1;
    const AnimResource* resource = m_clip.Get();
    // A clip of no length has no frame to show: it is done without a node
    // (its node would end at the next skeleton pass, a tick late).
    if (resource != nullptr && !looping && !(resource->Duration() > 0.0f)) {
        // The next TimeAndDoneStatus turns this flag into Succeeded. The negated comparison above
        // also catches a duration that is not a number.
        m_done = true;
        return;
    }
    // A clip with loop windows repeats by holding in its window, so the node's whole-clip looping
    // stays off for it and the window is activated below instead.
    const bool windows = resource != nullptr && !resource->LoopWindows().IsEmpty();
    auto* node = new BlendNode_Control(m_clip, looping && !windows, m_rootJoint, m_nodeFlags);
    // Only the translation scale is this action's to set; the rotation scale is read back from the
    // node so that the call leaves it unchanged.
    node->SetRootMotionScales(m_rootTranslationScale, node->RotationScale());
    node->SetSpeed(m_speed);
    node->SetPlayPosition(m_startTime);
    node->SetDeleteListener(this);
    node->SetCompleteListener(this);
    node->SetLoopListener(this);
    if (windows && looping)
        node->SetLoopWindowActive(true);
    node->SetKeepAliveAfterEnd(m_keepAlive);
    // A refused node still belongs to this action and has to be deleted here.
    if (!stack->AddNode(node, m_priority, m_blendIn, m_blendOut)) {
        delete node;
        return;
    }
    m_node = node;
    if (m_forcePoseUpdate)
        skeleton->ForcePoseUpdate(false);
}

// Checks the time limit before the done flag, so a running limit can end a clip that is still
// playing. With 0.05 s left and ticks of 0.03 s, the first tick leaves 0.02 and goes on, and the
// second reaches -0.01 and succeeds. A limit of 0 succeeds on the first tick.
Action::Status PlayAnimAction::TimeAndDoneStatus(float dt) {
    if (m_timeLeft >= 0.0f) {
        m_timeLeft -= dt;
        if (m_timeLeft <= 0.0f)
            return Succeeded;
    }
    return m_done ? Succeeded : InProgress;
}

Action::Status PlayAnimAction::OnTick(float dt) { return TimeAndDoneStatus(dt); }

// Cuts the callbacks in one place and leaves the node on the stack. Calling it again is harmless
// because m_node is null by then.
void PlayAnimAction::DetachFromNode() {
    if (m_node == nullptr)
        return;
    m_node->SetDeleteListener(nullptr);
    m_node->SetCompleteListener(nullptr);
    m_node->SetLoopListener(nullptr);
    m_node = nullptr;
}

// Serves both deletion and, through OnNodeComplete, the end of the clip. A node kept alive on its
// last frame is thus let go of here while it stays on the stack, and OnDeactivate will not fade it
// out.
bool PlayAnimAction::OnNodeDelete(BlendNode*) {
    Succeed();
    DetachFromNode();
    m_loopCount = 0;
    m_done = true;
    return true;
}

void PlayAnimAction::OnNodeComplete(BlendNode* node) { OnNodeDelete(node); }

// Called at the end of a pass; true asks for another one. With a count of 3, the first call sees 3
// and leaves 2, the second sees 2 and leaves 1, and the third sees 1 and ends the play, so the
// clip has run three times. The node is detached before false is returned, so its later completion
// does not come back here.
bool PlayAnimAction::OnLoop(BlendNode_Control*, float, bool) {
    if (m_loopCount == -1)
        return true;
    if (m_loopCount-- > 1)
        return true;
    Succeed();
    DetachFromNode();
    m_done = true;
    return false;
}

// m_node is still set only when the action ends before its clip does, by an abort or the time
// limit; then the node fades out. The fade has to come before DetachFromNode, which forgets the
// pointer.
void PlayAnimAction::OnDeactivate() {
    if (m_node != nullptr) {
        Entity* entity = GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr;
        CoSkeleton* skeleton = CoSkeleton::Of(entity);
        BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
        if (stack != nullptr)
            stack->FadeOutNode(m_node, m_blendOut);
    }
    DetachFromNode();
    m_loopCount = 0;
    m_done = true;
}

// ---- The pose recovery.

namespace {

// Not owned: whoever installs the services must keep them alive until they are replaced. Null
// selects the fallback in GetPoseRecoveryServices.
const PoseRecoveryServices* g_poseRecoveryServices = nullptr;

PoseMatcher* NewPoseMatcher(uint8_t root, uint8_t shoulder, uint8_t spineTop, const vec3& up) {
    return new PoseMatcher(root, shoulder, spineTop, up);
}

// Never null, because SetMatcherFactory puts the default back when given null; OnActivate calls it
// unchecked.
PowerToBestPoseAction::MatcherFactory g_matcherFactory = &NewPoseMatcher;

Entity* EntityOf(const Action& action) {
    return action.GetOwner() != nullptr ? action.GetOwner()->GetEntity() : nullptr;
}

BlendStack* RootStackOf(Entity* entity) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    return skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
}

Skeleton* RootSkeletonOf(Entity* entity) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    return skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
}

// Layer 7 fades out over 0.1 s, when the stack has that layer.
void FadeRecoveryLayer(Entity* entity) {
    BlendStack* stack = RootStackOf(entity);
    // Layers are numbered from 0, so layer 7 needs a count of at least 8.
    if (stack == nullptr || stack->LayerCount() < uint32_t(PowerToBestPoseAction::kLayer) + 1)
        return;
    if (BlendLayer* layer = stack->GetLayer(PowerToBestPoseAction::kLayer))
        layer->FadeOutAll(PlayAnimAction::kDefaultBlend);
}

// A component that is already destroyed counts as no ragdoll even if the entity still lists it.
// OnTick and the hand-over rely on this to see the ragdoll as gone.
CoRagdoll* RagdollOf(Entity* entity) {
    auto* ragdoll = entity != nullptr ? entity->GetComponent<CoRagdoll>() : nullptr;
    return ragdoll != nullptr && !ragdoll->IsDestroyed() ? ragdoll : nullptr;
}

// Narrows a joint index to the matcher's 8 bits. A joint that is not found, or whose index would
// reach the kMissingJoint marker, becomes kMissingJoint instead of wrapping round to another
// joint.
uint8_t JointIndex(const Rig& rig, const Name& name) {
    const int32_t joint = rig.FindJoint(name);
    return joint >= 0 && joint < int32_t(PoseMatcher::kMissingJoint) ? uint8_t(joint) : PoseMatcher::kMissingJoint;
}

// The clip's first frame over the rig's reference pose, in model space.
bool ClipModelPose(const AnimResource& clip, const Rig& rig, Array<JointTransform>& out) {
    const int32_t joints = rig.JointCount();
    out.Clear();
    // Starting from the bind pose gives joints without a track in the clip a usable transform.
    for (int32_t j = 0; j < joints; ++j)
        out.PushBack(JointTransform::FromRigid(rig.GetJointLocalBindTransform(j)));
    const SkeletalAnimation* animation = clip.GetAnimation();
    const uint32_t tracks = clip.JointTrackCount();
    if (animation != nullptr && tracks > 0) {
        Array<JointTransform> sampled;
        sampled.Resize(tracks);
        animation->SamplePose(sampled.Data(), int(tracks), 0.0f, int(tracks));
        // Samples come in track order and the table gives each track's joint: with entries 0 and
        // 4, sampled[1] goes to out[4]. Entries beyond the rig's joints are skipped, which keeps
        // the write inside the array.
        const uint8_t* table = clip.JointTrackTable();
        for (uint32_t t = 0; t < tracks; ++t)
            if (int32_t(table[t]) < joints)
                out[table[t]] = sampled[t];
    }
    // Converts local to model space in place. Going upward by index works because a parent with a
    // lower index is already in model space when its child is composed with it.
    for (int32_t j = 0; j < joints; ++j) {
        const int32_t parent = rig.Parent(j);
        if (parent >= 0 && parent < j)
            out[uint32_t(j)] = JointTransform::ComposeWithParent(out[uint32_t(j)], out[uint32_t(parent)]);
    }
    return joints > 0;
}

}  // namespace

// The fallback object lives for the whole program, so callers always get a valid reference and
// need no null check.
const PoseRecoveryServices& GetPoseRecoveryServices() {
    static const PoseRecoveryServices least;
    return g_poseRecoveryServices != nullptr ? *g_poseRecoveryServices : least;
}

// Handing back the previous pointer lets a caller restore it later; null is a valid value in both
// directions.
const PoseRecoveryServices* SetPoseRecoveryServices(const PoseRecoveryServices* services) {
    const PoseRecoveryServices* previous = g_poseRecoveryServices;
    g_poseRecoveryServices = services;
    return previous;
}
YX_SEAM("SetPoseRecoveryServices", "animation", g_poseRecoveryServices != nullptr);

bool RemoveCoRagdoll(Entity& entity) {
    CoRagdoll* ragdoll = RagdollOf(&entity);
    if (ragdoll == nullptr)
        return false;
    Component::Destroy(ragdoll);
    return true;
}

// ---- PowerToBestPoseAction.

PowerToBestPoseAction::PowerToBestPoseAction() = default;

PowerToBestPoseAction::PowerToBestPoseAction(const Array<RsRef<AnimResource>>& candidates) {
    for (const RsRef<AnimResource>& clip : candidates)
        m_candidates.PushBack(clip);
}

// The matcher is owned here, the blend node is not: it only loses its link to this action.
PowerToBestPoseAction::~PowerToBestPoseAction() {
    delete m_matcher;
    if (m_node != nullptr)
        m_node->SetDeleteListener(nullptr);
}

PowerToBestPoseAction::MatcherFactory PowerToBestPoseAction::SetMatcherFactory(MatcherFactory factory) {
    const MatcherFactory previous = g_matcherFactory;
    g_matcherFactory = factory != nullptr ? factory : &NewPoseMatcher;
    return previous;
}

Entity* PowerToBestPoseAction::OwnerEntity() const { return EntityOf(*this); }

void PowerToBestPoseAction::GetMatchJoints(Name& root, Name& shoulder, Name& spineTop) {
    root = BlendNode_Control::RootJointName();
    shoulder = Name::Intern("Rt_Shoulder");
    spineTop = Name::Intern("SpineTop");
}

bool PowerToBestPoseAction::GetCandidateAnims(Array<RsRef<AnimResource>>& out) {
    for (const RsRef<AnimResource>& clip : m_candidates)
        out.PushBack(clip);
    return !m_candidates.IsEmpty();
}

// Sets up the match phase and queues the children: a sleep for the match time, then the
// transition. Without a ragdoll, candidates, a stack or a rig there is no sleep, and the
// transition follows directly and finds no node to play.
void PowerToBestPoseAction::OnActivate() {
    Entity* entity = OwnerEntity();
    CoRagdoll* ragdoll = RagdollOf(entity);
    Array<RsRef<AnimResource>> candidates;
    BlendStack* stack = RootStackOf(entity);
    Skeleton* skeleton = RootSkeletonOf(entity);
    if (ragdoll != nullptr && GetCandidateAnims(candidates) && stack != nullptr && skeleton != nullptr &&
        skeleton->GetRig() != nullptr) {
        ragdoll->SetPowered(true);
        auto* blend = new BlendNode_Blend();
        blend->SetDeleteListener(this);
        // Children are added in candidate order, so one index names the same clip in the candidate
        // list, the blend node and the matcher.
        for (const RsRef<AnimResource>& clip : candidates) {
            auto* child = new BlendNode_Control(clip, false);
            child->SetSpeed(0.0f);  // paused
            child->SetKeepAliveAfterEnd(true);
            blend->AddChild(child, 0.0f);
        }
        // Exactly one child carries weight; this must agree with m_best, which OnTick uses to find
        // the child to switch off.
        blend->SetChildWeight(0, 1.0f);
        m_best = 0;
        if (stack->AddNode(blend, kLayer, 0.0f, kBlendOut)) {
            m_node = blend;
            Name root;
            Name shoulder;
            Name spineTop;
            GetMatchJoints(root, shoulder, spineTop);
            const Rig& rig = *skeleton->GetRig();
            // An earlier activation may have left a matcher behind.
            delete m_matcher;
            m_matcher = g_matcherFactory(JointIndex(rig, root), JointIndex(rig, shoulder), JointIndex(rig, spineTop),
                                         vec3(0.0f, 1.0f, 0.0f));
            Array<JointTransform> pose;
            // A clip that gives no pose still adds an empty candidate. Leaving it out would shift
            // the later indices, and FindBest would then point at the wrong child.
            for (const RsRef<AnimResource>& clip : candidates) {
                const AnimResource* resource = clip.Get();
                if (resource != nullptr && ClipModelPose(*resource, rig, pose))
                    m_matcher->AddCandidate(pose.Data(), pose.Count());
                else
                    m_matcher->AddCandidate(nullptr, 0);
            }
            AddChild(new SleepAction(kMatchSeconds));
        } else {
            delete blend;
        }
    } else {
        FadeRecoveryLayer(entity);
    }
    // The facing is held even when no match phase starts; OnDeactivate releases it through
    // ReleaseHold.
    if (entity != nullptr)
        GetPoseRecoveryServices().HoldFacing(*entity, m_facingSlot);
    AddChild(new TransitionToAnimSubAction(this));
}

// Re-evaluates the best candidate while the ragdoll moves. Once the transition has removed the
// ragdoll the early return applies, so the clip being played out is not swapped for another.
Action::Status PowerToBestPoseAction::OnTick(float) {
    Entity* entity = OwnerEntity();
    Skeleton* skeleton = RootSkeletonOf(entity);
    if (m_node == nullptr || m_matcher == nullptr || RagdollOf(entity) == nullptr || skeleton == nullptr)
        return InProgress;
    SkeletonPose& pose = skeleton->GetPose();
    // The matcher compares model-space transforms, which have to be brought up to date before they
    // are read.
    pose.UpdateModelTransforms();
    const int32_t best = m_matcher->FindBest(pose.ModelTransforms(), uint32_t(skeleton->LevelJointCount()));
    if (best < 0 || best == m_best || uint32_t(best) >= m_node->ChildCount())
        return InProgress;
    // Moves the whole weight across: going from candidate 0 to 1 sets child 0 to 0 and child 1 to
    // 1, with no cross-fade.
    m_node->SetChildWeight(uint32_t(m_best), 0.0f);
    m_node->SetChildWeight(uint32_t(best), 1.0f);
    m_best = best;
    return InProgress;
}

bool PowerToBestPoseAction::OnNodeDelete(BlendNode*) {
    m_node = nullptr;
    return true;
}

// The slot is reset here as well, so it reads as free even when there is no entity to release it
// on.
void PowerToBestPoseAction::ReleaseHold() {
    if (Entity* entity = OwnerEntity())
        GetPoseRecoveryServices().ReleaseFacing(*entity, m_facingSlot);
    m_facingSlot = -1;
}

// Also runs when the action is aborted mid-match, so the ragdoll may still be there and must lose
// its power. The listener is cleared and the pointer copied before StopNode, so that stopping the
// node does not call back into this action.
void PowerToBestPoseAction::OnDeactivate() {
    Entity* entity = OwnerEntity();
    if (m_node != nullptr) {
        BlendNode* node = m_node;
        m_node->SetDeleteListener(nullptr);
        m_node = nullptr;
        if (BlendStack* stack = RootStackOf(entity))
            stack->StopNode(node);
    }
    if (CoRagdoll* ragdoll = RagdollOf(entity))
        ragdoll->SetPowered(false);
    if (entity != nullptr)
        GetPoseRecoveryServices().ForceOnGround(*entity);
    ReleaseHold();
}

void PowerToBestPoseAction::TransitionToAnimSubAction::OnActivate() {
    Entity* entity = EntityOf(*this);
    if (entity != nullptr && RemoveCoRagdoll(*entity))
        if (BlendStack* stack = RootStackOf(entity)) {
            // A snapshot of the ragdoll's last pose smooths the hand-over.
            auto* snapshot = new BlendNode_Pose();
            // The snapshot starts at full strength without a blend-in and then fades over
            // kSnapshotFade, while the chosen clip starts moving on the lower layer.
            if (stack->AddNode(snapshot, kSnapshotLayer, 0.0f, kBlendOut))
                stack->FadeOutNode(snapshot, kSnapshotFade);
            else
                delete snapshot;
        }
    BlendNode_Blend* blend = m_parent != nullptr ? m_parent->GetNode() : nullptr;
    if (blend == nullptr || m_parent->BestIndex() < 0 || uint32_t(m_parent->BestIndex()) >= blend->ChildCount())
        return;
    BlendNode* best = blend->GetChild(uint32_t(m_parent->BestIndex()));
    // The kind has to be checked before the static_cast below, which checks nothing itself.
    if (best == nullptr || best->Kind() != BlendNode::kKind_Clip)
        return;
    auto* clip = static_cast<BlendNode_Control*>(best);
    // The clip has been paused so far. Setting it running and sleeping for its duration keeps the
    // parent action alive until the get-up has played.
    clip->SetSpeed(1.0f);
    m_duration = clip->Duration();
    AddChild(new SleepAction(m_duration));
}

// ---- GetUpAction.

void GetUpAction::GetMatchJoints(Name& root, Name& shoulder, Name& spineTop) {
    const Entity* entity = OwnerEntity();
    // The default names overwrite all three outputs, so nothing a failed query may have written is
    // left in them.
    if (entity == nullptr || !GetPoseRecoveryServices().MatchJoints(*entity, root, shoulder, spineTop))
        PowerToBestPoseAction::GetMatchJoints(root, shoulder, spineTop);
}

// Needs both clips: if either is missing, out stays untouched and the base activation only fades
// the recovery layer.
bool GetUpAction::GetCandidateAnims(Array<RsRef<AnimResource>>& out) {
    const Entity* entity = OwnerEntity();
    RsRef<AnimResource> back;
    RsRef<AnimResource> belly;
    if (entity == nullptr || !GetPoseRecoveryServices().GetUpClips(*entity, back, belly) || !back.IsValid() ||
        !belly.IsValid())
        return false;
    out.PushBack(back);
    out.PushBack(belly);
    return true;
}

void GetUpAction::OnActivate() {
    Entity* entity = OwnerEntity();
    PoseRecoveryServices::Body body;
    const bool character = entity != nullptr && GetPoseRecoveryServices().ReadBody(*entity, body);
    const bool ragdolling = entity != nullptr && RTTIObject::IsA(RagdollOf(entity), CoRagdollCharacter::StaticType());
    // Being in the air counts only after more than kLongFall: a fall of 5 s starts the recovery,
    // one of 3 s does not. A character ragdoll qualifies whatever the body reports, or if there is
    // no body to read.
    if (ragdolling || (character && (body.knockedDown || (body.falling && body.timeInAir > kLongFall)))) {
        PowerToBestPoseAction::OnActivate();
        return;
    }
    m_skipped = true;
}

// A skipped activation took no facing slot and added no node, so the base clean-up, which also
// forces the character onto the ground, must not run.
void GetUpAction::OnDeactivate() {
    if (!m_skipped)
        PowerToBestPoseAction::OnDeactivate();
}

// ---- PowerToPoseAction.

PowerToPoseAction::~PowerToPoseAction() { Detach(); }

Entity* PowerToPoseAction::OwnerEntity() const { return EntityOf(*this); }

void PowerToPoseAction::Detach() {
    if (m_node != nullptr)
        m_node->SetDeleteListener(nullptr);
    m_node = nullptr;
}

// Needs a locomotion as well as a ragdoll, a pose and a stack; otherwise it only fades the
// recovery layer. The facing is held in both cases.
void PowerToPoseAction::OnActivate() {
    Entity* entity = OwnerEntity();
    CoRagdoll* ragdoll = RagdollOf(entity);
    BlendStack* stack = RootStackOf(entity);
    if (ragdoll != nullptr && entity != nullptr && GetPoseRecoveryServices().HasLocomotion(*entity) &&
        m_pose.IsValid() && stack != nullptr) {
        ragdoll->SetPowered(true);
        auto* node = new BlendNode_Control(m_pose, m_playMode == 2);
        node->SetDeleteListener(this);
        if (m_playMode != 1 && m_playMode != 2)
            node->SetSpeed(0.0f);  // paused
        if (stack->AddNode(node, kLayer, 0.0f, kBlendOut)) {
            m_node = node;
            // Only the looping mode adds the extra time: a power time of 0.1 with an extra time of
            // 0.4 sleeps for 0.5 s.
            AddChild(new SleepAction(m_powerTime + (m_playMode == 2 ? m_extraTime : 0.0f)));
        } else {
            delete node;
        }
    } else {
        FadeRecoveryLayer(entity);
    }
    if (entity != nullptr)
        GetPoseRecoveryServices().HoldFacing(*entity, m_facingSlot);
}

Action::Status PowerToPoseAction::OnTick(float) {
    // Only a running sleep is cut short, and only while a character ragdoll exists. The sleep that
    // OnThink adds to play the clip out comes after the ragdoll's removal, so ground contact does
    // not end it.
    const Action* child = FirstChild();
    auto* ragdoll = RTTICast<CoRagdollCharacter>(RagdollOf(OwnerEntity()));
    // The body touching the ground ends the power phase.
    if (child != nullptr && child->IsA(SleepAction::StaticType()) && ragdoll != nullptr && ragdoll->HasGroundContact())
        AbortChildren();
    return InProgress;
}

// Does the hand-over on its first pass and ends on the next. Detach at the bottom clears m_node,
// which makes the following call return Succeeded; in between, end mode 1 may have added a sleep
// for the clip's length. The fade and the duration both need the node, so Detach has to stay last.
Action::Status PowerToPoseAction::OnThink(float) {
    if (m_node == nullptr)
        return Succeeded;
    Entity* entity = OwnerEntity();
    m_node->SetSpeed(1.0f);
    if (m_endMode != 2 && entity != nullptr)
        RemoveCoRagdoll(*entity);
    if (m_endMode == 0 || m_endMode == 2) {
        if (BlendStack* stack = RootStackOf(entity))
            stack->FadeOutNode(m_node, kEndFade);
    } else if (m_endMode == 1 && m_playMode != 2) {
        AddChild(new SleepAction(m_node->Duration()));
    }
    Detach();
    return InProgress;
}

// With the pointer gone, the next OnThink succeeds without a hand-over.
bool PowerToPoseAction::OnNodeDelete(BlendNode*) {
    m_node = nullptr;
    return true;
}

// End mode 2 leaves the ragdoll in place, so its power has to be switched off here.
void PowerToPoseAction::OnDeactivate() {
    Entity* entity = OwnerEntity();
    if (CoRagdoll* ragdoll = RagdollOf(entity))
        ragdoll->SetPowered(false);
    if (entity != nullptr) {
        GetPoseRecoveryServices().ForceOnGround(*entity);
        GetPoseRecoveryServices().ReleaseFacing(*entity, m_facingSlot);
    }
    m_facingSlot = -1;
}

// ---- LandedAction.

Action::Status LandedAction::OnTick(float) {
    Entity* entity = EntityOf(*this);
    auto* ragdoll = RTTICast<CoRagdollCharacter>(entity != nullptr ? RagdollOf(entity) : nullptr);
    // A ragdoll at rest settles the question before the character's body is asked.
    if (ragdoll != nullptr && ragdoll->IsAtRest())
        return Succeeded;
    PoseRecoveryServices::Body body;
    // With no body to read there is nothing to wait for, so the action ends instead of waiting for
    // ever.
    if (entity == nullptr || !GetPoseRecoveryServices().ReadBody(*entity, body))
        return Succeeded;
    // While a ragdoll is still moving, the body's ground and speed values are not consulted.
    if (ragdoll != nullptr)
        return InProgress;
    if (m_requireSupport && body.supported)
        return Succeeded;
    // A knocked-down character goes on to the speed test even when it is not reported as on the
    // ground.
    if (!body.onGround && !body.knockedDown)
        return InProgress;
    // This is the squared horizontal speed, without a square root; vertical motion is ignored.
    // Velocities of 0.08 in x and 0.05 in z give 0.0064 + 0.0025 = 0.0089, which is below the
    // limit of about 0.01, so the character counts as stopped.
    const float speed = body.velocity.x * body.velocity.x + body.velocity.z * body.velocity.z;
    return speed < kStoppedSpeedSquared ? Succeeded : InProgress;
}

}  // namespace Yx
