/*
 * Drives a projectile through a state machine from launch to its end. Setting a target enters the
 * pathing state, which samples a curve into m_curve and then moves the transform along it by
 * distance; m_segment and m_along hold the place reached. From there control passes to homing, or
 * at the curve's end to rest, rolling or death. The states keep no data of their own and work on
 * the component's fields through AI().
 */
#include "game/components/co_slow_projectile_ai.h"

#include <cmath>

#include "audio/audio_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/combat_physics.h"
#include "game/components/looping_clip.h"
#include "game/rules/game_rules.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(CoSlowProjectileAI, Component)
YX_RTTI_DEFINE_ABSTRACT(CoSlowProjectileAI::BaseState, State)
YX_RTTI_DEFINE(CoSlowProjectileAI::Spawning, CoSlowProjectileAI::BaseState)
YX_RTTI_DEFINE(CoSlowProjectileAI::PathingToTarget, CoSlowProjectileAI::BaseState)
YX_RTTI_DEFINE(CoSlowProjectileAI::SeekingTarget, CoSlowProjectileAI::BaseState)
YX_RTTI_DEFINE(CoSlowProjectileAI::Dormant, CoSlowProjectileAI::BaseState)
YX_RTTI_DEFINE(CoSlowProjectileAI::Pinball, CoSlowProjectileAI::BaseState)

namespace {

constexpr const char* kSlowProjectileRecord = "CoSlowProjectileAI";
// The clip layer and blend-out of the pathing and seeking clips.
constexpr int32_t kClipLayer = 1;
constexpr float kClipBlendOut = 0.1f;
const vec3 kUp(0.0f, 1.0f, 0.0f);

CoPhysics* SlowPhysicsOf(const Entity& entity) {
    return static_cast<CoPhysics*>(entity.GetCachedComponent(kEntityCache_Physics));
}

}  // namespace

const AttributeList& CoSlowProjectileAI::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSlowProjectileAI, Component>([](AttributeDeclarer<CoSlowProjectileAI>& d) {
        using C = CoSlowProjectileAI;
        // The values passed here equal the members' initialisers in the class; change both
        // together so the two sets of defaults stay alike.
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kSlowProjectileRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        const auto flag = [&](const char* name, bool C::*member) -> Attribute& {
            return d.Member(name, member).SetDefault(Any::Make(false));
        };
        flag("DormantOnSplineComplete", &C::dormantOnSplineComplete)
            .SetDescription("If true, the projectile will enter a dormant state when the spline has been completed.");
        // Compared with a fraction from 0 to 1, not 0 to 100; -1 leaves homing off, as the pathing
        // tick requires a value above 0.
        number("BeginSeekingPercentage", &C::beginSeekingPercentage, -1.0f)
            .SetDescription("If set, the projectile will begin seeking the nearest player after it crosses this "
                            "percentage of the spline.");
        number("MinimumSeekHeight", &C::minimumSeekHeight, 2.0f)
            .SetDescription("The minimum height above the ground the projectile must be before auto detonating.");
        number("MovementSpeed", &C::movementSpeed, 10.0f).SetDescription("Movement speed.");
        number("SeekingMovementSpeed", &C::seekingMovementSpeed, 10.0f)
            .SetDescription("Movement speed when seeking target.");
        number("TotalTimeOfTravel", &C::totalTimeOfTravel, -1.0f)
            .SetDescription("If this is set, our movement speed will be calculated from our total spline distance.");
        number("Tan1XZScale", &C::tan1XZScale, 0.0f).SetDescription("XZ modifier for initial tangent of spline.");
        number("Tan1YScale", &C::tan1YScale, 1.0f).SetDescription("Y modifier for initial tangent of spline.");
        number("Tan2XZScale", &C::tan2XZScale, 0.0f).SetDescription("XZ modifier for initial tangent of spline.");
        number("Tan2YScale", &C::tan2YScale, 1.0f).SetDescription("Y modifier for final tangent for spline.");
        number("TangentRatioScaleMax", &C::tangentRatioScaleMax, 1.0f)
            .SetDescription("Scalar to apply to tangent calculations when ratio is defined.");
        d.Member("PathingAnim", &C::pathingAnim).SetDescription("Optional anim to play when in the pathing state.");
        d.Member("SeekingAnim", &C::seekingAnim).SetDescription("Optional anim to play when in the seeking state.");
        d.Member("BeginSeekingSound", &C::beginSeekingSound)
            .SetDescription("Sound to play when transitioning to seeking state");
        flag("PinballOnSplineComplete", &C::pinballOnSplineComplete)
            .SetDescription("If true, the projectile will enter a pinball state when the spline has been completed.");
        d.Member("PinballImpactSound", &C::pinballImpactSound)
            .SetDescription("Sound to play when transitioning to pinball state");
        number("PinballSpeed", &C::pinballSpeed, 10.0f)
            .SetDescription("Speed of the object as it rolls around on the ground.");
        number("PinballMaxLifespan", &C::pinballMaxLifespan, 5.0f).SetDescription("How long the pinball will live.");
    });
}

