/*
 * Moves a character's shape through the kit world for one tick and then works out what it stands
 * on. Advance runs passes until the tick's time or the iteration limit is used up: a pass gathers
 * contacts, turns the manifold into planes, solves for a velocity against them, checks the result
 * with a second cast where needed and moves up to the first new hit. RefreshSupport then reuses
 * the same planes and solver with a short downward probe. The passes share the scratch block
 * m_step and the manifold, so the helpers rely on Advance having filled the step's fields first.
 */
#include "physics/character/yx_character_proxy.h"

#include <cmath>
#include <new>

#include "core/math_util.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "physics/character/character_proxy_owner.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

namespace {

// Advance starts no further ordinary pass once the time left is down to this.
constexpr float kProxyTimeEpsilon = 1.1920929e-7f;
// A squared distance: 0.015 x 0.015. A solved displacement that differs by 0.01 (0.0001 squared)
// passes without a second cast, one that differs by 0.02 (0.0004) does not.
constexpr float kProxyVerifyTolerance = 0.000225f;

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Non-finite values become the defaults; the slope and keep distance are
// held to what the solver and the ground snap can take.
PkCharacterProxyInfo SanitizedInfo(const PkCharacterProxyInfo& in, const CharacterProxyOwner* owner) {
    const PkCharacterProxyInfo defaults;
    PkCharacterProxyInfo out = in;
    bool replaced = false;
    // Replaces a NaN or an infinity and remembers that it did, so one trace line covers the whole
    // configuration.
    auto keep = [&replaced](float& value, float fallback) {
        if (!std::isfinite(value)) {
            value = fallback;
            replaced = true;
        }
    };
    keep(out.maxSlope, defaults.maxSlope);
    keep(out.keepDistance, defaults.keepDistance);
    keep(out.keepContactTolerance, defaults.keepContactTolerance);
    keep(out.characterStrength, defaults.characterStrength);
    keep(out.characterMass, defaults.characterMass);
    keep(out.maxCharacterSpeedForSolver, defaults.maxCharacterSpeedForSolver);
    keep(out.staticFriction, defaults.staticFriction);
    keep(out.dynamicFriction, defaults.dynamicFriction);
    keep(out.extraUpStaticFriction, defaults.extraUpStaticFriction);
    keep(out.extraDownStaticFriction, defaults.extraDownStaticFriction);
    keep(out.penetrationRecoverySpeed, defaults.penetrationRecoverySpeed);
    keep(out.contactAngleSensitivity, defaults.contactAngleSensitivity);
    if (!Finite(out.velocity)) {
        out.velocity = defaults.velocity;
        replaced = true;
    }
    // An up vector shorter than a millionth has no usable direction, so it is replaced like a
    // non-finite one. A longer one is kept at its own length, not normalized here.
    if (!Finite(out.up) || out.up.LengthSquared() < 1e-12f) {
        out.up = defaults.up;
        replaced = true;
    }
    if (replaced)
        Trace::Printf(TT_Physics, TL_Error, "YxCharacterProxy: %s has a configuration value that is not finite; "
                                            "the default stands in", owner != nullptr ? owner->GetOwnerName() : "?");
    // Finite values out of range are pulled in without a trace, since the report above has already
    // been decided.
    out.maxSlope = Clamp(out.maxSlope, 0.0f, YxCharacterProxy::kMaxSlopeLimit);
    out.keepDistance = Clamp(out.keepDistance, 0.0f, 1.0f);
    return out;
}

}  // namespace

// Answers null, after a report, when there is no phantom or the phantom has no shape: the
// constructor dereferences both, so the test has to come before it.
YxCharacterProxy* YxCharacterProxy::Create(const PkCharacterProxyInfo& info, float timeStep, KitPhysicsWorld* physics,
                                           CharacterProxyOwner* owner) {
    if (!info.shapePhantom || !info.shapePhantom->Collidable().Shape()) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "character proxy without a shape phantom refused");
        return nullptr;
    }
    YxCharacterProxy* proxy = new YxCharacterProxy(SanitizedInfo(info, owner), timeStep, physics, owner);
    // The casts dereference m_query unchecked, so a proxy that comes out of construction without
    // it is released instead of handed out.
    if (proxy != nullptr && proxy->m_query == nullptr) {
        PkRelease(proxy);
        return nullptr;
    }
    return proxy;
}

// Accepts null. Goes through PkRelease, as the failure path of Create does, not through delete.
void DestroyCharacterProxy(YxCharacterProxy* proxy) {
    if (proxy != nullptr)
        PkRelease(proxy);
}

