// Buffs, teams and pickups in the headless Game-world runner: two teams of
// units take refill, unstackable, stackable and held buffs, change teams
// and hand items between holders, and scripts remove buffs and switch
// buffability, on a fixed schedule. Two games in one process, the second
// on the other player's peer, trace alike; only the local player's screen
// override differs between them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_pickup.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/test_first_difference.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/typed_attribute_modifier.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "render/scene/scene_graph.h"

namespace Yx {

// Runs the arena's schedule from inside the Game world's tick.
class BuffArenaDirector : public Component {
    YX_RTTI_DECLARE(BuffArenaDirector)
public:
    // Static because the director is created from prototype text, which leaves the fixture no
    // instance to fill in. SetUp assigns it before the games run, and Equip hands it to each
    // aggregator it makes.
    static inline RsRef<BuffEffectTable> effects;
    void Tick(float) override;

private:
    void Equip(Entity& entity, int32_t team);
    // The index wraps, so callers pass a running count such as t / 10. Needs a non-empty m_units,
    // since the modulo would otherwise divide by zero; Tick returns early in that case.
    Entity* Unit(uint32_t i) { return m_units[i % m_units.size()].Get(); }

    std::vector<EntityRef> m_units;
    std::vector<EntityRef> m_items;
    // Handles from tick 30, kept so that tick 200 can remove exactly those instances; slot i
    // belongs to Unit(i).
    Buff::Handle m_held[3];
    // Templates handed to Buff::ApplyToEntity again and again. m_aura is never configured, so it
    // runs on Buff's defaults.
    Buff m_stack;
    Buff m_heal;
    Buff m_rage;
    Buff m_aura;
};

YX_RTTI_DEFINE(BuffArenaDirector, Component)

void BuffArenaDirector::Equip(Entity& entity, int32_t team) {
    // Adds only what is missing: arena units bring a CoDamageable from their prototype, while
    // player entities may not.
    if (CoDamageable::Of(&entity) == nullptr)
        entity.AddComponent(new CoDamageable);
    CoBuffAggregator* aggregator = CoBuffAggregator::Of(&entity);
    if (aggregator == nullptr) {
        aggregator = new CoBuffAggregator;
        // Set before the component joins the entity, so the aggregator is never attached without
        // its effect table.
        aggregator->buffEffects = effects;
        entity.AddComponent(aggregator);
    }
    GetCombatGameplay().SetTeam(entity, team, true);
}

void BuffArenaDirector::Tick(float) {
    EntityWorld* world = GetEntity()->GetWorld();
    GameRules* rules = GameRules::Current();
    if (world == nullptr || rules == nullptr)
        return;
    // Everything is keyed on the world's tick count and the delta is ignored, so both games do the
    // same things in the same tick.
    const uint32_t t = world->ElapsedTicks();
    // The one setup step. Without it m_units stays empty and later ticks do nothing.
    if (t == 1) {
        m_stack.duration = 0.5f;
        m_stack.buffID = Name::Intern("Stack");
        m_heal.duration = 1.0f;
        m_heal.stackable = kBST_Refill;
        m_heal.buffID = Name::Intern("Heal");
        m_rage.duration = 0.7f;
        m_rage.stackable = kBST_Unstackable;
        m_rage.buffID = Name::Intern("Rage");
        RTTIPrototype* unit = FindPrototype(Name::Intern("BuffUnit"));
        RTTIPrototype* item = FindPrototype(Name::Intern("BuffItem"));
        for (int32_t i = 0; i < 6; ++i) {
            Entity* entity = Prototype::CreateEntity(vec3(float(i), 0.0f, 0.0f), unit, nullptr,
                                                     Prototype::kCreate_AddToWorld, quat(), world);
            // A failed creation leaves no gap: later units move down a slot, and the index in
            // m_units then no longer matches the number in the name.
            if (entity == nullptr)
                continue;
            // The scripts below find units by these names, so the two must stay in step.
            entity->SetName(Name::Intern(("BuffUnit" + std::to_string(i)).c_str()));
            Equip(*entity, i % 2 == 0 ? kTEAM_Player0 : kTEAM_Hostile);
            m_units.emplace_back(entity);
        }
        for (int32_t i = 0; i < 2; ++i)
            if (Entity* entity = Prototype::CreateEntity(vec3(), item, nullptr, Prototype::kCreate_AddToWorld, quat(),
                                                         world))
                m_items.emplace_back(entity);
        // Both players need an aggregator whichever of them is local; player 0 is a Rage target
        // below.
        for (int32_t player = 0; player < 2; ++player)
            if (Entity* entity = rules->GetPlayerEntity(player))
                Equip(*entity, kTEAM_Player0);
        return;
    }
    if (m_units.empty())
        return;
    // The next unit along is the instigator: at tick 10 unit 1 gets the buff from unit 2.
    if (t % 10 == 0)
        Buff::ApplyToEntity(&m_stack, nullptr, Unit(t / 10), Unit(t / 10 + 1), false, 1.0f, nullptr);
    if (t % 15 == 0) {
        // Priorities run 1, 2, 0 at ticks 15, 30, 45. With six units, each unit meets the same
        // priority every time: unit 1 gets 1 at ticks 15 and 105.
        m_heal.priority = (t / 15) % 3;
        Buff::ApplyToEntity(&m_heal, nullptr, Unit(t / 15), nullptr, false, 1.0f, nullptr);
    }
    if (t % 20 == 0) {
        // The target is player 0 in both games, not the local player. That makes the screen
        // override differ between peers while the simulation stays equal.
        Buff::ApplyToEntity(&m_rage, nullptr, rules->GetPlayerEntity(0), nullptr, false, 1.0f, nullptr);
        Buff::ApplyToEntity(&m_rage, nullptr, Unit(t / 20), nullptr, false, 1.0f, nullptr);
    }
    if (t == 30)
        for (uint32_t i = 0; i < 3; ++i)
            m_held[i] = Buff::ApplyToEntity(&m_aura, nullptr, Unit(i), nullptr, true, 1.0f, nullptr);
    // m_units doesn't change after tick 1, so Unit(i) is the entity that got m_held[i]. The script
    // at tick 150 has already cleared unit 0, so its handle may outlive its instance here.
    if (t == 200)
        for (uint32_t i = 0; i < 3; ++i)
            Buff::RemoveFromEntity(Unit(i), m_held[i]);
    // One unit changes side each time: unit 1 at tick 50, unit 2 at tick 100.
    if (t % 50 == 0)
        if (CoTeam* team = CoTeam::Of(Unit(t / 50)))
            team->SetTeam(team->GetTeam() == kTEAM_Hostile ? kTEAM_Player0 : kTEAM_Hostile, true);
    if (t % 25 == 0 && !m_items.empty()) {
        // Items alternate: item 1 goes to unit 1 at tick 25, item 0 to unit 2 at tick 50, item 1
        // to unit 3 at tick 75. Each handover also toggles the active state.
        Entity* item = m_items[(t / 25) % m_items.size()].Get();
        if (CoPickup* pickup = item != nullptr ? item->GetComponent<CoPickup>() : nullptr) {
            pickup->SetHolder(Unit(t / 25), true, kSLOT_Melee);
            pickup->SetActive(!pickup->IsActive());
        }
    }
    // Scripts run last in the tick, so at tick 150 the stack buff just applied to unit 3 is there
    // to be removed. While unit 1 is unbuffable, from 180 to 240, the schedule still aims a stack
    // buff (190) and a heal (195) at it.
    const char* script = t == 150   ? "game.RemoveAllBuffs('BuffUnit0') game.RemoveAllBuffs('BuffUnit3')"
                         : t == 180 ? "game.SetEntityBuffable('BuffUnit1', false)"
                         : t == 240 ? "game.SetEntityBuffable('BuffUnit1', true)"
                                    : nullptr;
    if (script != nullptr && GameScriptState() != nullptr)
        test::RunScriptText(GameScriptState()->L(), script);
}

namespace {

// BuffUnit has no aggregator of its own; Equip adds it.
constexpr const char* kBuffArenaPrototypes =
    "Prototype { Name = BuffUnit; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { MaxHealth = "
    "100; }, CoOxilTeam { WeaponCategory = kWC_General; }]; }\n"
    "Prototype { Name = BuffItem; Parent = BaseEntity; Components = [CoTransform { }, CoPickup { }]; }\n"
    "Prototype { Name = BuffDirector; Parent = BaseEntity; Components = [BuffArenaDirector { }]; }\n";

// Player rules that make the arena's director when their game starts.
class BuffArenaRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(BuffArenaRules)
public:
    void OnGameStarted() override {
        PlayerTestRules::OnGameStarted();
        Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("BuffDirector")), nullptr,
                                Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
};

// The test picks these rules by class name through setup.rulesClass.
YX_RTTI_DEFINE(BuffArenaRules, test::PlayerTestRules)

class BuffDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        RegisterTeamTypeNames();
        RegisterWeaponCategoryEnum();
        prototypeFiles["Data/All.proto"] = std::string(test::kRulesTestPrototypes) + kBuffArenaPrototypes;
        // Static state that would otherwise carry over from an earlier test in the process.
        test::PlayerTestRules::config = test::PlayerTestRules::Config();
        test::PlayerTestRules::created.clear();
        // The "Rage" look carries a post modifier: the local player's screen
        // override.
        Rs_Descriptor& lookType = BuffEffectsData::StaticRsDescriptor();
        // The look is registered before the table, because the table refers to it by row.
        auto* look = static_cast<BuffEffectsData*>(lookType.manager->CreateObject(lookType));
        look->postModifiers.PushBack(new FloatAttributeModifier);
        const int32_t lookRow = Rs_InstanceMgr::Get()->AddInstance(&lookType, look);
        Rs_Descriptor& tableType = BuffEffectTable::StaticRsDescriptor();
        auto* table = static_cast<BuffEffectTable*>(tableType.manager->CreateObject(tableType));
        // The key must equal m_rage.buffID, or the buff finds no look.
        table->SetBodyEffect(Name::Intern("Rage"), RsRef<BuffEffectsData>(RsRefFromRow(uint32_t(lookRow))));
        const int32_t tableRow = Rs_InstanceMgr::Get()->AddInstance(&tableType, table);
        // A negative row would turn into a huge index in the cast below.
        ASSERT_GE(tableRow, 0);
        BuffArenaDirector::effects = RsRef<BuffEffectTable>(RsRefFromRow(uint32_t(tableRow)));
    }
    void TearDown() override {
        BuffArenaDirector::effects = RsRef<BuffEffectTable>();
        GameWorldRunner::TearDown();
    }

    test::TestPlayerSeams seams;
};

