// CoPhysicsCharacter: the physics of every walking, hovering or knocked-about
// character. Its body is an upright (or lying) capsule carried by a simple
// shape phantom, which a YxCharacterProxy moves through the kit world with
// the velocity the current controller state asks for, plus the animation's
// root motion and the impulses gameplay queued.
//
// The controller runs ten states on the component's state machine (nested
// below). It never uses score-based selection: every switch clears the
// machine's automatic reselection and switches to the state found by type;
// a switch to the current state does nothing.
//
// Per tick (the simulation world's character pass): ScheduleUpdate on the
// simulation thread decides what the task does and dispatches it; the run,
// on a pool worker while the kit world is locked, computes the state's
// velocity and advances the proxy; the completion, on the simulation thread
// after the kit world is unlocked, reads the results back in dispatch
// order. CoPhysics::Tick then pulls the transform.
//
// Extra phantoms (capsules following skeleton joints, listed or imported from
// the rig's ragdoll joint table) are added and removed with the capsule, in
// the same batch, and placed in the update's completion; once built, their
// system group owns the capsule's group and sub-part fields.
//
// Threading: everything on the simulation thread except the run and the
// states' ComputeVelocity, which run on a worker and write only this
// controller, its states and its proxy.
#pragma once
#include <cstdint>

#include "animation/ragdoll_character_host.h"
#include "core/array.h"
#include "core/name.h"
#include "core/shapes.h"
#include "core/task_dispatcher.h"
#include "object/entity/messages.h"
#include "object/entity/state.h"
#include "physics/character/character_proxy_owner.h"
#include "physics/components/co_physics.h"
#include "physics/world/physics_collectors.h"

namespace Yx {

class CharacterListener;
class Entity;
class KitPhysicsWorld;
class PkShapePhantom;
class Skeleton;
class YxCharacterProxy;

class CoPhysicsCharacter : public CoPhysics,
                           public IPhysicsEventListener,
                           public CharacterProxyOwner,
                           public RagdollCharacterHost {
    YX_RTTI_DECLARE(CoPhysicsCharacter)
public:
    // The controller's states, in the order they are added to the machine.
    enum StateId : uint8_t {
        kPhysOnGround,
        kPhysSliding,
        kPhysKnockedDown,
        kPhysInAir,
        kPhysFalling,
        kPhysStatic,
        kPhysRootOnly,
        kPhysHovering,
        kPhysAscending,
        kPhysDescending,
        kStateCount
    };
    // Support states (the controller's numbering; the proxy's runs the other
    // way).
    enum : int32_t { kSupported = 0, kSliding = 1, kUnsupported = 2 };

    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    public:
        // This state's speed limit times scale.
        virtual float GetMaxSpeed(float scale) { return 0.0f; }
        // The proxy's velocity for one update of dt (worker thread).
        virtual vec3 ComputeVelocity(float dt) { return vec3(); }
        // Whether the pull writes the proxy's position to a parented
        // transform.
        virtual bool DrivesParentedTransform() { return false; }
        // Whether the proxy is run at all in this state.
        virtual bool UpdatesProxy() { return true; }

        virtual StateId Id() const = 0;
        void OnEnter() override;
        // The moving update, then the state's own rows of the transitions
        // table.
        void Tick(float dt) override;

        CoPhysicsCharacter& Character() const { return *static_cast<CoPhysicsCharacter*>(GetOwner()); }
        // Largest downward speed seen while sliding or falling.
        float peakFallSpeed = 0.0f;

    protected:
        // Work before the table's rows (the sliding and falling peak, the
        // descent's approach limit, the static state's parent following).
        virtual void PreTick() {}
    };

    class PhysOnGround : public BaseState {
        YX_RTTI_DECLARE(PhysOnGround)
    public:
        StateId Id() const override { return kPhysOnGround; }
        float GetMaxSpeed(float scale) override;
        vec3 ComputeVelocity(float dt) override;
    };
    class PhysSliding : public BaseState {
        YX_RTTI_DECLARE(PhysSliding)
    public:
        StateId Id() const override { return kPhysSliding; }
        float GetMaxSpeed(float scale) override;
        vec3 ComputeVelocity(float dt) override;