// Expects a phantom with a shape, which Create has checked. A null physics world is accepted and
// leaves m_kitWorld null, and Advance and RefreshSupport then do nothing.
YxCharacterProxy::YxCharacterProxy(const PkCharacterProxyInfo& info, float dt, KitPhysicsWorld* physics,
                                   CharacterProxyOwner* owner)
    : PkCharacterProxyBase(info), timeStep(dt), physicsWorld(physics), m_owner(owner) {
    m_kitWorld = physics != nullptr ? physics->GetKitWorld() : nullptr;
    const Box3 box = info.shapePhantom->Collidable().Shape()->GetBox(Transform(), 0.0f);
    // How far a step may go per axis and still count as small: about half the shape's width and
    // depth and a tenth of its height. A box of 0.6 x 1.8 x 0.6 gives 0.3006, 0.1818 and 0.3006.
    smallStepExtents[0] = 0.501f * (box.max.x - box.min.x);
    smallStepExtents[1] = 0.101f * (box.max.y - box.min.y);
    smallStepExtents[2] = 0.501f * (box.max.z - box.min.z);
    tanMaxSlope = Tan(m_info.maxSlope);
    newPosition = info.shapePhantom->Position();
    void* block = Memory::Alloc(sizeof(CharacterProxyStep), 16, kMEMTAG_PhysicsRuntime);
    // A failed allocation does not fail construction: m_step stays null, and Advance and
    // RefreshSupport test for that before they touch it.
    if (block != nullptr) {
        m_step = ::new (block) CharacterProxyStep;
        m_step->constraints.Reserve(CharacterProxyStep::kReserved);
        m_step->planeInteractions.Reserve(CharacterProxyStep::kReserved);
        m_step->savedSurfaceVelocities.Reserve(CharacterProxyStep::kReserved);
    }
}

YxCharacterProxy::~YxCharacterProxy() {
    UnregisterAll(objectsToUnregister);
    UnregisterAll(registeredObjects);
    // The block was made by placement new in memory from Memory::Alloc, so the destructor is
    // called by hand and the memory goes back to Memory::Free.
    if (m_step != nullptr) {
        m_step->~CharacterProxyStep();
        Memory::Free(m_step);
    }
}

Entity* YxCharacterProxy::OwnerEntity() const { return m_owner != nullptr ? m_owner->GetOwnerEntity() : nullptr; }

// The low five bits of the filter word are compared with the dressing layer; a collidable of
// quality type 1 is exempt even on that layer.
bool YxCharacterProxy::IsInsignificant(const PkCollidable& collidable) {
    return collidable.QualityType() != 1 && (collidable.FilterInfo() & 0x1F) == kLAYER_Dressing;
}

// True when the step stays under the limit on all three axes and, with an approach limit set, is
// also shorter than its distance. With an x limit of 0.3006, a speed of 6 over 1/30 s goes 0.2 and
// is small, a speed of 12 goes 0.4 and is not. The negated test makes a NaN velocity count as not
// small.
bool YxCharacterProxy::IsSmallStep(const vec3& velocity, float time) const {
    const vec3 d(FAbs(velocity.x) * time, FAbs(velocity.y) * time, FAbs(velocity.z) * time);
    if (!(d.x < smallStepExtents[0] && d.y < smallStepExtents[1] && d.z < smallStepExtents[2]))
        return false;
    return !approachLimitActive || approachMaxDistance * approachMaxDistance > d.x * d.x + d.y * d.y + d.z * d.z;
}

// A cosine of 0.99999 or more, or a NaN, switches the limit off.
void YxCharacterProxy::SetApproachLimit(float cosine, float maxDistance) {
    if (cosine < 0.99999f) {
        approachLimitActive = true;
        approachCosine = cosine;
        // The floor keeps a resting character's step small: with a distance of zero, IsSmallStep
        // would compare 0 > 0 and answer false even for no motion.
        approachMaxDistance = Max(maxDistance, 0.001f);
    } else {
        approachLimitActive = false;
        approachCosine = 1.1f;
        approachMaxDistance = 100.0f;
    }
}

// Tests the shape's box, with a tolerance of 0.01, at both ends of a move. The shape only
// translates between them, so if both ends fit, the path between fits too. Needs broadPhaseExtents
// and castTransform set; touching the boundary still counts as inside.
bool YxCharacterProxy::InsideBroadPhase(const vec3& from, const vec3& to) const {
    const Box3& extents = m_step->broadPhaseExtents;
    const PkShape& shape = *m_query->Collidable().Shape();
    Transform t = m_step->castTransform;
    for (const vec3* at : {&from, &to}) {
        t.position = *at;
        const Box3 box = shape.GetBox(t, 0.01f);
        if (box.min.x < extents.min.x || box.min.y < extents.min.y || box.min.z < extents.min.z ||
            box.max.x > extents.max.x || box.max.y > extents.max.y || box.max.z > extents.max.z)
            return false;
    }
    return true;
}

