// The character-proxy base: a shape moved through a world by the character
// solver, keeping a manifold of the contacts around it. The engine's proxy
// derives from it and may replace the integration and the manifold merge.
//
// Integrate runs on worker threads: it reads the world only through the
// worker-safe closest-point query (from a query object of its own, in no
// world) and writes only the proxy's own state; ApplyPosition then moves
// the shape phantom on the thread that owns the world.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"
#include "platform/physkit/pk_simplex_solver.h"
#include "platform/physkit/pk_world_caster.h"

namespace Yx {

class PkCharacterProxyBase;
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

// The record of a character meeting another proxy or pushing an object.
struct PkCharacterObjectInteraction {
    const PkRootContactPoint* point = nullptr;
    vec3 impulse;
};

// Listeners take their own locks: notifications come from worker threads.
class PkCharacterProxyListener {
public:
    virtual ~PkCharacterProxyListener() = default;
    virtual void ContactPointAdded(PkCharacterProxyBase&, const PkRootContactPoint&) {}
    virtual void ContactPointRemoved(PkCharacterProxyBase&, const PkRootContactPoint&) {}
    virtual void ProcessConstraints(PkCharacterProxyBase&, PkSurfaceConstraint*, int) {}
    virtual void CharacterInteraction(PkCharacterProxyBase&, PkCharacterProxyBase&, const PkRootContactPoint&) {}
    virtual void ObjectInteraction(PkCharacterProxyBase&, PkCharacterObjectInteraction&) {}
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

    // One step: refresh the manifold from the world's closest points, solve
    // the planes with the velocity plus gravity x dt, move. Worker-safe as
    // above.
    virtual void Integrate(const PkWorld& world, float dt, const vec3& gravity);
    // Moves the shape phantom to the proxy's position (the world's thread).
    void ApplyPosition();

    // Objects leaving the world leave the manifold.
    void EntityRemoved(const PkWorldObject& object);
    void PhantomRemoved(const PkWorldObject& object) { EntityRemoved(object); }

protected:
    explicit PkCharacterProxyBase(const PkCharacterProxyInfo& info);
    ~PkCharacterProxyBase() override;
    // Replaces the manifold by the new points (sorted), telling listeners of
    // the points that came and went.
    virtual void UpdateManifold(const PkAllCdPointCollector& points);

    PkCharacterProxyInfo m_info;
    vec3 m_position;
    vec3 m_velocity;
    vec3 m_up;
    float m_cosMaxSlope = 0.0f;
    vec3 m_oldDisplacement;
    PkArray<PkRootContactPoint> m_manifold;
    PkArray<PkCharacterProxyListener*> m_listeners;
    PkWorldObject* m_query = nullptr;  // the phantom's shape, in no world
};

}  // namespace Yx
