// The buff kinds through the aggregator: stacked and moved weapon
// multipliers, the faded speed, the heal, damage and invulnerability tests,
// the team flip and its kill counting, the sentient attacker's victims and
// draws, nested turret disables, and a kind read from a resource text.
#include "game/buffs/buff_kinds.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/math_util.h"
#include "core/random_generator.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/buffs/co_kill_counter.h"
#include "game/buffs/co_team.h"
#include "game/buffs/test_buff_world.h"
#include "game/buffs/test_gameplay_doubles.h"
#include "game/combat/buffed_component_seams.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/rules/rules_player_seams.h"
#include "navigation/co_locomotion.h"
#include "object/text/text_input_data_stream.h"
#include "physics/world/collision_layers.h"
#include "sim/game_enums.h"

namespace Yx {
namespace {

// The locomotion is abstract; the buff changes only its speed scaler.
class RunnerLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float) const override { return 0.0f; }
};

constexpr float kKindTick = 1.0f / 30.0f;

// The inventory answers the holder's TestInventory's current weapon.
class KindsInventoryLink : public CombatInventoryLink {
public:
    KindsInventoryLink() : m_previous(SetCombatInventoryLink(this)) {}
    ~KindsInventoryLink() override { SetCombatInventoryLink(m_previous); }
    KindsInventoryLink(const KindsInventoryLink&) = delete;
    KindsInventoryLink& operator=(const KindsInventoryLink&) = delete;
    Entity* GetCurrentWeapon(const Entity& holder) const override {
        auto* inventory = holder.GetComponent<test::TestInventory>();
        return inventory != nullptr ? inventory->currentWeapon.Get() : nullptr;
    }

private:
    CombatInventoryLink* m_previous;
};

// Emplacements are the entities with a TestEmplacement; disables nest.
std::map<EntityHandle, int>* g_disables = nullptr;

class DownedSeams : public RulesPlayerSeams {
public:
    DownedSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~DownedSeams() override { SetRulesPlayerSeams(m_previous); }
    DownedSeams(const DownedSeams&) = delete;
    DownedSeams& operator=(const DownedSeams&) = delete;
    bool IsDowned(const Entity& player) const override { return downed.count(player.Handle()) != 0; }
    std::set<EntityHandle> downed;

private:
    RulesPlayerSeams* m_previous;
};

class BuffKindsTest : public test::BuffWorld {
protected:
    void SetUp() override {
        g_disables = &disables;
        programWeapons = SetWeaponModifiersQuery([](Entity& weapon) {
            WeaponModifiers out;
            if (auto* w = weapon.GetComponent<test::TestWeapon>()) {
                out.damage = &w->damage;
                out.attackRate = &w->attackRate;
            }
            return out;
        });
        EmplacementHooks hooks;
        hooks.isEmplacement = [](const Entity& e) { return e.GetComponent<test::TestEmplacement>() != nullptr; };
        hooks.setDisabled = [](Entity& e, bool on) { (*g_disables)[e.Handle()] += on ? 1 : -1; };
        m_previousEmplacements = SetEmplacementHooks(hooks);
        partition = world.GetOrCreateEntityPartition(vec3(), 8, 16.0f);
    }
    void TearDown() override {
        SetWeaponModifiersQuery(programWeapons);
        SetEmplacementHooks(m_previousEmplacements);
        g_disables = nullptr;
        test::BuffWorld::TearDown();
    }
    // A buffable entity with a damageable at x, on team (-1: none).
    Entity* MakeTarget(const char* name, int32_t team = -1, float x = 0.0f) {
        Entity* entity = Make(name);
        entity->GetCoTransform()->SetAbsPosition(vec3(x, 0.0f, 0.0f));
        entity->AddComponent(new CoDamageable);
        AddBuffAggregator(*entity);
        if (team >= 0)
            static_cast<CoTeam*>(entity->AddCoTeam())->SetTeam(team, true);
        return entity;
    }
    test::TestWeapon* GiveWeapon(Entity& holder, const char* name) {
        auto* inventory = holder.GetComponent<test::TestInventory>();
        if (inventory == nullptr) {
            inventory = new test::TestInventory;
            holder.AddComponent(inventory);
        }
        Entity* weapon = Make(name);
        auto* component = new test::TestWeapon;
        weapon->AddComponent(component);
        inventory->currentWeapon.Set(weapon);
        return component;
    }
    static void Tick(Entity* entity, int ticks = 1) {
        for (int i = 0; i < ticks; ++i)
            CoBuffAggregator::Of(entity)->Tick(kKindTick);
    }
    static Buff::Handle Apply(const Buff& templ, Entity* target, Entity* instigator = nullptr, bool held = false) {
        return Buff::ApplyToEntity(&templ, nullptr, target, instigator, held, 1.0f, nullptr);
    }

