#include "navigation/co_locomotion.h"

#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoLocomotion, Component)
YX_RTTI_DEFINE(CoObstacleAvoidance, Component)

CoLocomotion* CoLocomotion::Of(const Entity* entity) {
    return entity != nullptr
               ? static_cast<CoLocomotion*>(entity->GetCachedComponent(kEntityCache_Locomotion, StaticType()))
               : nullptr;
}

void CoLocomotion::SetThrottle(const vec3& throttle) {
    m_throttle = throttle;
    if (m_throttle.LengthSquared() >= 1.0f)
        m_throttle.Normalize();
}

int32_t CoLocomotion::AllocRequest() {
    for (uint32_t i = 0; i < m_requests.Count(); ++i)
        if (!m_requests[i].active)
            return int32_t(i);
    return m_requests.PushBack(LookRequest());
}

int32_t CoLocomotion::SetLookAtPosition(int32_t& slot, const vec3& point, int32_t mode, int32_t priority, float blend) {
    if ((slot < 0 || uint32_t(slot) >= m_requests.Count()) && (slot = AllocRequest()) < 0)
        return -1;
    LookRequest request;
    request.point = point;
    request.mode = mode;
    request.priority = priority;
    request.blend = blend;
    request.active = true;
    m_requests[uint32_t(slot)] = static_cast<LookRequest&&>(request);
    return slot;
}

int32_t CoLocomotion::SetLookAtEntity(int32_t& slot, const Entity* entity, int32_t channels, int32_t priority,
                                      const vec3& offset) {
    if ((slot < 0 || uint32_t(slot) >= m_requests.Count()) && (slot = AllocRequest()) < 0)
        return -1;
    LookRequest request;
    request.active = true;
    request.priority = priority;
    request.channels = channels;
    if (entity == nullptr) {
        request.mode = kFacing_None;
    } else if (entity == GetEntity()) {
        request.mode = kFacing_Owner;
    } else {
        request.mode = kFacing_Entity;
        request.entity.Set(entity);
        request.point = offset;
    }
    m_requests[uint32_t(slot)] = static_cast<LookRequest&&>(request);
    return slot;
}

int32_t CoLocomotion::WinningRequest(int32_t channel) const {
    int32_t winner = -1;
    for (uint32_t i = 0; i < m_requests.Count(); ++i) {
        const LookRequest& request = m_requests[i];
        if (request.active && (request.channels & channel) != 0 &&
            (winner < 0 || request.priority > m_requests[uint32_t(winner)].priority))
            winner = int32_t(i);
    }
    return winner;
}

void CoLocomotion::ReleaseLookRequest(int32_t& slot) {
    if (slot >= 0 && uint32_t(slot) < m_requests.Count()) {
        m_requests[uint32_t(slot)].active = false;
        m_requests[uint32_t(slot)].entity.Reset();
    }
    slot = -1;
}

bool DestroyLocomotion(Entity& entity) {
    CoLocomotion* locomotion = CoLocomotion::Of(&entity);
    if (locomotion == nullptr)
        return false;
    Component::Destroy(locomotion);
    return true;
}

void CoObstacleAvoidance::OfferEntity(const Entity* entity) {
    if (entity != nullptr && m_entities.Find(entity->Handle()) < 0)
        m_entities.PushBack(entity);
}

}  // namespace Yx
