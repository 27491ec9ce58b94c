// The damageable component: its keys, its life cycle, the per-tick work,
// the queries, healing and its modifiers, the script functions and the
// rules' seam over it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/quat.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/test_game_script_fixture.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/state_machine.h"
#include "object/reflection/attribute.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_type.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/scene/render_residency.h"
#include "resources/rs_instance_mgr.h"
#include "sim/game_enums.h"
#include "support/script_names.h"
#include "ui/oxil_hud.h"

namespace Yx {
namespace {

using test::D;
using test::LogServiceCall;
using test::ServiceCalls;

// Component tests that need a world go through this fixture and its Make, while the plain TEST
// cases build a CoDamageable on its own, with no entity or world around it.
class CoDamageableTest : public test::DamageableFixture {
protected:
    // Reads text ("{ Key = value; }") into the damageable's keys.
    static void ReadKeys(CoDamageable& damageable, const char* text) {
        // The length leaves out the terminating zero, so the stream ends at the closing brace.
        TextInputDataStream in(text, std::strlen(text));
        // Reading goes through the registered attribute list, so a test sees what each key
        // accepts, refuses or converts, not what a plain assignment to the field would do.
        ReadAttributes(in, &damageable, CoDamageable::GetAttributeList());
    }
};

TEST(CoDamageableKeys, AreRegisteredInOrderAfterTheBaseWithTheirDefaults) {
    // The order is part of the check: entry i is compared with the key at base + i. A key inserted
    // in the middle of the component's list has to be inserted at the same place here.
    const char* const expected[] = {"IsDecoy",
                                    "WeaponsHitRagdoll",
                                    "DeathScrap",
                                    "DeathXP",
                                    "LootDropPercentage",
                                    "LootPrototype",
                                    "LootProtoVelocity",
                                    "LootProtoAngularImpulse",
                                    "CashDropPercentage",
                                    "CashPrototype",
                                    "AllowImpactSpawns",
                                    "ShouldBeFiredAtBlind",
                                    "UsingArmorAccessory",
                                    "ArmorAccessoryHealth",
                                    "ArmorAccessoryDamageModifier",
                                    "ArmorDroppedStance",
                                    "ArmorDroppedDamageResponse",
                                    "ArmorDroppedSound",
                                    "NoFlinchDuration",
                                    "AnnotateEntity",
                                    "UseArrowAnnotation",
                                    "AnnotationOffset",
                                    "DeathSplosionEffect",
                                    "MaxHealth",
                                    "CurrentHealth",
                                    "PerPlayerHealthScale",
                                    "DamageResistance",
                                    "ArmorType",
                                    "DirectionalDamageMultipliers",
                                    "Invulnerable",
                                    "InfiniteHealth",
                                    "Immortal",
                                    "OffLimits",
                                    "InvalidPlayerTarget",
                                    "AlwaysValidPlayerTarget",
                                    "FlinchDistanceScale",
                                    "EnableRagdoll",
                                    "EnableDerez",
                                    "DerezSinkInToGround",
                                    "ExplodeOnDeath",
                                    "DebrisLayerOnDeath",
                                    "AllowImpactInteractionEnders",
                                    "AllowInteractionWhenStunned",
                                    "VisibleDistance",
                                    "DamageResponses",
                                    "DeathResponses",
                                    "GibData",
                                    "DeathEffect",
                                    "DeathEffectLowGore",
                                    "DeathSound",
                                    "DeathEffectOffset",
                                    "BodyFallEffects",
                                    "DeathImpulse",
                                    "LowGoreDismemberment",
                                    "HasDamageTexture",
                                    "AccessoriesShowDamage",
                                    "DamageTextureDisplayRange",
                                    "DeadBodyLifetime",
                                    "RegenRatePerSec",
                                    "RegenDelayFromDamage",
                                    "ImperviousToProto",
                                    "ExclusivelyDamagedByProto",
                                    "SnapToAttacker",
                                    "SnapToAttackDirection",
                                    "HardHeartOverride",
                                    "HeartOverride",
                                    "MaxDamageResponseTime",
                                    "AutoNoInterruptDuration",
                                    "InvulnerableEffect",
                                    "InvulnerableSound",
                                    "UnlockId",
                                    "MinDrowningDamageDepth",
                                    "MaxDrowningDamageDepth",
                                    "MaxDrowningDamageRate",
                                    "AcceptGlobalEnemyHealthScale",
                                    "IgnoresPerimeterDestruct",
                                    "GlobalDecoy"};
    const AttributeList& list = CoDamageable::GetAttributeList();
    const uint32_t base = CoDamageableBase::GetAttributeList().Count();
    // This is an ASSERT because the loop below indexes the list by the expected count and would
    // run past its end if keys were absent.
    ASSERT_EQ(list.Count(), base + std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i)
        EXPECT_STREQ(list[base + i]->CStr(), expected[i]) << "key " << i;
    EXPECT_TRUE(list.FindByName("DamageResistance")->IsReadOnly());
    EXPECT_STREQ(list.FindByName("Immortal")->Description().CStr(),
                 "Immortal entities can lose health, but never actually die.");
    // The registry of the damageable family is the name the entity caches.
    EXPECT_STREQ(CoDamageableBase::StaticType().CStr(), "CoDamageableBase");
    EXPECT_TRUE(CoDamageableBase::StaticType().IsAbstract());

    CoDamageable fresh;
    EXPECT_EQ(fresh.GetMaxHealth(), 100.0f);
    EXPECT_EQ(fresh.currentHealth, 100.0f);
    // The default is one tick below zero: durations are kept as whole ticks, so -1 tick at 30 per
    // second reads back as -1/30 of a second.
    EXPECT_EQ(fresh.GetNoFlinchDuration(), -1.0f / 30.0f);
    // The largest float acts as no limit, since no finite response time can exceed it.
    EXPECT_EQ(fresh.maxDamageResponseTime, std::numeric_limits<float>::max());
    EXPECT_EQ(fresh.deadBodyLifetime.min, 10.0f);
    EXPECT_EQ(fresh.deadBodyLifetime.max, 15.0f);
    EXPECT_TRUE(fresh.drowningEnabled);
    EXPECT_FALSE(fresh.regenerating);
}

// Data: the multipliers by direction name or as a list; non-finite numbers
// keep their defaults; tick conversions saturate.
TEST_F(CoDamageableTest, KeysFromDataRefuseNonFiniteNumbersAndSaturateTicks) {
    // The direction names must be registered before the read, because the first block addresses
    // its multiplier by enumerator name.
    RegisterDirectionsEnum();
    CoDamageable byName;
    ReadKeys(byName, "{ DirectionalDamageMultipliers = { kDIRECTION_Backward = 2; }; }");
    EXPECT_EQ(byName.directionalDamageMultipliers[kDIRECTION_Backward], 2.0f);
    // A direction the block does not name keeps its multiplier of 1.
    EXPECT_EQ(byName.directionalDamageMultipliers[kDIRECTION_Forward], 1.0f);
    CoDamageable byList;
    // A list fills the multipliers by position: the first number lands on kDIRECTION_Forward and
    // the second on kDIRECTION_Backward.
    ReadKeys(byList, "{ DirectionalDamageMultipliers = [0.5, 3]; }");
    EXPECT_EQ(byList.directionalDamageMultipliers[kDIRECTION_Forward], 0.5f);
    EXPECT_EQ(byList.directionalDamageMultipliers[kDIRECTION_Backward], 3.0f);

    // One object takes all the bad blocks in turn, so the checks below compare against untouched
    // defaults. 1e40 and 1e39 look like ordinary numbers but exceed the largest float, about
    // 3.4e38, and so count as non-finite.
    CoDamageable hostile;
    // One block each, so that no refusal hides another.
    for (const char* block : {"{ CurrentHealth = nan; }", "{ MaxHealth = 1e40; }", "{ RegenRatePerSec = inf; }",
                              "{ LootProtoVelocity = <nan, 0, 0>; }", "{ MinDrowningDamageDepth = 1e39; }"})
        ReadKeys(hostile, block);
    // Both values are finite floats, so they are not refused. Times 30 they leave the int32 range,
    // and the tick conversion pins them to its ends instead of overflowing.
    ReadKeys(hostile, "{ NoFlinchDuration = 1e30; RegenDelayFromDamage = -1e30; }");
    EXPECT_EQ(hostile.currentHealth, 100.0f);
    EXPECT_EQ(hostile.GetMaxHealth(), 100.0f);
    EXPECT_EQ(hostile.GetRegenRatePerSec(), 0.0f);
    // The refused infinite rate must not switch regeneration on as a side effect either.
    EXPECT_FALSE(hostile.regenerating);
    EXPECT_EQ(hostile.lootProtoVelocity, vec3());
    EXPECT_EQ(hostile.minDrowningDamageDepth, 0.5f);
    EXPECT_EQ(CoDamageable::SecondsToTicks(1e30f), INT32_MAX);
    // The getter returns the stored ticks turned back into seconds, so the expected value is the
    // saturated tick count converted the same way, not the 1e30 that was written.
    EXPECT_EQ(hostile.GetNoFlinchDuration(), CoDamageable::TicksToSeconds(INT32_MAX));
    EXPECT_EQ(hostile.GetRegenDelayFromDamage(), CoDamageable::TicksToSeconds(INT32_MIN));
}

// Seconds are whole ticks at 30 per second, read back exactly.
TEST(CoDamageableTicks, ConvertSecondsThroughTheTickRate) {
    struct Row {
        float seconds;
        int32_t ticks;
    };
    // 0.1 has no exact binary form, so that row checks that the conversion still gives 3 ticks and
    // does not drop to 2.
    for (const Row& row : {Row{1.0f, 30}, Row{0.5f, 15}, Row{2.0f, 60}, Row{0.1f, 3}, Row{0.0f, 0}}) {
        CoDamageable damageable;
        damageable.SetRegenDelayFromDamage(row.seconds);
        damageable.SetNoFlinchDuration(row.seconds);
        EXPECT_EQ(CoDamageable::SecondsToTicks(row.seconds), row.ticks) << row.seconds;
        // The expectation divides in double and narrows once at the end. A getter that divided by
        // another route could differ in the last bit and fail this exact comparison.
        EXPECT_EQ(damageable.GetRegenDelayFromDamage(), float(row.ticks / 30.0)) << row.seconds;
        EXPECT_EQ(damageable.GetNoFlinchDuration(), float(row.ticks / 30.0)) << row.seconds;
    }
    // The default delay is 0 ticks. Even a single tick would add 1/30 and show in the sum.
    EXPECT_EQ(CoDamageable().GetRegenDelayFromDamage() + 1.0f, 1.0f);
}

// The maximum keeps the health fraction; a maximum of 0 or less rescales
// nothing and has a fraction of 0; bad values are refused.
TEST(CoDamageableMaxHealth, KeepsTheFractionAndNeverDividesByZero) {
    struct Row {
        float oldMax;
        float health;
        float newMax;
        float expectedMax;
        float expectedHealth;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With 30 of 100, a new maximum of 200 gives 60. From an old maximum of 0 there is no fraction
    // to keep, so 30 stays 30 under a maximum of 50 but is cut to 20 under one of 20. A new
    // maximum of 0 is accepted and takes health to 0, while -5 and NaN leave both numbers as they
    // were.
    for (const Row& row : {Row{100, 30, 200, 200, 60}, Row{0, 30, 50, 50, 30}, Row{0, 30, 20, 20, 20},
                           Row{100, 30, 0, 0, 0}, Row{100, 30, -5, 100, 30}, Row{100, 30, nan, 100, 30}}) {
        CoDamageable damageable;
        damageable.SetMaxHealth(row.oldMax);
        // Health is set after the old maximum, because SetMaxHealth itself changes the current
        // health and would overwrite the row's value.
        damageable.currentHealth = row.health;
        damageable.SetMaxHealth(row.newMax);
        EXPECT_EQ(damageable.GetMaxHealth(), row.expectedMax) << row.oldMax << " -> " << row.newMax;
        EXPECT_EQ(damageable.currentHealth, row.expectedHealth) << row.oldMax << " -> " << row.newMax;
    }
    CoDamageable empty;
    // Dividing health by this maximum would be 0/0, so the getter has to answer 0 without
    // dividing.
    empty.SetMaxHealth(0.0f);
    EXPECT_EQ(empty.GetHealthFraction(), 0.0f);
}

TEST(CoDamageableInvulnerable, IsACount) {
    CoDamageable damageable;
    // Two calls on and one off leave a count of 1, so two independent users can hold
    // invulnerability without one ending it for the other.
    damageable.SetInvulnerable(true);
    damageable.SetInvulnerable(true);
    damageable.SetInvulnerable(false);
    EXPECT_TRUE(damageable.IsInvulnerable());
    // The first of these calls takes the count from 1 to 0 and the other two must leave it there.
    // A negative count would swallow later requests to turn invulnerability on.
    for (int i = 0; i < 3; ++i)
        damageable.SetInvulnerable(false);
    EXPECT_EQ(damageable.invulnerableCount, 0);
    EXPECT_FALSE(damageable.IsInvulnerable());
}

// Player scaling counts the set-up's occupied slots; the mission rules'
// enemy scale is taken as the key says.
TEST_F(CoDamageableTest, OnAddedScalesHealthByTheSetupsPlayersAndTheMissionRules) {
    struct Row {
        int32_t players;
        float enemyScale;
        float accept;
        float expected;
    };
    test::RecordingMissionRules mission;
    // The player factor is 1 + 0.5 x (players - 1), so four players give 100 x 2.5 = 250. The
    // mission factor is 1 + enemyScale x accept and multiplies on top: 250 x (1 + 0.5 x 2) = 500.
    // With no players the first factor stays at 1 instead of falling to 0.5, which leaves 100 x
    // 1.5 = 150.
    for (const Row& row : {Row{1, 0, 0, 100}, Row{4, 0, 0, 250}, Row{4, 0.5f, 2, 500}, Row{0, 0.5f, 1, 150}}) {
        test::SessionDouble session(row.players);
        for (int32_t i = 0; i < row.players; ++i) {
            PlayerSetupData player;
            player.kind = kST_Human;
            session.Setup().AppendPlayer(player);
        }
        // An empty slot does not count.
        session.Setup().AppendPlayer(PlayerSetupData());
        // The session and the mission's scale must be in place before Make, because the scaling
        // happens once, when the entity is added.
        GameSession* previous = SetCurrentGameSession(&session);
        mission.enemyHealthScale = row.enemyScale;
        // The callback sets the keys ahead of the scaling, as data would.
        Entity* entity = Make("Scaled", [&](CoDamageable& d) {
            d.perPlayerHealthScale = 0.5f;
            d.acceptGlobalEnemyHealthScale = row.accept;
        });
        EXPECT_EQ(D(entity).GetMaxHealth(), row.expected) << row.players << " players";
        // Current health rises together with the maximum, so a scaled entity starts at full
        // health.
        EXPECT_EQ(D(entity).currentHealth, row.expected) << row.players << " players";
        // The session is a local of this loop pass, so the global pointer is put back before it
        // goes out of scope.
        SetCurrentGameSession(previous);
        delete entity;
    }
}

TEST_F(CoDamageableTest, OnAddedEntersIdleReselectsEveryHalfSecondAndRegistersGlobalDecoys) {
    test::RecordingMissionRules mission;
    Entity* entity = Make("Decoy", [](CoDamageable& d) { d.globalDecoy = true; });
    StateMachine* machine = D(entity).GetStateMachine();
    // The two ASSERTs guard the pointers used below: a failed one ends the test instead of
    // crashing it.
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(machine->GetCurrentState(), nullptr);
    EXPECT_STREQ(machine->GetCurrentState()->GetType().CStr(), "CoDamageable::Idle");
    EXPECT_NE(machine->FindState(CoDamageable::Temp::StaticType()), nullptr);
    EXPECT_EQ(machine->Interval(), 0.5f);
    EXPECT_TRUE(machine->IsAutoSelect());
    // The whole log is compared, so a second registration or any other logged service call would
    // fail here too.
    EXPECT_EQ(ServiceCalls(), std::vector<std::string>{"Rules::AddGlobalDecoy Decoy"});
    // Until the reaction tables exist the death table stays empty.
    EXPECT_TRUE(D(entity).deathResponses.IsEmpty());
    EXPECT_TRUE(CoDamageable::Of(entity)->CanInteract());
}

// The dismemberment parts' meshes are held resident while the damageable
// lives.
class OnePartGibs : public test::RecordingCombatGameplay {
public:
    // The count ignores the gib data it is given, so even an entity made without any gets one
    // part.
    uint32_t GibPartCount(const GibDataRef&) const override { return 1; }
    bool GetGibPart(const GibDataRef&, uint32_t, GibDismembermentPart& out) const override {
        // The part's mesh and its stump cap use different rows, so the test can tell whether both
        // are held and not the same one twice.
        out.meshSet = RsRef<MeshSet>(RsRefFromRow(7));
        out.stumpCapMeshSet = RsRef<MeshSet>(RsRefFromRow(9));
        return true;
    }
};

TEST_F(CoDamageableTest, HoldsItsGibMeshesResidentWhileItLives) {
    OnePartGibs gibs;
    const uint32_t mesh = RsRefFromRow(7);
    const uint32_t stump = RsRefFromRow(9);
    // Counts are compared relative to this value, not to 0. It is read for the part mesh only and
    // serves for the stump as well, so the test relies on both rows starting with equal counts.
    const int32_t before = RenderResidency::LODRefCount(mesh);
    Entity* entity = Make("Breakable");
    EXPECT_EQ(RenderResidency::LODRefCount(mesh), before + 1);
    EXPECT_EQ(RenderResidency::LODRefCount(stump), before + 1);
    EXPECT_EQ(D(entity).residentGibMeshes.Count(), 2u);
    // Deleting the entity must release each reference exactly once, which brings both counts back
    // to where they began.
    delete entity;
    EXPECT_EQ(RenderResidency::LODRefCount(mesh), before);
    EXPECT_EQ(RenderResidency::LODRefCount(stump), before);
}

// Regeneration waits for the delay after the last hit; a negative rate
// kills, as ranged damage nobody is credited with.
TEST_F(CoDamageableTest, NegativeRegenerationKillsOnlyAfterTheDelay) {
    Entity* entity = Make("Bleeder", [](CoDamageable& d) {
        // At 30 ticks a second a rate of -6 takes 0.2 health per tick, and the delay of one second
        // is 30 ticks.
        d.SetRegenRatePerSec(-6.0f);
        d.SetRegenDelayFromDamage(1.0f);
    });
    CoDamageable& d = D(entity);
    // With 0.3 health the first regenerating tick leaves about 0.1 and the next one kills, so the
    // start of the loss and the death can be checked apart.
    d.currentHealth = 0.3f;
    // This stands for a hit at tick 0, from which the delay is measured.
    d.lastDamageTick = 0;
    const float dt = SimWorld::kBaseStep;
    // The world moves on before each Tick because the delay is judged by the world's tick count.
    // After 29 ticks the second is not yet over and health must be exactly unchanged; the 30th is
    // the first that may drain it.
    for (int i = 0; i < 29; ++i) {
        world.Advance(1);
        d.Tick(dt);
    }
    EXPECT_EQ(d.currentHealth, 0.3f);
    world.Advance(1);
    d.Tick(dt);
    EXPECT_LT(d.currentHealth, 0.3f);
    EXPECT_FALSE(d.dead);
    for (int i = 0; i < 2 && !d.dead; ++i) {
        world.Advance(1);
        d.Tick(dt);
    }
    // Dying this way goes through the full death: the entity is destroyed as well as flagged, no
    // attacker is recorded and the last damage type reads kDAMAGE_None.
    EXPECT_TRUE(d.dead);
    EXPECT_TRUE(entity->IsDestroyed());
    EXPECT_EQ(d.lastAttacker.Handle(), kNoEntity);
    EXPECT_EQ(d.lastDamageType, kDAMAGE_None);
}

TEST(CoDamageableDrowning, GrowsFromTheStartDepthToTheFullDepth) {
    struct Row {
        float minDepth;
        float maxDepth;
        float y;
        float factor;
    };
    // Water at 10.
    for (const Row& row : {Row{0.5f, 8.0f, 9.5f, 0.0f}, Row{0.5f, 8.0f, 12.0f, 0.0f}, Row{0.5f, 8.0f, 5.75f, 0.5f},
                           Row{0.5f, 8.0f, 2.0f, 1.0f}, Row{0.5f, 8.0f, -20.0f, 1.0f}, Row{3.0f, 3.0f, 6.9f, 1.0f},
                           Row{3.0f, 3.0f, 7.0f, 0.0f}, Row{4.0f, 2.0f, 5.0f, 1.0f}}) {
        CoDamageable damageable;
        damageable.minDrowningDamageDepth = row.minDepth;
        damageable.maxDrowningDamageDepth = row.maxDepth;
        EXPECT_EQ(damageable.DrowningFactor(row.y, 10.0f), row.factor)
            << row.minDepth << " " << row.maxDepth << " " << row.y;
    }
    CoDamageable off;
    // Setting the rate to 0 also clears the enabled flag, which is on by default.
    off.SetMaxDrowningDamageRate(0.0f);
    EXPECT_FALSE(off.drowningEnabled);
}

// The icon pulses for 7 ticks and shows "healthy" for truncate(f x 30) + 1
// in turn, never pulses above 90 %, and is not drawn without a HUD; the
// Game world's trace is the same either way.
TEST_F(CoDamageableTest, TheHealthIconPulsesOnlyOnTheLocalHud) {
    test::RecordingMissionRules mission;
    // The query is process-wide, so the earlier one is kept and put back at the end of the test.
    const OxilHud::MissionRulesQuery previousQuery = OxilHud::SetMissionRulesQuery([] { return true; });
    // Each run makes its own entity, ticks it and returns one letter per tick together with the
    // trace. Without a HUD the letters stay empty and only the trace is of use.
    const auto run = [&](float fraction, bool hud, int ticks) {
        std::unique_ptr<test::RecordingOxilHud> local;
        if (hud)
            local = std::make_unique<test::RecordingOxilHud>();
        Entity* entity = Make("Boss", [](CoDamageable& d) { d.annotateEntity = true; });
        D(entity).currentHealth = 100.0f * fraction;
        test::TraceLines trace;
        std::string states;
        for (int i = 0; i < ticks; ++i) {
            D(entity).Tick(SimWorld::kBaseStep);
            if (local != nullptr) {
                const Array<HudIcon>& icons = local->Icons().Icons();
                // A tick counts as a pulse only with exactly one icon in the pulse state.
                // Everything else is 'h', including no icon at all.
                states += icons.Count() == 1 && icons[0].state == String("pulse") ? 'p' : 'h';
                // The icons are cleared after each sample, so the next letter shows only what the
                // next Tick draws.
                local->Icons().Clear();
            }
        }
        delete entity;
        return std::make_pair(states, trace.lines);
    };
    const auto half = run(0.5f, true, 46);
    // At half health the healthy stretch is truncate(0.5 x 30) + 1 = 16 ticks. With the 7 pulsing
    // ticks a cycle is 23, so 46 ticks show two whole cycles and prove that it repeats.
    EXPECT_EQ(half.first, std::string(7, 'p') + std::string(16, 'h') + std::string(7, 'p') + std::string(16, 'h'));
    EXPECT_EQ(run(0.95f, true, 20).first, std::string(20, 'h'));
    // Drawing must not leak into the simulation: the same ticks with and without a HUD have to
    // leave identical traces.
    EXPECT_EQ(run(0.5f, false, 46).second, half.second);
    OxilHud::SetMissionRulesQuery(previousQuery);
}

TEST_F(CoDamageableTest, TheHeartFollowsTheHardOverrideOrTheSoftOne) {
    // This is a quarter turn about Y, in radians.
    const quat turn = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.5707963f);
    Entity* hard = Make("Hard", [](CoDamageable& d) {
        d.hardHeartOverride = vec3(0.0f, 1.0f, 2.0f);
        // Both overrides are set on this entity, and values this far off would show at once if the
        // soft one were used or added.
        d.heartOverride = vec3(9.0f, 9.0f, 9.0f);
    });
    Entity* soft = Make("Soft", [](CoDamageable& d) { d.heartOverride = vec3(0.0f, 0.5f, 2.0f); });
    for (Entity* entity : {hard, soft}) {
        entity->GetCoTransform()->SetAbsPosition(vec3(1.0f, 2.0f, 3.0f));
        entity->GetCoTransform()->SetAbsOrientation(turn);
    }
    const vec3 hardHeart = D(hard).GetHeartPosition();
    const vec3 softHeart = D(soft).GetHeartPosition();
    // +Z turned a quarter about Y is +X.
    EXPECT_NEAR(hardHeart.x, 3.0f, 1e-5f);
    // The offset turns with the entity before its position is added: (0, 1, 2) becomes (2, 1, 0),
    // and with (1, 2, 3) that makes (3, 3, 3).
    EXPECT_NEAR(hardHeart.y, 3.0f, 1e-5f);
    EXPECT_NEAR(hardHeart.z, 3.0f, 1e-5f);
    // No physics body: no height.
    EXPECT_NEAR(softHeart.x, 3.0f, 1e-5f);
    // The soft override turns the same way, so only its height of 0.5 over the entity's 2 sets it
    // apart from the hard case.
    EXPECT_NEAR(softHeart.y, 2.5f, 1e-5f);
    EXPECT_NEAR(softHeart.z, 3.0f, 1e-5f);
}

TEST(CoDamageableImpervious, ReadsBothLists) {
    struct Row {
        std::vector<const char*> impervious;
        std::vector<const char*> exclusive;
        const char* name;
        bool expected;
    };
    // A name is refused if it is on the impervious list, or if the exclusive list has entries and
    // the name is not among them. An empty exclusive list therefore restricts nothing, and a name
    // on both lists stays refused.
    const std::vector<Row> rows = {{{}, {}, "X", false},        {{"X"}, {}, "X", true}, {{"X"}, {}, "Y", false},
                                   {{}, {"Y"}, "Y", false},     {{}, {"Y"}, "Z", true}, {{"X"}, {"X"}, "X", true},
                                   {{}, {"Y", "Z"}, "Z", false}};
    for (const Row& row : rows) {
        CoDamageable damageable;
        for (const char* name : row.impervious)
            damageable.imperviousToProto.PushBack(Name::Intern(name));
        for (const char* name : row.exclusive)
            damageable.exclusivelyDamagedByProto.PushBack(Name::Intern(name));
        EXPECT_EQ(damageable.IsImperviousTo(Name::Intern(row.name)), row.expected) << row.name;
    }
}

TEST(CoDamageableInteract, IsRefusedToTheDeadUnlessStunsAllowIt) {
    CoDamageable damageable;
    EXPECT_TRUE(damageable.CanInteract());
    damageable.allowInteractionWhenStunned = true;
    EXPECT_TRUE(damageable.CanInteract());
    // The stun flag is still set at this point, so this shows that it does not let anyone interact
    // with a dead entity.
    damageable.dead = true;
    EXPECT_FALSE(damageable.CanInteract());
}

// It writes into the same log as the recorded service calls, so a test can check the amounts and
// their order in one comparison.
class HealLog : public HealListener {
public:
    void OnHealed(float amount, Entity& healed) override {
        LogServiceCall("Healed %s %g", healed.CStr(), double(amount));
    }
};

// Heals scale by the healing factor and stop at the maximum; the listeners
// hear the scaled amount only when told to notify. A downed player needs
// no healing.
TEST_F(CoDamageableTest, HealScalesCapsAndNotifies) {
    test::NamedPlayerSeams players;
    Entity* entity = Make("Patient");
    CoDamageable& d = D(entity);
    HealLog log;
    d.AddHealListener(&log);
    // Each heal below is halved: 20 adds 10, taking health from 50 to 60 and then to 70.
    d.healingModifier.Set(0.5f);
    d.currentHealth = 50.0f;
    d.Heal(20.0f, true);
    EXPECT_EQ(d.currentHealth, 60.0f);
    d.Heal(20.0f, false);
    EXPECT_EQ(d.currentHealth, 70.0f);
    EXPECT_TRUE(d.NeedsHealing());
    // The scaled heal is 500 but only 30 fits under the maximum. The listener still hears 500, the
    // amount before the cap.
    d.Heal(1000.0f, true);
    EXPECT_EQ(d.currentHealth, 100.0f);
    EXPECT_FALSE(d.NeedsHealing());
    // The silent heal from 60 to 70 leaves no entry between these two.
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"Healed Patient 10", "Healed Patient 500"}));
    d.currentHealth = 10.0f;
    // At 10 of 100 the health alone would call for healing, so the false answer comes from the
    // downed state.
    players.downed["Patient"] = true;
    EXPECT_FALSE(d.NeedsHealing());
    // The listener is registered by address and is a local of this test, so it is taken off before
    // it goes out of scope.
    d.RemoveHealListener(&log);
}

