/*
 * Tests how a melee attack chooses between striking, approaching and waiting. The moves on offer
 * are the transitions of the fixture's pose, and the checks name the chosen one by its index
 * there. An action attacks its target directly or through a slot of the target's combat
 * reservation, where the attacker has to be reserved first. The tests tick the activated action or
 * call its choosing methods and child callbacks themselves. Distances run from edge to edge: with
 * two radii of 0.5, centres 2 apart are at distance 1.
 */
#include "game/ai/melee_attack_action.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/anim_resource.h"
#include "animation/rig_rows.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/combat_reservation_messages.h"
#include "game/ai/combo_anim_action.h"
#include "game/ai/combo_data.h"
#include "game/ai/test_ai_world.h"
#include "game/player/co_controller_slave_player.h"
#include "navigation/co_navigation.h"
#include "navigation/movement_actions.h"
#include "physics/components/co_physics_rigid_body.h"
#include "object/entity/message.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

constexpr float kMeleeTick = 1.0f / 30.0f;

// An attacker at the origin facing +z with a melee reach of 1.5 and a
// target of another team 2 units ahead carrying a reservation of four
// slots; combo moves over one combo of a one-second clip.
class MeleeAttackActionTest : public test::AIFixture {
protected:
    void SetUp() override {
        AIFixture::SetUp();
        const RsRef<AnimResource> clip = test::AddRecordRow<AnimResource>([](AnimResource& r) { r.SetDuration(1.0f); });
        combo = test::AddRecordRow<ComboAnim>([&](ComboAnim& c) {
            c.animation = clip;
            c.stopOnContact = false;
        });
        target = ReservedTarget("Target", 1, vec3(0.0f, 0.0f, 2.0f));
        attacker = Unit("Attacker", vec3());
        weapon = Arm(attacker, 0.0f);
        weapon->meleeRange = 1.5f;
    }
    void TearDown() override {
        // An action still in progress is deactivated while its attacker and target exist, so the
        // base teardown comes last. Tests that dropped the action themselves leave null here.
        if (action != nullptr && action->GetStatus() == Action::InProgress)
            action->Deactivate();
        action.reset();
        AIFixture::TearDown();
    }
    // The defaults give an uncharged move without a practical limit of range, from 0 up to the
    // largest float.
    ComboMove Move(std::initializer_list<Directions> directions, float maxRange = FLT_MAX, float minRange = 0.0f,
                   bool charged = false) {
        ComboMove move;
        // All moves play the same combo, so they differ in their conditions alone and are told
        // apart by index.
        move.comboAnimation = combo;
        for (Directions d : directions)
            move.directions.PushBack(d);
        move.maxRange = maxRange;
        move.minRange = minRange;
        move.charged = charged;
        return move;
    }
    MeleeAttackAction& Start(bool forcedDirect, bool reserve = true) {
        // An attack through slots needs the attacker reserved first. Callers pass false where the
        // attack is direct or the attacker already has its reservation.
        if (reserve) {
            EXPECT_TRUE(CoCombatReservation::Of(target)->Reserve(attacker));
        }
        action = std::make_unique<MeleeAttackAction>(target, forcedDirect);
        action->SetOwner(&test::AI(attacker));
        // The action works on the fixture's pose by address, so moves pushed after Start still
        // count.
        action->SetCurrentPose(&pose);
        action->OnActivate();
        // The reference is good until action is reset or Start runs again.
        return *action;
    }
    // Activated by Start: the tick runs OnTick, the children and OnThink.
    Action::Status Tick() { return action->Tick(kMeleeTick); }
    int32_t MoveIndex(const ComboMove* move) const {
        // A pointer difference, so the move must lie in pose.transitions and the array must not
        // have grown since it was chosen; null maps to -1.
        return move == nullptr ? -1 : int32_t(move - pose.transitions.Data());
    }

    RsRef<ComboAnim> combo;
    ComboPose pose;
    Entity* target = nullptr;
    Entity* attacker = nullptr;
    CoWeapon* weapon = nullptr;
    std::unique_ptr<MeleeAttackAction> action;
};

