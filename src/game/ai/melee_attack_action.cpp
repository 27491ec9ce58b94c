/*
 * Drives a unit through a melee fight with one target: get into reach, play a move of the current
 * combo pose, and go on from the pose it leads to. OnActivate fixes the mode (structure, direct or
 * slot-bound) and the radii and reaches that the distance tests use. OnThink decides between
 * chasing, attacking and approaching, while OnTick handles parries, may start an attack during an
 * approach and refreshes slot and facing. Unless the mode is direct, the unit needs a reservation
 * on the target. OnDeactivate gives back the slot, the look request and the path override.
 */
#include "game/ai/melee_attack_action.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "animation/animation_actions.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/string.h"
#include "game/ai/ai_controller_link.h"
#include "game/ai/ai_unit_queries.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/co_controller_ai.h"
#include "game/ai/combat_reservation_messages.h"
#include "game/ai/combo_anim_action.h"
#include "game/ai/combo_data.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/player/co_controller.h"
#include "game/player/co_controller_slave_player.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/movement_actions.h"
#include "navigation/navigation_queries.h"
#include "object/entity/component.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx {

YX_RTTI_DEFINE(MeleeAttackAction, Action)

namespace {

constexpr float kMeleeEpsilon = 1e-5f;
constexpr float kInRangeSlack = 2e-5f;
constexpr float kChaseMargin = 4.0f;
// The off-path search around the target.
constexpr float kOffPathFirstDistance = 1.0f;
constexpr float kOffPathMaxDistance = 10.0f;
constexpr float kOffPathHeightTolerance = 0.5f;
constexpr float kOffPathMaxAngle = 180.0f;

// FLT_MAX is a finite number, so it needs its own test; it is the default of maxRange and marks a
// move without a range of its own.
bool IsFiniteRange(float range) { return std::isfinite(range) && range != FLT_MAX; }

bool HasDirection(const ComboMove& move, Directions direction) {
    for (Directions d : move.directions)
        if (d == direction)
            return true;
    return false;
}

// Height is left out, so a target on a ledge counts as near as its position on the ground plane.
float GroundDistanceSquared(const vec3& a, const vec3& b) {
    const float x = a.x - b.x;
    const float z = a.z - b.z;
    return x * x + z * z;
}

float CollisionRadius(const Entity* entity) {
    const CoPhysics* physics = ai_unit::PhysicsOf(entity);
    return physics != nullptr ? physics->GetCollisionRadius() : 0.0f;
}

// The candidate rule shared by both choices: a charged move replaces an
// uncharged result, nothing else replaces a result.
bool Replaces(const ComboMove* result, const ComboMove& move) {
    // For the order uncharged A, uncharged B, charged C, charged D, the walk keeps A, skips B,
    // moves to C and stays there.
    return result == nullptr || (!result->charged && move.charged);
}

}  // namespace

MeleeAttackAction::MeleeAttackAction(Entity* target, bool forcedDirect) : m_forcedDirect(forcedDirect) {
    m_target.Set(target);
    m_structure = RTTIObject::IsA(ai_unit::PhysicsOf(target), CoPhysicsRigidBody::StaticType());
}

MeleeAttackAction::~MeleeAttackAction() {
    // Reached when the action is destroyed while still registered; the entity would otherwise keep
    // a pointer to a dead listener.
    if (m_listening)
        if (Entity* self = OwnerEntity())
            self->RemoveMessageListener(this);
    m_target.Reset();
}

Entity* MeleeAttackAction::OwnerEntity() const { return GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr; }

CoWeapon* MeleeAttackAction::Weapon() const {
    const Entity* self = OwnerEntity();
    return self != nullptr ? CoWeapon::Of(GetCombatInventoryLink().GetCurrentWeapon(*self)) : nullptr;
}

CoCombatReservation* MeleeAttackAction::TargetReservation() const { return CoCombatReservation::Of(m_target.Peek()); }

// ---- The computations.

Directions MeleeAttackAction::DirectionClass(const vec3& forward, const vec3& toTarget) {
    vec3 d(toTarget.x, 0.0f, toTarget.z);
    // A target straight above or below has no ground direction to normalise, so it counts as in
    // front.
    if (FAbs(d.x) < kMeleeEpsilon && FAbs(d.z) < kMeleeEpsilon)
        return kDIRECTION_Forward;
    d = d * (1.0f / Sqrt(d.x * d.x + d.z * d.z));
    // The cosine holds for a forward of unit length; d has just been normalised on the ground
    // plane.
    const float c = vec3::Dot(forward, d);
    if (c >= kDirectionCosine)
        return kDIRECTION_Forward;
    if (c <= -kDirectionCosine)
        return kDIRECTION_Backward;
    // The attacker's -x axis for a heading of forward about the vertical.
    const vec3 minusX(-forward.z, 0.0f, forward.x);
    // With forward (0, 0, 1) the axis is (-1, 0, 0). A target offset of (-3, 0, 0) gives d = (-1,
    // 0, 0) and a dot product of 1, hence Right.
    return vec3::Dot(d, minusX) > 0.0f ? kDIRECTION_Right : kDIRECTION_Left;
}

