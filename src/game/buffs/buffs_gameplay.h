// What the buffs library gives the libraries below it at start-up: combat's
// gameplay seam for buffs, teams and the kill counter (BuffsCombatGameplay;
// the AI and the gameplay components above derive from it to add theirs),
// and the object model's team source with the one relation table.
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "game/combat/combat_gameplay.h"

namespace Yx {

class BuffsCombatGameplay : public CombatGameplay {
public:
    // Handles are answered as their instance-table index.
    int32_t ApplyBuff(const BuffRef& buff, Entity& target, Entity* source, bool forced, float scale) override;
    int32_t ApplyBuffRef(Entity* source, bool flag, const vec3& impulse, const BuffRef& buff, Entity& target,
                         Entity* instigator, float scale) override;
    // Adds a CoTeam when the entity has none.
    void SetTeam(Entity& entity, int32_t team, bool flag) override;
    // False unless the team component is a CoOxilTeam.
    bool GetOxilTeam(const Entity& entity, OxilTeamInfo& out) const override;
    int32_t GetFaction(const Entity& entity) const override;
    // The killer's CoKillCounter registers the kill when the killer has a
    // team other than the victim's.
    bool NotifyKill(Entity& killer, Entity& victim) override;
    // Gib descriptions (gib_gameplay.cpp): the record the reference names,
    // loaded on demand; none while it does not resolve.
    uint32_t GibDamageStateCount(const GibDataRef& gibs) const override;
    bool GetGibDamageState(const GibDataRef& gibs, uint32_t index, GibDamageState& out) const override;
    uint32_t GibPartCount(const GibDataRef& gibs) const override;
    bool GetGibPart(const GibDataRef& gibs, uint32_t index, GibDismembermentPart& out) const override;
};

// Installs the seam above and the team relations; done once before main.
void InstallBuffsGameplay();

}  // namespace Yx