TEST(MeleeAttackActionMath, DirectionClassesAndTheAvatarView) {
    const vec3 forward(0.0f, 0.0f, 1.0f);
    // Height is left out of the classes. The sideways rows have a cosine of 0.2 / 1.02, about
    // 0.196, which is neither ahead nor behind, so the sign of x decides.
    const struct {
        vec3 to;
        Directions expected;
    } classes[] = {
        {vec3(0.0f, 5.0f, 0.0f), kDIRECTION_Forward},  // no ground length
        {vec3(0.5f, 0.0f, 1.0f), kDIRECTION_Forward},  // cosine 0.894
        {vec3(0.0f, 0.0f, -1.0f), kDIRECTION_Backward},
        {vec3(-1.0f, 0.0f, 0.2f), kDIRECTION_Right},  // along -x
        {vec3(1.0f, 0.0f, 0.2f), kDIRECTION_Left},
    };
    for (const auto& c : classes)
        EXPECT_EQ(MeleeAttackAction::DirectionClass(forward, c.to), c.expected) << c.to.x << "," << c.to.z;

    // An eye at 2 high looking along +z: 45 degrees high, 16:9 wide.
    const vec3 eye(0.0f, 2.0f, 0.0f);
    // Half of 45 degrees has a tangent of 0.414, so at depth 10 the view reaches 4.14 up and,
    // times 16/9, 7.36 sideways. An offset of 6.5 lies inside that sideways, while a rise of 6 is
    // too high. At 8.3 the centre is outside, about 0.75 from the slanted side plane, which a
    // radius of 1 bridges.
    const struct {
        vec3 point;
        float radius;
        bool seen;
    } views[] = {
        {vec3(0.0f, 2.0f, 10.0f), 0.5f, true},
        {vec3(0.0f, 2.0f, -3.0f), 0.5f, false},   // behind
        {vec3(0.0f, 2.0f, -0.3f), 0.5f, true},    // behind, but the sphere reaches the eye
        {vec3(6.5f, 2.0f, 10.0f), 0.5f, true},    // inside the wide half-angle only
        {vec3(6.5f, 8.0f, 10.0f), 0.5f, false},   // too high for the narrow one
        {vec3(12.0f, 2.0f, 10.0f), 0.5f, false},  // right of the view
        {vec3(8.3f, 2.0f, 10.0f), 1.0f, true},    // its edge pokes in
    };
    for (const auto& v : views)
        EXPECT_EQ(MeleeAttackAction::IsSphereInView(eye, vec3(0.0f, 0.0f, 1.0f), 45.0f, 16.0f / 9.0f, v.point,
                                                    v.radius),
                  v.seen)
            << v.point.x << "," << v.point.y << "," << v.point.z;
}

TEST_F(MeleeAttackActionTest, AnUnboundRadiusAttacksSmallTargetsDirectlyAndLargeOnesThroughASlot) {
    // The limit is held against the target's radius: 1.5 is within 2 and attacked directly, 2.5 is
    // not and goes through a slot.
    weapon->unboundMeleeRadius = 2.0f;
    const struct {
        float radius;
        bool direct;
    } cases[] = {{1.5f, true}, {2.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        static_cast<CoPhysics*>(target->GetCachedComponent(kEntityCache_Physics))->SetCollisionRadius(c.radius);
        pose.transitions.PushBack(Move({kDIRECTION_Forward}));
        // Reserved for the slot case alone; the direct attack has to work without a reservation
        // and must not take a slot.
        MeleeAttackAction& melee = Start(false, !c.direct);
        Tick();
        EXPECT_EQ(melee.IsDirect(), c.direct);
        EXPECT_EQ(melee.GetStatus(), Action::InProgress);
        EXPECT_EQ(CoCombatReservation::Of(target)->HasSlot(attacker), !c.direct);
        // chase: own 0.5 + reach 1.5 + target radius + 4.
        EXPECT_FLOAT_EQ(melee.ChaseDistance(), 6.0f + c.radius);
        // Ended by hand, so that the next pass starts its own action with none still in progress.
        action->Deactivate();
        action.reset();
    }
}

TEST_F(MeleeAttackActionTest, CountsItsAttacksAndNeverEndsWhileItsComboPlays) {
    pose.transitions.PushBack(Move({kDIRECTION_Forward}));
    // The edge distance of 1 is within the reach of 1.5, so the first tick already starts the
    // combo instead of a path.
    MeleeAttackAction& melee = Start(true);
    ASSERT_EQ(Tick(), Action::InProgress);
    Action* first = melee.FirstLiveChild();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->IsA(ComboAnimAction::StaticType()));
    EXPECT_EQ(melee.Attacks(), -2);  // negative: no limit
    EXPECT_EQ(test::AI(attacker).AutoDieCounter(), 0);

    // Set to 0 from outside: the combo plays on, then the action ends.
    melee.SetAttacks(0);
    EXPECT_EQ(Tick(), Action::InProgress);
    // Ends the one-second combo by hand instead of ticking through it.
    first->Succeed();
    EXPECT_EQ(Tick(), Action::Succeeded);

    // The target lost mid-combo: still in progress until the combo ends.
    MeleeAttackAction& again = Start(true, false);
    ASSERT_EQ(Tick(), Action::InProgress);
    Action* combo = again.FirstLiveChild();
    ASSERT_NE(combo, nullptr);
    CoDamageable::Of(target)->dead = true;
    EXPECT_EQ(Tick(), Action::InProgress);
    combo->Succeed();
    // Losing the target ends the attack as a success, not as a failure.
    EXPECT_EQ(Tick(), Action::Succeeded);
}

