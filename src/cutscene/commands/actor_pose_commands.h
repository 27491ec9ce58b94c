// The cutscene commands that pose actors and take them over: a clip played
// on the actor's skeleton (root motion, easing, looping, facial layering,
// a final pose that may outlive the run), attaching to and detaching from
// another actor's joint through two actions of the actor's queue, control
// and physics held for the run, an opacity fade and a facing request.
//
// Lock-step: poses, parents, actions and physics states are Game-world
// state changed from cutscene data on every peer alike, in timeline order;
// a clip's totals come from its data in the load pass (a blocking load), so
// they never depend on load timing. The opacity is presentation. Main
// thread, inside the Game tick.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/blend_node.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "cutscene/commands/cutscene_command_support.h"
#include "cutscene/cutscene_command.h"
#include "object/entity/action.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class BlendNode_Control;
class CoTransform;
class Entity;

// Plays Animation on the actor. A body clip goes on layer 17 (holding its
// last frame until the run ends) or, from PriorityAnimStartJoint, on
// 18 + PriorityIndex; a facial clip, restricted to the face joints, on 20.
// Root motion plays only for a clip without easing; at End the actor is put
// where the clip's motion ends, and HoldLastFrame leaves a pose node behind.
// While skipping only a held body clip plays.
class CcActorPlayAnim : public CutsceneCommand, public BlendNode::DeleteListener {
    YX_CUTSCENE_COMMAND_BASE(CcActorPlayAnim)
    ~CcActorPlayAnim() override;
    bool IsFinished() override;
    void OnLoad() override;
    bool Preload(float secondsUntilStart, bool blocking) override;
    void OnShotBegin() override;
    void Update(float dt) override;
    void End() override;
    void OnShotEnd() override;
    // The stack deletes the node: the motion left is captured, the nodes
    // forgotten.
    bool OnNodeDelete(BlendNode* node) override;

    // Layers of the blend stack.
    static constexpr int32_t kBodyLayer = 17;
    static constexpr int32_t kPriorityLayer = 18;
    static constexpr int32_t kFacialLayer = 20;

    Name actorName;
    RsRef<AnimResource> animation;
    bool shouldLoop = false;
    bool holdLastFrame = false;
    float loopingPlaybackDuration = 0.0f;  // frames
    float easeInTime = 0.0f;               // frames
    float easeOutTime = 0.0f;              // frames
    float playbackSpeed = 1.0f;
    Name priorityAnimStartJoint;
    bool facialAnimation = false;
    int32_t priorityIndex = 0;
    // Computed by OnLoad from the clip.
    float totalDuration = 0.0f;  // seconds
    vec3 totalRootTranslation{0.0f, 0.0f, 0.0f};
    quat totalRootRotation = quat::Identity();

    // The speed played: PlaybackSpeed, or 1 for one that is tiny, negative
    // or not a number.
    float Speed() const;
    // Run-time state, for inspection.
    BlendNode_Control* ClipNode() const { return m_clip; }
    BlendNode* TopNode() const { return m_top; }
    int32_t Layer() const { return m_layer; }
    const vec3& CapturedTranslation() const { return m_capturedPosition; }
    bool HoldsClipReference() const { return m_referenced; }

private:
    bool LoopsEndlessly() const;
    float EaseFrames() const;
    // The clip's motion from its time now to its end into the captured
    // motion (nothing for a clip without root motion or an actor placed
    // from its cached root).
    void CaptureRemainingMotion();
    void ReleaseClipReference();

    EntityRef m_actor;
    BlendNode_Control* m_clip = nullptr;
    BlendNode* m_top = nullptr;
    int32_t m_layer = -1;
    vec3 m_capturedPosition;
    quat m_capturedRotation = quat::Identity();
    float m_elapsed = 0.0f;
    bool m_referenced = false;
};

// Parents the action queue's owner to the target's joint (or its root
// transform for an empty joint, or a joint the target lacks) at the offset;
// a physics character is held static.
class AttachAction : public Action {
    YX_RTTI_DECLARE(AttachAction)
public:
    Status OnThink(float dt) override;
    bool YieldsAfterChild() override { return waitCount > 0; }

    EntityRef target;
    Name joint;
    vec3 offset;
    vec3 rotation;  // Euler degrees
    int32_t waitCount = 0;
};

// Unparents the queue's owner; a physics character enters the named state
// (PhysFalling when empty) and stands upright, keeping its heading.
class DetachAction : public Action {
    YX_RTTI_DECLARE(DetachAction)
public:
    Status OnThink(float dt) override;
    bool YieldsAfterChild() override { return waitCount > 0; }
    static void Detach(CoTransform& transform, const Name& state);

    int32_t waitCount = 0;
    Name state;
};

// Attaches the actor to ActorToAttachTo's joint through its action queue
// (ticked once at Start, so the attachment happens then); detached again
// when the run ends unless KeepAttachedAfterCutscene.
class CcActorAttachToJoint : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorAttachToJoint, true)
    ~CcActorAttachToJoint() override;

    Name actorName;
    Name actorToAttachTo;
    Name jointToAttachTo;
    vec3 attachmentOffset{0.0f, 0.0f, 0.0f};
    vec3 attachmentRotation{0.0f, 0.0f, 0.0f};  // Euler degrees
    bool keepAttachedAfterCutscene = false;
};

// Detaches the actor through its action queue; nothing is undone.
class CcActorDetachFromJoint : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorDetachFromJoint, true)
    Name actorName;
};

// Holds the actor's controller for the run (its ragdoll goes for good);
// with StayInInteractions only the ragdoll goes.
class CcActorDisableController : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorDisableController, false)
    Name actorName;
    bool stayInInteractions = false;
};

// Holds the actor's physics still and out of the simulation for the run.
class CcActorDisablePhysics : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorDisablePhysics, false)
    Name actorName;
};

// Fades the actor's opacity from StartingValue to EndingValue along a
// smoothstep over Length frames; the end value stays after the run.
class CcActorFade : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_BASE(CcActorFade)
    bool IsFinished() override { return m_elapsed >= m_duration; }
    void Update(float dt) override;
    void End() override;

    Name actorName;
    float startingValue = 1.0f;
    float endingValue = 0.0f;
    int32_t length = 30;  // frames

private:
    void SetOpacity(float opacity);
    EntityRef m_actor;
    float m_elapsed = 0.0f;
    float m_duration = 0.0f;
    float m_inverseDuration = 0.0f;
};

// Turns the actor towards LookAtActor (offset from its root) with a facing
// request of priority 9 on the first channel, above the take-over's; ended
// at the shot's end with CurrentShotOnly, else when the run ends.
class CcActorLookAt : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorLookAt, false)
    ~CcActorLookAt() override;
    void OnShotEnd() override;

    static constexpr int32_t kPriority = 9;
    static constexpr int32_t kChannels = 1;

    Name actorName;
    Name lookAtActor;
    vec3 offset{0.0f, 0.0f, 0.0f};
    bool currentShotOnly = false;
    int32_t Slot() const { return m_slot; }

private:
    void EndRequest();
    EntityRef m_actor;
    int32_t m_slot = -1;
};

}  // namespace Yx
