// The locomotion components as combat and the player controllers drive
// them, declared ahead of their own issue:
// - CoLocomotion: the throttle that moves the entity (zero stops it), its
//   turn rate (MaxAngularVelocity, degrees per second), its speed scaler (a
//   modifier accumulator: sum 1, limits 0.25 and 1.5) and the facing
//   requests of its holders, each in a request slot its holder keeps: a
//   mode (0 none, 1 the owner's movement, 2 a world point, 3 a direction,
//   4 an entity), the point, direction or offset, the entity, a priority,
//   the channels it asks for (1, 2, 4) and a blend time. Per channel the
//   active request of the highest priority wins, the earlier slot on a tie.
// - CoObstacleAvoidance: the entities it steers around; offered one (a
//   newly held weapon, say), it keeps its handle when its team-relation
//   filter admits it; its enabled flag, which a charge clears and sets.
// So far both only record what they are given: nothing moves or turns, no
// speed is known (GetMaxSpeed answers 0) and nothing blocks (a blocking
// weight of 0).
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/modifier_accumulator.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoLocomotion : public Component {
    YX_RTTI_DECLARE(CoLocomotion)
public:
    // Facing modes and channels.
    enum : int32_t {
        kFacing_None = 0,
        kFacing_Owner = 1,
        kFacing_Point = 2,
        kFacing_Direction = 3,
        kFacing_Entity = 4,
    };
    static constexpr int32_t kAllChannels = 7;
    static constexpr float kDefaultMaxAngularVelocity = 750.0f;

    struct LookRequest {
        // World point, direction (normalised) or the offset from the entity.
        vec3 point;
        int32_t mode = kFacing_None;
        int32_t priority = 0;
        float blend = 0.0f;  // seconds
        bool active = false;
        // Counted while the request holds it.
        EntityRef entity;
        int32_t channels = kAllChannels;
    };

    CoLocomotion() = default;
    ~CoLocomotion() override = default;

    // The entity's locomotion component (its cached slot), or null.
    static CoLocomotion* Of(const Entity* entity);

    // A throttle of length 1 or more is normalised; zero stops the entity.
    virtual void SetThrottle(const vec3& throttle);
    const vec3& GetThrottle() const { return m_throttle; }
    // Fills the look request of slot (a holder's; -1 takes a new one, which
    // slot then names) and answers the slot.
    virtual int32_t SetLookAtPosition(int32_t& slot, const vec3& point, int32_t mode, int32_t priority, float blend);
    // Fills slot (taken on first use) with entity: mode 4 with the offset;
    // the owner itself gives mode 1, no entity mode 0 with a zero point.
    // Answers the slot (-1 when no slot can be had).
    virtual int32_t SetLookAtEntity(int32_t& slot, const Entity* entity, int32_t channels, int32_t priority,
                                    const vec3& offset);
    // Frees the request of slot and sets slot to -1; nothing for -1.
    virtual void ReleaseLookRequest(int32_t& slot);
    const Array<LookRequest>& LookRequests() const { return m_requests; }
    // The index of a free request slot (its active flag clear), or of one
    // appended; -1 when memory runs out.
    int32_t AllocRequest();
    // The active request winning channel (1, 2 or 4), or -1.
    int32_t WinningRequest(int32_t channel) const;

    // MaxAngularVelocity, degrees per second.
    float GetTurnRate() const { return m_turnRate; }
    void SetTurnRate(float degreesPerSecond) { m_turnRate = degreesPerSecond; }
    // The speed modifiers; its effective value is SpeedScaler.
    ModifierAccumulator& SpeedModifiers() { return m_speed; }
    float GetSpeedScaler() const { return m_speed.effective; }
    // Where the entity is heading: the throttle so far.
    const vec3& GetMovementDirection() const { return m_throttle; }
    // The ground speed at throttle scale; 0 until a locomotion knows its
    // speeds.
    virtual float GetMaxSpeed(float scale) const { return 0.0f; }

private:
    vec3 m_throttle;
    Array<LookRequest> m_requests;
    float m_turnRate = kDefaultMaxAngularVelocity;
    ModifierAccumulator m_speed{1.0f, 0.25f, 1.5f};
};

// Removes and destroys entity's locomotion (Component::Destroy); false when
// it had none.
bool DestroyLocomotion(Entity& entity);

class CoObstacleAvoidance : public Component {
    YX_RTTI_DECLARE(CoObstacleAvoidance)
public:
    CoObstacleAvoidance() = default;
    ~CoObstacleAvoidance() override = default;

    // Keeps entity's handle when the filter admits it (until the filter
    // comes, every entity); null and entities already kept are ignored.
    virtual void OfferEntity(const Entity* entity);
    const EntityHandleArray& Entities() const { return m_entities; }
    // How much entity blocks this mover's way; 0 while nothing is weighed.
    virtual float BlockingWeight(const Entity* entity) const { return 0.0f; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    EntityHandleArray m_entities;
    bool m_enabled = true;
};

}  // namespace Yx