TEST_F(MeleeAttackActionTest, TheAttackMoveIsChosenByDirectionRangeAndCharge) {
    // Distance 1 decides the range rows: a maximum of 0.5 falls short of it and a minimum of 1.2
    // lies beyond it, so the second move wins. In the charged row the last move shows that an
    // uncharged one does not take the place back. The final row offers a move for the target's
    // very direction and still expects none.
    const struct {
        const char* name;
        vec3 targetAt;
        std::vector<ComboMove> moves;
        int32_t expected;
    } cases[] = {
        {"the first fitting move", vec3(0.0f, 0.0f, 2.0f),
         {Move({kDIRECTION_Forward}), Move({kDIRECTION_Forward})}, 0},
        {"a charged move replaces an uncharged one", vec3(0.0f, 0.0f, 2.0f),
         {Move({kDIRECTION_Forward}), Move({kDIRECTION_Forward}, FLT_MAX, 0.0f, true), Move({kDIRECTION_Forward})},
         1},
        {"direction", vec3(0.0f, 0.0f, 2.0f), {Move({kDIRECTION_Left}), Move({kDIRECTION_Forward})}, 1},
        // Distance 2 - 0.5 - 0.5 = 1.
        {"out of range", vec3(0.0f, 0.0f, 2.0f), {Move({kDIRECTION_Forward}, 0.5f), Move({kDIRECTION_Forward})}, 1},
        {"within MinRange", vec3(0.0f, 0.0f, 2.0f),
         {Move({kDIRECTION_Forward}, FLT_MAX, 1.2f), Move({kDIRECTION_Forward})}, 1},
        // Not facing the target: no attack at all.
        {"behind", vec3(0.0f, 0.0f, -2.0f), {Move({kDIRECTION_Backward})}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTo(target, c.targetAt);
        pose.transitions.Clear();
        for (const ComboMove& move : c.moves)
            pose.transitions.PushBack(move);
        // Forced direct, so no slot has a say in the choice.
        MeleeAttackAction& melee = Start(true, false);
        EXPECT_EQ(MoveIndex(melee.ChooseAttackMove()), c.expected);
        action->Deactivate();
        action.reset();
    }
}

TEST_F(MeleeAttackActionTest, TheApproachMoveCoversTheDistanceElseReachesFarthest) {
    MoveTo(target, vec3(0.0f, 0.0f, 6.0f));  // distance 5
    // Move 0 goes the wrong way in spite of its range of 9. None of the forward moves covers 5, so
    // the approach takes the longest of them, 3 at index 2.
    pose.transitions.PushBack(Move({kDIRECTION_Left}, 9.0f));
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 2.0f));
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 3.0f));
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 1.0f));
    MeleeAttackAction& melee = Start(true, false);
    EXPECT_EQ(melee.ChooseAttackMove(), nullptr);
    const ComboMove* move = melee.ChooseApproachMove();
    EXPECT_EQ(MoveIndex(move), 2);
    // Out of reach, directly: a path to the target stopping at the move's
    // range beyond both radii.
    ASSERT_TRUE(melee.Approach(*move));
    ASSERT_NE(melee.FirstLiveChild(), nullptr);
    const auto* path = static_cast<const PathToEntityAction*>(melee.FirstLiveChild());
    ASSERT_TRUE(path->IsA(PathToEntityAction::StaticType()));
    EXPECT_EQ(path->target.Peek(), target);
    // These two become moves 4 and 5. Both reach 6, but the first starts at 5.5 and the distance
    // is 5. Pushing can relocate the array, so the earlier move pointer is not used past this
    // point.
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 6.0f, 5.5f));  // MinRange not passed
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 6.0f));
    EXPECT_EQ(MoveIndex(melee.ChooseApproachMove()), 5);
    // A long move reaches from here: it is the attack.
    EXPECT_EQ(MoveIndex(melee.ChooseAttackMove()), 5);
}