    KindsInventoryLink inventoryLink;
    std::map<EntityHandle, int> disables;
    EntityPartition* partition = nullptr;
    // The weapon component's own query, as the program installs it.
    WeaponModifiersQuery programWeapons = nullptr;

private:
    EmplacementHooks m_previousEmplacements;
};

// Deltas add up and the effective value is clamped from the whole sum: 1.5
// twice reaches the limit 2.0, a third stays there, and removals take back
// exactly their delta.
TEST_F(BuffKindsTest, HitDamageDeltasStackAndClamp) {
    Entity* mech = MakeTarget("Mech");
    test::TestWeapon* gun = GiveWeapon(*mech, "Gun");
    HitDamageBuff hit;
    hit.hitMultiplier = 1.5f;
    hit.duration = 10.0f;
    Buff::Handle held[3];
    for (Buff::Handle& handle : held)
        handle = Apply(hit, mech, nullptr, true);
    Tick(mech);
    EXPECT_FLOAT_EQ(gun->damage.value, 2.5f);
    EXPECT_FLOAT_EQ(gun->damage.factor, 2.0f);
    Buff::RemoveFromEntity(mech, held[0]);
    EXPECT_FLOAT_EQ(gun->damage.factor, 2.0f);
    Buff::RemoveFromEntity(mech, held[1]);
    EXPECT_FLOAT_EQ(gun->damage.factor, 1.5f);
    Buff::RemoveFromEntity(mech, held[2]);
    EXPECT_FLOAT_EQ(gun->damage.factor, 1.0f);
}

// A weapon switch moves both kinds' deltas within one tick; removal takes
// them from the weapon that holds them.
TEST_F(BuffKindsTest, WeaponSwitchMovesTheDelta) {
    Entity* mech = MakeTarget("Mech");
    test::TestWeapon* first = GiveWeapon(*mech, "First");
    HitDamageBuff hit;
    hit.hitMultiplier = 1.5f;
    hit.lastsForever = true;
    AttackRateBuff rate;
    rate.attackRateMultiplier = 0.5f;
    rate.lastsForever = true;
    Buff::Handle hitHandle = Apply(hit, mech, nullptr, true);
    Buff::Handle rateHandle = Apply(rate, mech, nullptr, true);
    Tick(mech);
    EXPECT_FLOAT_EQ(first->damage.factor, 1.5f);
    EXPECT_FLOAT_EQ(first->attackRate.factor, 0.5f);

    test::TestWeapon* second = GiveWeapon(*mech, "Second");
    Tick(mech);
    EXPECT_FLOAT_EQ(first->damage.factor, 1.0f);
    EXPECT_FLOAT_EQ(first->attackRate.factor, 1.0f);
    EXPECT_FLOAT_EQ(second->damage.factor, 1.5f);
    EXPECT_FLOAT_EQ(second->attackRate.factor, 0.5f);

    Buff::RemoveFromEntity(mech, hitHandle);
    Buff::RemoveFromEntity(mech, rateHandle);
    EXPECT_FLOAT_EQ(second->damage.value, 1.0f);
    EXPECT_FLOAT_EQ(second->attackRate.value, 1.0f);
    EXPECT_FLOAT_EQ(first->damage.value, 1.0f);
}

