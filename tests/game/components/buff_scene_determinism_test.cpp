// A buffed scene in the headless Game-world runner: a healing generator the
// units walk through, a sentient attacker, a team change, a water volume
// with a buff and a geyser started by a script timer. Two games, the second
// on the other player's peer, trace alike; another seed of SimRandom()
// changes the sentient attacker's picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/buffs/buff.h"
#include "game/buffs/buff_kinds.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_buff_generator.h"
#include "game/components/co_steam_geyser.h"
#include "game/components/co_water_volume.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_object_args.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "physics/world/kit_physics_world.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "sim/sim_world.h"

namespace Yx {

// Runs the scene's schedule from inside the Game world's tick.
class BuffSceneDirector : public Component {
    YX_RTTI_DECLARE(BuffSceneDirector)
public:
    // The fixture fills both refs before a run and empties them afterwards. The director only
    // reads them, at tick 1, to equip the field and the pool.
    static inline RsRef<Buff> heal;
    static inline RsRef<Buff> wet;
    void Tick(float) override;

private:
    // Returns null when the prototype cannot be instantiated. Otherwise the entity is named, has a
    // buff aggregator and is entered in the world's partition.
    Entity* Spawn(const char* prototype, const std::string& name, const vec3& at);

    std::vector<EntityRef> m_units;
    EntityRef m_pool;
    // Applied by address at later ticks, so these live as members and not as locals of Tick().
    SentientAttackerBuff m_attacker;
    TeamChangeBuff m_change;
    DamageResistanceBuff m_armour;
    InvulnerabilityBuff m_bubble;
    // Index 0 is the handle on unit 5 and index 1 the one on unit 4. Both are kept from tick 60
    // for the removal at tick 120.
    Buff::Handle m_shields[2];
    // Parallel to m_units: the last water state reported for each unit, pushed together with it so
    // that the indexes match.
    std::vector<bool> m_wet;
};

YX_RTTI_DEFINE(BuffSceneDirector, Component)

Entity* BuffSceneDirector::Spawn(const char* prototype, const std::string& name, const vec3& at) {
    EntityWorld* world = GetEntity()->GetWorld();
    Entity* entity = Prototype::CreateEntity(at, FindPrototype(Name::Intern(prototype)), nullptr,
                                             Prototype::kCreate_AddToWorld, quat(), world);
    if (entity == nullptr)
        return nullptr;
    entity->SetName(Name::Intern(name.c_str()));
    // The scene's prototypes list no aggregator. The check keeps an entity that already has one
    // from getting a second.
    if (CoBuffAggregator::Of(entity) == nullptr)
        AddBuffAggregator(*entity);
    auto* sim = dynamic_cast<SimWorld*>(world);
    // The first spawn creates the partition and later ones get it back. In a world that is not a
    // SimWorld the cast gives null and the entity is simply not inserted.
    if (EntityPartition* partition = sim != nullptr ? sim->GetOrCreateEntityPartition(vec3(), 8, 16.0f) : nullptr)
        partition->Insert(*entity);
    return entity;
}

void BuffSceneDirector::Tick(float) {
    EntityWorld* world = GetEntity()->GetWorld();
    const uint32_t t = world->ElapsedTicks();
    // Tick 1 only builds the scene and returns, so movement and the timed buffs start from tick 2.
    if (t == 1) {
        for (int i = 0; i < 6; ++i) {
            Entity* unit = Spawn("SceneUnit", "SceneUnit" + std::to_string(i), vec3(-20.0f + 3.0f * float(i), 0, 0));
            if (unit == nullptr)
                continue;
            // Even indexes play for Player0, odd ones are hostile. The buffs below are handed out
            // by index, so they rely on this split and on all six units having been made.
            GetCombatGameplay().SetTeam(*unit, i % 2 == 0 ? kTEAM_Player0 : kTEAM_Hostile, true);
            // 60 of the prototype's 100 leaves the healing field 40 points to restore.
            CoDamageable::Of(unit)->currentHealth = 60.0f;
            m_units.emplace_back(unit);
            m_wet.push_back(false);
        }
        if (Entity* field = Spawn("SceneField", "SceneField", vec3())) {
            CoBuffGenerator* generator = CoBuffGenerator::Of(field);
            // Units 0 and 3 walk along z 0 through the field's centre. The others keep to z 7 and
            // 14, beyond a radius of 6.
            generator->SetRadiusOfEffect(6.0f);
            generator->SetBuff(heal);
        }
        // The result is not kept, because the script call at the end of Tick() finds the geyser by
        // its name.
        Spawn("SceneGeyser", "SceneGeyser", vec3(12.0f, 0, 0));
        if (Entity* pool = Spawn("ScenePool", "ScenePool", vec3(0, 0, 15.0f))) {
            if (auto* volume = pool->GetComponent<CoWaterVolume>())
                volume->buff = wet;
            m_pool.Set(pool);
        }
        m_attacker.damageAmount = 3.0f;
        m_attacker.damageRadius = 30.0f;
        m_attacker.damageInterval = {0.1f, 0.4f};
        m_attacker.lastsForever = true;
        m_change.timeToTrigger = 1.0f;
        m_change.teamFlipDuration = 2.0f;
        m_change.duration = 10.0f;
        m_armour.shieldProto = PrototypeRef(FindPrototype(Name::Intern("SceneShield")));
        m_bubble.shieldProto = PrototypeRef(FindPrototype(Name::Intern("SceneBubble")));
        return;
    }
    // Also protects the fixed indexes further down when nothing was spawned.
    if (m_units.empty())
        return;
    // The units walk back and forth through the field and the pool.
    for (size_t i = 0; i < m_units.size(); ++i) {
        Entity* unit = m_units[i].Get();
        if (unit == nullptr)
            continue;
        // A round trip takes 240 ticks and each unit is 17 ticks ahead of the one before. At t 60,
        // unit 5 has (60 + 85) % 240 = 145, phase 0.604, which is past the turn at 0.5, so x = -20
        // + 40 * 0.792, about 11.7 on the way back.
        const float phase = float((t + 17 * i) % 240) / 240.0f;
        const float x = -20.0f + 40.0f * (phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase);
        unit->GetCoTransform()->SetAbsPosition(vec3(x, 0.0f, float(i % 3) * 7.0f));
        // The pool's report: the units at z 14 are in the water while |x| < 4.
        auto* volume = m_pool.Get() != nullptr ? m_pool.Get()->GetComponent<CoWaterVolume>() : nullptr;
        // Only units 2 and 5 have z 14. They are inside for phases between 0.2 and 0.3, and again
        // between 0.7 and 0.8 on the way back.
        const bool inside = i % 3 == 2 && x > -4.0f && x < 4.0f;
        // Reports crossings only, not every tick spent inside. As m_wet starts out false, a unit's
        // first report is an entry.
        if (volume != nullptr && inside != m_wet[i]) {
            // Exactly one of the two lists gets the unit and the other is passed empty.
            Array<TrackedEntry> in;
            Array<TrackedEntry> out;
            TrackedEntry entry;
            entry.entity.Set(unit);
            (inside ? in : out).PushBack(entry);
            volume->OnTriggerVolumeChanged(*volume, in, out);
            m_wet[i] = inside;
        }
    }
    // Comes after the loop, so the partition is updated once all units have this tick's positions,
    // and before this tick's buffs are applied.
    if (auto* sim = dynamic_cast<SimWorld*>(world))
        if (EntityPartition* partition = sim->GetEntityPartition())
            partition->Update(nullptr);
    if (t == 20)
        Buff::ApplyToEntity(&m_attacker, nullptr, m_units[1].Get(), nullptr, true, 1.0f, nullptr);
    if (t == 40)
        Buff::ApplyToEntity(&m_change, nullptr, m_units[3].Get(), m_units[0].Get(), false, 1.0f, nullptr);
    // Shields: one with a damageable (killed), one without (destroyed).
    if (t == 60) {
        m_shields[0] = Buff::ApplyToEntity(&m_armour, nullptr, m_units[5].Get(), nullptr, true, 1.0f, nullptr);
        m_shields[1] = Buff::ApplyToEntity(&m_bubble, nullptr, m_units[4].Get(), m_pool.Get(), true, 1.0f, nullptr);
    }
    // Each handle goes back to the unit it was obtained from: 0 with unit 5, 1 with unit 4.
    if (t == 120) {
        Buff::RemoveFromEntity(m_units[5].Get(), m_shields[0]);
        Buff::RemoveFromEntity(m_units[4].Get(), m_shields[1]);
    }
    // Fires at ticks 30, 120, 210 and so on. At tick 120 the shields are removed first.
    if (t % 90 == 30 && GameScriptState() != nullptr)
        test::RunScriptText(GameScriptState()->L(), "game.SetSteamGeyserActive('SceneGeyser')");
}

namespace {

// The field gets its buff and radius in code at tick 1, while the geyser's generator has its
// radius here and no StartActive.
constexpr const char* kBuffScenePrototypes =
    "Prototype { Name = SceneUnit; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { MaxHealth = "
    "100; }]; }\n"
    "Prototype { Name = SceneField; Parent = BaseEntity; Components = [CoTransform { }, CoBuffGenerator { "
    "StartActive = true; }]; }\n"
    "Prototype { Name = SceneGeyser; Parent = BaseEntity; Components = [CoTransform { }, CoBuffGenerator { "
    "RadiusOfEffect = 4; }, CoSteamGeyser { BuildUpDuration = 0.5; BurstDuration = 1; }]; }\n"
    "Prototype { Name = ScenePool; Parent = BaseEntity; Components = [CoWaterVolume { }]; }\n"
    "Prototype { Name = SceneShield; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { }]; }\n"
    "Prototype { Name = SceneBubble; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = SceneDirector; Parent = BaseEntity; Components = [BuffSceneDirector { }]; }\n";

class BuffSceneRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(BuffSceneRules)
public:
    // The base rules start first. Each started game then gets its own director, so no unit list or
    // handle carries over from one run to the next.
    void OnGameStarted() override {
        PlayerTestRules::OnGameStarted();
        Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("SceneDirector")), nullptr,
                                Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
};

YX_RTTI_DEFINE(BuffSceneRules, test::PlayerTestRules)

class BuffSceneDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = std::string(test::kRulesTestPrototypes) + kBuffScenePrototypes;
        // These are statics shared with other tests, so they are reset before each one.
        test::PlayerTestRules::config = test::PlayerTestRules::Config();
        test::PlayerTestRules::created.clear();
        Rs_Descriptor& type = Buff::StaticRsDescriptor();
        auto* heal = new HealBuff;
        heal->healthAmount = 20.0f;
        heal->applyToHealthyTargets = true;
        // AddInstance() gives a row number, which has to be turned into a ref before the director
        // can use it.
        BuffSceneDirector::heal = RsRef<Buff>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, heal))));
        auto* wet = new SpeedBuff;
        wet->speedMultiplier = 0.5f;
        wet->duration = 0.2f;
        wet->stackable = kBST_Refill;
        BuffSceneDirector::wet = RsRef<Buff>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, wet))));
    }
    void TearDown() override {
        BuffSceneDirector::heal = RsRef<Buff>();
        BuffSceneDirector::wet = RsRef<Buff>();
        GameWorldRunner::TearDown();
    }
    // Plays the same setup twice for 600 ticks, with only the second game's profile making player
    // 1 the local one.
    test::TwoRuns Run(uint32_t seed) {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.teams = {1, 1};
        setup.randomSeed = seed;
        setup.rulesClass = "BuffSceneRules";
        test::LocalProfile other;
        other.localPlayer = 1;
        return RunTwice(setup, {}, 600, other);
    }

    test::TestPlayerSeams seams;
};

