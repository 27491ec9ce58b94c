// The combat reservation: slot layouts, validity, reserving and assigning,
// reassignment and review, regions, active slots and the slot rays.
#include "game/ai/co_combat_reservation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/ai/combat_reservation_messages.h"
#include "game/ai/test_reservation_fixture.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/entity/sync_state.h"
#include "physics/world/raycast_queue.h"
#include "support/script_names.h"

namespace Yx {
namespace {

using test::ReservationFixture;
using test::TraceLines;

TEST(ScriptNamesOfOwner, GameAIRegistersEveryNameNotPending) { test::ExpectScriptNamesOfOwner("game/ai"); }

// Slots facing each axis direction: -z, +z, -x, +x.
std::vector<int> FacingCounts(const CoCombatReservation& reservation) {
    // The index order is -z, +z, -x, +x. The z component is tested first, so a normal such as
    // (0.7, 0, 0.7) counts as +z, and one with neither component beyond 0.5 adds to no count.
    std::vector<int> counts(4, 0);
    for (const CoCombatReservation::Slot& slot : reservation.Slots()) {
        if (slot.normal.z < -0.5f)
            ++counts[0];
        else if (slot.normal.z > 0.5f)
            ++counts[1];
        else if (slot.normal.x < -0.5f)
            ++counts[2];
        else if (slot.normal.x > 0.5f)
            ++counts[3];
    }
    return counts;
}

// The usual flow is to build a target with MakeTarget or MakeCircle, run TickUntilValid so that
// the slots get their radii, then call Reserve and after it AssignSlot. Reserve gives the attacker
// a record and AssignSlot ties that record to a slot. The tie is kept on both sides:
// Records()[i].slot holds a slot index, Slots()[s].reservation holds a record index, and -1 stands
// for none.
class CombatReservation : public ReservationFixture {};

// The sizes depend on one another: slots come from the pattern, records from the slots and
// allowedReservations, active reservations from the records. An allowance of 0 gives one record
// per slot, otherwise the smaller number wins, so 10 allowed on 5 slots gives 5 records and 3
// allowed gives 3.
TEST_F(CombatReservation, BuildSlotsLaysEachPatternOutAndSizesTheRecords) {
    struct Case {
        const char* name;
        ReservationSlotPatterns pattern;
        uint32_t slots;
        Box3 box;
        uint32_t allowed;
        uint32_t active;
        uint32_t wantSlots;
        std::vector<int> facing;  // empty: not checked
        uint32_t wantRecords;
        uint32_t wantActive;
    };
    // With a perimeter of 12, five slots share out as 5 * 4 / 12 = 1.67 for a long side and 5 * 2
    // / 12 = 0.83 for a short one. The expected 2 and 1 are these figures rounded, which is how a
    // request for 5 ends up as 6 slots.
    const Box3 longBox(vec3(-2, 0, -1), vec3(2, 1, 1));
    const Box3 square(vec3(-1, 0, -1), vec3(1, 1, 1));
    // A default Box3 offers no sides to spread slots along, so the last row still gets its 4
    // slots, but from the circle layout.
    const Case cases[] = {
        {"rectangle 5 on a 4x2 box", kRSP_Rectangle, 5, longBox, 0, 0, 6, {2, 2, 1, 1}, 6, 6},
        {"rectangle 8 on a square", kRSP_Rectangle, 8, square, 0, 0, 8, {2, 2, 2, 2}, 8, 8},
        {"allowed 10 with 5 slots", kRSP_Circle, 5, Box3(), 10, 0, 5, {}, 5, 5},
        {"allowed 3, active 0", kRSP_Circle, 5, Box3(), 3, 0, 5, {}, 3, 3},
        {"active beyond the records", kRSP_Circle, 5, Box3(), 3, 9, 5, {}, 3, 3},
        {"no slots", kRSP_Circle, 0, Box3(), 0, 0, 0, {}, 0, 0},
        {"a flat rectangle becomes a circle", kRSP_Rectangle, 4, Box3(), 0, 0, 4, {}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoCombatReservation* r = MakeTarget(
            [&](CoCombatReservation& reservation) {
                // The fields are set inside the callback because the slots and records are already
                // laid out from them when MakeTarget returns.
                reservation.slotPattern = c.pattern;
                reservation.numSlots = c.slots;
                reservation.allowedReservations = c.allowed;
                reservation.activeReservations = c.active;
            },
            1.5f, vec3(), c.box);
        EXPECT_EQ(r->Slots().Count(), c.wantSlots);
        EXPECT_EQ(r->Records().Count(), c.wantRecords);
        // The resolved number is written back to the field that configured it: 0 turns into the
        // record count, and 9 is cut to the 3 records there are.
        EXPECT_EQ(r->activeReservations, c.wantActive);
        if (!c.facing.empty()) {
            EXPECT_EQ(FacingCounts(*r), c.facing);
        }
        // The world is shared by the rows, so the target goes before the next row builds its own
        // at the same place.
        r->GetEntity()->Destroy();
    }
}

TEST_F(CombatReservation, TheRectangleSpacesItsSlotsAlongEachSide) {
    // The slot order follows the sides: 0 and 1 lie on z = -1, 2 and 3 on z = 1, 4 on x = -2 and 5
    // on x = 2. The checks below pick their indices by that order.
    CoCombatReservation* r = MakeTarget(
        [](CoCombatReservation& reservation) {
            reservation.slotPattern = kRSP_Rectangle;
            reservation.numSlots = 5;
        },
        1.0f, vec3(), Box3(vec3(-2, 0, -1), vec3(2, 1, 1)));
    ASSERT_EQ(r->Slots().Count(), 6u);
    // u = 4, v = 2: two slots a third apart on each long side, one in the
    // middle of each short side.
    EXPECT_FLOAT_EQ(r->Slots()[0].position.x, -2.0f + 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(r->Slots()[0].position.z, -1.0f);
    EXPECT_FLOAT_EQ(r->Slots()[3].position.z, 1.0f);
    EXPECT_FLOAT_EQ(r->Slots()[4].position.x, -2.0f);
    // A single slot on a side of length 2 sits at -1 + 2 / 2 = 0, by the same even spacing that
    // puts two slots at thirds of the long side.
    EXPECT_FLOAT_EQ(r->Slots()[4].position.z, 0.0f);
    EXPECT_FLOAT_EQ(r->Slots()[5].position.x, 2.0f);
}

TEST_F(CombatReservation, CirclesScaleByTheMeleeRadiusOrThePhysicsRadiusAndPointsTakeTheirNormals) {
    CoCombatReservation* melee = MakeCircle(4);
    // Four slots are 90 degrees apart, starting on +x and turning towards +z. With a radius of 2
    // that gives (2, 0), (0, 2), (-2, 0) and (0, -2), the layout many of the later tests rely on.
    EXPECT_NEAR(melee->Slots()[1].position.z, 2.0f, 1e-5f);
    EXPECT_NEAR(melee->Slots()[1].normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(melee->Slots()[2].position.x, -2.0f, 1e-5f);
    // No melee circle radius is set here, so the physics radius of 3 passed to MakeTarget sets the
    // size of the circle.
    CoCombatReservation* body = MakeTarget([](CoCombatReservation& r) { r.numSlots = 4; }, 3.0f);
    EXPECT_NEAR(body->Slots()[0].position.x, 3.0f, 1e-5f);

    CoCombatReservation* points = MakeTarget([](CoCombatReservation& r) {
        r.slotPattern = kRSP_Points;
        r.slotPoints = {vec3(3, 0, 4), vec3(0, 0, 2), vec3(-1, 0, 0)};
        r.slotNormals = {vec3(1, 0, 0), vec3(0, 0, -1)};
    });
    // For the points pattern the slot count is overwritten with the number of points, whatever
    // numSlots held before.
    ASSERT_EQ(points->numSlots, 3u);
    // There are two normals for three points, so slot 2 takes normal 2 % 2 = 0.
    EXPECT_EQ(points->Slots()[2].normal, vec3(1, 0, 0));  // normals repeat
    CoCombatReservation* bare = MakeTarget([](CoCombatReservation& r) {
        r.slotPattern = kRSP_Points;
        r.slotPoints = {vec3(3, 0, 4), vec3(0, 0, 0)};
    });
    // Without normals, the direction from the origin to the point is used: (3, 0, 4) has length 5,
    // so x is 3 / 5 = 0.6.
    EXPECT_NEAR(bare->Slots()[0].normal.x, 0.6f, 1e-6f);
    // A point at the origin has no direction. Its normal stays zero, where a division by the
    // length would give NaN.
    EXPECT_EQ(bare->Slots()[1].normal, vec3(0, 0, 0));  // too short to scale
}

// The mission's defense markers read a target's slots through the AI's
// gameplay seam: their world points in order; none without a reservation.
TEST_F(CombatReservation, TheMissionReadsTheSlotsWorldPoints) {
    // The target stands away from the origin so that local and world positions differ: slot 0 is
    // at x = 2 locally and at x = 12 in the world.
    const vec3 at(10.0f, 0.0f, 5.0f);
    CoCombatReservation* circle = MakeTarget(
        [](CoCombatReservation& r) {
            r.numSlots = 4;
            r.meleeSlotCircleRadius = 2.0f;
        },
        1.0f, at);
    Array<vec3> points;
    ASSERT_TRUE(GetMissionGameplaySeams().GetReservationSlots(*circle->GetEntity(), points));
    ASSERT_EQ(points.Count(), 4u);
    // Adding the two positions is enough because the target is moved but not turned.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i].x, at.x + circle->Slots()[i].position.x, 1e-5f) << i;
        EXPECT_NEAR(points[i].z, at.z + circle->Slots()[i].position.z, 1e-5f) << i;
    }
    Entity* bare = Entity::Create(Name::Intern("Bare"), world.get(), &domain);
    Array<vec3> none;
    // The return value tells a missing reservation apart from a target that has one, and the
    // caller's array gains no points.
    EXPECT_FALSE(GetMissionGameplaySeams().GetReservationSlots(*bare, none));
    EXPECT_TRUE(none.IsEmpty());
}

// A slot needs two results before it can be used: the static radius from the navigation checks and
// the dynamic radius from the ray batch. Both start at -1, and they arrive on different ticks.
TEST_F(CombatReservation, NothingCanBeReservedBeforeTheFirstCheckAndBatch) {
    CoCombatReservation* r = MakeTarget([](CoCombatReservation& reservation) { reservation.numSlots = 4; });
    Entity* attacker = MakeAttacker("A", vec3(5, 0, 0));
    for (const CoCombatReservation::Slot& slot : r->Slots()) {
        EXPECT_EQ(slot.staticRadius, -1.0f);
        EXPECT_EQ(slot.dynamicRadius, -1.0f);
    }
    EXPECT_FALSE(r->Reserve(attacker));
    world->TickPasses();  // the static checks
    // 8 is the largest radius a slot gets, so it means that nothing was found in the way outward.
    EXPECT_EQ(r->Slots()[0].staticRadius, 8.0f);
    // The static radius alone does not open the slot, since the dynamic one is still waiting for
    // its rays.
    EXPECT_FALSE(r->CanReserve(attacker, 0.5f));
    TickUntilValid(*r);
    EXPECT_EQ(r->Slots()[0].dynamicRadius, 8.0f);
    EXPECT_TRUE(r->Reserve(attacker));
    EXPECT_TRUE(r->HasReservation(attacker));
}

TEST_F(CombatReservation, StaticRadiiComeFromThePointAndTheClearanceOutward) {
    // Slot 0 stands on a blocked disk; beyond 3 units out along +x there is
    // no clearance.
    navigation.Block(vec3(-2, 0, 0), 0.5f);
    // Slot 2 is at (-2, 0, 0), inside the blocked disk. The clearance ends beyond x = 3, which
    // lies on the way out from slot 0 at x = 2. Slots 1 and 3 run along z and meet neither
    // obstacle.
    navigation.clearance = [](const vec3& p) { return p.x > 3.0f ? 0.0f : 100.0f; };
    CoCombatReservation* r = MakeCircle(4);
    world->TickPasses();
    EXPECT_EQ(r->Slots()[0].staticRadius, 1.0f);  // 2 + 1 is the last point with room
    EXPECT_EQ(r->Slots()[1].staticRadius, 8.0f);
    // The blocked point itself fails, so no distance outward is accepted and the radius stays at
    // its starting value of -1.
    EXPECT_EQ(r->Slots()[2].staticRadius, -1.0f);
    TickUntilValid(*r, 20);
    EXPECT_FALSE(r->IsSlotValid(2));
    // A radius beyond 8 needs 8 only: slot 1 fits, slot 0 (radius 1) does not.
    Entity* big = MakeAttacker("Big", vec3(0, 0, 9), 9.0f);
    // The required radius is the smaller of 9 and 8. Slots 1 and 3 both offer 8, and the attacker
    // at z = 9 is nearer to slot 1 at z = 2.
    ASSERT_TRUE(r->Reserve(big));
    ASSERT_TRUE(r->AssignSlot(big));
    EXPECT_EQ(r->Records()[0].slot, 1);
}

TEST_F(CombatReservation, NeighboursByRadiusKeepLargeAttackersApart) {
    struct Case {
        float radius;
        bool canReserve;  // with slot 0 of 6 reserved and slot 3 unfit
        int32_t slot;     // where it goes when nothing else fits
    };
    // Slots of 6 on a circle; slot 3 has no room. A small attacker goes to
    // the free slot nearest it; radius 1 avoids slots 1 and 5; radius 4
    // avoids 1, 2, 4 and 5, so nothing is left without a penalty.
    const Case cases[] = {{0.5f, true, 1}, {2.0f, true, 2}, {4.0f, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        navigation.clearance = [](const vec3& p) { return p.x < -2.0f && std::fabs(p.z) < 0.5f ? 0.0f : 100.0f; };
        CoCombatReservation* r = MakeCircle(6);
        TickUntilValid(*r, 20);
        Entity* first = Seat(*r, "First", vec3(3, 0, 0));
        ASSERT_NE(first, nullptr);
        // The expected slots in the table count as neighbours of slot 0, so the first attacker has
        // to be there before the second is tried.
        ASSERT_EQ(r->Records()[0].slot, 0);
        Entity* second = MakeAttacker("Second", vec3(2, 0, 3), c.radius);
        EXPECT_EQ(r->CanReserve(second, c.radius), c.canReserve);
        // Reserving goes through CanReserve; the assignment itself still
        // finds a slot, with the penalty, when nothing better fits.
        r->activeReservations = 6;
        if (!c.canReserve) {
            // Reserve applies the same neighbour rule as CanReserve with the attacker's own
            // radius, so the two answers have to agree.
            EXPECT_FALSE(r->Reserve(second));
        } else {
            ASSERT_TRUE(r->Reserve(second));
            ASSERT_TRUE(r->AssignSlot(second));
            EXPECT_EQ(r->Records()[1].slot, c.slot);
        }
        // All three entities go, so that the next row starts with no slot held and with its own
        // static checks.
        first->Destroy();
        second->Destroy();
        r->GetEntity()->Destroy();
    }
}

TEST_F(CombatReservation, ThePenaltyStillPlacesALargeAttackerWhenNothingElseFits) {
    CoCombatReservation* r = MakeCircle(4);
    TickUntilValid(*r);
    Entity* first = Seat(*r, "First", vec3(3, 0, 0));
    ASSERT_NE(first, nullptr);
    Entity* big = MakeAttacker("Big", vec3(-3, 0, 0), 5.0f);
    EXPECT_FALSE(r->CanReserve(big, 5.0f));  // every free slot neighbours slot 0
    // With no neighbours required, the refused attacker can get its record. The requirement is put
    // back before AssignSlot, so the slot choice runs under the penalty although the reservation
    // did not.
    r->forceNeighborsRequired = 0;
    ASSERT_TRUE(r->Reserve(big));
    r->forceNeighborsRequired = 0xFFFFFFFFu;
    ASSERT_TRUE(r->AssignSlot(big));
    // With the same penalty on slots 1, 2 and 3, distance decides: from (-3, 0, 0), slot 2 at (-2,
    // 0, 0) is 1 away and the others are farther.
    EXPECT_EQ(r->Records()[1].slot, 2);  // the nearest, penalised like the others
}

// IsAtSlot measures the distance to a segment running outward from the slot, while IsInSlotCone
// compares the direction from the slot to the attacker with the slot's normal. The two are
// independent, and the rows include cases where just one of them holds.
TEST_F(CombatReservation, IsAtSlotAndTheConeAtTheirLimits) {
    CoCombatReservation* r = MakeCircle(4);
    TickUntilValid(*r);
    Entity* a = Seat(*r, "A", vec3(3, 0, 0));
    ASSERT_NE(a, nullptr);
    // The segment runs from (2, 0) to (2 + reach, 0); the tolerance is 0.4.
    struct Case {
        vec3 at;
        float reach;
        bool atSlot;
        bool inCone;
    };
    // With a reach of 2 the segment ends at x = 4. Hence x = 4.39 and x = 1.61 are both 0.39
    // beyond an end and inside the tolerance. The cone is measured from (2, 0), so (3, 1) is 1 out
    // and 1 aside, exactly 45 degrees.
    const Case cases[] = {
        {vec3(3.0f, 0, 0.4f), 2.0f, true, true},     // beside the segment, at the tolerance
        {vec3(3.0f, 0, 0.41f), 2.0f, false, true},   // just beyond
        {vec3(4.39f, 0, 0), 2.0f, true, true},       // beyond the far end, within the tolerance
        {vec3(1.61f, 0, 0), 2.0f, true, false},      // behind the near end, facing inward
        {vec3(3.0f, 0, 1.0f), 2.0f, false, true},    // 45 degrees off the normal
        {vec3(3.0f, 0, 1.01f), 2.0f, false, false},  // just past the cone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.z);
        // Moving the attacker does not change its record. It keeps slot 0 for all rows, and the
        // answers depend on its position alone.
        MoveTo(a, c.at);
        EXPECT_EQ(r->IsAtSlot(a, c.reach), c.atSlot);
        EXPECT_EQ(r->IsInSlotCone(a), c.inCone);
    }
}

TEST_F(CombatReservation, AFlaggedAttackerSwapsWithAFartherHolderAndBothHearOfIt) {
    CoCombatReservation* r = MakeCircle(2);
    TickUntilValid(*r);
    Entity* a = MakeAttacker("A", vec3(3, 0, 0));
    Entity* b = MakeAttacker("B", vec3(2.5f, 0, 0));
    ASSERT_TRUE(r->Reserve(a) && r->AssignSlot(a));  // slot 0 (2, 0)
    // B is nearer to slot 0 as well, but A holds it, so B has to take the far one.
    ASSERT_TRUE(r->Reserve(b) && r->AssignSlot(b));  // slot 1 (-2, 0)
    ASSERT_EQ(r->Records()[1].slot, 1);
    // A stands next to slot 1 now, B far from it.
    MoveTo(a, vec3(-3, 0, 0));
    // A is now 1 from slot 1 and 5 from its own slot 0, while B is 7 from slot 1. Since A is the
    // closer of the two to the slot it wants, the holder has to give way.
    MoveTo(b, vec3(5, 0, 0));
    test::ServiceCalls().clear();
    // The request just flags A's record. The slots change when ReassignSlots runs, which in this
    // test is called directly.
    r->RequestReassignment(a);
    r->ReassignSlots();
    EXPECT_EQ(r->Records()[0].slot, 1);
    EXPECT_EQ(r->Records()[1].slot, 0);
    // A swap has to update both directions of the tie. If the slots kept their old record indices,
    // a later release would free the wrong slot.
    EXPECT_EQ(r->Slots()[0].reservation, 1);
    EXPECT_EQ(r->Slots()[1].reservation, 0);
    EXPECT_EQ(test::ServiceCalls(),
              (std::vector<std::string>{"Message NewCombatSlotMessage A", "Message NewCombatSlotMessage B"}));
    EXPECT_FALSE(r->IsReassignmentPending());

    // Both held by closer attackers: A keeps its slot, nobody hears.
    MoveTo(a, vec3(9, 0, 0));
    // A would gain by moving, being 7 from slot 0 and 11 from its own slot 1. B stands exactly on
    // slot 0, so the holder is closer and keeps it.
    MoveTo(b, vec3(2, 0, 0));
    test::ServiceCalls().clear();
    r->RequestReassignment(a);
    r->ReassignSlots();
    EXPECT_EQ(r->Records()[0].slot, 1);
    EXPECT_TRUE(test::ServiceCalls().empty());
    // The flag is used up even though nothing moved, so a refused request is not tried again until
    // it is made anew.
    EXPECT_FALSE(r->Records()[0].reassign);
}

TEST_F(CombatReservation, ASlotWhoseHolderVanishedCountsAsFreeInAReassignment) {
    CoCombatReservation* r = MakeCircle(2);
    TickUntilValid(*r);
    Entity* a = MakeAttacker("A", vec3(3, 0, 0));
    Entity* b = MakeAttacker("B", vec3(-3, 0, 0));
    ASSERT_TRUE(r->Reserve(a) && r->AssignSlot(a));
    ASSERT_TRUE(r->Reserve(b) && r->AssignSlot(b));
    b->Destroy();
    // Destroy alone leaves the entity on the world's list. Processing the list here makes B really
    // gone before the reassignment looks at its record.
    world->ProcessDestroyList();
    // The vanished holder keeps its slot until reused.
    EXPECT_EQ(r->Slots()[1].reservation, 1);
    MoveTo(a, vec3(-9, 0, 0));
    test::ServiceCalls().clear();
    r->RequestReassignment(a);
    r->ReassignSlots();
    // From x = -9 the attacker is 7 from slot 1 and 11 from slot 0. It takes over slot 1 without
    // an exchange: the vanished holder's record ends with no slot, slot 0 becomes free, and just A
    // is told.
    EXPECT_EQ(r->Records()[0].slot, 1);
    EXPECT_EQ(r->Records()[1].slot, -1);
    EXPECT_EQ(r->Slots()[0].reservation, -1);
    EXPECT_EQ(test::ServiceCalls(), (std::vector<std::string>{"Message NewCombatSlotMessage A"}));
}

TEST_F(CombatReservation, TheReviewRevokesUnfittingAndSurplusReservationsWithOneSharedMessage) {
    bool narrow = false;
    // The flag is captured by reference, so switching it later changes what the next static checks
    // see. Of the four slots, slot 1 at z = 2 is the one beyond z = 1.
    navigation.clearance = [&](const vec3& p) { return narrow && p.z > 1.0f ? 0.0f : 100.0f; };
    CoCombatReservation* r = MakeCircle(4);
    TickUntilValid(*r);
    Entity* a = MakeAttacker("A", vec3(0, 0, 3));
    Entity* b = MakeAttacker("B", vec3(0, 0, -3));
    Entity* c = MakeAttacker("C", vec3(9, 0, 0));
    ASSERT_TRUE(r->Reserve(a) && r->AssignSlot(a));  // slot 1 (0, 2)
    ASSERT_TRUE(r->Reserve(b) && r->AssignSlot(b));  // slot 3 (0, -2)
    // C holds a record without a slot. Its claim rests on some free slot still fitting it, which
    // is the second ground for revoking tested here.
    ASSERT_TRUE(r->Reserve(c));                      // no slot yet
    ASSERT_EQ(r->Records()[0].slot, 1);
    // Slot 1 stops fitting anything and slots 0 and 2 lose their room: A is
    // revoked for its slot, C for lack of a free fitting slot.
    narrow = true;
    navigation.Block(vec3(2, 0, 0), 0.2f);
    navigation.Block(vec3(-2, 0, 0), 0.2f);
    // Both recorders are emptied after the setup, so that what they hold below comes from the
    // review alone.
    test::ServiceCalls().clear();
    test::TestAIController::Heard().clear();
    world->TickPasses();  // not due yet
    for (uint32_t i = 0; i < 31; ++i)
        world->TickPasses();
    EXPECT_FALSE(r->HasReservation(a));
    // B survives because slot 3 at z = -2 is touched neither by the lost clearance nor by the two
    // blocked disks.
    EXPECT_TRUE(r->HasReservation(b));
    EXPECT_FALSE(r->HasReservation(c));
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"Message CombatReservationRevokedMessage"}),
              (std::vector<std::string>{"Message CombatReservationRevokedMessage A",
                                        "Message CombatReservationRevokedMessage C"}));
    ASSERT_EQ(test::TestAIController::Heard().size(), 2u);
    // The two entries are equal because both attackers were sent the same message object, not a
    // copy for each.
    EXPECT_EQ(test::TestAIController::Heard()[0], test::TestAIController::Heard()[1]);
}

TEST_F(CombatReservation, ARegionChangeRevokesAttackersOfAnotherRegionAndTellsTheTarget) {
    CoCombatReservation* r = MakeTarget([](CoCombatReservation& reservation) { reservation.numSlots = 4; });
    TickUntilValid(*r);
    Entity* plain = MakeAttacker("Plain", vec3(3, 0, 0));
    Entity* other = MakeAttacker("Other", vec3(-3, 0, 0));
    // This attacker carries a reservation component of its own, and with it a region mask, which
    // is still 0. That is what makes it subject to the region rule.
    auto* own = new CoCombatReservation();
    ASSERT_TRUE(other->AddComponent(own));
    ASSERT_TRUE(r->Reserve(plain));
    ASSERT_TRUE(r->Reserve(other));
    test::ServiceCalls().clear();
    r->SetRegionMask(1);
    // Setting the mask just marks the change. The revoking happens in the following tick, which
    // also clears the mark.
    world->TickPasses();
    EXPECT_TRUE(r->HasReservation(plain));  // no reservation of its own: never restricted
    EXPECT_FALSE(r->HasReservation(other));
    EXPECT_FALSE(r->IsRegionChanged());
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"Message"}),
              (std::vector<std::string>{"Message CombatReservationRevokedMessage Other"}));
    EXPECT_FALSE(r->CanReserve(other, 0.5f));
    // The masks 1 and 0 share no bit, so the attacker is refused. Once its own mask is 1 as well,
    // the same call succeeds.
    own->SetRegionMask(1);
    EXPECT_TRUE(r->CanReserve(other, 0.5f));
}

