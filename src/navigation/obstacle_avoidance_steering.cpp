// The steering of CoObstacleAvoidance: Process and CheckStopForFriends (on
// pass workers) and PostUpdate (main thread, in component order).
#include <cmath>

#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "core/transform.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/nav_sync_trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/components/co_physics.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

namespace {

constexpr float kVerticalGap = 10.0f;
constexpr float kNearMissSpeedSquared = 1.0f;
constexpr float kNearMissMargin = 3.0f;
constexpr float kInfluenceFloor = 0.05f;
// The cosine of 150 degrees: the skip applies once the goal, seen from the obstacle, lies within
// 30 degrees of straight back towards the owner.
constexpr float kBehindGoalCosine = -0.8660254f;
constexpr float kGoalCoincidence = 1.99999e-5f;
constexpr float kWeightDecay = 0.9f;
constexpr float kWeightDropBelow = 0.1f;
constexpr float kInfluenceBudget = 2.0f;
// The cosine of 40 degrees. The scale below is 1 / (1 - 0.7660444), so the sideways strength runs
// from 0 at 40 degrees off the heading to 1 dead ahead; change both together.
constexpr float kHeadOnCosine = 0.7660444f;
constexpr float kHeadOnScale = 4.2743158f;
// The cosine of 75 degrees: below it the heading is within 15 degrees of pointing straight at or
// away from the obstacle, too little lean to choose a side by.
constexpr float kSideChoiceCosine = 0.2588191f;
constexpr float kSidePush = 0.8f;
constexpr float kMinResultSquared = 0.1f;
constexpr float kWeightTarget = 0.8f;
constexpr float kWeightStep = 0.05f;
constexpr float kTiny = 1e-5f;
constexpr float kEpsilon23 = 0x1p-23f;

// Null when the entity has no CoPhysics, so callers test the result before using it.
CoPhysics* SteeringPhysicsOf(const Entity* entity) {
    return static_cast<CoPhysics*>(Entity::GetComponent(entity, CoPhysics::StaticType()));
}

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// [0, 1]; NaN gives 0.
float Unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// A NaN in b yields a, while a NaN in a stays. The horizon below passes timeToGoal second, so a
// NaN there leaves the limit taken from the radius.
float Min(float a, float b) { return b < a ? b : a; }

// Horizontal dot product.
float Dot2(const vec3& a, const vec3& b) { return a.x * b.x + a.z * b.z; }

// The entity's world position; the pass made every transform read here
// clean before the workers started.
vec3 PositionOf(CoPhysics& physics) { return physics.GetAbsPosition(); }

// The normalised rotation of a goal transform.
quat GoalRotation(const Matrix44& transform) {
    quat rotation = quat::FromMatrix(transform);
    rotation.Normalize();
    return rotation;
}

}  // namespace

// Solves |d + v * t| = R for t on the horizontal plane, with d the offset to the other body and v
// its velocity relative to the caller's. From outside it gives the time of first contact; from
// inside, the time of leaving. A negative result means no contact ahead. Example: R = 2, d.x = 10,
// v.x = -2 give A = 4, B = -40, C = 96, q = 24, hence t1 = 6 and t2 = 4, and 4 is returned.
float CoObstacleAvoidance::TimeToCollision(float R, const vec3& v, const vec3& d) {
    const float A = v.x * v.x + v.z * v.z;
    const float B = 2.0f * (v.x * d.x + v.z * d.z);
    const float C = (d.x * d.x + d.z * d.z) - R * R;
    if (std::fabs(A) < kEpsilon23 && std::fabs(B) < kEpsilon23)
        return -1.0f;  // no relative motion: -C / B would be infinite or NaN
    const float disc = B * B - 4.0f * A * C;
    if (disc < 0.0f)
        return -1.0f;
    const float root = std::sqrt(disc);
    // Adding the root with the sign of B avoids subtracting two nearly equal numbers, which would
    // lose precision. The other solution then follows from the product of the roots, C / A.
    const float q = B >= 0.0f ? -0.5f * (B + root) : -0.5f * (B - root);
    const float t1 = std::fabs(A) < kEpsilon23 ? -C / B : q / A;
    const float t2 = std::fabs(q) < kEpsilon23 ? t1 : C / q;
    return t2 >= 0.0f ? t2 : t1;
}

