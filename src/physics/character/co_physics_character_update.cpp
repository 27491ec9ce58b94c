// The character controller's tick: scheduling and completion on the
// simulation thread, the run on a pool worker.
#include <cmath>

#include "animation/co_ragdoll.h"
#include "core/math_util.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_simplex_solver.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

namespace {

using C = CoPhysicsCharacter;

// A raised static friction decays at this rate per second.
constexpr float kFrictionDecay = 6.0f;
// The broad-phase guard never lets a character below this height.
constexpr float kLowestGuardY = -100.0f;

vec3 Xyz(const vec4& v) { return vec3(v.x, v.y, v.z); }

// The limits are inclusive: a box that just touches the edge still counts as inside.
bool Inside(const Box3& extents, const Box3& box) {
    return box.min.x >= extents.min.x && box.min.y >= extents.min.y && box.min.z >= extents.min.z &&
           box.max.x <= extents.max.x && box.max.y <= extents.max.y && box.max.z <= extents.max.z;
}

}  // namespace

// Every path returns false, including the one that queued the task, so the result does not tell
// whether a run is coming. The timers are advanced before the first early return and so count for
// a character without a proxy too.
bool C::ScheduleUpdate(float dt, TaskDispatcher* dispatcher) {
    // The 3.0 set at a touchdown is 2.4 after 0.1 seconds and would reach zero after half a
    // second, unless m_staticFrictionFloor holds it higher.
    if (m_proxy != nullptr)
        m_proxy->SetStaticFriction(Max(m_staticFrictionFloor, m_proxy->StaticFriction() - kFrictionDecay * dt));
    m_timeInState += dt;
    if (!IsState(kPhysOnGround))
        m_timeInAir += dt;
    if (m_proxy == nullptr || m_phantom == nullptr || m_phantom->World() == nullptr || dispatcher == nullptr)
        return false;
    BaseState* state = GetCurrentState();
    if (state == nullptr)
        return false;
    m_phantomsOnly = false;
    // Such a state leaves the proxy alone. The task is still queued if there are extra phantoms,
    // as CompleteUpdate has to place them.
    if (!state->UpdatesProxy()) {
        ClearRootMotion();
        if (!HasExtraPhantoms())
            return false;
        m_phantomsOnly = true;
        m_proxyActive = false;
    } else {
        const Entity* entity = GetEntity();
        if (entity != nullptr && entity->GetComponent<CoRagdollCharacter>() != nullptr) {
            // The ragdoll owns the motion: the proxy gets bare gravity and is marked inactive, so
            // RunUpdate refreshes the support but does not advance it.
            const vec3 g = GravityStep(dt);
            m_proxy->SetVelocity(g);
            m_rootMotionSurfaceVelocity = vec3();
            m_stateVelocity = vec3();
            m_proxyActive = false;
        } else {
            m_proxyActive = true;
        }
        // Unsigned, as stored: past the wrap of the tick number the next
        // full update is due at once and the stagger starts again.
        const uint32_t n = CurrentTick();
        m_proxy->skipCastsOnSmallSteps = m_nextFullUpdate > n;
        // With a step of 2 and the extra 2, a full update at tick 10 sets the next to 14. Ticks 11
        // to 13 may skip casts on small steps, and tick 14 is full again.
        if (m_nextFullUpdate <= n)
            m_nextFullUpdate = n + EffectiveTickStep() + (m_teammateCollisionDisabled ? 2u : 0u);
    }
    // The run reads this placement instead of the transform.
    m_scheduledTransform = GetAbsTransform();
    const Entity* entity = GetEntity();
    m_scheduledTime = entity != nullptr && entity->GetWorld() != nullptr ? float(entity->GetWorld()->ElapsedTime())
                                                                          : 0.0f;
    dispatcher->AddTask(&m_task);
    return false;
}

