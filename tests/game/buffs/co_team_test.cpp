// Teams: the team index, the collision filter's team bits, the rules' team
// lists and the change message; the game subclass's data; the object
// model's team source; a pickup taking its holder's team.
#include "game/buffs/co_team.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/buffs/test_buff_world.h"
#include "game/combat/co_pickup.h"
#include "game/rules/team_entity_list.h"
#include "object/entity/messages.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "physics/world/collision_layers.h"
#include "render/scene/co_render_mesh.h"
#include "sim/game_enums.h"

namespace Yx {

namespace {

// Records the team changes its entity hears.
class TeamChangeLog : public Component {
    YX_RTTI_DECLARE(TeamChangeLog)
public:
    void HandleMessage(Message& message) override {
        if (const auto* changed = RTTICast<TeamChangedMessage>(&message))
            lines.push_back(std::to_string(changed->newTeam) + " " + std::to_string(changed->oldTeam) + " " +
                            (changed->flag ? "true" : "false"));
    }
    std::vector<std::string> lines;
};
YX_RTTI_DEFINE(TeamChangeLog, Component)

constexpr uint32_t kTeamBits = ~0xFFE1FFFFu;

class CoTeamTest : public test::BuffWorld {
protected:
    void SetUp() override {
        RegisterTeamTypeNames();
        RegisterWeaponCategoryEnum();
        RegisterFactionTypeEnum();
        StartSession(1);
    }
    // An entity with a physics stand-in whose filter has every bit set, a
    // team log and a team component of type.
    Entity* MakeTeamed(const char* name, const RTTIType& type = CoTeam::StaticType()) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        body = new test::BodilessPhysics;
        entity->AddComponent(body);
        body->SetCollisionFilter(0xFFFFFFFFu);
        log = new TeamChangeLog;
        entity->AddComponent(log);
        team = static_cast<CoTeam*>(entity->AddComponentOfType(type));
        owned.push_back(entity);
        return entity;
    }
    void TearDown() override {
        for (Entity* entity : owned)
            delete entity;
        test::BuffWorld::TearDown();
    }
    std::vector<Entity*> ListOf(int32_t index) const {
        const Array<Entity*>& entities = Rules()->GetTeamList(index)->Entities();
        return std::vector<Entity*>(entities.begin(), entities.end());
    }

