// CoLocomotion: the abstract component through which everything that moves
// an entity (the navigation and its movement actions, the controllers,
// cutscene commands) states what it wants: a throttle (unit direction times
// the fraction of the maximum speed) and prioritised facing requests for the
// facing kinds 1 (the look-at point), 2 and 4 (the horizontal body facing).
// It holds the turning rate (MaxAngularVelocity, degrees per second), the
// deceleration multipliers and the speed scaler (a modifier accumulator: sum
// 1, limits 0.25 and 1.5). It never moves the entity itself: the locomotion
// animation components derived from it read the throttle and the facing
// requests in their update and move the body.
//
// Facing requests live in slots their holders keep (an index, -1 none).
// Per kind the request in use of the highest priority wins, the earlier slot
// on a tie; a priority below 0 never wins. Values in use:
//   kind mask 4 (body facing), priority 1: the navigation faces its own
//     movement;
//   kind mask 4, priority 2: path following;
//   kind mask 4, priority 7: recovering onto the path;
//   kind mask 4, priority 8: a turn action;
//   kind mask 1, other priorities: the AI's and cutscenes' look-at requests.
// Mode 4 names an entity counted by its record; a target that is gone faces
// the own movement instead.
//
// Virtual operations after Component's, in slot order: GetMaxSpeed (pure),
// GetMaxSpeedForTurn, GetSpeedForDirection, GetDefaultFacingMode. The
// request operations are virtual too, so that test doubles can record them.
//
// Threading: main thread, inside the Game world's tick. Lock-step: plain
// float arithmetic, the core's inverse square root and trigonometry.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/modifier_accumulator.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoLocomotion : public Component {
    YX_RTTI_DECLARE(CoLocomotion)
