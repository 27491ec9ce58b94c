/*
 * Checks how a locomotion component turns a speed and direction into a throttle, picks the facing
 * request that wins for a kind, turns toward it and works out braking speeds. The fixture puts a
 * SpeedLocomotion on the mover of a MovementWorld. In the facing tests, data runs from the
 * SetLookAt calls into request slots, through SelectFacingRequests, to GetFacingDirection,
 * GetLookAtPosition and TurnTowardFacing. Other cases pin the trace texts, the attribute order,
 * the speed scaler's limits and the component's removal.
 */
#include "navigation/co_locomotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "navigation/movement_fixtures.h"
#include "navigation/path_request_fixtures.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/reflection/attribute_list.h"

namespace Yx {
namespace {

using test::SpeedLocomotion;

class CoLocomotionTest : public ::testing::Test, protected test::MovementWorld {
protected:
    // The MovementWorld base and the member initialiser have run before this body, so mover exists
    // and locomotion is already made.
    CoLocomotionTest() { EXPECT_TRUE(mover->AddComponent(locomotion)); }
    SpeedLocomotion* locomotion = new SpeedLocomotion();
};

TEST_F(CoLocomotionTest, ThrottlesKeepTheirLengthUpToOneAndSpeedsAreNotClamped) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // SetThrottle.
    locomotion->SetThrottle(vec3(0.3f, 0.0f, 0.4f));
    // A length of 0.5 is not above one, so the vector comes back unchanged.
    EXPECT_EQ(locomotion->GetThrottle(), vec3(0.3f, 0.0f, 0.4f));
    locomotion->SetThrottle(vec3(0.0f, 0.0f, 3.0f));
    EXPECT_NEAR(locomotion->GetThrottle().Length(), 1.0f, 1e-5f);
    EXPECT_LE(locomotion->GetThrottle().Length(), 1.0f + 1e-5f);

