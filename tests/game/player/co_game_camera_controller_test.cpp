// CoGameCameraController: reflection, the settings slots by priority, the
// hints, the lens and the profile's field of view, the input shaping and
// sticky aim, the camera-limit flag, the hover state, and that the camera
// is reproducible and draws nothing from the Game world.
#include "game/player/co_game_camera_controller.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/math_util.h"
#include "core/random_generator.h"
#include "effects/data/camera_shake_data.h"
#include "game/player/co_controller_local_player.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/test_camera_registry.h"
#include "game/player/test_game_camera.h"
#include "input/input_state.h"
#include "object/reflection/attribute_list.h"
#include "sim/lockstep/input_message.h"

namespace Yx {

namespace {

// Runs a chase camera controller against real entities and reads the outcome from the lens, the
// spherical coordinates and the targets. Most cases take the same path: a settings record goes
// into a priority slot, a hint, lens change or pad state is applied on top, and a tick turns it
// into a camera pose. The slot comes first because the lens, the hint rules and the input scaling
// take their values from the current one. The registry cases build the player and camera by hand
// to check how they are joined. The last case records the same run twice and compares the bits.
constexpr float kChaseNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kChaseInf = std::numeric_limits<float>::infinity();

// Focal length here is one over the tangent of half the view angle, so a focal of 1 gives 2 *
// atan(1) = 90 degrees. It undoes FocalOfFov.
float FovOfFocal(float focal) { return RadToDeg(2.0f * std::atan(1.0f / focal)); }
// Dividing by 360 instead of 180 halves the angle while converting it to radians: 60 degrees gives
// 1 / tan(30) = 1.732. Expected blend values are worked out in this unit because the lens moves
// evenly in focal length, not in degrees.
float FocalOfFov(float degrees) { return 1.0f / std::tan(degrees * kPi / 360.0f); }

// Fills the look stick, index 1. The move stick, index 0, and the mouse keep their defaults, so a
// result comes from looking alone.
ControllerState ChaseLook(float x, float y) {
    ControllerState state;
    state.stick[1][0] = x;
    state.stick[1][1] = y;
    return state;
}

}  // namespace

class CoGameCameraControllerTest : public test::GameCameraFixture {
protected:
    // Starts from Calm() and changes two fields, so that cases which compare slots by their field
    // of view differ in nothing else.
    CameraSettings WithFov(float fov, bool alwaysSnap = false) {
        CameraSettings s = Calm();
        s.fieldOfView = fov;
        s.alwaysSnap = alwaysSnap;
        return s;
    }
};

TEST_F(CoGameCameraControllerTest, ReflectsItsAttributesAndStates) {
    EXPECT_EQ(CoGameCameraController::StaticType().Parent(), &CoCameraController::StaticType());
    const AttributeList& list = CoGameCameraController::StaticType().GetAttributeList();
    // The class's own attributes come after the inherited ones, so this count is the offset of the
    // first of the nine names.
    const uint32_t parent = CoCameraController::StaticType().GetAttributeList().Count();
    const char* names[] = {"NamedCameraSettings",         "StoppingFactor",          "SoftLockFactor",
                           "CameraHintAzimuthSpeed",      "CameraHintAltitudeSpeed", "CameraHintAzimuthTolerance",
                           "CameraHintAltitudeTolerance", "CameraHintTargetSpringK", "InputHoldTime"};
    // Stops here on a mismatch, since the loop below indexes the list up to parent + 8.
    ASSERT_EQ(list.Count(), parent + 9);
    CoGameCameraController fresh;
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(list[parent + i]->CStr(), names[i]);
        // The first attribute, NamedCameraSettings, is checked by name alone. The other eight must
        // also hold their declared default on a newly built controller.
        if (i > 0) {
            EXPECT_TRUE(list[parent + i]->IsDefault(&fresh)) << names[i];
        }
    }
    EXPECT_EQ(CheckAttributeList(list, sizeof(CoGameCameraController), "CoGameCameraController"), 0u);

    // Attached: both states present, the chase current, targets on nobody
    // until a slot names the owner.
    StateMachine* machine = controller->GetStateMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_NE(machine->FindState(CoGameCameraController::State_Hover::StaticType()), nullptr);
    EXPECT_EQ(&machine->GetCurrentState()->GetType(), &CoGameCameraController::State_Chase::StaticType());
    // An index of -1 means no slot is current. The same value marks a released handle and a
    // refused set.
    EXPECT_EQ(controller->CurrentSlot(), -1);
}