TEST_F(CombatReservation, TheDrawsOfTheCountdownsActiveSlotsAndShuffleFollowTheGenerator) {
    // This generator starts from the fixture's seed and repeats the component's draws in the same
    // order: active slot countdown, ray countdown, then the active slots. An added, dropped or
    // reordered draw shifts the values after it and fails the comparison.
    RandomGenerator predicted(seed);
    CoCombatReservation* r = MakeTarget([](CoCombatReservation& reservation) {
        reservation.numSlots = 6;
        reservation.SetActiveSlots(2);
        reservation.activeSlotUpdatePeriod = 5;
    });
    EXPECT_EQ(r->ActiveSlotCountdown(), int32_t(predicted.Next() % 5u));
    EXPECT_EQ(r->RayPeriod(), 13);
    EXPECT_EQ(r->RayCountdown(), int32_t(predicted.Next() % 13u));
    std::vector<int32_t> pool = {0, 1, 2, 3, 4, 5};
    std::vector<int32_t> active;
    // The draw is without replacement: the last entry fills the gap. Drawing index 1 from {0, 1,
    // 2, 3, 4, 5} takes slot 1 and leaves {0, 5, 2, 3, 4}, so the order of the pool matters for
    // the next draw.
    for (int k = 0; k < 2; ++k) {
        const uint32_t j = predicted.Next() % uint32_t(pool.size());
        active.push_back(pool[j]);
        pool[j] = pool.back();
        pool.pop_back();
    }
    ASSERT_EQ(std::vector<int32_t>(r->ActiveSlotList().begin(), r->ActiveSlotList().end()), active);

    // Reserve the four other slots, then shuffle: each pass draws a then b.
    TickUntilValid(*r);
    std::vector<int32_t> candidates;
    for (int32_t slot = 0; slot < 6; ++slot)
        if (std::find(active.begin(), active.end(), slot) == active.end())
            candidates.push_back(slot);
    const char* names[] = {"A", "B", "C", "D"};
    // The copy is taken after the ticks, which may have drawn, and before the attackers are
    // seated. The comparison therefore also requires that reserving and assigning draw nothing.
    RandomGenerator mirror = world->Random();
    for (int i = 0; i < 4; ++i) {
        const CoCombatReservation::Slot& slot = r->Slots()[uint32_t(candidates[size_t(i)])];
        // At 1.5 times the slot's position the attacker is nearest to that very slot, and its
        // small radius of 0.1 keeps it from ruling out neighbouring slots.
        Entity* attacker = MakeAttacker(names[i], slot.position * 1.5f, 0.1f);
        ASSERT_TRUE(r->Reserve(attacker) && r->AssignSlot(attacker));
    }
    // A replaced slot does not return to the candidates. With active {1, 4} and candidates {0, 2,
    // 3, 5}, drawing a = 0 and b = 2 gives active {3, 4} and candidates {0, 2, 5}.
    for (size_t pass = 0; pass < active.size(); ++pass) {
        const uint32_t a = mirror.Next() % uint32_t(active.size());
        const uint32_t b = mirror.Next() % uint32_t(candidates.size());
        active[a] = candidates[b];
        candidates[b] = candidates.back();
        candidates.pop_back();
    }
    r->ShuffleActiveSlots();
    EXPECT_EQ(std::vector<int32_t>(r->ActiveSlotList().begin(), r->ActiveSlotList().end()), active);
}