// Computes one tick's steering from the stored request. Every exit sets resultReady, and handles
// are only peeked at, since this runs on a worker. It leaves pointers in influences and indices in
// goalBlockerCandidates for PostUpdate, so obstacles must not be resized or reordered between the
// two calls.
void CoObstacleAvoidance::Process(CoObstacleAvoidance* a) {
    a->requestPending = 0;
    a->goalBlockerCandidates.ClearKeepStorage();
    a->influences.ClearKeepStorage();
    // Saved before the reset because the blend at the end starts from the last tick's result. The
    // early exits leave both at zero, so smoothing starts afresh after a blocked or disabled tick.
    const vec3 previousRepulsion = a->repulsion;
    const float previousWeight = a->repulsionWeight;
    a->goalReachable = 1;
    a->blocked = 0;
    a->wait = 0;
    a->keepFacing = 0;
    a->repulsion = vec3();
    a->repulsionWeight = 0.0f;
    if (!a->enabled) {
        a->resultReady = 1;
        return;
    }

    Entity* owner = a->GetEntity();
    CoPhysics* physics = SteeringPhysicsOf(owner);
    const CoNavigation* navigation = CoNavigation::Of(owner);
    if (physics == nullptr) {
        a->resultReady = 1;
        return;
    }
    // Read only: a dead goal handle is released by PostUpdate.
    const Entity* goal = a->goalEntity.Peek();
    const float r = navigation != nullptr ? navigation->GetRadius() : physics->GetCollisionRadius();
    const Box3& ownBox = physics->GetLocalBounds();
    const float ownBottom = ownBox.min.y;
    const float ownTop = ownBox.max.y;
    const vec3 D = a->desiredDirection;
    const float s = a->desiredSpeed;
    const vec3 Dv = D * s;
    const vec3 P = PositionOf(*physics);
    const vec3 g = a->goalPoint;
    const float goalDistance = (g - P).Length();
    // A zero speed never reaches the goal: +infinity, never 0 / 0.
    const float timeToGoal = s > 0.0f ? goalDistance / s : INFINITY;

    if (!(navigation != nullptr && navigation->GetIgnorePathObstructions()) && a->obstructions.Count() > 0) {
        if (const PathObstructionManager* manager = PathObstructionManager::Get()) {
            // The probe looks three time units ahead but at most 15 long: speed 4 gives 12, speed
            // 6 gives 15.
            const float reach = Min(3.0f * s, 15.0f);
            const Segment2 segment{P.x, P.z, D.x * reach, D.z * reach};
            const float endX = P.x + segment.dx;
            const float endZ = P.z + segment.dz;
            const NavRect rectangle =
                NavRect{Min(P.x, endX), Min(P.z, endZ), P.x < endX ? endX : P.x, P.z < endZ ? endZ : P.z}.Grown(r);
            for (const PathObstructionHandle& handle : a->obstructions) {
                const PathObstruction* record = manager->Resolve(handle);  // stale: null
                if (record != nullptr && record->IsHard() &&
                    SegmentHitsObstruction(rectangle, segment, *record, r, true)) {
                    // A hard obstruction ends the tick before friends and obstacles are looked at:
                    // repulsion stays zero and wait stays clear.
                    a->blocked = 1;
                    a->resultReady = 1;
                    return;
                }
            }
        }
    }

    // Runs ahead of the obstacle loop, so wait is already decided if the loop leaves early as
    // blocked.
    if (a->stopForFriends)
        CheckStopForFriends(a);

    for (uint32_t i = 0; i < a->obstacles.Count(); ++i) {
        ObstacleEntry& entry = a->obstacles[i];
        Entity* entity = entry.entity.Peek();
        // Stays at none unless the entry passes every filter below and joins influences.
        entry.kind = kObstacle_None;
        if (entity == nullptr) {
            if (!entry.entity.IsEmpty())
                a->m_deadObstacles = 1;
            continue;
        }
        CoPhysics* other = entity->hibernated ? nullptr : SteeringPhysicsOf(entity);
        if (other == nullptr)
            continue;
        const vec3 Q = PositionOf(*other);
        const vec3 V = other->GetVelocity();
        if (!Finite(Q) || !Finite(V) || !std::isfinite(entry.radius))
            continue;  // corrupt physics values: not an obstacle this tick
        vec3 d = Q - P;
        d.y = 0.0f;
        const float D2 = Dot2(d, d);
        // Relative to the desired velocity, not the owner's current one: the question is what
        // happens if the request is followed.
        vec3 w = V - Dv;
        w.y = 0.0f;
        const float dy = Q.y - P.y;
        vec3 G = g - Q;
        G.y = 0.0f;
        const float R = entry.radius + r;

        // The higher bottom minus the lower top is the vertical gap, negative when the extents
        // overlap. Own 0 to 2 against another 0 to 2 raised by 13 gives 13 - 2 = 11, which is
        // skipped; raised by 11 it gives 9 and still counts.
        const float low = ownBottom > entry.bottom + dy ? ownBottom : entry.bottom + dy;
        const float high = Min(ownTop, entry.top + dy);
        if (low - high > kVerticalGap)
            continue;
        // Larger obstacles are seen earlier: radius 5 looks 2 ahead in time, radius 10 and above
        // 3. Collisions later than the arrival at the goal do not count.
        const float horizon = Min(Min(entry.radius * 0.2f + 1.0f, 3.0f), timeToGoal);

        const bool solid = entry.obstacleClass == ObstacleEntry::kSolid;
        int32_t kind;
        float influence;
        float t;
        bool nearMiss = false;
        if (D2 < R * R) {
            kind = solid ? kObstacle_SolidOverlap : kObstacle_SoftOverlap;
            influence = 1.0f;
            t = 0.0f;
        } else {
            t = TimeToCollision(R, w, d);
            // Bodies just touching are treated as overlapping. The -1 for no contact fails both
            // this test and the next and goes on to the near-miss case, as does a contact beyond
            // the horizon.
            if (t >= -kTiny && t <= horizon && t < kTiny) {
                kind = solid ? kObstacle_SolidOverlap : kObstacle_SoftOverlap;
                influence = 1.0f;
            } else if (t >= kTiny && t <= horizon) {
                kind = solid ? kObstacle_SolidCollision : kObstacle_SoftCollision;
                // Falls off with the square of the time left: a horizon of 2 and t = 0.5 give 0.75
                // * 0.75 = 0.5625.
                const float left = 1.0f - t / horizon;
                influence = Unit(left * left);
            } else {
                const float ww = Dot2(w, w);
                if (ww < kNearMissSpeedSquared)
                    continue;
                // The time at which the offset d + w * t is shortest; both positions are then
                // moved on by it to measure the squared separation.
                float tc = -Dot2(d, w) / ww;
                if (2.0f * ww - kTiny < 0.0f)
                    tc = 0.0f;
                tc = Min(std::fabs(tc), horizon);
                const float sx = (Q.x + V.x * tc) - (P.x + Dv.x * tc);
                const float sz = (Q.z + V.z * tc) - (P.z + Dv.z * tc);
                const float separation = sx * sx + sz * sz;
                if (separation >= (R + kNearMissMargin) * (R + kNearMissMargin))
                    continue;
                kind = solid ? kObstacle_SolidNearMiss : kObstacle_SoftNearMiss;
                const float left = 1.0f - tc / horizon;
                // Fades from full at contact distance to nothing 3 units further out. With R = 2,
                // a separation of 3, tc = 0.5 and a horizon of 2 this is 0.6667 * 0.5625 = 0.375.
                // At a horizon of 0 the division 0 / 0 gives NaN, which Unit turns into 0, so the
                // entry falls under the influence floor.
                influence = Unit((1.0f - (std::sqrt(separation) - R) * 0.33333334f) * (left * left));
                nearMiss = true;
            }
        }

        // Collects nearly motionless obstacles whose circle, widened by the own radius, covers the
        // goal point. This is only a cheap preselection; PostUpdate tests the shapes. It has to
        // come before the goal filters below, which would drop an obstacle standing right on the
        // goal.
        if (!nearMiss && !a->followTarget && std::fabs(V.x) + std::fabs(V.y) + std::fabs(V.z) < 1.0f && t <= 1.0f &&
            entity != goal) {
            const float gx = Q.x - g.x;
            const float gz = Q.z - g.z;
            if (gx * gx + gz * gz + kTiny <= R * R)
                a->goalBlockerCandidates.PushBack(int32_t(i));
        }

        const float GG = Dot2(G, G);
        // Also keeps a zero length out of the reciprocal square root below.
        if (GG < kGoalCoincidence)
            continue;  // standing on the goal point
        // G runs from the obstacle to the goal and d from the owner to the obstacle. With the
        // owner at x = 0, the goal at 5 and the obstacle at 8, they point in opposite directions,
        // the cosine is -1 and the obstacle is ignored, as the owner stops short of it.
        const float Gd = Dot2(G, d);
        if (Gd < 0.0f && Gd * RsqrtEstimate(GG) * RsqrtEstimate(D2) < kBehindGoalCosine)
            continue;  // straight beyond the goal

        // In stop-only mode a solid obstacle touched now or within 1 time unit halts the owner
        // instead of pushing it aside; repulsion stays zero.
        if (a->useStopOnlyAvoidance && solid &&
            (kind == kObstacle_SolidOverlap || (kind == kObstacle_SolidCollision && t < 1.0f))) {
            a->blocked = 1;
            a->resultReady = 1;
            return;
        }

        if (influence >= kInfluenceFloor) {
            // Points from the obstacle to the owner. When the centres coincide there is no such
            // direction, so +Z stands in for it.
            entry.direction = D2 - kTiny < 0.0f ? vec3(0.0f, 0.0f, 1.0f) : vec3(-d.x, 0.0f, -d.z) * RsqrtEstimate(D2);
            entry.influence = influence;
            entry.kind = kind;
            // Finds the slot that keeps influences sorted by ascending kind, then by descending
            // influence; an entry with equal influence goes ahead of the one already listed. The
            // order matters because the blend below spends its budget from the front.
            uint32_t at = 0;
            for (; at < a->influences.Count(); ++at) {
                const ObstacleEntry& e = *a->influences[at];
                if (kind < e.kind ||
                    (kind == e.kind && (e.influence < influence + kTiny ||
                                        (std::fabs(e.influence - influence) <= kTiny && e.radius < entry.radius))))
                    break;
            }
            // The push only makes room; the tail then moves up by one. Inserting N at 1 into A, B
            // goes A, B, N, then A, B, B, then A, N, B.
            a->influences.PushBack(&entry);
            for (uint32_t j = a->influences.Count() - 1; j > at; --j)
                a->influences[j] = a->influences[j - 1];
            a->influences[at] = &entry;
        }
    }

    if (a->influences.Count() == 0) {
        // With nothing to avoid the weight fades by a tenth per tick, 0.5 to 0.45, and snaps to 0
        // below 0.1, while the repulsion itself is already zero.
        const float decayed = kWeightDecay * previousWeight;
        a->repulsionWeight = decayed < kWeightDropBelow ? 0.0f : decayed;
    } else {
        // F becomes the larger of the decayed old weight and the strongest share K used below. A
        // starts from the faded old repulsion, which damps sudden turns.
        float F = kWeightDecay * previousWeight;
        vec3 A = previousRepulsion * F;
        float budget = kInfluenceBudget;
        for (const ObstacleEntry* e : a->influences) {
            // Each obstacle takes up to half of the remaining budget. Three with influence 1 get
            // 1, 0.5 and 0.25, so later entries cannot outweigh the first ones.
            const float K = budget * 0.5f * e->influence;
            F = F < K ? K : F;
            const float c = -vec3::Dot(D, e->direction);
            vec3 push;
            // Nearly head-on, the plain repulsion mostly opposes the heading and offers no way
            // round, so a sideways push is added.
            if (c > kHeadOnCosine) {
                const float strength = (c - kHeadOnCosine) * kHeadOnScale;
                const vec3 tangent(e->direction.z, 0.0f, -e->direction.x);
                float X = vec3::Dot(D, tangent);
                // When the heading favours neither side, the repulsion gathered so far decides. It
                // includes the last tick's, which keeps the owner from switching sides from tick
                // to tick.
                if (std::fabs(X) < kSideChoiceCosine)
                    X = vec3::Dot(A, tangent);
                push = tangent * ((X >= 0.0f ? strength : -strength) * kSidePush);
            }
            A = A + e->direction * K + push;
            budget -= K;
            if (budget < kInfluenceFloor)
                break;
        }
        // This is the squared length. Pushes that nearly cancel give no usable direction, so the
        // result is dropped instead of normalising noise.
        const float length = A.x * A.x + A.z * A.z;
        if (length < kMinResultSquared) {
            a->repulsion = vec3();
            a->repulsionWeight = 0.0f;
        } else {
            a->repulsion = A * RsqrtEstimate(length);
            // The weight moves towards 0.8 * F by at most 0.05 per tick: from 0.3 with F = 1 the
            // target is 0.8, but the result is 0.35.
            float step = kWeightTarget * F - previousWeight;
            step = step < -kWeightStep ? -kWeightStep : (step > kWeightStep ? kWeightStep : step);
            a->repulsionWeight = previousWeight + step;
        }
    }
    a->resultReady = 1;
}

