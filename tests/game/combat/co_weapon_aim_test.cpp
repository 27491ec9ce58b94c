// CoWeapon's turret aiming: the look-at node's settings and easing, the
// manual node's yaw and pitch for fixed geometry, the holder's look request
// as the fallback, and the turret tracking sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/blend_node_look_at.h"
#include "animation/blend_node_manual.h"
#include "core/euler.h"
#include "game/combat/co_weapon.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_damageable_fixture.h"
#include "object/entity/destroy_queue.h"

namespace Yx {
namespace {

class WeaponAim : public test::DamageableFixture {
protected:
    // A holder with a turret skeleton (yaw joint 2 m up, pitch joint 0.5 m
    // above it) at the origin facing +Z, and its weapon.
    CoWeapon& MakeTurret(const std::function<void(CoWeapon&)>& setup) {
        holder = Make("Turret", nullptr);
        skeleton = std::make_unique<test::CombatSkeletonDouble>(
            *holder, std::initializer_list<test::CombatJoint>{
                         {"Root", -1, vec3()}, {"Yaw", 0, vec3(0, 2, 0)}, {"Pitch", 1, vec3(0, 0.5f, 0)}});
        return MakeWeapon(setup);
    }
    CoWeapon& MakeWeapon(const std::function<void(CoWeapon&)>& setup) {
        Entity* entity = Make("Gun", nullptr);
        auto* weapon = new CoWeapon();
        weapon->turretJoint = Name::Intern("Yaw");
        setup(*weapon);
        EXPECT_TRUE(entity->AddComponent(weapon));
        weapon->SetHolder(holder, false, kSLOT_Ranged);
        return *weapon;
    }
    const BlendLayer::Entry& HeadLookEntry() const { return skeleton->stack->GetLayer(kAP_HeadLook)->Entries()[0]; }