public:
    // Facing modes.
    enum : int32_t {
        kFacing_None = 0,
        kFacing_Owner = 1,  // the own movement
        kFacing_Point = 2,
        kFacing_Direction = 3,
        kFacing_Entity = 4,
    };
    // Facing kinds, one bit each in a request's kind mask.
    enum : int32_t {
        kKind_LookAt = 1,
        kKind_Second = 2,
        kKind_Body = 4,
    };
    static constexpr int32_t kAllChannels = 7;
    static constexpr float kDefaultMaxAngularVelocity = 750.0f;
    // Lengths, angles (degrees) and speeds below this count as zero.
    static constexpr float kEpsilon = 0.00001f;

    // One request slot.
    struct FacingRequest {
        int32_t mode = kFacing_None;
        // Mode 1: the owner; mode 4: the target; else empty.
        EntityRef entity;
        // Mode 2: world point; mode 3: unit direction; mode 4: offset in the
        // target's local frame; otherwise 0.
        vec3 vector;
        int32_t priority = 0;
        int32_t kindMask = 0;
        bool inUse = false;
    };
    using LookRequest = FacingRequest;

    CoLocomotion() = default;
    ~CoLocomotion() override = default;

    static const AttributeList& GetAttributeList();

    // The entity's locomotion component (its cached slot), or null.
    static CoLocomotion* Of(const Entity* entity);

    // ---- Speeds. scale: fraction of the full speed.
    // The ground speed (units per second) for a throttle scale.
    virtual float GetMaxSpeed(float scale) const = 0;
    // The speed allowed for a turn of turnCosine (the cosine between the
    // current and the wanted direction); GetMaxSpeed(1) here.
    virtual float GetMaxSpeedForTurn(float turnCosine) const;
    // The speed along direction; 0 here and in every subclass so far.
    virtual float GetSpeedForDirection(const vec3& direction) const;
    // The mode a kind without a request faces; 0 (none) here.
    virtual int32_t GetDefaultFacingMode(int32_t kind) const;
    // The throttle, the settings scripts change and every facing request.
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- The throttle.
    // Stores throttle, scaled to unit length when it is 1 or longer.
    virtual void SetThrottle(const vec3& throttle);
    // throttle = speed / GetMaxSpeed(1) times direction normalised, not
    // clamped (a speed above the maximum gives a throttle longer than 1); 0
    // when that maximum is below kEpsilon, or speed or direction is not
    // finite.
    void SetSpeedAndDirection(float speed, const vec3& direction);
    const vec3& GetThrottle() const { return m_throttle; }
    // Where the entity is heading: the throttle's direction.
    const vec3& GetMovementDirection() const { return m_throttle; }
    // The highest speed from which the entity still slows to endSpeed within
    // distance (world units): sqrt(max(0, endSpeed² - 2 A m d)) with A the
    // physics component's maximum deceleration (negative; 0 without one), m
    // the multiplier clamped to [0, DecelerationMultiplier] and d the
    // distance clamped to at least 0 (a distance that is not finite is 0).
    float GetStoppingSpeed(float distance, float endSpeed, float multiplier) const;

    // ---- Facing requests.
    // Fills slot (taken when -1, the index written back) for entity: null is
    // mode 0, the owner mode 1, any other entity mode 4 with offset. Answers
    // the slot.
    virtual int32_t SetLookAtEntity(int32_t& slot, const Entity* entity, int32_t kindMask, int32_t priority,
                                    const vec3& offset);
    // Fills slot (taken when -1) with a point (mode 2) or, isDirection, a
    // direction (mode 3, normalised unless shorter than kEpsilon). Answers
    // the slot.
    virtual int32_t SetLookAtPosition(int32_t& slot, const vec3& vector, int32_t kindMask, int32_t priority,
                                      bool isDirection);
    // The form of earlier callers: mode 2 a point, 3 a direction, 1 the own
    // movement, anything else none, for every kind. The blend time belongs
    // to the locomotion animation and is not kept.
    virtual int32_t SetLookAtPosition(int32_t& slot, const vec3& point, int32_t mode, int32_t priority, float blend);
    // Releases the request of slot (its entity dropped) and sets slot to -1;
    // nothing for -1.
    virtual void ReleaseLookRequest(int32_t& slot);
    // The first slot not in use, else a new one appended; -1 when memory
    // runs out.
    int32_t AllocRequest();
    // Chooses the winning request of each kind into the best-request table.
    void SelectFacingRequests();
    // The request that wins kind (1, 2 or 4) now, or -1 (what
    // SelectFacingRequests stores for it).
    int32_t WinningRequest(int32_t kind) const;
    // The table SelectFacingRequests filled last, or -1.
    int32_t GetBestFacingRequest(int32_t kind) const;
    const Array<FacingRequest>& LookRequests() const { return m_facingRequests; }

    // The direction kind faces, normalised (y 0 for kind 4).
    vec3 GetFacingDirection(int32_t kind) const;
    // The world point of kind 1.
    vec3 GetLookAtPosition() const;
    // Turns orientation about the up axis toward GetFacingDirection(4), by
    // at most MaxAngularVelocity × timeStep degrees; angle receives the turn.
    // False when less than kEpsilon degrees remained.
    bool TurnTowardFacing(quat& orientation, float timeStep, float& angle) const;

    // ---- Settings.
    float GetTurnRate() const { return m_maxAngularVelocity; }
    void SetTurnRate(float degreesPerSecond) { m_maxAngularVelocity = degreesPerSecond; }
    float GetDecelerationMultiplier() const { return m_decelerationMultiplier; }
    void SetDecelerationMultiplier(float multiplier) { m_decelerationMultiplier = multiplier; }
    float GetCurveDecelerationMultiplier() const { return m_curveDecelerationMultiplier; }
    void SetCurveDecelerationMultiplier(float multiplier) { m_curveDecelerationMultiplier = multiplier; }
    // The speed scaler; its effective value is SpeedScaler.
    ModifierAccumulator& SpeedModifiers() { return m_speedScaler; }
    float GetSpeedScaler() const { return m_speedScaler.effective; }

protected:
    // The owner's world position and forward axis (zero and +z without a
    // transform).
    vec3 OwnerPosition() const;
    vec3 OwnerForward() const;

private:
    int32_t FillRequest(int32_t& slot);

    vec3 m_throttle;
    float m_maxAngularVelocity = kDefaultMaxAngularVelocity;
    ModifierAccumulator m_speedScaler{1.0f, 0.25f, 1.5f};
    float m_decelerationMultiplier = 1.0f;
    float m_curveDecelerationMultiplier = 1.0f;
    int32_t m_bestFacingRequest[3] = {-1, -1, -1};
    Array<FacingRequest> m_facingRequests;
};

// Removes and destroys entity's locomotion (Component::Destroy); false when
// it had none.
bool DestroyLocomotion(Entity& entity);

}  // namespace Yx