TEST_F(BuffDeterminism, BuffsTeamsAndPickupsRunAlikeOnEitherPeer) {
    // Declared outside the runs so that one scene graph serves both; onTick reads it every tick.
    std::unique_ptr<SceneGraph> scene;
    if (SceneGraph::Get() == nullptr)
        scene = std::make_unique<SceneGraph>(RenderSettings());
    uint32_t overrides[2] = {0, 0};
    uint32_t mostActive = 0;
    onTick = [&](uint32_t) {
        const uint32_t count = SceneGraph::Get()->Overrides().Count();
        // Keeps the peak per peer, since buffs expire and the last tick could show none.
        uint32_t& most = overrides[LocalPlayer() == 0 ? 0 : 1];
        most = count > most ? count : most;
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        uint32_t active = 0;
        for (uint32_t i = 0; game != nullptr && i < game->EntityCount(); ++i)
            if (const CoBuffAggregator* aggregator = CoBuffAggregator::Of(game->EntityAt(i)))
                active += aggregator->ActiveBuffs().Count();
        mostActive = active > mostActive ? active : mostActive;
    };
    test::RunnerSetup setup;
    setup.players = 2;
    setup.teams = {1, 1};
    setup.randomSeed = 7;
    setup.rulesClass = "BuffArenaRules";
    test::LocalProfile other;
    other.localPlayer = 1;
    // 300 ticks reach past the last script, at 240. The profiles differ in the local player only;
    // the setup and seed are shared.
    const test::TwoRuns runs = RunTwice(setup, {}, 300, other);
    // Checked first, so two runs that stopped early can't pass by having equal traces.
    ASSERT_EQ(runs.first.ticksRun, 300u);
    ASSERT_EQ(runs.second.ticksRun, 300u);
    EXPECT_EQ(test::FirstDifference(runs.first.trace, runs.second.trace), "");
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
    // The schedule ran: several instances at once, and the screen override
    // only where player 0 (its target) is the local player.
    EXPECT_GE(mostActive, 4u);
    // Strictly greater, so it also fails if no override ever appeared (0 against 0).
    EXPECT_GT(overrides[0], overrides[1]);
}

}  // namespace
}  // namespace Yx