// Applied to the hits in their sorted order, so what is left depends only on
// the hits.
void YxCharacterProxy::FilterHits(PkAllCdPointCollector& collector) const {
    collector.Sort();
    const PkCollidable* own = &Phantom()->Collidable();
    for (int i = 0; i < collector.HitCount();) {
        const PkCollidable* b = collector.Hit(i).collidableB;
        if (b == own || b == nullptr || (ignoreInsignificantObjects && IsInsignificant(*b))) {
            // The removal puts another hit in slot i, so i stays where it is and that hit is
            // tested next. It can also break the sorted order, which is why callers that need
            // order sort again.
            collector.RemoveHitSwap(i);
            continue;
        }
        // The casts run with m_query's collidable; the hits are rewritten to name the character's
        // own phantom.
        collector.Hits()[i].collidableA = own;
        ++i;
    }
}

// Sweeps the shape along the displacement the previous pass solved for, as a first guess at this
// one; Verify later checks how good the guess was. If the sweep would leave the broad phase,
// nothing is cast and remainingTime becomes zero, which tells Advance to stop.
void YxCharacterProxy::CastStep(const PkWorld& world) {
    CharacterProxyStep& s = *m_step;
    s.startCollector->Reset();
    s.castCollector->Reset();
    const vec3 target = s.position + m_oldDisplacement;
    s.castTransform.position = s.position;
    if (InsideBroadPhase(s.position, target)) {
        m_query->SetTransform(s.castTransform);
        s.castInput.to = target;
        m_castMemo.LinearCast(world, m_query->Collidable(), s.castInput, *s.castCollector, s.startCollector);
        ++m_castCount;
        s.stage = CharacterProxyStep::kCastDone;
    } else {
        s.remainingTime = 0.0f;
    }
    FilterHits(*s.startCollector);
    FilterHits(*s.castCollector);
    // Sorted again because the filter's swap removals may have disturbed the order, and Move
    // relies on meeting the nearest hit first.
    s.castCollector->Sort();
    FractionsToDistances(s.castCollector->Hits(), s.castCollector->HitCount(), m_oldDisplacement);
    s.stage = CharacterProxyStep::kCastsConverted;
}

void YxCharacterProxy::StartPointRefresh(const PkWorld& world, PkAllCdPointCollector& collector, const vec3& at) {
    collector.Reset();
    const float tolerance = world.GetSettings().collisionTolerance + m_info.keepDistance + m_info.keepContactTolerance;
    Transform t = Phantom()->Collidable().GetTransform();
    t.position = at;
    m_query->SetTransform(t);
    if (simplePhantom != nullptr) {
        simplePhantom->RefreshOverlaps();
        for (int i = simplePhantom->OverlapCount() - 1; i >= 0; --i)
            PkWorldCaster::PairClosestPoints(m_query->Collidable(), simplePhantom->Overlap(i), tolerance, collector);
    } else {
        // Without the owner's phantom the world's broad phase stands in.
        PkWorldCaster caster;
        collector.SetEarlyOutDistance(tolerance);
        caster.GetClosestPoints(world, m_query->Collidable(), collector);
    }
    FilterHits(collector);
    // An empty second collector: there are start points to merge but no cast hits.
    PkAllCdPointCollector none;
    MergeManifold(collector, none);
}

// A plane that finds no room is dropped and counted instead of failing the pass.
void YxCharacterProxy::AddConstraint(const PkSurfaceConstraint& constraint) {
    if (m_step->constraints.Size() >= kMaxConstraints || !m_step->constraints.Push(constraint))
        ++m_droppedPlanes;
}