    protected:
        void PreTick() override;
    };
    class PhysFalling : public BaseState {
        YX_RTTI_DECLARE(PhysFalling)
    public:
        StateId Id() const override { return kPhysFalling; }
        void OnEnter() override;
        float GetMaxSpeed(float scale) override;
        vec3 ComputeVelocity(float dt) override;
        // Consecutive ticks with ground contact.
        uint32_t landingCount = 0;

    protected:
        void PreTick() override;
    };
    class PhysKnockedDown : public BaseState {
        YX_RTTI_DECLARE(PhysKnockedDown)
    public:
        StateId Id() const override { return kPhysKnockedDown; }
        vec3 ComputeVelocity(float dt) override;
    };
    class PhysHovering : public BaseState {
        YX_RTTI_DECLARE(PhysHovering)
    public:
        StateId Id() const override { return kPhysHovering; }
        float GetMaxSpeed(float scale) override;
        vec3 ComputeVelocity(float dt) override;
    };
    class PhysInAir : public BaseState {
        YX_RTTI_DECLARE(PhysInAir)
    public:
        StateId Id() const override { return kPhysInAir; }
        float GetMaxSpeed(float scale) override;
        vec3 ComputeVelocity(float dt) override;
    };
    class PhysAscending : public PhysHovering {
        YX_RTTI_DECLARE(PhysAscending)
    public:
        StateId Id() const override { return kPhysAscending; }
        vec3 ComputeVelocity(float dt) override;
    };
    class PhysDescending : public PhysHovering {
        YX_RTTI_DECLARE(PhysDescending)
    public:
        StateId Id() const override { return kPhysDescending; }
        // Clears the two flags only: no message, the time in state runs on.
        void OnEnter() override;
        vec3 ComputeVelocity(float dt) override;
        bool touchedDown = false;
        bool grounded = false;

    protected:
        void PreTick() override;
    };
    class PhysStatic : public BaseState {
        YX_RTTI_DECLARE(PhysStatic)
    public:
        StateId Id() const override { return kPhysStatic; }
        void OnEnter() override;
        bool UpdatesProxy() override { return false; }

    protected:
        void PreTick() override;
    };
    class PhysRootOnly : public BaseState {
        YX_RTTI_DECLARE(PhysRootOnly)
    public:
        StateId Id() const override { return kPhysRootOnly; }
        vec3 ComputeVelocity(float dt) override;
        bool DrivesParentedTransform() override { return true; }
    };

    // What a row of the transitions table tests beyond support and time.
    enum class TransitionGuard : uint8_t {
        kNone,
        kFallProbe,      // falling speed after a second and nothing within five ticks below
        kLandingCount,   // count + 1; three in a row or nearly still
        kResetLanding,   // count = 0
        kAtHoverHeight,  // the hover target is at or below the character
        kTouchedDown,    // sends PhysicsStopRootMotion
        kGrounded,
    };
    // One row: in state from, when the support state is one of the mask's
    // bits (bit s for state s), the time in state exceeds minTime and the
    // guard holds, switch to (kStateCount: stay). Rows of a state are tested
    // in order; the first that holds ends the tick.
    struct Transition {
        StateId from;
        uint8_t supportMask;
        float minTime;
        TransitionGuard guard;
        StateId to;
    };
    static const Transition kTransitions[];
    static const uint32_t kTransitionCount;
    static const char* StateTypeName(StateId id);
    static const RTTIType& StateType(StateId id);

    // One extra phantom: a capsule following a skeleton joint.
    class ExtraPhantom : public Object {
        YX_RECORD_DECLARE(ExtraPhantom)
    public:
        static const AttributeList& GetAttributeList();
        // The layer of the phantom's filter word.
        uint32_t layer = 1;
        Capsule capsule;
        Name attachJoint;
        vec3 attachOffset;
        quat attachRotation;
        PkShapePhantom* phantom = nullptr;  // not reflected; copied as is
        uint16_t jointIndex = 255;
    };

    static const AttributeList& GetAttributeList();
    CoPhysicsCharacter();
    ~CoPhysicsCharacter() override;

    // The entity's physics component when it is a character (or derives
    // from it), else null.
    static CoPhysicsCharacter* Of(const Entity* entity);
    // component when it is a character, else null.
    static CoPhysicsCharacter* Cast(Component* component);

