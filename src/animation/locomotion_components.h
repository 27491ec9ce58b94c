// The locomotion animation components as combat and the player controllers
// use them, declared ahead of their own issues:
// - CoLocomotionAnimation: the stance a walking character stands in (its
//   current Stance), a lock flag, and the switch to another stance over a
//   blend; its BaseStance, the stance it was asked for (entered by itself,
//   blend 0, when its entity is created while it defers), the idle partner
//   that plays the idle of the same index, and stopping its animation.
// - CoLocomotionCharacter: a character's core stance set, the stance it was
//   asked for, a stance lock, setting and resetting the stance over a blend,
//   an override-animation flag and the refresh of its base animation; the
//   root, shoulder and spine-top joint names and the flag that suppresses
//   turn animations.
// - CoLocomotionCharacter as the simulated player uses it: the mech's
//   ability and downed animations, clip nodes on the blend layers of the
//   root skeleton, the top speed with its override, the dash flag and the
//   footstep-explosion flag.
// So far they keep the values they are given and play nothing: a switch
// makes the stance current at once, and a clip node is only recorded (its
// time stays 0).
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "animation/anim_resource.h"
#include "animation/locomotion_setup.h"
#include "animation/stance.h"
#include "core/array.h"
#include "core/name.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoLocomotionAnimation : public Component {
    YX_RTTI_DECLARE(CoLocomotionAnimation)
public:
    CoLocomotionAnimation() = default;
    ~CoLocomotionAnimation() override = default;

    const StanceRef& GetCurrentStance() const { return m_stance; }
    bool IsLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }
    // blend: seconds. Nothing while locked.
    virtual void SwitchStance(const StanceRef& stance, float blend);

    const StanceRef& GetBaseStance() const { return m_baseStance; }
    void SetBaseStance(const StanceRef& stance) { m_baseStance = stance; }
    const StanceRef& GetRequestedStance() const { return m_requested; }
    void SetRequestedStance(const StanceRef& stance) { m_requested = stance; }
    // Set: the requested stance is entered (blend 0) once the entity is
    // created.
    bool IsDeferringStance() const { return m_deferring; }
    void SetDeferringStance(bool deferring) { m_deferring = deferring; }
    void OnEntityCreated() override;
    // The requested stance when there is one, else the base stance.
    void ApplyRequestedStance(float blend);
    // The base stance when it is set; nothing otherwise.
    void ReturnToBaseStance(float blend);
    // Stops the locomotion node and restarts the idle timer (counted).
    virtual void StopAnimation() { ++m_stops; }
    uint32_t StopCount() const { return m_stops; }
    // The AI switches idle handling off while it plays its own animations.
    bool HandlesIdles() const { return m_handlesIdles; }
    void SetHandlesIdles(bool handles) { m_handlesIdles = handles; }
    // Plays the idle of the same index as this component does.
    EntityRef idlePartner;

    // ---- Look-at requests, the refresh flag and blend layers (the least
    // behaviour until the animation system's own).
    // Frees a look-at request slot (-1: nothing); counted.
    void ReleaseLookAtRequest(int32_t slot) {
        if (slot >= 0)
            ++m_releasedLookAts;
    }
    uint32_t ReleasedLookAtCount() const { return m_releasedLookAts; }
    // Set: the component refreshes its bindings on its next update.
    bool NeedsRefresh() const { return m_refresh; }
    void SetRefresh(bool refresh) { m_refresh = refresh; }
    // Fades blend layer out at once (the lockdown loop plays on layer 2).
    void FadeOutBlendLayer(int32_t layer) { m_fadedLayer = layer; }
    int32_t LastFadedLayer() const { return m_fadedLayer; }

private:
    StanceRef m_stance;
    StanceRef m_baseStance;
    StanceRef m_requested;
    uint32_t m_stops = 0;
    bool m_locked = false;
    bool m_deferring = false;
    bool m_handlesIdles = true;
    bool m_refresh = false;
    uint32_t m_releasedLookAts = 0;
    int32_t m_fadedLayer = -1;
};

class CoLocomotionCharacter : public Component {
    YX_RTTI_DECLARE(CoLocomotionCharacter)
public:
    CoLocomotionCharacter() = default;
    ~CoLocomotionCharacter() override = default;

    // The entity's locomotion character component, or null.
    static CoLocomotionCharacter* Of(const Entity* entity);