// The first n constraints match the manifold index for index, and the extra walls are appended
// behind them; Solve and RefreshSupport rely on that layout to find a plane's contact. Answers
// whether an insignificant object is among them. timeTravelled is the part of the tick already
// used, zero for the support probe.
bool YxCharacterProxy::BuildConstraints(float timeTravelled) {
    CharacterProxyStep& s = *m_step;
    const int n = Min(m_manifold.Size(), kMaxConstraints);
    m_droppedPlanes += uint32_t(m_manifold.Size() - n);
    s.constraints.Reserve(n + m_info.userPlanes + 10);
    s.constraints.Resize(n);
    bool insignificant = false;
    for (int i = 0; i < n; ++i) {
        const PkRootContactPoint& p = m_manifold[i];
        s.constraints[i] = ExtractSurfaceConstraint(p, timeTravelled);
        LimitRecovery(p, timeTravelled, s.constraints[i]);
        if (ignoreInsignificantObjects && p.collidableB != nullptr && IsInsignificant(*p.collidableB)) {
            insignificant = true;
            continue;
        }
        // A slope too steep to stand on gets a vertical wall beside it, and
        // its own plane loses its grip.
        const vec4 plane = s.constraints[i].plane;
        const float a = vec3::Dot(m_up, plane.xyz());
        // With a 45 degree limit (cosine 0.7071) and up along y, a plane normal of (0.8, 0.6, 0)
        // has a = 0.6 and is too steep. Its horizontal part has length 0.8, so the wall's normal
        // is (1, 0, 0) and its distance is scaled by 1.25: 0.04 to the slope is 0.05 measured
        // horizontally.
        if (a > 0.01f && a < m_cosMaxSlope) {
            // Copied before the slope's friction is cleared, so the wall keeps the original value.
            PkSurfaceConstraint steep = s.constraints[i];
            const vec3 n3 = plane.xyz() - m_up * a;
            const float length = n3.Length();
            if (length > 0.0f) {
                const float inv = 1.0f / length;
                steep.plane = vec4(n3.x * inv, n3.y * inv, n3.z * inv, plane.w * inv);
                steep.priority = 4;
                AddConstraint(steep);
                s.constraints[i].staticFriction = 0.0f;
            }
        }
    }
    return insignificant;
}

// Takes the full recovery speed back out of the constraint's velocity and puts in no more than the
// depth calls for. At distance 0.02 with a keep distance of 0.05 and a still surface, the depth is
// 0.03; over 1/30 s that needs 0.9, so a recovery speed of 1 is cut to 0.9. Without penetration,
// or without a positive tick length, the constraint stays untouched.
void YxCharacterProxy::LimitRecovery(const PkRootContactPoint& point, float timeTravelled,
                                     PkSurfaceConstraint& constraint) const {
    const float dt = m_step->stepInfo.deltaTime;
    if (!(dt > 0.0f))
        return;
    const vec3 n = point.normal.xyz();
    const vec3 surface = constraint.velocity - n * m_info.penetrationRecoverySpeed;
    const float depth = -(point.Distance() - m_info.keepDistance - vec3::Dot(surface, n) * timeTravelled);
    if (!(depth > 0.0f))
        return;
    // Out of the penetration within the tick, no faster than the recovery
    // speed: a full-speed push for the whole tick lifts the character off
    // its support.
    constraint.velocity = surface + n * Min(m_info.penetrationRecoverySpeed, depth / dt);
}

void YxCharacterProxy::NotifyConstraints() {
    for (PkCharacterProxyListener* l : m_listeners)
        l->ProcessConstraints(*this, m_step->constraints.Data(), m_step->constraints.Size());
}

// Solves solverInput against the current constraints and leaves the result in solverOutput and
// planeInteractions, one interaction per constraint. Callers fill the other input fields first.
void YxCharacterProxy::RunSolver() {
    CharacterProxyStep& s = *m_step;
    if (s.constraints.Size() > kMaxConstraints) {
        m_droppedPlanes += uint32_t(s.constraints.Size() - kMaxConstraints);
        s.constraints.Resize(kMaxConstraints);
    }
    const int count = s.constraints.Size();
    s.solverInput.constraints = s.constraints.Data();
    s.solverInput.constraintCount = count;
    // The extra element keeps the request above zero bytes when there are no planes.
    PkStackBlock block(sizeof(PkSurfaceInteraction) * size_t(count + m_info.userPlanes + 1));
    auto* interactions = static_cast<PkSurfaceInteraction*>(block.Get());
    s.solverOutput = PkSimplexOutput();
    s.planeInteractions.Resize(count);
    if (interactions == nullptr) {
        // No scratch: nothing moves this pass.
        s.solverOutput.velocity = vec3();
        for (int i = 0; i < count; ++i)
            s.planeInteractions[i] = PkSurfaceInteraction();
        return;
    }
    for (int i = 0; i < count; ++i)
        interactions[i] = PkSurfaceInteraction();
    s.solverOutput.planeInteractions = interactions;
    PkSimplexSolve(s.solverInput, s.solverOutput);
    for (int i = 0; i < count; ++i)
        s.planeInteractions[i] = interactions[i];
    // The scratch block ends with this function, so the results are copied out and the pointer
    // into it is cleared.
    s.solverOutput.planeInteractions = nullptr;
}

