// CoPhysics: the abstract base of every component that owns a body in the
// physics kit's world. It is itself the entity's transform (and fills the
// entity's physics slot too), and it adds:
//   - a queue of pending changes (transform, velocities, summed impulses,
//     filter word, broad-phase transitions) that gameplay fills at any time
//     and ApplyPendingChanges writes into the body once per tick, in a fixed
//     order, before the kit steps;
//   - the pull of the body's state after the step (Tick), which keeps
//     whatever was queued meanwhile;
//   - the body's collision filter word with layer, team and team-mode
//     accessors, its materials and a few navigation and targeting flags;
//   - the broad-phase rules: a body leaving the broad phase is hibernated or
//     its entity destroyed, and comes back through the flush.
//
// The virtual operations after CoTransform's are declared in the order the
// subclasses (rigid bodies, the character, the rover) override them.
//
// Threading: the thread that ticks the owning simulation world (main).
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/transform.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/terrain/physical_material_type.h"
#include "physics/terrain/water_effect_table.h"

namespace Yx {

class Entity;
class KitPhysicsWorld;
class PkCollidable;
class PkWorldObject;
struct PhysicsContact;
struct RayHit;
struct TrackedEntry;
struct CharacterPushRecord;
template <class T>
class Array;

// How physics listeners hand events to components: a second base of the
// components that receive them, after their component base. Every
// operation does nothing by default.
class IPhysicsEventListener {
public:
    virtual ~IPhysicsEventListener() = default;
    virtual void OnRegionEvents(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& left) {}
    virtual void OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>& removed) {}
    virtual void OnCharacterContacts(const Array<PhysicsContact>& contacts) {}
    virtual void OnPushes(const Array<CharacterPushRecord>& pushes) {}
};

// A ragdoll's kit instance (its bodies and constraints), as the ragdoll
// component hands it to the physics component that releases it.
class PhysicsRagdollInstance {
public:
    virtual ~PhysicsRagdollInstance() = default;
    // Clears the user-data word of every rigid body of the instance.
    virtual void ClearBodyUserData() = 0;
    // Drops the reference the physics component holds.
    virtual void RemoveReference() = 0;
};

// Whether team has a row in the team relation table (0-12); otherwise logs
// that setter kept the owner's team kept and answers false.
bool AcceptCollisionTeam(int32_t team, const char* setter, const Component& owner, int32_t kept);

class CoPhysics : public CoTransform {
    YX_RTTI_DECLARE(CoPhysics)
public:
    static const AttributeList& GetAttributeList();

    // Pending flags.
    enum : uint32_t {
        kPending_Filter = 0x1,
        kPending_Position = 0x2,
        kPending_Rotation = 0x4,
        kPending_Velocity = 0x8,
        kPending_AngularVelocity = 0x10,
        kPending_LinearImpulse = 0x20,
        kPending_AngularImpulse = 0x40,
        kPending_InBroadphase = 0x80,
        kPending_Hibernate = 0x100,
    };
    // The kit object properties the broad-phase rules read.
    static constexpr uint32_t kProperty_KeepInWorld = 7007;
    static constexpr uint32_t kProperty_PhantomLeavesBroadphase = 7001;
    // Bounds nearer than this to the broad phase's border count as outside.
    static constexpr float kBroadphaseMargin = 0.125f;
    // The water material of a body in no water.
    static constexpr PhysicalMaterialType kNoWater = PhysicalMaterialType(26);

    explicit CoPhysics(uint32_t collisionFilter = 0);
    ~CoPhysics() override;

    // ---- Overridable operations, after CoTransform's.
    void OnAdded() override;
    void OnRemoved() override;
    // The pull after the step, keeping queued changes.
    void Tick(float dt) override;
    // Queues 0x2 / 0x4 and runs the broad-phase check.
    void OnTransformChanged(bool positionChanged, bool rotationChanged) override;
    // The transform's, then the velocities pulled after the step.
    void HashSyncState(SyncStateHash& hash) const override;