TEST_F(BuffSceneDeterminism, RunsAlikeOnEitherPeerAndFollowsTheSeed) {
    uint32_t mostAffected = 0;
    // Live shields by tick: none before 60 or after 120.
    std::vector<int> shields;
    // Must be set before Run(). Both results accumulate over successive games, so the low indexes
    // of the shield list belong to the first one.
    onTick = [&](uint32_t) {
        if (Entity* field = FindEntityByName("SceneField"))
            if (const CoBuffGenerator* generator = CoBuffGenerator::Of(field))
                mostAffected = std::max(mostAffected, generator->Affected().Count());
        int live = 0;
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        for (uint32_t i = 0; game != nullptr && i < game->EntityCount(); ++i) {
            const Entity* entity = game->EntityAt(i);
            // The conditional yields a temporary Name, which the const reference keeps alive. An
            // empty slot compares as an empty name and counts as no shield.
            const Name& type = entity != nullptr ? entity->GetType().GetName() : Name();
            live += type == Name::Intern("SceneShield") || type == Name::Intern("SceneBubble") ? 1 : 0;
        }
        // Pushed even when there is no Game world, so that the index keeps following the calls.
        shields.push_back(live);
    };
    const test::TwoRuns runs = Run(7);
    // Checked first, since two games that both stopped early could still trace alike.
    ASSERT_EQ(runs.first.ticksRun, 600u);
    ASSERT_EQ(runs.second.ticksRun, 600u);
    EXPECT_EQ(test::FirstDifference(runs.first.trace, runs.second.trace), "");
    // The loop indexes the second list by the first one's size, so the sizes must match.
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
    // Shows that the field really reached a unit; an idle scene would repeat itself without
    // proving much.
    EXPECT_GE(mostAffected, 1u);
    ASSERT_GE(shields.size(), 200u);
    // The samples lie 30 or more ticks away from the changes at 60 and 120, so a small offset
    // between list index and world tick does not matter.
    EXPECT_EQ(shields[30], 0);
    EXPECT_EQ(shields[90], 2);
    EXPECT_EQ(shields[180], 0);

    // Only the final checksums are compared: seed 8 must leave the first game in a different end
    // state from seed 7.
    const test::TwoRuns reseeded = Run(8);
    EXPECT_NE(reseeded.first.ticks.back().checksum, runs.first.ticks.back().checksum);
}

}  // namespace
}  // namespace Yx