// Through the weapon component's own query: a hit-damage buff raises the
// damage the holder's weapon deals and an attack-rate buff slows the shots
// it fires, until they end.
TEST_F(BuffKindsTest, BuffsChangeWhatARealWeaponDeals) {
    SetWeaponModifiersQuery(programWeapons);
    Entity* mech = MakeTarget("Mech");
    Entity* gun = Make("Gun");
    auto* weapon = new CoWeapon;
    weapon->rangedWeaponMode = kRWM_None;
    weapon->fireInterval = 0.5f;
    weapon->numberOfRoundsInClip = 1000;
    ASSERT_TRUE(gun->AddComponent(weapon));
    auto* inventory = new test::TestInventory;
    mech->AddComponent(inventory);
    inventory->currentWeapon.Set(gun);
    Entity* victim = MakeTarget("Victim", -1, 5.0f);
    const auto hit = [&] {
        const float before = CoDamageable::Of(victim)->currentHealth;
        weapon->DoDamage(victim, 10.0f, kDAMAGE_Normal, vec3(), vec3(0, 0, 1), vec3(), 0.0f, 0.0f, nullptr);
        return before - CoDamageable::Of(victim)->currentHealth;
    };
    // Shots in 2 s of firing at will, in steps of 0.25 s.
    const auto shots = [&] {
        const int32_t before = weapon->RoundsLeft();
        weapon->BeginFire(-1);
        for (int step = 0; step < 8; ++step) {
            weapon->Tick(0.25f);
            world.Advance(0.25f);
        }
        weapon->EndFire();
        return before - weapon->RoundsLeft();
    };
    EXPECT_FLOAT_EQ(hit(), 10.0f);
    EXPECT_EQ(shots(), 4);

    HitDamageBuff damage;
    damage.hitMultiplier = 1.5f;
    damage.lastsForever = true;
    AttackRateBuff rate;
    rate.attackRateMultiplier = 0.5f;
    rate.lastsForever = true;
    Buff::Handle damageHandle = Apply(damage, mech, nullptr, true);
    Buff::Handle rateHandle = Apply(rate, mech, nullptr, true);
    Tick(mech);
    EXPECT_FLOAT_EQ(hit(), 15.0f);
    EXPECT_FLOAT_EQ(weapon->GetAttackRateMultiplier(), 0.5f);
    EXPECT_EQ(shots(), 2);  // one every second

    Buff::RemoveFromEntity(mech, damageHandle);
    Buff::RemoveFromEntity(mech, rateHandle);
    EXPECT_FLOAT_EQ(hit(), 10.0f);
    EXPECT_FLOAT_EQ(weapon->GetAttackRateMultiplier(), 1.0f);
    EXPECT_EQ(shots(), 4);
}

// With DistanceScale 10 the delta is full at the instigator, half at 5 m
// and gone from 10 m; removal restores the speed exactly.
TEST_F(BuffKindsTest, SpeedFadesWithDistance) {
    Entity* source = MakeTarget("Source");
    const struct {
        float distance;
        float scaler;
    } cases[] = {{0.0f, 1.4f}, {5.0f, 1.2f}, {10.0f, 1.0f}, {25.0f, 1.0f}};
    SpeedBuff speed;
    speed.speedMultiplier = 1.4f;
    speed.distanceScale = 10.0f;
    speed.lastsForever = true;
    for (const auto& c : cases) {
        Entity* unit = MakeTarget(("Runner" + std::to_string(int(c.distance))).c_str(), -1, c.distance);
        auto* locomotion = new RunnerLocomotion;
        unit->AddComponent(locomotion);
        Buff::Handle handle = Apply(speed, unit, source, true);
        Tick(unit);
        EXPECT_NEAR(locomotion->GetSpeedScaler(), c.scaler, 1e-5f) << c.distance;
        Buff::RemoveFromEntity(unit, handle);
        EXPECT_FLOAT_EQ(locomotion->GetSpeedScaler(), 1.0f) << c.distance;
    }
    // Without a locomotion it is refused.
    EXPECT_TRUE(Apply(speed, MakeTarget("Walker")).IsNull());
}