bool MeleeAttackAction::IsSphereInView(const vec3& eye, const vec3& direction, float fieldOfView, float aspect,
                                       const vec3& point, float radius) {
    const float length = direction.Length();
    // Without a usable direction nothing can be ruled out, so the sphere counts as seen. The
    // negated comparison also catches a NaN length.
    if (!(length > kMeleeEpsilon))
        return true;
    const vec3 f = direction * (1.0f / length);
    vec3 right = vec3::Cross(vec3(0.0f, 1.0f, 0.0f), f);
    const float rightLength = right.Length();
    // Looking straight up or down makes the cross product vanish, so a fixed x axis stands in for
    // it.
    right = rightLength > kMeleeEpsilon ? right * (1.0f / rightLength) : vec3(1.0f, 0.0f, 0.0f);
    const vec3 up = vec3::Cross(f, right);
    const vec3 p = point - eye;
    const float z = vec3::Dot(p, f);
    // The whole sphere lies behind the plane through the eye.
    if (z < -radius)
        return false;
    const float x = vec3::Dot(p, right);
    const float y = vec3::Dot(p, up);
    // Each side plane through the eye: its distance is (s - t z) / sqrt(1 + t²)
    // for the slope t of its half angle.
    const float tv = Tan(DegToRad(fieldOfView * 0.5f));
    // fieldOfView is the full vertical angle in degrees; the horizontal slope follows from it by
    // the aspect.
    const float th = tv * aspect;
    const float nv = Sqrt(1.0f + tv * tv);
    const float nh = Sqrt(1.0f + th * th);
    // The sphere is rejected once it lies wholly outside one side plane. For a 90 degree view with
    // aspect 1 the slopes are 1, and a centre at x = 3, y = 0, z = 2 is (3 - 2) / 1.414 = 0.71
    // outside the right plane: seen with radius 1, not with radius 0.5.
    return (x - th * z) / nh <= radius && (-x - th * z) / nh <= radius && (y - tv * z) / nv <= radius &&
           (-y - tv * z) / nv <= radius;
}

// A failed check writes to the sync trace, so adding or removing a call changes the trace. The
// reservation is asked for in the structure and slot-bound modes; a direct attack needs a valid
// target alone.
bool MeleeAttackAction::HasTarget() {
    Entity* self = OwnerEntity();
    Entity* target = m_target.Peek();
    AIControllerLink* controller = AIControllerLink::Of(self);
    bool valid = target != nullptr && controller != nullptr && controller->IsValidTarget(target);
    if (valid && !m_direct) {
        CoCombatReservation* reservation = TargetReservation();
        valid = reservation != nullptr && reservation->FindReservation(self) >= 0;
    }
    if (!valid && self != nullptr) {
        if (target == nullptr)
            WriteSyncTraceNameLine(self->GetWorld(), "Target is NULL. (entity)", self->CStr());
        else
            WriteSyncTraceNameLine(self->GetWorld(), "Lost reservation for target. (entity, target)", self->CStr(),
                                   target->CStr());
    }
    return valid;
}

bool MeleeAttackAction::MayUseSlot() {
    if (m_structure)
        return true;
    if (m_direct)
        return false;
    const Entity* target = m_target.Peek();
    // The test asks whether the target already holds one of this unit's slots. With reaches 3 and
    // 2, the unit with 3 then gets false and lets the other come. Equal reaches count as longer,
    // so the unit whose slots are already in use stays unbound.
    CoCombatReservation* own = CoCombatReservation::Of(OwnerEntity());
    // Of two melee units on each other, the shorter reach binds to the
    // other's slots.
    return !(target != nullptr && own != nullptr && own->HasSlot(target) && m_reach >= m_targetReach);
}