TEST_F(CombatReservation, ActiveSlotsZeroMakesEverySlotActiveAndTheShuffleDrawsNothing) {
    CoCombatReservation* r = MakeTarget([](CoCombatReservation& reservation) { reservation.numSlots = 3; });
    EXPECT_EQ(r->ActiveSlotList().Count(), 3u);
    // The generator's index moves with its draws, so an equal index shows that none was made. A
    // needless draw here would shift the random values of whatever draws next in the world.
    const uint32_t before = world->Random().GetIndex();
    r->ShuffleActiveSlots();
    EXPECT_EQ(world->Random().GetIndex(), before);
    r->SetActiveSlots(9);  // beyond the slots: all of them
    EXPECT_EQ(r->ActiveSlotList().Count(), 3u);
}

TEST_F(CombatReservation, DegenerateCountsAreSafe) {
    CoCombatReservation* none = MakeTarget([](CoCombatReservation& reservation) {
        reservation.numSlots = 0;
        // The first countdown is drawn modulo the period, so a period of 0 must not reach that
        // division as it is.
        reservation.activeSlotUpdatePeriod = 0;
        reservation.SetActiveSlots(2);
    });
    for (int i = 0; i < 3; ++i)
        world->TickPasses();
    EXPECT_EQ(none->ActiveSlotCountdown(), 1);  // restarts at 1
    Entity* a = MakeAttacker("A", vec3(3, 0, 0));
    EXPECT_FALSE(none->Reserve(a));
    EXPECT_TRUE(none->ActiveSlotList().IsEmpty());
    // A refused size builds nothing.
    CoCombatReservation* huge = MakeTarget([](CoCombatReservation& reservation) { reservation.numSlots = 1u << 30; });
    // The request is dropped as a whole, not cut to some limit, so slots and records both stay
    // empty.
    EXPECT_EQ(huge->Slots().Count(), 0u);
    EXPECT_EQ(huge->Records().Count(), 0u);
}

