// The animation actions that combat's reaction states and the player
// controllers queue on a state's action list, declared ahead of their own
// issues:
// - PlayAnimAction: plays one clip on the owner's skeleton (priority 7,
//   blend-in and blend-out 0.1 s, speed 1, starting now), a loop count, a
//   play time (-1: the clip's own) and a hold-last-frame flag; a second
//   constructor takes an explicit mode value. So far no node is added: the
//   action only takes its time (the play time, else the clip's duration
//   times its loop count over its speed when the clip resolves; a negative
//   loop count plays for ever) and succeeds.
// - The pose recovery actions PowerToPoseAction (a ragdoll powered toward
//   a pose for a time), GetUpAction (the best get-up for the fallen pose)
//   and LandedAction (done when the fall has ended): there is no ragdoll to
//   recover yet, so each succeeds at once.
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "core/vec3.h"
#include "object/entity/action.h"
#include "resources/rs_ref.h"

namespace Yx {

class PlayAnimAction : public Action {
    YX_RTTI_DECLARE(PlayAnimAction)
public:
    static constexpr int32_t kDefaultPriority = 7;
    static constexpr float kDefaultBlend = 0.1f;  // seconds

    PlayAnimAction() = default;
    // playTime: seconds, -1 for the clip's own.
    explicit PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount = 1, float playTime = -1.0f,
                            bool holdLastFrame = false);
    PlayAnimAction(const RsRef<AnimResource>& clip, int32_t mode);

    const RsRef<AnimResource>& GetClip() const { return m_clip; }
    int32_t Priority() const { return m_priority; }
    float BlendIn() const { return m_blendIn; }
    float BlendOut() const { return m_blendOut; }
    float Speed() const { return m_speed; }
    int32_t LoopCount() const { return m_loopCount; }
    float PlayTime() const { return m_playTime; }
    bool HoldsLastFrame() const { return m_holdLastFrame; }
    int32_t Mode() const { return m_mode; }
    // The root motion is scaled by this per axis.
    const vec3& RootMotionScale() const { return m_rootMotionScale; }

    // Set before the action starts (seconds; a speed not above 0 is 1).
    void SetBlendIn(float seconds) { m_blendIn = seconds; }
    void SetBlendOut(float seconds) { m_blendOut = seconds; }
    void SetSpeed(float speed) { m_speed = speed > 0.0f ? speed : 1.0f; }
    void SetRootMotionScale(const vec3& scale) { m_rootMotionScale = scale; }
    // A running action plays for seconds from now; before it starts, its
    // play time becomes seconds.
    void SetPlayTime(float seconds);

    void OnActivate() override;
    Status OnTick(float dt) override;
    Status OnThink(float dt) override { return m_remaining > 0.0f ? InProgress : Succeeded; }

private:
    RsRef<AnimResource> m_clip;
    int32_t m_priority = kDefaultPriority;
    float m_blendIn = kDefaultBlend;
    float m_blendOut = kDefaultBlend;
    float m_speed = 1.0f;
    int32_t m_loopCount = 1;
    float m_playTime = -1.0f;
    bool m_holdLastFrame = false;
    int32_t m_mode = 0;
    vec3 m_rootMotionScale{1.0f, 1.0f, 1.0f};
    float m_remaining = 0.0f;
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
