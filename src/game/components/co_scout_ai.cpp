/*
 * Runs the scout as four states of one state machine; they hold no data themselves but share the
 * component's target, timer and positions. OnAdded records the home position and starts in
 * Dormant, where nothing moves until Approach stores a target. ApproachingTarget hands over to
 * InspectingTarget by distance, and that state to Retreating once its timer runs out or the target
 * is gone. Retreating ends by destroying the entity, and no state leads back to Dormant.
 */
#include "game/components/co_scout_ai.h"

#include "core/math_util.h"
#include "game/components/looping_clip.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"

namespace Yx {

YX_RTTI_DEFINE(CoScoutAI, Component)
YX_RTTI_DEFINE_ABSTRACT(CoScoutAI::BaseState, State)
YX_RTTI_DEFINE(CoScoutAI::Dormant, CoScoutAI::BaseState)
YX_RTTI_DEFINE(CoScoutAI::ApproachingTarget, CoScoutAI::BaseState)
YX_RTTI_DEFINE(CoScoutAI::InspectingTarget, CoScoutAI::BaseState)
YX_RTTI_DEFINE(CoScoutAI::Retreating, CoScoutAI::BaseState)

namespace {

constexpr const char* kScoutRecord = "CoScoutAI";

// The unit direction of v (unchanged when shorter than 0.00001).
vec3 Normalized(vec3 v) {
    v.Normalize();
    return v;
}

}  // namespace

const AttributeList& CoScoutAI::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoScoutAI, Component>([](AttributeDeclarer<CoScoutAI>& d) {
        using C = CoScoutAI;
        // The default given with each number repeats the member's initialiser in the class (10, 3
        // and 30), so a change to one needs the same change in the other.
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kScoutRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        number("ApproachSpeed", &C::approachSpeed, 10.0f).SetDescription("Movement speed for approaching target");
        number("InspectDuration", &C::inspectDuration, 3.0f)
            .SetDescription("Duration we're hanging out, taunting player.");
        number("RetreatSpeed", &C::retreatSpeed, 30.0f).SetDescription("Movement speed for running away.");
        d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(&C::targetOffset), "TargetOffset", kScoutRecord))
            .SetDefault(Any::Make(vec3(0.0f, 15.0f, 8.0f)))
            .SetDescription("Vector offset from target.");
        d.Member("ApproachAnim", &C::approachAnim)
            .SetDescription("The anim to play when approaching (and retreating).");
        d.Member("InspectAnim", &C::inspectAnim).SetDescription("The anim to play when inspecting.");
    });
}

CoScoutAI* CoScoutAI::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoScoutAI>() : nullptr;
}

template <class S>
void CoScoutAI::Switch() {
    // A state that was never added is not found and the request is dropped without a sign, which
    // is why OnAdded adds all four states before its first switch.
    StateMachine& machine = GetOrCreateStateMachine();
    if (State* state = machine.FindState(S::StaticType()))
        machine.ForceSwitch(state);
}

vec3 CoScoutAI::TurnByHop(const vec3& offset) {
    // Turns x and z and keeps y, so height and distance from the target stay the same: (0, 15, 8)
    // becomes about (4, 15, 6.93).
    const float c = Cos(kHopAngle);
    const float s = Sin(kHopAngle);
    return vec3(offset.x * c + offset.z * s, offset.y, offset.z * c - offset.x * s);
}

