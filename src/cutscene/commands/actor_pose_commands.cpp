/*
 * Carries out the cutscene commands that act on an actor's body: playing a clip, attaching and
 * detaching, taking away control or physics, fading and looking. A command finds its actor by name
 * in Start; those that act over time hold an EntityRef and ask it for the entity again at each
 * use. Clip playback has the longest path: OnLoad works out length and root motion, Start adds a
 * node that reports its deletion back, Update eases it out, and End puts the actor where the
 * motion leads. Attaching and detaching run as actions on the actor's queue. Destructors take back
 * the clip node, the attachment and the look request.
 */
#include "cutscene/commands/actor_pose_commands.h"

#include <cmath>
#include <limits>

#include "animation/animation_priority.h"
#include "animation/blend_node_blend.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_pose.h"
#include "animation/blend_stack.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "core/euler.h"
#include "core/math_util.h"
#include "core/transform.h"
#include "cutscene/commands/cutscene_resources.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "game/ai/co_action_queue.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "render/scene/co_render_mesh.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

YX_RTTI_DEFINE(CcActorPlayAnim, CutsceneCommand)
YX_RTTI_DEFINE(CcActorAttachToJoint, CutsceneCommand)
YX_RTTI_DEFINE(CcActorDetachFromJoint, CutsceneCommand)
YX_RTTI_DEFINE(CcActorDisableController, CutsceneCommand)
YX_RTTI_DEFINE(CcActorDisablePhysics, CutsceneCommand)
YX_RTTI_DEFINE(CcActorFade, CutsceneCommand)
YX_RTTI_DEFINE(CcActorLookAt, CutsceneCommand)
YX_RTTI_DEFINE(AttachAction, Action)
YX_RTTI_DEFINE(DetachAction, Action)

namespace pose_commands {

// Type strings shared by the declarations below: a kind, the C++ type and, in some, a default
// value.
constexpr const char* kPoseActorType = "ControllingActor:Name";
constexpr const char* kPoseFlag = "Boolean:bool:false";
// Authored lengths and eases are in frames, while clip times and dt are in seconds; this converts
// between them, so 15 frames are 0.5 s.
constexpr float kPoseFramesPerSecond = 30.0f;
constexpr float kMinSpeed = 0.00001f;
constexpr float kBlendOutSeconds = 0.1f;
// Ticks the joint chains ignore the root while a clip takes over, and after
// the actor is put where the clip ends.
constexpr int32_t kStartSettleTicks = 3;
constexpr int32_t kEndSettleTicks = 2;

// Gives null when the cutscene has no such actor, so callers test the result before using it.
Entity* FindPoseActor(const Name& actor) { return CutsceneHelpers::Instance().FindActor(actor); }

// A frame count read from data: what is not a number, or below 0, is none.
float PoseFrames(float frames) { return std::isfinite(frames) && frames > 0.0f ? frames : 0.0f; }

// The clip's root motion between two of its times.
Transform ClipMotion(const AnimResource& clip, float from, float to) {
    Transform motion{vec3(), quat::Identity()};
    const SkeletalAnimation* animation = clip.GetAnimation();
    // A clip without root motion gives the identity, which callers can multiply in without a
    // special case.
    if (animation == nullptr || !animation->HasRootMotion())
        return motion;
    RootMotionTransform sampled;
    sampled.translation = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    sampled.rotation = quat::Identity();
    animation->GetRootMotion(sampled, from, to, 0);
    motion.position = sampled.translation.xyz();
    motion.rotation = sampled.rotation;
    return motion;
}

// Switches the character's machine to the state of typeName, its timer and
// pending flag cleared first; nothing for a state the machine lacks.
void EnterCharacterState(CoPhysicsCharacter& character, const Name& typeName) {
    StateMachine* machine = character.GetStateMachine();
    State* state = machine != nullptr ? machine->FindStateByTypeName(typeName) : nullptr;
    if (state == nullptr)
        return;
    machine->SetTimer(0.0f);
    machine->SetPending(false);
    machine->SwitchTo(state);
}

// Knows two states only: an id other than kPhysStatic gives the falling state's name. The names
// are interned on the first call and are static, so the returned reference stays valid.
const Name& CharacterStateName(CoPhysicsCharacter::StateId id) {
    static const Name names[2] = {Name::Intern(CoPhysicsCharacter::StateTypeName(CoPhysicsCharacter::kPhysStatic)),
                                  Name::Intern(CoPhysicsCharacter::StateTypeName(CoPhysicsCharacter::kPhysFalling))};
    return names[id == CoPhysicsCharacter::kPhysStatic ? 0 : 1];
}

// Fades node's weight linearly from its fade now to 0 over seconds. A fade
// already at 0 still needs a falling rate: a delta of 0 would count as
// rising.
void BlendOutNode(BlendStack& stack, BlendNode* node, float seconds) {
    const float fade = stack.GetNodeFade(node);
    // The third argument is the change in fade, not the target: from a fade of 0.6 it is -0.6,
    // which arrives at 0 after the given seconds.
    stack.SetNodeWeight(node, seconds, fade > 0.0f ? -fade : -1.0f);
}

// Queues action on the actor's queue (added for the run when missing) and
// ticks the queue once with no time, so the action acts now.
void QueueAndTick(CutsceneCommand& command, Entity& actor, Action* action) {
    CoActionQueue* queue = EnsureActionQueue(command, actor);
    // Without a queue nothing takes the action over, so it is deleted here. Callers must not touch
    // the action after this call in either case.
    if (queue == nullptr) {
        delete action;
        return;
    }
    queue->Enqueue(action);
    if (StateMachine* machine = queue->GetStateMachine())
        machine->Tick(0.0f);
}

}  // namespace pose_commands