// The lockdown adds its multiplier to the damage-resistance modifier and
// takes it back: the resistance returns to its value; what exceeds the
// bounds is clamped.
TEST(CoDamageableResistance, IsTheClampedModifiersFactor) {
    CoDamageable damageable;
    damageable.damageResistance.Add(0.25f);
    EXPECT_EQ(damageable.GetDamageResistance(), 0.25f);
    // The sum is now 2.25 but reads as 0.75, the upper bound.
    damageable.damageResistance.Add(2.0f);
    EXPECT_EQ(damageable.GetDamageResistance(), 0.75f);
    damageable.damageResistance.Subtract(2.0f);
    // Only the value read is clamped, not the sum behind it. If 0.75 had been stored, taking back
    // 2 and 0.25 would end at -1.5 instead of 0, and every add could not be undone by an equal
    // subtract.
    damageable.damageResistance.Subtract(0.25f);
    EXPECT_EQ(damageable.GetDamageResistance(), 0.0f);
    damageable.damageResistance.Add(-5.0f);
    // The lower bound is -2, so a negative resistance can raise damage, but not without limit.
    EXPECT_EQ(damageable.GetDamageResistance(), -2.0f);
    EXPECT_EQ(damageable.healingModifier.factor, 1.0f);
}

// The rules' damageable seam answers through the component.
TEST_F(CoDamageableTest, TheRulesSeamAnswersThroughTheComponent) {
    Entity* entity = Make("Enemy");
    // A null set-up makes an entity without the component, which the seam must answer for as well.
    Entity* bare = Make("Bare", nullptr);
    RulesDamageable& seam = GetRulesDamageable();
    EXPECT_TRUE(seam.HasDamageable(*entity));
    EXPECT_FALSE(seam.HasDamageable(*bare));
    seam.SetHealth(*entity, 40.0f);
    seam.SetInvulnerableCount(*entity, 2);
    seam.SetOffLimits(*entity, true);
    seam.SetAnnotated(*entity, true);
    seam.SetCountedByRules(*entity, true);
    // Each value written through the seam is read back both from the component and through the
    // seam, so neither direction can keep a copy of its own.
    const CoDamageable& d = D(entity);
    EXPECT_EQ(d.currentHealth, 40.0f);
    EXPECT_EQ(seam.GetHealth(*entity), 40.0f);
    EXPECT_EQ(seam.GetMaxHealth(*entity), 100.0f);
    EXPECT_EQ(seam.GetInvulnerableCount(*entity), 2);
    EXPECT_TRUE(d.IsInvulnerable());
    EXPECT_TRUE(seam.IsOffLimits(*entity) && d.offLimits);
    EXPECT_TRUE(seam.IsAnnotated(*entity) && d.annotateEntity);
    EXPECT_TRUE(seam.IsCountedByRules(*entity) && d.countedByRules);
    EXPECT_FALSE(seam.IsDead(*entity));
    // The entity is still invulnerable with a count of 2 and off limits, and Kill goes through
    // regardless.
    seam.Kill(*entity, kDAMAGE_Ranged, bare);
    EXPECT_TRUE(seam.IsDead(*entity));
    EXPECT_EQ(d.currentHealth, 0.0f);
    EXPECT_EQ(d.lastAttacker.Handle(), bare->Handle());
    // Without a component the answers are neutral: health 0, yet not dead. Callers cannot take a
    // health of 0 as proof of death.
    EXPECT_EQ(seam.GetHealth(*bare), 0.0f);
    EXPECT_FALSE(seam.IsDead(*bare));
}