TEST_F(MeleeAttackActionTest, AgainstAStructureTheReachIsShortAndTheShortestForwardMoveIsPreferred) {
    Entity* wall = Entity::Create(Name::Intern("Wall"), world.get(), &domain);
    // The components go in while the entity is marked as being created; entering the partition and
    // building the slots come after that.
    wall->SetCreating(true);
    auto* body = new test::BodilessPhysicsOf<CoPhysicsRigidBody>();
    body->SetCollisionRadius(1.0f);
    ASSERT_TRUE(wall->AddComponent(body));
    body->SetAbsPosition(vec3(0.0f, 0.0f, 3.0f));
    auto* team = new CoTeam();
    ASSERT_TRUE(wall->AddComponent(team));
    team->SetTeam(1, false);
    ASSERT_TRUE(wall->AddComponent(new CoDamageable()));
    auto* reservation = new CoCombatReservation();
    reservation->numSlots = 4;
    reservation->meleeSlotCircleRadius = 2.0f;
    ASSERT_TRUE(wall->AddComponent(reservation));
    wall->SetCreating(false);
    partition->Insert(*wall);
    reservation->BuildSlots();
    // Slots turn valid over several steps of the world: the loop stops at the fourth valid one, or
    // gives up after 40 steps.
    for (int i = 0; i < 40 && reservation->CountValidSlots() < 4; ++i)
        Step();
    // Start reserves on and attacks whatever target points at, so the wall takes that place here.
    target = wall;

    // The forward moves reach without limit, 4, 2 and 3. Move 2 is shorter still at 1 but goes
    // left. Move 3 lists forward among its two directions and so is the shortest that fits,
    // although earlier moves would cover the distance as well.
    pose.transitions.PushBack(Move({kDIRECTION_Forward}));
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 4.0f));
    pose.transitions.PushBack(Move({kDIRECTION_Left}, 1.0f));
    pose.transitions.PushBack(Move({kDIRECTION_Forward, kDIRECTION_Left}, 2.0f));
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 3.0f));
    // Well above the wall's radius of 1, which would make an ordinary target a direct one.
    weapon->unboundMeleeRadius = 5.0f;  // never direct against a structure
    MeleeAttackAction& melee = Start(false);
    EXPECT_TRUE(melee.IsStructureTarget());
    EXPECT_FALSE(melee.IsDirect());
    EXPECT_FLOAT_EQ(melee.Reach(), MeleeAttackAction::kStructureReach);
    EXPECT_TRUE(melee.MayUseSlot());
    EXPECT_EQ(MoveIndex(melee.ChooseApproachMove()), 3);
}