using namespace pose_commands;

// ---- Attributes.

const AttributeList& CcActorPlayAnim::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorPlayAnim, CutsceneCommand>([](AttributeDeclarer<CcActorPlayAnim>& d) {
        using C = CcActorPlayAnim;
        DeclareCommandMetadata(d, "Play Animation", "Plays the specified animation on the actor", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kPoseActorType, "The name of the actor that is being moved.");
        CommandAttribute(d, "Animation", &C::animation, "AnimFilename:RsRef<AnimResource>",
                         "The animation that will play on the actor.");
        CommandAttribute(d, "ShouldLoop", &C::shouldLoop, kPoseFlag, "True if the animation should loop continuously.");
        CommandAttribute(d, "HoldLastFrame", &C::holdLastFrame, kPoseFlag,
                         "True if the actor should freeze in its final pose.  NOTE: this persists after the "
                         "cutscene, except for facial animations.");
        // With ShouldLoop, 0 here means looping without end (see LoopsEndlessly). Without
        // ShouldLoop the value has no effect on the length.
        CommandAttribute(d, "LoopingPlaybackDuration", &C::loopingPlaybackDuration, "Numeric:float:0.0f",
                         "The number of frames the animation will play for if it is looping.");
        // Root motion is dropped in two places that must agree: OnLoad zeroes the totals and Start
        // builds the node with no root motion flags, both when EaseFrames is above 0.
        CommandAttribute(d, "EaseInTime", &C::easeInTime, "Numeric:float:0.0f",
                         "The number of frames the animation will ease in over.  NOTE: Disables root motion.");
        CommandAttribute(d, "EaseOutTime", &C::easeOutTime, "Numeric:float:0.0f",
                         "The number of frames the animation will ease out over.  NOTE: Disables root motion.");
        CommandAttribute(d, "PlaybackSpeed", &C::playbackSpeed, "Numeric:float:1.0f", "Playback speed of the animation.");
        CommandAttribute(d, "PriorityAnimStartJoint", &C::priorityAnimStartJoint, "String:Name",
                         "Joint to start priority anim on.");
        // Takes precedence over the priority settings: with this set, Start ignores
        // PriorityAnimStartJoint and PriorityIndex and uses the facial layer.
        CommandAttribute(d, "FacialAnimation", &C::facialAnimation, kPoseFlag,
                         "True if this is a high-priority facial animation.");
        // Added to kPriorityLayer to give the blend layer, and read only when
        // PriorityAnimStartJoint is set.
        CommandAttribute(d, "PriorityIndex", &C::priorityIndex, "Numeric:int:0", "0 or 1 with 1 overriding 0.");
        // Computed at load: written only when they differ from the defaults.
        d.Member("TotalDuration", &C::totalDuration).SetDefault(Any::Make(0.0f)).AddFlags(kATTR_SkipDefault);
        d.Member("TotalRootTranslation", &C::totalRootTranslation)
            .SetDefault(Any::Make(vec3()))
            .AddFlags(kATTR_SkipDefault);
        d.Member("TotalRootRotation", &C::totalRootRotation)
            .SetDefault(Any::Make(quat::Identity()))
            .AddFlags(kATTR_SkipDefault);
    });
}

