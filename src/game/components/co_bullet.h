// CoBullet: a tracer entity of a ray shot. It flies its entity toward the
// shot's end at its speed and, unless fresh, removes it on arrival, stopping
// StopDistance short of the end. A fresh tracer (set by the shot) is only
// placed on its first tick, so one made close to its target lives one tick.
//
// Lock-step: the tracer is made by the shot in the Game world on every peer
// and moves by the step alone; its effect is presentation. Main thread.
#pragma once

#include "core/vec3.h"
#include "object/entity/component.h"

namespace Yx {

struct BulletFlight;

class CoBullet : public Component {
    YX_RTTI_DECLARE(CoBullet)
public:
    static CoBullet* Of(const Entity* entity);
    // The shot's seam: the entity's CoBullet (added when it has none) placed
    // at the shot's start, flying to its end; false without an entity.
    static bool Launch(Entity& bullet, const BulletFlight& flight);

    void Tick(float dt) override;
    // Where it flies, how fast and where it stops: its arrival removes the
    // entity, so the entity list depends on it.
    void HashSyncState(SyncStateHash& hash) const override;

    vec3 targetPoint{0.0f, 0.0f, 0.0f};
    float speed = 1.0f;         // world units per second
    float stopDistance = 0.0f;  // world units
    bool fresh = false;
};

}  // namespace Yx