float MeleeAttackAction::DistanceToTarget() {
    Entity* self = OwnerEntity();
    const Entity* target = m_target.Peek();
    // The largest float keeps moves out of range when there is nothing to measure.
    if (self == nullptr || target == nullptr || Weapon() == nullptr)
        return FLT_MAX;
    vec3 goal = ai_unit::PositionOf(*target);
    CoCombatReservation* reservation = TargetReservation();
    if (!m_direct && reservation != nullptr && reservation->HasSlot(self))
        goal = reservation->GetSlotPosition(self, 0.0f, true);
    float distance = Sqrt(GroundDistanceSquared(ai_unit::PositionOf(*self), goal));
    // Direct attacks measure from body edge to body edge: centres 5 apart with radii 1 (target)
    // and 0.5 (own) give 3.5. In the other modes the own radius alone is taken off, measured to
    // the held slot or, without one, to the target's centre. Overlapping bodies give a negative
    // result.
    if (m_direct)
        distance -= m_targetRadius;
    return distance - m_ownRadius;
}

float MeleeAttackAction::MoveRange(const ComboMove& move) const {
    // A move without a range of its own takes the weapon's full range, not m_reach, which
    // OnActivate may have cut for structures.
    if (move.maxRange != FLT_MAX)
        return move.maxRange;
    const CoWeapon* weapon = Weapon();
    return weapon != nullptr ? weapon->meleeRange : 0.0f;
}

bool MeleeAttackAction::MoveInRange(const ComboMove& move, float distance) const {
    // A minRange of 0 or less sets no lower bound. This matters because the distance may be
    // negative: at -0.2 a move with minRange 0 still passes.
    return distance <= MoveRange(move) && (distance >= move.minRange || move.minRange <= 0.0f);
}

bool MeleeAttackAction::InAttackRange(const ComboMove* move) {
    Entity* self = OwnerEntity();
    const Entity* target = m_target.Peek();
    if (self == nullptr || target == nullptr)
        return false;
    // Callers pass null to ask about the unit's general reach rather than that of one move.
    const float r = move != nullptr && move->maxRange != FLT_MAX ? move->maxRange : m_reach;
    CoCombatReservation* reservation = TargetReservation();
    const bool holdsSlot = reservation != nullptr && reservation->HasSlot(self);
    const vec3 own = ai_unit::PositionOf(*self);
    if (m_structure) {
        // Against a structure the move's range plays no part: the unit must hold a slot and stand
        // on it within the navigation tolerance.
        if (!holdsSlot)
            return false;
        const CoNavigation* navigation = CoNavigation::Of(self);
        const float tolerance = navigation != nullptr ? navigation->GetDefaultDistanceTolerance()
                                                      : CoNavigation::kDefaultDistanceTolerance;
        const vec3 slot = reservation->GetSlotPosition(self, m_ownRadius, true);
        return GroundDistanceSquared(own, slot) <= tolerance * tolerance;
    }
    if (holdsSlot)
        return reservation->IsAtSlot(self, m_ownRadius + r);
    const float reach = m_targetRadius + m_ownRadius + r;
    // Centre distance is compared in squares, so the slack is in squared units too. With radii 0.5
    // and 0.5 and r = 2, reach is 3, and centres 3 apart give 9 - 9 = 0, which is in range.
    return GroundDistanceSquared(own, ai_unit::PositionOf(*target)) - reach * reach <= kInRangeSlack;
}

bool MeleeAttackAction::VisibleToAvatar() {
    const Entity* target = m_target.Peek();
    const Entity* self = OwnerEntity();
    const CoControllerSlavePlayer* player = CoControllerSlavePlayer::Of(target);
    // Hiding off screen matters for a player-controlled target alone; against others each move
    // counts as visible.
    if (player == nullptr || self == nullptr)
        return true;
    // The simulated eye: the player's position raised by its look-at height,
    // looking along its aim; nothing of this machine's view is read.
    const CoPhysics* body = ai_unit::PhysicsOf(target);
    const float height = body != nullptr ? body->GetHeightExtent() * body->GetLookAtHeightExtentMultiplier() : 0.0f;
    const vec3 eye = ai_unit::PositionOf(*target) + vec3(0.0f, height, 0.0f);
    return IsSphereInView(eye, player->aimDirection, kAvatarFieldOfView, kAvatarAspect, ai_unit::PositionOf(*self),
                          m_ownRadius);
}

void MeleeAttackAction::Face() {
    Entity* self = OwnerEntity();
    CoLocomotion* locomotion = CoLocomotion::Of(self);
    if (locomotion == nullptr)
        return;
    // A structure is faced along the slot's inward normal, and that request is renewed at each
    // call because the slot may have changed. The request to look at an entity is made once, while
    // m_facingSlot is -1, the mark for no request held.
    if (m_structure) {
        CoCombatReservation* reservation = TargetReservation();
        if (reservation != nullptr && reservation->HasSlot(self))
            locomotion->SetLookAtPosition(m_facingSlot, -reservation->GetSlotNormal(self), kFacingChannels,
                                          kFacingPriority, true);
        return;
    }
    if (m_facingSlot == -1)
        locomotion->SetLookAtEntity(m_facingSlot, m_target.Peek(), kFacingChannels, kFacingPriority,
                                    vec3(0.0f, 0.0f, 0.0f));
}