// Slots by priority: the higher wins; a release falls back to the highest
// active one with the caller's mode, or at once when either snaps.
TEST_F(CoGameCameraControllerTest, TheHighestActiveSlotIsCurrent) {
    const CameraSettings low = WithFov(60.0f);
    // The index returned equals the priority passed in: 0 here, then 8 and 6 below. Mode 2 applies
    // the view at once, which is why the lens can be read without a tick.
    int32_t exploration = controller->SetSettingsSlot(&low, kCP_Exploration, owner, 2);
    EXPECT_EQ(exploration, 0);
    EXPECT_FLOAT_EQ(lens->GetFieldOfView(), 60.0f);
    const CameraSettings high = WithFov(30.0f);
    int32_t over = controller->SetSettingsSlot(&high, kCP_MovementOverride, owner, 2);
    EXPECT_EQ(over, 8);
    EXPECT_EQ(controller->CurrentSlot(), 8);
    EXPECT_FLOAT_EQ(lens->GetFieldOfView(), 30.0f);

    // A lower priority only fills its slot.
    const CameraSettings middle = WithFov(90.0f);
    int32_t boost = controller->SetSettingsSlot(&middle, kCP_Boost, owner, 2);
    EXPECT_EQ(boost, 6);
    EXPECT_EQ(controller->CurrentSlot(), 8);
    EXPECT_FLOAT_EQ(lens->GetFieldOfView(), 30.0f);
    // The slot is stored even though it does not become current; the release below falls back to
    // it.
    EXPECT_TRUE(controller->Slot(6)->slotInUse);

    // Released with the caller's mode (1: six steps toward 90).
    controller->ReleaseSettingsSlot(1, over);
    // The release writes -1 into the caller's variable, so a handle that is released again does
    // nothing.
    EXPECT_EQ(over, -1);
    EXPECT_EQ(controller->CurrentSlot(), 6);
    // No tick has run since the release, so the blend from 30 to 90 is set up but has not taken a
    // step.
    EXPECT_EQ(controller->GetLens().stepsLeft, 6);
    controller->ReleaseSettingsSlot(1, boost);
    EXPECT_EQ(controller->CurrentSlot(), 0);

    // Releasing -1 does nothing; null settings change no slot.
    int32_t none = -1;
    controller->ReleaseSettingsSlot(2, none);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(controller->CurrentSlot(), 0);
    // A null record returns -1 before the slot is marked in use, so the current slot keeps
    // control.
    EXPECT_EQ(controller->SetSettingsSlot(nullptr, kCP_Death, owner, 2), -1);
    EXPECT_FALSE(controller->Slot(kCP_Death)->slotInUse);
    EXPECT_EQ(controller->CurrentSlot(), 0);

    // The last release leaves no slot.
    controller->ReleaseSettingsSlot(0, exploration);
    EXPECT_EQ(controller->CurrentSlot(), -1);
}

// The first pass puts alwaysSnap on the slot that is fallen back to, the second on the slot being
// released. Either must override mode 0, which would otherwise start a spring blend.
TEST_F(CoGameCameraControllerTest, AReleaseSnapsWhenEitherSlotAlwaysSnaps) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        const CameraSettings low = WithFov(60.0f, which == 0);
        const CameraSettings high = WithFov(30.0f, which == 1);
        int32_t a = controller->SetSettingsSlot(&low, 0, owner, 2);
        int32_t b = controller->SetSettingsSlot(&high, 8, owner, 2);
        controller->ReleaseSettingsSlot(0, b);
        EXPECT_EQ(controller->CurrentSlot(), 0);
        EXPECT_FLOAT_EQ(lens->GetFieldOfView(), 60.0f);
        // The field of view alone would not rule out a blend that is still flagged as running.
        EXPECT_FALSE(controller->GetLens().blending);
        // Empties the last slot so that the second pass starts with none, as the first did.
        controller->ReleaseSettingsSlot(0, a);
    }
}

TEST_F(CoGameCameraControllerTest, SlotTargetFollowsTheNamedEntity) {
    const CameraSettings s = Calm();
    const int32_t slot = controller->SetSettingsSlot(&s, 0, owner, 2);
    EXPECT_EQ(controller->Target(0).target.Peek(), owner);
    Entity* other = world.Make("Other");
    ASSERT_TRUE(other->AddComponent(new CoTransform()));
    // The slot keeps a handle while the live target keeps a reference to the entity. Changing the
    // current slot's target has to update both, as the next two checks show.
    controller->SetSlotTarget(slot, other);
    EXPECT_EQ(controller->Slot(slot)->targets[0], other->Handle());
    EXPECT_EQ(controller->Target(0).target.Peek(), other);
}

// ---- Hints.

TEST_F(CoGameCameraControllerTest, HintsNeedASlotThatAllowsThem) {
    const CameraSettings allows = Calm();
    CameraSettings refuses = Calm();
    refuses.allowCameraHint = false;
    controller->SetSettingsSlot(&allows, 0, owner, 2);
    // After the target and camera positions come the own-record flag, the lock flag and the field
    // of view. This hint neither keeps its own record nor locks the camera.
    controller->StartCameraHint(nullptr, vec3(0.0f, 0.0f, 10.0f), vec3(), false, false, 0.0f, false);
    EXPECT_TRUE(controller->GetHint().active);
    // Activating a slot that refuses hints ends the running one ...
    int32_t scripted = controller->SetSettingsSlot(&refuses, kCP_Scripted, owner, 0);
    EXPECT_FALSE(controller->GetHint().active);
    // ... and no hint starts on it.
    controller->StartCameraHint(nullptr, vec3(0.0f, 0.0f, 10.0f), vec3(), false, false, 0.0f, false);
    EXPECT_FALSE(controller->GetHint().active);
    // Back on slot 0, which allows hints, the refusals below can come only from the bad values and
    // not from the slot.
    controller->ReleaseSettingsSlot(0, scripted);

    // Non-finite positions and fields of view are refused.
    struct Case {
        vec3 target, from;
        float fov;
    } cases[] = {{vec3(kChaseNaN, 0.0f, 0.0f), vec3(), 0.0f},
                 {vec3(), vec3(0.0f, kChaseInf, 0.0f), 0.0f},
                 {vec3(0.0f, 0.0f, 10.0f), vec3(), kChaseNaN}};
    // Each case spoils one argument: a NaN in the target, an infinity in the camera position, a
    // NaN in the field of view. The hint must be refused before it turns active, or the bad value
    // would reach the camera pose.
    for (const Case& c : cases) {
        controller->StartCameraHint(nullptr, c.target, c.from, true, true, c.fov, false);
        EXPECT_FALSE(controller->GetHint().active);
    }
}

