// Fills the spawn events' seam with the gameplay components they drive: the
// slow projectile's aims. The gas generator's start answers false until the
// gas generator component exists.
#include "game/buffs/spawn_events.h"
#include "game/components/co_slow_projectile_ai.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

class SpawnEventComponentsImpl : public SpawnEventComponents {
public:
    bool SetTarget(Entity& entity, const vec3& point, float ratio) const override {
        CoSlowProjectileAI* ai = CoSlowProjectileAI::Of(&entity);
        if (ai != nullptr)
            ai->SetTarget(point, ratio);
        return ai != nullptr;
    }
    bool SetTargetEntity(Entity& entity, Entity& target) const override {
        CoSlowProjectileAI* ai = CoSlowProjectileAI::Of(&entity);
        if (ai != nullptr)
            ai->SetTargetEntity(&target);
        return ai != nullptr;
    }
};

const SpawnEventComponentsImpl s_spawnEventComponents;
[[maybe_unused]] const bool s_spawnEventComponentsInstalled =
    (SetSpawnEventComponents(&s_spawnEventComponents), true);

}  // namespace

}  // namespace Yx
