/*
 * Keeps an entity's team index in step with its two copies: the team bits in the physics
 * component's collision filter and the team lists of the current game rules. SetTeam updates them
 * together and then reports the change by message. OnAdded and OnRemoved enter and withdraw the
 * entity, and OnSiblingAdded covers a physics component that arrives after the team.
 */
#include "game/buffs/co_team.h"

#include "game/rules/game_rules.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"

namespace Yx {

YX_RTTI_DEFINE(CoTeam, Component)
YX_RTTI_DEFINE(CoOxilTeam, CoTeam)

const AttributeList& CoTeam::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoTeam, Component>([](AttributeDeclarer<CoTeam>& d) {
        // Text goes through SetTeam, so an index out of range is refused here too; a change made
        // this way carries flag as true.
        d.Accessor<TeamType>(
            "Team", [](const CoTeam& c) { return TeamType(c.GetTeam()); },
            [](CoTeam& c, const TeamType& team) { c.SetTeam(team, true); });
        d.Member("Faction", &CoTeam::faction);
    });
}

const AttributeList& CoOxilTeam::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoOxilTeam, CoTeam>([](AttributeDeclarer<CoOxilTeam>& d) {
        d.Member("UnitType", &CoOxilTeam::unitType);
        d.Member("WeaponCategory", &CoOxilTeam::weaponCategory);
        d.Member("Name", &CoOxilTeam::name);
    });
}

CoTeam* CoTeam::Of(const Entity* entity) {
    return entity != nullptr ? RTTICast<CoTeam>(entity->GetCachedComponent(kEntityCache_Team)) : nullptr;
}

int32_t TeamIndexOf(const Entity& entity) {
    const CoTeam* team = CoTeam::Of(&entity);
    return team != nullptr ? team->GetTeam() : -1;
}

void CoTeam::WriteTeamBits(Component* physics, int32_t team) const {
    if (auto* body = RTTICast<CoPhysics>(physics))
        body->SetCollisionTeam(team);
}

void CoTeam::SetTeam(int32_t team, bool flag) {
    // Equality is tested first, so setting the current team again neither logs nor sends a
    // message.
    if (team == m_team || !AcceptCollisionTeam(team, "CoTeam::SetTeam", *this, m_team))
        return;
    const int32_t old = m_team;
    m_team = team;
    // Without an entity just the index changes; OnAdded later writes the bits and joins the list
    // from m_team.
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    WriteTeamBits(entity->GetCachedComponent(kEntityCache_Physics), team);
    if (GameRules* rules = GameRules::Current()) {
        // Needs the saved old index, because m_team already holds the new one.
        rules->RemoveFromTeam(*entity, old);
        rules->AddToTeam(*entity, team);
    }
    // Sent last, so a receiver finds the index, bits and lists already changed.
    auto* message = new TeamChangedMessage;
    message->SetEntity(entity);
    message->newTeam = team;
    message->oldTeam = old;
    message->flag = flag;
    SendMessage(message, entity);
}

void CoTeam::OnAdded() {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    WriteTeamBits(entity->GetCachedComponent(kEntityCache_Physics), m_team);
    if (GameRules* rules = GameRules::Current())
        rules->AddToTeam(*entity, m_team);
}

void CoTeam::OnRemoved() {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    // Team 0 is the cleared field (filter AND 0xFFE1FFFF).
    WriteTeamBits(entity->GetCachedComponent(kEntityCache_Physics), 0);
    if (GameRules* rules = GameRules::Current())
        rules->RemoveFromTeam(*entity, m_team);
}

// Siblings of other types arrive here too; the cast in WriteTeamBits skips them.
void CoTeam::OnSiblingAdded(Component& sibling) { WriteTeamBits(&sibling, m_team); }

void CoTeam::HashSyncState(SyncStateHash& hash) const {
    hash.Int(m_team);
    hash.Int(faction);
}

}  // namespace Yx
