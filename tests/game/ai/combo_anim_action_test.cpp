/*
 * Checks a combo action first through its static computations, then by playing it on an armed AI
 * unit. In the second part a test fills in the shared combo, Start builds and activates an action
 * that points to it, and TickAt places the clip at a chosen fraction before ticking. Results are
 * read from the action's records, its animation node, the weapon, the locomotion and the
 * damageable. The combo must be complete before Start for settings applied on activation to take
 * effect, and a test that starts several actions in turn deactivates one before the next.
 */
#include "game/ai/combo_anim_action.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "animation/anim_resource.h"
#include "animation/co_skeleton.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "game/ai/test_ai_world.h"
#include "game/ai/test_combo_clip.h"
#include "game/combat/damage_info.h"
#include "game/combat/damageable_listener.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"

namespace Yx {
namespace {

// ---- The computations.

TEST(ComboAnimAction, PlaybackSpeedFollowsTheLastEntryStarted) {
    // Each entry is a start fraction and a speed. An entry holds until the next one starts, so 0.4
    // still answers 1 from the entry at 0.1, while exactly 0.5 already answers 2.
    Array<vec2> speeds;
    speeds.PushBack(vec2(0.1f, 1.0f));
    speeds.PushBack(vec2(0.5f, 2.0f));
    const struct {
        float fraction;
        float speed;
    } cases[] = {{0.0f, 1.0f}, {0.4f, 1.0f}, {0.5f, 2.0f}, {0.6f, 2.0f}, {1.0f, 2.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(ComboAnimAction::PlaybackSpeedAt(speeds, c.fraction), c.speed) << c.fraction;
    // An entry at 0 covers the clip from its first frame, and an empty list answers the neutral
    // speed 1.
    speeds[0].x = 0.0f;
    EXPECT_EQ(ComboAnimAction::PlaybackSpeedAt(speeds, 0.4f), 1.0f);
    EXPECT_EQ(ComboAnimAction::PlaybackSpeedAt(Array<vec2>(), 0.7f), 1.0f);
}

TEST(ComboAnimAction, TranslationScaleMakesTheClipTravelTheWantedDistance) {
    // Each axis is the wanted distance over the size of the clip's travel: 4 / 2 = 2, and 3 /
    // |-1.5| = 2, so the sign of the travel does not matter. In the last case 4 / 1e-40 would
    // exceed the float range, and the answer is 1 instead of infinity.
    const struct {
        vec3 wanted;
        vec3 travel;
        vec3 scale;
    } cases[] = {
        {vec3(0.0f, 0.0f, 4.0f), vec3(0.0f, 0.0f, 2.0f), vec3(1.0f, 1.0f, 2.0f)},
        {vec3(3.0f, 0.0f, 4.0f), vec3(-1.5f, 0.0f, 2.0f), vec3(2.0f, 1.0f, 2.0f)},
        // No travel on an axis, or a wanted value that is not above 0: 1.
        {vec3(2.0f, 0.0f, -4.0f), vec3(0.0f, 0.0f, 2.0f), vec3(1.0f, 1.0f, 1.0f)},
        {vec3(0.0f, 0.0f, 4.0f), vec3(0.0f, 0.0f, 1e-40f), vec3(1.0f, 1.0f, 1.0f)},
    };
    for (const auto& c : cases) {
        const vec3 scale = ComboAnimAction::TranslationScale(c.wanted, c.travel);
        EXPECT_EQ(scale.x, c.scale.x);
        EXPECT_EQ(scale.y, c.scale.y);
        EXPECT_EQ(scale.z, c.scale.z);
    }
}

TEST(ComboAnimAction, InterceptTimeMeetsTheTargetOrAnswersNone) {
    // The answer is the time t at which |d + v * t| = s * t. For the crossing target t = 2 puts it
    // at (6, 0, 8), which is 10 units away, just what a dash at speed 5 covers. For the wide
    // crossing 100 + 400 * t * t = 25 * t * t has no solution.
    const struct {
        const char* name;
        vec3 d;
        vec3 v;
        float s;
        bool found;
        float t;
    } cases[] = {
        {"standing target", vec3(0.0f, 0.0f, 10.0f), vec3(), 5.0f, true, 2.0f},
        {"crossing target", vec3(0.0f, 0.0f, 8.0f), vec3(3.0f, 0.0f, 0.0f), 5.0f, true, 2.0f},
        // As fast as the dash: the linear equation.
        {"equal speeds, coming", vec3(0.0f, 0.0f, 10.0f), vec3(0.0f, 0.0f, -5.0f), 5.0f, true, 1.0f},
        {"equal speeds, receding", vec3(0.0f, 0.0f, 10.0f), vec3(0.0f, 0.0f, 5.0f), 5.0f, false, 0.0f},
        {"faster, receding", vec3(0.0f, 0.0f, 10.0f), vec3(0.0f, 0.0f, 8.0f), 5.0f, false, 0.0f},
        {"faster, crossing wide", vec3(0.0f, 0.0f, 10.0f), vec3(20.0f, 0.0f, 0.0f), 5.0f, false, 0.0f},
    };
    for (const auto& c : cases) {
        // Starting from -1 makes a case fail if the function answers true without writing the
        // time. When none is found the value is left unchecked.
        float t = -1.0f;
        EXPECT_EQ(ComboAnimAction::InterceptTime(c.d, c.v, c.s, t), c.found) << c.name;
        if (c.found) {
            EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
        }
    }
}

// ---- Played on a unit.

// Records the damage types of the hits its damageable takes.
class HitLog : public DamageableListener {
public:
    void OnDamaged(const ImpactResult& result, Entity&) override { types.push_back(result.damageType); }
    std::vector<DamageTypes> types;
};

class TestLocomotion : public CoLocomotion {
public:
    // A fixed speed, whatever the argument, keeps the results independent of any locomotion data.
    float GetMaxSpeed(float) const override { return 5.0f; }
};

// An AI unit with a skeleton over the level rig, a locomotion and a
// weapon, and combos over a clip of one second travelling 2 units in z.
class ComboAnimActionTest : public test::AIFixture {
protected:
    void SetUp() override {
        AIFixture::SetUp();
        // The hooks returned here are kept and handed back in TearDown, so that the skeleton pass
        // does not stay hooked up for later tests.
        m_hooks = InstallSkeletonPassHooks();
        clip = test::AddComboClip();
        unit = Unit("Unit", vec3(0.0f, 0.0f, 0.0f));
        auto* skeleton = new CoSkeleton;
        skeleton->SetRig(test::AddRigRow(&test::BuildComboRig));
        ASSERT_TRUE(unit->AddComponent(skeleton));
        locomotion = new TestLocomotion;
        ASSERT_TRUE(unit->AddComponent(locomotion));
        weapon = Arm(unit, 10.0f);
        combo.animation = clip;
        combo.stopOnContact = false;
    }
    void TearDown() override {
        // The action refers to the unit and the combo, so it is destroyed while both still exist
        // and before the base fixture takes its world down.
        action.reset();
        SetAnimationHooks(m_hooks);
        AIFixture::TearDown();
    }
    HotWeapon Hot(float start, float end) {
        HotWeapon hot;
        hot.damageWindow = Range<float>{start, end};
        hot.slot = kSLOT_Melee;
        return hot;
    }
    // Replaces the action of an earlier Start. Destroying that one is not a substitute for
    // OnDeactivate, which the tests call themselves where restored settings matter. The wanted
    // direction is +z throughout.
    ComboAnimAction& Start(Entity* target = nullptr, bool structure = false) {
        action = std::make_unique<ComboAnimAction>(vec3(), &combo, vec3(0.0f, 0.0f, 1.0f), target, structure, false);
        action->SetOwner(&test::AI(unit));
        action->OnActivate();
        return *action;
    }
    // One tick at clip fraction f.
    Action::Status TickAt(float f) {
        // The phase is set by hand, so the distance between two calls, not the 1/30 s step,
        // decides which part of a window the tick crosses.
        action->GetNode()->SetPhase(f);
        return action->Tick(1.0f / 30.0f);
    }

    RsRef<AnimResource> clip;
    ComboAnim combo;
    Entity* unit = nullptr;
    TestLocomotion* locomotion = nullptr;
    CoWeapon* weapon = nullptr;
    std::unique_ptr<ComboAnimAction> action;

private:
    AnimationHooks m_hooks{};
};

TEST_F(ComboAnimActionTest, DamageSwitchesOnAndOffAtItsWindowWithTheStepsSweepFractions) {
    combo.hotWeapons.PushBack(Hot(0.0f, 0.3f));
    combo.hotWeapons[0].damageMultiplier = 1.5f;
    Start();
    ASSERT_NE(action->GetNode(), nullptr);
    // A window from 0 is on at once, with its bonus on the accumulator.
    EXPECT_TRUE(action->Records()[0].damageActive);
    EXPECT_FLOAT_EQ(weapon->DamageModifier().value, 1.5f);
    action->OnDeactivate();
    EXPECT_FLOAT_EQ(weapon->DamageModifier().value, 1.0f);

    combo.hotWeapons[0] = Hot(0.2f, 0.4f);
    Start();
    // At 0.45 the window is already past, yet damage stays on for that tick because the first half
    // of the step was still inside. It goes off on the next tick, which leaves the sweep fractions
    // as they were.
    const struct {
        float f;
        bool on;
        float sweepStart;
        float sweepEnd;
    } steps[] = {
        {0.1f, false, 0.0f, 1.0f}, {0.25f, true, 0.6666667f, 1.0f}, {0.35f, true, 0.0f, 1.0f},
        {0.45f, true, 0.0f, 0.5f}, {0.5f, false, 0.0f, 0.5f},
    };
    EXPECT_FALSE(action->Records()[0].damageActive);
    for (const auto& step : steps) {
        EXPECT_EQ(TickAt(step.f), Action::InProgress);
        EXPECT_EQ(action->Records()[0].damageActive, step.on) << step.f;
        EXPECT_NEAR(weapon->SweepStartFraction(), step.sweepStart, 1e-5f) << step.f;
        EXPECT_NEAR(weapon->SweepEndFraction(), step.sweepEnd, 1e-5f) << step.f;
    }
}

TEST_F(ComboAnimActionTest, TheTrailFollowsTheEffectWindowOrElseTheDamageWindow) {
    combo.hotWeapons.PushBack(Hot(0.2f, 0.4f));
    combo.hotWeapons.PushBack(Hot(0.2f, 0.4f));
    // Only the second weapon gets an effect window of its own. At 0.3 it is inside its damage
    // window but shows no trail, and at 0.6 the opposite holds.
    combo.hotWeapons[1].effectWindow = Range<float>{0.5f, 0.7f};
    Start();
    const struct {
        float f;
        bool first;
        bool second;
    } steps[] = {{0.3f, true, false}, {0.6f, false, true}};
    for (const auto& step : steps) {
        TickAt(step.f);
        EXPECT_EQ(action->Records()[0].trailOn, step.first) << step.f;
        EXPECT_EQ(action->Records()[1].trailOn, step.second) << step.f;
    }
}

TEST_F(ComboAnimActionTest, RootTranslationIsScaledToTheWantedTravelAndNoneAgainstAStructure) {
    // The clip travels 2 units in z, so a wanted 4 gives a scale of 2, and the axes with nothing
    // wanted keep 1. Against a structure the scale is 0 on all three axes, so the root does not
    // move.
    combo.translation = vec3(0.0f, 0.0f, 4.0f);
    for (const bool structure : {false, true}) {
        Start(nullptr, structure);
        const vec3 scale = action->GetNode()->TranslationScale();
        EXPECT_EQ(scale.x, structure ? 0.0f : 1.0f);
        EXPECT_EQ(scale.y, structure ? 0.0f : 1.0f);
        EXPECT_EQ(scale.z, structure ? 0.0f : 2.0f);
        action->OnDeactivate();
    }
}

TEST_F(ComboAnimActionTest, DashSpeedWithAndWithoutPlaybackSpeeds) {
    // Dash speed is the length of the travel over the time the clip takes to play: |(3, 0, 4)| = 5
    // units in one second.
    combo.translation = vec3(3.0f, 0.0f, 4.0f);
    EXPECT_FLOAT_EQ(ComboAnimAction::ComputeDashSpeed(combo, clip.Get()), 5.0f);
    combo.playbackSpeeds.PushBack(vec2(0.0f, 1.0f));
    combo.playbackSpeeds.PushBack(vec2(0.5f, 2.0f));
    // Half a second at speed 1, a quarter at speed 2.
    EXPECT_FLOAT_EQ(ComboAnimAction::ComputeDashSpeed(combo, clip.Get()), 5.0f / 0.75f);
    // The first quarter at the clip's own pace, the next at half speed.
    combo.playbackSpeeds[0] = vec2(0.25f, 0.5f);
    // The parts take 0.25 / 1 + 0.25 / 0.5 + 0.5 / 2 = 1 second. The stretch before the first
    // entry counts at speed 1.
    EXPECT_FLOAT_EQ(ComboAnimAction::ComputeDashSpeed(combo, clip.Get()), 5.0f / 1.0f);
    // A speed that is not positive and finite gives no dead reckoning.
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity()}) {
        combo.playbackSpeeds[1].y = bad;
        EXPECT_EQ(ComboAnimAction::ComputeDashSpeed(combo, clip.Get()), 0.0f) << bad;
    }
    combo.playbackSpeeds.Clear();
    combo.translation = vec3();  // the clip's own travel
    EXPECT_FLOAT_EQ(ComboAnimAction::ComputeDashSpeed(combo, clip.Get()), 2.0f);
}

TEST_F(ComboAnimActionTest, PlaybackSpeedDrivesTheNodeWithTheAttackRate) {
    combo.playbackSpeeds.PushBack(vec2(0.0f, 1.0f));
    combo.playbackSpeeds.PushBack(vec2(0.5f, 2.0f));
    combo.hotWeapons.PushBack(Hot(0.2f, 0.4f));
    // The attack rate multiplies the listed speed: 2 * 1.25 = 2.5 at fraction 0.6. Stepping back
    // to 0.4 gives 1 * 1.25, which shows that the speed is looked up from the present phase on
    // each tick.
    weapon->AttackRateModifier().Set(1.25f);
    Start();
    TickAt(0.6f);
    EXPECT_FLOAT_EQ(action->GetNode()->GetSpeed(), 2.5f);
    TickAt(0.4f);
    EXPECT_FLOAT_EQ(action->GetNode()->GetSpeed(), 1.25f);
}

TEST_F(ComboAnimActionTest, DeactivationRestoresEverySetting) {
    combo.hotWeapons.PushBack(Hot(0.0f, 0.5f));
    combo.hotWeapons[0].damageMultiplier = 2.0f;
    combo.maxAngularVelocity = 90.0f;
    combo.disableHeadTracking = true;
    combo.noInterruptWindow = Range<float>{0.0f, 0.5f};
    // A turn rate unlike the combo's 90 lets the test tell a restored value from one that was left
    // in place.
    locomotion->SetTurnRate(400.0f);
    ASSERT_TRUE(test::AI(unit).IsHeadTracking());
    Start();
    TickAt(0.2f);
    CoDamageable* damageable = CoDamageable::Of(unit);
    EXPECT_EQ(locomotion->GetTurnRate(), 90.0f);
    EXPECT_FALSE(test::AI(unit).IsHeadTracking());
    EXPECT_TRUE(damageable->noInterrupt);
    EXPECT_FLOAT_EQ(weapon->DamageModifier().value, 2.0f);
    ASSERT_GE(action->FacingSlot(), 0);
    // The slot number is saved first because OnDeactivate sets it to -1, and the request it named
    // must be looked up afterwards to see that it was released.
    const int32_t slot = action->FacingSlot();
    action->OnDeactivate();
    EXPECT_EQ(locomotion->GetTurnRate(), 400.0f);
    EXPECT_TRUE(test::AI(unit).IsHeadTracking());
    EXPECT_FALSE(damageable->noInterrupt);
    EXPECT_FLOAT_EQ(weapon->DamageModifier().value, 1.0f);
    EXPECT_EQ(action->FacingSlot(), -1);
    EXPECT_FALSE(locomotion->LookRequests()[uint32_t(slot)].inUse);
    EXPECT_TRUE(action->Records().IsEmpty());
}

TEST_F(ComboAnimActionTest, WithoutACurrentWeaponTheTickFails) {
    Start();
    // The weapon is taken away after activation, so this covers losing it in the middle of a
    // combo: the next tick answers Failed.
    inventory.weapons.erase(unit);
    EXPECT_EQ(TickAt(0.1f), Action::Failed);
}

TEST_F(ComboAnimActionTest, AQualifyingHitIsParriedFacingTheAttacker) {
    combo.hotWeapons.PushBack(Hot(0.2f, 0.4f));
    // The parry window spans the whole clip, so at phase 0.5 only the damage type and the team
    // relation decide between the cases.
    combo.hotWeapons[0].parryWindow = Range<float>{0.0f, 1.0f};
    Entity* enemy = Make("Enemy", 1, vec3(3.0f, 0.0f, 3.0f));
    Entity* friendly = Make("Friend", 2, vec3(3.0f, 0.0f, 3.0f));
    // The cases rest on this relation between unit and enemy, so the test stops here if the teams
    // come out differently.
    ASSERT_EQ(unit->GetTeamRelation(*enemy), 2);
    HitLog enemyHits;
    CoDamageable::Of(enemy)->AddListener(&enemyHits);
    const struct {
        const char* name;
        Entity* attacker;
        DamageTypes type;
        bool parried;
    } hits[] = {
        {"blast", enemy, kDAMAGE_Blast, false},
        {"friendly", friendly, kDAMAGE_Normal, false},
        {"normal", enemy, kDAMAGE_Normal, true},
    };
    for (const auto& hit : hits) {
        // Facing +x: the attacker stands 45 degrees to the left.
        unit->GetCoTransform()->SetAbsOrientation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.5707964f));
        // Orientation and log are set afresh for each hit, so neither a turn nor a recorded hit
        // carries over from the case before.
        enemyHits.types.clear();
        Start();
        action->GetNode()->SetPhase(0.5f);
        ImpactResult result;
        result.attacker.Set(hit.attacker);
        result.damageType = hit.type;
        result.direction = vec3(-1.0f, 0.0f, -1.0f);
        action->OnDamaged(result, *unit);
        // The attacker at (3, 0, 3) lies in direction (0.707, 0, 0.707) from the origin. A parry
        // turns the unit there at once and sends exactly one parry hit back, while a refused hit
        // leaves it facing +x.
        const vec3 forward = unit->GetCoTransform()->GetAbsZAxis();
        if (hit.parried) {
            EXPECT_NEAR(forward.x, 0.70710677f, 1e-4f) << hit.name;
            EXPECT_NEAR(forward.z, 0.70710677f, 1e-4f) << hit.name;
            ASSERT_EQ(enemyHits.types.size(), 1u) << hit.name;
            EXPECT_EQ(enemyHits.types[0], kDAMAGE_Parry);
        } else {
            EXPECT_NEAR(forward.x, 1.0f, 1e-4f) << hit.name;
            EXPECT_TRUE(enemyHits.types.empty()) << hit.name;
        }
        action->OnDeactivate();
    }
    // The log is a local object, so it is taken off the damageable before it goes out of scope.
    CoDamageable::Of(enemy)->RemoveListener(&enemyHits);
}

}  // namespace
}  // namespace Yx
