// YxCharacterProxy: the engine's character proxy. It keeps the kit base's
// configuration, manifold and per-contact operations, and replaces the
// integration with a staged pipeline (cast, merge, solve, verify, move, an
// optional ground-snap pass, then the support check), the manifold merge,
// the pushes on touched bodies and the listener registrations on them.
//
// Ownership: created and destroyed by its character (CharacterProxyOwner),
// which outlives it. Threading: Advance and RefreshSupport run on a worker,
// several proxies at once, while the kit world is locked; they read the kit
// world through its worker-safe queries and write only this proxy, its step
// record, the owner's simple phantom's overlap list and the thread's kit
// stack. Everything else (registrations, pushes, the phantom move, the
// removal notifications) runs on the main thread after every integration.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/transform.h"
#include "core/vec4.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_character_proxy.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_world_caster.h"
#include "platform/physkit/pk_world_listeners.h"

namespace Yx {

class CharacterProxyOwner;
class Entity;
class KitPhysicsWorld;
class PkWorld;

// The tick an integration covers (seconds).
struct CharacterProxyStepInfo {
    float startTime = 0.0f;
    float endTime = 0.0f;
    float deltaTime = 0.0f;
    float invDeltaTime = 0.0f;
};

// The per-integration work record, one per proxy, reused every tick.
struct alignas(16) CharacterProxyStep {
    enum Stage : int {
        kBegun = 0,
        kCastDone = 1,
        kCastsConverted = 2,
        kSolved = 4,
        kVerifyCastDone = 5,
        kMoved = 6,
        kSupportRunning = 7,
        kSupportComputed = 9,
        kIdle = 10
    };
    static constexpr int kReserved = 18;

    int stage = kIdle;
    bool skipCast = false;
    bool extraPassPending = false;
    bool limited = false;
    bool groundSnap = false;
    CharacterProxyStepInfo stepInfo;
    unsigned iteration = 0;
    float remainingTime = 0.0f;
    vec3 position;
    PkAllCdPointCollector* castCollector = nullptr;
    PkAllCdPointCollector* startCollector = nullptr;
    Transform castTransform;
    PkLinearCastInput castInput;
    Box3 broadPhaseExtents;
    PkSimplexInput solverInput;
    PkSimplexOutput solverOutput;
    bool moveFree = false;
    vec3 outputVelocity;
    PkArray<PkSurfaceConstraint> constraints;
    PkArray<PkSurfaceInteraction> planeInteractions;
    PkArray<vec4> savedSurfaceVelocities;
};

class YxCharacterProxy final : public PkCharacterProxyBase, public PkEntityListener, public PkPhantomListener {
public:
    // Support states.
    enum : int { kUnsupported = 0, kSliding = 1, kSupported = 2 };
    // The steepest walkable slope a proxy takes (radians, 89 degrees).
    static constexpr float kMaxSlopeLimit = 1.5533430f;
    // Solver planes beyond this are dropped (counted in DroppedPlaneCount).
    static constexpr int kMaxConstraints = kPkMaxSurfaceConstraints;

    // A proxy over info (its shape phantom is required), ticking timeStep
    // seconds in physics (null: no tile frame, no material). Configuration
    // that is not finite is replaced by the default with one log line naming
    // the owner; maxSlope is clamped to [0, 89 degrees] and keepDistance to
    // [0, 1]. Null (reported) without a shape phantom. A proxy whose step
    // record could not be allocated exists but is never integrated.
    static YxCharacterProxy* Create(const PkCharacterProxyInfo& info, float timeStep, KitPhysicsWorld* physics,
                                    CharacterProxyOwner* owner);

    // ---- Integration (worker).
    // One integration over the tick; false (nothing changed) without a step
    // record or a kit world.
    bool Advance(bool groundSnap, PkAllCdPointCollector& startCollector, const CharacterProxyStepInfo& info,
                 PkAllCdPointCollector& castCollector);
    // The support check alone (the owner's still ticks, with forceStartPoints).
    void RefreshSupport(PkAllCdPointCollector& startCollector, bool forceStartPoints);
    // cosine < 0.99999 switches the approach limit on (maxDistance at least
    // 0.001 m); otherwise off.
    void SetApproachLimit(float cosine, float maxDistance);
    // The merge of the start points and the first cast hit into the manifold
    // (see the source); registrations wait for the main thread.
    void MergeManifold(const PkAllCdPointCollector& startPoints, const PkAllCdPointCollector& castHits) override;

    // ---- Completion (main thread).
    // Registrations first, then per manifold point the character and object
    // interactions and the pushes, queued on the bodies' components.
    void QueueSurfaceInteractions(const vec3& gravity);
    // Moves the phantom to newPosition when it differs by more than 0.001 m.
    void SyncPhantomPosition();
    // Drops the manifold and every registration, telling the listeners.
    void ClearContacts();

    // ---- Kit notifications (main thread).
    void EntityRemoved(PkRigidBody& body) override;
    void PhantomRemoved(PkPhantom& phantom) override;