const AttributeList& CcActorAttachToJoint::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorAttachToJoint, CutsceneCommand>([](AttributeDeclarer<CcActorAttachToJoint>& d) {
        using C = CcActorAttachToJoint;
        DeclareCommandMetadata(d, "Attach To Joint", "Attaches the controlling actor to another actor's joint",
                               "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kPoseActorType, "The name of the actor.");
        CommandAttribute(d, "ActorToAttachTo", &C::actorToAttachTo, "String:Name", "The actor to attach to.");
        CommandAttribute(d, "JointToAttachTo", &C::jointToAttachTo, "String:Name",
                         "The name of the joint to attach the actor to.");
        CommandAttribute(d, "AttachmentOffset", &C::attachmentOffset, "Vector3:vec3",
                         "The amount by which to offset the actor from the attached joint.");
        CommandAttribute(d, "AttachmentRotation", &C::attachmentRotation, "Vector3:vec3",
                         "The amount by which to offset the orientation of actor from the attached joint.");
        // Read when the command is destroyed, not while it runs.
        CommandAttribute(d, "KeepAttachedAfterCutscene", &C::keepAttachedAfterCutscene, "Boolean:bool",
                         "Whether or not the actor is detached from the joint when the cutscene ends.");
    });
}

const AttributeList& CcActorDetachFromJoint::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorDetachFromJoint, CutsceneCommand>([](AttributeDeclarer<CcActorDetachFromJoint>& d) {
        DeclareCommandMetadata(d, "Detach From Joint", "Detaches the controlling actor from its parent", "Actor");
        CommandAttribute(d, "ActorName", &CcActorDetachFromJoint::actorName, kPoseActorType, "The name of the actor.");
    });
}

const AttributeList& CcActorDisableController::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorDisableController, CutsceneCommand>([](AttributeDeclarer<CcActorDisableController>& d) {
        using C = CcActorDisableController;
        DeclareCommandMetadata(d, "Disable Controller", "Disables controller input for the selected actor.", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kPoseActorType, "The name of the actor.");
        CommandAttribute(d, "StayInInteractions", &C::stayInInteractions, "Boolean:bool",
                         "Stay in any interactions the actor is in.");
    });
}

const AttributeList& CcActorDisablePhysics::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorDisablePhysics, CutsceneCommand>([](AttributeDeclarer<CcActorDisablePhysics>& d) {
        DeclareCommandMetadata(d, "Disable Physics", "Disables physics for the selected actor.", "Actor");
        CommandAttribute(d, "ActorName", &CcActorDisablePhysics::actorName, kPoseActorType, "The name of the actor.");
    });
}

const AttributeList& CcActorFade::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorFade, CutsceneCommand>([](AttributeDeclarer<CcActorFade>& d) {
        using C = CcActorFade;
        DeclareCommandMetadata(d, "Fade Actor", "Fades and actor", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kPoseActorType, "The name of the actor.");
        CommandAttribute(d, "StartingValue", &C::startingValue, "Numeric:float:1.0f",
                         "The starting transparancy value. 1.0 = fully visible");
        CommandAttribute(d, "EndingValue", &C::endingValue, "Numeric:float:0.0f",
                         "The ending transparancy value. 0 = fully invisible");
        CommandAttribute(d, "Length", &C::length, "Numeric:int:30", "The number of frames to fade over");
    });
}

const AttributeList& CcActorLookAt::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorLookAt, CutsceneCommand>([](AttributeDeclarer<CcActorLookAt>& d) {
        using C = CcActorLookAt;
        DeclareCommandMetadata(d, "Look At", "Make Actor Look At Another Actor", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kPoseActorType, "The name of the actor");
        CommandAttribute(d, "LookAtActor", &C::lookAtActor, "Actor:Name", "The name of the actor to look at");
        CommandAttribute(d, "Offset", &C::offset, "Vector3:vec3", "Offset from their root to focus on.");
        CommandAttribute(d, "CurrentShotOnly", &C::currentShotOnly, kPoseFlag,
                         "If true, look at is disabled at the end of the shot.");
    });
}

uint32_t CcActorPlayAnim::GetPriority() const { return CutscenePriority::kActorPlayAnim; }
uint32_t CcActorAttachToJoint::GetPriority() const { return CutscenePriority::kActorAttachToJoint; }
uint32_t CcActorDetachFromJoint::GetPriority() const { return CutscenePriority::kActorDetachFromJoint; }
uint32_t CcActorDisableController::GetPriority() const { return CutscenePriority::kActorDisableController; }
uint32_t CcActorDisablePhysics::GetPriority() const { return CutscenePriority::kActorDisablePhysics; }
uint32_t CcActorFade::GetPriority() const { return CutscenePriority::kActorFade; }
uint32_t CcActorLookAt::GetPriority() const { return CutscenePriority::kActorLookAt; }

CutsceneCommand* CcActorPlayAnim::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorAttachToJoint::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorDetachFromJoint::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorDisableController::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorDisablePhysics::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorFade::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorLookAt::Clone() const { return CloneAuthored(*this); }

