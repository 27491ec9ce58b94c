// CoLocomotionCharacter: the locomotion of walking characters, player- and
// AI-controlled alike. Over the stance layer (CoLocomotionAnimation) it
// chooses the stance by physics state, builds each stance's movement blend
// (forward/backward and strafe clip sets by speed, cross-faded by the angle
// between facing and movement), turns the throttle into a speed and clip
// rates, turns the body toward its facing (in place with turn clips, or
// while moving), picks stop clips in step with the walk cycle, and plays
// movement sounds. The procedural side (foot IK, ground alignment, head
// tracking weight, footsteps) is in character_procedural.cpp.
//
// The character moves by the root motion of the clips it plays; it hands
// the turned orientation to its CoPhysicsCharacter and never moves it.
//
// Threading: main thread inside the Game world's locomotion pass, except
// OnNodeDelete (the blend stack's task): see CoLocomotionAnimation.
// Lock-step: plain float arithmetic, the core's trigonometry, draws from
// Component::GetRNG only; cameras and the local player never reach a
// simulated decision in the Game world.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/leg_setup.h"
#include "animation/locomotion/co_locomotion_animation.h"
#include "animation/locomotion_setup.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/vec3.h"
#include "effects/data/effect_table.h"
#include "game/combat/data/explosion_data.h"
#include "sim/game_enums.h"

namespace Yx {

class BlendNode_Adjust;
class BlendNode_CrossFade;
class BlendNode_FootIK;
class BlendNode_Motion;
class CoPhysics;
class CoPhysicsCharacter;
class Message;

class CoLocomotionCharacter : public CoLocomotionAnimation {
    YX_RTTI_DECLARE(CoLocomotionCharacter)
public:
    static constexpr float kNoSpeed = -1.0f;
    // Ticks of standing after which moving plays the starting sound.
    static constexpr uint32_t kStartingSoundTicks = 8;
    // Ticks between two camera probes of the foot IK level of detail.
    static constexpr int32_t kFootIKProbeTicks = 30;

    CoLocomotionCharacter();
    ~CoLocomotionCharacter() override;

    static const AttributeList& GetAttributeList();
    // The entity's locomotion character component, or null.
    static CoLocomotionCharacter* Of(const Entity* entity);

    // ---- Component and CoLocomotion.
    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    // scale × SpeedScaler × the forward speed (the override while on).
    float GetMaxSpeed(float scale) const override;
    // 1 (face the movement) for the body facing, else none.
    int32_t GetDefaultFacingMode(int32_t kind) const override;

    // ---- The stance operations.
    void SetStance(const Stance* stance, float blendIn) override;
    // The core stance by physics state (nothing while an override stance
    // is set or the stance is pending).
    void SelectStance(float blendIn) override;
    void StopStance() override;

    // The Forward top speed override while on, else the current Forward
    // speed (units per second).
    float GetForwardSpeed() const;
    // The sliding stance of the set in force, else its falling stance.
    const Stance* GetSlidingStance() const;
    // A birth clip of the current stance drawn by one GetRNG value, at
    // priority; then a forced pose update.
    void PlayBirthAnim(int32_t priority, float blendIn);
    // The speeds, in the order of Directions (Forward, Backward, Left,
    // Right), units per second.
    float GetCurrentSpeed(int32_t direction) const;
    // Top speed override (script and player controllers): speed for all
    // four directions; refused (logged) when not finite.
    bool EnableTopSpeedOverride(float speed);
    void DisableTopSpeedOverride();

    // ---- Other components' writes.
    // The weapon's core stance set (a copy is kept; an empty set clears the
    // override), then SelectStance (blend).
    virtual void SetStanceSet(const CoreStanceSet& set, float blend);
    // The set in force: the override set when there is one, else CoreStances.
    const CoreStanceSet& GetStanceSet() const;
    bool IsBlocking() const { return m_blocking; }
    void SetBlocking(bool blocking) { m_blocking = blocking; }
    bool AreTurnsSuppressed() const { return m_turningSuppressed; }
    void SetTurnsSuppressed(bool suppressed) { m_turningSuppressed = suppressed; }
    bool IsAnimationOverridden() const { return m_overrideAnimation; }
    void SetAnimationOverridden(bool overridden) { m_overrideAnimation = overridden; }
    // Builds the current stance's movement blend again over blend seconds.
    virtual void RefreshBaseAnimation(float blend);