    // ---- Overrides, in CoPhysics's order.
    // A team change while teammate collision is off re-applies it.
    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void OnRemoved() override;
    // CoPhysics's words, then the character's own: the velocities it
    // composes, its support, its timers, its mass and strength settings and
    // any queued orientation or transform.
    void HashSyncState(SyncStateHash& hash) const override;
    void OnSiblingAdded(Component& sibling) override;
    // Root motion: velocity = delta x ticks per second; the transform stays.
    void ApplyRootMotion(const vec3& deltaPosition, const quat& deltaRotation, uint32_t flags) override;
    void OnNoRootMotion() override;
    void OnParentChanged() override;
    // mass = max(m, 0.5); the proxy gets m as it is.
    void SetMass(float mass) override;
    float GetMass() const override;
    vec3 GetVelocity() const override;
    bool IsStationary() const override { return m_supportState == kSupported; }
    const vec3* GetAuxVector() const override { return &m_supportNormal; }
    // Queued; the completion applies it.
    void SetAbsOrientationV(const quat& rotation) override {
        m_queuedOrientation = rotation;
        m_orientationQueued = true;
    }
    // Only sets the desired velocity, which the state steers towards.
    void SetVelocity(const vec3& velocity) override { m_desiredVelocity = velocity; }
    float GetSpeedLimit() const override { return groundMaxAcceleration; }
    float GetSecondLimit() const override { return -groundMaxAcceleration; }
    float GetThirdLimit() const override { return -groundMaxAcceleration; }
    // The ground acceleration also brakes: locomotion slows before goals
    // and corners by it.
    float GetMaxDeceleration(float scale) const override { return -groundMaxAcceleration * scale; }
    void AddEventListener(IPhysicsEventListener* listener) override;
    void RemoveEventListener(IPhysicsEventListener* listener) override;
    bool AddToWorld(KitPhysicsWorld* world, void* batch, uint32_t flags) override;
    void RemoveFromWorld(void* batch) override;
    void PullBodyState() override;
    void PushTransform(uint32_t bits, const vec3& position, const quat& rotation) override;
    void PushVelocity(const vec3& velocity) override;
    void PushAngularVelocity(const vec3& velocity) override;
    void PushLinearImpulse(const vec3& impulse) override;
    void PushAngularImpulse(const vec3& impulse) override;
    void PushCollisionFilter() override;
    void GetLocalAabb(Box3& out) const override;
    float ComputeHorizontalRadius(const Box3& aabb) const override;
    float ComputeBoundingRadius(const Box3& aabb) const override;
    float ComputeHeightExtent() const override;
    bool HasBody() const override { return m_phantom != nullptr; }
    bool HasKeepInWorldProperty() const override;
    int32_t CollectCollidables(Array<const PkCollidable*>& out) const override;
    // The character pass; always false.
    virtual bool ScheduleUpdate(float dt, TaskDispatcher* dispatcher);
    // The proxy's position in world space.
    virtual vec3 GetProxyPosition() const;

    // ---- IPhysicsEventListener: the proxy's pushes reach vehicles.
    void OnPushes(const Array<CharacterPushRecord>& pushes) override;

    // ---- CharacterProxyOwner.
    Entity* GetOwnerEntity() const override { return GetEntity(); }
    const char* GetOwnerName() const override;
    bool IsImmovable() const override { return immovable; }
    float GetImmovableThreshold() const override { return immovableThreshold; }
    float GetResistStrength() const override;
    vec3 GetRequestedVelocity() const override { return m_requestedVelocity; }
    bool IsDescending() const override { return IsState(kPhysDescending); }

    // ---- RagdollCharacterHost: what a character ragdoll asks.
    float RagdollHostMass() const override { return GetMass(); }
    vec3 RagdollHostPosition() override { return GetAbsPosition(); }
    vec3 RagdollHostVelocity() const override { return GetVelocity(); }
    bool RagdollHostSupportedOrSliding() const override { return m_supportState != kUnsupported; }
    int32_t RagdollHostMode() const override { return m_ragdollMode; }
    void RagdollHostFall() override { SwitchToState(kPhysFalling); }
    void RagdollHostKnockDown() override { SwitchToState(kPhysKnockedDown); }
    // The ragdoll mode (0 or 1: the ragdoll keeps the character knocked
    // down; another value: falling).
    void SetRagdollMode(int32_t mode) { m_ragdollMode = mode; }