// ---- CcActorPlayAnim.

float CcActorPlayAnim::Speed() const {
    // A speed that is not a number (or infinite) would divide the duration
    // into nothing: it plays at 1, as a tiny one does.
    return std::isfinite(playbackSpeed) && playbackSpeed >= kMinSpeed ? playbackSpeed : 1.0f;
}

// The raw value is compared with 0, so a negative or non-finite duration is not endless; OnLoad
// then gives the clip the length of a single pass.
bool CcActorPlayAnim::LoopsEndlessly() const { return shouldLoop && loopingPlaybackDuration == 0.0f; }

float CcActorPlayAnim::EaseFrames() const { return PoseFrames(easeInTime) + PoseFrames(easeOutTime); }

// Derives the playing time in seconds (totalDuration) and the root motion of that time from the
// clip. The totals must be in place before Start, which takes them as the motion to apply if no
// clip gets to play, and before IsFinished, which compares against totalDuration. Without a clip
// they keep the values they were loaded with.
void CcActorPlayAnim::OnLoad() {
    if (!animation.IsValid())
        return;
    const AnimResource* clip = animation.Acquire();
    if (clip == nullptr)
        return;
    // From here on the clip is acquired: a return added below would have to Unlock it first.
    const float speed = Speed();
    float length = clip->Duration();
    const float looping = PoseFrames(loopingPlaybackDuration);
    if (LoopsEndlessly()) {
        // A total of 0 makes IsFinished true from the first moment, so an endless loop does not
        // hold the command open. End leaves the clip alone in that case and the destructor fades
        // it out.
        totalDuration = 0.0f;
        length = 0.0f;
    } else if (shouldLoop && looping > 0.0f) {
        totalDuration = looping / kPoseFramesPerSecond;
        const float played = totalDuration * speed;
        // The point in the clip where the looping stops. For a 2 s clip at speed 2 looped for 75
        // frames, the total is 2.5 s, which plays 5 s of clip; 5 - 2 * floor(2.5) leaves 1, so the
        // motion is sampled from 0 to 1 s. A clip of length 0 skips the division, and the two
        // lines after this keep rounding from leaving the range 0 to length.
        float end = length > 0.0f ? played - length * std::floor(played / length) : 0.0f;
        end = end > 0.0f ? end : 0.0f;
        length = end < length ? end : length;
    } else {
        // A 3 s clip at speed 1.5 takes 2 s. Speed is at least kMinSpeed, so the division is by a
        // positive number.
        totalDuration = length / speed;
    }
    if (facialAnimation || EaseFrames() > 0.0f || length == 0.0f) {
        totalRootTranslation = vec3();
        totalRootRotation = quat::Identity();
    } else {
        const Transform motion = ClipMotion(*clip, 0.0f, length);
        totalRootTranslation = motion.position;
        totalRootRotation = motion.rotation;
    }
    animation.Unlock();
}

// May be called repeatedly while loading goes on: m_referenced lets it take a single reference,
// which ReleaseClipReference gives back once. A command without a clip reports itself as loaded,
// so that waiting on it ends.
bool CcActorPlayAnim::Preload(float, bool blocking) {
    if (!animation.IsValid())
        return true;
    if (!m_referenced) {
        animation.AddRef();
        m_referenced = true;
    }
    animation.Preload(blocking ? 3 : 1);
    return animation.IsLoaded();
}

void CcActorPlayAnim::OnShotBegin() {
    if (!skipFlag && animation.IsValid())
        animation.Get();
}