    // ---- The accessor attributes. Angles in degrees.
    float GetAirSpeed() const { return m_airSpeed; }
    void SetAirSpeed(float speed);
    float GetMaxMovingTurnAngle() const;
    // clamp(angle, 5, 180); a value that is not finite is refused (logged).
    void SetMaxMovingTurnAngle(float degrees);
    float GetMaxMovementAngle() const;
    // -1 is kept as it is; others clamp to [5, 175].
    void SetMaxMovementAngle(float degrees);

    // ---- State the tests and other components read.
    bool IsActive() const { return m_active; }
    bool IsAttached() const { return m_attached; }
    bool HasGroundSpeeds() const { return m_hasGroundSpeeds; }
    int32_t TurnDirection() const { return m_turnDirection; }
    bool IsTurnClipActive() const { return m_turnClipActive; }
    bool WasAirborne() const { return m_wasAirborne; }
    bool IsCameraVisible() const { return m_cameraVisible; }
    int32_t FootIKProbeCountdown() const { return m_footIKCountdown; }
    const vec3& SmoothedGroundNormal() const { return m_smoothedNormal; }
    float MovingTurnCosine() const { return m_movingTurnCos; }
    float MovementCosine() const { return m_movementCos; }
    bool HasMovingTurnLimit() const { return m_movingTurnLimit; }
    BlendNode_Motion* MotionNode() const { return m_motionNode; }
    BlendNode_Motion* StrafeNode() const { return m_strafeNode; }
    BlendNode_CrossFade* LocomotionNode() const { return m_locomotionNode; }
    BlendNode_Control* StopNode() const { return m_stopNode; }
    BlendNode_FootIK* FootIKNode() const { return m_footIKNode; }
    BlendNode_Adjust* GroundAlignmentNode() const { return m_alignmentNode; }
    BlendNode_CrossFade* TurnCrossFade() const { return m_turnCrossFade; }
    const EffectHandle& FootstepEffect() const { return m_footstepEffect; }

    // ---- Procedural parts (character_procedural.cpp).
    void UpdateFootIK(const Stance* stance, BlendStack& stack);
    void UpdateGroundAlignment(BlendStack& stack);
    void UpdateProcedural(BlendStack& stack);
    void UpdateFootsteps();

    // ---- The mech's own animations, played as clip nodes on the root
    // stack's layers (each possibly empty).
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
    // A clip node the controllers started (recorded by id).
    struct ClipNode {
        int32_t id = -1;
        int32_t animation = -1;
        int32_t layer = 0;
        float blendIn = 0.0f;   // seconds
        float blendOut = 0.0f;  // seconds
        bool looping = false;
    };
    int32_t AddClipNode(int32_t animation, int32_t layer, float blendIn, float blendOut, bool looping);
    void SetNodeLooping(int32_t id, bool looping);
    // Seconds the node has played (0: recorded nodes do not run yet).
    float NodeTime(int32_t) const { return 0.0f; }
    bool StopNode(int32_t id);
    bool HasBlendLayer(int32_t layer) const;
    void FadeOutLayer(int32_t layer, float seconds);
    const Array<ClipNode>& ClipNodes() const { return m_nodes; }
    uint32_t LayerFadeCount() const { return m_fades; }

    // ---- Reflected settings and the flags other components write.
    float minSpeed = 0.0f;
    GetUpSetup getUpSetup;
    CoreStanceSet coreStances;
    RsRef<EffectTable> footstepEffects;
    SoundCue footstepSound;
    SoundCue dashFootstepSound;
    bool useWaterSounds = false;
    SoundCue enterWaterSound;
    SoundCue waterStepSound;
    SoundCue exitWaterSound;
    bool alignToGround = false;
    float alignmentScale = 0.8f;
    ExplosionData footStepExplosion;
    float groundSpeeds[5] = {kNoSpeed, kNoSpeed, kNoSpeed, kNoSpeed, kNoSpeed};
    float perPlayerSpeedScale = 0.0f;
    float minMovingStopSpeed = 0.5f;
    bool mustCompleteTurns = false;
    float movementBlendInTime = 0.1f;
    float movementBlendOutTime = 0.1f;
    float turnBlendInTime = 0.1f;
    float turnBlendOutTime = 0.1f;
    float movementStartFraction = 0.25f;
    float maxMovingTurnFrequency = 1.0f;  // seconds
    float loopingTurnAngle = 0.0f;        // degrees
    float minMovingTurnSpeed = 0.0f;
    SoundCue throttleSound;
    SoundCue hardTurnSoundCue;
    SoundCue startingMovementSoundCue;
    Array<LegSetup> legIKs;
    bool disableFootIK = true;
    bool useCheapFootIK = true;
    bool footIKFootSteps = true;
    bool footIKFootStepsOnly = false;
    bool alignAnkles = true;
    bool lockPlantedFoot = false;
    float footIKLODScale = 1.0f;
    bool debugFootSteps = false;
    // Written by the player controllers: the top speed override (four
    // speeds, -1 none), the dash and footstep-explosion flags.
    bool topSpeedOverride = false;
    float overrideSpeeds[4] = {kNoSpeed, kNoSpeed, kNoSpeed, kNoSpeed};
    bool dashing = false;
    bool footStepExplosions = false;

protected:
    void OnNodeDeleted(BlendNode* node) override;