// Sets wait when an allied agent in a corridor ahead would be met soon. It looks along the owner's
// actual facing, not desiredDirection, and relies on Process having cleared wait and keepFacing.
void CoObstacleAvoidance::CheckStopForFriends(CoObstacleAvoidance* a) {
    CoPhysics* physics = SteeringPhysicsOf(a->GetEntity());
    if (physics == nullptr)
        return;
    const quat rotation = physics->GetAbsOrientation();
    const vec3 F = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), rotation);
    const vec3 L = quat::Rotate(vec3(-1.0f, 0.0f, 0.0f), rotation);
    const vec3 P = PositionOf(*physics);
    const Box3& box = physics->GetLocalBounds();
    const vec3 front = P + F * (box.max.z - 1.0f);
    const float s = a->desiredSpeed;
    const vec3 expected = F * (s * 0.9f);
    const float halfWidth = (box.max.x - box.min.x) * 0.5f;
    const float goalDistance = (a->goalPoint - P).Length();
    const float toGoal = s > 0.0f ? goalDistance / (s * 0.9f) : INFINITY;
    // Contacts after arrival are ignored: a goal 2 away at speed 5 gives 2 / 4.5 = 0.44 in place
    // of 0.8.
    const float limit = Min(toGoal, 0.8f);

    bool close = false;
    for (const ObstacleEntry& entry : a->obstacles) {
        if (!entry.alliedAgent)
            continue;
        Entity* entity = entry.entity.Peek();
        CoPhysics* other = SteeringPhysicsOf(entity);
        if (other == nullptr)
            continue;
        const vec3 O = PositionOf(*other);
        const float M = other->GetCollisionRadius() + halfWidth;
        const float cx = O.x - P.x;
        const float cz = O.z - P.z;
        const float reach = M + 2.0f;
        // Taken before the corridor tests on purpose of order: an ally behind or beside the owner
        // also counts as close.
        close = close || cx * cx + cz * cz < reach * reach;
        const float ahead = vec3::Dot(O - front, F);
        if (ahead < 0.0f)
            continue;  // behind the front point
        // The corridor widens with distance: M = 1.5 and ahead = 4 allow 1 + 1.5 + 2 = 4.5 to
        // either side.
        if (std::fabs(vec3::Dot(L, O - P)) > ahead * 0.25f + M + 2.0f)
            continue;  // outside the corridor
        float time = TimeToCollision(M, other->GetVelocity() - expected, O - P);
        // An ally already level with the front point counts as immediate contact, even where the
        // solver found none.
        if (ahead - M < 0.0f)
            time = 0.0f;
        if (time < 0.0f)
            continue;
        if (time <= limit)
            a->wait = 1;
    }
    if (a->wait) {
        // Counts waiting ticks. Past the limit wait is still set, but keepFacing no longer is.
        ++a->waitCount;
        if (a->waitCount < kWaitLimit && close)
            a->keepFacing = 1;
    }
}

