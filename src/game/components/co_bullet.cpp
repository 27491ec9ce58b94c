/*
 * Launch loads a shot's flight data into the entity's tracer, and Tick then moves the entity
 * straight toward targetPoint until the next step would reach the stopping distance. Arrival winds
 * down the entity's effect, if it has one, and destroys the entity. No path is stored: direction
 * and distance are worked out again from the current position on each tick.
 */
#include "game/components/co_bullet.h"

#include <cmath>

#include "effects/co_effect.h"
#include "game/combat/combat_gameplay_data.h"
#include "game/combat/weapon_helpers.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoBullet, Component)

namespace {

constexpr float kTinyDistance = 1e-5f;

}  // namespace

CoBullet* CoBullet::Of(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoBullet>() : nullptr; }

bool CoBullet::Launch(Entity& bullet, const BulletFlight& flight) {
    CoBullet* component = Of(&bullet);
    if (component == nullptr) {
        component = new CoBullet();
        if (!bullet.AddComponent(component))
            return false;
    }
    if (CoTransform* transform = bullet.GetCoTransform())
        transform->SetAbsPosition(flight.start);
    component->targetPoint = flight.end;
    component->speed = flight.speed;
    component->stopDistance = flight.minLength;
    component->fresh = flight.active;
    return true;
}

void CoBullet::Tick(float dt) {
    Entity* entity = GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    const vec3 position = transform->GetAbsPosition();
    const vec3 toTarget = targetPoint - position;
    const float distance = toTarget.Length();
    const float step = speed * dt;
    // With stopDistance 2 and a step of 10, a distance of 13 is flown down to 3, while 11 is under
    // 12 and snaps to 2 short of the target, so a long step cannot overshoot.
    if (distance < stopDistance + step) {
        // Almost on the target the offset stays unscaled, which avoids dividing by zero.
        const vec3 direction = distance < kTinyDistance ? toTarget : toTarget * (1.0f / distance);
        transform->SetAbsPosition(targetPoint - direction * stopDistance);
        if (!fresh) {
            if (CoEffect* effect = entity->GetComponent<CoEffect>()) {
                EffectHandle running = effect->Instance();
                EndWeaponEffect(running, EffectEnd::kWindDown);
            }
            entity->Destroy();
        }
    } else {
        const float scale = distance < kTinyDistance ? 1.0f : 1.0f / distance;
        transform->SetAbsPosition(position + toTarget * (scale * step));
    }
    fresh = false;
}

void CoBullet::HashSyncState(SyncStateHash& hash) const {
    hash.Vec3(targetPoint);
    hash.Float(speed);
    hash.Float(stopDistance);
    hash.Bool(fresh);
}

}  // namespace Yx
