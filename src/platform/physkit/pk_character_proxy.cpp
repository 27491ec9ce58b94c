/*
 * Moves a character shape by alternating plane solving with shape casting, carrying a manifold of
 * contacts from step to step. Integrate refreshes the manifold, turns its points into planes,
 * solves them for a displacement and casts along it, until the step's time or the iterations run
 * out. It changes only the proxy's own state, so the phantom in the world stays behind until
 * ApplyPosition. ApplySurfaceInteractions then pushes bodies using the manifold and velocity that
 * Integrate left. The body and phantom lists are derived from the manifold, so a change to it has
 * to be followed by RebuildContacts.
 */
#include "platform/physkit/pk_character_proxy.h"

#include <cmath>

#include "core/math_util.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

namespace {

vec3 Sub(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

PkCharacterProxyBase* PkCharacterProxyBase::Create(const PkCharacterProxyInfo& info) {
    if (!info.shapePhantom || !info.shapePhantom->Collidable().Shape()) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "character proxy without a shape phantom refused");
        return nullptr;
    }
    // A constructor cannot return failure, so a query object that could not be made shows up as a
    // null m_query and the whole proxy is given up.
    PkCharacterProxyBase* proxy = new PkCharacterProxyBase(info);
    if (proxy && !proxy->m_query)
        PkRelease(proxy);
    return proxy;
}

PkCharacterProxyBase::PkCharacterProxyBase(const PkCharacterProxyInfo& info)
    : m_info(info), m_position(info.position), m_velocity(info.velocity), m_up(info.up) {
    PkAddReference(m_info.shapePhantom);
    // Only m_up is made unit length; Info().up keeps the vector as it was passed in.
    m_up.Normalize();
    m_cosMaxSlope = Cos(info.maxSlope);
    // The phantom names its proxy for the contact listeners of other proxies.
    m_info.shapePhantom->SetProperty(kPkCharacterProxyProperty, uint64_t(reinterpret_cast<uintptr_t>(this)));
    const PkCollidable& c = m_info.shapePhantom->Collidable();
    // The query copies the phantom's shape pointer, rotation and filter as they are now. Integrate
    // takes its rotation from the query, so a later turn of the phantom does not reach the casts.
    m_query = PkWorldObject::Create(PkBroadPhaseType::Phantom, const_cast<PkShape*>(c.Shape()),
                                    Transform{m_position, c.GetTransform().rotation}, c.FilterInfo());
}

// The property is removed only while it still names this proxy: a second proxy created over the
// same phantom has overwritten it, and that entry must survive. The phantom's reference goes last,
// since the property is read through it.
PkCharacterProxyBase::~PkCharacterProxyBase() {
    // Other proxies must not meet a proxy that is gone.
    if (m_info.shapePhantom->GetProperty(kPkCharacterProxyProperty) == uint64_t(reinterpret_cast<uintptr_t>(this)))
        m_info.shapePhantom->RemoveProperty(kPkCharacterProxyProperty);
    PkRelease(m_query);
    PkRelease(m_info.shapePhantom);
}

// Takes out the first match only. AddListener accepts duplicates, so a listener added twice must
// be removed twice; an unknown one is ignored.
void PkCharacterProxyBase::RemoveListener(PkCharacterProxyListener* listener) {
    for (int i = 0; i < m_listeners.Size(); ++i)
        if (m_listeners[i] == listener) {
            m_listeners.RemoveAt(i);
            return;
        }
}

