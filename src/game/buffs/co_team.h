// CoTeam: which side an entity is on. The team index decides whom the
// entity fights (the relation table), the team bits of its physics
// component's collision filter, and which team list of the current game's
// rules holds it; the faction is plain data that other components read.
// CoOxilTeam adds what the chatter, the HUD and the damage handling read
// about the unit.
//
// Teams are 0-12 (the rows of the relation table): any other index is
// refused with one log line, whether it comes from SetTeam or from the
// "Team" key of a prototype; callers resolve kTEAM_Default first.
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "dialogue/chatter_manager.h"
#include "dialogue/line_codes/line_code.h"
#include "game/components/data/faction_type.h"
#include "object/entity/component.h"
#include "sim/game_enums.h"

namespace Yx {

class Entity;

class CoTeam : public Component {
    YX_RTTI_DECLARE(CoTeam)
public:
    static const AttributeList& GetAttributeList();

    CoTeam() = default;
    ~CoTeam() override = default;

    // The team component of entity (CoTeam or derived), or null.
    static CoTeam* Of(const Entity* entity);

    int32_t GetTeam() const { return m_team; }
    // Nothing for the current team or one outside 0-12 (logged). Otherwise
    // the index changes, the physics component's team bits are rewritten,
    // the entity moves between the rules' team lists and a
    // TeamChangedMessage {new, old, flag} is sent to it.
    void SetTeam(int32_t team, bool flag);

    FactionType faction = kFT_Neutral;

    void OnAdded() override;
    void OnRemoved() override;
    void OnSiblingAdded(Component& sibling) override;
    void HashSyncState(SyncStateHash& hash) const override;

private:
    void WriteTeamBits(Component* physics, int32_t team) const;

    int32_t m_team = 0;
};

class CoOxilTeam : public CoTeam {
    YX_RTTI_DECLARE(CoOxilTeam)
public:
    static const AttributeList& GetAttributeList();

    ChatterUnitType unitType = kCUT_None;
    // 0: no category (the value has no name).
    WeaponCategory weaponCategory = WeaponCategory(0);
    LineCode name;
};

// The relation source of the object model: an entity's team index, -1
// without a team component.
int32_t TeamIndexOf(const Entity& entity);

}  // namespace Yx
