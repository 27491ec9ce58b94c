/*
 * Steps a weapon-firing action through single thinks and counts the shots and warm-ups that reach
 * a test weapon. Without an attack clip a ready think fires directly; with one, from the action
 * itself or from the shooter's stance, the think starts a child and the shot has not gone out yet.
 * Each test sets the action's owner before the first think, since the shooter is known to the
 * action only through it. The weapon comes from the fixture's inventory.
 */
#include "game/ai/fire_weapon_action.h"

#include <gtest/gtest.h>

#include "animation/animation_actions.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/rig_rows.h"
#include "animation/stance.h"
#include "animation/test_rigs.h"
#include "core/random_generator.h"
#include "game/ai/test_ai_world.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

// A weapon that is ready to fire when told and counts its shots.
class ReadyWeapon : public CoWeapon {
public:
    bool CanFireAtTarget() override { return ready; }
    void BeginFire(int32_t shots) override {
        // Adds the shots asked for, not the calls, then lets the base class begin firing as usual.
        fired += shots;
        CoWeapon::BeginFire(shots);
    }
    // Counts and does no more; the base class's warm-up does not run.
    void BeginWarmup() override { ++warmups; }
    bool ready = true;
    int32_t fired = 0;
    int32_t warmups = 0;
};

class FireWeaponActionTest : public test::AIFixture {
protected:
    void SetUp() override {
        AIFixture::SetUp();
        unit = Unit("Shooter", vec3());
        target = Make("Target", 1, vec3(0.0f, 0.0f, 10.0f));
        Entity* weaponEntity = Entity::Create(Name::Intern("Gun"), world.get(), &domain);
        weapon = new ReadyWeapon;
        weaponEntity->AddComponent(weapon);
        // The inventory maps the shooter to its weapon's entity; erasing this entry leaves the
        // shooter unarmed.
        inventory.weapons[unit] = weaponEntity;
        clip = test::AddRecordRow<AnimResource>([](AnimResource& r) { r.SetDuration(1.0f); });
    }
    // The unit's locomotion animation holds a stance with count ranged
    // attack clips.
    void GiveStance(uint32_t count) {
        const RsRef<AnimResource> shot = clip;
        // The entries all hold the same clip, so a draw among them shows in the random generator's
        // state and not in the clip chosen.
        const StanceRef stance = test::AddRecordRow<Stance>([&](Stance& s) {
            for (uint32_t i = 0; i < count; ++i)
                s.rangedAttackAnims.PushBack(Stance::RangedAttackAnim(1.0f, shot));
        });
        // The stance layer plays on the skeleton's blend stack: one joint.
        auto* skeleton = new CoSkeleton;
        skeleton->SetRig(test::AddRigRow([](Rig& rig) {
            rig.AddJoint(Name::Intern("Root"), -1, test::MakeJoint(vec3()));
            const uint8_t levels[1] = {1};
            rig.SetLevelJointCounts(levels, 1);
        }));
        ASSERT_TRUE(unit->AddComponent(skeleton));
        auto* character = new CoLocomotionCharacter;
        ASSERT_TRUE(unit->AddComponent(character));
        character->SetStance(stance.Get(), 0.0f);
    }
    // Calls OnThink alone and not the action's full tick, so a child begun by a think is not
    // advanced here.
    Action::Status Think(FireWeaponAction& action) { return action.OnThink(1.0f / 30.0f); }

    Entity* unit = nullptr;
    Entity* target = nullptr;
    ReadyWeapon* weapon = nullptr;
    RsRef<AnimResource> clip;
};

TEST_F(FireWeaponActionTest, FiresItsShotsOnePerThinkThenSucceeds) {
    FireWeaponAction action(target);
    action.SetOwner(&test::AI(unit));
    action.SetShots(3);
    weapon->ready = false;
    EXPECT_EQ(Think(action), Action::InProgress);  // not ready: waits
    EXPECT_EQ(weapon->fired, 0);
    weapon->ready = true;
    // Each ready think fires one shot and stays in progress, the third included; success takes one
    // more think, the fifth in all.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Think(action), Action::InProgress);
    EXPECT_EQ(weapon->fired, 3);
    EXPECT_EQ(Think(action), Action::Succeeded);
}