// A locking hint that SnapToIdeal placed holds the camera exactly at its
// camera position, wherever the target goes, until it ends.
TEST_F(CoGameCameraControllerTest, ALockingSnappedHintHoldsTheCameraUntilItEnds) {
    CameraSettings s = Calm();
    // Replaces the altitude ideal from Calm() with a default-constructed one, so its settings play
    // no part once the hint ends.
    s.naturalIdealSettings[kCAMAXIS_Altitude] = {};
    controller->SetSettingsSlot(&s, 0, owner, 2);
    const vec3 from(3.0f, 4.0f, 5.0f);
    controller->StartCameraHint(nullptr, vec3(0.0f, 1.0f, 0.0f), from, true, true, 0.0f, false);
    // Puts the camera at the hint's position at once and marks the hint as placed. Without the
    // snap, the exact comparison below would depend on how far the camera had travelled.
    controller->SnapToIdeal();
    EXPECT_TRUE(controller->GetHint().placed);
    EXPECT_EQ(CameraPosition(), from);
    // The owner moves one unit along X per pass, up to 19. Comparing exactly, with no tolerance,
    // shows that the position is held and not pulled back after a drift.
    for (int i = 0; i < 20; ++i) {
        MoveOwner(vec3(float(i), 0.0f, 0.0f));
        Tick();
        ASSERT_EQ(CameraPosition(), from) << i;
    }
    // It looks at the hint's target.
    const vec3 forward = lens->GetForward();
    const vec3 toTarget = (vec3(0.0f, 1.0f, 0.0f) - from).SafeNormalize();
    // Both vectors have unit length, so a dot product of 1 means they point the same way.
    EXPECT_NEAR(vec3::Dot(forward, toTarget), 1.0f, 1e-4f);
    controller->EndCameraHint();
    Tick(1.0f / 30.0f, 5);
    // With the hint over, the camera follows the owner again, who now stands at x = 19, so it has
    // to leave the held point.
    EXPECT_NE(CameraPosition(), from);
}

TEST_F(CoGameCameraControllerTest, BlendFromCameraContinuesTheOtherView) {
    const CameraSettings s = Calm();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    Entity* other = world.MakeCamera("Other", nullptr);
    auto* otherLens = other->GetComponent<CoCamera>();
    otherLens->SetFieldOfView(40.0f);
    // Looking along -X from (10, 2, 0).
    otherLens->SetAbsPositionAndOrientation(quat::LookRotation(vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f)),
                                            vec3(10.0f, 2.0f, 0.0f));
    // Position, direction and field of view are taken over within the call, which is why they are
    // read below without a tick. The last argument becomes the radius speed scale.
    controller->BlendFromCamera(other, true, 0.5f);
    ASSERT_TRUE(controller->GetHint().active);
    EXPECT_TRUE(controller->GetHint().lock && controller->GetHint().ownRecord && controller->GetHint().breakable);
    EXPECT_FLOAT_EQ(controller->RadiusSpeedScale(), 0.5f);
    EXPECT_EQ(CameraPosition(), vec3(10.0f, 2.0f, 0.0f));
    // The rotation was built from +X yet the lens looks along -X, so the view direction is the
    // opposite of the first argument to LookRotation.
    EXPECT_NEAR(vec3::Dot(lens->GetForward(), vec3(-1.0f, 0.0f, 0.0f)), 1.0f, 1e-4f);
    EXPECT_NEAR(lens->GetFieldOfView(), 40.0f, 1e-3f);

    // Ending it points the primary target back at the owner, from the
    // hint's look point.
    const vec3 hintLook = controller->GetHint().record.LookPoint();
    // The look point was copied beforehand, so the comparison does not depend on what ending the
    // hint leaves in its record.
    controller->EndCameraHint();
    EXPECT_FALSE(controller->GetHint().active);
    EXPECT_EQ(controller->Target(0).target.Peek(), owner);
    // The primary target must start exactly where the hint was looking. Starting at the owner
    // instead would make the view jump when the hint ends.
    EXPECT_EQ(controller->Target(0).LookPoint(), hintLook);
    // An input breaks a breakable hint.
    controller->BlendFromCamera(other, true, 1.0f);
    // Handling the input ends the hint by itself; no tick is needed.
    controller->HandleInput(ChaseLook(0.5f, 0.0f));
    EXPECT_FALSE(controller->GetHint().active);
}

