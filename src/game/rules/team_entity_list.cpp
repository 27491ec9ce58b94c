/*
 * Keeps a team's members in an ordered list with a count per type name beside it. Add and Remove
 * update both, and FindOfType uses the counts to skip a pointless walk of the list. The list holds
 * plain pointers and does not own the entities, so each must be removed before it is freed.
 */
#include "game/rules/team_entity_list.h"

#include "core/memory.h"
#include "core/memory_tag.h"
#include "game/rules/notification_kinds.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "physics/world/collision_layers.h"

namespace Yx {

namespace {

constexpr float kTeamColourAlpha = 0.4f;

vec4 ColourOf(int32_t team) {
    switch (team) {
        case 0:
            return vec4(0.5f, 0.5f, 0.5f, kTeamColourAlpha);
        case 1:
            return vec4(1.0f, 1.0f, 1.0f, kTeamColourAlpha);
        case 2:
            return vec4(1.0f, 0.0f, 0.0f, kTeamColourAlpha);
        // Takes teams 3 to 12, and also any value outside the team range.
        default:
            return vec4(0.0f, 0.0f, 0.0f, kTeamColourAlpha);
    }
}

}  // namespace

// Registered under the name the data and scripts know it by.
const RTTIType& TeamEntityList::StaticType() {
    static const RTTIType s_type(Name::Intern("Team", -1, kNAME_Keep), &Object::StaticType(), &typeid(TeamEntityList),
                                 &typeid(TeamEntityList*), nullptr, &TeamEntityList::GetAttributeList,
                                 uint32_t(sizeof(TeamEntityList)), TeamEntityList::kRTTIMemoryTag);
    return s_type;
}
// Makes StaticType run during static initialisation, even if no other code asks for the type.
[[maybe_unused]] static const RTTIType& s_teamRegistration = TeamEntityList::StaticType();

const AttributeList& TeamEntityList::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TeamEntityList, Object>([](AttributeDeclarer<TeamEntityList>& d) {
        d.Accessor<TeamType>(
            "Team", [](const TeamEntityList& t) { return TeamType(t.Team()); },
            [](TeamEntityList& t, const TeamType& team) { t.m_team = int32_t(team); });
    });
}

TeamEntityList::TeamEntityList(int32_t team)
    : m_team(team), m_colour(ColourOf(team)), m_typeCounts(kMEMTAG_Container), m_entities(kMEMTAG_Container) {}

// Being noexcept, a null from here makes the new expression yield null without running the
// constructor.
void* TeamEntityList::operator new(size_t size) noexcept { return Memory::NewGameplay(size); }

void TeamEntityList::operator delete(void* block) noexcept { Memory::Free(block); }

uint32_t TeamEntityList::CountOfType(const Name& type) const {
    // Find, not FindOrInsert, so that asking about an absent type adds no entry of 0.
    const uint32_t* count = m_typeCounts.Find(type);
    return count != nullptr ? *count : 0;
}

// Does not look for duplicates: an entity added twice is listed and counted twice.
void TeamEntityList::Add(Entity& entity) {
    if (uint32_t* count = m_typeCounts.FindOrInsert(entity.GetType().GetName(), 0))
        ++*count;
    m_entities.PushBack(&entity);
}

Entity* TeamEntityList::FindOfType(Array<Entity*>* out, const Name& type, bool exact) const {
    // The counts know only an entity's own type name, not its prototype or parents, so this
    // shortcut holds for exact searches alone. They include entities queued for destruction, so a
    // count above 0 does not promise a match.
    if (exact && CountOfType(type) == 0)
        return nullptr;
    for (Entity* entity : m_entities) {
        if (entity == nullptr || entity->IsDestroyed())
            continue;
        if (exact ? entity->GetType().GetName() != type : !IsEntityOfTypeName(*entity, type))
            continue;
        if (out == nullptr)
            return entity;
        out->PushBack(entity);
    }
    return nullptr;
}

bool TeamEntityList::Remove(Entity& entity) {
    const int32_t index = m_entities.Find(&entity);
    // Leaves before the counts are touched, so removing a non-member cannot lower its type's
    // count.
    if (index < 0)
        return false;
    m_entities.RemoveAt(uint32_t(index));
    const Name& type = entity.GetType().GetName();
    // The decrement happens inside the condition: a count of 3 becomes 2 and stays, a count of 1
    // becomes 0 and its entry goes.
    if (uint32_t* count = m_typeCounts.Find(type); count != nullptr && --*count == 0)
        m_typeCounts.Remove(type);
    return true;
}

}  // namespace Yx