// The heal wants a target that can be healed unless told otherwise; the
// damage-over-time wants one that damage reaches.
TEST_F(BuffKindsTest, HealAndDamageTests) {
    DownedSeams seams;
    Entity* healthy = MakeTarget("Healthy");
    Entity* hurt = MakeTarget("Hurt");
    CoDamageable::Of(hurt)->currentHealth = 50.0f;
    Entity* downed = MakeTarget("Downed");
    CoDamageable::Of(downed)->currentHealth = 10.0f;
    seams.downed.insert(downed->Handle());

    HealBuff heal;
    heal.healthAmount = 30.0f;
    heal.duration = 1.0f;
    EXPECT_FALSE(heal.CanApply(healthy, nullptr));
    EXPECT_FALSE(heal.CanApply(downed, nullptr));
    heal.applyToHealthyTargets = true;
    EXPECT_TRUE(heal.CanApply(healthy, nullptr));
    heal.applyToHealthyTargets = false;
    ASSERT_FALSE(Apply(heal, hurt).IsNull());
    Tick(hurt, 30);
    EXPECT_NEAR(CoDamageable::Of(hurt)->currentHealth, 80.0f, 0.01f);

    DamageBuff damage;
    damage.damageAmount = 30.0f;
    damage.damageType = kDAMAGE_Normal;
    EXPECT_TRUE(damage.CanApply(healthy, nullptr));
    Entity* shielded = MakeTarget("Invulnerable");
    CoDamageable::Of(shielded)->SetInvulnerable(true);
    Entity* armoured = MakeTarget("Armoured");
    CoDamageable::Of(armoured)->directionalDamageMultipliers[kDIRECTION_Forward] = 0.0f;
    EXPECT_FALSE(damage.CanApply(shielded, nullptr));
    EXPECT_FALSE(damage.CanApply(armoured, nullptr));
    EXPECT_FALSE(damage.CanApply(Make("NoDamageable"), nullptr));
    // A dead target passes (forced) and the tick leaves it alone.
    CoDamageable::Of(healthy)->dead = true;
    EXPECT_TRUE(damage.CanApply(healthy, nullptr));
}

// The heal and the damage over time follow the scale they were applied
// with: a second at half scale moves health by half the amount.
TEST_F(BuffKindsTest, OverTimeKindsFollowTheirScale) {
    HealBuff heal;
    heal.healthAmount = 30.0f;
    heal.duration = 1.0f;
    DamageBuff damage;
    damage.damageAmount = 30.0f;
    damage.damageType = kDAMAGE_Normal;
    damage.duration = 1.0f;
    const struct {
        const Buff* kind;
        float scale;
        float health;  // from 50 after one second
    } cases[] = {{&heal, 1.0f, 80.0f}, {&heal, 0.5f, 65.0f}, {&damage, 1.0f, 20.0f}, {&damage, 0.5f, 35.0f}};
    int index = 0;
    for (const auto& c : cases) {
        Entity* unit = MakeTarget(("Unit" + std::to_string(index++)).c_str());
        CoDamageable::Of(unit)->currentHealth = 50.0f;
        ASSERT_FALSE(Buff::ApplyToEntity(c.kind, nullptr, unit, nullptr, false, c.scale, nullptr).IsNull());
        Tick(unit, 30);
        EXPECT_NEAR(CoDamageable::Of(unit)->currentHealth, c.health, 0.05f) << "case " << index;
    }
}

// Resistance adds and ends exactly; invulnerability counts and needs an
// instigator of another type; the time bomb arms and disarms the death
// explosion.
TEST_F(BuffKindsTest, ProtectionKinds) {
    Entity* unit = MakeTarget("Unit");
    CoDamageable* damageable = CoDamageable::Of(unit);
    DamageResistanceBuff resist;
    resist.resistanceAmount = 0.5f;
    resist.lastsForever = true;
    Buff::Handle a = Apply(resist, unit, nullptr, true);
    Buff::Handle b = Apply(resist, unit, nullptr, true);
    Tick(unit);
    EXPECT_FLOAT_EQ(damageable->GetDamageResistance(), 0.75f);
    Buff::RemoveFromEntity(unit, a);
    EXPECT_FLOAT_EQ(damageable->GetDamageResistance(), 0.5f);
    Buff::RemoveFromEntity(unit, b);
    EXPECT_FLOAT_EQ(damageable->GetDamageResistance(), 0.0f);

    InvulnerabilityBuff invulnerable;
    EXPECT_FALSE(invulnerable.CanApply(unit, nullptr));
    EXPECT_FALSE(invulnerable.CanApply(unit, MakeTarget("SameType")));
    invulnerable.lastsForever = true;
    Entity* other = Make("OtherType", false);
    other->SetCreatingType(&CoTeam::StaticType());
    ASSERT_TRUE(invulnerable.CanApply(unit, other));
    Buff::Handle held = Apply(invulnerable, unit, other, true);
    Tick(unit);
    EXPECT_TRUE(damageable->IsInvulnerable());
    Buff::RemoveFromEntity(unit, held);
    EXPECT_FALSE(damageable->IsInvulnerable());

    TimeBombBuff bomb;
    bomb.explosion.radius = 4.0f;
    bomb.lastsForever = true;
    Buff::Handle armed = Apply(bomb, unit, nullptr, true);
    Tick(unit);
    EXPECT_TRUE(damageable->deathExplosionArmed);
    EXPECT_FLOAT_EQ(damageable->deathExplosion.radius, 4.0f);
    Buff::RemoveFromEntity(unit, armed);
    EXPECT_FALSE(damageable->deathExplosionArmed);
}

