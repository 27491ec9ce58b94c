/*
 * Feeds pairs of packed filter words to the collision filter and checks which pairs collide. A
 * shared nonzero system group settles the matter by part numbers alone; otherwise the layers must
 * allow the pair, and then the modes and teams must too. The relation between teams has a
 * direction, so swapping the words can change the answer. Further tests cover the counter that
 * hands out system groups, the relation table as entities read it, and the packing of the word.
 */
#include "physics/world/team_collision_filter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/world/collision_layers.h"
#include "physics/world/team_relation_table.h"

namespace Yx {
namespace {

// Builds a word from its fields. The defaults leave mode, team, group and parts at 0, so a case
// names just what it is about.
uint32_t Word(uint32_t layer, uint32_t mode = 0, int32_t team = 0, uint32_t group = 0, uint32_t part = 0,
              uint32_t excluded = 0) {
    CollisionFilterInfo info = CollisionFilterInfo::Make(layer, mode, team);
    info.SetSystemGroup(group);
    info.SetSubPartId(part);
    info.SetSubPartExcluded(excluded);
    return info.word;
}

// Installs itself when constructed and puts the previous sink back when destroyed. lines is
// declared before m_previous and is therefore ready before the sink can receive text.
class LineSink : public SyncTraceSink {
public:
    LineSink() : m_previous(SetSyncTraceSink(this)) {}
    ~LineSink() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

TEST(TeamCollisionFilter, EdgeCases) {
    const TeamCollisionFilter filter;
    // In one nonzero group a pair is off when either word excludes the other's part. Excluding 5
    // against part 5 turns it off, while parts 3 and 5 with 0 excluded collide. Parts left at 0
    // match the default exclusion of 0 and are off as well. In the last four rows the relation
    // runs from the first word's team to the second's, so opponent gives true at r 2 and false
    // when swapped to r 0.
    const struct {
        const char* what;
        uint32_t a;
        uint32_t b;
        bool collides;
    } cases[] = {
        {"first excludes the second's part", Word(1, 0, 0, 40, 3, 5), Word(1, 0, 0, 40, 5, 0), false},
        {"second excludes the first's part", Word(1, 0, 0, 40, 5, 0), Word(1, 0, 0, 40, 3, 5), false},
        {"one group ignores the layers", Word(kLAYER_Ghost, 0, 0, 40, 3, 0), Word(kLAYER_Ghost, 0, 0, 40, 5, 0), true},
        {"one group ignores the teams", Word(1, kTCM_Opponent, 1, 40, 3, 0), Word(1, kTCM_Alliance, 2, 40, 5, 0), true},
        {"group 0 is no group", Word(kLAYER_Ghost, 0, 0, 0, 3, 0), Word(kLAYER_Ghost, 0, 0, 0, 5, 0), false},
        {"parts all 0 exclude each other", Word(1, 0, 0, 40), Word(1, 0, 0, 40), false},
        {"other groups: the layers decide", Word(kLAYER_Ghost, 0, 0, 40, 3), Word(kLAYER_Ghost, 0, 0, 41, 5), false},
        {"character vs static query", Word(kLAYER_Character), Word(kQUERY_Static), false},
        {"character vs character query", Word(kQUERY_Character), Word(kLAYER_Character), true},
        {"ghost vs layer 0", Word(kLAYER_Ghost), Word(kLAYER_All), true},
        {"ghost vs ghost", Word(kLAYER_Ghost), Word(kLAYER_Ghost), false},
        {"alliance P0 vs no team Herbivore (r 2)", Word(1, kTCM_Alliance, kTEAM_Player0),
         Word(1, kTCM_NoTeam, kTEAM_Small_Herbivore), false},
        {"swapped (r 0)", Word(1, kTCM_NoTeam, kTEAM_Small_Herbivore), Word(1, kTCM_Alliance, kTEAM_Player0), false},
        {"opponent P0 vs no team Herbivore (r 2)", Word(1, kTCM_Opponent, kTEAM_Player0),
         Word(1, kTCM_NoTeam, kTEAM_Small_Herbivore), true},
        {"swapped (r 0)", Word(1, kTCM_NoTeam, kTEAM_Small_Herbivore), Word(1, kTCM_Opponent, kTEAM_Player0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filter.IsCollisionEnabled(c.a, c.b), c.collides);
    }
    // Starts at 1 because layer 0 does collide with the ghost layer, as the table above has it.
    for (uint32_t ghostPartner = 1; ghostPartner < kCollisionLayerCount; ++ghostPartner)
        EXPECT_FALSE(filter.IsCollisionEnabled(Word(kLAYER_Ghost), Word(ghostPartner))) << ghostPartner;
}

TEST(TeamCollisionFilter, ModeTableForEveryPairOfModes) {
    const TeamCollisionFilter filter;
    // Team pairs with r = 0, 1 and 2 (rows: the first word's team).
    struct Teams {
        int32_t a;
        int32_t b;
        uint32_t r;
    };
    const Teams pairs[] = {{kTEAM_Small_Herbivore, kTEAM_Player0, 0},
                           {kTEAM_Player1, kTEAM_Player1, 1},
                           {kTEAM_Player0, kTEAM_Hostile, 2}};
    for (const Teams& t : pairs) {
        // Pins the relation each row claims, so a changed table fails here and not as a puzzling
        // mismatch among the modes.
        ASSERT_EQ(GetTeamRelation(uint32_t(t.a), uint32_t(t.b)), t.r);
        // True for the middle pair alone, so the cells marked same hold just there.
        const bool same = t.a == t.b;
        const bool r1 = t.r == 1;
        const bool r2 = t.r == 2;
        // [mA][mB], as the table of the rules.
        const bool expected[4][4] = {
            {true, r1, r2, same}, {r1, r1, false, same}, {r2, false, r2, false}, {same, same, false, same}};
        // The expected table is symmetric, so the order of the words matters only through r. Both
        // words use layer 1 and no group, which leaves the decision to modes and teams.
        for (uint32_t ma = 0; ma < 4; ++ma) {
            for (uint32_t mb = 0; mb < 4; ++mb) {
                SCOPED_TRACE(::testing::Message() << "teams " << t.a << "," << t.b << " modes " << ma << "," << mb);
                EXPECT_EQ(filter.IsCollisionEnabled(Word(1, ma, t.a), Word(1, mb, t.b)), expected[ma][mb]);
            }
        }
    }
}

TEST(TeamCollisionFilter, TeamsBeyondTheTableHaveNoRelation) {
    const TeamCollisionFilter filter;
    for (uint32_t team = 13; team < 16; ++team) {
        // The setters never write these teams; a raw word may carry them.
        const uint32_t raw = Word(1) | team << CollisionFilterInfo::kTeamShift;
        const uint32_t alliance = raw | kTCM_Alliance << CollisionFilterInfo::kModeShift;
        const uint32_t teamOnly = raw | kTCM_TeamOnly << CollisionFilterInfo::kModeShift;
        // Both words carry the same team, yet the alliance mode fails: it asks the relation table,
        // which has no entry for this team. Team-only mode below compares the numbers directly and
        // succeeds.
        EXPECT_FALSE(filter.IsCollisionEnabled(alliance, raw)) << team;
        EXPECT_FALSE(filter.IsCollisionEnabled(Word(1, kTCM_Opponent, kTEAM_Player0), raw)) << team;
        EXPECT_TRUE(filter.IsCollisionEnabled(teamOnly, raw)) << team;  // same raw team
        EXPECT_FALSE(filter.IsCollisionEnabled(teamOnly, Word(1, 0, 0))) << team;
    }
    // The default team is stored as 0.
    EXPECT_EQ(CollisionFilterInfo::Make(1, 1, kTEAM_Default).Team(), 0u);
}

TEST(TeamCollisionFilter, SystemGroupsCountForTheGameWorldOnly) {
    TeamCollisionFilter filter;
    EntityWorld game(WORLD_Game);
    EntityWorld local(WORLD_LocalGame);
    LineSink sink;
    // The first group handed out is 13, and the call leaves one trace line.
    EXPECT_EQ(filter.GetNewSystemGroup(&game), 13u);
    EXPECT_EQ(sink.lines, std::vector<std::string>{"getNewSystemGroup %i 0x0000000D \n"});
    // Another world, or none, gets 0, which the filter treats as no group. The counter does not
    // move and nothing is traced, as the next two checks show.
    EXPECT_EQ(filter.GetNewSystemGroup(&local), 0u);
    EXPECT_EQ(filter.GetNewSystemGroup(nullptr), 0u);
    EXPECT_EQ(filter.NextSystemGroup(), 14u);
    EXPECT_EQ(sink.lines.size(), 1u);

    // The loop makes 2034 calls, and each would add a line to the sink.
    SetSyncTraceSink(nullptr);
    uint32_t last = 0;
    for (uint32_t i = 14; i <= TeamCollisionFilter::kLastSystemGroup; ++i)
        last = filter.GetNewSystemGroup(&game);
    EXPECT_EQ(last, 2047u);
    // After the last group, 2047, the counter goes back to 13 and not to 0.
    EXPECT_EQ(filter.GetNewSystemGroup(&game), 13u);
    // Moves the counter off 13, so that the reset has something to undo.
    filter.GetNewSystemGroup(&game);
    filter.ResetSystemGroups();
    EXPECT_EQ(filter.GetNewSystemGroup(&game), 13u);
    SetSyncTraceSink(&sink);
}

TEST(TeamRelationTable, EntitiesReadTheSameArray) {
    EntityWorld world(WORLD_Game);
    Domain domain(Name::Intern("TeamDomain"));
    Entity* neutral = Entity::Create(Name::Intern("TeamNeutral"), &world, &domain);
    Entity* hostile = Entity::Create(Name::Intern("TeamHostile"), &world, &domain);
    // The relations are static state shared by all entities, so the previous function and table
    // are kept and put back at the end.
    const Entity::TeamRelations previous = Entity::SetTeamRelations(
        [](const Entity& e) -> int32_t {
            return e.GetName() == Name::Intern("TeamHostile") ? kTEAM_Hostile : kTEAM_Neutral;
        },
        TeamRelationTable());
    // The relation depends on who asks: neutral towards hostile is 2, hostile towards neutral is
    // 0.
    EXPECT_EQ(neutral->GetTeamRelation(*hostile), 2);
    EXPECT_EQ(hostile->GetTeamRelation(*neutral), 0);
    Entity::SetTeamRelations(previous.teamIndex, previous.table);
    // Both entities must be gone before the domain and the world go out of scope.
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

TEST(CollisionFilterInfo, MatchesThePartitionFilterWord) {
    // The teams run from -2 to 15, past both ends of the table, so the two builders must also
    // agree on how they treat teams out of range.
    for (uint32_t layer = 0; layer < kCollisionLayerCount; ++layer)
        for (uint32_t mode = 0; mode < 4; ++mode)
            for (int32_t team = -2; team < 16; ++team)
                ASSERT_EQ(CollisionFilterInfo::Make(layer, mode, team).word,
                          PartitionQuery::MakeFilterWord(layer, mode, team))
                    << layer << " " << mode << " " << team;
}

}  // namespace
}  // namespace Yx
