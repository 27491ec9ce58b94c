#include "platform/physkit/pk_character_proxy.h"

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
    PkCharacterProxyBase* proxy = new PkCharacterProxyBase(info);
    if (proxy && !proxy->m_query)
        PkRelease(proxy);
    return proxy;
}

PkCharacterProxyBase::PkCharacterProxyBase(const PkCharacterProxyInfo& info)
    : m_info(info), m_position(info.position), m_velocity(info.velocity), m_up(info.up) {
    PkAddReference(m_info.shapePhantom);
    m_up.Normalize();
    m_cosMaxSlope = Cos(info.maxSlope);
    // The phantom names its proxy for the contact listeners of other proxies.
    m_info.shapePhantom->SetProperty(kPkCharacterProxyProperty, uint64_t(reinterpret_cast<uintptr_t>(this)));
    const PkCollidable& c = m_info.shapePhantom->Collidable();
    m_query = PkWorldObject::Create(PkBroadPhaseType::Phantom, const_cast<PkShape*>(c.Shape()),
                                    Transform{m_position, c.GetTransform().rotation}, c.FilterInfo());
}

PkCharacterProxyBase::~PkCharacterProxyBase() {
    PkRelease(m_query);
    PkRelease(m_info.shapePhantom);
}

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
    float distance = point.Distance() - m_info.keepDistance;
    c.staticFriction = m_info.staticFriction;
    c.extraUpStaticFriction = m_info.extraUpStaticFriction;
    c.extraDownStaticFriction = m_info.extraDownStaticFriction;
    c.dynamicFriction = m_info.dynamicFriction;
    c.priority = 0;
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

float PkCharacterProxyBase::SurfaceDistance(const PkRootContactPoint& a, const PkRootContactPoint& b) const {
    const vec3 dn = Sub(a.normal.xyz(), b.normal.xyz());
    return dn.Length() * m_info.contactAngleSensitivity + FAbs(a.Distance() - b.Distance());
}

int PkCharacterProxyBase::FindInManifold(const PkRootContactPoint& point) const {
    int best = -1;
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

void PkCharacterProxyBase::FractionsToDistances(PkRootContactPoint* points, int count, const vec3& displacement) {
    const float length = displacement.Length();
    for (int i = 0; i < count; ++i)
        points[i].normal.w *= length;
}

void PkCharacterProxyBase::UpdateManifold(const PkAllCdPointCollector& points) {
    PkArray<PkRootContactPoint> next;
    next.Reserve(points.HitCount());
    const PkCollidable* own = &m_info.shapePhantom->Collidable();
    for (int i = 0; i < points.HitCount(); ++i)
        if (points.Hit(i).collidableB != own)
            next.Push(points.Hit(i));
    for (const PkRootContactPoint& old : m_manifold) {
        bool kept = false;
        for (const PkRootContactPoint& p : next)
            kept |= p.collidableB == old.collidableB && SurfaceDistance(p, old) < kSamePointDistance;
        if (!kept)
            for (PkCharacterProxyListener* l : m_listeners)
                l->ContactPointRemoved(*this, old);
    }
    for (const PkRootContactPoint& p : next)
        if (FindInManifold(p) < 0)
            for (PkCharacterProxyListener* l : m_listeners)
                l->ContactPointAdded(*this, p);
    m_manifold.Assign(next.Data(), next.Size());
}

void PkCharacterProxyBase::Integrate(const PkWorld& world, float dt, const vec3& gravity) {
    m_query->SetTransform(Transform{m_position, m_query->Collidable().GetTransform().rotation});
    PkAllCdPointCollector points;
    points.SetEarlyOutDistance(m_info.keepDistance + m_info.keepContactTolerance);
    PkWorldCaster caster;
    caster.GetClosestPoints(world, m_query->Collidable(), points);
    points.Sort();
    UpdateManifold(points);

    PkArray<PkSurfaceConstraint> constraints;
    PkArray<PkSurfaceInteraction> interactions;
    constraints.Resize(m_manifold.Size());
    interactions.Resize(m_manifold.Size());
    for (int i = 0; i < m_manifold.Size(); ++i)
        constraints[i] = ExtractSurfaceConstraint(m_manifold[i], 0.0f);
    for (PkCharacterProxyListener* l : m_listeners)
        l->ProcessConstraints(*this, constraints.Data(), constraints.Size());

    PkSimplexInput input;
    input.velocity = vec3(m_velocity.x + gravity.x * dt, m_velocity.y + gravity.y * dt, m_velocity.z + gravity.z * dt);
    const float cap = m_info.maxCharacterSpeedForSolver;
    input.maxSurfaceVelocity = vec4(cap, cap, cap, cap);
    input.up = m_up;
    input.deltaTime = dt;
    input.minDeltaTime = dt * 0.01f;
    input.constraints = constraints.Data();
    input.constraintCount = constraints.Size();
    PkSimplexOutput output;
    output.planeInteractions = interactions.Data();
    PkSimplexSolve(input, output);
    m_oldDisplacement = output.position;
    m_position =
        vec3(m_position.x + output.position.x, m_position.y + output.position.y, m_position.z + output.position.z);
    m_velocity = output.velocity;
}

void PkCharacterProxyBase::ApplyPosition() {
    Transform t = m_info.shapePhantom->Collidable().GetTransform();
    t.position = m_position;
    m_info.shapePhantom->SetTransform(t);
}

void PkCharacterProxyBase::EntityRemoved(const PkWorldObject& object) {
    for (int i = m_manifold.Size() - 1; i >= 0; --i)
        if (m_manifold[i].collidableB == &object.Collidable()) {
            for (PkCharacterProxyListener* l : m_listeners)
                l->ContactPointRemoved(*this, m_manifold[i]);
            m_manifold.RemoveAt(i);
        }
}

}  // namespace Yx
