// TeamEntityList: the entities of one team (team values 0 to 12), as the
// rules keep them: the team's colour, how many entities of each type name
// the team has, and the entities in joining order. The team component adds
// and removes its entity when its team changes and before it goes, through
// the rules (GameRules::AddToTeam, RemoveFromTeam), which tell their hooks.
//
// It is the reflected record "Team", whose one attribute "Team" is the team
// value. Members keep their joining order (removal keeps the order of the
// rest), which every peer reproduces.
//
// The type counts are keyed by Name, which hashes its text, so they iterate
// alike on every peer. Threading: main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/vec4.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Entity;

class AttributeList;

class TeamEntityList : public Object {
    YX_RECORD_DECLARE(TeamEntityList)
public:
    static constexpr int32_t kTeamCount = 13;
    static const AttributeList& GetAttributeList();

    // team: 0 to 12; sets the team's colour.
    explicit TeamEntityList(int32_t team);

    // Heap instances are counted under the "Gameplay" tag.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    int32_t Team() const { return m_team; }
    // RGBA: team 0 grey, team 1 white, team 2 red, the others black; alpha
    // 0.4.
    const vec4& Colour() const { return m_colour; }
    // Entities of that type name on the team (0 when none).
    uint32_t CountOfType(const Name& type) const;
    const HashTable<Name, uint32_t>& TypeCounts() const { return m_typeCounts; }
    const Array<Entity*>& Entities() const { return m_entities; }

    // A player's team: the player creation marks the team of every player.
    bool IsPlayerTeam() const { return m_playerTeam; }
    void SetPlayerTeam(bool on) { m_playerTeam = on; }
    // Counts the entity's type (a new type with 1) and appends it.
    void Add(Entity& entity);
    // Takes the entity out (its type's count drops, the type goes at 0);
    // false when it is not on the list.
    bool Remove(Entity& entity);
    // The members of type, in joining order, skipping entities queued for
    // destruction: exact matches the type name the counts keep (none at
    // once when that count is 0), otherwise the prototype name or any type
    // up the parents. With out every match is appended and null answered;
    // without, the first match.
    Entity* FindOfType(Array<Entity*>* out, const Name& type, bool exact) const;

private:
    int32_t m_team;
    vec4 m_colour;
    HashTable<Name, uint32_t> m_typeCounts;
    Array<Entity*> m_entities;
    bool m_playerTeam = false;
};

}  // namespace Yx