TEST_F(CoGameCameraControllerTest, AHintWithoutItsOwnRecordEndsOnTarget) {
    const CameraSettings s = Calm();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    // Toward (0, 0, -10) from the owner at the origin: the camera's ideal
    // is azimuth 0, altitude 0, where it already is; the check before the
    // step uses the tolerances.
    struct Case {
        // Being 9 degrees off ends the hint with a tolerance of 10 but not with 8, and being
        // exactly on target ends it too.
        float azimuthOff, tolerance;
        bool ends;
    } cases[] = {{9.0f, 10.0f, true}, {9.0f, 8.0f, false}, {0.0f, 10.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tolerance);
        controller->cameraHintAzimuthTolerance = c.tolerance;
        controller->StartCameraHint(nullptr, vec3(0.0f, 0.0f, -10.0f), vec3(), false, false, 0.0f, false);
        ASSERT_TRUE(controller->GetHint().active);
        // The components are radius, azimuth and altitude, with angles in degrees. Writing them
        // directly sets how far off the ideal the camera is when the tick makes its check.
        controller->Spherical() = vec3(5.0f, c.azimuthOff, 0.0f);
        Tick();
        EXPECT_EQ(controller->GetHint().active, !c.ends);
        // Clears the hint that the second case leaves running, so that the next case starts from
        // none.
        controller->EndCameraHint();
    }
    // An own-record hint stays after arriving.
    controller->cameraHintAzimuthTolerance = 10.0f;
    // The geometry is the same as in the cases above, but the own-record flag is set, and this is
    // what keeps the hint active after it arrives.
    controller->StartCameraHint(nullptr, vec3(0.0f, 0.0f, -10.0f), vec3(), true, false, 0.0f, false);
    controller->Spherical() = vec3(5.0f, 0.0f, 0.0f);
    Tick();
    EXPECT_TRUE(controller->GetHint().active);
}

// An axis that a hint held at its ideal is completed: after the hint it
// follows neither ideal, only input, until its slot is stored again.
TEST_F(CoGameCameraControllerTest, AnAxisCompletedDuringAHintStaysWithInputUntilStoredAgain) {
    CameraSettings s = Calm();
    s.naturalIdealSettings[kCAMAXIS_Altitude] = {};
    s.naturalIdealSettings[kCAMAXIS_Altitude].enabled = true;
    // The natural ideal of -10 lies far from the hint's 20, so the altitude shows at once which of
    // the two is being followed.
    s.naturalIdealSettings[kCAMAXIS_Altitude].ideal = -10.0f;
    s.naturalIdealSettings[kCAMAXIS_Altitude].speed = 1.0f;
    s.sphericalSprings[kCAMAXIS_Altitude].enabled = false;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    // A hint without its own record ends on target, so narrow tolerances keep it running until the
    // altitude is close to 20.
    controller->cameraHintAltitudeTolerance = 0.01f;
    controller->cameraHintAzimuthTolerance = 0.01f;
    // A hint whose ideal altitude is 20: toward a point up ahead, so the
    // camera goes below the owner's level behind it.
    const vec3 toward(0.0f, 5.0f * std::tan(DegToRad(20.0f)), -5.0f);
    // The point lies 5 units ahead and 5 * tan(20) = 1.82 units up, which gives the 20 degree
    // ideal.
    controller->StartCameraHint(nullptr, toward, vec3(), false, false, 0.0f, false);
    Tick(1.0f / 30.0f, 30);
    // This mark in the slot keeps the axis away from the ideals after the hint has gone.
    EXPECT_TRUE(controller->Slot(0)->immediateIdealSettings[kCAMAXIS_Altitude].finished);
    controller->EndCameraHint();
    const float held = controller->Spherical().z;
    EXPECT_NEAR(held, 20.0f, 0.2f);
    // The natural ideal would pull to -10 in the first 2 s of a slot.
    controller->ActivateSettingsSlot(0, 0);
    // Activating the slot leaves the finished mark in place, so ten ticks must not move the
    // altitude at all.
    Tick(1.0f / 30.0f, 10);
    EXPECT_FLOAT_EQ(controller->Spherical().z, held);
    // Stored again: the natural ideal applies.
    controller->SetSettingsSlot(&s, 0, owner, 0);
    // Storing the settings again clears the finished mark, which activation alone did not do. The
    // altitude is then free to go from about 20 to -10.
    controller->ActivateSettingsSlot(0, 0);
    Tick(1.0f / 30.0f, 2);
    EXPECT_NEAR(controller->Spherical().z, -10.0f, 1e-3f);
}

// ---- Lens.

