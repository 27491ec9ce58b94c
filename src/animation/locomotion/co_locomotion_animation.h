// CoLocomotionAnimation: the stance layer of a walking character. While it
// stands, a stance (Stance resource) plays through blend nodes on the root
// skeleton's stack: the breathing loop, an overlay loop on part of the body,
// head tracking toward the locomotion look-at point, idles drawn by weight,
// eye blinks, the stance's effect and its cloth or hair simulation override.
// CoLocomotionCharacter (co_locomotion_character.h) derives from it and adds
// movement; this class is never created alone (no factory).
//
// Names other code uses: the override stance is the "requested" stance
// (RestoreStance applies it, else SelectStance); stance pending is the
// deferring flag (the first stance starts in OnEntityCreated).
//
// Every draw comes from Component::GetRNG in a fixed order, so peers agree.
//
// Threading: main thread inside the Game world's locomotion pass, except
// OnLoop and OnNodeDelete, which the blend stack calls from its task (on a
// worker): they touch only the node pointers, the idle counters and timers,
// and record a destruction request that the next Tick carries out on the
// main thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "animation/animation_priority.h"
#include "animation/blend_node.h"
#include "animation/blend_node_control.h"
#include "animation/stance.h"
#include "core/array.h"
#include "core/name.h"
#include "core/range.h"
#include "effects/effect_instance.h"
#include "navigation/co_locomotion.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class BlendNode_LookAt;
class BlendStack;
class CoSkeleton;
class Entity;