CoSlowProjectileAI::~CoSlowProjectileAI() = default;

CoSlowProjectileAI* CoSlowProjectileAI::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoSlowProjectileAI>() : nullptr;
}

template <class S>
void CoSlowProjectileAI::Switch() {
    StateMachine& machine = GetOrCreateStateMachine();
    if (State* state = machine.FindState(S::StaticType()))
        machine.ForceSwitch(state);
}

void CoSlowProjectileAI::OnAdded() {
    Component::OnAdded();
    StateMachine& machine = GetOrCreateStateMachine();
    // All five states are added before the first switch, since Switch looks a state up by type and
    // does nothing when it is absent.
    machine.AddState(Spawning::StaticType());
    machine.AddState(PathingToTarget::StaticType());
    machine.AddState(SeekingTarget::StaticType());
    machine.AddState(Dormant::StaticType());
    machine.AddState(Pinball::StaticType());
    Switch<Spawning>();
}

void CoSlowProjectileAI::SetTarget(const vec3& position, float ratio) {
    // The vertical factor grows twice as fast as the horizontal one. With tangentRatioScaleMax 1,
    // ratio 0.5 gives 1.5 and 2, ratio 1 gives 2 and 3. Both are stored before the switch below
    // because BuildCurve reads them.
    m_horizontalFactor = 1.0f + tangentRatioScaleMax * ratio;
    m_verticalFactor = 1.0f + 2.0f * tangentRatioScaleMax * ratio;
    m_targetPosition = position;
    StateMachine& machine = GetOrCreateStateMachine();
    State* pathing = machine.FindState(PathingToTarget::StaticType());
    // A switch to the current state does nothing: a new target while
    // pathing starts the curve again from here.
    if (pathing != nullptr && machine.GetCurrentState() == pathing)
        BuildCurve();
    else
        Switch<PathingToTarget>();
}

void CoSlowProjectileAI::SetTargetEntity(Entity* entity) {
    // The reference is stored even when entity is null or has no transform; the early return then
    // keeps the state, aimed point and curve. A null lets the homing state pick the nearest
    // player.
    m_targetEntity.Set(entity);
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    // This is a snapshot: the curve leads to where the entity stood, and only homing follows it
    // afterwards. The tangent factors stay as the last SetTarget left them, or 1.
    m_targetPosition = transform->GetAbsPosition();
    StateMachine& machine = GetOrCreateStateMachine();
    State* pathing = machine.FindState(PathingToTarget::StaticType());
    if (pathing != nullptr && machine.GetCurrentState() == pathing)
        BuildCurve();
    else
        Switch<PathingToTarget>();
}

void CoSlowProjectileAI::HashSyncState(SyncStateHash& hash) const {
    // movementSpeed is hashed although it is an attribute, because BuildCurve can overwrite it.
    hash.Int(m_targetEntity.Handle());
    hash.Vec3(m_targetPosition);
    hash.Vec3(m_previousPosition);
    hash.Int(m_segment);
    hash.Float(m_along);
    hash.Float(movementSpeed);
    hash.Float(m_pinballTimer);
}

