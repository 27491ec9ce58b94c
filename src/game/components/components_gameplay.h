// What the gameplay components give combat at start-up: the buffs' gameplay
// seam extended with the buff generator (its start and life, and releasing
// what it affects), for the weapons and emplacements below.
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "game/buffs/buffs_gameplay.h"

namespace Yx {

class ComponentsCombatGameplay : public BuffsCombatGameplay {
public:
    bool GetBuffGenerator(const Entity& entity, BuffGeneratorState& out) const override;
    void ReleaseAffectedEntities(Entity& generator) override;
};

// Installs the seam above; done once before main.
void InstallComponentsGameplay();

}  // namespace Yx
