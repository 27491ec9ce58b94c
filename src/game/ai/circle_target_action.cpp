/*
 * Walks a unit around its target. Activation puts the controller's circling object on the layout
 * that GetLayout answers; each move then replaces the children with one path action to the offset
 * that object computes. The layout calls back when its arcs change, which starts a move, or when
 * it goes away, which fails the action. The melee variant also uses world time and distance to
 * choose between a short sleep and another move.
 */
#include "game/ai/circle_target_action.h"

#include <cfloat>

#include "core/random_generator.h"
#include "game/ai/ai_controller_link.h"
#include "game/ai/co_combat_reservation.h"
#include "navigation/co_locomotion.h"
#include "navigation/movement_actions.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CircleTargetAction, Action)
YX_RTTI_DEFINE(CircleMeleeTargetAction, CircleTargetAction)

namespace {

constexpr int32_t kCircleFacingChannels = 7;
constexpr int32_t kCircleFacingPriority = 4;

}  // namespace

CircleTargetAction::CircleTargetAction(const Entity* target) : m_target(target) {}

Entity* CircleTargetAction::OwnerEntity() const { return GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr; }

bool CircleTargetAction::HasTarget() {
    Entity* self = OwnerEntity();
    Entity* target = m_target.Peek();
    AIControllerLink* controller = AIControllerLink::Of(self);
    if (target != nullptr && controller != nullptr && controller->IsValidTarget(target))
        return true;
    if (self != nullptr)
        WriteSyncTraceNameLine(self->GetWorld(), "Target is NULL. (entity)", self->CStr());
    return false;
}

void CircleTargetAction::OnActivate() {
    AIControllerLink* controller = AIControllerLink::Of(OwnerEntity());
    m_circling = controller != nullptr ? controller->GetTargetCirclingHandler() : nullptr;
    TargetCirclingLayout* layout = nullptr;
    if (HasTarget() && m_circling != nullptr && (layout = GetLayout()) != nullptr &&
        layout->AddCircler(m_circling, this))
        return;
    // Not on a layout: nothing to take off when deactivated.
    m_circling = nullptr;
    Fail();
}

void CircleTargetAction::OnDeactivate() {
    if (CoLocomotion* locomotion = CoLocomotion::Of(OwnerEntity()))
        locomotion->SetThrottle(vec3(0.0f, 0.0f, 0.0f));
    // The layout is asked for again rather than kept, so a melee target that no longer resolves
    // gives none and there is nothing to take off.
    if (m_circling != nullptr)
        if (TargetCirclingLayout* layout = GetLayout())
            layout->RemoveCircler(m_circling, this);
    m_circling = nullptr;
}

Action::Status CircleTargetAction::OnTick(float) { return HasTarget() ? InProgress : Failed; }

// A lost target ends the action as a success when the think notices it first, as a failure when
// OnTick does.
Action::Status CircleTargetAction::OnThink(float) { return HasTarget() ? InProgress : Succeeded; }

bool CircleTargetAction::OnChildFailed(Action&) { return false; }

bool CircleTargetAction::MoveToNextPosition() {
    vec3 offset;
    bool relative = false;
    // The goal is computed before the children are aborted, so a failure here leaves the running
    // move alone.
    if (m_circling == nullptr || !m_circling->ComputeGoalOffset(offset, relative))
        return false;
    AbortChildren();
    AddChild(new PathToEntityAction(offset, relative, m_target.Peek()));
    return true;
}

void CircleTargetAction::OnLayoutChanged(TargetCirclingLayout&) { MoveToNextPosition(); }

void CircleTargetAction::OnLayoutDestroyed(TargetCirclingLayout&) {
    // Cleared before failing, so that OnDeactivate does not call back into the layout that is
    // going away.
    m_circling = nullptr;
    Fail();
}

// ---- CircleMeleeTargetAction.

TargetCirclingLayout* CircleMeleeTargetAction::GetLayout() {
    CoCombatReservation* reservation = CoCombatReservation::Of(m_target.Peek());
    return reservation != nullptr ? &reservation->meleeCirclingLayout : nullptr;
}

void CircleMeleeTargetAction::Wait() {
    m_waiting = true;
    AddChild(new SleepAction(kWaitSeconds));
}

void CircleMeleeTargetAction::OnActivate() {
    CircleTargetAction::OnActivate();
    if (GetStatus() == Failed)
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Of(OwnerEntity()))
        locomotion->SetLookAtEntity(m_facingSlot, m_target.Peek(), kCircleFacingChannels, kCircleFacingPriority,
                                    vec3(0.0f, 0.0f, 0.0f));
    // A plain sleep rather than Wait leaves m_waiting unset, so the first think draws a strafe
    // time.
    if (!MoveToNextPosition())
        AddChild(new SleepAction(kWaitSeconds));
}

void CircleMeleeTargetAction::OnDeactivate() {
    CircleTargetAction::OnDeactivate();
    if (m_facingSlot != -1) {
        if (CoLocomotion* locomotion = CoLocomotion::Of(OwnerEntity()))
            locomotion->ReleaseLookRequest(m_facingSlot);
        m_facingSlot = -1;
    }
}

Action::Status CircleMeleeTargetAction::OnThink(float) {
    if (!HasTarget())
        return Succeeded;
    Entity* self = OwnerEntity();
    const float now = self->GetWorld() != nullptr ? float(self->GetWorld()->ElapsedTime()) : 0.0f;
    // A strafe time is drawn on the first think and after a move. With a range of 2 to 4 seconds,
    // a draw of 0.25 at time 10 gives 10 + 2.5 = 12.5.
    if (!m_waiting && m_circling != nullptr) {
        const Range<float>& frequency = m_circling->strafingFrequencyRange;
        if (frequency.min > 0.0f || frequency.max > 0.0f) {
            const float x = frequency.min + (frequency.max - frequency.min) *
                                                RandomGenerator::UnitFloatFromDraw(GetOwner()->GetRNG().Next());
            m_nextStrafeTime = now + x;
        } else {
            // No range set: in this method only falling behind the catch-up distance then starts a
            // move.
            m_nextStrafeTime = FLT_MAX;
        }
    }
    bool near = true;
    CoTransform* own = self->GetCoTransform();
    CoTransform* their = m_target.Peek()->GetCoTransform();
    if (m_circling != nullptr && own != nullptr && their != nullptr) {
        const float catchup = m_circling->catchupDistance;
        // Compared squared: with a catch-up distance of 6, a gap of 7 gives 49 > 36 and is not
        // near. The negated test counts a NaN distance as near.
        near = !((own->GetAbsPosition() - their->GetAbsPosition()).LengthSquared() > catchup * catchup);
    }
    // A move that starts clears m_waiting, so the next think draws a new time; a move that fails
    // keeps the expired time and is tried again on the next think.
    if (m_nextStrafeTime > now && near) {
        Wait();
    } else if (MoveToNextPosition()) {
        m_waiting = false;
    } else {
        Wait();
    }
    return InProgress;
}

}  // namespace Yx