TEST_F(CombatReservation, TheNearestSlotPositionKeepsToNavigableAndGroundedPoints) {
    TraceLines trace;
    CoCombatReservation* r = MakeCircle(2);  // slots at (2, 0, 0) and (-2, 0, 0)
    TickUntilValid(*r);
    Entity* a = MakeAttacker("A", vec3(5, 0, 0));
    vec3 found;
    // The point returned is not the slot itself. It lies the attacker's radius farther along the
    // normal: 2 + 1 = 3.
    ASSERT_TRUE(r->FindNearestSlotPositionFor(a, 1.0f, found));
    EXPECT_EQ(found, vec3(3, 0, 0));  // at the radius out from slot 0
    // Slot 0's point is not navigable: slot 1's, farther, is taken.
    navigation.Block(vec3(3, 0, 0), 0.1f);
    ASSERT_TRUE(r->FindNearestSlotPositionFor(a, 1.0f, found));
    EXPECT_NEAR(found.x, -3.0f, 1e-5f);
    EXPECT_NEAR(found.z, 0.0f, 1e-5f);
    // The ground under the points lies 2 below the target: grounded, and
    // refused once ValidSlotYDiff is below that.
    physics.hasGround = true;
    physics.groundHeight = -2.0f;
    // The height difference is 2, from the ground at -2 to the target at 0. That is within 3 and
    // accepted, and it is beyond 1.5 and refused below.
    r->validSlotYDiff = 3.0f;
    ASSERT_TRUE(r->FindNearestSlotPositionFor(a, 1.0f, found));
    EXPECT_NEAR(found.x, -3.0f, 1e-5f);
    // The height of the result is taken from the ground, not from the slot or the target.
    EXPECT_EQ(found.y, -2.0f);
    r->validSlotYDiff = 1.5f;
    EXPECT_FALSE(r->FindNearestSlotPositionFor(a, 1.0f, found));
    EXPECT_EQ(trace.With("Found").back(), "Found no slot \n");
    // Floats are traced as their bit patterns: 0x40A00000 is 5, the attacker's x, and 0x3F800000
    // is 1, the radius.
    EXPECT_EQ(trace.With("FindNearestSlotPositionFor").back(),
              "FindNearestSlotPositionFor (entity position, radius) 0x40A00000 0x00000000 0x00000000 0x3F800000 \n");
    // The failed last search adds no such line, so the latest one still names slot 1 from the
    // search before it.
    EXPECT_EQ(trace.With("Found nearest slot").back(), "Found nearest slot 0x00000001 \n");
}