// Builds the blend node for the clip and hands it to the actor's stack. A facial clip is wrapped
// in an overlap node on the facial layer; others go to the body layer, or to a priority layer when
// a start joint is named. m_top is the node the stack holds and m_clip the one that plays; outside
// facial clips they are the same.
void CcActorPlayAnim::Start() {
    m_elapsed = 0.0f;
    Entity* actor = FindPoseActor(actorName);
    CoSkeleton* skeleton = CoSkeleton::Of(actor);
    if (actor == nullptr || skeleton == nullptr || !animation.IsValid())
        return;
    // Begins as the whole motion, so that a skipped command, which adds no node, still has End
    // move the actor the full way. CaptureRemainingMotion narrows it once a clip has played.
    m_capturedPosition = IsFinite(totalRootTranslation) ? totalRootTranslation : vec3();
    m_capturedRotation = IsFinite(totalRootRotation) ? totalRootRotation : quat::Identity();
    m_actor.Set(actor);
    // Skipping leaves only the poses that must outlive the run.
    if (skipFlag && !(holdLastFrame && !facialAnimation))
        return;
    BlendStack* stack = skeleton->GetRootBlendLayers();
    // An index that puts the clip outside the stack's layers plays nothing.
    const bool priority = !facialAnimation && !priorityAnimStartJoint.IsEmpty();
    if (stack == nullptr ||
        (priority && (priorityIndex < -kPriorityLayer || priorityIndex >= kAP_Count - kPriorityLayer))) {
        // With the reference cleared End finds no actor, so the motion of a clip that cannot play
        // is not applied either.
        m_actor.Reset();
        return;
    }
    RaiseSimulationCountdown(*actor, kStartSettleTicks);
    const float speed = Speed();
    if (facialAnimation) {
        auto* overlap = new BlendNode_Overlap;
        auto* clip = new BlendNode_Control(animation, shouldLoop, BlendNode_Control::HeadJointName(), 0, true);
        if (overlap == nullptr || clip == nullptr) {
            delete overlap;
            delete clip;
            return;
        }
        const Array<Name>& face = skeleton->FaceJoints();
        // Limits the clip to the skeleton's face joints; a skeleton that lists none leaves it
        // unrestricted below the head joint.
        if (!face.IsEmpty())
            clip->SetRestrictedJoints(face.Data(), int32_t(face.Count()));
        if (holdLastFrame && !shouldLoop)
            clip->SetKeepAliveAfterEnd(true);
        clip->SetSpeed(speed);
        overlap->AddChild(clip, 1.0f);
        m_clip = clip;
        m_top = overlap;
        m_layer = kFacialLayer;
    } else {
        // The flags decide more than playback: CaptureRemainingMotion reads them back and treats 0
        // as no motion left to apply.
        const uint8_t motion = LoopsEndlessly() || EaseFrames() > 0.0f ? 0 : BlendNode_Control::kRootMotionAll;
        const Name& start = priority ? priorityAnimStartJoint : BlendNode_Control::RootJointName();
        auto* clip = new BlendNode_Control(animation, shouldLoop, start, motion, true);
        if (clip == nullptr)
            return;
        clip->SetSpeed(speed);
        // Keeps a body clip in the stack once it has reached its last frame, so End can still find
        // it and hold that pose.
        if (!shouldLoop && !priority)
            clip->SetKeepAliveAfterEnd(true);
        m_clip = clip;
        m_top = clip;
        m_layer = priority ? kPriorityLayer + priorityIndex : kBodyLayer;
    }
    // Set before the node is handed over, so that a deletion by the stack at a later time reaches
    // OnNodeDelete and m_top and m_clip do not dangle.
    m_top->SetDeleteListener(this);
    if (!stack->AddNode(m_top, m_layer, PoseFrames(easeInTime) / kPoseFramesPerSecond, kBlendOutSeconds, -1.0f)) {
        // Refused: the node is still ours.
        m_top->SetDeleteListener(nullptr);
        delete m_top;
        // m_actor and the captured motion stay as they are, so End still moves the actor by the
        // clip's whole motion, as it does for a skipped clip.
        m_top = nullptr;
        m_clip = nullptr;
    }
}

// Counts time in all cases, since IsFinished depends on it, and starts the ease-out when the
// remaining frames have come down to its length.
void CcActorPlayAnim::Update(float dt) {
    m_elapsed += dt;
    const float easeOut = PoseFrames(easeOutTime);
    if (m_top == nullptr || easeOut <= 0.0f || skipFlag)
        return;
    CoSkeleton* skeleton = CoSkeleton::Of(HeldEntity(m_actor));
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return;
    // Fewer frames left than the ease-out: fade over what is left, again
    // each tick with the time then left.
    const float remaining = totalDuration - m_elapsed;
    // With a 15-frame ease-out and a total of 2 s, the fade starts at 1.5 s elapsed: 0.5 s remain,
    // which is 15 frames, and 15.001 > 15. The 0.001 keeps rounding from delaying the start by a
    // tick. At or past the total the fade takes no time.
    if (easeOut + 0.001f > remaining * kPoseFramesPerSecond)
        BlendOutNode(*stack, m_top, remaining > 0.0f ? remaining : 0.0f);
}

// Finishes up to a millisecond early, so that summed ticks falling just short of the total do not
// cost another tick: at a total of 1 s, 0.9995 s elapsed is already enough.
bool CcActorPlayAnim::IsFinished() {
    // A total that is not a number finishes at once rather than never.
    return !(totalDuration >= m_elapsed + 0.001f);
}