PkSurfaceConstraint PkCharacterProxyBase::ExtractSurfaceConstraint(const PkRootContactPoint& point,
                                                                   float timeTravelled) const {
    PkSurfaceConstraint c;
    const vec3 n = point.normal.xyz();
    // Measured from the keep distance, not from contact: with 0.05 to keep, a point 0.08 away
    // gives a plane at 0.03, and one 0.02 away gives -0.03.
    float distance = point.Distance() - m_info.keepDistance;
    c.staticFriction = m_info.staticFriction;
    c.extraUpStaticFriction = m_info.extraUpStaticFriction;
    c.extraDownStaticFriction = m_info.extraDownStaticFriction;
    c.dynamicFriction = m_info.dynamicFriction;
    c.priority = 0;
    // Without an owner or a body behind the contact, the plane keeps priority 0 and gets no
    // surface velocity.
    const PkWorldObject* other = point.collidableB ? point.collidableB->Owner() : nullptr;
    const PkRigidBody* body = other ? const_cast<PkWorldObject*>(other)->AsRigidBody() : nullptr;
    if (body) {
        if (body->IsFixed()) {
            c.priority = 2;
        } else {
            c.priority = body->MotionType() == PkMotionType::Keyframed ? 1 : 0;
            c.velocity = body->PointVelocity(point.position);
        }
    }
    // The plane as it was when the step began.
    distance -= vec3::Dot(c.velocity, n) * timeTravelled;
    // The solver gets a plane at distance 0 that moves along its normal, instead of a negative
    // distance. A plane at -0.03 with recovery speed 1 thus pushes the character out at one unit
    // per second.
    if (distance < 0.0f) {
        // Pushed out at the recovery speed rather than at once.
        c.velocity = vec3(c.velocity.x + n.x * m_info.penetrationRecoverySpeed,
                          c.velocity.y + n.y * m_info.penetrationRecoverySpeed,
                          c.velocity.z + n.z * m_info.penetrationRecoverySpeed);
        distance = 0.0f;
    }
    c.plane = vec4(n.x, n.y, n.z, distance);
    return c;
}

// Contact positions do not enter: two points on a flat face with equal normals and distances count
// as the same surface. At sensitivity 10, normals 0.006 apart and distances 0.03 apart give 0.06 +
// 0.03 = 0.09, just under kSamePointDistance.
float PkCharacterProxyBase::SurfaceDistance(const PkRootContactPoint& a, const PkRootContactPoint& b) const {
    const vec3 dn = Sub(a.normal.xyz(), b.normal.xyz());
    return dn.Length() * m_info.contactAngleSensitivity + FAbs(a.Distance() - b.Distance());
}