// One pass's solve. The start position is zero, so the solver's output position is a displacement
// from s.position and not a place in the world.
void YxCharacterProxy::Solve() {
    CharacterProxyStep& s = *m_step;
    const bool insignificant = BuildConstraints(s.stepInfo.deltaTime - s.remainingTime);
    PkSimplexInput& in = s.solverInput;
    in.position = vec3();
    // m_velocity is not written until the passes are over, so an ordinary pass starts from the
    // tick's original velocity and not from the previous pass's result.
    in.velocity = m_velocity;
    if (s.extraPassPending) {
        // The ground snap's pass goes straight down, as far as the steepest walkable slope could
        // fall away under the horizontal motion: a horizontal speed of 5 with a 45 degree limit
        // gives 5 downwards.
        const vec3 horizontal = m_velocity - m_up * vec3::Dot(m_velocity, m_up);
        in.velocity = m_up * -(horizontal.Length() * tanMaxSlope);
    }
    const float cap = m_info.maxCharacterSpeedForSolver;
    in.maxSurfaceVelocity = vec4(cap, cap, cap, cap);
    in.up = m_up;
    in.deltaTime = s.remainingTime;
    const float speed2 = in.velocity.LengthSquared();
    // The time needed to cover half the keep distance: 0.05 at speed 5 gives 0.005 s. Nearly still
    // characters get zero, which avoids dividing by a speed close to zero.
    in.minDeltaTime = speed2 >= 1e-5f ? 0.5f * m_info.keepDistance / Sqrt(speed2) : 0.0f;
    // Listeners are called before the insignificant planes are taken out, so they still see them.
    NotifyConstraints();
    if (insignificant)
        for (int i = Min(m_manifold.Size(), s.constraints.Size()) - 1; i >= 0; --i) {
            const PkCollidable* b = m_manifold[i].collidableB;
            if (b != nullptr && IsInsignificant(*b) && i < s.constraints.Size()) {
                // Going from the back, the swap only disturbs entries at or above i; those below
                // still match the manifold by index, which the test above depends on.
                s.constraints[i] = s.constraints[s.constraints.Size() - 1];
                s.constraints.Resize(s.constraints.Size() - 1);
            }
        }
    // With the approach limit in force, planes met more head-on than its cosine are left out, so
    // the solver does not slide along them; Move stops the character at such a hit instead. With a
    // cosine of 0.7, a level heading and an upright wall, a dot product of -0.8 drops the plane
    // and -0.6 keeps it.
    if (s.limited) {
        vec3 v = in.velocity;
        if (speed2 > 0.0f)
            v = v * (1.0f / Sqrt(speed2));
        const float c = approachCosine;
        for (int i = s.constraints.Size() - 1; i >= 0; --i) {
            const vec4& n = s.constraints[i].plane;
            if (FAbs(c) >= FAbs(v.y) && FAbs(1.0f - c) >= FAbs(n.y) && -c > vec3::Dot(n.xyz(), v)) {
                s.constraints[i] = s.constraints[s.constraints.Size() - 1];
                s.constraints.Resize(s.constraints.Size() - 1);
            }
        }
    }
    RunSolver();
    s.stage = CharacterProxyStep::kSolved;
}

// Decides whether the solved displacement can be taken as it is. It can when it lies close to
// m_oldDisplacement, or when casts are skipped and neither dynamic bodies nor phantoms are in
// contact; otherwise the new path is cast. Under the approach limit it is always cast. Answers
// false when the path would leave the broad phase, and the caller must then not move.
bool YxCharacterProxy::Verify(const PkWorld& world) {
    CharacterProxyStep& s = *m_step;
    const vec3 displacement = s.solverOutput.position;
    s.moveFree = !s.limited && (m_oldDisplacement - displacement).LengthSquared() <= kProxyVerifyTolerance;
    if (s.skipCast && dynamicContactCount == 0 && m_phantoms.Size() == 0)
        s.moveFree = true;
    if (!s.moveFree) {
        const vec3 target = s.position + displacement;
        s.castCollector->Reset();
        s.castTransform.position = s.position;
        if (!InsideBroadPhase(s.position, target)) {
            s.remainingTime = 0.0f;
            s.stage = CharacterProxyStep::kMoved;
            return false;
        }
        m_query->SetTransform(s.castTransform);
        PkLinearCastInput input = s.castInput;
        input.to = target;
        m_verifyMemo.LinearCast(world, m_query->Collidable(), input, *s.castCollector, nullptr);
        ++m_castCount;
        s.stage = CharacterProxyStep::kVerifyCastDone;
        FilterHits(*s.castCollector);
        s.castCollector->Sort();
        FractionsToDistances(s.castCollector->Hits(), s.castCollector->HitCount(), displacement);
    }
    s.stage = CharacterProxyStep::kMoved;
    return true;
}

