#include "game/components/components_gameplay.h"

#include "game/components/co_buff_generator.h"

namespace Yx {

bool ComponentsCombatGameplay::GetBuffGenerator(const Entity& entity, BuffGeneratorState& out) const {
    const CoBuffGenerator* generator = CoBuffGenerator::Of(&entity);
    if (generator == nullptr)
        return false;
    out.startActive = generator->IsActive();
    out.limitedLife = generator->limitedLife;
    out.remainingLife = generator->GetLife();
    return true;
}

void ComponentsCombatGameplay::ReleaseAffectedEntities(Entity& entity) {
    if (CoBuffGenerator* generator = CoBuffGenerator::Of(&entity))
        generator->ReleaseAffectedEntities();
}

void InstallComponentsGameplay() {
    static ComponentsCombatGameplay gameplay;
    SetCombatGameplay(&gameplay);
}

namespace {
[[maybe_unused]] const bool s_componentsInstalled = (InstallComponentsGameplay(), true);
}  // namespace

}  // namespace Yx
