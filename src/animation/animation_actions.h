// The animation actions that AI states, damage reactions, the player
// controllers and the pose recovery queue on an action list:
// - PlayAnimAction: plays one clip on the owner's skeleton (a node on the
//   root blend stack at priority 7 by default) once, a number of times or
//   for a time, and succeeds when the clip is done. Its listeners hear of
//   the node's loops, completion and deletion; the node is owned by the
//   stack and forgotten before the stack frees it.
// - The pose recovery actions: PowerToPoseAction (a ragdoll powered toward
//   a pose for a time), PowerToBestPoseAction and GetUpAction (the best
//   get-up for the fallen pose, chosen by the pose matcher) and
//   LandedAction (done when the fall has ended), with the services they ask
//   of the libraries above.
//
// Threading: main thread, inside the Game world's tick; the delete and loop
// listeners run in the owner's blend-stack task, which touches only this
// action's play state.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/blend_node.h"
#include "animation/blend_node_control.h"
#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "object/entity/action.h"
#include "resources/rs_ref.h"

namespace Yx {

class BlendNode_Blend;
class Entity;
class PoseMatcher;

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

// What the pose recovery asks of the components above animation: the
// physics character (its states, support, time in the air, velocity, and
// being forced onto the ground), the locomotion's facing requests and the
// locomotion character's stance and match joints. The AI library fills it
// at start-up; until then (and in a program without it) the least
// behaviour answers: no physics character, no locomotion, no get-up clips,
// the default joint names.
class PoseRecoveryServices {
public:
    struct Body {
        bool onGround = false;
        bool falling = false;
        bool knockedDown = false;
        bool supported = false;
        float timeInAir = 0.0f;  // seconds
        vec3 velocity;
    };
    virtual ~PoseRecoveryServices() = default;
    // False without a physics character.
    virtual bool ReadBody(const Entity& entity, Body& out) const { return false; }
    // Clears the character machine's pending and locked flags and switches
    // it to its on-ground state.
    virtual void ForceOnGround(Entity& entity) const {}
    virtual bool HasLocomotion(const Entity& entity) const { return false; }
    // Fills slot (taken when -1) with a request for no facing at priority 8
    // on channel mask 4.
    virtual void HoldFacing(Entity& entity, int32_t& slot) const {}
    // Releases slot (nothing for -1) and sets it to -1.
    virtual void ReleaseFacing(Entity& entity, int32_t& slot) const { slot = -1; }
    // The current stance's get-up clips (from the back, from the belly).
    virtual bool GetUpClips(const Entity& entity, RsRef<AnimResource>& back, RsRef<AnimResource>& belly) const {
        return false;
    }
    // The locomotion character's root, shoulder and spine-top joint names;
    // false without one.
    virtual bool MatchJoints(const Entity& entity, Name& root, Name& shoulder, Name& spineTop) const {
        return false;
    }
};

// The installed services (the least behaviour while none is).
const PoseRecoveryServices& GetPoseRecoveryServices();
// Installs services (null: the least behaviour); answers the replaced ones
// (null for the least behaviour). Main thread, at start-up.
const PoseRecoveryServices* SetPoseRecoveryServices(const PoseRecoveryServices* services);

// Destroys entity's ragdoll (Component::Destroy) and answers whether it had
// one: the hand-over from the ragdoll back to animation, and the pose copy.
bool RemoveCoRagdoll(Entity& entity);

// Powers the ragdoll toward whichever candidate get-up pose best matches the
// body's pose for 0.75 s, then removes the ragdoll and plays the chosen
// clip for its length (the transition sub-action). The candidates' nodes
// are paused children of one blend node at layer 7 whose weights are 0 or 1.
class PowerToBestPoseAction : public Action, public BlendNode::DeleteListener {
    YX_RTTI_DECLARE(PowerToBestPoseAction)
public:
    static constexpr float kMatchSeconds = 0.75f;
    static constexpr int32_t kLayer = 7;
    static constexpr int32_t kSnapshotLayer = 17;
    static constexpr float kBlendOut = 0.1f;
    static constexpr float kSnapshotFade = 0.2f;

    // The second phase: the ragdoll goes, the best clip plays to its end.
    class TransitionToAnimSubAction : public Action {
        YX_RTTI_DECLARE(PowerToBestPoseAction::TransitionToAnimSubAction)
    public:
        TransitionToAnimSubAction() = default;
        explicit TransitionToAnimSubAction(PowerToBestPoseAction* parent) : m_parent(parent) {}
        void OnActivate() override;
        Status OnTick(float) override { return InProgress; }
        Status OnThink(float) override { return Succeeded; }
        float Duration() const { return m_duration; }

    private:
        PowerToBestPoseAction* m_parent = nullptr;
        float m_duration = 0.0f;
    };

    PowerToBestPoseAction();
    explicit PowerToBestPoseAction(const Array<RsRef<AnimResource>>& candidates);
    ~PowerToBestPoseAction() override;

