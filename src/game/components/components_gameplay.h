// What the gameplay components give combat at start-up: the AI's gameplay
// seam (itself the buffs') extended with the buff generator (its start and
// life, and releasing what it affects), for the weapons and emplacements
// below.
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "game/ai/ai_gameplay.h"

namespace Yx {

class ComponentsCombatGameplay : public AiCombatGameplay {
public:
    bool GetBuffGenerator(const Entity& entity, BuffGeneratorState& out) const override;
    void ReleaseAffectedEntities(Entity& generator) override;
};

// Installs the seam above; done once before main.
void InstallComponentsGameplay();

}  // namespace Yx