    test::BodilessPhysics* body = nullptr;
    TeamChangeLog* log = nullptr;
    CoTeam* team = nullptr;
    std::vector<Entity*> owned;
};

// Every change writes bits 17-20 of the filter (the rest kept), moves the
// entity between the rules' lists and sends one message; the same team and
// teams outside 0-12 change nothing.
TEST_F(CoTeamTest, SetTeamMovesTheEntityAndRewritesTheFilter) {
    const struct {
        int32_t team;
        bool flag;
        int32_t expectTeam;
        std::vector<std::string> hooks;
        std::vector<std::string> messages;
    } cases[] = {
        {kTEAM_Hostile, true, 3, {"left Unit 0", "joined Unit 3"}, {"3 0 true"}},
        {kTEAM_Hostile, true, 3, {}, {}},
        {kTEAM_Huge_Predator, false, 12, {"left Unit 3", "joined Unit 12"}, {"12 3 false"}},
        {kTEAM_Default, true, 12, {}, {}},
        {13, true, 12, {}, {}},
        {16, true, 12, {}, {}},
        {kTEAM_Neutral, true, 0, {"left Unit 12", "joined Unit 0"}, {"0 12 true"}},
    };
    Entity* unit = MakeTeamed("Unit");
    EXPECT_EQ(ListOf(0), std::vector<Entity*>{unit});
    for (const auto& c : cases) {
        teamHooks.clear();
        log->lines.clear();
        team->SetTeam(c.team, c.flag);
        EXPECT_EQ(team->GetTeam(), c.expectTeam) << c.team;
        EXPECT_EQ(body->GetCollisionFilter(), (0xFFFFFFFFu & 0xFFE1FFFFu) | (uint32_t(c.expectTeam) << 17)) << c.team;
        EXPECT_EQ(teamHooks, c.hooks) << c.team;
        EXPECT_EQ(log->lines, c.messages) << c.team;
        EXPECT_EQ(ListOf(c.expectTeam), std::vector<Entity*>{unit}) << c.team;
        EXPECT_EQ(unit->GetTeamIndex(), c.expectTeam);
    }
}

// Without a physics component the lists still follow; a body added later
// gets the bits at once, and removing the team clears them and leaves the
// list.
TEST_F(CoTeamTest, BitsFollowABodyAddedLaterAndGoWithTheTeam) {
    Entity* unit = Make("Bare", false);
    auto* bare = static_cast<CoTeam*>(unit->AddCoTeam());
    ASSERT_NE(bare, nullptr);
    bare->SetTeam(kTEAM_Player1, true);
    EXPECT_EQ(ListOf(2), std::vector<Entity*>{unit});
    EXPECT_EQ(teamHooks, (std::vector<std::string>{"joined Bare 0", "left Bare 0", "joined Bare 2"}));

    auto* later = new test::BodilessPhysics;
    ASSERT_TRUE(unit->AddComponent(later));
    EXPECT_EQ(later->GetCollisionFilter() & kTeamBits, 2u << 17);
    ASSERT_TRUE(unit->RemoveComponent(bare));
    delete bare;
    EXPECT_EQ(later->GetCollisionFilter() & kTeamBits, 0u);
    EXPECT_TRUE(ListOf(2).empty());
    EXPECT_EQ(unit->GetTeamIndex(), -1);
}

// The "Team" key calls SetTeam (refusing kTEAM_Default and 13); the game
// subclass reads its own keys and behaves as a team in every query.
TEST_F(CoTeamTest, KeysReadIntoTeamsAndTheGameSubclass) {
    const struct {
        const char* text;
        int32_t team;
        int32_t category;
    } cases[] = {
        {"{ Team = kTEAM_Player0; Faction = kFT_B; WeaponCategory = kWC_General; }", 1, 8},
        {"{ Team = kTEAM_Hostile; }", 3, 0},
        {"{ Team = kTEAM_Default; }", 0, 0},
    };
    for (const auto& c : cases) {
        Entity* unit = MakeTeamed("Oxil", CoOxilTeam::StaticType());
        auto* oxil = static_cast<CoOxilTeam*>(team);
        TextInputDataStream in(c.text, std::strlen(c.text));
        ReadAttributes(in, oxil, CoOxilTeam::GetAttributeList());
        EXPECT_EQ(oxil->GetTeam(), c.team) << c.text;
        EXPECT_EQ(int32_t(oxil->weaponCategory), c.category) << c.text;
        EXPECT_EQ(CoTeam::Of(unit), oxil);
        EXPECT_EQ(unit->GetTeamIndex(), c.team);
        EXPECT_EQ(body->GetCollisionFilter() & kTeamBits, uint32_t(c.team) << 17) << c.text;
        EXPECT_EQ(ListOf(c.team).back(), unit) << c.text;
    }
    EXPECT_EQ(static_cast<CoOxilTeam*>(CoTeam::Of(owned[0]))->faction, kFT_B);
}

// The relation the object model answers is the table's, row the other's
// team, column the asking entity's; 0 without a team.
TEST_F(CoTeamTest, RelationsComeFromTheTeams) {
    Entity* player = MakeTeamed("Player");
    team->SetTeam(kTEAM_Player0, true);
    Entity* hostile = MakeTeamed("Hostile");
    team->SetTeam(kTEAM_Hostile, true);
    Entity* ally = MakeTeamed("Ally");
    team->SetTeam(kTEAM_Player0, true);
    Entity* bare = Make("Teamless");
    EXPECT_EQ(player->GetTeamRelation(*hostile), 2);
    EXPECT_EQ(player->GetTeamRelation(*ally), 1);
    EXPECT_EQ(player->GetTeamRelation(*bare), 0);
}

// A pickup given to a holder with a team gets a team component with the
// holder's team; a holder without one leaves the item's team alone.
TEST_F(CoTeamTest, APickupTakesItsHoldersTeam) {
    Entity* holder = MakeTeamed("Holder");
    team->SetTeam(kTEAM_Player1, true);
    Entity* item = Make("Item");
    auto* pickup = new CoPickup;
    ASSERT_TRUE(item->AddComponent(pickup));
    pickup->SetHolder(holder, false, kSLOT_Melee);
    ASSERT_NE(CoTeam::Of(item), nullptr);
    EXPECT_EQ(CoTeam::Of(item)->GetTeam(), 2);
    EXPECT_EQ(ListOf(2).back(), item);

    Entity* bare = Make("Unteamed");
    pickup->SetHolder(bare, false, kSLOT_Melee);
    EXPECT_EQ(CoTeam::Of(item)->GetTeam(), 2);
    pickup->SetHolder(nullptr, false, -1);
    EXPECT_EQ(pickup->GetHolder(), nullptr);
}

// A pickup shows only to the local player of its own team, even while
// drawn; a class that replaces the tick without calling it is not hidden.
class QuietTickPickup : public CoPickup {
public:
    void Tick(float) override {}
};

class PickupVisibilityTest : public test::BuffWorld {};

TEST_F(PickupVisibilityTest, OnlyTheLocalPlayersTeamSeesAPickup) {
    StartSession(1, [this](int32_t) {
        Entity* player = Make("LocalPlayer");
        static_cast<CoTeam*>(player->AddCoTeam())->SetTeam(kTEAM_Player0, true);
        return player;
    });
    ASSERT_NE(GetLocalPlayerEntity(), nullptr);
    const struct {
        const char* what;
        int32_t team;  // -1: no team component
        bool quietTick;
        bool shown;
    } cases[] = {
        {"own team", kTEAM_Player0, false, true},
        {"another team", kTEAM_Player1, false, false},
        {"no team", -1, false, false},
        {"another team, tick replaced", kTEAM_Player1, true, true},
    };
    for (const auto& c : cases) {
        Entity* item = Make("Gun");
        CoPickup* pickup = c.quietTick ? new QuietTickPickup : new CoPickup;
        ASSERT_TRUE(item->AddComponent(pickup));
        auto* mesh = new CoRenderMesh;
        ASSERT_TRUE(item->AddComponent(mesh));
        if (c.team >= 0)
            static_cast<CoTeam*>(item->AddCoTeam())->SetTeam(c.team, true);
        pickup->SetEquipped(true);
        ASSERT_TRUE(mesh->IsVisible());
        pickup->Tick(1.0f / 30.0f);
        EXPECT_EQ(mesh->IsVisible(), c.shown) << c.what;
    }
}

}  // namespace
}  // namespace Yx