TEST_F(CoGameCameraControllerTest, TheLensWalksInSixStepsOrBySpring) {
    const CameraSettings s = WithFov(45.0f);
    controller->SetSettingsSlot(&s, 0, owner, 2);
    ASSERT_FLOAT_EQ(lens->GetFieldOfView(), 45.0f);
    // Mode 1 spreads the change over six ticks, whatever their length; mode 0, used further down,
    // hands it to a spring.
    controller->SetFieldOfView(30.0f, 1);
    const float from = FocalOfFov(45.0f);
    const float to = FocalOfFov(30.0f);
    for (int i = 1; i <= 6; ++i) {
        Tick();
        // The steps are even in focal length: from 2.414 to 3.732 the first one reaches 2.634, or
        // 41.6 degrees, where even steps in degrees would give 42.5. The sixth uses the goal
        // itself, so no rounding is left over.
        const float focal = i < 6 ? from + (to - from) * float(i) / 6.0f : to;
        EXPECT_NEAR(lens->GetFieldOfView(), FovOfFocal(focal), 1e-3f) << i;
    }
    EXPECT_FALSE(controller->GetLens().blending);

    // The spring: one step is the RK4 step of stiffness 10, critical.
    controller->SetFieldOfView(60.0f, 0);
    const float start = FocalOfFov(30.0f);
    const float goal = FocalOfFov(60.0f);
    const float dt = 1.0f / 30.0f;
    // The spring starts at rest with a displacement of 3.732 - 1.732 = 2 in focal length. The
    // helper returns the new velocity, and the lens moves by that velocity times dt.
    const float velocity = SpringRK4Delta(0.0f, start - goal, 10.0f, dt, 1.0f);
    Tick(dt);
    EXPECT_NEAR(lens->GetFieldOfView(), FovOfFocal(start + velocity * dt), 1e-3f);
    // Five more seconds let the spring settle, after which the blending flag must be cleared.
    Tick(dt, 150);
    EXPECT_FALSE(controller->GetLens().blending);
    EXPECT_NEAR(lens->GetFieldOfView(), 60.0f, 0.01f);
}