    // SetSpeedAndDirection: speed / max times the direction normalised.
    struct Row {
        float maxSpeed;
        float speed;
        vec3 direction;
        vec3 expected;
    };
    // In the second row 25 / 10 gives 2.5 and (3, 0, 4) normalised is (0.6, 0, 0.8), so the
    // throttle is (1.5, 0, 2.0), which SetThrottle would have cut to length one. A tiny maximum or
    // a value that is not finite gives zero, so no infinity or NaN gets into the throttle.
    const Row rows[] = {
        {10.0f, 5.0f, vec3(0, 0, 4), vec3(0, 0, 0.5f)},
        {10.0f, 25.0f, vec3(3, 0, 4), vec3(1.5f, 0, 2.0f)},  // longer than 1
        {0.000001f, 5.0f, vec3(0, 0, 1), vec3()},
        {10.0f, nan, vec3(0, 0, 1), vec3()},
        {10.0f, inf, vec3(0, 0, 1), vec3()},
        {10.0f, 5.0f, vec3(inf, 0, 1), vec3()},
        {10.0f, 5.0f, vec3(0, 0, 0.000001f), vec3(0, 0, 0.0000005f)},  // too short to normalise
    };
    for (const Row& row : rows) {
        locomotion->maxSpeed = row.maxSpeed;
        locomotion->SetSpeedAndDirection(row.speed, row.direction);
        const vec3 throttle = locomotion->GetThrottle();
        EXPECT_NEAR(throttle.x, row.expected.x, 1e-6f) << row.speed;
        EXPECT_NEAR(throttle.z, row.expected.z, 1e-6f) << row.speed;
        EXPECT_TRUE(IsFinite(throttle));
    }
}

TEST_F(CoLocomotionTest, FacingRequestsWinByPriorityEarlierSlotsOnTiesAndReuseReleasedSlots) {
    // -1 stands for holding no slot. The variable goes in and out: a request call writes the slot
    // it took into it, and ReleaseLookRequest sets it back to -1.
    int32_t look = -1;
    int32_t self = -1;
    int32_t body = -1;
    int32_t never = -1;
    EXPECT_EQ(locomotion->SetLookAtEntity(look, target, 1, 5, vec3(0, 2, 0)), 0);
    // The third argument is a bit mask, so 3 covers kinds 1 and 2. A target that is the owner
    // itself becomes kFacing_Owner and its offset is dropped.
    EXPECT_EQ(locomotion->SetLookAtEntity(self, mover, 3, 5, vec3(0, 2, 0)), 1);
    // The closing true makes the vector a direction, stored normalised as (0, 0, 1); with false,
    // as in the next call, it is a point.
    EXPECT_EQ(locomotion->SetLookAtPosition(body, vec3(0, 0, 3), 4, 9, true), 2);
    EXPECT_EQ(locomotion->SetLookAtPosition(never, vec3(1, 0, 0), 7, -1, false), 3);
    const auto& requests = locomotion->LookRequests();
    EXPECT_EQ(requests[0].mode, CoLocomotion::kFacing_Entity);
    EXPECT_EQ(requests[0].entity.Handle(), target->Handle());
    EXPECT_EQ(requests[0].vector, vec3(0, 2, 0));
    EXPECT_EQ(requests[1].mode, CoLocomotion::kFacing_Owner);
    EXPECT_EQ(requests[1].vector, vec3());
    EXPECT_EQ(requests[2].mode, CoLocomotion::kFacing_Direction);
    EXPECT_EQ(requests[2].vector, vec3(0, 0, 1));
    EXPECT_EQ(requests[3].mode, CoLocomotion::kFacing_Point);

    // Kind 1: slots 0 and 1 tie, the earlier wins; the negative one never.
    locomotion->SelectFacingRequests();
    EXPECT_EQ(locomotion->GetBestFacingRequest(1), 0);
    // Slot 3 has bit 2 in its mask as well, but its priority of -1 keeps it from winning.
    EXPECT_EQ(locomotion->GetBestFacingRequest(2), 1);
    EXPECT_EQ(locomotion->GetBestFacingRequest(4), 2);
    EXPECT_EQ(locomotion->GetBestFacingRequest(8), -1);

    locomotion->ReleaseLookRequest(look);
    EXPECT_EQ(look, -1);
    EXPECT_FALSE(requests[0].inUse);
    EXPECT_TRUE(requests[0].entity.IsEmpty());
    // Needs no new SelectFacingRequests: with slot 0 released, slot 1 already wins kind 1.
    EXPECT_EQ(locomotion->WinningRequest(1), 1);
    // The released slot is taken again before the array grows.
    int32_t again = -1;
    EXPECT_EQ(locomotion->SetLookAtPosition(again, vec3(), 1, 1, false), 0);
    EXPECT_EQ(requests.Count(), 4u);

    // The earlier callers' form: mode first, every kind.
    int32_t old = -1;
    // The four slots are in use again, so the array grows and this request gets index 4. It names
    // a mode where the other form takes a kind mask, and so is stored for all channels.
    EXPECT_EQ(locomotion->SetLookAtPosition(old, vec3(0, 0, 2), CoLocomotion::kFacing_Direction, 3, 0.25f), 4);
    EXPECT_EQ(requests[4].mode, CoLocomotion::kFacing_Direction);
    EXPECT_EQ(requests[4].kindMask, CoLocomotion::kAllChannels);
}

TEST_F(CoLocomotionTest, FacingDirectionsAndTheLookAtPointFollowTheWinningMode) {
    test::MovementWorld::Place(mover, vec3(1, 0, 1));
    CoTransform* targetTransform = test::MovementWorld::Place(target, vec3(5, 3, 1));
    // Turned a quarter about y: its local +z is world +x.
    targetTransform->SetAbsOrientation(quat::FromAxisAngle(vec3(0, 1, 0), 1.5707964f));

    // No request: the default mode (none) faces forward (+z).
    EXPECT_EQ(locomotion->GetFacingDirection(4), vec3(0, 0, 1));
    EXPECT_EQ(locomotion->GetLookAtPosition(), vec3(1, 0, 11));

    int32_t look = -1;
    int32_t body = -1;
    locomotion->SetLookAtEntity(look, target, 1, 5, vec3(0, 0, 2));
    locomotion->SetLookAtPosition(body, vec3(1, 5, 4), 4, 1, false);
    locomotion->SelectFacingRequests();
    // Mode 4: the target plus its turned offset, (7, 3, 1).
    const vec3 lookAt = locomotion->GetLookAtPosition();
    EXPECT_NEAR(lookAt.x, 7.0f, 1e-5f);
    EXPECT_NEAR(lookAt.z, 1.0f, 1e-5f);
    // Toward an entity the direction keeps its height: from (1, 0, 1) to (7, 3, 1) is (6, 3, 0),
    // of length sqrt(45). Toward the point it is flattened, so (0, 5, 3) becomes (0, 0, 1).
    const vec3 toTarget = locomotion->GetFacingDirection(1);
    EXPECT_NEAR(toTarget.x, 6.0f / std::sqrt(45.0f), 1e-5f);
    EXPECT_NEAR(toTarget.y, 3.0f / std::sqrt(45.0f), 1e-5f);
    // Mode 2 for kind 4: toward the point, flat.
    EXPECT_EQ(locomotion->GetFacingDirection(4), vec3(0, 0, 1));

    // A target that is gone faces the own movement (forward while standing).
    delete target;
    target = nullptr;
    ProcessPendingDestroys();
    locomotion->SetThrottle(vec3(0, 0, -0.5f));
    EXPECT_EQ(locomotion->GetFacingDirection(1), vec3(0, 0, -1));
    locomotion->SetThrottle(vec3());
    EXPECT_EQ(locomotion->GetFacingDirection(1), vec3(0, 0, 1));
    // ... and the look-at point falls back to 10 ahead.
    EXPECT_EQ(locomotion->GetLookAtPosition(), vec3(1, 0, 11));

    // The subclass's default for kind 4 (self) faces the throttle.
    locomotion->ReleaseLookRequest(body);
    // Selecting again after the release leaves kind 4 without a winner, which lets the default
    // mode decide.
    locomotion->SelectFacingRequests();
    locomotion->defaultBodyMode = CoLocomotion::kFacing_Owner;
    locomotion->SetThrottle(vec3(0.4f, 0.2f, 0));
    // The throttle (0.4, 0.2, 0) loses its height and is then normalised.
    EXPECT_EQ(locomotion->GetFacingDirection(4), vec3(1, 0, 0));
}

TEST_F(CoLocomotionTest, TurningIsLimitedPerCallAndStopsAtTheWantedFacing) {
    int32_t body = -1;
    locomotion->SetLookAtPosition(body, vec3(1, 0, 0), 4, 1, true);
    locomotion->SelectFacingRequests();
    const float step = 0.05f;
    const float limit = locomotion->GetTurnRate() * step;  // 37.5 degrees
    quat q = quat::Identity();
    float angle = 0.0f;
    float turned = 0.0f;
    int calls = 0;
    // Each call turns q in place and reports that step's angle in degrees. The fourth finds
    // nothing left to turn and returns false, which ends the loop.
    while (locomotion->TurnTowardFacing(q, step, angle)) {
        // Ends the test if turning stops converging, which would otherwise loop forever.
        ASSERT_LT(++calls, 10);
        EXPECT_LE(std::fabs(angle), limit);
        turned += angle;
    }
    EXPECT_EQ(calls, 3);  // 37.5, 37.5, 15
    EXPECT_NEAR(turned, 90.0f, 1e-3f);
    EXPECT_LT(std::fabs(angle), CoLocomotion::kEpsilon);
    const vec3 forward = quat::Rotate(vec3(0, 0, 1), q);
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
    // Near a right angle z changes in step with the angle's error while x hardly moves, hence the
    // wider tolerance here.
    EXPECT_NEAR(forward.z, 0.0f, 1e-3f);
    EXPECT_NEAR(q.Length(), 1.0f, 1e-5f);
}

// The expected speed is sqrt(endSpeed² + 2 × deceleration × multiplier × distance), with the
// body's deceleration stored as a negative number. Unusable input leaves endSpeed as it is.
TEST_F(CoLocomotionTest, StoppingSpeedsBrakeWithTheBodysDecelerationOnly) {
    auto* physics = new test::MoverPhysics();
    ASSERT_TRUE(mover->AddComponent(physics));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float deceleration;
        float distance;
        float endSpeed;
        float multiplier;
        float expected;
    };
    // Taken as given, the multiplier 5 in the third row would yield sqrt(320), about 17.9; the
    // limit brings it back to 8.
    const Row rows[] = {
        {-8.0f, 4.0f, 0.0f, 1.0f, 8.0f},   // sqrt(2 × 8 × 4)
        {-8.0f, 4.0f, 6.0f, 1.0f, 10.0f},  // sqrt(36 + 64)
        {-8.0f, 4.0f, 0.0f, 5.0f, 8.0f},   // the multiplier at most DecelerationMultiplier
        {-8.0f, -3.0f, 2.0f, 1.0f, 2.0f},  // no negative distance
        {-8.0f, nan, 2.0f, 1.0f, 2.0f},    // a NaN distance is none
        {-8.0f, 4.0f, 2.0f, -1.0f, 2.0f},  // a negative multiplier does not speed up
        {8.0f, 4.0f, 2.0f, 1.0f, 2.0f},    // nor does a positive "deceleration"
    };
    for (const Row& row : rows) {
        physics->deceleration = row.deceleration;
        EXPECT_FLOAT_EQ(locomotion->GetStoppingSpeed(row.distance, row.endSpeed, row.multiplier), row.expected)
            << row.distance << " " << row.multiplier;
    }
}