int PkCharacterProxyBase::FindInManifold(const PkRootContactPoint& point) const {
    int best = -1;
    // Starting at the limit with a strict comparison makes one test serve both purposes: points at
    // or beyond the limit never qualify, and among the rest the closest wins, the earlier index on
    // a tie.
    float bestDistance = kSamePointDistance;
    for (int i = 0; i < m_manifold.Size(); ++i) {
        if (m_manifold[i].collidableB != point.collidableB)
            continue;
        const float d = SurfaceDistance(m_manifold[i], point);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// A fraction of 0.25 along a displacement of length 2 becomes 0.5. Run it once per point and
// before FindInManifold or MoveToFirstHit, which both read normal.w as a length.
void PkCharacterProxyBase::FractionsToDistances(PkRootContactPoint* points, int count, const vec3& displacement) {
    const float length = displacement.Length();
    for (int i = 0; i < count; ++i)
        points[i].normal.w *= length;
}

float PkCharacterProxyBase::MoveToFirstHit(const PkSimplexOutput& output, PkRootContactPoint& hit,
                                           vec3& position) const {
    const vec3& displacement = output.position;
    const float length = displacement.Length();
    const float along = Clamp(hit.Distance(), 0.0f, length);
    // Without a displacement there is no direction to divide by; the hit is taken as touching and
    // uses up no time.
    if (!(length > 0.0f)) {
        hit.normal.w = 0.0f;
        return 0.0f;
    }
    // How fast the gap along the normal closes per unit moved.
    const float approach = -vec3::Dot(hit.normal.xyz(), displacement) / length;
    float moved = along;
    float separation = 0.0f;
    // When the motion runs parallel to the surface or away from it, the gap does not close. No
    // earlier stop can be worked out then, so the move goes up to the hit with separation 0.
    if (approach > 1e-6f) {
        // The keep distance lies along the normal and is converted to a length along the path. A
        // hit at 0.5 with approach 0.5 and 0.05 to keep stops at 0.5 - 0.1 = 0.4. A hit at 0.04
        // met head-on gives -0.01: the character stays put and the separation is the 0.04 it
        // already has.
        const float stop = along - m_info.keepDistance / approach;
        moved = Clamp(stop, 0.0f, along);
        // Exactly the keep distance when the stop is reached: a rounding
        // below it would read as penetration.
        separation = stop >= 0.0f ? m_info.keepDistance : along * approach;
    }
    position += displacement * (moved / length);
    hit.normal.w = separation;
    // Time is charged in proportion to the path covered: 0.4 of a displacement of length 1 costs
    // 0.4 of the solver's delta time.
    return output.deltaTime * (moved / length);
}

// The listener array is being iterated, so a callback must not add or remove listeners.
void PkCharacterProxyBase::NotifyAdded(const PkRootContactPoint& point) {
    for (PkCharacterProxyListener* l : m_listeners)
        l->ContactPointAdded(*this, point);
}

void PkCharacterProxyBase::NotifyRemoved(const PkRootContactPoint& point) {
    for (PkCharacterProxyListener* l : m_listeners)
        l->ContactPointRemoved(*this, point);
}

void PkCharacterProxyBase::MergeManifold(const PkAllCdPointCollector& startPoints,
                                         const PkAllCdPointCollector& castHits) {
    PkArray<PkRootContactPoint> next;
    next.Reserve(startPoints.HitCount() + 1);
    const PkCollidable* own = &m_info.shapePhantom->Collidable();
    for (int i = 0; i < startPoints.HitCount(); ++i)
        if (startPoints.Hit(i).collidableB != own)
            next.Push(startPoints.Hit(i));
    // Departures are reported while m_manifold still holds the old points. A matched point is
    // replaced by its new measurement without any notice.
    for (const PkRootContactPoint& old : m_manifold) {
        bool kept = false;
        for (const PkRootContactPoint& p : next)
            kept |= p.collidableB == old.collidableB && SurfaceDistance(p, old) < kSamePointDistance;
        if (!kept)
            NotifyRemoved(old);
    }
    // FindInManifold searches the old manifold here, so this has to come before the assignment
    // below; afterwards each new point would find itself and no arrival would be reported.
    for (const PkRootContactPoint& p : next)
        if (FindInManifold(p) < 0)
            NotifyAdded(p);
    m_manifold.Assign(next.Data(), next.Size());
    // Integrate passes a collector that no cast has filled yet, so in its calls this loop adds
    // nothing; it pushes its own hits later, as it meets them.
    for (int i = 0; i < castHits.HitCount(); ++i) {
        const PkRootContactPoint& hit = castHits.Hit(i);
        if (hit.collidableB == own)
            continue;
        // The push comes before the notice, so listeners do not hear of a point the manifold
        // failed to store.
        if (FindInManifold(hit) < 0 && m_manifold.Push(hit))
            NotifyAdded(hit);
        break;
    }
    RebuildContacts();
}

// A body touched at three points is listed once. The lists hold plain pointers and take no
// reference, so EntityRemoved must run before an object in contact is destroyed.
void PkCharacterProxyBase::RebuildContacts() {
    m_bodies.Resize(0);
    m_phantoms.Resize(0);
    for (const PkRootContactPoint& p : m_manifold) {
        PkWorldObject* other = p.collidableB ? const_cast<PkWorldObject*>(p.collidableB->Owner()) : nullptr;
        if (!other)
            continue;
        if (PkRigidBody* body = other->AsRigidBody()) {
            bool held = false;
            for (PkRigidBody* b : m_bodies)
                held |= b == body;
            if (!held)
                m_bodies.Push(body);
        } else {
            bool held = false;
            for (PkWorldObject* o : m_phantoms)
                held |= o == other;
            if (!held)
                m_phantoms.Push(other);
        }
    }
}

void PkCharacterProxyBase::Integrate(const PkWorld& world, float dt, const vec3& gravity) {
    const Transform start{m_position, m_query->Collidable().GetTransform().rotation};
    // The query is separate from the phantom, so it has to be brought to the proxy's current
    // position before the world is asked for closest points.
    m_query->SetTransform(start);
    PkAllCdPointCollector startPoints;
    PkAllCdPointCollector castHits;
    startPoints.SetEarlyOutDistance(m_info.keepDistance + m_info.keepContactTolerance);
    PkWorldCaster caster;
    caster.GetClosestPoints(world, m_query->Collidable(), startPoints);
    startPoints.Sort();
    MergeManifold(startPoints, castHits);

    PkArray<PkSurfaceConstraint> constraints;
    PkArray<PkSurfaceInteraction> interactions;
    // The step works on local copies. Listeners called during it still read the old values from
    // Position() and Velocity(), which change only at the end.
    vec3 position = m_position;
    // Gravity for the whole step goes in once. Later iterations continue from the velocity the
    // solver returned and must not add it again.
    vec3 velocity = m_velocity + gravity * dt;
    float remaining = dt;
    const PkCollidable* own = &m_info.shapePhantom->Collidable();
    const int iterations = m_info.maxCastIterations > 0 ? m_info.maxCastIterations : 1;
    for (int iteration = 0; iteration < iterations && remaining > 1.1920929e-7f; ++iteration) {
        // Sized anew each pass, because the previous pass may have added a point. The solver
        // receives raw pointers into both arrays, so neither may be resized until it returns.
        constraints.Resize(m_manifold.Size());
        interactions.Resize(m_manifold.Size());
        for (int i = 0; i < m_manifold.Size(); ++i)
            constraints[i] = ExtractSurfaceConstraint(m_manifold[i], dt - remaining);
        // Listeners may edit the planes in place; the solver sees what they leave.
        for (PkCharacterProxyListener* l : m_listeners)
            l->ProcessConstraints(*this, constraints.Data(), constraints.Size());

        PkSimplexInput input;
        input.velocity = velocity;
        const float cap = m_info.maxCharacterSpeedForSolver;
        input.maxSurfaceVelocity = vec4(cap, cap, cap, cap);
        input.up = m_up;
        input.deltaTime = remaining;
        // A hundredth of the step, but no shortest sub-step crosses more
        // than half the keep distance: a fast character must not overshoot
        // a plane it reaches mid-step into the penetration push.
        const float speed = velocity.Length();
        input.minDeltaTime = dt * 0.01f;
        // With a keep distance of 0.05 and a step of 1/60, the second bound takes over above speed
        // 150. The test on the speed keeps the division away from zero.
        if (speed * speed >= 1e-5f)
            input.minDeltaTime = std::fmin(input.minDeltaTime, 0.5f * m_info.keepDistance / speed);
        input.constraints = constraints.Data();
        input.constraintCount = constraints.Size();
        PkSimplexOutput output;
        output.planeInteractions = interactions.Data();
        PkSimplexSolve(input, output);
        velocity = output.velocity;
        // This is the displacement the solver wanted in the latest pass, even when the cast below
        // cuts the move short.
        m_oldDisplacement = output.position;

        // The solver knows only the manifold's planes: a cast along its
        // move finds what lies in between.
        castHits.Reset();
        m_query->SetTransform(Transform{position, start.rotation});
        PkLinearCastInput cast;
        cast.to = position + output.position;
        cast.maxExtraPenetration = 0.01f;
        // The phantom is still in the world near where the query starts, so the cast would
        // otherwise meet the character itself.
        cast.ignore = own;
        if (output.position.LengthSquared() > 0.0f)
            caster.LinearCast(world, m_query->Collidable(), cast, castHits);
        castHits.Sort();
        int fresh = -1;
        for (int i = 0; i < castHits.HitCount() && fresh < 0; ++i) {
            // Worked on as a copy: its normal.w is turned from a fraction into a distance and then
            // into a separation, while the collector keeps the fraction.
            PkRootContactPoint hit = castHits.Hit(i);
            if (hit.collidableB == own)
                continue;
            FractionsToDistances(&hit, 1, output.position);
            // The solver has already seen the plane of a held contact, so that hit does not end
            // the move.
            if (FindInManifold(hit) >= 0)
                continue;
            fresh = i;
            // If the solver used 0.02 and the hit allows 0.4 of the path, 0.008 is spent and the
            // rest is solved again with the new plane. The move stands even if the push below
            // fails.
            remaining -= MoveToFirstHit(output, hit, position);
            if (m_manifold.Push(hit)) {
                NotifyAdded(hit);
                RebuildContacts();
            }
        }
        if (fresh < 0) {
            position += output.position;
            remaining -= output.deltaTime;
        }
    }
    m_position = position;
    m_velocity = velocity;
}

void PkCharacterProxyBase::ApplySurfaceInteractions(float dt, const vec3& gravity) {
    for (int i = 0; i < m_manifold.Size(); ++i) {
        // A copy, so the point stays intact whatever the listener callbacks do to the manifold.
        const PkRootContactPoint point = m_manifold[i];
        PkWorldObject* other = point.collidableB ? const_cast<PkWorldObject*>(point.collidableB->Owner()) : nullptr;
        if (!other)
            continue;
        if (const uint64_t named = other->GetProperty(kPkCharacterProxyProperty)) {
            auto* proxy = reinterpret_cast<PkCharacterProxyBase*>(static_cast<uintptr_t>(named));
            // The index runs downwards, so a listener that removes itself during the call does not
            // make the loop skip another.
            if (proxy != this)
                for (int l = m_listeners.Size() - 1; l >= 0; --l)
                    m_listeners[l]->CharacterInteraction(*this, *proxy, point);
        }
        PkRigidBody* body = other->AsRigidBody();
        if (!body || body->MotionType() != PkMotionType::Dynamic)
            continue;
        const vec3 n = point.normal.xyz();
        const vec3 r = point.position - body->CentreOfMassWorld();
        const float relative = vec3::Dot(m_velocity - body->PointVelocity(point.position), n);
        // The body's resistance to a push along n at the point.
        const vec3 rn = vec3::Cross(r, n);
        float inertia[9];
        body->WorldInverseInertia(inertia);
        const vec3 turned(inertia[0] * rn.x + inertia[1] * rn.y + inertia[2] * rn.z,
                          inertia[3] * rn.x + inertia[4] * rn.y + inertia[5] * rn.z,
                          inertia[6] * rn.x + inertia[7] * rn.y + inertia[8] * rn.z);
        // Inverse mass plus the turning term (r x n) . I^-1 (r x n). A push through the centre of
        // mass has r parallel to n, which leaves only the inverse mass; off-centre points yield
        // more easily.
        const float inverseMass = body->InverseMass() + vec3::Dot(rn, turned);
        float along = 0.0f;
        // Both values are negative, so fmax picks the weaker push. Closing at -2 on an inverse
        // mass of 0.1 gives -20; strength 5000 over 1/60 allows about -83, so -20 stands.
        if (relative < 0.0f && inverseMass > 0.0f)
            along = std::fmax(relative / inverseMass, -m_info.characterStrength * dt);
        // Negative when gravity presses the character onto the body. It is added after the cap, so
        // characterStrength does not limit it, and with the default mass of 0 it adds nothing.
        const float weight = vec3::Dot(gravity, n) * dt;
        if (weight < 0.0f)
            along += m_info.characterMass * weight;
        PkCharacterObjectInteraction interaction;
        interaction.point = point;
        interaction.normal = n;
        interaction.impulseMagnitude = FAbs(along);
        interaction.relativeVelocity = relative;
        interaction.effectiveInverseMass = inverseMass;
        interaction.body = body;
        PkCharacterImpulse impulse{n * along, point.position};
        for (int l = m_listeners.Size() - 1; l >= 0; --l)
            m_listeners[l]->ObjectInteraction(*this, interaction, impulse);
        const vec3& j = impulse.impulse;
        // Reads the impulse after the listeners have run, so one of them can cancel the push by
        // zeroing it. The interaction's magnitude still shows the value computed before their
        // changes.
        if (FAbs(j.x) > 0.001f || FAbs(j.y) > 0.001f || FAbs(j.z) > 0.001f)
            body->ApplyPointImpulse(j, impulse.point);
    }
}

// Only the position is written; the phantom keeps its own rotation.
void PkCharacterProxyBase::ApplyPosition() {
    Transform t = m_info.shapePhantom->Collidable().GetTransform();
    t.position = m_position;
    m_info.shapePhantom->SetTransform(t);
}

void PkCharacterProxyBase::EntityRemoved(const PkWorldObject& object) {
    // Runs backwards so that a removal does not shift unvisited points past the index. The
    // listeners are told first, while the point is still in the array.
    for (int i = m_manifold.Size() - 1; i >= 0; --i)
        if (m_manifold[i].collidableB == &object.Collidable()) {
            NotifyRemoved(m_manifold[i]);
            m_manifold.RemoveAt(i);
        }
    RebuildContacts();
}

}  // namespace Yx