void MeleeAttackAction::ReleaseFacing() {
    if (m_facingSlot == -1)
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Of(OwnerEntity()))
        locomotion->ReleaseLookRequest(m_facingSlot);
    m_facingSlot = -1;
}

const ComboPose* MeleeAttackAction::MovePose() {
    // A finished combo, whose end pose is missing or has no moves, starts over from the weapon's
    // base pose. Null means that the weapon offers no moves either.
    if (m_currentPose != nullptr && !m_currentPose->transitions.IsEmpty())
        return m_currentPose;
    const CoWeapon* weapon = Weapon();
    const auto* base = weapon != nullptr ? static_cast<const ComboPose*>(weapon->basePose.Get()) : nullptr;
    return base != nullptr && !base->transitions.IsEmpty() ? base : nullptr;
}

const ComboMove* MeleeAttackAction::PreferredStructureMove(const ComboPose& pose) const {
    // The first move is the starting choice whatever its directions. A later one must lead forward
    // and have a strictly shorter range of its own: maximum ranges 3, 2, 2 yield the second move.
    const ComboMove* preferred = pose.transitions.IsEmpty() ? nullptr : &pose.transitions[0];
    for (uint32_t i = 1; i < pose.transitions.Count(); ++i) {
        const ComboMove& move = pose.transitions[i];
        if (HasDirection(move, kDIRECTION_Forward) && IsFiniteRange(move.maxRange) &&
            move.maxRange < preferred->maxRange)
            preferred = &move;
    }
    return preferred;
}

const ComboMove* MeleeAttackAction::ChooseAttackMove() {
    Entity* self = OwnerEntity();
    const Entity* target = m_target.Peek();
    const CoWeapon* weapon = Weapon();
    const ComboPose* pose = MovePose();
    if (self == nullptr || target == nullptr || weapon == nullptr || pose == nullptr)
        return nullptr;
    // This is asked before a slot may be assigned below, so a unit that gets its slot in this call
    // is judged by the distance between the centres, not by the slot.
    const bool inRange = InAttackRange(nullptr);
    const bool visible = VisibleToAvatar();
    CoCombatReservation* reservation = TargetReservation();
    // Choosing has a side effect here: a unit that may use a slot but has none takes one, and the
    // distance and slot tests further down then see it.
    if (reservation != nullptr && !m_direct && !reservation->HasSlot(self) && MayUseSlot())
        reservation->AssignSlot(self);

    CoTransform* transform = self->GetCoTransform();
    const vec3 forward = transform != nullptr ? transform->GetAbsZAxis() : vec3(0.0f, 0.0f, 1.0f);
    const vec3 toTarget = ai_unit::PositionOf(*target) - ai_unit::PositionOf(*self);
    // Facing stays 1 for a structure and for a target straight above or below, so the angle test
    // does not hold those back by a direction that means nothing.
    float facing = 1.0f;
    if (!m_structure) {
        const vec3 ground(toTarget.x, 0.0f, toTarget.z);
        const float length = ground.Length();
        if (length > kMeleeEpsilon)
            facing = vec3::Dot(forward, ground * (1.0f / length));
    }
    if (!(facing > weapon->GetMeleeAttackCosine()))
        return nullptr;
    const Directions direction = m_structure ? kDIRECTION_Forward : DirectionClass(forward, toTarget);
    const float distance = DistanceToTarget();
    const ComboMove* preferred = m_structure ? PreferredStructureMove(*pose) : nullptr;
    const bool holdsSlot = reservation != nullptr && reservation->HasSlot(self);

    const ComboMove* result = nullptr;
    for (const ComboMove& move : pose->transitions) {
        if (!Replaces(result, move) || (move.forbidOffscreenAvatarAttack && !visible) ||
            !HasDirection(move, direction))
            continue;
        // A unit outside its general reach may still attack from its slot's cone, but only with a
        // move that has a range of its own, since the others reach no further than the weapon.
        const bool placed = inRange || m_direct || reservation == nullptr ||
                            (IsFiniteRange(move.maxRange) && holdsSlot && reservation->IsInSlotCone(self));
        // The distance is checked for this very move as well, because inRange speaks for the
        // general reach alone.
        if (!placed || !MoveInRange(move, distance) || (m_structure && &move != preferred))
            continue;
        result = &move;
    }
    return result;
}