// -1 flips at activation, 3 after three seconds; the flip lasts
// TeamFlipDuration whatever the Duration, and the kill counter counts only
// while flipped. Removal flips back.
TEST_F(BuffKindsTest, TeamChangeFlipsForItsOwnDuration) {
    const struct {
        float timeToTrigger;
        int ticksToFlip;
    } cases[] = {{-1.0f, 0}, {3.0f, 90}};
    for (const auto& c : cases) {
        Entity* enemy = MakeTarget(("Enemy" + std::to_string(c.ticksToFlip)).c_str(), kTEAM_Hostile);
        auto* counter = new CoKillCounter;
        enemy->AddComponent(counter);
        TeamChangeBuff change;
        change.timeToTrigger = c.timeToTrigger;
        change.teamFlipDuration = 1.0f;
        change.duration = 100.0f;
        ASSERT_FALSE(Apply(change, enemy).IsNull());
        Tick(enemy, c.ticksToFlip + 1);
        EXPECT_EQ(CoTeam::Of(enemy)->GetTeam(), kTEAM_Player0) << c.timeToTrigger;
        EXPECT_TRUE(counter->counting);
        // One second of flip, then the instance ends on the following tick.
        Tick(enemy, 30);
        EXPECT_FALSE(counter->counting);
        Tick(enemy, 2);
        EXPECT_EQ(CoBuffAggregator::Of(enemy)->ActiveBuffs().Count(), 0u);
        EXPECT_EQ(CoTeam::Of(enemy)->GetTeam(), kTEAM_Player1) << c.timeToTrigger;
    }
    // A short Duration ends a delayed change before it flips.
    Entity* early = MakeTarget("Early", kTEAM_Player0);
    TeamChangeBuff delayed;
    delayed.timeToTrigger = 3.0f;
    delayed.duration = 1.0f;
    Apply(delayed, early);
    Tick(early, 60);
    EXPECT_EQ(CoTeam::Of(early)->GetTeam(), kTEAM_Player0);
    EXPECT_EQ(CoBuffAggregator::Of(early)->ActiveBuffs().Count(), 0u);
}