vec3 CoScoutAI::Position() const {
    CoTransform* transform = GetEntity()->GetCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

void CoScoutAI::MoveTo(const vec3& position) {
    if (CoTransform* transform = GetEntity()->GetCoTransform())
        transform->SetAbsPosition(position);
}

void CoScoutAI::Face(const vec3& direction) {
    if (CoTransform* transform = GetEntity()->GetCoTransform())
        transform->SetAbsOrientation(quat::LookRotation(Normalized(direction), vec3(0.0f, 1.0f, 0.0f)));
}

void CoScoutAI::OnAdded() {
    Component::OnAdded();
    // Home is read once, here, so the entity must already stand at its starting place when the
    // component is added; Retreating flies back to this point.
    m_home = Position();
    m_anchor = m_home;
    StateMachine& machine = GetOrCreateStateMachine();
    machine.AddState(Dormant::StaticType());
    machine.AddState(ApproachingTarget::StaticType());
    machine.AddState(InspectingTarget::StaticType());
    machine.AddState(Retreating::StaticType());
    Switch<Dormant>();
}

void CoScoutAI::Approach(Entity* target) {
    m_target.Set(target);
    Switch<ApproachingTarget>();
}

void CoScoutAI::HashSyncState(SyncStateHash& hash) const {
    // The target goes in as its handle, not as a pointer, which would differ between machines. The
    // bob's amplitude and rate are left out because nothing here changes them.
    hash.Int(m_target.Handle());
    hash.Float(m_inspectTimer);
    hash.Float(m_arrivalDistance);
    hash.Vec3(m_circlingOffset);
    hash.Vec3(m_home);
    hash.Vec3(m_anchor);
    hash.Float(m_bobPhase);
}

// ---- ApproachingTarget.

void CoScoutAI::ApproachingTarget::OnEnter() {
    CoScoutAI& scout = Scout();
    // The arrival radius is the offset's own length: 17 for the default (0, 15, 8), as 225 + 64 =
    // 289. The scout thus starts circling well before it reaches the point itself.
    scout.m_arrivalDistance = scout.targetOffset.Length();
    if (scout.approachAnim.IsValid())
        PlayLoopingClip(*scout.GetEntity(), scout.approachAnim, kApproachLayer, kClipBlend, kClipBlend, false);
}

void CoScoutAI::ApproachingTarget::Tick(float dt) {
    CoScoutAI& scout = Scout();
    Entity* target = scout.m_target.Get();
    CoTransform* targetTransform = target != nullptr ? target->GetCoTransform() : nullptr;
    // Without a target the scout hovers where it is and stays in this state until Approach is
    // called again; only the inspecting state reacts to a lost target by retreating.
    if (targetTransform == nullptr)
        return;
    const vec3 targetPosition = targetTransform->GetAbsPosition();
    const vec3 point = targetPosition + scout.targetOffset;
    const vec3 position = scout.Position();
    if ((point - position).Length() < scout.m_arrivalDistance)
        scout.Switch<InspectingTarget>();
    else
        scout.MoveTo(position + Normalized(point - position) * (scout.approachSpeed * dt));
    // Looks at the target, not at the point it flies to, from the position held before this tick's
    // step.
    scout.Face(targetPosition - position);
}

// ---- InspectingTarget.

void CoScoutAI::InspectingTarget::OnEnter() {
    CoScoutAI& scout = Scout();
    scout.m_inspectTimer = scout.inspectDuration;
    // The first goal is already one hop on from the offset used for the approach. The anchor
    // starts at the present position, so the scout glides into the circle without a jump.
    scout.m_circlingOffset = TurnByHop(scout.targetOffset);
    scout.m_anchor = scout.Position();
    if (scout.inspectAnim.IsValid())
        PlayLoopingClip(*scout.GetEntity(), scout.inspectAnim, kInspectLayer, kClipBlend, kClipBlend, false);
}

void CoScoutAI::InspectingTarget::Tick(float dt) {
    CoScoutAI& scout = Scout();
    Entity* target = scout.m_target.Get();
    CoTransform* targetTransform = target != nullptr ? target->GetCoTransform() : nullptr;
    if (targetTransform == nullptr) {
        scout.Switch<Retreating>();
        return;
    }
    const vec3 targetPosition = targetTransform->GetAbsPosition();
    const vec3 goal = targetPosition + scout.m_circlingOffset;
    // The bob is added to the anchor only when the transform is written. Were the path continued
    // from the bobbed position, each tick's bob would add up in the height.
    scout.m_bobPhase += scout.m_bobRate * dt;
    const float bob = Sin(scout.m_bobPhase) * scout.m_bobAmplitude;
    const float step = scout.approachSpeed * dt;
    const vec3 anchor = scout.m_anchor;
    // Within one step of the goal the anchor snaps onto it, which prevents overshooting, and the
    // next hop is set. Around a still target the default hop is about 4.1 units long, so at speed
    // 10 it takes about 0.4 seconds.
    if ((goal - anchor).Length() < step) {
        scout.m_anchor = goal;
        scout.m_circlingOffset = TurnByHop(scout.m_circlingOffset);
    } else {
        scout.m_anchor = anchor + Normalized(goal - anchor) * step;
    }
    scout.MoveTo(scout.m_anchor + vec3(0.0f, bob, 0.0f));
    // Uses the anchor from before the step and without the bob, so the scout does not nod as it
    // rises and sinks.
    scout.Face(targetPosition - anchor);
    scout.m_inspectTimer -= dt;
    if (scout.m_inspectTimer < 0.0f)
        scout.Switch<Retreating>();
}

void CoScoutAI::InspectingTarget::OnExit() {
    CoScoutAI& scout = Scout();
    if (scout.inspectAnim.IsValid())
        FadeOutClipLayer(*scout.GetEntity(), kInspectLayer, kClipBlend);
}

// ---- Retreating.

void CoScoutAI::Retreating::Tick(float dt) {
    CoScoutAI& scout = Scout();
    const float step = scout.retreatSpeed * dt;
    const vec3 position = scout.Position();
    const vec3 toHome = scout.m_home - position;
    // The last step would reach or pass home, so the entity goes now instead of swinging back and
    // forth around it. At speed 30 and a dt of 1/30 that is within 1 unit.
    if (toHome.Length() < step) {
        scout.GetEntity()->Destroy();
        return;
    }
    const vec3 direction = Normalized(toHome);
    scout.MoveTo(position + direction * step);
    scout.Face(direction);
}

}  // namespace Yx