const ComboMove* MeleeAttackAction::ChooseApproachMove() {
    const ComboPose* pose = MovePose();
    if (pose == nullptr || m_target.Peek() == nullptr)
        return nullptr;
    // The same pick as in ChooseAttackMove, so the unit walks up for the move it will then be
    // allowed to play.
    if (m_structure)
        return PreferredStructureMove(*pose);
    const bool visible = VisibleToAvatar();
    const float distance = DistanceToTarget();
    const ComboMove* result = nullptr;
    for (const ComboMove& move : pose->transitions) {
        // A charged result is kept over uncharged moves.
        if ((result != nullptr && result->charged && !move.charged) ||
            (move.forbidOffscreenAvatarAttack && !visible) || !HasDirection(move, kDIRECTION_Forward))
            continue;
        // Walking closer cannot help a move whose minimum range is not yet exceeded, so it is left
        // out.
        if (move.minRange > 0.0f && !(distance > move.minRange))
            continue;
        const float range = MoveRange(move);
        // Among uncharged moves the last one that already reaches wins, else the one with the
        // longest range. At distance 5, ranges 2, 3, 1 yield 3, while ranges 7, 6 yield 6.
        if (range >= distance || result == nullptr || range >= MoveRange(*result))
            result = &move;
    }
    return result;
}

bool MeleeAttackAction::Approach(const ComboMove& move) {
    Entity* self = OwnerEntity();
    Entity* target = m_target.Peek();
    if (self == nullptr || target == nullptr)
        return false;
    // Already in place: no child is added, the unit just turns to the target, and
    // m_approachStarted lets OnTick start the attack once the interval has passed.
    if (MoveInRange(move, DistanceToTarget()) && InAttackRange(&move)) {
        if (m_facingSlot == -1)
            Face();
        m_approachStarted = true;
        return true;
    }
    const CoNavigation* navigation = CoNavigation::Of(self);
    const float tolerance =
        navigation != nullptr ? navigation->GetDefaultDistanceTolerance() : CoNavigation::kDefaultDistanceTolerance;
    // The goal is set short of the move's range by the navigation tolerance, so stopping that much
    // early still leaves the target in reach.
    const float e = MoveRange(move) - tolerance;
    if (m_direct) {
        // Path distances run between centres, so both radii are added back. With radii 1 and 0.5,
        // range 2 and tolerance 0.25 the walk stops at 3.25.
        const float stop = m_targetRadius + m_ownRadius + e;
        AddChild(new PathToEntityAction(vec3(0.0f, 0.0f, 0.0f), false, stop, stop, target, true));
        m_approachStarted = true;
        return true;
    }
    // The target is bound to this unit's slots and does the walking, so the unit waits and faces
    // it.
    if (!MayUseSlot()) {
        Face();
        m_approachStarted = true;
        return true;
    }
    CoCombatReservation* reservation = TargetReservation();
    if (reservation == nullptr)
        return false;
    // The held slot is given up first so that AssignSlot makes a new assignment for this walk. If
    // it gets none, the approach fails.
    reservation->UnassignSlot(self);
    if (!reservation->AssignSlot(self))
        return false;
    const vec3 goal = m_structure ? reservation->GetSlotPosition(self, m_ownRadius, false)
                                  : reservation->GetApproachPosition(self, m_ownRadius, m_ownRadius + e);
    AddChild(new PathToEntityAction(goal, reservation->slotPattern != kRSP_Circle, -1.0f, -1.0f, target, true));
    m_approachStarted = true;
    return true;
}