    virtual void SetMass(float mass) = 0;
    virtual float GetMass() const = 0;
    virtual bool IsStatic() const { return false; }
    virtual vec3 GetVelocity() const { return m_velocity; }
    virtual bool IsStationary() const { return false; }
    virtual const vec3* GetAuxVector() const;
    virtual void SetAbsOrientationV(const quat& rotation) { SetAbsOrientation(rotation); }
    virtual float GetSpeedLimit() const { return 0.0f; }
    virtual float GetSecondLimit() const { return 0.0f; }
    virtual float GetThirdLimit() const { return 0.0f; }
    virtual void AddEventListener(IPhysicsEventListener* listener) {}
    virtual void RemoveEventListener(IPhysicsEventListener* listener) {}
    // Puts the body into world (answers whether it went in; the component
    // then records the world); takes it out.
    virtual bool AddToWorld(KitPhysicsWorld* world, void* batch, uint32_t flags) = 0;
    virtual void RemoveFromWorld(void* batch) = 0;
    virtual void SetKeyframed(bool keyframed) {}
    virtual void OnBodyHook() {}
    virtual const vec4* GetScale() const;
    virtual void PullBodyState() = 0;
    virtual void PreFlush() {}
    virtual void PushTransform(uint32_t bits, const vec3& position, const quat& rotation) = 0;
    virtual void PushVelocity(const vec3& velocity) = 0;
    virtual void PushAngularVelocity(const vec3& velocity) = 0;
    virtual void PushLinearImpulse(const vec3& impulse) = 0;
    virtual void PushAngularImpulse(const vec3& impulse) = 0;
    virtual void PushCollisionFilter() = 0;
    virtual void AttachedFlush() {}
    virtual void GetLocalAabb(Box3& out) const = 0;
    virtual float ComputeHorizontalRadius(const Box3& aabb) const;
    virtual float ComputeBoundingRadius(const Box3& aabb) const;
    virtual float ComputeHeightExtent() const { return 0.0f; }
    // Whether the component has a body in the kit (the subclass's).
    virtual bool HasBody() const = 0;
    // How big a unit the component's body makes it: 1 or more breaks a
    // breakable whose condition is big units. Which value serves comes with
    // the character controller; until then no component is big.
    virtual float GetBigUnitValue() const { return 0.0f; }
    // Whether leaving the broad phase counts for the body: a rigid body with
    // an owner, or a phantom with property 7001.
    virtual bool LeavingBroadphaseCounts() const { return true; }
    // The body's maximum deceleration at scale as a negative acceleration
    // (units per second squared); 0 for plain bodies.
    virtual float GetMaxDeceleration(float scale) const { return 0.0f; }
    // Whether the body has property 7007 (may stay outside the broad phase).
    virtual bool HasKeepInWorldProperty() const { return false; }
    // Appends the body's collidable (the subclass adds its extra phantoms);
    // answers out's count.
    virtual int32_t CollectCollidables(Array<const PkCollidable*>& out) const;

    // ---- Queued changes.
    // A subclass that keeps its own velocity may set it at once instead.
    virtual void SetVelocity(const vec3& velocity);
    void SetAngularVelocity(const vec3& velocity);
    void AddLinearImpulse(const vec3& impulse);
    void AddAngularImpulse(const vec3& impulse);
    // A linear impulse at a world point; off the centre of mass it turns the
    // body about that centre too.
    void ApplyImpulseAtPoint(const vec3& impulse, const vec3& point);
    const vec3& GetAngularVelocity() const { return m_angularVelocity; }
    const vec3& GetLinearImpulseSum() const { return m_linearImpulse; }
    const vec3& GetAngularImpulseSum() const { return m_angularImpulse; }
    uint32_t GetPendingFlags() const { return m_pending; }