    const CoreStanceSet& GetStanceSet() const { return m_stanceSet; }
    // blend: seconds.
    virtual void SetStanceSet(const CoreStanceSet& set, float blend);
    const StanceRef& GetCurrentStance() const { return m_stance; }
    const StanceRef& GetRequestedStance() const { return m_requested; }
    void SetRequestedStance(const StanceRef& stance) { m_requested = stance; }
    bool IsStanceLocked() const { return m_stanceLocked; }
    void SetStanceLocked(bool locked) { m_stanceLocked = locked; }
    // blend: seconds. The stance becomes current (the reset: the stance
    // set's ground stance).
    virtual void SetStance(const StanceRef& stance, float blend);
    virtual void ResetStance(float blend);
    bool IsAnimationOverridden() const { return m_overrideAnimation; }
    void SetAnimationOverridden(bool overridden) { m_overrideAnimation = overridden; }
    // Plays the base animation again over blend seconds (nothing to play
    // yet).
    virtual void RefreshBaseAnimation(float blend) {}
    // Plays the birth animation of a freshly spawned character (the spawn
    // manager gives 17 and 0); nothing to play yet.
    virtual void PlayBirthAnim(int32_t animation, float startTime) {}
    // While set no turn animation plays.
    bool AreTurnsSuppressed() const { return m_suppressTurns; }
    void SetTurnsSuppressed(bool suppressed) { m_suppressTurns = suppressed; }

    // ---- The mech's own animations (each possibly empty).
    enum MechAnimation : int32_t {
        kMechAnim_Downed = 0,
        kMechAnim_GetUp,
        kMechAnim_HelpUp,
        kMechAnim_ButtStomp,
        kMechAnim_Dash,
        kMechAnim_LockdownEntry,
        kMechAnim_Lockdown,
        kMechAnim_LockdownExit,
        kMechAnimCount
    };
    RsRef<AnimResource> mechAnimations[kMechAnimCount];
    bool HasMechAnimation(int32_t animation) const;
    // Seconds: the clip's duration when it resolves, else 0.
    virtual float MechAnimationLength(int32_t animation) const;
    virtual bool MechAnimationLoops(int32_t animation) const { return false; }

    // A clip node on a blend layer of the root skeleton's stack (recorded).
    struct ClipNode {
        int32_t id = -1;
        int32_t animation = -1;
        int32_t layer = 0;
        float blendIn = 0.0f;   // seconds
        float blendOut = 0.0f;  // seconds
        bool looping = false;
    };
    // Adds a node of animation at layer starting now; answers its id.
    int32_t AddClipNode(int32_t animation, int32_t layer, float blendIn, float blendOut, bool looping);
    // Nothing for an id not on a layer.
    void SetNodeLooping(int32_t id, bool looping);
    // Seconds the node has played: nothing plays yet.
    float NodeTime(int32_t) const { return 0.0f; }
    // Takes the node off its layer; false for an id not on a layer.
    bool StopNode(int32_t id);
    // A layer exists once a node was added at it.
    bool HasBlendLayer(int32_t layer) const;
    // Takes every node off the layer over seconds (the fade is recorded).
    void FadeOutLayer(int32_t layer, float seconds);
    const Array<ClipNode>& ClipNodes() const { return m_nodes; }
    uint32_t LayerFadeCount() const { return m_fades; }

    // ---- Speeds and flags.
    // The speed reached at a throttle magnitude (units per second).
    virtual float GetSpeedAt(float throttle) const { return baseSpeed * throttle; }
    float baseSpeed = 0.0f;
    // While set the four override speeds (-1: none) replace the speeds.
    bool topSpeedOverride = false;
    float overrideSpeeds[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    bool dashing = false;
    bool footStepExplosions = false;

    // The joints the character's animations are placed by.
    Name rootJoint = Name::Intern("Root");
    Name shoulderJoint = Name::Intern("Rt_Shoulder");
    Name spineTopJoint = Name::Intern("SpineTop");

private:
    CoreStanceSet m_stanceSet;
    StanceRef m_stance;
    StanceRef m_requested;
    Array<ClipNode> m_nodes;
    uint32_t m_layers = 0;  // a bit per layer that has had a node
    int32_t m_nextNode = 0;
    uint32_t m_fades = 0;
    bool m_stanceLocked = false;
    bool m_overrideAnimation = false;
    bool m_suppressTurns = false;
};

}  // namespace Yx