class CoLocomotionAnimation : public CoLocomotion,
                              public BlendNode::DeleteListener,
                              public BlendNode_Control::LoopListener {
    YX_RTTI_DECLARE(CoLocomotionAnimation)
public:
    // Below this squared throttle length the character stands.
    static constexpr float kStandingThrottleSquared = 1.99999e-5f;
    static constexpr int32_t kIdleDialogueCount = 5;

    CoLocomotionAnimation();
    // Releases the idle partner and the joint names; the facing requests go
    // with CoLocomotion.
    ~CoLocomotionAnimation() override;

    static const AttributeList& GetAttributeList();

    // ---- Component.
    void OnRemoved() override;
    // Carries out a destruction request first (then nothing else runs).
    void Tick(float dt) override;
    void OnSiblingRemoved(Component& sibling) override;
    // While the stance is pending and a skeleton exists: the override stance
    // (else SelectStance) at blend 0, then a forced pose update.
    void OnEntityCreated() override;

    // ---- The stance operations (virtual, after CoLocomotion's). Blend
    // times in seconds.
    virtual void SetStance(const Stance* stance, float blendIn);
    // The base stance when it resolves; nothing otherwise.
    virtual void SelectStance(float blendIn);
    // Removes what the current stance started (the current stance stays
    // current, so setting it again does nothing).
    virtual void StopStance();

    // The override stance when set, else SelectStance.
    void RestoreStance(float blendIn);
    // Stops the idle clip; the next idle waits MinTimeBetweenIdles.
    virtual void StopAnimation();
    // Plays idle index of the current stance, looping its loop window
    // loops more times.
    void PlayIdleByIndex(int32_t index, int32_t loops);
    void SetStanceEffectEnabled(bool on);
    bool IsStanceEffectEnabled() const { return m_stanceEffectEnabled; }
    // The script's SetOverrideStance: stores the override (null clears it)
    // and, unless the stance is pending, plays it (or SelectStance).
    void SetOverrideStance(const Stance* stance, float blendIn);

    // ---- State.
    const Stance* GetCurrentStance() const { return m_current; }
    const Stance* GetOverrideStance() const { return m_override; }
    const StanceRef& GetBaseStance() const { return baseStance; }
    void SetBaseStance(const StanceRef& stance) { baseStance = stance; }
    bool IsStancePending() const { return m_stancePending; }
    void SetIdlePartner(const Entity* partner);
    Entity* GetIdlePartner() const { return m_idlePartner.Peek(); }
    bool IsAmbientAnimationEnabled() const { return m_ambientEnabled; }
    void SetAmbientAnimationEnabled(bool enabled) { m_ambientEnabled = enabled; }
    bool IdleAllowsHeadTracking() const { return m_idleAllowsHeadTracking; }
    int32_t IdleLoopCount() const { return m_idleLoopCount; }
    float NextIdleTime() const { return m_nextIdleTime; }
    float NextBlinkTime() const { return m_nextBlinkTime; }
    const EffectHandle& StanceEffect() const { return m_stanceEffect; }
    bool IsDestructionRequested() const { return m_destroyRequested.load(std::memory_order_relaxed); }

    BlendNode_Control* BreatheNode() const { return m_breatheNode; }
    BlendNode_Control* OverlayNode() const { return m_overlayNode; }
    BlendNode_Control* IdleNode() const { return m_idleNode; }
    BlendNode_LookAt* HeadLookNode() const { return m_headLookNode; }
    BlendNode_Control* TurnNode() const { return m_turnNode; }

    // ---- Listeners (called by the blend stack's task).
    bool OnNodeDelete(BlendNode* node) override;
    bool OnLoop(BlendNode_Control* node, float overshoot, bool windowActive) override;

    // ---- What earlier callers use.
    // Frees a look request slot taken by value (-1: nothing).
    void ReleaseLookAtRequest(int32_t slot) { ReleaseLookRequest(slot); }
    // Set: the component refreshes its bindings on its next update.
    bool NeedsRefresh() const { return m_refresh; }
    void SetRefresh(bool refresh) { m_refresh = refresh; }
    // Fades every node of the layer at priority out at once.
    void FadeOutBlendLayer(int32_t priority);

    // ---- Reflected settings (attributes of the same names).
    StanceRef baseStance;
    Array<Name> eyeBlinkJoints;
    RsRef<AnimResource> eyeBlinkAnim;
    Name headJoint;
    vec3 headForwardAxis{0.0f, 1.0f, 0.0f};
    vec3 headUpAxis{1.0f, 0.0f, 0.0f};
    float headAngleLimit = 65.0f;            // degrees
    float headAngleBlendDuration = 0.3f;     // seconds
    bool headYawOnly = false;
    float minTimeBetweenIdles = 4.0f;        // seconds
    float minInitialIdleTime = 5.0f;         // seconds
    float idleBlendInTime = 0.25f;           // seconds
    float idleBlendOutTime = 0.25f;          // seconds
    AnimationPriority idleAnimationPriority = kAP_Idle;
    Range<float> idleSpeedRange{0.9f, 1.0f};  // playback speed

protected:
    // The voice's idle dialogue for index 0-4; nothing for other indices.
    void TriggerIdleDialogue(int32_t index);
    // See OnNodeDelete; the character adds its own nodes.
    virtual void OnNodeDeleted(BlendNode* node);
    // Asks the main thread to destroy the component in its next Tick.
    void RequestDestruction() { m_destroyRequested.store(true, std::memory_order_relaxed); }
    // Destroys the component when asked; true when it did.
    bool ProcessDestructionRequest();
    // The skeleton component and root blend stack of the entity, or null.
    CoSkeleton* Skeleton() const;
    BlendStack* Stack() const;
    float Now() const;
    // The owner's world position and rotation.
    void OwnerTransform(vec3& position, quat& rotation) const;
    void EndStanceEffect(bool immediately);
    void StartStanceEffect(const Stance& stance);
    // Adds node to the root stack with weight -1; deletes it when refused.
    static bool AddNode(BlendStack& stack, BlendNode* node, int32_t priority, float blendIn, float blendOut,
                        float weight = -1.0f);
    // Clears node's delete listener when it is this, then stops it.
    void StopOwnNode(BlendStack& stack, BlendNode* node, bool clearListener = true);

    const Stance* m_current = nullptr;
    const Stance* m_override = nullptr;
    BlendNode_Control* m_breatheNode = nullptr;
    BlendNode_Control* m_overlayNode = nullptr;
    BlendNode_Control* m_idleNode = nullptr;
    BlendNode_LookAt* m_headLookNode = nullptr;
    BlendNode_Control* m_turnNode = nullptr;
    float m_nextBlinkTime = 0.0f;
    float m_nextIdleTime = 0.0f;
    EffectHandle m_stanceEffect;
    bool m_ambientEnabled = true;
    bool m_stanceEffectEnabled = true;
    bool m_idleAllowsHeadTracking = false;
    bool m_useInitialIdleDelay = true;
    bool m_stancePending = true;
    bool m_refresh = false;
    int32_t m_idleLoopCount = 0;
    EntityRef m_idlePartner;

private:
    void PlayIdle(int32_t index, int32_t loops, const RsRef<AnimResource>& clip, BlendStack& stack);
    void TickIdles(BlendStack& stack, float now);
    void TickBlinks(BlendStack& stack, float now);
    // Set on the stack's worker, carried out by the next Tick.
    std::atomic<bool> m_destroyRequested{false};
    // Set while PlayIdle runs: partners that name each other play once.
    bool m_playingIdle = false;
};

}  // namespace Yx
