// The animation actions that AI states, damage reactions, the player
// controllers and the pose recovery queue on an action list:
// - PlayAnimAction: plays one clip on the owner's skeleton (a node on the
//   root blend stack at priority 7 by default) once, a number of times or
//   for a time, and succeeds when the clip is done. Its listeners hear of
//   the node's loops, completion and deletion; the node is owned by the
//   stack and forgotten before the stack frees it.
// - The pose recovery actions PowerToPoseAction (a ragdoll powered toward
//   a pose for a time), GetUpAction (the best get-up for the fallen pose)
//   and LandedAction (done when the fall has ended): there is no ragdoll to
//   recover yet, so each succeeds at once.
//
// Threading: main thread, inside the Game world's tick; the delete and loop
// listeners run in the owner's blend-stack task, which touches only this
// action's play state.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/blend_node.h"
#include "animation/blend_node_control.h"
#include "core/name.h"
#include "core/vec3.h"
#include "object/entity/action.h"
#include "resources/rs_ref.h"

namespace Yx {

class PlayAnimAction : public Action,
                       public BlendNode::DeleteListener,
                       public BlendNode::CompleteListener,
                       public BlendNode_Control::LoopListener {
    YX_RTTI_DECLARE(PlayAnimAction)
public:
    static constexpr int32_t kDefaultPriority = 7;
    static constexpr float kDefaultBlend = 0.1f;  // seconds
    static constexpr int32_t kPreloadPriority = 1;

    // The reflection form: no clip, nothing to play, done at once.
    PlayAnimAction();
    // Plays clip once.
    explicit PlayAnimAction(const RsRef<AnimResource>& clip);
    // Plays clip loopCount times (-1: until aborted).
    PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount);
    // Loops clip for seconds, then succeeds.
    PlayAnimAction(const RsRef<AnimResource>& clip, float seconds);
    // Plays clip loopCount times, ending early when seconds (>= 0) run out.
    PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount, float seconds);
    // holdLastFrame keeps the node alive on its last frame once it has played.
    PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount, float seconds, bool holdLastFrame);
    // Unhooks a node still held (the stack keeps and ends it).
    ~PlayAnimAction() override;

    const RsRef<AnimResource>& GetClip() const { return m_clip; }
    const Name& RootJoint() const { return m_rootJoint; }
    void SetRootJoint(const Name& joint) { m_rootJoint = joint; }
    int32_t Priority() const { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = priority; }
    float BlendIn() const { return m_blendIn; }
    void SetBlendIn(float seconds) { m_blendIn = seconds; }
    float BlendOut() const { return m_blendOut; }
    void SetBlendOut(float seconds) { m_blendOut = seconds; }
    float Speed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed; }
    float StartTime() const { return m_startTime; }
    void SetStartTime(float seconds) { m_startTime = seconds; }
    int32_t LoopCount() const { return m_loopCount; }
    // The play time asked for (-1: none, the clip's own end); the time left
    // runs down apart from it. A running action plays for seconds from now;
    // before it starts, its play time becomes seconds.
    float PlayTime() const { return m_playTime; }
    float TimeLeft() const { return m_timeLeft; }
    void SetPlayTime(float seconds) {
        m_playTime = seconds;
        m_timeLeft = seconds;
    }
    uint8_t NodeFlags() const { return m_nodeFlags; }
    void SetNodeFlags(uint8_t flags) { m_nodeFlags = flags; }
    const vec3& RootTranslationScale() const { return m_rootTranslationScale; }
    void SetRootTranslationScale(const vec3& scale) { m_rootTranslationScale = scale; }
    bool KeepsAlive() const { return m_keepAlive; }
    void SetKeepAlive(bool keep) { m_keepAlive = keep; }
    bool ForcesPoseUpdate() const { return m_forcePoseUpdate; }
    void SetForcePoseUpdate(bool force) { m_forcePoseUpdate = force; }
    bool IsDone() const { return m_done; }
    // The node while it plays (owned by the stack), else null.
    BlendNode_Control* GetNode() const { return m_node; }

    void OnActivate() override;
    void OnDeactivate() override;
    Status OnTick(float dt) override;
    // A leaf thinks every tick it runs: the tick's answer stands (a child,
    // such as a parry's flinch, ending does not end the play).
    Status OnThink(float) override { return GetStatus(); }

    bool OnNodeDelete(BlendNode* node) override;
    void OnNodeComplete(BlendNode* node) override;
    bool OnLoop(BlendNode_Control* node, float overshoot, bool windowActive) override;

protected:
    // The time-limit and done rules of the tick.
    Status TimeAndDoneStatus(float dt);
    // Clears the node's links to this action and forgets the node.
    void DetachFromNode();

    RsRef<AnimResource> m_clip;
    Name m_rootJoint;
    int32_t m_priority = kDefaultPriority;
    int32_t m_loopCount = 1;
    float m_playTime = -1.0f;
    float m_timeLeft = -1.0f;
    float m_speed = 1.0f;
    float m_blendIn = kDefaultBlend;
    float m_blendOut = kDefaultBlend;
    float m_startTime = 0.0f;
    BlendNode_Control* m_node = nullptr;
    bool m_done = false;
    uint8_t m_nodeFlags = BlendNode_Control::kRootMotionAll;
    vec3 m_rootTranslationScale{1.0f, 1.0f, 1.0f};
    bool m_keepAlive = false;
    bool m_forcePoseUpdate = false;
};

class PowerToPoseAction : public Action {
    YX_RTTI_DECLARE(PowerToPoseAction)
public:
    PowerToPoseAction() = default;
    // seconds: how long the ragdoll is powered toward the pose.
    PowerToPoseAction(const RsRef<AnimResource>& pose, float seconds) : m_pose(pose), m_seconds(seconds) {}
    const RsRef<AnimResource>& GetPose() const { return m_pose; }
    float Seconds() const { return m_seconds; }
    Status OnTick(float) override { return Succeeded; }

private:
    RsRef<AnimResource> m_pose;
    float m_seconds = 0.0f;
};

class GetUpAction : public Action {
    YX_RTTI_DECLARE(GetUpAction)
public:
    Status OnTick(float) override { return Succeeded; }
};

class LandedAction : public Action {
    YX_RTTI_DECLARE(LandedAction)
public:
    LandedAction() = default;
    // acceptSupported: a character that reports itself supported has
    // landed.
    explicit LandedAction(bool acceptSupported) : m_acceptSupported(acceptSupported) {}
    bool AcceptsSupported() const { return m_acceptSupported; }
    Status OnTick(float) override { return Succeeded; }

private:
    bool m_acceptSupported = false;
};

}  // namespace Yx
