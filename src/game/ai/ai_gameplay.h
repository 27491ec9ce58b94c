// What the AI adds to combat's gameplay seam: the damage response tables
// the damageable walks. Derived from the buffs' seam, so installing it keeps
// everything that one answers; a seam derived from this one that is
// already installed is kept.
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "game/buffs/buffs_gameplay.h"

namespace Yx {

class AiCombatGameplay : public BuffsCombatGameplay {
public:
    // Appends the pairs of type in table order (GetPairsForDamageType);
    // nothing for an empty or unresolved reference.
    void CollectDamagePairs(const DamageResponseTableRef& table, DamageTypes type,
                            Array<DamagePairView>& out) const override;
    // The AI controller's attack target (set by force) and startup sleep
    // time (nothing without a CoControllerAI).
    Entity* GetAITarget(const Entity& agent) const override;
    void SetAITarget(Entity& agent, Entity* target) override;
    void SetAISleepTime(Entity& agent, float seconds) override;
};

// Installs the seam above; done once before main.
void InstallAiGameplay();

}  // namespace Yx
