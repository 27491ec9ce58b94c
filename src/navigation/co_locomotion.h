// The locomotion components as combat and the player controllers drive
// them, declared ahead of their own issue:
// - CoLocomotion: the throttle that moves the entity (zero stops it) and
//   the look requests of its holders (a point to look at, a mode, a
//   priority and a blend time, each in a request slot its holder keeps).
// - CoObstacleAvoidance: the entities it steers around; offered one (a
//   newly held weapon, say), it keeps its handle when its team-relation
//   filter admits it.
// So far both only record what they are given: nothing moves or turns.
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoLocomotion : public Component {
    YX_RTTI_DECLARE(CoLocomotion)
public:
    struct LookRequest {
        vec3 point;
        int32_t mode = 0;
        int32_t priority = 0;
        float blend = 0.0f;  // seconds
        bool active = false;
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
    // Frees the request of slot and sets slot to -1; nothing for -1.
    virtual void ReleaseLookRequest(int32_t& slot);
    const Array<LookRequest>& LookRequests() const { return m_requests; }

private:
    vec3 m_throttle;
    Array<LookRequest> m_requests;
};

class CoObstacleAvoidance : public Component {
    YX_RTTI_DECLARE(CoObstacleAvoidance)
public:
    CoObstacleAvoidance() = default;
    ~CoObstacleAvoidance() override = default;

    // Keeps entity's handle when the filter admits it (until the filter
    // comes, every entity); null and entities already kept are ignored.
    virtual void OfferEntity(const Entity* entity);
    const EntityHandleArray& Entities() const { return m_entities; }

private:
    EntityHandleArray m_entities;
};

}  // namespace Yx