TEST_F(MeleeAttackActionTest, AnAttackerOutsideItsSlotConeWaits) {
    weapon->meleeRange = 0.1f;
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 2.0f));
    MeleeAttackAction& melee = Start(false);
    CoCombatReservation* reservation = CoCombatReservation::Of(target);
    // Called for its effect on the reservation; the move it returns is not needed.
    melee.ChooseAttackMove();  // takes a slot
    ASSERT_TRUE(reservation->HasSlot(attacker));
    const vec3 slot = reservation->GetSlotPosition(attacker, 0.0f, true);
    const vec3 normal = reservation->GetSlotNormal(attacker);
    // The normal turned a quarter about the vertical axis: their dot product is 0, so the second
    // case stands as far from the slot as the first, but off the cone's axis.
    const vec3 side(normal.z, 0.0f, -normal.x);
    const vec3 centre = target->GetCoTransform()->GetAbsPosition();
    const struct {
        const char* name;
        vec3 at;
        bool attacks;
    } cases[] = {{"in the cone", slot + normal, true}, {"beside it", slot + side, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTo(attacker, c.at);
        // The attacker is turned to the target in both cases, so facing cannot be the reason for a
        // refusal. Forward is +z at angle 0, hence atan2(x, z): a target along +x gives 90
        // degrees.
        const vec3 to = centre - c.at;
        attacker->GetCoTransform()->SetAbsOrientation(
            quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), std::atan2(to.x, to.z)));
        EXPECT_EQ(melee.ChooseAttackMove() != nullptr, c.attacks);
        // Having no attack from here is no failure: the action stays in progress.
        EXPECT_EQ(Tick(), Action::InProgress);
    }
}

TEST_F(MeleeAttackActionTest, AMoveForbiddenOffScreenNeedsTheAttackerInThePlayersSimulatedView) {
    auto* player = new CoControllerSlavePlayer();
    ASSERT_TRUE(target->AddComponent(player));
    // The restricted move stands first and would win if allowed, so a result of 1 means that the
    // view check refused it.
    ComboMove hidden = Move({kDIRECTION_Forward});
    hidden.forbidOffscreenAvatarAttack = true;
    pose.transitions.PushBack(hidden);
    pose.transitions.PushBack(Move({kDIRECTION_Forward}));
    MeleeAttackAction& melee = Start(true, false);
    // The player at (0, 0, 2) looks along its aim; the attacker is at the
    // origin. Nothing of a camera is read.
    const struct {
        vec3 aim;
        int32_t move;
    } cases[] = {{vec3(0.0f, 0.0f, -1.0f), 0}, {vec3(0.0f, 0.0f, 1.0f), 1}, {vec3(1.0f, 0.0f, 0.0f), 1}};
    // The attacker lies along -z from the player: the first aim looks straight at it, the second
    // directly away, and the third is a right angle off.
    for (const auto& c : cases) {
        player->aimDirection = c.aim;
        EXPECT_EQ(MoveIndex(melee.ChooseAttackMove()), c.move) << c.aim.x << "," << c.aim.z;
    }
}

TEST_F(MeleeAttackActionTest, AFailedDirectPathToAPlayerGoesOffPathOnceThroughANavigablePoint) {
    // The player's component on the target is what opens the way off the path; a direct attack on
    // another target ends when its path fails.
    ASSERT_TRUE(target->AddComponent(new CoControllerSlavePlayer()));
    auto* navigation = new CoNavigation();
    ASSERT_TRUE(attacker->AddComponent(navigation));
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 1.0f));
    MeleeAttackAction& melee = Start(true, false);
    // Built to be handed to the callbacks and not run, so the failures and successes below need no
    // walking.
    PathToEntityAction toEntity(vec3(), false, target);
    // The return value says whether the failure ends the attack. It is false here because a path
    // to a point takes over as the new child.
    EXPECT_FALSE(melee.OnChildFailed(toEntity));
    ASSERT_NE(melee.FirstChild(), nullptr);
    ASSERT_TRUE(melee.FirstChild()->IsA(PathToPointAction::StaticType()));
    // The navigation's first free point from the target toward the
    // attacker (the fixture's navigation: 1 along that way).
    const vec3 goal = static_cast<PathToPointAction*>(melee.FirstChild())->goal;
    EXPECT_NEAR(goal.x, 0.0f, 1e-5f);
    EXPECT_NEAR(goal.z, 1.0f, 1e-5f);
    // Arriving at the detour point is what leaves the path: the action's state and the
    // navigation's flag have to change together, here and on the way back.
    melee.OnChildSucceeded(*melee.FirstChild());
    EXPECT_TRUE(melee.IsOffPath());
    EXPECT_TRUE(navigation->GetIgnorePath());
    // Off the path already: another failure ends the action.
    EXPECT_TRUE(melee.OnChildFailed(toEntity));
    // Reaching the target by a path puts the navigation back on it.
    melee.OnChildSucceeded(toEntity);
    EXPECT_FALSE(melee.IsOffPath());
    EXPECT_FALSE(navigation->GetIgnorePath());
    // A controller that does not attack players off the path fails.
    test::AI(attacker).attackPlayersOffPath = false;
    // The action is on the path again, as at the first failure, so the controller's setting alone
    // turns the answer around.
    EXPECT_TRUE(melee.OnChildFailed(toEntity));
}