    // ---- States.
    // The current state is exactly the named one (a derived state does not
    // count).
    bool IsState(StateId id) const;
    bool IsOnGround() const { return IsState(kPhysOnGround); }
    bool IsSlidingState() const { return IsState(kPhysSliding); }
    bool IsFalling() const { return IsState(kPhysFalling); }
    bool IsKnockedDown() const { return IsState(kPhysKnockedDown); }
    bool IsInAir() const { return IsState(kPhysInAir); }
    bool IsPhysStatic() const { return IsState(kPhysStatic); }
    bool IsRootOnly() const { return IsState(kPhysRootOnly); }
    // PhysHovering, PhysAscending or PhysDescending.
    bool IsHovering() const;
    BaseState* GetCurrentState() const;
    BaseState* FindState(StateId id) const;
    // Clears the automatic reselection and switches to the state (nothing
    // when it is current or missing).
    void SwitchToState(StateId id);
    void SwitchToFalling() { SwitchToState(kPhysFalling); }
    virtual void EnterPhysStatic() { SwitchToState(kPhysStatic); }

    // ---- Support.
    // 0 supported, 1 sliding, 2 unsupported.
    int32_t GetSupportState() const { return m_supportState; }
    // Support state 0: it stands.
    virtual bool IsSupported() const { return m_supportState == kSupported; }
    const vec3& GetSupportNormal() const { return m_supportNormal; }
    const vec3& GetSupportPoint() const { return m_supportPoint; }
    const vec3& GetSupportVelocity() const { return m_supportVelocity; }
    int32_t GetSupportMaterial() const { return m_supportMaterial; }

    // ---- Other operations.
    // Sets the layer of the filter word and of every built extra phantom.
    void SetCollisionLayerWithPhantoms(int32_t layer);
    // Characters of one team that all have the flag do not collide: the
    // capsule's system group becomes the collision team (bits 21-31) and
    // its sub-part id and excluded sub-part 1. Team 0 only stores the flag.
    // Once extra phantoms are built, their group owns bits 5-14 and 21-31,
    // so the flag is stored and neither field changes: teammates with extra
    // phantoms still collide with each other.
    void SetTeammateCollisionDisabled(bool disabled);
    bool IsTeammateCollisionDisabled() const { return m_teammateCollisionDisabled; }
    void SetIgnoreInsignificantObjects(bool ignore);
    bool GetIgnoreInsignificantObjects() const { return m_ignoreInsignificantObjects; }
    // Stores max(value, 0); the proxy gets the value as it is.
    void SetStrength(float strength);
    // The proxy's value while there is a proxy.
    float GetStrength() const;
    // Stores max(value, -1); negative answers GetStrength.
    void SetResistStrength(float strength);
    float GetStoredResistStrength() const { return m_resistStrength; }
    void SetMaxGroundSpeed(float speed);
    float GetMaxGroundSpeed() const { return maxGroundSpeed; }
    void SetMaxAirSpeed(float speed);
    float GetMaxAirSpeed() const { return maxAirSpeed; }
    void SetMaxHoverSpeed(float speed);
    float GetMaxHoverSpeed() const { return maxHoverSpeed; }
    // The property a controller that moved onto the character sets (1):
    // 7007, the player's keep-in-world property.
    static constexpr uint32_t kPropertyRespawned = 7007;
    // Sets a kit property on the capsule phantom (7007 = 1 is
    // SetPlayerProperty) and keeps the last key and value set.
    virtual void SetKitProperty(uint32_t key, uint64_t value);
    uint32_t KitPropertyKey() const { return m_kitPropertyKey; }
    int64_t KitPropertyValue() const { return int64_t(m_kitPropertyValue); }
    // The proxy's approach limit: the contact stop of the combo action.
    void SetContactStop(float cosineTolerance, float distance);
    bool WasBlockedByWall() const;
    // The rules' world minimum hover height (-1: none).
    static float GetHoverFloorHeight();
    // Seconds since entering PhysOnGround was last left; 0 while on the
    // ground (advanced by ScheduleUpdate; nothing here reads it).
    float GetTimeInAir() const { return m_timeInAir; }
    float GetTimeInState() const { return m_timeInState; }
    // Tests script the support, its normal and the time in state the states
    // read.
    void SetSupportState(int32_t state) { m_supportState = state; }
    void SetSupportNormal(const vec3& normal) { m_supportNormal = normal; }
    void SetTimeInState(float seconds) { m_timeInState = seconds; }
    // The capsule's axis end points in the character's frame.
    void ComputeCapsule(vec3& a, vec3& b) const;
    // ---- Extra phantoms (co_physics_character_phantoms.cpp). Every walk
    // skips a record without a phantom.
    // Appends a record (layer 3, the table entry's capsule) for each name of
    // RagdollJointsToImportAsPhantoms that the rig and its ragdoll joint
    // table know, in the listed order.
    void ImportRagdollPhantoms();
    // Imports, then makes a phantom per record in a new system group (the
    // capsule takes sub-part 26, each phantom 27 excluding 26), placing and
    // adding them when the capsule is in a kit world. A record with a layer
    // outside 0-31 or a capsule not finite or of negative radius is refused
    // (logged, no phantom). A second build first releases the phantoms and
    // the imported records of the first.
    void BuildExtraPhantoms();
    // Places each phantom at its joint's model transform (a joint the rig
    // lacks counts as the identity) in the frame of (rotation, position),
    // the physics frame.
    void PlaceExtraPhantoms(const quat& rotation, const vec3& position);
    bool HasExtraPhantoms() const;
    const Array<ExtraPhantom>& ExtraPhantoms() const { return m_extraPhantoms; }
    // The authored records (what "ExtraPhantoms" reads), before a build.
    void SetExtraPhantoms(const Array<ExtraPhantom>& records) { m_extraPhantoms = records; }