bool MeleeAttackAction::StartAttack(const ComboMove& move) {
    Entity* self = OwnerEntity();
    Entity* target = m_target.Peek();
    CoWeapon* weapon = Weapon();
    if (self == nullptr || target == nullptr || weapon == nullptr || m_nAttacks == 0)
        return false;
    CoCombatReservation* reservation = TargetReservation();
    const bool useSlot = MayUseSlot();
    if (useSlot && reservation != nullptr && !reservation->HasSlot(self) && !reservation->AssignSlot(self))
        return false;
    // Facing is requested before the remaining checks, so a unit that has to wait for its slot or
    // for the interval already turns to the target.
    Face();
    if (reservation != nullptr && !reservation->IsSlotActive(self))
        return false;
    const EntityWorld* world = self->GetWorld();
    const float now = world != nullptr ? float(world->ElapsedTime()) : 0.0f;
    if (now < m_nextAttackTime)
        return false;

    RsRef<ComboAnim> animation = move.comboAnimation;
    RsRef<ComboPose> endPose = move.endPose;
    const uint32_t count = move.transitions.Count();
    if (count > 0 && GetOwner() != nullptr) {
        // The draw comes from the owner's generator and happens before the clip is known to exist,
        // so a start that fails below has still advanced it. A move without alternatives draws
        // nothing.
        const ComboTransition& pick = move.transitions[GetOwner()->GetRNG().Next() % count];
        if (pick.Get<0>().IsValid())
            animation = pick.Get<0>();
        if (pick.Get<1>().IsValid())
            endPose = pick.Get<1>();
    }
    const ComboAnim* combo = animation.Get();
    if (combo == nullptr)
        return false;
    if (CoControllerAI* controller = CoControllerAI::Of(self))
        controller->ResetAutoDieCounter();
    // The interval starts only after the last check that can fail, so a refused start costs no
    // waiting time.
    m_nextAttackTime = now + weapon->meleeInterval;

    vec3 h(0.0f, 0.0f, 0.0f);
    if (useSlot && reservation != nullptr && reservation->slotPattern != kRSP_Circle) {
        h = reservation->GetSlotPosition(self, 0.0f, false);
        const vec3 n = reservation->GetSlotNormal(self);
        // Halves the offset's component along the slot normal and keeps the sideways part. With h
        // = (1, 0, 4) and n = (0, 0, 1) the dot product is 4, 2 is taken off, and h becomes (1, 0,
        // 2).
        h = h - n * (vec3::Dot(h, n) * 0.5f);
    }
    CoTransform* targetTransform = target->GetCoTransform();
    const quat rotation = targetTransform != nullptr ? targetTransform->GetAbsOrientation() : quat::Identity();
    // h is relative to the target, so it is turned by the target's orientation and then added to
    // the offset between the two positions.
    const vec3 approach = quat::Rotate(h, rotation) + ai_unit::PositionOf(*target) - ai_unit::PositionOf(*self);
    auto* attack = new ComboAnimAction(h, combo, approach, target, m_structure, move.finalMove);
    attack->SetSpeed(weapon->GetAttackRateMultiplier());
    // The running walk has to end before the attack is added; the other way round the attack would
    // be aborted too.
    AbortChildren();
    AddChild(attack);
    --m_nAttacks;
    // The pose is set as soon as the attack begins, so the next choice uses the moves that follow
    // it. Null sends MovePose back to the base pose.
    m_currentPose = endPose.IsValid() ? endPose.Get() : nullptr;
    return true;
}

void MeleeAttackAction::ClearOffPath() {
    if (CoNavigation* navigation = CoNavigation::Of(OwnerEntity()))
        navigation->SetIgnorePath(false, false);
    m_offPath = false;
}

// ---- The action.

void MeleeAttackAction::OnActivate() {
    Entity* self = OwnerEntity();
    const Entity* target = m_target.Peek();
    CoWeapon* weapon = Weapon();
    const CoPhysics* targetBody = ai_unit::PhysicsOf(target);
    m_structure = RTTIObject::IsA(targetBody, CoPhysicsRigidBody::StaticType());
    // A small target is attacked without slots. A radius setting of 0 turns that rule off, and a
    // structure is never direct, even when forced.
    m_direct = !m_structure && (m_forcedDirect || (weapon != nullptr && weapon->unboundMeleeRadius != 0.0f &&
                                                   targetBody != nullptr &&
                                                   targetBody->GetCollisionRadius() < weapon->unboundMeleeRadius));
    // HasTarget reads m_direct, so the mode must be settled before this call.
    if (self == nullptr || !HasTarget()) {
        Fail();
        return;
    }
    if (weapon != nullptr && !weapon->IsActive())
        weapon->SetActive(true);
    m_ownRadius = CollisionRadius(self);
    m_targetRadius = CollisionRadius(target);
    m_reach = weapon != nullptr ? weapon->meleeRange : 0.0f;
    if (m_structure)
        m_reach = Min(m_reach, kStructureReach);
    m_targetReach = 0.0f;
    if (const CoWeapon* theirs = CoWeapon::Of(GetCombatInventoryLink().GetCurrentWeapon(*target)))
        if (CoControllerAI::IsMeleeWeapon(*theirs))
            m_targetReach = theirs->meleeRange;
    // Radii 0.5 and 0.5 with reaches 2 and 3 give 0.5 + 3 + 0.5 + 4 = 8, unless the maximum is
    // lower. Beyond this distance OnThink walks towards the target without taking a slot.
    m_chaseDistance = Min(m_ownRadius + Max(m_reach, m_targetReach) + m_targetRadius + kChaseMargin, kMaxChaseDistance);
    m_facingDistance = 0.0f;
    const CoLocomotionCharacter* character = CoLocomotionCharacter::Of(self);
    const Stance* stance = character != nullptr ? character->GetCurrentStance() : nullptr;
    // Facing the target on the move needs strafe clips for both sides. Without them the distance
    // stays 0, which switches off the facing step in OnTick.
    if (stance != nullptr && !stance->strafeLeftAnims.IsEmpty() && !stance->strafeRightAnims.IsEmpty())
        m_facingDistance = Max(m_reach, kMinFacingDistance);
    m_listening = self->AddMessageListener(this);
}