// Finishes the tick after Process: releases dead handles, writes the trace and confirms goal
// blockers with a shape test, which can still turn goalReachable to 0.
void CoObstacleAvoidance::PostUpdate(CoObstacleAvoidance* a) {
    Entity* owner = a->GetEntity();
    // Counted references are released here, on the main thread.
    if (a->m_deadObstacles) {
        // Called for its effect on dead handles; the returned entity is not needed.
        for (ObstacleEntry& entry : a->obstacles)
            entry.entity.Get();
        a->m_deadObstacles = 0;
    }
    a->goalEntity.Get();
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("DOA PostUpdate: ")
                .NameField(owner)
                .Text(a->blocked ? "true " : "false ")
                .Word(a->influences.Count())
                .Word(a->goalBlockerCandidates.Count())
                .Write();
    }
    for (const ObstacleEntry* e : a->influences) {
        NavTraceLine line(owner);
        if (line.IsOn()) {
            const Entity* entity = e->entity.Peek();
            line.Text("  Influence: ")
                .NameField(entity)
                .Word(TraceWord(e->kind))
                .Float(e->influence)
                .Vector(e->direction)
                .Write();
        }
    }
    // From here on no pointer into obstacles remains, so that array may change again.
    a->influences.ClearKeepStorage();
    if (a->goalBlockerCandidates.Count() == 0 || a->blocked)
        return;

    CoPhysics* physics = SteeringPhysicsOf(owner);
    if (physics == nullptr)
        return;
    const vec3 g = a->goalPoint;
    const vec3 T = a->goalTransform.GetTranslation();
    const float gx = g.x - T.x;
    const float gz = g.z - T.z;
    // The ground pose is kept while the goal stays within 0.5 horizontally and 1 vertically of it,
    // which saves a ground query: a shift of 0.4 gives 0.16 and keeps it, 0.6 gives 0.36 and
    // rebuilds it.
    if (gx * gx + gz * gz > 0.25f || std::fabs(g.y - T.y) > 1.0f) {
        vec3 normal(0.0f, 1.0f, 0.0f);
        float height = 0.0f;
        const KitPhysicsWorld* kit = physics->GetKitWorld();
        // The query starts slightly above the goal. Without a world, a ground hit or a finite
        // normal, the ground is taken as level. The height is not used; the pose keeps the goal's
        // own y.
        if (kit == nullptr || !kit->GetGroundHeightAndNormal(vec3(g.x, g.y + 0.01f, g.z), &normal, &height) ||
            !Finite(normal))
            normal = vec3(0.0f, 1.0f, 0.0f);
        const Matrix44 rotation = Matrix44::FromDirection(normal);
        const vec3 first = rotation.GetRow3(0);
        a->goalTransform = Matrix44::Identity();
        // Row 1, the up axis, takes the ground normal. Exchanging two axes mirrors a basis, and
        // negating the first row undoes that; GoalRotation needs a proper rotation, as a
        // quaternion cannot hold a mirrored one.
        a->goalTransform.SetRow(0, vec3() - first, 0.0f);
        a->goalTransform.SetRow(1, normal, 0.0f);
        a->goalTransform.SetRow(2, rotation.GetRow3(1), 0.0f);
        a->goalTransform.SetTranslation(g);
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("Updating Ground Transform: ")
                .NameField(owner)
                .Vector(normal)
                .Vector(a->desiredDirection)
                .Vector(g)
                .Quaternion(GoalRotation(a->goalTransform))
                .Write();
    } else {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("Using cached ground transform: ")
                .NameField(owner)
                .Vector(T)
                .Quaternion(GoalRotation(a->goalTransform))
                .Write();
    }
    Transform at;
    // Uses the stored pose, which may differ slightly from goalPoint when the cached one was kept.
    at.position = a->goalTransform.GetTranslation();
    at.rotation = GoalRotation(a->goalTransform);
    for (const int32_t index : a->goalBlockerCandidates) {
        ObstacleEntry& entry = a->obstacles[uint32_t(index)];
        Entity* other = entry.entity.Get();
        {
            NavTraceLine line(owner);
            if (line.IsOn()) {
                line.Text("Checking possible goal blocker: ").NameField(owner).NameField(other).Write();
            }
        }
        CoPhysics* otherPhysics = SteeringPhysicsOf(other);
        if (otherPhysics == nullptr || !otherPhysics->IntersectsShape(*physics, &at))
            continue;
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("Goal blocked by obstacle: ")
                .NameField(owner)
                .NameField(other)
                .Vector(otherPhysics->GetAbsPosition())
                .Quaternion(otherPhysics->GetAbsOrientation())
                .Write();
        // One confirmed blocker is enough, so the remaining candidates are not tested.
        a->goalReachable = 0;
        a->resultReady = 1;
        return;
    }
}

}  // namespace Yx
