// CoCommander: the commander who stands in the lobby. Waiting, he breathes
// in his default stance and now and then plays an idle (with its sound);
// while the local player stands at his station (the interacting flag, set
// by the lobby screens' station handling) he turns to the player through
// his action stance's start animation, idles in that stance, and turns
// back through its end animation. A flag change during a transition is
// honoured when the transition ends (OnThink), so no transition is cut.
//
// Idles run one at a time, 3 to 5 s of world time after the previous idle's
// node is deleted; an idle animates the subtree of "Spine1" only (a
// skeleton without it plays no idle animation; the sound still plays).
//
// The lobby world is not stepped in lock-step and the flag is the local
// player's station, so commanders of two peers differ by design; the draws
// come from the lobby world's generator, which never reaches a mission.
// Threading: main thread, inside the lobby world's tick; the idle node is
// the stack's, and the component unhooks itself from it when it goes.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/blend_node.h"
#include "animation/stance.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "object/entity/component.h"
#include "object/entity/state.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoCommander : public Component, public BlendNode::DeleteListener {
    YX_RTTI_DECLARE(CoCommander)
public:
    static const AttributeList& GetAttributeList();

    static constexpr int32_t kStation = 5;
    static constexpr int32_t kBreatheLayer = 1;
    static constexpr int32_t kIdleLayer = 2;
    static constexpr float kBlendOut = 0.1f;  // seconds
    // Root rotation and translation applied.
    static constexpr uint8_t kNodeFlags = 3;
    // The joint whose subtree an idle animates.
    static const Name& IdleRootJoint();

    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    protected:
        CoCommander& Commander() const { return *static_cast<CoCommander*>(GetOwner()); }
    };
    class Waiting : public BaseState {
        YX_RTTI_DECLARE(Waiting)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
    };
    class Engaging : public BaseState {
        YX_RTTI_DECLARE(Engaging)
    public:
        void OnEnter() override;
        void OnThink(float dt) override;
    };
    class Interacting : public BaseState {
        YX_RTTI_DECLARE(Interacting)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
    };
    class Disengaging : public BaseState {
        YX_RTTI_DECLARE(Disengaging)
    public:
        void OnEnter() override;
        void OnThink(float dt) override;
    };

    static CoCommander* Of(const Entity* entity);

    ~CoCommander() override;

    // Adds the four states, then starts Interacting when the lobby's
    // station table has an occupant at the commander's station, else
    // Waiting.
    void OnAdded() override;
    // Unhooks the idle node.
    void OnRemoved() override;
    // Schedules the next idle once the previous idle's node is gone.
    void Tick(float dt) override;
    // The idle node's deletion: the node is forgotten and the next idle
    // scheduled at the next tick (the stack may call from its worker task,
    // where no generator may be drawn).
    bool OnNodeDelete(BlendNode* node) override;

    // With an owner: the next idle at now + 3 to 5 s (one draw).
    void ScheduleNextIdle();
    // Starts a due idle: its animation (one draw picks it) and, when the
    // index is within IdleSounds, its sound; then nothing is scheduled
    // until the idle's node is deleted.
    void UpdateIdle();
    // Ends any idle and the breathing loop at once, plays stance's
    // breathing loop, and schedules the next idle.
    void EnterStance(const RsRef<Stance>& stance);
    // Ends any idle and queues ActionStance's clip (start or end) on the
    // state machine.
    void PlayTransition(Stance::Clip Stance::*clip);

    bool IsInteracting() const { return m_interacting != 0; }
    void SetInteracting(bool interacting) { m_interacting = interacting ? 1 : 0; }
    // Seconds of world time; 0: none scheduled.
    float NextIdleTime() const { return m_nextIdleTime; }
    const BlendNode* IdleNode() const { return m_idleNode; }

    // Attributes.
    RsRef<Stance> defaultStance;
    RsRef<Stance> actionStance;
    Array<RsRef<AnimResource>> idleAnimations;
    Array<SoundCue> idleSounds;

private:
    template <class S>
    void Switch();
    // A stance's tick: leave switches to Next, else a due idle starts.
    template <class Next>
    void TickStance(bool leave);
    // A transition's end follows the flag.
    template <class IfInteracting, class Otherwise>
    void EndTransition();
    // Forgets the idle node, leaving it to its stack.
    void ReleaseIdleNode();

    // Fixed, not prototype keys (seconds).
    float m_minIdleInterval = 3.0f;
    float m_maxIdleInterval = 5.0f;
    float m_nextIdleTime = 0.0f;
    uint8_t m_interacting = 0;
    BlendNode* m_idleNode = nullptr;
    // The idle node was deleted; the schedule waits for the main thread.
    bool m_idleEnded = false;
};

// Fills the lobby screens' commander hook; done once before main.
void InstallCommanderHook();

}  // namespace Yx