TEST_F(CombatReservation, SlotRotationTurnsByTheDifferenceOnly) {
    CoCombatReservation* r = MakeCircle(4);
    // Slot 0 starts at (2, 0). With d = 90 degrees, x' = 0 and z' = -2, and the normal turns along
    // with the position.
    r->SetSlotRotation(90.0f);
    // x' = x cos d + z sin d, z' = z cos d - x sin d.
    EXPECT_NEAR(r->Slots()[0].position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(r->Slots()[0].position.z, -2.0f, 1e-5f);
    EXPECT_NEAR(r->Slots()[0].normal.z, -1.0f, 1e-5f);
    // The angle is absolute, so the same value again is a turn by 0. If the full angle were
    // applied on each call, the slot would move on to (-2, 0).
    r->SetSlotRotation(90.0f);
    EXPECT_NEAR(r->Slots()[0].position.z, -2.0f, 1e-5f);
    // From 90 to 180 the turn is 90 degrees more, which takes (0, -2) to (-2, 0).
    r->SetSlotRotation(180.0f);
    EXPECT_NEAR(r->Slots()[0].position.x, -2.0f, 1e-5f);
    // NaN is refused before it touches the stored angle. Once stored, it would spoil each later
    // difference and with it the slot positions.
    r->SetSlotRotation(NAN);
    EXPECT_EQ(r->GetSlotRotation(), 180.0f);
}

TEST_F(CombatReservation, TheSlotRaysAreTracedWithTheirHitsAndNull) {
    TraceLines trace;
    MakeAttacker("Hit", vec3(50, 0, 0));
    CoCombatReservation* r = MakeCircle(2);
    Entity* victim = MakeAttacker("Victim", vec3(60, 0, 0));
    // Slot 0's ray runs from (1, 1, 0) to (9, 2, 0): one hit with the victim,
    // one without an entity.
    physics.batchHits = {{vec3(9, 2, 0), test::ScriptedCombatPhysics::Hit(victim, 0.5f)},
                         {vec3(9, 2, 0), test::ScriptedCombatPhysics::Hit(nullptr, 0.25f)}};
    TickUntilValid(*r);
    const std::vector<std::string> queued = trace.With("Queuing dynamic raycast");
    // Two slots give one ray each. In the bits below, 0x41100000 is 9 and 0x40000000 is 2, so the
    // line reads (1, 1, 0) to (9, 2, 0).
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0],
              "Queuing dynamic raycast for CoCombatReservation: Target < 0x3F800000 0x3F800000 0x00000000 > "
              "< 0x41100000 0x40000000 0x00000000 > \n");
    // The hits were supplied with the victim at 0.5 first and the empty one at 0.25 second. They
    // are traced by rising distance, and a hit without an entity is written as NULL.
    EXPECT_EQ(trace.With("Dynamic valid distance hit: "),
              (std::vector<std::string>{"Dynamic valid distance hit: 0x00000000 NULL 0x3E800000 \n",
                                        "Dynamic valid distance hit: 0x00000001 Victim 0x3F000000 \n"}));
    EXPECT_FALSE(trace.With("Updated dynamic radius: 0x41000000").empty());
    // Neither of the two hits shortens the slot: it still gets the full radius of 8.
    EXPECT_EQ(r->Slots()[0].dynamicRadius, 8.0f);
}

