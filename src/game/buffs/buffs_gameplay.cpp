/*
 * Answers combat's questions and requests about buffs, teams and kills by passing them to Buff,
 * CoTeam and CoKillCounter. BuffsCombatGameplay keeps no state of its own; one static instance is
 * installed during static initialisation together with the team relations.
 */
#include "game/buffs/buffs_gameplay.h"

#include "game/buffs/buff.h"
#include "game/buffs/co_kill_counter.h"
#include "game/buffs/co_team.h"
#include "object/entity/entity.h"
#include "physics/world/team_relation_table.h"

namespace Yx {

namespace {

// Only the index is kept, so the number alone can't be turned back into a checked handle.
int32_t HandleNumber(const Buff::Handle& handle) {
    return handle.IsNull() ? CombatGameplay::kNoBuff : int32_t(handle.index);
}

}  // namespace

int32_t BuffsCombatGameplay::ApplyBuff(const BuffRef& buff, Entity& target, Entity* source, bool forced, float scale) {
    return HandleNumber(Buff::ApplyRefToEntity(nullptr, forced, nullptr, buff, &target, source, scale));
}

// The impulse vector is accepted for the interface but not used.
int32_t BuffsCombatGameplay::ApplyBuffRef(Entity* source, bool flag, const vec3&, const BuffRef& buff, Entity& target,
                                          Entity* instigator, float scale) {
    return HandleNumber(Buff::ApplyRefToEntity(source, flag, nullptr, buff, &target, instigator, scale));
}

void BuffsCombatGameplay::SetTeam(Entity& entity, int32_t team, bool flag) {
    CoTeam* component = CoTeam::Of(&entity);
    // The component is looked up first, so repeated calls change the team of the existing one.
    if (component == nullptr)
        component = RTTICast<CoTeam>(entity.AddCoTeam());
    if (component != nullptr)
        component->SetTeam(team, flag);
}

bool BuffsCombatGameplay::GetOxilTeam(const Entity& entity, OxilTeamInfo& out) const {
    const auto* team = RTTICast<CoOxilTeam>(CoTeam::Of(&entity));
    if (team == nullptr)
        return false;
    out.unitType = team->unitType;
    out.weaponCategory = team->weaponCategory;
    out.nameLineCode = team->name.id;
    return true;
}

int32_t BuffsCombatGameplay::GetFaction(const Entity& entity) const {
    const CoTeam* team = CoTeam::Of(&entity);
    return team != nullptr ? int32_t(team->faction) : 0;
}

bool BuffsCombatGameplay::NotifyKill(Entity& killer, Entity& victim) {
    CoKillCounter* counter = CoKillCounter::Of(&killer);
    const CoTeam* team = CoTeam::Of(&killer);
    // Kills within a team are not counted: killer and victim both on team 2 give false and leave
    // the counter alone.
    if (counter == nullptr || team == nullptr || team->GetTeam() == TeamIndexOf(victim))
        return false;
    counter->RegisterKill();
    return true;
}

void InstallBuffsGameplay() {
    static BuffsCombatGameplay gameplay;
    // Static initialisation runs the libraries' installers in no fixed
    // order: a seam derived from this one (the AI's) stays.
    CombatGameplay* previous = SetCombatGameplay(&gameplay);
    // A derived seam that was installed first is put back, since it already includes this one's
    // behaviour. A repeated call finds its own object and changes nothing.
    if (previous != nullptr && previous != &gameplay && dynamic_cast<BuffsCombatGameplay*>(previous) != nullptr)
        SetCombatGameplay(previous);
    Entity::SetTeamRelations(&TeamIndexOf, TeamRelationTable());
}

namespace {
// The comma expression exists for its side effect: initialising the constant runs the installer.
[[maybe_unused]] const bool s_installed = (InstallBuffsGameplay(), true);
}  // namespace

}  // namespace Yx
