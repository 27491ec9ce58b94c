// The rules' team lists and the team relation every game library asks
// through Entity::GetTeamRelation.
#include "game/rules/team_entity_list.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/rules/game_rules.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "physics/world/collision_layers.h"
#include "physics/world/team_relation_table.h"

namespace Yx {
namespace {

// The teams of the test's entities (a team source as the team component's
// subsystem gives one): absent entities have none.
std::map<const Entity*, int32_t>& TestTeams() {
    // One map for the whole test binary, keyed by entity address, so an entry must go before its
    // entity is deleted. Otherwise a later entity at the same address would inherit the team.
    static std::map<const Entity*, int32_t> teams;
    return teams;
}

// A free function because Entity::SetTeamRelations takes it as a pointer. An entity missing from
// the map answers -1, which lies outside the table's 0 to 12.
int32_t TeamOf(const Entity& entity) {
    const auto found = TestTeams().find(&entity);
    return found != TestTeams().end() ? found->second : -1;
}

// The relation table as the rules define it: row the other entity's team,
// column the asking entity's own.
constexpr int kRelation[13][13] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 2, 1, 2, 0, 0, 0, 0, 2, 0, 2, 0, 2}, {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
    {0, 2, 2, 2, 0, 2, 2, 2, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 1},
};

// Installs TeamOf and the relation table process-wide and makes one entity per team plus one
// without a team. Whatever source and table were installed before come back in TearDown, so other
// tests are unaffected.
class TeamRelationTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = Entity::SetTeamRelations(&TeamOf, TeamRelationTable());
        for (int32_t team = 0; team < 13; ++team) {
            m_entities[team] = Entity::Create(Name::Intern(("Team" + std::to_string(team)).c_str()), nullptr, nullptr);
            TestTeams()[m_entities[team]] = team;
        }
        // Left out of TestTeams on purpose, so TeamOf answers -1 for it.
        m_teamless = Entity::Create(Name::Intern("Teamless"), nullptr, nullptr);
    }
    void TearDown() override {
        // Emptied before the deletes, while the addresses used as keys still belong to living
        // entities.
        TestTeams().clear();
        for (Entity* entity : m_entities)
            delete entity;
        delete m_teamless;
        Entity::SetTeamRelations(m_previous.teamIndex, m_previous.table);
    }

    // Indexed by team value: m_entities[3] is the entity of team 3. The fixture owns these raw
    // pointers.
    Entity* m_entities[13] = {};
    Entity* m_teamless = nullptr;
    Entity::TeamRelations m_previous;
};

// Checks all 169 ordered pairs. The asking entity picks the column and the other one the row: team
// 0 asking about team 3 reads kRelation[3][0], which is 2, while team 3 asking about team 0 reads
// kRelation[0][3], which is 0.
TEST_F(TeamRelationTest, EveryPairAnswersTheTable) {
    for (int32_t own = 0; own < 13; ++own)
        for (int32_t other = 0; other < 13; ++other)
            EXPECT_EQ(m_entities[own]->GetTeamRelation(*m_entities[other]), kRelation[other][own])
                << "team " << own << " asking about team " << other;
    // The table is not symmetric: the neutral team sees the hostile one as
    // an enemy, and not the other way round.
    EXPECT_EQ(m_entities[0]->GetTeamRelation(*m_entities[3]), 2);
    EXPECT_EQ(m_entities[3]->GetTeamRelation(*m_entities[0]), 0);
    // A missing team on either side of the question gives relation 0.
    EXPECT_EQ(m_teamless->GetTeamRelation(*m_entities[1]), 0);
    EXPECT_EQ(m_entities[1]->GetTeamRelation(*m_teamless), 0);
}

// Rules that record their team hooks.
class TeamHookRules : public GameRules {
public:
    void OnEntityJoinedTeam(Entity& entity, int32_t team) override {
        hooks.push_back("joined " + std::string(entity.CStr()) + " " + std::to_string(team));
    }
    void OnEntityLeftTeam(Entity& entity, int32_t team) override {
        hooks.push_back("left " + std::string(entity.CStr()) + " " + std::to_string(team));
    }
    std::vector<std::string> hooks;
};