TEST_F(CombatReservation, WithoutTheTraceTheBatchIsLeftOutAndTheStateIsTheSame) {
    const auto run = [&](bool traced) {
        std::unique_ptr<TraceLines> trace = traced ? std::make_unique<TraceLines>() : nullptr;
        // Each run gets a new world with the same seed, so tracing is the one difference between
        // them.
        world = std::make_unique<test::ReservationWorld>();
        world->Random().Seed(seed);
        CoCombatReservation* r = MakeTarget([](CoCombatReservation& reservation) { reservation.numSlots = 5; });
        // A hash is kept for each tick rather than for the last alone, so that a difference which
        // later evens out is still caught.
        std::vector<uint32_t> states;
        for (int tick = 0; tick < 40; ++tick) {
            world->TickPasses();
            SyncStateHash hash;
            r->HashSyncState(hash);
            states.push_back(hash.Value());
        }
        r->GetEntity()->Destroy();
        // The world is released while the trace is still alive, so teardown runs under the same
        // conditions as the ticks.
        world.reset();
        return states;
    };
    EXPECT_EQ(run(true), run(false));
}

class CombatReservationScripts : public test::GameScriptFixtureOn<ReservationFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        // The scripts name their entities by string, so the world is registered before a script
        // runs and unregistered before the base fixture is torn down.
        EntityWorld::Register(world.get());
        reservation = MakeCircle(4);
        reservation->GetEntity()->SetName(Name::Intern("Target"));
        MakeAttacker("Plain", vec3(5, 0, 0))->SetName(Name::Intern("Plain"));
    }
    void TearDown() override {
        EntityWorld::Unregister(world.get());
        GameScriptFixtureOn::TearDown();
    }
    // The component belongs to the Target entity; this is a plain pointer for reading its state
    // after a script has run.
    CoCombatReservation* reservation = nullptr;
};

