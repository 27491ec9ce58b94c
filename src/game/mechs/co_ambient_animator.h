// CoAmbientAnimator: keeps a static entity (a turret, a mech's accessory, a
// generator-driven prop) alive on screen. Its one state loops the idle clip
// on layer 1 of the root blend stack and, while enabled and not paused,
// queues a random active clip followed by a random sleep (or by the whole
// idle clip when idle interruption is off). In manual mode
// (AutoActiveAnimations false) only a buff generator's messages start and
// stop an active clip; turret messages pause and resume it otherwise.
//
// Lock-step: the animator runs in its entity's world tick; its draws (the
// clip index, then the sleep) come from the component's generator, in that
// order, and only when a clip is chosen.
//
// Ownership: the component owns its clip array and state machine; the
// clip nodes belong to the skeleton's blend stack. Threading: main thread.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "core/array.h"
#include "core/range.h"
#include "object/entity/component.h"
#include "object/entity/state.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoAmbientAnimator : public Component {
    YX_RTTI_DECLARE(CoAmbientAnimator)
public:
    class BaseState;
    class Idle;

    static constexpr int32_t kIdleLayer = 1;
    static constexpr float kBlendSeconds = 0.1f;

    static const AttributeList& GetAttributeList();
    static CoAmbientAnimator* Of(const Entity* entity);

    CoAmbientAnimator() = default;
    ~CoAmbientAnimator() override;

    // Turret enable/disable resume and pause an automatic animator; the
    // generator's messages start and stop a manual one's active clip.
    void HandleMessage(Message& message) override;
    // The state machine and its Idle state, entered.
    void OnAdded() override;
    // The two switches the messages turn (the clips are its actions).
    void HashSyncState(SyncStateHash& hash) const override;

    // Enabling an animator already enabled adds no second idle node;
    // disabling aborts the queued clips and fades layer 1.
    void SetEnabled(bool enabled);
    // Every clip node of the root blend stack stands still (or plays on).
    void SetPaused(bool paused);
    // A looping idle node on layer 1; nothing without a skeleton.
    void StartIdleAnimation();

    bool IsEnabled() const { return m_enabled; }
    bool IsPaused() const { return m_paused; }
    // Queues the active clip and what follows it, as the Idle think does.
    void QueueActiveAnimation();

    // ---- Attributes.
    RsRef<AnimResource> idleAnimation;
    Array<RsRef<AnimResource>> activeAnimations{kMEMTAG_Container};
    Range<float> sleepRange{1.0f, 2.0f};  // seconds
    bool allowIdleInterruption = true;

private:
    bool m_enabled = true;
    bool m_paused = false;

public:
    bool autoActiveAnimations = true;

private:
    // The next active clip (r mod count); the empty reference when none.
    RsRef<AnimResource> DrawActiveClip();
    Action* StateActions() const;
    // A looping node of the idle clip on layer 1 that is not fading out.
    bool HasIdleNode() const;
};

class CoAmbientAnimator::BaseState : public State {
    YX_RTTI_DECLARE(CoAmbientAnimator::BaseState)
protected:
    CoAmbientAnimator& Animator() const { return *static_cast<CoAmbientAnimator*>(GetOwner()); }
};

class CoAmbientAnimator::Idle : public CoAmbientAnimator::BaseState {
    YX_RTTI_DECLARE(CoAmbientAnimator::Idle)
public:
    void OnEnter() override;
    void OnThink(float dt) override;
};

}  // namespace Yx