// Runs on a worker, so it changes the controller and its proxy and leaves the entity's transform
// to CompleteUpdate. It relies on the placement and time that ScheduleUpdate stored.
void C::RunUpdate() {
    m_castCollector.Reset();
    m_startCollector.Reset();
    YxCharacterProxy& proxy = *m_proxy;
    const float dt = proxy.timeStep;
    if (m_proxyActive) {
        BaseState* state = GetCurrentState();
        const vec3 s = state != nullptr ? state->ComputeVelocity(dt) : vec3();
        m_stateVelocity = s + m_impulseVelocity;
        const vec3 r = quat::Rotate(m_rootMotionVelocity, m_scheduledTransform.rotation);
        // Root motion goes through Movement so that it is fitted to the support surface too. It is
        // kept apart from the state's velocity because CompleteUpdate has to take it out again.
        m_rootMotionSurfaceVelocity = Movement(r, r, 10.0f);
        m_requestedVelocity = m_rootMotionSurfaceVelocity + m_stateVelocity;
        proxy.SetVelocity(m_requestedVelocity);
    }
    // Cleared whether it was used or not, so an impulse that arrives while the proxy is inactive
    // does not go off later.
    m_impulseVelocity = vec3();

    const PkWorld* kit = m_phantom->World();
    if (kit != nullptr) {
        Box3 extents = kit->GetSettings().broadPhaseBox;
        extents.min.y = Max(extents.min.y, kLowestGuardY);
        const vec3 p = m_phantom->Position();
        const vec3 q = p + proxy.Velocity() * dt;
        const vec3 o = p + proxy.OldDisplacement();
        // Spans the present position, the one predicted from the velocity and the one the old
        // displacement leads to. All three must be within the broad phase for the step to go
        // ahead.
        const Box3 box(vec3(Min(p.x, Min(q.x, o.x)), Min(p.y, Min(q.y, o.y)), Min(p.z, Min(q.z, o.z))),
                       vec3(Max(p.x, Max(q.x, o.x)), Max(p.y, Max(q.y, o.y)), Max(p.z, Max(q.z, o.z))));
        // The step is dropped rather than shortened. The support is still refreshed below, because
        // m_proxyActive is cleared before that test.
        if (!Inside(extents, box)) {
            m_proxyActive = false;
            proxy.CancelMotion();
        }
    }
    if (!m_proxyActive) {
        if (CharacterProxyStep* step = proxy.Step()) {
            step->stage = CharacterProxyStep::kSupportRunning;
            // The collector has to be in place before RefreshSupport starts, and the stage returns
            // to idle once it is done.
            step->startCollector = &m_startCollector;
            proxy.RefreshSupport(m_startCollector, true);
            step->stage = CharacterProxyStep::kIdle;
        }
        return;
    }
    CharacterProxyStepInfo info;
    info.endTime = m_scheduledTime;
    info.deltaTime = dt;
    info.startTime = m_scheduledTime - dt;
    info.invDeltaTime = dt > 0.0f ? 1.0f / dt : 0.0f;
    // Snapping would pull a descending or hovering character to the ground, so it is kept to the
    // two states that belong there and is off while an approach limit is active.
    const bool groundSnap =
        allowGroundSnap && !proxy.approachLimitActive && (IsState(kPhysOnGround) || IsState(kPhysInAir));
    proxy.Advance(groundSnap, m_startCollector, info, m_castCollector);
}

void C::CompleteUpdate() {
    YxCharacterProxy& proxy = *m_proxy;
    const KitPhysicsWorld* physics = PhysicsOf();
    if (m_touchDownPending) {
        m_touchDownPending = false;
        // Applied before anything else, since the steps below read the absolute position and
        // should see the landed one.
        _SetAbsPosition(m_touchDownPosition);
    }
    // 1. Support, in the controller's numbering.
    const int k = proxy.supportedState;
    m_supportState = k == YxCharacterProxy::kUnsupported ? kUnsupported
                     : k == YxCharacterProxy::kSliding   ? kSliding
                                                         : kSupported;
    // Without support the last surface values stay as they were. Movement ignores them then,
    // because it uses them only when supported.
    if (m_supportState != kUnsupported) {
        m_supportNormal = Xyz(proxy.surfaceNormal);
        m_supportVelocity = Xyz(proxy.surfaceVelocity);
        const vec3 point = Xyz(proxy.surfacePoint);
        m_supportPoint = physics != nullptr ? physics->PhysicsToWorld(point) : point;
        m_supportMaterial = proxy.surfaceMaterial;
    }
    // 2. The phantom.
    if (m_proxyActive)
        proxy.SyncPhantomPosition();
    // 3. The queued orientation.
    if (m_orientationQueued) {
        StorePulledRotation(m_queuedOrientation);
        m_orientationQueued = false;
        // Turning matters to the phantom only if its capsule is laid out along the forward
        // direction. Its position is kept.
        if (capsuleForward)
            m_phantom->SetTransform(Transform{m_phantom->Position(), m_queuedOrientation});
    }
    // 4. Pushes on bodies and the listeners' interactions.
    proxy.QueueSurfaceInteractions((physics != nullptr ? physics->Gravity() : vec3()) + extraGravity);
    // 5. Pushes on other characters.
    if (m_proxyActive && pushStrength > 0.0f)
        PushOtherCharacters();
    // 6. A ragdoll drives the character.
    const Entity* entity = GetEntity();
    const CoRagdollCharacter* ragdoll = entity != nullptr ? entity->GetComponent<CoRagdollCharacter>() : nullptr;
    if (ragdoll != nullptr) {
        const vec3 root = ragdoll->GetTrackedRootPosition();
        if (HasExtraPhantoms())
            PlaceExtraPhantoms(GetAbsOrientation(), physics != nullptr ? physics->WorldToPhysics(root) : root);
        // The offset between character and ragdoll root counts as one tick's travel: 0.1 units at
        // 30 ticks per second is a speed of 3. The return skips the steps below, which would
        // overwrite this velocity from the proxy.
        m_physicsVelocity = (GetAbsPosition() - root) * TicksPerSecond();
        return;
    }
    // 7. The extra phantoms.
    if (HasExtraPhantoms()) {
        // When the proxy did not run its position may be out of date, so the entity's own is used,
        // converted to physics space.
        const vec3 at = m_phantomsOnly ? (physics != nullptr ? physics->WorldToPhysics(GetAbsPosition())
                                                             : GetAbsPosition())
                                       : proxy.Position();
        PlaceExtraPhantoms(GetAbsOrientation(), at);
    }
    // 8. The root motion's turn.
    const quat& rm = m_rootMotionRotation;
    const float dw = rm.w - 1.0f;
    // The squared distance of the quaternion from identity. Turns too small to matter are skipped,
    // so no rotation is stored on ticks without one.
    if (rm.x * rm.x + rm.y * rm.y + rm.z * rm.z + dw * dw > 0.001f * 0.001f) {
        quat turned = GetRelTransform().rotation * rm;
        // Products of rotations slowly drift from unit length when they are fed back tick after
        // tick.
        turned.Normalize();
        StorePulledRotation(turned);
    }
    // 9. The velocity without the root motion's share.
    vec3 v = proxy.Velocity();
    const vec3 m = m_rootMotionSurfaceVelocity;
    const vec3 t = m_stateVelocity + m;
    if (vec3::Dot(m, t) > 1e-5f) {
        const float speed = v.Length();
        // The proxy moved as fast as asked, so root motion can be subtracted whole: state 3 plus
        // root motion 2 along x gives 5, and 3 remains.
        if (std::fabs(t.Length() - speed) <= 1e-4f) {
            v = v - m;
        } else {
            const vec3 n = speed < 1e-5f ? vec3(0.0f, 0.0f, -1.0f) : v / speed;
            // The character was slowed or deflected, so just the part of the root motion along the
            // real motion is taken off. The upper limit keeps the rest from turning backwards: at
            // a speed of 2 with root motion 2, nothing remains.
            const float c = Clamp(vec3::Dot(m, n), 0.0f, speed);
            v = v - n * c;
        }
    }
    m_physicsVelocity = v;
}