    // ---- Deregistration: a cutscene holds the body out of the simulation.
    // Rigid bodies leave their kit world and come back; other kinds only
    // keep the flag.
    virtual void SetDeregistered(bool deregistered) { m_deregistered = deregistered; }
    bool IsDeregistered() const { return m_deregistered; }

    // ---- Filter word.
    void SetCollisionFilter(uint32_t filter);
    uint32_t GetCollisionFilter() const { return m_collisionFilter; }
    void SetCollisionLayer(int32_t layer);
    int32_t GetCollisionLayer() const;
    // A team outside 0-12 is refused (logged) and the previous one kept.
    void SetCollisionTeam(int32_t team);
    int32_t GetCollisionTeam() const;
    void SetCollisionTeamMode(int32_t mode);
    int32_t GetCollisionTeamMode() const;
    // The team filter on the two words (this one's first); true without a
    // filter.
    bool CanCollideWith(const CoPhysics& other) const;

    // ---- Centre of mass, bounds, motion.
    // The body-local point ApplyImpulseAtPoint turns about; rigid bodies set
    // it from their body when added and whenever the body's centre moves.
    void SetCenterOfMassOffset(const vec3& offset) { m_centerOfMass = offset; }
    const vec3& GetCenterOfMassOffset() const { return m_centerOfMass; }
    // Recomputes the local bounds and radii; re-inserts a Game-world entity
    // into its world's partition.
    void UpdateBounds();
    const Box3& GetLocalBounds() const { return m_localBounds; }
    float GetHorizontalRadius() const { return m_horizontalRadius; }
    float GetBoundingRadius() const { return m_boundingRadius; }
    float GetHeightExtent() const { return m_heightExtent; }
    // The local bounds placed by the absolute transform.
    Box3 ComputeWorldBounds();
    // Speed test with hysteresis on the horizontal velocity.
    bool IsMovingHorizontally();
    // The judgement IsMovingHorizontally recorded last, unchanged.
    bool WasMovingHorizontally() const { return m_moving; }
    // The per-tick flush of the queued changes.
    void ApplyPendingChanges();

    // ---- Queries on the body (false without a body or a kit world). Main
    // thread: the sphere test reshapes the process's shared sphere.
    // Whether the component's collidables penetrate the sphere.
    bool IntersectsSphere(const vec3& centre, float radius) const;
    // Whether they penetrate shapeOwner's body shape, placed at at (world
    // space) or, without at, where that body is.
    bool IntersectsShape(const CoPhysics& shapeOwner, const Transform* at) const;
    // The segment against this component's collidables only; the first
    // collidable hit fills hit.
    bool CastRayAgainstBody(const vec3& from, const vec3& to, RayHit& hit) const;
    // Drops the component onto the ground height below it (the answer of
    // the ground query is not examined).
    void PlaceOnGround();
    // Gives the body property 7007: a player's body never hibernates.
    void SetPlayerProperty();
    // The kit object the subclass owns, whose user-data word points to the
    // component while it is added; null without one.
    PkWorldObject* GetBody() const { return m_body; }

    // What navigation reads as the body's width.
    float GetCollisionRadius() const { return m_collisionRadius; }
    void SetCollisionRadius(float radius) { m_collisionRadius = radius; }

    // ---- Ragdoll instance. One rule decides when a handed-over instance is
    // released: outside a simulation step (the destroy list included) at
    // once, inside one at the end-of-step pass; a component destroyed while
    // its release waits releases it then.
    void SetRagdollInstance(PhysicsRagdollInstance* instance) { m_ragdoll = instance; }
    PhysicsRagdollInstance* GetRagdollInstance() const { return m_ragdoll; }
    // The ragdoll component forgets the instance.
    void RequestRagdollRelease();
    bool IsRagdollReleasePending() const { return m_ragdollReleasePending; }
    void ReleaseRagdollInstance();
    // The end-of-step pass over a world's physics components.
    static void ReleasePendingRagdolls(const Array<Component*>& components);