    PkShapePhantom* GetPhantom() const { return m_phantom; }
    YxCharacterProxy* GetProxy() const { return m_proxy; }
    CharacterListener* GetListener() const { return m_listener; }
    const vec3& GetDesiredVelocity() const { return m_desiredVelocity; }
    const vec3& GetPhysicsVelocity() const { return m_physicsVelocity; }
    const vec3& GetImpulseVelocity() const { return m_impulseVelocity; }
    const vec3& GetRootMotionSurfaceVelocity() const { return m_rootMotionSurfaceVelocity; }
    const vec3& GetStateVelocity() const { return m_stateVelocity; }
    const vec3& GetRootMotionVelocity() const { return m_rootMotionVelocity; }
    const quat& GetRootMotionRotation() const { return m_rootMotionRotation; }
    float GetHoverTargetHeight() const { return m_hoverTargetHeight; }
    uint32_t GetNextFullUpdate() const { return m_nextFullUpdate; }
    bool IsProxyActive() const { return m_proxyActive; }
    TaskDispatcher::ThreadTask& GetTask() { return m_task; }

    // ---- Reflected fields (read and written by data; setters where the
    // proxy follows are above).
    bool refreshManifold = false;
    float maxGroundSpeed = 5.0f;
    float groundMaxAcceleration = 100.0f;
    float maxAirSpeed = 100.0f;
    float airAcceleration = 2.0f;
    float maxHoverSpeed = 20.0f;
    float hoverAcceleration = 100.0f;
    float minHoverHeight = 20.0f;
    float hoverRiseSpeed = 15.0f;
    float hoverFallSpeed = 15.0f;
    bool hoverOverHeightfieldOnly = false;
    float capsuleRadius = 0.35f;
    float capsuleHeight = 1.5f;
    bool capsuleForward = false;
    float capsuleForwardOffset = 0.0f;
    float keepDistance = 0.05f;
    float maxSlope = 0.7853982f;
    float maxDescent = 0.25f;
    bool allowGroundSnap = false;
    // No field is named "Blocking": the spawn-position test's blocking
    // character is an immovable one.
    bool immovable = false;
    // Read as 1 where it is 0.
    uint32_t tickStep = 1;
    float pushStrength = 0.0f;
    float minPushStrength = 0.0f;
    float maxSafeFallingDistance = 10.0f;
    float fallDamageRate = 50.0f;
    float immovableThreshold = 12000.0f;
    vec3 extraGravity;
    bool attachPhantomsToParent = false;
    Array<Name> ragdollJointsToImportAsPhantoms;
    Name initialState;
    // Refuses a real ragdoll (read by the damage reactions; nothing here
    // sets it).
    bool refusesRagdoll = false;