// The profile's option scales the slot's field of view (50: as given),
// within 1-170 degrees; a changed option re-applies the slot's.
TEST_F(CoGameCameraControllerTest, TheFieldOfViewOptionScalesTheSlotsFieldOfView) {
    const CameraSettings s = WithFov(60.0f);
    // The factor is option / 50: 75 gives 60 * 1.5 = 90. An option of 0 gives 0 and is raised to
    // 1, while 500 gives 600 and is cut to 170. A NaN or infinite option counts as neutral and
    // leaves 60.
    struct Case {
        float option, expected;
    } cases[] = {{50.0f, 60.0f}, {75.0f, 90.0f}, {0.0f, 1.0f}, {500.0f, 170.0f}, {kChaseNaN, 60.0f}, {-kChaseInf, 60.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The option has to be set before the slot, because mode 2 applies the scaled view during
        // the call.
        s_options.fov = c.option;
        int32_t slot = controller->SetSettingsSlot(&s, 0, owner, 2);
        EXPECT_NEAR(lens->GetFieldOfView(), c.expected, 1e-3f);
        controller->ReleaseSettingsSlot(0, slot);
    }
    s_options.fov = 50.0f;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    Tick();
    EXPECT_FLOAT_EQ(lens->GetFieldOfView(), 60.0f);
    // No slot call follows the change: the controller notices the new option while ticking and
    // moves the lens, so the check waits 150 ticks.
    s_options.fov = 75.0f;
    Tick(1.0f / 30.0f, 150);
    EXPECT_NEAR(lens->GetFieldOfView(), 90.0f, 0.05f);
}

TEST_F(CoGameCameraControllerTest, AFovBlendRaisesTheAltitudeWithTheChange) {
    CameraSettings s = WithFov(30.0f);
    // With the altitude spring off, the change measured below comes from the field of view blend
    // and not from a pull toward an ideal.
    s.sphericalSprings[kCAMAXIS_Altitude].enabled = false;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    controller->SetFieldOfView(60.0f, 1);
    // Must follow SetFieldOfView, since the rate divides the 15 degrees of altitude by the pending
    // change of 60 - 30 = 30. The result is half a degree of altitude for each degree of view.
    controller->StartFovBlend(15.0f);
    EXPECT_FLOAT_EQ(controller->FovBlendRate(), 15.0f / 30.0f);
    const float before = controller->Spherical().z;
    // Eight ticks cover the six lens steps with two to spare, so the blend must also have switched
    // itself off.
    Tick(1.0f / 30.0f, 8);
    // Six steps add up to the 30 degrees: half of it to the altitude.
    EXPECT_NEAR(controller->Spherical().z - before, 15.0f, 0.05f);
    EXPECT_FALSE(controller->FovBlendActive());
}

// ---- Input.

TEST_F(CoGameCameraControllerTest, SticksAreShapedAndRaisedToTheAccuracyPower) {
    // Near the rim a large axis goes to full deflection and keeps its sign, while a small one
    // passes unchanged: (0.8, 0.45) becomes (1, 0.45). Two large axes both go to full, and (0.3,
    // 0.4) is left alone.
    struct Shape {
        float x, y, ex, ey;
    } shapes[] = {{0.6f, 0.7f, 1.0f, 1.0f},   {-0.6f, 0.7f, -1.0f, 1.0f}, {0.95f, 0.1f, 1.0f, 0.1f},
                  {0.1f, -0.95f, 0.1f, -1.0f}, {0.8f, 0.45f, 1.0f, 0.45f}, {0.3f, 0.4f, 0.3f, 0.4f}};
    for (const Shape& c : shapes) {
        // ShapeStick changes its arguments in place, so it works on copies and the messages can
        // still show the input.
        float x = c.x, y = c.y;
        CoGameCameraController::ShapeStick(x, y);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(y, c.ey) << c.x << "," << c.y;
    }
    // The power applies to the magnitude and the sign is put back, so -0.5 squared gives -0.25.
    // Power 0 gives plus or minus 1. A zero axis stays 0 even for power 0 or -2, where plain
    // arithmetic would give 1 or infinity.
    struct Power {
        float x;
        int32_t power;
        float expected;
    } powers[] = {{0.5f, 2, 0.25f}, {-0.5f, 2, -0.25f}, {0.5f, 0, 1.0f}, {-0.5f, 0, -1.0f},
                  {0.5f, -2, 4.0f}, {-0.5f, -2, -4.0f}, {0.0f, -2, 0.0f}, {0.0f, 0, 0.0f}};
    for (const Power& c : powers)
        EXPECT_FLOAT_EQ(CoGameCameraController::AccuracyPower(c.x, c.power), c.expected) << c.x << "^" << c.power;
    // The plain result would be 1e120, far beyond the range of a float, so the function has to
    // bound it.
    EXPECT_TRUE(std::isfinite(CoGameCameraController::AccuracyPower(1e-30f, -4)));

    // Through the input: a zero axis stays zero under a negative power, and
    // the camera stays finite.
    CameraSettings s = Calm();
    s.accuracyAdjustment = -2;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    controller->HandleInput(ChaseLook(0.0f, 0.5f));
    EXPECT_EQ(controller->YawInput(), 0.0f);
    // 0.5 to the power -2 is 4, and the sign turns because pushing the stick up gives negative
    // pitch input.
    EXPECT_FLOAT_EQ(controller->PitchInput(), -4.0f);
    Tick(1.0f / 30.0f, 3);
    EXPECT_TRUE(IsFinite(CameraPosition()));
}

TEST_F(CoGameCameraControllerTest, InvertFlagsAndSensitivitiesScaleTheInput) {
    CameraSettings s = Calm();
    s.rotationSensitivity = 2.0f;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    // The slot's and the controller's sensitivities multiply: 0.25 * 2 * 1.5 = 0.75 for yaw and
    // 0.1 * 2 * 1.5 = 0.3 for pitch. Pitch is negative unless invertY is set.
    controller->rotationSensitivity = 1.5f;
    struct Case {
        uint8_t invertX, invertY;
        float yaw, pitch;
    } cases[] = {{0, 0, 0.75f, -0.3f}, {1, 0, -0.75f, -0.3f}, {0, 1, 0.75f, 0.3f}, {1, 1, -0.75f, 0.3f}};
    for (const Case& c : cases) {
        controller->invertX = c.invertX;
        controller->invertY = c.invertY;
        controller->HandleInput(ChaseLook(0.25f, 0.1f));
        EXPECT_FLOAT_EQ(controller->YawInput(), c.yaw);
        EXPECT_FLOAT_EQ(controller->PitchInput(), c.pitch);
        Tick();  // the sub-step clears the accumulators
        EXPECT_EQ(controller->YawInput(), 0.0f);
    }
}

TEST_F(CoGameCameraControllerTest, MouseRatesAreTheMeanOfFiveSamples) {
    const CameraSettings s = Calm();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    ControllerState state;
    for (int i = 1; i <= 5; ++i) {
        state.mouseDelta[0] = float(i);
        state.mouseDelta[1] = -2.0f * float(i);
        controller->HandleInput(state);
    }
    // The samples 1 to 5 average 3 and the yaw sign is turned. The vertical samples average -6 and
    // become 6 in the same way.
    EXPECT_FLOAT_EQ(controller->MouseYawRate(), -3.0f);
    EXPECT_FLOAT_EQ(controller->MousePitchRate(), 6.0f);
    state.mouseDelta[0] = 0.0f;
    state.mouseDelta[1] = 0.0f;
    // A still mouse counts as a sample too and pushes out the oldest one: (2 + 3 + 4 + 5 + 0) / 5
    // = 2.8. The rate therefore fades over five inputs and does not drop at once.
    controller->HandleInput(state);
    EXPECT_FLOAT_EQ(controller->MouseYawRate(), -2.8f);
}

// With the look stick at rest, the sticky-aim pull acts only while the move
// stick leads away from the target.
TEST_F(CoGameCameraControllerTest, StickyAimPullsWhenTheMoveStickLeadsAway) {
    const CameraSettings s = Calm();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    // The pull is toward positive yaw, so a move stick at -0.5 leads away from it and lets through
    // 0.4 * 0.65 = 0.26. Moving with the pull, or not moving, adds nothing.
    struct Case {
        float moveX;
        float yaw;
    } cases[] = {{-0.5f, 0.4f * 0.65f}, {0.5f, 0.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveX);
        ChaseCameraAssist& assist = controller->Assist();
        assist.strength = 0.65f;
        assist.yaw = 0.4f;
        assist.move = vec2(c.moveX, 0.0f);
        ControllerState state;
        state.stick[0][0] = c.moveX;
        controller->HandleInput(state);
        EXPECT_NEAR(controller->YawInput(), c.yaw, 1e-6f);
        // Handling the input uses up the pull, even when none of it was applied, so each case has
        // to set it again.
        EXPECT_EQ(assist.yaw, 0.0f);
        Tick();
    }
    // Looking against the pull takes it, scaled down by the strength.
    ChaseCameraAssist& assist = controller->Assist();
    assist.strength = 0.5f;
    assist.yaw = 0.4f;
    assist.move = vec2(0.0f, 0.0f);
    controller->HandleInput(ChaseLook(-0.2f, 0.0f));
    // The look input and the pull are both halved here: -0.1 + 0.2 = 0.1, so the pull outweighs
    // the player's turn.
    EXPECT_NEAR(controller->YawInput(), -0.2f * 0.5f + 0.4f * 0.5f, 1e-6f);
}

// ---- The camera limit.

TEST_F(CoGameCameraControllerTest, MousePitchAtTheLimitSetsTheOwnersFlag) {
    auto* local = new CoControllerLocalPlayer();
    // The flag lives on the owner's local controller, so that component has to be present before
    // the camera can report the limit.
    ASSERT_TRUE(owner->AddComponent(local));
    const CameraSettings s = Calm();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    ControllerState state;
    // One sample of 100 averages to 20 over the five, too little to bring the altitude to the
    // limit. The five samples of 3000 further down replace it completely.
    state.mouseDelta[1] = 100.0f;
    controller->HandleInput(state);
    Tick();
    EXPECT_FALSE(local->cameraLimitReached);
    // 0.8 x MaxAltitude (40) is 32.
    state.mouseDelta[1] = 3000.0f;
    for (int i = 0; i < 5; ++i)
        controller->HandleInput(state);
    Tick();
    EXPECT_GE(controller->Spherical().z, 32.0f);
    EXPECT_TRUE(local->cameraLimitReached);
}

// ---- Hover.

TEST_F(CoGameCameraControllerTest, HoverRaisesThePrimaryOffsetWithTheAltitude) {
    const CameraSettings s = Calm();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    // The altitude is written directly, so the hover state meets a known angle on its first tick.
    controller->Spherical().z = 30.0f;
    StateMachine* machine = controller->GetStateMachine();
    machine->ForceSwitch(machine->FindState(CoGameCameraController::State_Hover::StaticType()));
    Tick();
    const float a = controller->ActualSpherical().z;
    EXPECT_NEAR(a, 30.0f, 0.01f);
    // The offset rises and moves back by one unit per 30 degrees of altitude: at 30 it is (0, 4,
    // -1). The actual altitude is used because it may differ slightly from the 30 that was set.
    const vec3 expected(0.0f, 3.0f + a / 30.0f, -a / 30.0f);
    EXPECT_EQ(controller->Slot(0)->targetOffsets[0], expected);
    EXPECT_EQ(controller->Target(0).offset, expected);
    // A tick of zero length must give the same offset. It is worked out anew from the altitude, so
    // repeated ticks do not add up.
    Tick(0.0f);
    EXPECT_EQ(controller->Slot(0)->targetOffsets[0], expected);
}

// ---- The scripted forced look's placement.

class CoGameCameraControllerRegistryTest : public test::CameraRegistryFixture {};

TEST_F(CoGameCameraControllerRegistryTest, TheForcedLookPlacesTheLocalChaseCamera) {
    Entity* local = Entity::Create(Name::Intern("Local"), manager.World(WORLD_LocalGame), Domain::GetDefault());
    ASSERT_TRUE(local->AddComponent(new CoTransform()));
    Entity* camera = Entity::Create(Name::Intern("Chase"), manager.World(WORLD_LocalGame), Domain::GetDefault());
    ASSERT_TRUE(camera->AddComponent(new CoCamera()));
    auto* chase = new CoGameCameraController();
    ASSERT_TRUE(camera->AddComponent(chase));
    // Joins the camera entity to the registered player. The hook below is given just the player
    // and reaches the chase camera through this link.
    registry->InitCameraViewport(*registry->RegisterPlayer(local), camera);
    // The hook is a function pointer and is called below, so a null one must stop the test here.
    ASSERT_NE(GetLocalPlayerHooks().applyChaseCamera, nullptr);
    const vec3 position(2.0f, 3.0f, 4.0f);
    const vec3 target(2.0f, 3.0f, 14.0f);
    GetLocalPlayerHooks().applyChaseCamera(*local, position, target);
    auto* lens = camera->GetComponent<CoCamera>();
    EXPECT_EQ(lens->GetAbsPosition(), position);
    EXPECT_NEAR(vec3::Dot(lens->GetForward(), vec3(0.0f, 0.0f, 1.0f)), 1.0f, 1e-5f);
    EXPECT_NEAR(chase->ActualSpherical().x, 10.0f, 1e-4f);
    // The target is 14 - 4 = 10 units away along +Z. Azimuth 0 looks along -Z, so this is a half
    // turn, and the absolute value accepts both 180 and -180.
    EXPECT_NEAR(std::fabs(chase->ActualSpherical().y), 180.0f, 1e-3f);
}

// The registry's camera follows the local player from its first snap, the
// local controller listens to it, and the camera limit leaves in the local
// controller's pad supplement.
TEST_F(CoGameCameraControllerRegistryTest, TheLocalControllerTakesTheCameraAndItsLimitFlag) {
    Entity* local = Entity::Create(Name::Intern("Local"), manager.World(WORLD_LocalGame), Domain::GetDefault());
    ASSERT_TRUE(local->AddComponent(new CoTransform()));
    auto* controller = new CoControllerLocalPlayer();
    ASSERT_TRUE(local->AddComponent(controller));
    Entity* camera = Entity::Create(Name::Intern("Chase"), manager.World(WORLD_LocalGame), Domain::GetDefault());
    ASSERT_TRUE(camera->AddComponent(new CoCamera()));
    auto* chase = new CoGameCameraController();
    ASSERT_TRUE(camera->AddComponent(chase));
    EXPECT_EQ(chase->Target(0).target.Peek(), nullptr);
    registry->InitCameraViewport(*registry->RegisterPlayer(local), camera);
    // The cast compares the pointers as the interface type that the local controller holds.
    EXPECT_EQ(controller->GetGameCamera(), static_cast<ChaseCameraLink*>(chase));
    EXPECT_EQ(chase->Target(0).target.Peek(), local);

    ControllerState state;
    state.mouseDelta[1] = 3000.0f;
    // Five equal samples fill the whole mouse average, so a single step is enough to reach the
    // limit.
    for (int i = 0; i < 5; ++i)
        chase->HandleInput(state);
    chase->Tick(1.0f / 30.0f);
    // The component and its state machine are ticked separately, in the same order as in the
    // recorded run below.
    chase->GetStateMachine()->Tick(1.0f / 30.0f);
    // The mask leaves out other requests that may be pending, so the check depends on the camera
    // limit bit alone.
    EXPECT_EQ(controller->TakeSupplementRequests() & InputMessage_PadSupplement::kFlag_CameraLimit,
              InputMessage_PadSupplement::kFlag_CameraLimit);
}

// ---- Reproducibility and locality.

namespace {

// Camera poses and heartbeat camera fields of one run over a recorded pad,
// in a LocalGame world of its own.
std::vector<uint32_t> RecordChaseRun() {
    // This machine's generator starts the shakes' noise: the same pad
    // from the same local state.
    LocalRandom().Seed(7);
    test::CameraTestWorld world{WORLD_LocalGame};
    Entity* owner = world.Make("LocalPlayer");
    owner->AddComponent(new CoTransform());
    auto* controller = new CoGameCameraController();
    CoCamera* lens = world.MakeCamera("GameCamera", controller)->GetComponent<CoCamera>();
    CameraSettings s;
    // With collision off, the pose depends on the pad, the owner's movement and the shakes, not on
    // scene geometry.
    s.enableCollision = false;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    CameraShakeData shake;
    shake.strength = 1.0f;
    // Half a second is 15 frames, and a shake is added at frames 0, 30 and 60, so each has run out
    // before the next begins.
    shake.duration = 0.5f;
    std::vector<uint32_t> bits;
    for (int i = 0; i < 90; ++i) {
        ControllerState pad;
        pad.stick[1][0] = std::sin(0.1f * float(i));
        pad.stick[1][1] = 0.5f * std::cos(0.07f * float(i));
        pad.stick[0][1] = i % 20 < 10 ? 1.0f : 0.0f;
        pad.mouseDelta[0] = float(i % 7) - 3.0f;
        if (i % 30 == 0)
            controller->AddCameraShake(shake);
        // The owner moves before input and ticks, so the camera follows the position of the same
        // frame. Changing the order would shift the recorded poses by a step.
        owner->GetCoTransform()->SetAbsPosition(vec3(0.2f * float(i), 0.0f, 0.1f * float(i)));
        controller->HandleInput(pad);
        controller->Tick(1.0f / 30.0f);
        controller->GetStateMachine()->Tick(1.0f / 30.0f);
        const vec3 p = lens->GetAbsPosition();
        const quat q = lens->GetAbsOrientation();
        // Stored as bits so that the comparison is exact: 0 and -0 count as different, and
        // identical NaNs count as equal.
        for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, lens->GetFieldOfView()})
            bits.push_back(std::bit_cast<uint32_t>(f));
        // The pose is also passed through the heartbeat message and read back, so its encoding
        // must be reproducible as well. Each frame adds 8 + 8 = 16 words.
        InputMessage_Heartbeat_Extended message;
        message.SetCamera(p, q, lens->GetFieldOfView());
        const vec3 sent = message.Position();
        const quat turned = message.Orientation();
        for (float f : {sent.x, sent.y, sent.z, turned.x, turned.y, turned.z, turned.w, message.Fov()})
            bits.push_back(std::bit_cast<uint32_t>(f));
    }
    return bits;
}

}  // namespace

TEST(CoGameCameraControllerRunTest, RunsAreReproducibleAndDrawNothingFromTheGameWorld) {
    // A copy of the local generator, put back at the end, because each recorded run seeds it again
    // and would otherwise affect what runs later.
    const RandomGenerator local = LocalRandom();
    test::ScriptedCombatPhysics physics;
    // This Game world exists beside the recorded one and is never ticked, so a change in its
    // generator would mean that the camera drew from it.
    test::CameraTestWorld game{WORLD_Game};
    const uint32_t gameBefore = game.world.Random().Peek();
    const uint32_t simBefore = SimRandom().Peek();
    const std::vector<uint32_t> first = RecordChaseRun();
    const std::vector<uint32_t> second = RecordChaseRun();
    // Two empty recordings would compare equal, so the first must hold data for the comparison to
    // mean something.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(game.world.Random().Peek(), gameBefore);
    EXPECT_EQ(SimRandom().Peek(), simBefore);
    LocalRandom() = local;
}

}  // namespace Yx