// Stores the root motion between the clip's present time and its end, the part the actor has not
// yet made. A clip that moves 3 m evenly over 1 s and is caught at 0.9 s leaves 0.3 m. Without a
// clip, or when the root follows the cache, the stored motion stays as it was.
void CcActorPlayAnim::CaptureRemainingMotion() {
    CoSkeleton* skeleton = CoSkeleton::Of(HeldEntity(m_actor));
    if (m_clip == nullptr || skeleton == nullptr || skeleton->RootFollowsCache())
        return;
    // A clip played without root motion leaves none to apply.
    const AnimResource* clip = m_clip->GetResource();
    if (m_clip->GetRootMotionFlags() == 0 || clip == nullptr) {
        m_capturedPosition = vec3();
        m_capturedRotation = quat::Identity();
        return;
    }
    const Transform motion = ClipMotion(*clip, m_clip->GetTime(), m_clip->Duration());
    m_capturedPosition = motion.position;
    m_capturedRotation = motion.rotation;
}

// Brings the actor to the end of the clip: settles the node, then the pose, then the transform.
// Endless loops and facial clips are left running until the destructor. After a skip or a refused
// node there is no clip, and only the transform is placed.
void CcActorPlayAnim::End() {
    if (LoopsEndlessly() || facialAnimation)
        return;
    Entity* actor = HeldEntity(m_actor);
    if (actor == nullptr)
        return;
    CoSkeleton* skeleton = CoSkeleton::Of(actor);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    if (m_clip != nullptr && stack != nullptr) {
        // Must come before the play position is moved to the end below, after which no motion
        // would be left to measure.
        CaptureRemainingMotion();
        if ((shouldLoop && PoseFrames(loopingPlaybackDuration) > 0.0f) || PoseFrames(easeOutTime) > 0.0f) {
            // A timed loop may stop in the middle of a pass, and an eased clip has been fading
            // out, so neither is set to its last frame.
            stack->FadeOutNode(m_top, 0.0f);
        } else {
            // Held on its last frame (no deferred phase is ever set on it).
            m_clip->SetPlayPosition(m_clip->Duration());
        }
        skeleton->ForcePoseUpdate(true);
        if (holdLastFrame) {
            // Owned by the stack: the final pose stays until other animation
            // displaces it.
            auto* pose = new BlendNode_Pose;
            if (pose != nullptr && !stack->AddNode(pose, kBodyLayer, 0.0f, kBlendOutSeconds, -1.0f))
                delete pose;
        }
    }
    CoTransform* transform = actor->GetCoTransform();
    if (transform == nullptr || skeleton == nullptr)
        return;
    const Transform motion{m_capturedPosition, m_capturedRotation};
    // The totals come from loaded data, so they are checked again here: a non-finite value would
    // otherwise go straight into the actor's transform.
    const Transform total{IsFinite(totalRootTranslation) ? totalRootTranslation : vec3(),
                          IsFinite(totalRootRotation) ? totalRootRotation : quat::Identity()};
    // Two starting points, each with the motion that belongs to it: the cached root takes the
    // clip's whole motion, the actor's present transform only what was left. Mixing them would
    // count the part already travelled twice or drop it.
    const Transform placed = skeleton->RootFollowsCache() ? Transform::Multiply(skeleton->CachedRoot(), total)
                                                          : Transform::Multiply(transform->GetAbsTransform(), motion);
    transform->ResetMotion();
    transform->SetAbsTransform(placed);
    RaiseSimulationCountdown(*actor, kEndSettleTicks);
}

// Called when the stack deletes the node before this command is done with it. The remaining motion
// is captured while m_clip can still be read, so a later End can still apply it.
bool CcActorPlayAnim::OnNodeDelete(BlendNode*) {
    CaptureRemainingMotion();
    m_clip = nullptr;
    m_top = nullptr;
    return true;
}

// Reached from both OnShotEnd and the destructor; m_referenced makes the second call do nothing,
// so the reference taken in Preload is released once.
void CcActorPlayAnim::ReleaseClipReference() {
    if (!m_referenced)
        return;
    animation.Release();
    m_referenced = false;
}

void CcActorPlayAnim::OnShotEnd() { ReleaseClipReference(); }

CcActorPlayAnim::~CcActorPlayAnim() {
    // While the node lives it names this command: it must not once the
    // command is gone, whatever becomes of the actor.
    if (m_top != nullptr) {
        // Cleared before the fade-out, which would otherwise be able to call OnNodeDelete on a
        // command that is being destroyed.
        m_top->SetDeleteListener(nullptr);
        CoSkeleton* skeleton = CoSkeleton::Of(HeldEntity(m_actor));
        if (BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr)
            stack->FadeOutNode(m_top, 0.0f);
    }
    m_top = nullptr;
    m_clip = nullptr;
    ReleaseClipReference();
    m_actor.Reset();
}

