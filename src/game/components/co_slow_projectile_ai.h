// CoSlowProjectileAI: flies a slow projectile (a lobbed creature, pod or
// bomb) along a curve sampled at 16 points from where it is to an aimed
// point; part-way along it may home in on a player; at the curve's end it
// lies dormant, rolls as a "pinball" for a while, or dies. The firing weapon
// gives it the aimed point and a distance ratio (SetTarget); scripts aim it
// at a point or an entity.
//
// The walk moves the transform directly; homing writes the body's velocity.
// Single precision throughout (the build keeps -ffp-contract=off), so every
// peer samples the same curve.
//
// Lock-step: the curve, walk, target and timers are Game-world state; the
// sounds and clips are presentation. Threading: main thread, inside the
// Game world's tick (the states run in the component pass).
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_instance.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoSlowProjectileAI : public Component {
    YX_RTTI_DECLARE(CoSlowProjectileAI)
public:
    static const AttributeList& GetAttributeList();

    static constexpr int32_t kCurvePoints = 16;
    static constexpr int32_t kLastSegment = kCurvePoints - 1;
    // The curve parameter's step: 1/15 as a float, added, not divided.
    static constexpr float kCurveStep = 0.06666667f;
    // The seeking threshold's step per segment: the data is tuned to 1/16
    // on a curve of 15 segments, so 1.0 never starts homing.
    static constexpr float kSeekStep = 0.0625f;
    // The homing step run once as homing begins (seconds).
    static constexpr float kSeekEnterStep = 0.0333f;

    struct CurvePoint {
        vec3 position{0.0f, 0.0f, 0.0f};
        float length = 0.0f;  // to the next point; 0 for the last
    };

    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    protected:
        CoSlowProjectileAI& AI() const { return *static_cast<CoSlowProjectileAI*>(GetOwner()); }
    };
    // Waits for a target.
    class Spawning : public BaseState {
        YX_RTTI_DECLARE(Spawning)
    };
    // Builds the curve and walks it.
    class PathingToTarget : public BaseState {
        YX_RTTI_DECLARE(PathingToTarget)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
    };
    // Homes in on the target entity until too near the ground.
    class SeekingTarget : public BaseState {
        YX_RTTI_DECLARE(SeekingTarget)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
    };
    // Rests at the target position.
    class Dormant : public BaseState {
        YX_RTTI_DECLARE(Dormant)
    public:
        void OnEnter() override;
    };
    // Rolls along the ground and expires.
    class Pinball : public BaseState {
        YX_RTTI_DECLARE(Pinball)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
    };

    CoSlowProjectileAI() = default;
    ~CoSlowProjectileAI() override;

    static CoSlowProjectileAI* Of(const Entity* entity);

    // Aims at position; ratio raises the tangent factors (the weapon's
    // range fraction, scripts 1.0). Starts (or restarts) the curve.
    void SetTarget(const vec3& position, float ratio);
    // Homes on entity (null: none); with one, aims at where it is now.
    void SetTargetEntity(Entity* entity);

    void OnAdded() override;
    void HashSyncState(SyncStateHash& hash) const override;

    // Turns the projectile toward the target's heart (its position without
    // a damageable) and, with a physics component, writes the velocity
    // direction x SeekingMovementSpeed x dt: the data is tuned to that
    // per-tick scale.
    void SteerToTarget(float dt);

    const CurvePoint& GetCurvePoint(int32_t index) const { return m_curve[index]; }
    float GetCurveLength() const { return m_curveLength; }
    int32_t GetSegment() const { return m_segment; }
    float GetAlong() const { return m_along; }
    const vec3& GetTargetPosition() const { return m_targetPosition; }
    Entity* GetTargetEntity() { return m_targetEntity.Get(); }
    float GetHorizontalTangentFactor() const { return m_horizontalFactor; }
    float GetVerticalTangentFactor() const { return m_verticalFactor; }
    float GetPinballTimer() const { return m_pinballTimer; }
    const vec3& GetPinballPush() const { return m_pinballPush; }

    // ---- Attributes, in the record's order.
    float beginSeekingPercentage = -1.0f;  // of the curve; not above 0: never
    float minimumSeekHeight = 2.0f;        // world units above the ground
    float movementSpeed = 10.0f;           // world units per second
    float seekingMovementSpeed = 10.0f;
    float totalTimeOfTravel = -1.0f;  // seconds; above 0 sets movementSpeed
    float tan1XZScale = 0.0f;
    float tan1YScale = 1.0f;
    float tan2XZScale = 0.0f;
    float tan2YScale = 1.0f;
    float tangentRatioScaleMax = 1.0f;
    bool dormantOnSplineComplete = false;
    bool pinballOnSplineComplete = false;
    SoundCue pinballImpactSound;
    float pinballSpeed = 10.0f;       // push per tick
    float pinballMaxLifespan = 5.0f;  // seconds
    SoundCue beginSeekingSound;
    RsRef<AnimResource> pathingAnim;
    RsRef<AnimResource> seekingAnim;

private:
    template <class S>
    void Switch();
    // Samples the curve from the current position to the target.
    void BuildCurve();
    // Advances along the curve by movementSpeed x dt.
    void Walk(float dt);
    // The point at along within the current segment (its start for a
    // segment of length 0).
    vec3 CurvePosition() const;
    // The end of the curve: dormant, pinball or death.
    void CompleteCurve();
    // Kill through the damageable, else (unless destroyDirectly) the
    // self-destruct's blow-up, else destruction.
    void Die(bool destroyDirectly);
    void Face(const vec3& direction);
    void StopPinballSound();

    EntityRef m_targetEntity;
    float m_horizontalFactor = 1.0f;
    float m_verticalFactor = 1.0f;
    vec3 m_targetPosition{0.0f, 0.0f, 0.0f};
    vec3 m_previousPosition{0.0f, 0.0f, 0.0f};
    float m_pinballTimer = 0.0f;
    vec3 m_pinballPush{0.0f, 0.0f, 0.0f};
    SoundHandle m_pinballSound;
    CurvePoint m_curve[kCurvePoints];
    float m_curveLength = 0.0f;
    int32_t m_segment = 0;
    float m_along = 0.0f;
};

}  // namespace Yx