    // ---- Descent regulator.
    float regulatorKp = 0.25f;
    float regulatorKi = 0.3f;
    float regulatorKd = 0.0f;
    float regulatorErrors[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t regulatorIndex = 0;

private:
    friend class BaseState;
    static void Run(CoPhysicsCharacter* character, TaskDispatcher::ThreadTask* task) { character->RunUpdate(); }
    static void Complete(CoPhysicsCharacter* character, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        character->CompleteUpdate();
    }
    void RunUpdate();
    void CompleteUpdate();
    // The skeleton the phantoms follow: the entity's root skeleton, or the
    // transform parent's with AttachPhantomsToParent.
    Skeleton* PhantomSkeleton() const;
    void ReleaseExtraPhantoms();
    // The phantoms' words follow the capsule's team mode, team and group.
    void PushExtraPhantomFilters();
    void PushOtherCharacters();
    KitPhysicsWorld* PhysicsOf() const;
    uint32_t CurrentTick() const;
    float TicksPerSecond() const;
    uint32_t EffectiveTickStep() const { return tickStep == 0 ? 1u : tickStep; }
    void ClearRootMotion();

    // ---- Used by the states (worker side reads the scheduled placement).
    vec3 GravityStep(float s) const;
    vec3 ClampHorizontal(const vec3& v, float limit) const;
    vec3 Movement(const vec3& current, const vec3& desired, float maxChange) const;
    vec3 AirVelocity(float dt) const;
    vec3 HoverVelocity(float dt);
    vec3 DescentVelocity(PhysDescending& state, float dt);
    void ComputeHoverTarget(float dt);
    bool FallProbeClear(float dt);

    // Velocities.
    vec3 m_physicsVelocity;
    vec3 m_rootMotionVelocity;
    quat m_rootMotionRotation;
    vec3 m_requestedVelocity;
    vec3 m_impulseVelocity;
    vec3 m_desiredVelocity;
    vec3 m_stateVelocity;
    vec3 m_rootMotionSurfaceVelocity;
    quat m_queuedOrientation;
    bool m_orientationQueued = false;
    bool m_proxyActive = true;
    bool m_phantomsOnly = false;
    // Support (copied back from the proxy).
    int32_t m_supportState = kUnsupported;
    vec3 m_supportNormal;
    vec3 m_supportPoint;
    vec3 m_supportVelocity;
    int32_t m_supportMaterial = 0;
    float m_hoverTargetHeight = 0.0f;
    float m_timeInState = 0.0f;
    float m_timeInAir = 0.0f;
    CharacterListener* m_listener = nullptr;
    PkShapePhantom* m_phantom = nullptr;
    YxCharacterProxy* m_proxy = nullptr;
    uint32_t m_kitPropertyKey = 0;
    uint64_t m_kitPropertyValue = 0;
    bool m_teammateCollisionDisabled = false;
    bool m_ignoreInsignificantObjects = false;
    int32_t m_ragdollMode = 0;
    uint32_t m_nextFullUpdate = 0;
    float m_mass = 100.0f;
    float m_massAsSet = 100.0f;
    float m_strength = 1000.0f;
    float m_staticFrictionFloor = 0.1f;
    float m_resistStrength = -1.0f;
    TriggerPointCollector m_castCollector;
    TriggerPointCollector m_startCollector;
    Array<ExtraPhantom> m_extraPhantoms;
    // How many of the records the last import appended (at the end).
    uint32_t m_importedPhantoms = 0;
    // The placement at dispatch, read by the run instead of the transform.
    Transform m_scheduledTransform;
    float m_scheduledTime = 0.0f;
    // The descent's touch-down position, applied by the completion.
    vec3 m_touchDownPosition;
    bool m_touchDownPending = false;
    TaskInstance<CoPhysicsCharacter> m_task{this, &Run, &Complete};
};

class CoPhysicsVehicleBase : public CoPhysics {
    YX_RTTI_DECLARE(CoPhysicsVehicleBase)
public:
    ~CoPhysicsVehicleBase() override = default;
    // A character's proxy pushed this vehicle's body (once per step, from
    // the character's contact listener); nothing by default.
    virtual void OnCharacterPush(Entity& character, const CharacterPushRecord& push) {}
};

}  // namespace Yx