// ---- Script functions.

class DamageableScripts : public test::GameScriptFixtureOn<test::DamageableFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        // Scripts find entities by name, so the world is registered before any call and the
        // entities get their names here.
        EntityWorld::Register(&world);
        target = Make("Target");
        target->SetName(Name::Intern("Target"));
        Make("Plain", nullptr)->SetName(Name::Intern("Plain"));
        // Friendly fire is a global switch, not part of the world. It is reset before and after
        // each test, so no test depends on what another left behind.
        SetFriendlyFireAllowed(false);
    }
    void TearDown() override {
        SetFriendlyFireAllowed(false);
        // The world is unregistered before the base fixture is torn down, the reverse of the order
        // in SetUp.
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
    }
    Entity* target = nullptr;
};

TEST_F(DamageableScripts, RegisterEveryNameOfCombat) { test::ExpectScriptNamesOfOwner("game/combat"); }

// Each function answers only to its own argument count, and a name
// without a damageable does nothing.
TEST_F(DamageableScripts, CheckTheirArgumentCounts) {
    struct Row {
        const char* function;
        std::vector<std::string> results;  // by argument count, 0 to 3
    };
    const std::vector<std::string> withTarget = {"'Target'", "true", "5", "'x'"};
    // Position in the results is the number of arguments passed, and an empty string means that
    // nothing came back. The four getters on an entity answer only at index 1, while
    // IsFriendlyFireAllowed takes no arguments and answers only at index 0.
    const std::vector<Row> rows = {
        {"game.GetHealth", {"", "100", "", ""}},
        {"game.GetHealthFraction", {"", "1", "", ""}},
        {"game.IsDead", {"", "false", "", ""}},
        {"game.TimeSinceLastDamage", {"", "0", "", ""}},
        {"game.IsFriendlyFireAllowed", {"false", "", "", ""}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CallWithArgumentCounts(row.function, 3, withTarget), row.results) << row.function;
    for (const char* function : {"game.GetHealth", "game.IsDead", "game.GetHealthFraction"})
        EXPECT_EQ(Run(std::string("return ") + function + "('Plain')"), "") << function;
    // Setters with a wrong count change nothing.
    for (const char* call : {"game.DamageEntity('Target')", "game.DamageEntity('Target', 5, 1)",
                             "game.SetMaxHealth('Target')", "game.RestoreHealth()", "game.SetOffLimits('Target')",
                             "game.AllowFriendlyFire()", "game.AllowFriendlyFire(true, 1)"})
        Run(call);
    EXPECT_EQ(D(target).currentHealth, 100.0f);
    EXPECT_EQ(D(target).GetMaxHealth(), 100.0f);
    EXPECT_FALSE(D(target).offLimits);
    EXPECT_FALSE(IsFriendlyFireAllowed());
}

TEST_F(DamageableScripts, DamageHealAndSwitchFromScripts) {
    // These steps build on one another: 100 - 30 leaves 70, and doubling the maximum keeps the
    // fraction of 0.7, which makes 140.
    EXPECT_EQ(Run("game.DamageEntity('Target', 30) return game.GetHealth('Target')"), "70");
    EXPECT_EQ(Run("game.SetMaxHealth('Target', 200) return game.GetHealth('Target')"), "140");
    // 0.7 has no exact float form, so the fraction is compared within a tolerance.
    EXPECT_EQ(Run("return math.abs(game.GetHealthFraction('Target') - 0.7) < 1e-6"), "true");
    // No amount is given: health goes to the current maximum, now 200.
    EXPECT_EQ(Run("game.RestoreHealth('Target') return game.GetHealth('Target')"), "200");
    Run("game.SetOffLimits('Target', true)");
    EXPECT_TRUE(D(target).offLimits);
    EXPECT_EQ(Run("game.AllowFriendlyFire(true) return game.IsFriendlyFireAllowed()"), "true");
    // 45 ticks at 30 per second are 1.5 seconds. They are counted from the DamageEntity call
    // above, so the healing in between must not have moved the time of the last damage.
    world.Advance(45);
    EXPECT_EQ(Run("return math.abs(game.TimeSinceLastDamage('Target') - 1.5) < 1e-6"), "true");
    // An empty name clears the override; an unknown table changes nothing.
    Run("game.SetDamageResponsesOverride('Target', 'Gameplay/NoSuchTable')");
    EXPECT_TRUE(D(target).responseTableOverride.IsEmpty());
    // Neither an unknown joint nor a number in place of the name may harm the entity.
    Run("game.DismemberJoint('Target', 'NoJoint') game.DismemberJoint('Target', 3)");
    EXPECT_FALSE(D(target).dead);
}

// Hostile numbers: a non-finite amount or maximum, or a negative maximum,
// does nothing.
TEST_F(DamageableScripts, RefuseNumbersThatWouldBreakTheHealth) {
    // In Lua 0/0 is NaN and 1/0 is infinity, and neither raises an error, so such values do reach
    // the functions and must be refused there.
    for (const char* call :
         {"game.DamageEntity('Target', 0/0)", "game.DamageEntity('Target', 1/0)", "game.DamageEntity('Target', 'x')",
          "game.SetMaxHealth('Target', 0/0)", "game.SetMaxHealth('Target', -1/0)", "game.SetMaxHealth('Target', -5)"})
        Run(call);
    EXPECT_EQ(D(target).currentHealth, 100.0f);
    EXPECT_EQ(D(target).GetMaxHealth(), 100.0f);
    EXPECT_FALSE(D(target).dead);
    // 1e300 is finite as a script number although it lies beyond the float range. It counts as
    // very large damage and kills, unlike the infinity refused above.
    EXPECT_EQ(Run("game.DamageEntity('Target', 1e300) return game.IsDead('Target')"), "true");
}

}  // namespace
}  // namespace Yx