    // ---- Other state.
    KitPhysicsWorld* GetKitWorld() const { return m_kitWorld; }
    PhysicalMaterialType GetPhysicalMaterial() const { return m_material; }
    void SetPhysicalMaterial(PhysicalMaterialType material) { m_material = material; }
    PhysicalMaterialType GetDefaultMaterial() const { return m_defaultMaterial; }
    PhysicalMaterialType GetWaterMaterial() const { return m_waterMaterial; }
    void SetWaterMaterial(PhysicalMaterialType material) { m_waterMaterial = material; }
    const WaterEffectTableRef& GetWaterEffects() const { return m_waterEffects; }
    bool AllowsOutsideBroadphase() const { return m_allowOutsideBroadphase; }
    void SetAllowOutsideBroadphase(bool allow) { m_allowOutsideBroadphase = allow; }
    bool IsDOAObstacle() const { return m_isDOAObstacle; }
    bool IncludesPhantomsInCasts() const { return m_includePhantomsInCasts; }
    float GetLookAtHeightExtentMultiplier() const { return m_lookAtHeightExtentMultiplier; }

protected:
    // The subclass records where its body went.
    void SetKitWorld(KitPhysicsWorld* world) { m_kitWorld = world; }
    void SetBody(PkWorldObject* body) { m_body = body; }
    // PullBodyState's store: the body's placement and velocities, without
    // queuing them back.
    void StorePulledState(const vec3& position, const quat& rotation, const vec3& velocity, const vec3& angular);
    // The pull of a body that follows its component: velocities only.
    void StorePulledVelocities(const vec3& velocity, const vec3& angular) {
        m_velocity = velocity;
        m_angularVelocity = angular;
    }
    void SetDefaultMaterial(PhysicalMaterialType material) { m_defaultMaterial = material; }
    // A relative rotation the body itself brought (marked dirty and counted,
    // not queued back).
    void StorePulledRotation(const quat& rotation);

private:
    void WriteTraceVector(const char* label, const char* name, const vec3& value) const;
    bool IsGameWorld() const;
    // The broad-phase rules after a move or from an attached flush.
    void CheckBroadphase();
    // Whether the collidables penetrate query (kit frame), first hit only.
    bool Penetrates(const PkCollidable& query) const;
    void GatherCollidables(Array<const PkCollidable*>& out) const;

    uint32_t m_pending = 0;
    vec3 m_velocity{};
    vec3 m_angularVelocity{};
    vec3 m_linearImpulse{};
    vec3 m_angularImpulse{};
    KitPhysicsWorld* m_kitWorld = nullptr;
    PkWorldObject* m_body = nullptr;
    uint32_t m_collisionFilter;
    PhysicalMaterialType m_material = kPMT_None;
    PhysicalMaterialType m_defaultMaterial = kPMT_None;
    vec3 m_centerOfMass{};
    PhysicalMaterialType m_waterMaterial = kNoWater;
    WaterEffectTableRef m_waterEffects;
    Box3 m_localBounds{};
    float m_horizontalRadius = 0.0f;
    float m_boundingRadius = 0.0f;
    float m_heightExtent = 0.0f;
    bool m_allowOutsideBroadphase = false;
    bool m_isDOAObstacle = true;
    bool m_deregistered = false;
    bool m_moving = false;
    bool m_pulling = false;  // placement changes come from the body
    bool m_includePhantomsInCasts = false;
    float m_lookAtHeightExtentMultiplier = 0.85f;
    float m_collisionRadius = 0.0f;
    bool m_ragdollReleasePending = false;
    PhysicsRagdollInstance* m_ragdoll = nullptr;
};

// The entity's physics component when its type is T or derives from it,
// else null.
template <class T = CoPhysics>
T* GetEntityPhysics(const Entity* entity) {
    return entity != nullptr ? static_cast<T*>(entity->GetCachedComponent(kEntityCache_Physics, T::StaticType()))
                             : nullptr;
}

}  // namespace Yx