TEST_F(CoLocomotionTest, TheTraceLinesKeepTheirTextsAndBlanks) {
    test::NavTraceLines trace;
    locomotion->SetThrottle(vec3(0, 0, 0.5f));
    locomotion->maxSpeed = 4.0f;
    locomotion->SetSpeedAndDirection(2.0f, vec3(1, 0, 0));
    int32_t slot = -1;
    locomotion->SetLookAtEntity(slot, mover, 4, 1, vec3());
    locomotion->SelectFacingRequests();
    locomotion->GetFacingDirection(4);
    const std::string z = "0x00000000 ";
    const std::string one = "0x3F800000 ";
    const std::string half = "0x3F000000 ";
    // Floats are printed as their bit patterns: 0x40000000 is the requested speed 2.0, and 2 / 4
    // gives the throttle of a half. The comparison is exact, down to the double blanks and the
    // blank before the line end.
    const std::vector<std::string> expected = {
        "SetThrottle 2: Mover < " + z + z + half + "> \n",
        "SetThrottle 1:  Mover 0x40000000 < " + one + z + z + "> < " + half + z + z + "> \n",
        "Mover  Forward  < " + z + z + one + ">  Throttle  < " + half + z + z + "> \n",
        "Mover  DirectionSel  " + one + "\n",
        "Mover  Mode  0x00000001  Focus  < " + one + z + z + "> \n",
    };
    EXPECT_EQ(trace.lines, expected);
}