Action::Status MeleeAttackAction::OnTick(float) {
    Entity* self = OwnerEntity();
    if (self == nullptr)
        return Failed;
    // A clip that is still playing may finish although the target is lost; the action ends on a
    // later tick.
    if (!HasTarget() && !CoControllerAI::HasLivePlayAnimAction(*this)) {
        WriteSyncTraceNameLine(self->GetWorld(), "MeleeAttackAction succeeded in OnTick. (entity)", self->CStr());
        return Succeeded;
    }
    // Nothing more is started after a parry until OnThink clears the flag.
    if (m_parried)
        return InProgress;
    Action* child = FirstLiveChild();
    if (child != nullptr && child->IsA(ComboAnimAction::StaticType())) {
        CoWeapon* weapon = Weapon();
        if (weapon == nullptr)
            return Failed;
        if (weapon->WasParried()) {
            m_parried = true;
            // The attack ends before the flinch is added, which would otherwise be aborted with
            // it. A stance without that clip adds no child.
            AbortChildren();
            const CoLocomotionCharacter* character = CoLocomotionCharacter::Of(self);
            const Stance* stance = character != nullptr ? character->GetCurrentStance() : nullptr;
            if (stance != nullptr && stance->flinchAnims[kDIRECTION_Backward].IsValid())
                AddChild(new PlayAnimAction(stance->flinchAnims[kDIRECTION_Backward]));
        }
        return InProgress;
    }
    const EntityWorld* world = self->GetWorld();
    const float now = world != nullptr ? float(world->ElapsedTime()) : 0.0f;
    // The flag is set once a think has begun an approach, so an attack can cut the walk short as
    // soon as a move fits, without waiting for arrival.
    if (m_approachStarted && now >= m_nextAttackTime)
        if (const ComboMove* move = ChooseAttackMove())
            StartAttack(*move);
    CoCombatReservation* reservation = TargetReservation();
    if (reservation != nullptr && reservation->HasSlot(self)) {
        // The slot is assigned anew at each tick as both fighters move. If the unit may no longer
        // use one, its children are aborted, as they were bound for that slot.
        reservation->UnassignSlot(self);
        if (MayUseSlot())
            reservation->AssignSlot(self);
        else
            AbortChildren();
    }
    if (m_facingDistance > 0.0f) {
        const Entity* target = m_target.Peek();
        const float d2 = target != nullptr ? GroundDistanceSquared(ai_unit::PositionOf(*self),
                                                                   ai_unit::PositionOf(*target)) -
                                                 m_targetRadius * m_targetRadius - m_ownRadius * m_ownRadius
                                           : FLT_MAX;
        if (d2 < m_facingDistance * m_facingDistance)
            Face();
        else
            ReleaseFacing();
    }
    return InProgress;
}

Action::Status MeleeAttackAction::OnThink(float) {
    Entity* self = OwnerEntity();
    if (self == nullptr)
        return Failed;
    if ((m_nAttacks == 0 || !HasTarget()) && !CoControllerAI::HasLivePlayAnimAction(*this)) {
        String name;
        AppendSyncTraceName(name, self->CStr());
        char count[16];
        std::snprintf(count, sizeof(count), "%d", int(m_nAttacks));
        WriteSyncTraceLine(self->GetWorld(), "MeleeAttackAction succeeded in OnThink. (entity, m_nAttacks)",
                           name.CStr(), count);
        return Succeeded;
    }
    // Cleared until this think begins an approach of its own, so that OnTick does not attack on
    // the strength of an earlier one.
    m_approachStarted = false;
    CoWeapon* weapon = Weapon();
    if (weapon == nullptr)
        return Failed;
    // The parry is over: the weapon is switched off and OnTick may act again.
    if (m_parried) {
        weapon->SetWeaponActive(false, false, nullptr);
        m_parried = false;
    }
    Entity* target = m_target.Peek();
    if (!m_direct) {
        CoCombatReservation* reservation = TargetReservation();
        vec3 slot;
        if (reservation == nullptr || target == nullptr ||
            !reservation->FindNearestSlotPositionFor(self, m_ownRadius, slot))
            return Failed;
        // Far from the nearest slot the unit just closes in to the chase distance, and a slot is
        // assigned later, when it is near enough to need one.
        if (GroundDistanceSquared(ai_unit::PositionOf(*self), slot) > m_chaseDistance * m_chaseDistance) {
            AddChild(new PathToEntityAction(slot - ai_unit::PositionOf(*target), false, m_chaseDistance,
                                            m_chaseDistance, target, true));
            m_approachStarted = true;
            return InProgress;
        }
    }
    if (const ComboMove* move = ChooseAttackMove()) {
        // The result is ignored on purpose of waiting: a move that fits but is held back by the
        // interval or an inactive slot keeps the action in progress.
        StartAttack(*move);
        return InProgress;
    }
    const ComboMove* approach = ChooseApproachMove();
    if (approach == nullptr)
        return Failed;
    // The look request is dropped for the walk; Approach asks for it again where the unit stays in
    // place.
    ReleaseFacing();
    return Approach(*approach) ? InProgress : Failed;
}