    // The speeds of the current stance by direction (Forward, Backward,
    // Left, Right), units per second.
    float m_currentSpeeds[4] = {};

private:
    void BuildLocomotionBlend(const Stance& stance, float blendIn);
    BlendNode* BuildMotionNode(const Stance& stance);
    BlendNode* BuildStrafeNode(const Stance& stance);
    // Looping clips of the list into motion, their start phase deferred to
    // MovementStartFraction and their root translation scaled.
    void AddMotionClips(BlendNode_Motion& motion, const Array<RsRef<AnimResource>>& clips, bool backward,
                        float scale) const;
    void RecomputeSpeeds();
    void OnAttachmentChanged(bool attached);
    // False while the character moves.
    bool UpdateLocomotion(float dt, BlendStack& stack);
    // True: the locomotion fades out before the turning.
    bool UpdateStopping(bool turnNeeded, BlendStack& stack);
    void UpdateTurning(float dt, BlendStack& stack, bool wantsMove, bool notMoving, float facingDot,
                       float sideDesired, float velSq, int32_t mode);
    // Turns the body toward the facing as the driver wants it.
    void TurnBody(float dt);
    void TickThrottleSound();
    void FadeOutTurnNode(BlendStack& stack);
    void LockPlantedFeet(bool lock);
    CoPhysicsCharacter* PhysicsCharacter() const;
    CoPhysics* Physics() const;
    // A looping clip of the stance's breathe clip for an empty motion list.
    BlendNode_Control* BreatheClip(const Stance& stance) const;
    // The root-motion translation scale of direction against Forward.
    float TranslationScale(int32_t direction) const;
    int32_t FacingModeOf(int32_t kind) const;

    bool m_active = true;
    const CoreStanceSet* m_overrideStances = nullptr;
    CoreStanceSet m_weaponStances;
    BlendNode_Motion* m_motionNode = nullptr;
    BlendNode_Motion* m_strafeNode = nullptr;
    BlendNode_CrossFade* m_locomotionNode = nullptr;
    BlendNode_Control* m_stopNode = nullptr;
    BlendNode_FootIK* m_footIKNode = nullptr;
    BlendNode_Adjust* m_alignmentNode = nullptr;
    BlendNode_CrossFade* m_turnCrossFade = nullptr;
    int32_t m_turnDirection = kDIRECTION_None;
    uint32_t m_lastMovingTick = 0;
    int32_t m_footIKCountdown = 0;
    bool m_cameraVisible = true;
    vec3 m_smoothedNormal{0.0f, 1.0f, 0.0f};
    float m_previousWaterHeight = 999.0f;
    float m_airSpeed = 0.0f;
    float m_movingTurnCos = 0.5f;
    float m_movementCos = 0.5f;
    float m_lastMovingTurnTime = 0.0f;
    EffectHandle m_footstepEffect;
    int32_t m_playerParameter = -1;
    int32_t m_mechSpeedParameter = -1;
    SoundHandle m_throttleSoundHandle;
    bool m_hasTurnClips = false;
    bool m_hasMovingTurnClips = false;
    bool m_hasStopClips = false;
    bool m_movingTurnLimit = true;
    bool m_attached = false;
    bool m_blocking = false;
    bool m_turningSuppressed = false;
    bool m_turnClipActive = false;
    bool m_hasGroundSpeeds = false;
    bool m_airSpeedSet = false;
    bool m_wasAirborne = false;
    bool m_overrideAnimation = false;

    Array<ClipNode> m_nodes;
    uint32_t m_layers = 0;  // a bit per layer that has had a clip node
    int32_t m_nextNode = 0;
    uint32_t m_fades = 0;
};

// The character controller's state predicates of this component's stance
// choice (and of the AI controller's message handling): false without a
// current state.
bool IsSliding(const CoPhysicsCharacter& character);
bool IsInAir(const CoPhysicsCharacter& character);
bool IsPhysicsStateChangedMessage(const Message& message);

}  // namespace Yx