    void OnActivate() override;
    void OnDeactivate() override;
    Status OnTick(float dt) override;
    Status OnThink(float) override { return Succeeded; }
    bool OnNodeDelete(BlendNode* node) override;

    virtual void GetMatchJoints(Name& root, Name& shoulder, Name& spineTop);
    // Appends the candidates to out; false when there are none.
    virtual bool GetCandidateAnims(Array<RsRef<AnimResource>>& out);

    int32_t BestIndex() const { return m_best; }
    BlendNode_Blend* GetNode() const { return m_node; }
    const PoseMatcher* GetMatcher() const { return m_matcher; }
    int32_t FacingSlot() const { return m_facingSlot; }
    // The matcher the activation builds (tests give their own stand-in).
    using MatcherFactory = PoseMatcher* (*)(uint8_t root, uint8_t shoulder, uint8_t spineTop, const vec3& up);
    static MatcherFactory SetMatcherFactory(MatcherFactory factory);

protected:
    Entity* OwnerEntity() const;
    void ReleaseHold();

    PoseMatcher* m_matcher = nullptr;
    BlendNode_Blend* m_node = nullptr;
    int32_t m_best = 0;
    int32_t m_facingSlot = -1;
    Array<RsRef<AnimResource>> m_candidates;
};

// The best-pose recovery over the stance's two get-up clips (candidate 0
// from the back, 1 from the belly), run only for a ragdoll, a knocked-down
// character or one that has fallen for more than kLongFall seconds.
class GetUpAction : public PowerToBestPoseAction {
    YX_RTTI_DECLARE(GetUpAction)
public:
    static constexpr float kLongFall = 4.0f;

    void OnActivate() override;
    void OnDeactivate() override;
    void GetMatchJoints(Name& root, Name& shoulder, Name& spineTop) override;
    bool GetCandidateAnims(Array<RsRef<AnimResource>>& out) override;
    bool IsSkipped() const { return m_skipped; }

private:
    bool m_skipped = false;
};

// Powers the ragdoll toward one clip for a time, then hands over to the
// clip (play modes: 0 paused, 1 playing, 2 looping with the extra time;
// end modes: 0 remove the ragdoll and fade, 1 remove it and play the clip
// out, 2 keep it and fade). Ground contact of the ragdoll ends the power
// phase early.
class PowerToPoseAction : public Action, public BlendNode::DeleteListener {
    YX_RTTI_DECLARE(PowerToPoseAction)
public:
    static constexpr int32_t kLayer = 7;
    static constexpr float kBlendOut = 0.1f;
    static constexpr float kEndFade = 0.2f;

    PowerToPoseAction() = default;
    // The damage reactions' form: power time 0.1, play and end mode 2, the
    // extra time given (seconds).
    PowerToPoseAction(const RsRef<AnimResource>& pose, float extraTime)
        : m_pose(pose), m_powerTime(0.1f), m_extraTime(extraTime), m_playMode(2), m_endMode(2) {}
    ~PowerToPoseAction() override;

    const RsRef<AnimResource>& GetPose() const { return m_pose; }
    // The extra time (seconds).
    float Seconds() const { return m_extraTime; }
    float PowerTime() const { return m_powerTime; }
    int32_t PlayMode() const { return m_playMode; }
    int32_t EndMode() const { return m_endMode; }
    void SetModes(int32_t playMode, int32_t endMode) {
        m_playMode = playMode;
        m_endMode = endMode;
    }
    void SetPowerTime(float seconds) { m_powerTime = seconds; }
    BlendNode_Control* GetNode() const { return m_node; }
    int32_t FacingSlot() const { return m_facingSlot; }

    void OnActivate() override;
    void OnDeactivate() override;
    Status OnTick(float dt) override;
    Status OnThink(float dt) override;
    bool OnNodeDelete(BlendNode* node) override;

private:
    Entity* OwnerEntity() const;
    void Detach();

    BlendNode_Control* m_node = nullptr;
    RsRef<AnimResource> m_pose;
    int32_t m_facingSlot = -1;
    float m_powerTime = 0.75f;
    float m_extraTime = -1.0f;
    int32_t m_playMode = 0;
    int32_t m_endMode = 1;
};

// Waits until a thrown character has landed and nearly stopped, or its
// ragdoll has come to rest.
class LandedAction : public Action {
    YX_RTTI_DECLARE(LandedAction)
public:
    // Below this squared ground speed a landed character has stopped.
    static constexpr float kStoppedSpeedSquared = 0.0100000007f;

    LandedAction() = default;
    // requireSupport: a character that reports itself supported has
    // landed.
    explicit LandedAction(bool requireSupport) : m_requireSupport(requireSupport) {}
    bool AcceptsSupported() const { return m_requireSupport; }
    Status OnTick(float dt) override;
    Status OnThink(float) override { return InProgress; }

private:
    bool m_requireSupport = false;
};

}  // namespace Yx