    Entity* holder = nullptr;
    std::unique_ptr<test::CombatSkeletonDouble> skeleton;
};

// The look-at node: limits (-1 meaning 180, YawOnlyTurret zeroing the first),
// the blend rate 1 / (0.3 x 30), the turn speed in radians, its first
// target 10 m ahead of the holder, and the easing unless LookAtNodeAlwaysOn.
TEST_F(WeaponAim, TheLookAtNodeTakesTheTurretSettings) {
    const struct {
        const char* label;
        float limit;
        bool yawOnly;
        bool alwaysOn;
        float limits[4];  // pitch limit, pitch range, yaw limit, yaw range
    } cases[] = {
        {"unlimited", -1.0f, false, false, {180, 180, 180, 180}},
        {"limited", 45.0f, false, false, {45, 45, 45, 45}},
        {"yaw only", 45.0f, true, false, {0, 45, 45, 45}},
        {"always on", -1.0f, false, true, {180, 180, 180, 180}},
    };
    for (const auto& c : cases) {
        test::TraceLines trace;
        CoWeapon& weapon = MakeTurret([&c](CoWeapon& w) {
            w.turretAngleLimit = c.limit;
            w.yawOnlyTurret = c.yawOnly;
            w.lookAtNodeAlwaysOn = c.alwaysOn;
            w.turningSpeed = 90.0f;
        });
        weapon.CreateTurretLookAtNode();
        auto* node = dynamic_cast<BlendNode_LookAt*>(weapon.TurretLookAtNode());
        ASSERT_NE(node, nullptr) << c.label;
        EXPECT_EQ((std::vector<float>{node->pitchLimit, node->pitchRange, node->yawLimit, node->yawRange}),
                  std::vector<float>(c.limits, c.limits + 4))
            << c.label;
        EXPECT_NEAR(node->FadeStep(), 0.111111f, 1e-5f) << c.label;
        EXPECT_NEAR(node->MaxTurn(), 1.5707964f, 1e-6f) << c.label;
        EXPECT_EQ(node->target, vec3(0, 0, 10)) << c.label;
        EXPECT_EQ(trace.With("CoWeapon::CreateTurretLookAtNode").size(), 1u) << c.label;
        // Eased out at once, eased in by aiming, out again when the target
        // goes; never touched when always on.
        const BlendLayer::Entry& entry = HeadLookEntry();
        EXPECT_EQ(entry.weightDriven, c.alwaysOn ? 0 : 1) << c.label;
        EXPECT_EQ(entry.rate < 0.0f, !c.alwaysOn) << c.label;
        weapon.SetAimTargetPosition(vec3(5, 0, 5));
        weapon.UpdateHolderAiming(SimWorld::kBaseStep);
        EXPECT_EQ(node->target, vec3(5, 0, 5)) << c.label;
        if (!c.alwaysOn) {
            EXPECT_NEAR(HeadLookEntry().rate, 10.0f, 1e-4f) << c.label;
        }
        weapon.SetAimTargetEntity(nullptr);
        if (!c.alwaysOn) {
            EXPECT_NEAR(HeadLookEntry().rate, -10.0f, 1e-4f) << c.label;
        }
        EXPECT_EQ(trace.With("TurretLookAt").size(), 1u) << c.label;
        weapon.GetEntity()->Destroy();
        holder->Destroy();
        ProcessPendingDestroys();
        skeleton.reset();
    }
}

// The manual node: the yaw joint turns about Y toward the flattened target,
// the pitch joint pitches toward it plus the weapon offset's angle; a target
// at the pitch joint itself leaves no NaN in the joints.
TEST_F(WeaponAim, TheManualNodeSetsYawAndPitch) {
    const struct {
        const char* label;
        vec3 target;
        float offset;
        float yaw, pitch;
    } cases[] = {
        {"ahead right", vec3(10, 2.5f, 10), 0.0f, 45.0f, 0.0f},
        {"ahead left", vec3(-10, 2.5f, 10), 0.0f, -45.0f, 0.0f},
        {"below", vec3(0, -7.5f, 10), 0.0f, 0.0f, 45.0f},
        {"offset", vec3(0, 2.5f, 10), 1.0f, 0.0f, 5.7391815f},
        {"at the pitch joint", vec3(0, 2.5f, 0), 1.0f, 90.0f, 0.0f},
    };
    for (const auto& c : cases) {
        test::TraceLines trace;
        CoWeapon& weapon = MakeTurret([&c](CoWeapon& w) {
            w.turretPitchJoint = Name::Intern("Pitch");
            w.turretPitchJointWeaponOffset = c.offset;
        });
        weapon.CreateTurretLookAtNode();
        auto* node = dynamic_cast<BlendNode_Manual*>(weapon.TurretLookAtNode());
        ASSERT_NE(node, nullptr) << c.label;
        EXPECT_EQ(trace.With("CoWeapon::CreateTurretLookAtNode pitch joint").size(), 2u) << c.label;  // and ease out
        weapon.SetTurretLookAtTarget(c.target);
        const JointTransform& yaw = node->GetJointTransform(Name::Intern("Yaw"));
        const JointTransform& pitch = node->GetJointTransform(Name::Intern("Pitch"));
        const Euler yawAngles = quat::ToEuler(yaw.rotation);
        const Euler pitchAngles = quat::ToEuler(pitch.rotation);
        EXPECT_NEAR(yawAngles.y, c.yaw, 1e-3f) << c.label;
        EXPECT_NEAR(pitchAngles.x, c.pitch, 1e-3f) << c.label;
        EXPECT_NEAR(pitchAngles.y, c.yaw, 1e-3f) << c.label;
        EXPECT_EQ(vec3(pitch.translation.x, pitch.translation.y, pitch.translation.z), vec3(0, 2.5f, 0)) << c.label;
        EXPECT_TRUE(std::isfinite(pitch.rotation.x) && std::isfinite(pitch.rotation.w)) << c.label;
        EXPECT_EQ(trace.With("CoWeapon::SetTurretLookAtTarget ").size(), 1u) << c.label;
        weapon.GetEntity()->Destroy();
        holder->Destroy();
        ProcessPendingDestroys();
        skeleton.reset();
    }
}

// Without a skeleton the holder's look request turns it: the body-facing
// kind at priority 4, released when the target goes.
TEST_F(WeaponAim, AHolderWithoutSkeletonTurnsByItsLookRequest) {
    holder = Make("Walker", nullptr);
    auto* locomotion = new test::RecordingLocomotion();
    ASSERT_TRUE(holder->AddComponent(locomotion));
    CoWeapon& weapon = MakeWeapon([](CoWeapon&) {});
    weapon.CreateTurretLookAtNode();
    EXPECT_EQ(weapon.TurretLookAtNode(), nullptr);
    Entity* target = Make("Target", nullptr, vec3(4, 0, 3));
    weapon.SetAimTargetEntity(target);
    weapon.UpdateHolderAiming(SimWorld::kBaseStep);
    ASSERT_EQ(locomotion->LookRequests().Count(), 1u);
    const CoLocomotion::FacingRequest& request = locomotion->LookRequests()[0];
    EXPECT_TRUE(request.inUse);
    EXPECT_EQ(request.vector, vec3(4, 0, 3));
    EXPECT_EQ(request.kindMask, 4);
    EXPECT_EQ(request.priority, 4);
    weapon.SetAimTargetEntity(nullptr);
    EXPECT_FALSE(locomotion->LookRequests()[0].inUse);
}

// The tick aims the holder when its controller enabled aiming or a
// turret's brain fires the weapon, and leaves the holder's look alone
// otherwise.
TEST_F(WeaponAim, TheTickAimsForAnAimingHolderOrATurretsBrain) {
    const struct {
        bool aiming;
        bool turretDriven;
        bool aims;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto& c : cases) {
        holder = Make("Holder", nullptr);
        auto* locomotion = new test::RecordingLocomotion();
        ASSERT_TRUE(holder->AddComponent(locomotion));
        CoWeapon& weapon = MakeWeapon([](CoWeapon&) {});
        weapon.SetActive(true);
        weapon.aimingEnabled = c.aiming;
        weapon.turretDriven = c.turretDriven;
        weapon.SetAimTargetPosition(vec3(4, 0, 3));
        weapon.Tick(SimWorld::kBaseStep);
        const bool aimed = locomotion->LookRequests().Count() == 1 && locomotion->LookRequests()[0].inUse &&
                           locomotion->LookRequests()[0].vector == vec3(4, 0, 3);
        EXPECT_EQ(aimed, c.aims) << c.aiming << c.turretDriven;
        weapon.GetEntity()->Destroy();
        holder->Destroy();
        ProcessPendingDestroys();
    }
}

// The tracking sound starts when the turret turns 0.025 degrees or more in
// an update; the stopped sound plays once when it turns less after tracking.
TEST_F(WeaponAim, TrackingSoundsFollowTheTurn) {
    test::RecordingAudioManager audio;
    holder = Make("Turret", nullptr);
    CoWeapon& weapon = MakeWeapon([](CoWeapon& w) {
        w.turretTrackingSound.name = Name::Intern("Track");
        w.turretStoppedTrackingSound.name = Name::Intern("Stopped");
    });
    weapon.SetAimTargetPosition(vec3(0, 0, 10));
    CoTransform* transform = weapon.GetEntity()->GetCoTransform();
    const struct {
        float yaw;  // degrees, absolute
        bool tracking;
        const char* sound;  // played this update, or null
    } steps[] = {
        {0.0f, false, nullptr}, {0.02f, false, nullptr},   {1.0f, true, "Track"},
        {2.0f, true, nullptr},  {2.01f, false, "Stopped"}, {2.01f, false, nullptr},
    };
    for (const auto& step : steps) {
        test::ServiceCalls().clear();
        transform->SetAbsOrientation(quat::FromEuler(Euler(0.0f, step.yaw, 0.0f)));
        weapon.UpdateHolderAiming(SimWorld::kBaseStep);
        EXPECT_EQ(weapon.IsTurretTracking(), step.tracking) << step.yaw;
        const std::vector<std::string> expected =
            step.sound != nullptr ? std::vector<std::string>{std::string("AudioManager::PlaySound3D ") + step.sound}
                                  : std::vector<std::string>{};
        EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"AudioManager::PlaySound3D"}), expected) << step.yaw;
    }
}

}  // namespace
}  // namespace Yx