// ---- The curve.

void CoSlowProjectileAI::BuildCurve() {
    CoTransform* transform = GetEntity()->GetCoTransform();
    const vec3 p0 = transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
    const vec3 p1 = m_targetPosition;
    float ux = p1.x - p0.x;
    float uz = p1.z - p0.z;
    const float h = std::sqrt(ux * ux + uz * uz);
    // For a target straight above or below, h is almost 0 and unfit as a divisor, so ux and uz
    // keep their near-zero values.
    if (!(h - 0.00001f < 0.0f)) {
        ux = ux / h;
        uz = uz / h;
    }
    const float a = m_horizontalFactor;
    const float b = m_verticalFactor;
    // For positive scales, t0 points up and toward the target, t1 down and back, which makes the
    // arc. With the default scales and factors of 1, t0 is (0, 1, 0) and t1 is (0, -1, 0); halfway
    // their weights are 0.125 and -0.125, lifting the curve 0.25 above the straight line.
    const vec3 t0(a * tan1XZScale * ux, b * tan1YScale, a * tan1XZScale * uz);
    const vec3 t1(-a * tan2XZScale * ux, -b * tan2YScale, -a * tan2XZScale * uz);
    m_curve[0].position = p0;
    float v = 0.0f;
    for (int32_t k = 1; k < kCurvePoints; ++k) {
        // Fifteen additions bring v to about 1, so the last sample meets p1 within rounding.
        v += kCurveStep;
        const float v2 = v * v;
        const float v3 = v2 * v;
        // Cubic Hermite weights: h00 and h01 blend the end points and add up to 1, h10 and h11
        // scale the tangents.
        const float h00 = 2.0f * v3 - 3.0f * v2 + 1.0f;
        const float h01 = -2.0f * v3 + 3.0f * v2;
        const float h10 = v3 - 2.0f * v2 + v;
        const float h11 = v3 - v2;
        m_curve[k].position = p0 * h00 + p1 * h01 + t0 * h10 + t1 * h11;
    }
    m_curveLength = 0.0f;
    for (int32_t k = 0; k < kLastSegment; ++k) {
        m_curve[k].length = (m_curve[k + 1].position - m_curve[k].position).Length();
        m_curveLength += m_curve[k].length;
    }
    // The zero marks the last point as having no successor; CurvePosition relies on it to avoid
    // reading past the array.
    m_curve[kLastSegment].length = 0.0f;
    m_along = 0.0f;
    // A curve of no length is complete at once (a speed derived from it
    // would be 0 and the walk would never end).
    m_segment = m_curveLength > 0.0f ? 0 : kLastSegment;
    // A curve of 30 units with 3 seconds of travel gives 10 units per second. This replaces the
    // configured speed on each build.
    if (totalTimeOfTravel > 0.0f)
        movementSpeed = m_curveLength / totalTimeOfTravel;
    m_previousPosition = p0;
}

void CoSlowProjectileAI::Walk(float dt) {
    float s = movementSpeed * dt;
    // Spends the step across as many segments as it covers. With 0.5 left on a segment and a step
    // of 1.2, the next segment starts with s = 0.7; if it is 2 long, m_along ends at 0.7.
    while (s > 0.0f) {
        const float r = m_curve[m_segment].length - m_along;
        if (!(s > r)) {
            m_along += s;
            return;
        }
        ++m_segment;
        m_along = 0.0f;
        s -= r;
        // Segment 15 has length 0, so a step left over there pushes the index to 16; clamping
        // keeps m_segment a valid index into m_curve.
        if (m_segment >= kCurvePoints) {
            m_segment = kLastSegment;
            return;
        }
    }
}

vec3 CoSlowProjectileAI::CurvePosition() const {
    const CurvePoint& from = m_curve[m_segment];
    // Guards both the division by length and the read of m_segment + 1. With m_along 1.5 on a
    // length of 2, the result lies three quarters of the way along.
    if (!(from.length > 0.0f))
        return from.position;
    const vec3& to = m_curve[m_segment + 1].position;
    return from.position + (to - from.position) * (m_along / from.length);
}