// Records a touched object once: rigid bodies in m_bodies, others in m_phantoms. Fixed and
// keyframed bodies count as static. The dynamic count and m_phantoms decide in Verify whether a
// small step may go without a cast.
void YxCharacterProxy::PushBody(PkWorldObject* other) {
    if (other == nullptr)
        return;
    if (PkRigidBody* body = other->AsRigidBody()) {
        for (PkRigidBody* b : m_bodies)
            if (b == body)
                return;
        if (m_bodies.Push(body)) {
            const bool fixed = body->IsFixed() || body->MotionType() == PkMotionType::Keyframed;
            ++(fixed ? staticContactCount : dynamicContactCount);
        }
        return;
    }
    for (PkWorldObject* o : m_phantoms)
        if (o == other)
            return;
    m_phantoms.Push(other);
}

// Applies the solved displacement, or the part of it up to the first hit that matters. Hits
// already in the manifold are passed over, since the solver had the chance to take their planes
// into account.
void YxCharacterProxy::Move() {
    CharacterProxyStep& s = *m_step;
    PkSimplexOutput& out = s.solverOutput;
    PkAllCdPointCollector& hits = *s.castCollector;
    vec3 v = s.solverInput.velocity;
    const float speed2 = v.LengthSquared();
    if (speed2 > 0.0f)
        v = v * (1.0f / Sqrt(speed2));
    // Slightly looser than the test in Solve, so that rounding does not let a plane dropped there
    // go unnoticed here.
    const float c = approachCosine - 1e-5f;
    bool blocked = false;
    bool stopped = false;
    // When Verify found the move free, the collector may still hold hits of the earlier guess, and
    // they are ignored.
    if (!s.moveFree && hits.HitCount() > 0) {
        s.moveFree = true;
        PkRootContactPoint first;
        bool fresh = false;
        for (int i = 0; i < hits.HitCount() && s.moveFree; ++i) {
            const PkRootContactPoint& hit = hits.Hit(i);
            if (FindInManifold(hit) < 0) {
                s.moveFree = false;
                fresh = true;
            }
            const vec4& n = hit.normal;
            if (s.limited && FAbs(c) >= FAbs(v.y) && FAbs(1.0f - c) >= FAbs(n.y) && -c >= vec3::Dot(n.xyz(), v)) {
                s.moveFree = false;
                blocked = true;
            }
            if (!s.moveFree)
                first = hit;
        }
        if (!s.moveFree) {
            stopped = true;
            s.remainingTime -= MoveToFirstHit(out, first, s.position);
            if (fresh) {
                NotifyAdded(first);
                // Once in the manifold, the new contact can give the next pass a plane, and the
                // remaining time is spent moving along it.
                if (m_manifold.Push(first) && !m_info.refreshManifoldInCheckSupport)
                    PushBody(first.collidableB != nullptr ? first.collidableB->Owner() : nullptr);
            }
            if (blocked) {
                s.remainingTime = 0.0f;
                out.velocity = vec3();
                blockedByWall = true;
            }
        }
    }
    if (!stopped) {
        s.position += out.position;
        s.remainingTime -= out.deltaTime;
    }
    // The whole solved displacement is kept, even when a hit cut the move short; the next cast
    // sweeps along it.
    m_oldDisplacement = out.position;
    s.outputVelocity = out.velocity;
    s.stage = CharacterProxyStep::kMoved;
}

// Keeps a walking character on ground that falls away. When the move is over and the manifold
// holds no plane flat enough to stand on, it asks for one extra downward pass; when that pass
// comes back here, it ends the loop.
void YxCharacterProxy::GroundSnap() {
    CharacterProxyStep& s = *m_step;
    if (!s.groundSnap)
        return;
    if (s.extraPassPending) {
        s.extraPassPending = false;
        s.remainingTime = 0.0f;
        return;
    }
    if (!(s.remainingTime < 1e-5f || s.iteration == maxIterations - 1))
        return;
    for (const PkRootContactPoint& p : m_manifold)
        if (vec3::Dot(m_up, p.normal.xyz()) > m_cosMaxSlope)
            return;
    s.extraPassPending = true;
    // Leaves room for the extra pass: with a limit of 4, a move that ended in pass 3 is set back
    // to 2, and the loop's increment makes it 3 again. This needs a limit of at least 2, which
    // Advance demands.
    s.iteration = Min(s.iteration, maxIterations - 2);
    s.remainingTime = s.stepInfo.deltaTime;
}