// The attacker never hits its own target, entities without a damageable,
// OffLimits ones or emplacements; its picks and cooldowns follow SimRandom()
// draw for draw.
TEST_F(BuffKindsTest, SentientAttackerPicksValidVictimsBySimRandom) {
    Entity* host = MakeTarget("Host");
    Entity* victim = MakeTarget("Victim", -1, 2.0f);
    Entity* offLimits = MakeTarget("OffLimits", -1, 3.0f);
    CoDamageable::Of(offLimits)->offLimits = true;
    Entity* turret = MakeTarget("Turret", -1, 4.0f);
    turret->AddComponent(new test::TestEmplacement);
    Entity* prop = Make("Prop");
    prop->GetCoTransform()->SetAbsPosition(vec3(1.0f, 0.0f, 0.0f));
    for (Entity* e : {host, victim, offLimits, turret, prop})
        ASSERT_TRUE(partition->Insert(*e));

    SimRandom().Seed(4242);
    RandomGenerator twin = SimRandom();
    SentientAttackerBuff attacker;
    attacker.damageAmount = 1.0f;
    attacker.damageInterval = {0.1f, 0.3f};
    attacker.lastsForever = true;
    Buff::Handle held = Apply(attacker, host, nullptr, true);
    ASSERT_FALSE(held.IsNull());
    int cooldown = 0;
    int hits = 0;
    for (int tick = 0; tick < 120; ++tick) {
        Tick(host);
        const auto* instance = static_cast<const SentientAttackerBuff*>(held.Get());
        ASSERT_NE(instance->query, nullptr);
        const uint32_t count = instance->query->results.Count();
        ASSERT_EQ(count, 5u);
        if (cooldown > 0) {
            --cooldown;
        } else {
            const Entity* picked = instance->query->results.Peek(twin.Next() % count);
            if (picked == victim) {
                ++hits;
                cooldown = FloatToInt32Saturating(twin.FloatInRange(0.1f, 0.3f) * 30.0f);
            }
        }
        ASSERT_EQ(instance->cooldown, cooldown) << tick;
        ASSERT_EQ(SimRandom().GetIndex(), twin.GetIndex()) << tick;
    }
    EXPECT_GT(hits, 0);
    EXPECT_NEAR(CoDamageable::Of(victim)->currentHealth, 100.0f - float(hits), 0.01f);
    for (Entity* untouched : {host, offLimits, turret})
        EXPECT_FLOAT_EQ(CoDamageable::Of(untouched)->currentHealth, 100.0f) << untouched->CStr();
    Buff::RemoveFromEntity(host, held);
    for (Entity* e : {host, victim, offLimits, turret, prop})
        partition->Remove(*e);
}

// Disables nest: the turret is enabled again once both are gone; an entity
// that is not an emplacement is refused.
TEST_F(BuffKindsTest, TurretDisablesNest) {
    Entity* turret = MakeTarget("Turret");
    turret->AddComponent(new test::TestEmplacement);
    TurretDisableBuff disable;
    disable.lastsForever = true;
    EXPECT_FALSE(disable.CanApply(MakeTarget("Plain"), nullptr));
    Buff::Handle a = Apply(disable, turret, nullptr, true);
    Buff::Handle b = Apply(disable, turret, nullptr, true);
    Tick(turret);
    EXPECT_EQ(disables[turret->Handle()], 2);
    Buff::RemoveFromEntity(turret, a);
    EXPECT_EQ(disables[turret->Handle()], 1);
    Buff::RemoveFromEntity(turret, b);
    EXPECT_EQ(disables[turret->Handle()], 0);
}

// A Buff resource text naming a kind reads into it, with the kind's keys
// after Buff's; Clone copies them.
TEST_F(BuffKindsTest, KindsReadFromBuffText) {
    RegisterBuffStackType();
    const char text[] =
        "SentientAttackerBuff { Duration = 2; DamageAmount = 4; DamageInterval = <1, 3>;"
        " PlayerFriendly = true; }";
    void* holder = nullptr;
    TextInputDataStream in(text, sizeof text - 1);
    ASSERT_TRUE(Buff::StaticRsDescriptor().reader(&holder, in)) << in.FirstError().CStr();
    std::unique_ptr<Buff> read(static_cast<Buff*>(holder));
    auto* kind = RTTICast<SentientAttackerBuff>(read.get());
    ASSERT_NE(kind, nullptr);
    EXPECT_FLOAT_EQ(kind->duration, 2.0f);
    std::unique_ptr<Buff> clone(kind->Clone());
    auto* copy = static_cast<SentientAttackerBuff*>(clone.get());
    EXPECT_FLOAT_EQ(copy->damageAmount, 4.0f);
    EXPECT_FLOAT_EQ(copy->damageInterval.max, 3.0f);
    EXPECT_TRUE(copy->playerFriendly);
    EXPECT_EQ(copy->query, nullptr);
    // Appended in order after Buff's keys.
    const AttributeList& list = SpeedBuff::GetAttributeList();
    ASSERT_EQ(list.Count(), Buff::GetAttributeList().Count() + 2);
    EXPECT_STREQ(list[list.Count() - 2]->GetName().CStr(), "SpeedMultiplier");
    EXPECT_STREQ(list[list.Count() - 1]->GetName().CStr(), "DistanceScale");
}

}  // namespace
}  // namespace Yx