void CoSlowProjectileAI::Face(const vec3& direction) {
    CoTransform* transform = GetEntity()->GetCoTransform();
    if (transform == nullptr)
        return;
    vec3 d = direction;
    d.Normalize();
    transform->SetAbsOrientation(quat::LookRotation(d, kUp));
}

void CoSlowProjectileAI::Die(bool destroyDirectly) {
    Entity* self = GetEntity();
    // A damageable is killed whatever destroyDirectly says. Without one, the curve's end passes
    // false and allows the self-destruct, while homing too near the ground passes true and skips
    // it.
    if (CoDamageable* damageable = CoDamageable::Of(self)) {
        damageable->Kill(kDAMAGE_Ranged, nullptr);
        return;
    }
    if (!destroyDirectly)
        if (CoSelfDestruct* destruct = CoSelfDestruct::Of(self)) {
            destruct->Explode();
            return;
        }
    self->Destroy();
}

void CoSlowProjectileAI::CompleteCurve() {
    // With both flags set, resting wins over rolling.
    if (dormantOnSplineComplete)
        Switch<Dormant>();
    else if (pinballOnSplineComplete)
        Switch<Pinball>();
    else
        Die(false);
}

void CoSlowProjectileAI::SteerToTarget(float dt) {
    Entity* target = m_targetEntity.Get();
    Entity* self = GetEntity();
    CoTransform* transform = self->GetCoTransform();
    CoTransform* targetTransform = target != nullptr ? target->GetCoTransform() : nullptr;
    if (targetTransform == nullptr || transform == nullptr)
        return;
    const CoDamageable* damageable = CoDamageable::Of(target);
    const vec3 heart = damageable != nullptr ? damageable->GetHeartPosition() : targetTransform->GetAbsPosition();
    vec3 d = heart - transform->GetAbsPosition();
    d.Normalize();
    Face(d);
    // At speed 10 and a dt of 0.0333 the velocity written has a magnitude of 0.333.
    if (CoPhysics* physics = SlowPhysicsOf(*self))
        physics->SetVelocity(d * seekingMovementSpeed * dt);
}

void CoSlowProjectileAI::StopPinballSound() {
    if (SoundInstance* sound = ResolveSound(m_pinballSound))
        sound->Stop();
    m_pinballSound = SoundHandle();
}

// ---- PathingToTarget.

void CoSlowProjectileAI::PathingToTarget::OnEnter() {
    CoSlowProjectileAI& ai = AI();
    ai.BuildCurve();
    if (ai.pathingAnim.IsValid())
        PlayLoopingClip(*ai.GetEntity(), ai.pathingAnim, kClipLayer, 0.0f, kClipBlendOut, true);
}

void CoSlowProjectileAI::PathingToTarget::Tick(float dt) {
    CoSlowProjectileAI& ai = AI();
    ai.Walk(dt);
    // Checked before the transform is written, so on the completing tick the projectile stays
    // where the previous tick put it. A curve of no length completes on the first tick.
    if (ai.m_segment == kLastSegment) {
        ai.CompleteCurve();
        return;
    }
    CoTransform* transform = ai.GetEntity()->GetCoTransform();
    if (transform == nullptr)
        return;
    const vec3 position = ai.CurvePosition();
    transform->SetAbsPosition(position);
    const vec3 movement = position - ai.m_previousPosition;
    ai.m_previousPosition = position;
    if (std::fabs(movement.x) + std::fabs(movement.y) + std::fabs(movement.z) > 0.00001f)
        ai.Face(movement);
    // A value of 0.5 starts homing on segment 8, since 8 x 0.0625 = 0.5. Segment 15 has already
    // returned above, so 14 x 0.0625 = 0.875 is the highest value that can start it.
    if (ai.beginSeekingPercentage > 0.0f && ai.beginSeekingPercentage <= float(ai.m_segment) * kSeekStep)
        ai.Switch<SeekingTarget>();
}

// ---- SeekingTarget.