TEST(CoLocomotion, IsAbstractWithItsAttributesInOrder) {
    EXPECT_TRUE(CoLocomotion::StaticType().IsAbstract());
    const AttributeList& list = CoLocomotion::GetAttributeList();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.Count(); ++i)
        names.push_back(list[i]->CStr());
    const std::vector<std::string> own(names.end() - 4, names.end());
    EXPECT_EQ(own, std::vector<std::string>({"MaxAngularVelocity", "DecelerationMultiplier",
                                             "CurveDecelerationMultiplier", "SpeedScaler"}));
    EXPECT_TRUE(list[list.Count() - 1]->IsReadOnly());
}

TEST(CoLocomotion, TheSpeedScalerIsTheClampedSumOfItsModifiers) {
    SpeedLocomotion locomotion;
    EXPECT_EQ(locomotion.GetSpeedScaler(), 1.0f);
    EXPECT_EQ(locomotion.GetTurnRate(), 750.0f);
    // Twice +1 from 1.0: the sum 3, the scaler 1.5; then -1 leaves 2 and 1.5.
    ASSERT_TRUE(locomotion.SpeedModifiers().Add(1.0f));
    ASSERT_TRUE(locomotion.SpeedModifiers().Add(1.0f));
    EXPECT_EQ(locomotion.SpeedModifiers().sum, 3.0f);
    EXPECT_EQ(locomotion.GetSpeedScaler(), 1.5f);
    ASSERT_TRUE(locomotion.SpeedModifiers().Remove(1.0f));
    // The sum is kept unclamped. Had it been cut to 1.5, removing 1 would leave 0.5; instead it
    // falls from 3 to 2 and the scaler stays at its upper limit.
    EXPECT_EQ(locomotion.GetSpeedScaler(), 1.5f);
    ASSERT_TRUE(locomotion.SpeedModifiers().Add(-2.0f));
    // The sum is now 0, and the scaler stops at its lower limit.
    EXPECT_EQ(locomotion.GetSpeedScaler(), 0.25f);
}

TEST_F(CoLocomotionTest, DestroyLocomotionTakesTheComponentOnce) {
    EXPECT_TRUE(DestroyLocomotion(*mover));
    // The component can no longer be found even before the pending destroys run, so the second
    // call has nothing to take.
    EXPECT_EQ(CoLocomotion::Of(mover), nullptr);
    EXPECT_FALSE(DestroyLocomotion(*mover));
    ProcessPendingDestroys();
}

}  // namespace
}  // namespace Yx