// Follows three entities of one type through team 2, checking the list, the count per type and the
// hooks after joins, leaves and calls that must have no effect.
TEST(TeamEntityList, KeepsJoiningOrderAndTypeCountsAndTellsTheRules) {
    TeamHookRules rules;
    Entity* a = Entity::Create(Name::Intern("A"), nullptr, nullptr);
    Entity* b = Entity::Create(Name::Intern("B"), nullptr, nullptr);
    Entity* c = Entity::Create(Name::Intern("C"), nullptr, nullptr);
    // The three entities are created alike and share this type, so its count should equal the
    // number of entities on the list.
    const Name type = a->GetType().GetName();
    rules.AddToTeam(*a, 2);
    rules.AddToTeam(*b, 2);
    rules.AddToTeam(*c, 2);
    TeamEntityList& list = *rules.GetTeamList(2);
    EXPECT_EQ(list.CountOfType(type), 3u);
    rules.RemoveFromTeam(*b, 2);
    rules.RemoveFromTeam(*b, 2);  // not on the list: nothing
    EXPECT_EQ(std::vector<Entity*>(list.Entities().begin(), list.Entities().end()), (std::vector<Entity*>{a, c}));
    EXPECT_EQ(list.CountOfType(type), 2u);
    rules.RemoveFromTeam(*a, 2);
    rules.RemoveFromTeam(*c, 2);
    EXPECT_EQ(list.CountOfType(type), 0u);
    // A count that drops to zero takes its entry with it, instead of staying behind as a zero.
    EXPECT_TRUE(list.TypeCounts().IsEmpty());
    // Team values outside 0 to 12 have no list.
    for (int32_t team : {-1, 13, 1000}) {
        EXPECT_EQ(rules.GetTeamList(team), nullptr);
        // Joining and leaving a team without a list must be harmless and must not reach the hooks,
        // which the comparison below confirms.
        rules.AddToTeam(*a, team);
        rules.RemoveFromTeam(*a, team);
    }
    // Three joins and three leaves in call order. The second removal of B and the calls with teams
    // -1, 13 and 1000 added no line.
    EXPECT_EQ(rules.hooks,
              (std::vector<std::string>{"joined A 2", "joined B 2", "joined C 2", "left B 2", "left A 2", "left C 2"}));
    delete a;
    delete b;
    delete c;
}

// Teams 0, 1 and 2 have their own colours, while 3 and 12 stand for teams that come out black.
// Alpha is 0.4 in all five cases.
TEST(TeamEntityList, ColoursByTeam) {
    const struct {
        int32_t team;
        vec4 colour;
    } cases[] = {{0, {0.5f, 0.5f, 0.5f, 0.4f}},
                 {1, {1.0f, 1.0f, 1.0f, 0.4f}},
                 {2, {1.0f, 0.0f, 0.0f, 0.4f}},
                 {3, {0.0f, 0.0f, 0.0f, 0.4f}},
                 {12, {0.0f, 0.0f, 0.0f, 0.4f}}};
    for (const auto& c : cases) {
        const TeamEntityList list(c.team);
        EXPECT_EQ(list.Team(), c.team);
        EXPECT_EQ(list.Colour(), c.colour) << c.team;
    }
}

// The record is registered as "Team", its one attribute the team value.
TEST(TeamEntityList, IsTheReflectedRecordTeam) {
    const RTTIType* type = TypeRegistry::FindByName("Team");
    ASSERT_NE(type, nullptr);
    // Compares addresses: the name lookup must find the very type object the class reports, not an
    // equal copy.
    EXPECT_EQ(type, &TeamEntityList::StaticType());
    const AttributeList& attributes = TeamEntityList::GetAttributeList();
    ASSERT_EQ(attributes.Count(), 1u);
    const Attribute* team = attributes.FindByName("Team");
    ASSERT_NE(team, nullptr);
    const TeamEntityList hostile(kTEAM_Hostile);
    // Get answers a pointer that is null when the value has another type, so this proves the
    // attribute holds a TeamType before the next line dereferences it.
    ASSERT_NE(team->GetAny(&hostile).Get<TeamType>(), nullptr);
    EXPECT_EQ(*team->GetAny(&hostile).Get<TeamType>(), kTEAM_Hostile);
}

}  // namespace
}  // namespace Yx