    // ---- State.
    bool skipCastsOnSmallSteps = false;
    bool ignoreInsignificantObjects = false;
    bool approachLimitActive = false;
    bool blockedByWall = false;
    float timeStep = 0.0f;
    KitPhysicsWorld* physicsWorld = nullptr;
    int dynamicContactCount = 0;
    int staticContactCount = 0;
    float smallStepExtents[3] = {0.0f, 0.0f, 0.0f};
    vec3 newPosition;
    int supportedState = kSupported;
    vec4 surfaceNormal{0.0f, 0.0f, 1.0f, 0.0f};
    vec4 surfaceVelocity;
    vec4 surfacePoint;
    int surfaceMaterial = 0;
    float approachCosine = 1.1f;
    float approachMaxDistance = 100.0f;
    float tanMaxSlope = 0.0f;
    unsigned maxIterations = 10;
    PkShapePhantom* simplePhantom = nullptr;  // not owned
    PkSmallArray<PkWorldObject*, 16> registeredObjects;
    PkSmallArray<PkWorldObject*, 16> objectsToUnregister;

    // ---- The owner's writes (main thread, or the owner's own run).
    // Places the proxy and its phantom at position (physics frame).
    void SetPosition(const vec3& position);
    float StaticFriction() const { return m_info.staticFriction; }
    void SetStaticFriction(float friction) { m_info.staticFriction = friction; }
    void SetCharacterMass(float mass) { m_info.characterMass = mass; }
    float CharacterMass() const { return m_info.characterMass; }
    void SetCharacterStrength(float strength) { m_info.characterStrength = strength; }
    float CharacterStrength() const { return m_info.characterStrength; }
    float KeepDistance() const { return m_info.keepDistance; }
    // The broad-phase guard's cancel: no velocity, no last displacement.
    void CancelMotion() {
        m_velocity = vec3();
        m_oldDisplacement = vec3();
    }

    CharacterProxyStep* Step() const { return m_step; }
    CharacterProxyOwner* Owner() const { return m_owner; }
    Entity* OwnerEntity() const;
    // Linear casts made since creation, and solver planes dropped at the cap.
    uint32_t LinearCastCount() const { return m_castCount; }
    // The candidates of those casts met again unchanged, whose results were
    // kept (a proxy standing still casts nothing).
    uint32_t KeptCastCount() const { return m_castMemo.KeptCount() + m_verifyMemo.KeptCount(); }
    uint32_t DroppedPlaneCount() const { return m_droppedPlanes; }
    // Whether a collidable is insignificant: not of quality type 1 and on the
    // dressing layer.
    static bool IsInsignificant(const PkCollidable& collidable);
    // h = 31 h + byte over the little-endian bytes of word.
    static uint32_t HashWord(uint32_t h, uint32_t word);
    // The two manifold hashes of the trace: positions and normals, and the
    // distances, each starting at 1.
    void ManifoldHashes(uint32_t* points, uint32_t* distances) const;

private:
    YxCharacterProxy(const PkCharacterProxyInfo& info, float dt, KitPhysicsWorld* physics, CharacterProxyOwner* owner);
    ~YxCharacterProxy() override;

    bool IsSmallStep(const vec3& velocity, float time) const;
    bool InsideBroadPhase(const vec3& from, const vec3& to) const;
    void FilterHits(PkAllCdPointCollector& collector) const;
    void CastStep(const PkWorld& world);
    void StartPointRefresh(const PkWorld& world, PkAllCdPointCollector& collector, const vec3& at);
    // Solve step 2; answers whether an insignificant point exists.
    bool BuildConstraints(float timeTravelled);
    void AddConstraint(const PkSurfaceConstraint& constraint);
    // A penetrating point's push out: the depth over the tick, at most the
    // recovery speed.
    void LimitRecovery(const PkRootContactPoint& point, float timeTravelled, PkSurfaceConstraint& constraint) const;
    void NotifyConstraints();
    void RunSolver();
    void Solve();
    bool Verify(const PkWorld& world);
    void Move();
    void GroundSnap();
    void MergePoints(const PkRootContactPoint* start, int startCount, const PkRootContactPoint* cast, int castCount);
    void RebuildContactsCounted();
    void Registrations();
    void UnregisterAll(PkSmallArray<PkWorldObject*, 16>& objects);
    void RemoveRegistration(const PkWorldObject& object);
    void PushBody(PkWorldObject* other);
    void TraceManifold() const;

    friend class CharacterListener;

    CharacterProxyStep* m_step = nullptr;
    CharacterProxyOwner* m_owner = nullptr;
    // The last cast of each kind (the step's, the verification's), whose
    // candidates a cast asking the same again reuses.
    PkLinearCastMemo m_castMemo;
    PkLinearCastMemo m_verifyMemo;
    const PkWorld* m_kitWorld = nullptr;
    uint32_t m_castCount = 0;
    uint32_t m_droppedPlanes = 0;
};

// Releases a proxy of Create (null is ignored).
void DestroyCharacterProxy(YxCharacterProxy* proxy);

}  // namespace Yx
