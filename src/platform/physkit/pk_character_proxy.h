// The character-proxy base: a shape moved through a world by the character
// solver, keeping a manifold of the contacts around it. The engine's proxy
// derives from it and may replace the integration and the manifold merge.
//
// Integrate runs on worker threads: it reads the world only through the
// worker-safe closest-point and linear-cast queries (from a query object of
// its own, in no world) and writes only the proxy's own state;
// ApplyPosition and ApplySurfaceInteractions then run on the thread that
// owns the world.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"
#include "platform/physkit/pk_simplex_solver.h"
#include "platform/physkit/pk_world_caster.h"

namespace Yx {

class PkCharacterProxyBase;
class PkRigidBody;
class PkShapePhantom;
class PkWorld;
class PkWorldObject;

// The property of the shape phantom that names its proxy.
inline constexpr uint32_t kPkCharacterProxyProperty = 4864;

struct PkCharacterProxyInfo {
    vec3 position;
    vec3 velocity;
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float keepContactTolerance = 0.1f;
    vec3 up{0.0f, 1.0f, 0.0f};
    float extraUpStaticFriction = 0.0f;
    float extraDownStaticFriction = 0.0f;
    PkShapePhantom* shapePhantom = nullptr;  // a reference is taken
    float keepDistance = 0.05f;
    float contactAngleSensitivity = 10.0f;
    int userPlanes = 4;
    float maxCharacterSpeedForSolver = 10.0f;
    float characterStrength = 5000.0f;
    float characterMass = 0.0f;
    float maxSlope = 1.5707963f;  // radians
    float penetrationRecoverySpeed = 1.0f;
    int maxCastIterations = 10;
    bool refreshManifoldInCheckSupport = false;
};

// A character pushing a body: the contact (distance in normal.w), the
// impulse's size, the relative velocity along the normal (negative while
// the character closes in), the effective inverse mass at the point and
// the body.
struct PkCharacterObjectInteraction {
    PkRootContactPoint point;
    vec3 normal;
    float impulseMagnitude = 0.0f;
    float relativeVelocity = 0.0f;
    float effectiveInverseMass = 0.0f;
    PkRigidBody* body = nullptr;
};

// The push as it will be applied; listeners may change it.
struct PkCharacterImpulse {
    vec3 impulse;
    vec3 point;
};

// Listeners take their own locks: notifications come from worker threads.
class PkCharacterProxyListener {
public:
    virtual ~PkCharacterProxyListener() = default;
    virtual void ContactPointAdded(PkCharacterProxyBase&, const PkRootContactPoint&) {}
    virtual void ContactPointRemoved(PkCharacterProxyBase&, const PkRootContactPoint&) {}
    virtual void ProcessConstraints(PkCharacterProxyBase&, PkSurfaceConstraint*, int) {}
    virtual void CharacterInteraction(PkCharacterProxyBase&, PkCharacterProxyBase&, const PkRootContactPoint&) {}
    virtual void ObjectInteraction(PkCharacterProxyBase&, const PkCharacterObjectInteraction&, PkCharacterImpulse&) {}
};

class PkCharacterProxyBase : public PkReferenced {
public:
    // Within this surface distance two points with the same object B are one.
    static constexpr float kSamePointDistance = 0.1f;

    // Null, with a report, without a shape phantom.
    static PkCharacterProxyBase* Create(const PkCharacterProxyInfo& info);

    const vec3& Position() const { return m_position; }
    const vec3& Velocity() const { return m_velocity; }
    void SetVelocity(const vec3& v) { m_velocity = v; }
    const vec3& Up() const { return m_up; }
    float CosMaxSlope() const { return m_cosMaxSlope; }
    const PkCharacterProxyInfo& Info() const { return m_info; }
    PkShapePhantom* Phantom() const { return m_info.shapePhantom; }
    int ManifoldSize() const { return m_manifold.Size(); }
    const PkRootContactPoint& ManifoldPoint(int i) const { return m_manifold[i]; }
    const vec3& OldDisplacement() const { return m_oldDisplacement; }
    // The bodies and phantoms in the manifold, each once, in manifold order.
    int BodyCount() const { return m_bodies.Size(); }
    PkRigidBody* Body(int i) const { return m_bodies[i]; }
    int PhantomCount() const { return m_phantoms.Size(); }
    PkWorldObject* PhantomInContact(int i) const { return m_phantoms[i]; }