// Moves the character by one tick and answers whether it did; false means that nothing was
// changed. The caller's collectors are held by pointer in the step and must live through the call.
bool YxCharacterProxy::Advance(bool groundSnap, PkAllCdPointCollector& startCollector,
                               const CharacterProxyStepInfo& info, PkAllCdPointCollector& castCollector) {
    if (m_step == nullptr || m_kitWorld == nullptr || maxIterations < 2)
        return false;
    const PkWorld& world = *m_kitWorld;
    CharacterProxyStep& s = *m_step;
    blockedByWall = false;
    s.stage = CharacterProxyStep::kBegun;
    s.stepInfo = info;
    s.iteration = 0;
    s.remainingTime = info.deltaTime;
    s.extraPassPending = false;
    s.outputVelocity = vec3();
    s.castTransform = Phantom()->Collidable().GetTransform();
    // Judged once, from the starting velocity. Skipping casts needs a small step and the approach
    // limit a larger one, so the two modes exclude each other.
    const bool small = IsSmallStep(m_velocity, info.deltaTime);
    s.skipCast = skipCastsOnSmallSteps && small;
    s.limited = approachLimitActive && !small;
    s.castCollector = &castCollector;
    s.startCollector = &startCollector;
    s.groundSnap = groundSnap;
    s.broadPhaseExtents = world.GetSettings().broadPhaseBox;
    // From where the last step ended: the phantom follows only moves of
    // more than a millimetre, and slow motion must still add up.
    s.position = m_position;
    s.castInput = PkLinearCastInput();
    s.castInput.maxExtraPenetration = 0.01f;
    s.castInput.startPointTolerance = m_info.keepDistance + m_info.keepContactTolerance;
    s.castInput.ignore = &Phantom()->Collidable();
    // Copied again each tick, so a filter change on the character's phantom reaches the query as
    // well.
    m_query->SetFilterInfo(Phantom()->Collidable().FilterInfo());

    while ((s.remainingTime > kProxyTimeEpsilon && s.iteration < maxIterations) || s.extraPassPending) {
        if (s.skipCast) {
            s.stage = CharacterProxyStep::kCastsConverted;
            StartPointRefresh(world, startCollector, s.position);
        } else {
            CastStep(world);
            if (!(s.remainingTime > 0.0f)) {
                // The move would leave the broad phase: the rest of the tick is
                // dropped and the character stays where it was.
                s.extraPassPending = false;
                break;
            }
            MergeManifold(startCollector, castCollector);
        }
        Solve();
        if (!Verify(world)) {
            s.extraPassPending = false;
            break;
        }
        Move();
        GroundSnap();
        ++s.iteration;
    }
    m_velocity = s.outputVelocity;
    // Set before the support check, which collects its contacts at newPosition.
    newPosition = s.position;
    m_position = s.position;
    s.stage = CharacterProxyStep::kSupportRunning;
    RefreshSupport(startCollector, false);
    s.stage = CharacterProxyStep::kIdle;
    return true;
}