// ---- Attaching and detaching.

Action::Status AttachAction::OnThink(float) {
    // With a waitCount of 2 the action reports InProgress on two ticks and attaches on the third;
    // at 0 it acts on its first tick.
    if (waitCount > 0) {
        --waitCount;
        return InProgress;
    }
    Entity* owner = GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr;
    CoTransform* transform = owner != nullptr ? owner->GetCoTransform() : nullptr;
    Entity* to = HeldEntity(target);
    // Reports Succeeded although nothing is attached, so that an action that cannot be carried out
    // does not stay in progress on the queue.
    if (transform == nullptr || to == nullptr || !IsFinite(offset) || !IsFinite(rotation))
        return Succeeded;
    // A character is put in its static state before it gets a parent; Detach moves it to the
    // falling state, or a named one, after the parent is removed.
    if (CoPhysicsCharacter* character = CoPhysicsCharacter::Cast(transform))
        EnterCharacterState(*character, CharacterStateName(CoPhysicsCharacter::kPhysStatic));
    const Transform local{offset, quat::FromEuler(Euler(rotation))};
    CoSkeleton* skeleton = CoSkeleton::Of(to);
    // A joint the target lacks falls back to its root transform.
    if (!joint.IsEmpty() && skeleton != nullptr && skeleton->AttachToJoint(*transform, joint, local))
        return Succeeded;
    // The test against its own transform keeps an actor that is named as its own target from
    // becoming its own parent.
    if (CoTransform* parent = to->GetCoTransform(); parent != nullptr && parent != transform)
        transform->SetParent(parent, &local);
    return Succeeded;
}

// Shared by DetachAction and the destructor of CcActorAttachToJoint. Removing the parent is done
// for each transform; the state change and the turn upright are for characters only, so a prop
// keeps the tilt it had on the joint. An empty state name means falling.
void DetachAction::Detach(CoTransform& transform, const Name& state) {
    transform.SetParent(nullptr);
    CoPhysicsCharacter* character = CoPhysicsCharacter::Cast(&transform);
    if (character == nullptr)
        return;
    EnterCharacterState(*character,
                        state.IsEmpty() ? CharacterStateName(CoPhysicsCharacter::kPhysFalling) : state);
    transform.SetAbsPosition(transform.GetAbsPosition());
    // Upright about Y with the heading kept.
    vec3 forward = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), transform.GetAbsOrientation());
    forward.y = 0.0f;
    const float length = forward.Length();
    // Facing straight up or down leaves no heading once y is dropped; +Z stands in for it, and the
    // division by a length near 0 is avoided.
    forward = length < 0.00001f ? vec3(0.0f, 0.0f, 1.0f) : forward * (1.0f / length);
    float half = 0.5f * SignedAngleAroundAxis(vec3(0.0f, 0.0f, 1.0f), forward, vec3(0.0f, 1.0f, 0.0f));
    // Adding 180 degrees to the half angle negates the quaternion, which is the same rotation. A
    // heading of -90 gives a half of -45, turned into 135: y = 0.707 and w = -0.707 instead of
    // -0.707 and 0.707.
    if (half < 0.0f)
        half += 180.0f;
    const float radians = DegToRad(half);
    transform.SetAbsOrientation(quat(0.0f, Sin(radians), 0.0f, Cos(radians)));
}

Action::Status DetachAction::OnThink(float) {
    if (waitCount > 0) {
        --waitCount;
        return InProgress;
    }
    Entity* owner = GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr;
    if (CoTransform* transform = owner != nullptr ? owner->GetCoTransform() : nullptr)
        Detach(*transform, state);
    return Succeeded;
}

// Fills an AttachAction and passes it on; the offset and rotation are checked for finite values
// when the action runs, not here. If either actor is missing, nothing is queued.
void CcActorAttachToJoint::Start() {
    Entity* actor = FindPoseActor(actorName);
    Entity* target = FindPoseActor(actorToAttachTo);
    if (actor == nullptr || target == nullptr)
        return;
    auto* action = new AttachAction;
    if (action == nullptr)
        return;
    action->target.Set(target);
    action->joint = jointToAttachTo;
    action->offset = attachmentOffset;
    action->rotation = attachmentRotation;
    QueueAndTick(*this, *actor, action);
}

// Detaches directly instead of queueing a DetachAction, so the actor is free before the destructor
// returns. Both actors are looked up by name again, as Start keeps no reference to them. A command
// that was not started has attached nothing and detaches nothing.
CcActorAttachToJoint::~CcActorAttachToJoint() {
    if (!started || keepAttachedAfterCutscene)
        return;
    Entity* actor = FindPoseActor(actorName);
    Entity* target = FindPoseActor(actorToAttachTo);
    if (actor == nullptr || target == nullptr || actor->IsDestroyed())
        return;
    if (CoTransform* transform = actor->GetCoTransform())
        DetachAction::Detach(*transform, Name());
}