    void AddListener(PkCharacterProxyListener* listener) { m_listeners.Push(listener); }
    void RemoveListener(PkCharacterProxyListener* listener);

    // The plane of a contact: its separating normal with distance (point
    // distance - keep distance), pushing out at the recovery speed while
    // that is negative; the surface velocity of the object at the point
    // (zero for fixed bodies and phantoms); frictions from the construction
    // information; priority 2 fixed, 1 keyframed, 0 dynamic and phantoms.
    // timeTravelled moves the plane back by the proxy's motion so far.
    PkSurfaceConstraint ExtractSurfaceConstraint(const PkRootContactPoint& point, float timeTravelled) const;
    // |n1 - n2| x contact angle sensitivity + |d1 - d2|.
    float SurfaceDistance(const PkRootContactPoint& a, const PkRootContactPoint& b) const;
    // The manifold point with the same object B within kSamePointDistance,
    // or -1.
    int FindInManifold(const PkRootContactPoint& point) const;
    // Cast fractions (normal.w) turned into distances along a displacement.
    static void FractionsToDistances(PkRootContactPoint* points, int count, const vec3& displacement);
    // Moves position along the solver's displacement to where the cast hit
    // (its distance along the displacement in normal.w) is keepDistance
    // away along its normal, never back and never past the hit, and answers
    // the time that takes of the solver's delta time. The hit's distance
    // becomes its separation after the move, as a manifold point holds it.
    float MoveToFirstHit(const PkSimplexOutput& output, PkRootContactPoint& hit, vec3& position) const;

    // The manifold merge: the manifold becomes the start points (sorted),
    // then the first cast hit it does not hold; listeners hear of each
    // point that comes (one the old manifold did not hold) or goes (one no
    // new point matches). Then the bodies and phantoms in contact are rebuilt. The
    // proxy's own phantom never enters. Worker-safe.
    virtual void MergeManifold(const PkAllCdPointCollector& startPoints, const PkAllCdPointCollector& castHits);

    // One step: refresh the manifold from the world's closest points, then
    // up to maxCastIterations times solve the planes with the velocity plus
    // gravity x dt for the time left, cast the shape along the solver's
    // displacement and either move all of it or, at a hit the manifold does
    // not hold, add the hit and move to it. Worker-safe as above.
    virtual void Integrate(const PkWorld& world, float dt, const vec3& gravity);
    // Moves the shape phantom to the proxy's position (the world's thread).
    void ApplyPosition();

    // The world's thread, after the step: for each manifold point in order,
    // listeners (last first) hear of another proxy's phantom as a character
    // interaction, and of a dynamic body as an object interaction with the
    // push: along -normal, the character's approach (its velocity against
    // the body's at the point) times the effective mass, capped at
    // characterStrength x dt, plus characterMass x (gravity . normal) x dt
    // when that presses on the body. The push, as the listeners left it, is
    // applied at the point when some component exceeds 0.001. Fixed and
    // keyframed bodies are neither pushed nor reported.
    void ApplySurfaceInteractions(float dt, const vec3& gravity);

    // Objects leaving the world leave the manifold.
    void EntityRemoved(const PkWorldObject& object);
    void PhantomRemoved(const PkWorldObject& object) { EntityRemoved(object); }

protected:
    explicit PkCharacterProxyBase(const PkCharacterProxyInfo& info);
    ~PkCharacterProxyBase() override;
    // The bodies and phantoms in contact from the manifold.
    void RebuildContacts();
    void NotifyAdded(const PkRootContactPoint& point);
    void NotifyRemoved(const PkRootContactPoint& point);

    PkCharacterProxyInfo m_info;
    vec3 m_position;
    vec3 m_velocity;
    vec3 m_up;
    float m_cosMaxSlope = 0.0f;
    vec3 m_oldDisplacement;
    PkArray<PkRootContactPoint> m_manifold;
    PkArray<PkCharacterProxyListener*> m_listeners;
    PkArray<PkRigidBody*> m_bodies;
    PkArray<PkWorldObject*> m_phantoms;
    PkWorldObject* m_query = nullptr;  // the phantom's shape, in no world
};

}  // namespace Yx