void C::PushOtherCharacters() {
    YxCharacterProxy& proxy = *m_proxy;
    const float m1 = GetMass() + 1.0f;
    const vec3 p = GetProxyPosition();
    const vec3 d(m_rootMotionSurfaceVelocity.x, m_requestedVelocity.y, m_rootMotionSurfaceVelocity.z);
    // A character that touches something static and is not trying to move does not push its
    // neighbours.
    if (proxy.staticContactCount != 0 && d.LengthSquared() <= 1e-5f)
        return;
    for (int i = 0; i < proxy.ManifoldSize(); ++i) {
        const PkRootContactPoint& point = proxy.ManifoldPoint(i);
        const PkCollidable* b = point.collidableB;
        if (b == nullptr || b->BroadPhaseType() != PkBroadPhaseType::Phantom || b->Owner() == nullptr)
            continue;
        C* other = Of(GetEntityOfObject(*b->Owner()));
        if (other == nullptr || other == this || other->GetCollisionLayer() == kLAYER_LargeCharacter ||
            other->immovable || proxy.approachLimitActive)
            continue;
        vec3 r = other->GetAbsPosition() - p;
        r.y = 0.0f;
        const float length = r.Length();
        // For two characters at the same spot the direction stays close to zero, and so does the
        // sideways push.
        if (length >= 1e-5f)
            r = r / length;
        const float y = vec3::Dot(r, other->CoPhysics::GetVelocity());
        // The other's speed along the push direction is taken off first, so one already moving
        // away is pushed less. The clamp bounds the factor between 0.025 and 1.
        const float z = Clamp((d - r * y).Length(), 0.5f, 20.0f) * 0.05f;
        // Strengths 3 against 1 give 4 / 2 = 2, so 400 unless minPushStrength is higher. With a
        // speed of 4 the factor z is 0.2 and the impulse 80. Adding one keeps a strength of zero
        // from dividing by zero.
        const float k = Max(minPushStrength, (pushStrength + 1.0f) / (other->pushStrength + 1.0f)) * 200.0f;
        vec3 impulse = r * (z * k);
        const vec3 n(point.normal.x, point.normal.y, point.normal.z);
        // Contacts whose normal points upwards also press against that normal in proportion to the
        // mass.
        if (n.y > 0.0f)
            impulse = impulse - n * (n.y * m1);
        other->AddLinearImpulse(impulse);
    }
}

}  // namespace Yx
