// Combat in the headless Game-world runner: two teams of units shoot each
// other on a fixed schedule, with targets and amounts drawn from the
// world's generator, and die dropping loot and cash. Two games in one
// process, the second on another peer's local profile (local player, gore,
// audio, a mission HUD), trace alike; the friendly-fire switch does not
// outlive its game.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "ui/oxil_hud.h"

namespace Yx {

// A unit of the arena: every period ticks it shoots one living unit of the
// other team, drawn from the world's generator, for a drawn amount.
class ArenaGunner : public Component {
    YX_RTTI_DECLARE(ArenaGunner)
public:
    static const AttributeList& GetAttributeList();
    void Tick(float) override;

    int32_t team = 1;
    int32_t period = 7;
};

YX_RTTI_DEFINE(ArenaGunner, Component)

const AttributeList& ArenaGunner::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ArenaGunner, Component>([](AttributeDeclarer<ArenaGunner>& d) {
        d.Member("Team", &ArenaGunner::team);
        d.Member("Period", &ArenaGunner::period);
    });
}

void ArenaGunner::Tick(float) {
    Entity* self = GetEntity();
    EntityWorld* world = self->GetWorld();
    const CoDamageable* own = CoDamageable::Of(self);
    if (world == nullptr || (own != nullptr && own->dead) || world->ElapsedTicks() % uint32_t(period) != 0)
        return;
    Array<Entity*> targets;
    for (uint32_t i = 0; i < world->EntityCount(); ++i) {
        Entity* other = world->EntityAt(i);
        const auto* gunner = other->GetComponent<ArenaGunner>();
        const CoDamageable* damageable = CoDamageable::Of(other);
        if (gunner != nullptr && gunner->team != team && damageable != nullptr && !damageable->dead &&
            !other->IsDestroyed())
            targets.PushBack(other);
    }
    if (targets.IsEmpty())
        return;
    Entity* target = targets[GetRNG().Next() % targets.Count()];
    const float amount = GetRNG().FloatInRange(5.0f, 25.0f);
    CoDamageable::Of(target)->Impact(
        DamageInfo(self, self, amount, kDAMAGE_Ranged, vec3(), vec3(0.0f, 0.0f, 1.0f), vec3(), -1.0f, -1.0f, false));
}

namespace {

constexpr const char* kArenaPrototypes =
    "Prototype { Name = ArenaLoot; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = ArenaCash; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = ArenaUnit; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { MaxHealth = "
    "60; LootDropPercentage = 0.5; LootPrototype = ArenaLoot; CashDropPercentage = 0.4; CashPrototype = ArenaCash; "
    "DeathScrap = 3; AnnotateEntity = true; }, ArenaGunner { }]; }\n";

// Player rules that set up the arena when their game starts: four units a
// team, teams 1 and 2. What a game found of the friendly-fire switch when
// it started is noted.
class CombatArenaRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(CombatArenaRules)
public:
    static inline bool switchFriendlyFireOn = false;
    static inline std::vector<bool> friendlyFireAtStart;

    void OnGameStarted() override {
        PlayerTestRules::OnGameStarted();
        friendlyFireAtStart.push_back(IsFriendlyFireAllowed());
        if (switchFriendlyFireOn)
            SetFriendlyFireAllowed(true);
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* unit = FindPrototype(Name::Intern("ArenaUnit"));
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t team = 1 + i % 2;
            Entity* entity = Prototype::CreateEntity(vec3(float(i), 0.0f, float(team * 10)), unit, nullptr,
                                                     Prototype::kCreate_AddToWorld, quat(), game);
            if (auto* gunner = entity != nullptr ? entity->GetComponent<ArenaGunner>() : nullptr) {
                gunner->team = team;
                gunner->period = 5 + i;
            }
        }
    }
};

YX_RTTI_DEFINE(CombatArenaRules, test::PlayerTestRules)

int32_t ArenaTeamOf(const Entity& entity) {
    const auto* gunner = entity.GetComponent<ArenaGunner>();
    return gunner != nullptr ? gunner->team : -1;
}

// The first line where two traces differ, with its number; empty when they
// are the same.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream first(a);
    std::istringstream second(b);
    std::string left;
    std::string right;
    for (int line = 1;; ++line) {
        const bool moreLeft = bool(std::getline(first, left));
        const bool moreRight = bool(std::getline(second, right));
        if (!moreLeft && !moreRight)
            return "";
        if (moreLeft != moreRight || left != right)
            return "line " + std::to_string(line) + ": " + left + " | " + right;
    }
}

class CombatDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = std::string(test::kRulesTestPrototypes) + kArenaPrototypes;
        test::PlayerTestRules::config = test::PlayerTestRules::Config();
        test::PlayerTestRules::created.clear();
        CombatArenaRules::switchFriendlyFireOn = false;
        CombatArenaRules::friendlyFireAtStart.clear();
        static uint8_t table[Entity::kTeamCount * Entity::kTeamCount] = {};
        for (int32_t team = 0; team < Entity::kTeamCount; ++team)
            table[team * Entity::kTeamCount + team] = 1;
        m_previousTeams = Entity::SetTeamRelations(&ArenaTeamOf, table);
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
        SetFriendlyFireAllowed(false);
    }
    static test::RunnerSetup ArenaSetup() {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.teams = {0, 0};
        setup.randomSeed = 41;
        setup.rulesClass = "CombatArenaRules";
        return setup;
    }

    test::TestPlayerSeams seams;
    test::RecordingMissionRules mission;

private:
    Entity::TeamRelations m_previousTeams;
};

TEST_F(CombatDeterminism, TwoTeamsFightAlikeOnAnotherPeersProfile) {
    // The second game runs as the other player's peer, without gore or
    // audio, and with a mission HUD that draws the units' health icons.
    test::LocalProfile other;
    other.localPlayer = 1;
    other.gore = false;
    other.audio = false;
    std::unique_ptr<test::RecordingOxilHud> hud;
    uint32_t iconsShown = 0;
    const OxilHud::MissionRulesQuery previousQuery = OxilHud::SetMissionRulesQuery([] { return true; });
    onTick = [&](uint32_t tick) {
        if (tick == 0 && LocalPlayer() == 1 && hud == nullptr)
            hud = std::make_unique<test::RecordingOxilHud>();
        if (hud == nullptr)
            return;
        iconsShown += hud->Icons().Icons().Count();
        hud->Icons().Clear();
    };
    test::InputScript inputs;
    for (uint32_t tick = 8; tick < 300; tick += 31)
        inputs.push_back({tick, int32_t(tick % 2), 0, 0, 0, {{int8_t(40 - tick % 80), 20}, {0, 0}}});
    const test::TwoRuns runs = RunTwice(ArenaSetup(), inputs, 300, other);
    OxilHud::SetMissionRulesQuery(previousQuery);
    ASSERT_NE(hud, nullptr);
    EXPECT_GT(iconsShown, 0u);

    ASSERT_EQ(runs.first.ticksRun, 300u);
    ASSERT_EQ(runs.second.ticksRun, 300u);
    // Units were hit, some died and dropped what they carried.
    const auto hits = test::TraceLinesOf(runs.first.trace, "CoDamageable::Impact - conditional");
    EXPECT_GT(hits.size(), 20u);
    EXPECT_GE(test::TraceLinesOf(runs.first.trace, "Entity Destroyed").size(), 4u);
    std::string drops;
    for (const std::string& line : test::TraceLinesOf(runs.first.trace, "Entity::Create"))
        if (line.find("ArenaLoot") != std::string::npos || line.find("ArenaCash") != std::string::npos)
            drops += line.find("ArenaLoot") != std::string::npos ? 'L' : 'C';
    EXPECT_NE(drops.find('L'), std::string::npos) << drops;
    EXPECT_NE(drops.find('C'), std::string::npos) << drops;
    EXPECT_EQ(FirstDifference(runs.first.trace, runs.second.trace), "");
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
}

TEST_F(CombatDeterminism, TheFriendlyFireSwitchEndsWithItsGame) {
    CombatArenaRules::switchFriendlyFireOn = true;
    Run(ArenaSetup(), {}, 3);
    EXPECT_TRUE(IsFriendlyFireAllowed());
    CombatArenaRules::switchFriendlyFireOn = false;
    Run(ArenaSetup(), {}, 3);
    EXPECT_EQ(CombatArenaRules::friendlyFireAtStart, (std::vector<bool>{false, false}));
    EXPECT_FALSE(IsFriendlyFireAllowed());
}

}  // namespace
}  // namespace Yx