bool MeleeAttackAction::OnChildFailed(Action& child) {
    if (!child.IsA(PathToEntityAction::StaticType()))
        return child.IsA(PathToPointAction::StaticType());
    Entity* self = OwnerEntity();
    Entity* target = m_target.Peek();
    if (target == nullptr || self == nullptr)
        return false;
    if (!m_direct) {
        // A slot that cannot be reached is reported to the target's reservation, which is asked
        // for another.
        if (CoCombatReservation* reservation = TargetReservation())
            reservation->RequestReassignment(self);
        return false;
    }
    const CoControllerAI* controller = CoControllerAI::Of(self);
    // The detour is tried for player targets alone, if the controller allows it, and not while
    // m_offPath says that one is already under way.
    if (CoControllerPlayer::Of(target) == nullptr || controller == nullptr || !controller->attackPlayersOffPath ||
        m_offPath)
        return true;
    const CoNavigation* navigation = CoNavigation::Of(self);
    const float radius = navigation != nullptr ? navigation->GetRadius() : m_ownRadius;
    const vec3 centre = ai_unit::PositionOf(*target);
    vec3 toward = ai_unit::PositionOf(*self) - centre;
    toward.y = 0.0f;
    const float length = toward.Length();
    // The search starts on the unit's own side of the target. If both stand on the same spot, +z
    // is used as the direction.
    toward = length > kMeleeEpsilon ? toward * (1.0f / length) : vec3(0.0f, 0.0f, 1.0f);
    vec3 point;
    if (!GetNavigationQueries().FindNavigablePositionAround(centre, toward, kOffPathFirstDistance, point, radius,
                                                           kOffPathMaxDistance, kOffPathHeightTolerance,
                                                           kOffPathMaxAngle))
        return true;
    AddChild(new PathToPointAction(point));
    return false;
}

void MeleeAttackAction::OnChildSucceeded(Action& child) {
    if (child.IsA(PathToEntityAction::StaticType())) {
        if (m_offPath)
            ClearOffPath();
    } else if (child.IsA(PathToPointAction::StaticType())) {
        // Reaching the detour point switches on ignoring the path for the last stretch. The next
        // successful walk to the entity, or the end of the action, switches it off again.
        if (CoNavigation* navigation = CoNavigation::Of(OwnerEntity()))
            navigation->SetIgnorePath(true, false);
        m_offPath = true;
    }
}

void MeleeAttackAction::HandleMessage(Message& message) {
    if (message.IsA(NewCombatSlotMessage::StaticType())) {
        const Action* child = FirstLiveChild();
        // A walk under way leads to the old slot, so it is aborted and can be planned anew. An
        // attack is left to play on.
        if (child != nullptr && child->IsA(PathToEntityAction::StaticType()))
            AbortChildren();
    }
    Action::HandleMessage(message);
}

void MeleeAttackAction::OnDeactivate() {
    Entity* self = OwnerEntity();
    ReleaseFacing();
    if (CoLocomotion* locomotion = CoLocomotion::Of(self))
        locomotion->SetThrottle(vec3(0.0f, 0.0f, 0.0f));
    if (CoWeapon* weapon = Weapon())
        weapon->SetWeaponActive(false, false, nullptr);
    CoCombatReservation* reservation = TargetReservation();
    // Just the slot is given back; the reservation itself is left as it is.
    if (reservation != nullptr && reservation->FindReservation(self) >= 0)
        reservation->UnassignSlot(self);
    if (m_offPath)
        ClearOffPath();
    if (m_listening && self != nullptr)
        self->RemoveMessageListener(this);
    // Keeps the destructor from removing the listener a second time.
    m_listening = false;
}

}  // namespace Yx