void CcActorDetachFromJoint::Start() {
    Entity* actor = FindPoseActor(actorName);
    if (actor == nullptr)
        return;
    // The action's state name is left as constructed; Detach uses the falling state when it is
    // empty.
    if (auto* action = new DetachAction)
        QueueAndTick(*this, *actor, action);
}

// ---- Control and physics.

void CcActorDisableController::Start() {
    Entity* actor = FindPoseActor(actorName);
    if (actor == nullptr)
        return;
    // The two settings exclude each other: either the helper takes control away on behalf of this
    // command, or control is left as it is and just a ragdoll component, if the actor has one, is
    // destroyed.
    if (!stayInInteractions) {
        CutsceneHelpers::Instance().DisableController(*this, *actor);
        return;
    }
    if (Component* ragdoll = actor->GetComponent(CoRagdoll::StaticType()))
        Component::Destroy(ragdoll);
}

void CcActorDisablePhysics::Start() {
    if (Entity* actor = FindPoseActor(actorName))
        CutsceneHelpers::Instance().FreezePhysics(*this, *actor);
}

// ---- CcActorFade.

void CcActorFade::Start() {
    // Reset before the actor is looked up, so that a missing actor leaves no timing from before.
    m_elapsed = 0.0f;
    m_duration = 0.0f;
    m_inverseDuration = 0.0f;
    Entity* actor = FindPoseActor(actorName);
    if (actor == nullptr)
        return;
    m_duration = float(length) * (1.0f / 30.0f);
    // A length of 0 or less gives a duration of 0 or less. The inverse is then 0 instead of a
    // division by zero, and Update goes to the ending value at once.
    m_inverseDuration = m_duration > 0.0f ? 1.0f / m_duration : 0.0f;
    m_actor.Set(actor);
}

// The one place where the fade writes to the mesh. It looks the mesh up at each call, so an actor
// that has gone or has no render mesh is passed over.
void CcActorFade::SetOpacity(float opacity) {
    // Not a number would reach the renderer as one.
    if (!std::isfinite(opacity))
        return;
    if (CoRenderMesh* mesh = CoRenderMesh::Of(HeldEntity(m_actor)))
        mesh->opacity = opacity;
}

// Follows a smoothstep, slow at both ends. From 1 to 0 over 30 frames, 0.25 s gives t = 0.25 and s
// = 2.5 * 0.0625 = 0.15625, an opacity of about 0.84. Clamping t keeps a tick past the end from
// running the curve back.
void CcActorFade::Update(float dt) {
    m_elapsed += dt;
    const float t = m_duration > 0.0f ? m_inverseDuration * m_elapsed : 1.0f;
    const float s = t <= 0.0f ? 0.0f : (t >= 1.0f ? 1.0f : (3.0f - 2.0f * t) * t * t);
    SetOpacity(startingValue + (endingValue - startingValue) * s);
}

// Sets the exact ending value, since the last Update may have come before t reached 1.
void CcActorFade::End() { SetOpacity(endingValue); }

// ---- CcActorLookAt.

void CcActorLookAt::Start() {
    Entity* actor = FindPoseActor(actorName);
    if (actor == nullptr)
        return;
    // Stored even if no look request can be made below; EndRequest needs it to find the locomotion
    // component that the slot belongs to.
    m_actor.Set(actor);
    Entity* target = FindPoseActor(lookAtActor);
    CoLocomotion* locomotion = CoLocomotion::Of(actor);
    if (target != nullptr && locomotion != nullptr && IsFinite(offset))
        locomotion->SetLookAtEntity(m_slot, target, kChannels, kPriority, offset);
}

// May run twice, at the end of the shot and again in the destructor, because started stays set.
// The first call clears m_actor, so the second finds no locomotion component and cannot release a
// slot that has since gone to another request.
void CcActorLookAt::EndRequest() {
    if (CoLocomotion* locomotion = CoLocomotion::Of(HeldEntity(m_actor)))
        locomotion->ReleaseLookRequest(m_slot);
    m_slot = -1;
    m_actor.Reset();
}

void CcActorLookAt::OnShotEnd() {
    // Without currentShotOnly the request lasts beyond the shot, until the command is destroyed.
    if (currentShotOnly && started)
        EndRequest();
}

CcActorLookAt::~CcActorLookAt() {
    if (started)
        EndRequest();
}

}  // namespace Yx
