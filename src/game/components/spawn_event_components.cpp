// Fills the spawn events' seam with the gameplay components they drive: the
// gas generator's start and the slow projectile's aims.
#include "game/buffs/spawn_events.h"
#include "game/components/co_gas_generator.h"
#include "game/components/co_slow_projectile_ai.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

// Each override finds its component on the given entity and passes the call on. The result only
// says whether that component was there: true does not mean that gas came out or that an aim was
// accepted.
class SpawnEventComponentsImpl : public SpawnEventComponents {
public:
    bool StartGas(Entity& generator, const Array<vec3>& spots) const override {
        CoGasGenerator* gas = CoGasGenerator::Of(&generator);
        if (gas != nullptr)
            gas->StartGas(spots);
        return gas != nullptr;
    }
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

// Must stay above the flag below: globals of one source file are initialised in the order they are
// written, and the seam is handed this object's address.
const SpawnEventComponentsImpl s_spawnEventComponents;
[[maybe_unused]] const bool s_spawnEventComponentsInstalled =
    (SetSpawnEventComponents(&s_spawnEventComponents), true);

}  // namespace

}  // namespace Yx