void CoSlowProjectileAI::SeekingTarget::OnEnter() {
    CoSlowProjectileAI& ai = AI();
    Entity& self = *ai.GetEntity();
    CoTransform* transform = self.GetCoTransform();
    // A target set earlier is kept. The nearest player is chosen once here, as the tick does not
    // search again.
    if (ai.m_targetEntity.Get() == nullptr && transform != nullptr)
        if (GameRules* rules = GameRules::Current())
            ai.m_targetEntity.Set(VantorRules::FindNearestPlayer(*rules, transform->GetAbsPosition()));
    ai.SteerToTarget(kSeekEnterStep);
    if (ai.seekingAnim.IsValid()) {
        // The pathing clip loops on the same layer, so it is faded out with time 0 before the new
        // one starts.
        FadeOutClipLayer(self, kClipLayer, 0.0f);
        PlayLoopingClip(self, ai.seekingAnim, kClipLayer, 0.0f, kClipBlendOut, true);
    }
    AudioManager* audio = AudioManager::Get();
    if (audio != nullptr && ai.beginSeekingSound.IsValid() && transform != nullptr)
        audio->PlaySound3D(transform->GetAbsPosition(), ai.beginSeekingSound);
}

void CoSlowProjectileAI::SeekingTarget::Tick(float dt) {
    CoSlowProjectileAI& ai = AI();
    ai.SteerToTarget(dt);
    CoTransform* transform = ai.GetEntity()->GetCoTransform();
    if (transform == nullptr)
        return;
    const vec3 position = transform->GetAbsPosition();
    // The query answers through this copy, so position stays intact. With the default minimum of
    // 2, y = 11.5 over ground at 10 leaves 1.5 and ends the flight.
    vec3 ground = position;
    // Without ground below, the height test cannot end the flight.
    if (GetCombatPhysics().GetGroundHeight(ground) && position.y - ground.y < ai.minimumSeekHeight)
        ai.Die(true);
}

// ---- Dormant.

void CoSlowProjectileAI::Dormant::OnEnter() {
    CoSlowProjectileAI& ai = AI();
    Entity& self = *ai.GetEntity();
    // The pathing tick returns before it writes the last point, so the projectile is put on the
    // target here.
    if (CoTransform* transform = self.GetCoTransform())
        transform->SetAbsPosition(ai.m_targetPosition);
    if (auto* character = RTTICast<CoPhysicsCharacter>(SlowPhysicsOf(self)))
        character->SwitchToFalling();
}

// ---- Pinball.

void CoSlowProjectileAI::Pinball::OnEnter() {
    CoSlowProjectileAI& ai = AI();
    // The push is the curve's horizontal span, not normalised, so a longer flight rolls harder: a
    // span of 20 with pinballSpeed 10 gives an impulse of 200 on each tick.
    const vec3 push = ai.m_curve[kLastSegment].position - ai.m_curve[0].position;
    ai.m_pinballPush = vec3(push.x, 0.0f, push.z);
    ai.m_pinballTimer = 0.0f;
    CoTransform* transform = ai.GetEntity()->GetCoTransform();
    AudioManager* audio = AudioManager::Get();
    if (audio != nullptr && ai.pinballImpactSound.IsValid() && transform != nullptr)
        ai.m_pinballSound = audio->PlaySound3D(transform->GetAbsPosition(), ai.pinballImpactSound);
}

void CoSlowProjectileAI::Pinball::Tick(float dt) {
    CoSlowProjectileAI& ai = AI();
    Entity& self = *ai.GetEntity();
    ai.m_pinballTimer += dt;
    if (ai.m_pinballTimer >= ai.pinballMaxLifespan) {
        self.Destroy();
        ai.StopPinballSound();
        return;
    }
    CoPhysics* physics = SlowPhysicsOf(self);
    if (physics == nullptr)
        return;
    physics->AddLinearImpulse(ai.m_pinballPush * ai.pinballSpeed);
    if (SoundInstance* sound = ResolveSound(ai.m_pinballSound))
        sound->Set3DPosition(physics->GetAbsPosition());
}

}  // namespace Yx