TEST_F(MeleeAttackActionTest, OfTwoMeleeUnitsOnEachOtherTheShorterReachBindsToSlots) {
    // The target holds a slot on the attacker's own reservation.
    auto* own = new CoCombatReservation();
    own->numSlots = 4;
    own->meleeSlotCircleRadius = 2.0f;
    attacker->AddComponent(own);
    own->BuildSlots();
    // The slots need time to turn valid before the target can be given one, so the world steps
    // first, 40 times at most.
    for (int i = 0; i < 40 && own->CountValidSlots() < 4; ++i)
        Step();
    CoWeapon* theirs = Arm(target, 0.0f);
    ASSERT_TRUE(own->Reserve(target));
    ASSERT_TRUE(own->AssignSlot(target));
    // When two units attack each other, one may have to yield and use the other's slots. Equal
    // reaches of 1.5 leave this attacker unbound; it takes a strictly shorter one, 1.0 against
    // 1.5, to bind it.
    const struct {
        float ours;
        float their;
        bool mayUseSlot;
    } cases[] = {{1.5f, 1.0f, false}, {1.5f, 1.5f, false}, {1.0f, 1.5f, true}};
    for (const auto& c : cases) {
        weapon->meleeRange = c.ours;
        theirs->meleeRange = c.their;
        pose.transitions.PushBack(Move({kDIRECTION_Forward}));
        // The reservation belongs to the target and can outlast the action, so a pass reserves
        // only if none is found.
        MeleeAttackAction& melee = Start(false, CoCombatReservation::Of(target)->FindReservation(attacker) < 0);
            EXPECT_EQ(melee.MayUseSlot(), c.mayUseSlot) << c.ours << " against " << c.their;
        action.reset();
    }
}

TEST_F(MeleeAttackActionTest, ChildFailuresAndANewSlotDuringThePath) {
    pose.transitions.PushBack(Move({kDIRECTION_Forward}, 1.0f));
    // The distance is now 5 against a move of range 1, so the attack has to approach, and doing so
    // claims a slot.
    MoveTo(target, vec3(0.0f, 0.0f, 6.0f));
    MeleeAttackAction& melee = Start(false);
    const ComboMove* move = melee.ChooseApproachMove();
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(melee.Approach(*move));
    EXPECT_TRUE(CoCombatReservation::Of(target)->HasSlot(attacker));
    Action* path = melee.FirstLiveChild();
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(path->IsA(PathToEntityAction::StaticType()));

    // A new slot restarts the approach: the path goes.
    SendMessage(new NewCombatSlotMessage(), attacker);
    EXPECT_EQ(melee.FirstLiveChild(), nullptr);

    // A failed path to the target asks for another slot and is ignored; a
    // failed path to a point ends the action; other children do not.
    PathToEntityAction toEntity(vec3(), false, target);
    EXPECT_FALSE(melee.OnChildFailed(toEntity));
    EXPECT_TRUE(CoCombatReservation::Of(target)->IsReassignmentPending());
    PathToPointAction toPoint(vec3(1.0f, 0.0f, 1.0f));
    EXPECT_TRUE(melee.OnChildFailed(toPoint));
    SleepAction sleep(1.0f);
    EXPECT_FALSE(melee.OnChildFailed(sleep));
    action->Deactivate();
    action.reset();

    // Direct against a target that no player controls: a failed path ends
    // the action.
    MeleeAttackAction& direct = Start(true, false);
    // The same child gets the opposite answer from the slot attack above: a direct attack has no
    // other slot to ask for.
    EXPECT_TRUE(direct.OnChildFailed(toEntity));
}

}  // namespace
}  // namespace Yx