// Probes the ground with a solve straight down at speed 1 for 1/60 s, then sets the supported
// state and the surface's normal, velocity, point and material. Called from Advance or on its own;
// the stage on entry tells the two apart and decides the stage left behind.
void YxCharacterProxy::RefreshSupport(PkAllCdPointCollector& startCollector, bool forceStartPoints) {
    if (m_step == nullptr || m_kitWorld == nullptr)
        return;
    CharacterProxyStep& s = *m_step;
    const bool standalone = s.stage != CharacterProxyStep::kSupportRunning;
    if (standalone)
        s.stage = CharacterProxyStep::kSupportRunning;
    // Without fresh contacts, the probe works on the manifold the move left. A small step does not
    // refresh it here, even when the caller forces start points.
    if ((forceStartPoints || m_info.refreshManifoldInCheckSupport) &&
        !(skipCastsOnSmallSteps && IsSmallStep(m_velocity, 1.0f / 30.0f))) {
        s.castTransform = Phantom()->Collidable().GetTransform();
        StartPointRefresh(*m_kitWorld, startCollector, newPosition);
    }

    // Constraints from n on have no manifold contact behind them; the loops below use n to tell
    // them apart.
    const int n = Min(m_manifold.Size(), kMaxConstraints);
    BuildConstraints(0.0f);
    PkSimplexInput& in = s.solverInput;
    in.position = vec3();
    in.velocity = vec3(0.0f, -1.0f, 0.0f);
    in.deltaTime = 1.0f / 60.0f;
    // No minimum step: a plane within the probe's reach is touched.
    in.minDeltaTime = 0.0f;
    in.up = m_up;
    const float cap = m_info.maxCharacterSpeedForSolver;
    in.maxSurfaceVelocity = vec4(cap, cap, cap, cap);
    NotifyConstraints();
    if (ignoreInsignificantObjects)
        for (int i = 0; i < n && i < s.constraints.Size(); ++i) {
            const PkCollidable* b = m_manifold[i].collidableB;
            if (b != nullptr && IsInsignificant(*b)) {
                // Moved far away instead of removed, because the loops below need the constraints
                // to line up with the manifold.
                s.constraints[i].plane.w = 1000.0f;
                s.constraints[i].priority = 0;
            }
        }
    const int count = Min(s.constraints.Size(), kMaxConstraints);
    s.savedSurfaceVelocities.Resize(count);
    for (int i = 0; i < count; ++i) {
        vec3 v = s.constraints[i].velocity;
        // The push out of a penetration is not the surface's motion.
        if (i < n && m_manifold[i].Distance() - m_info.keepDistance < 0.0f)
            v = v - m_manifold[i].normal.xyz() * m_info.penetrationRecoverySpeed;
        s.savedSurfaceVelocities[i] = vec4(v.x, v.y, v.z, 0.0f);
        // The probe runs against still surfaces, so a moving platform cannot change its result;
        // the saved velocities are averaged afterwards.
        s.constraints[i].velocity = vec3();
    }
    RunSolver();

    surfaceNormal = vec4();
    surfaceVelocity = vec4();
    const vec3 out = s.solverOutput.velocity;
    // The probe came back practically unchanged, so no plane held it.
    if (FAbs(out.x) <= 0.001f && FAbs(out.y + 1.0f) <= 0.001f && FAbs(out.z) <= 0.001f) {
        supportedState = kUnsupported;
        surfaceMaterial = 0;
    } else {
        const float cosMax = m_cosMaxSlope;
        const float along = vec3::Dot(in.velocity, out);
        supportedState = (out.LengthSquared() < 0.001f || cosMax * cosMax <= 1.0f - along * along) ? kSupported
                                                                                                   : kSliding;
        vec3 normalSum, velocitySum, staticNormals, staticPoints;
        int touched = 0, walkable = 0, statics = 0;
        for (int i = 0; i < s.planeInteractions.Size(); ++i) {
            if (!s.planeInteractions[i].touched)
                continue;
            const vec3 normal = s.constraints[i].plane.xyz();
            // Leaves out upright and overhanging planes, those steeper than about 85 degrees,
            // including the vertical walls BuildConstraints adds when up is the y axis.
            if (!(normal.y > 0.08f))
                continue;
            normalSum += normal;
            velocitySum += s.savedSurfaceVelocities[i].xyz();
            ++touched;
            const PkRootContactPoint* p = i < n ? &m_manifold[i] : nullptr;
            const PkWorldObject* other =
                p != nullptr && p->collidableB != nullptr ? p->collidableB->Owner() : nullptr;
            const PkRigidBody* body = other != nullptr ? other->AsRigidBody() : nullptr;
            const bool fixed = body != nullptr && body->IsFixed();
            const bool isStatic = body != nullptr && (fixed || body->MotionType() == PkMotionType::Keyframed);
            // A plane counts as walkable up to the slope limit: with a cosine of 0.7071, a normal
            // with y = 0.8 does and one with 0.6 does not. A fixed body with practically no
            // friction does not count, however level it is.
            if (normal.y >= cosMax && !(fixed && body->Friction() < 1e-5f))
                ++walkable;
            // A static body was found through p, so p is not null here.
            if (isStatic) {
                staticPoints += p->position;
                staticNormals += normal;
                ++statics;
                int32_t material = physicsWorld != nullptr
                                       ? physicsWorld->GetMaterialAtHit(p->position, *p->collidableB, p->keysB, false)
                                       : 0;
                // With several static contacts the last one decides the material; numbers outside
                // 0 to 25 become 0.
                surfaceMaterial = material >= 0 && material <= 25 ? material : 0;
            }
        }
        if (touched == 0) {
            supportedState = kUnsupported;
            surfacePoint = vec4();
            surfaceMaterial = 0;
        } else {
            const vec3 v = velocitySum * (1.0f / float(touched));
            surfaceVelocity = vec4(v.x, v.y, v.z, 0.0f);
            // Static contacts take precedence for the normal and the point, while the velocity is
            // the mean over the touched planes: one at rest and one rising at 2 give 1. Without a
            // static contact, the point is the character's own position.
            vec3 normal = statics > 0 ? staticNormals : normalSum;
            normal.Normalize();
            surfaceNormal = vec4(normal.x, normal.y, normal.z, 0.0f);
            const vec3 point = statics > 0 ? staticPoints * (1.0f / float(statics)) : newPosition;
            surfacePoint = vec4(point.x, point.y, point.z, 0.0f);
            // Overrides the probe's answer: touching only planes that are too steep or too
            // slippery means sliding.
            if (walkable == 0)
                supportedState = kSliding;
        }
    }
    s.stage = standalone ? CharacterProxyStep::kIdle : CharacterProxyStep::kSupportComputed;
}

}  // namespace Yx