TEST_F(FireWeaponActionTest, ATargetThatDiesBeforeTheShotEndsItWithoutFiring) {
    FireWeaponAction action(target);
    action.SetOwner(&test::AI(unit));
    CoDamageable::Of(target)->dead = true;
    EXPECT_EQ(Think(action), Action::Succeeded);
    EXPECT_EQ(weapon->fired, 0);
    inventory.weapons.erase(unit);
    // The target is still dead, yet the result is now failure: a missing weapon outranks a dead
    // target.
    EXPECT_EQ(Think(action), Action::Failed);
}

TEST_F(FireWeaponActionTest, AFireAnimationCarriesTheShotAndHoldsOffInterruptions) {
    // The stance has clips to offer as well, so the test also shows that the action's own clip
    // takes precedence.
    GiveStance(2);
    weapon->noInterruptDuringAttackAnim = true;
    FireWeaponAction action(target);
    action.SetOwner(&test::AI(unit));
    action.SetFireAnimation(clip);
    // A copy of the generator: if the think draws nothing, copy and original give the same next
    // number.
    RandomGenerator before = SimRandom();
    EXPECT_EQ(Think(action), Action::InProgress);
    // The action's own clip: no draw.
    EXPECT_EQ(before.Next(), SimRandom().Next());
    ASSERT_NE(action.FirstChild(), nullptr);
    EXPECT_TRUE(action.FirstChild()->IsA(PlayAnimAction::StaticType()));
    EXPECT_EQ(static_cast<PlayAnimAction*>(action.FirstChild())->GetClip(), clip);
    EXPECT_EQ(weapon->fired, 0);
    EXPECT_EQ(weapon->warmups, 1);
    EXPECT_TRUE(CoDamageable::Of(unit)->noInterrupt);
    // The flag sits on the shooter, not on the action, so deactivation has to clear it or the
    // shooter would stay uninterruptible.
    action.OnDeactivate();
    EXPECT_FALSE(CoDamageable::Of(unit)->noInterrupt);
}

TEST_F(FireWeaponActionTest, AStancesRangedClipsAreDrawnTwicePerShot) {
    GiveStance(3);
    FireWeaponAction action(target);
    action.SetOwner(&test::AI(unit));
    RandomGenerator before = SimRandom();
    EXPECT_EQ(Think(action), Action::InProgress);
    // Two steps bring the copy level with two draws; after one draw or three the next numbers
    // would be out of step.
    before.Next();
    before.Next();
    EXPECT_EQ(before.Next(), SimRandom().Next());
    ASSERT_NE(action.FirstChild(), nullptr);
    EXPECT_EQ(weapon->fired, 0);
}

TEST_F(FireWeaponActionTest, WithoutClipsItFiresAtOnceAndMayWaitTheFiringAnimation) {
    weapon->firingAnimation = clip;
    // Each pass fires one shot at once. With the wait set, a sleep follows that lasts as long as
    // the weapon's one-second firing animation.
    for (const bool wait : {false, true}) {
        FireWeaponAction action(target);
        action.SetOwner(&test::AI(unit));
        action.SetWaitAfterFiring(wait);
        EXPECT_EQ(Think(action), Action::InProgress);
        EXPECT_EQ(action.FirstChild() != nullptr, wait);
        if (wait) {
            EXPECT_EQ(static_cast<SleepAction*>(action.FirstChild())->Duration(), 1.0f);
        }
    }
    EXPECT_EQ(weapon->fired, 2);
    // Aimed at a point, a dead target does not matter.
    CoDamageable::Of(target)->dead = true;
    FireWeaponAction atPoint(target);
    atPoint.SetOwner(&test::AI(unit));
    atPoint.SetAimPoint(vec3(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(Think(atPoint), Action::InProgress);
    EXPECT_EQ(weapon->fired, 3);
}

}  // namespace
}  // namespace Yx