TEST_F(CombatReservationScripts, SlotRotationTakesFiniteDegreesOnly) {
    EXPECT_EQ(Run("game.SetCombatSlotRotation('Target', 90)"), "");
    EXPECT_NEAR(reservation->Slots()[0].position.z, -2.0f, 1e-5f);
    // In Lua, 0/0 is NaN and 1/0 is infinity. Neither these, nor a missing angle, nor an entity
    // without a reservation raises an error. The calls have no effect, so the rotation stays at
    // 90.
    for (const char* call : {"game.SetCombatSlotRotation('Target', 0/0)", "game.SetCombatSlotRotation('Target', 1/0)",
                             "game.SetCombatSlotRotation('Target')", "game.SetCombatSlotRotation('Plain', 45)"})
        EXPECT_EQ(Run(call), "") << call;
    EXPECT_EQ(reservation->GetSlotRotation(), 90.0f);
    EXPECT_NEAR(reservation->Slots()[0].position.z, -2.0f, 1e-5f);
}

TEST_F(CombatReservationScripts, RegionsFromTheDebugFunctionAndTheQuery) {
    EXPECT_EQ(Run("return game.IsInCombatRegion('Target')"), "false");
    // An entity without a reservation gives no value at all, which differs from the false of one
    // whose mask is 0.
    EXPECT_EQ(Run("return game.IsInCombatRegion('Plain')"), "");
    EXPECT_EQ(Run("return game.IsInCombatRegion(nil)"), "");
    EXPECT_EQ(Run("return game.IsInCombatRegion()"), "");
    Run("debug.SetCombatRegion(6.9, 'Target')");
    // The fraction is dropped, so 6.9 becomes 6, the bits 2 and 4.
    EXPECT_EQ(reservation->GetRegionMask(), 6u);
    EXPECT_TRUE(reservation->IsRegionChanged());
    world->TickPasses();
    // Bits already present: nothing changes and nothing is sent.
    test::ServiceCalls().clear();
    // The function adds bits to the mask: 6 | 2 is still 6, so no change is marked and the next
    // tick has nothing to revoke.
    Run("debug.SetCombatRegion(2, 'Target')");
    EXPECT_FALSE(reservation->IsRegionChanged());
    EXPECT_EQ(Run("return game.IsInCombatRegion('Target')"), "true");
    // Hostile numbers convert saturating: NaN and negatives give no bits.
    Run("debug.SetCombatRegion(0/0, 'Target')");
    Run("debug.SetCombatRegion(-5, 'Target')");
    EXPECT_EQ(reservation->GetRegionMask(), 6u);
    // The mask is emptied first, so that the bits seen afterwards come from the huge number alone,
    // which saturates to all 32 bits.
    reservation->SetRegionMask(0);
    Run("debug.SetCombatRegion(1e300, 'Target')");
    EXPECT_EQ(reservation->GetRegionMask(), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace Yx
