// The ragdoll components. CoRagdoll turns an entity's skeleton into the
// physics kit's ragdoll from the rig's ragdoll setup: it clones the setup's
// instance (handed to the entity's physics component, which releases it by
// its one rule), places the bodies at the animated pose, adds them to the
// kit world and, every tick, reads them back into the skeleton's pose and
// moves the entity with the ragdoll's root; optional motors drive the bodies
// toward the animated pose; impact effects play when its bodies collide.
// CoRagdollCharacter (co_ragdoll_character.cpp) is a walking character's
// ragdoll: its pose update runs on a worker, its origin stays on the ground
// below the root body, its mass is scaled up to the character's, it keeps
// the controller falling or knocked down and tells when it has come to rest;
// the world's ragdoll pool (ragdoll_pool.h) limits how many live at once.
//
// Ownership: the component holds a reference to its kit instance; the
// physics component holds the other (PhysicsRagdollInstance). Threading:
// main thread inside the Game world's tick, except _RagdollUpdate, which runs
// on a worker and writes only its own skeleton's pose and its own fields.
#pragma once

#include <cstdint>

#include "core/task_dispatcher.h"
#include "core/transform.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "physics/components/co_physics.h"
#include "physics/components/impact_effects_data.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoSkeleton;
class CoTransform;
class Entity;
class KitPhysicsWorld;
class PkRagdollInstance;
class PkRigidBody;
class PkWorld;
class RagdollCharacterHost;
class RagdollKitHandle;
class Rig;
class RigidBodyListener;
class SimWorld;
class Skeleton;
struct Ragdoll;

class CoRagdoll : public Component, public IPhysicsEventListener {
    YX_RTTI_DECLARE(CoRagdoll)
public:
    static const AttributeList& GetAttributeList();
    // The most bodies a ragdoll may have: sub-part ids i + 1 live in 5 bits.
    static constexpr int32_t kMaxBodies = 30;
    static constexpr int32_t kNoJoint = 255;
    static constexpr uint32_t kDefaultLayer = 6;  // kLAYER_Ragdoll
    // Squared distance a bone may differ from its reference length before
    // the ragdoll counts as stretched.
    static constexpr float kStretchTolerance = 6.25f;

    CoRagdoll();
    ~CoRagdoll() override;

    // ---- Component.
    void OnRemoved() override;
    // PrepareStep, then the task on the world's dispatcher (run at once
    // without one).
    void Tick(float dt) override;
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;

    // ---- The ragdoll's own steps, in this order.
    // Places the entity and writes the pose from the bodies; answers whether
    // a bone is stretched (false without a setup).
    virtual bool UpdateFromRagdoll(float dt);
    virtual void UpdateMotors();
    // The task's run step (worker); nothing here.
    virtual void _RagdollUpdate() {}
    // The task's completion (main thread).
    virtual void _RagdollUpdateCompleted();
    // The root body's world (physics-frame) transform; bind is the root
    // joint's bind-pose model transform.
    virtual void GetRootBodyTransform(Transform& out, const Transform& bind);

    // ---- IPhysicsEventListener.
    void OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>& removed) override;

    // ---- Operations.
    // Builds the ragdoll from the skeleton's rig: nothing without a setup or
    // with more than kMaxBodies bodies (logged).
    void CreateRagdoll(Skeleton& skeleton);
    // One new system group for the ragdoll, sub-part i + 1 per body, each
    // ignoring its parent's; nothing when layer is the stored one.
    void SetCollisionLayer(uint32_t layer);
    uint32_t GetCollisionLayer() const { return m_collisionLayer; }
    // Takes the bodies and constraints out of the kit world (both ways of
    // the kit, chosen by the world's critical-operation count).
    virtual void RemoveFromWorld();
    // Adds the bodies and constraints to world's kit world (nothing when
    // there is no ragdoll, it is in a world already or the entity is
    // outside the world).
    virtual void AddToWorld(KitPhysicsWorld* world);
    // Motors: wanted now, on from the next PrepareStep.
    void PrepareStep();
    void DriveMotors();
    // Repairs a stretched pose: reference translations, halved velocities.
    void Unstretch();
    // An impulse of direction x mass x f per body, f in [0.95, 1.05) from
    // the component's generator; a direction that is not finite is ignored
    // (the draws are still made).
    void ApplyImpulse(const vec3& direction);
    virtual void SetImpactEffects(const ImpactEffectsData& effects) { m_impactEffects = effects; }
    const ImpactEffectsData& GetImpactEffects() const { return m_impactEffects; }
    // The summed mass of the bodies of the ragdoll setup of entity's root
    // skeleton's rig (0 without one).
    static float GetSetupMass(const Entity& entity);
    virtual float GetSetupMass() const;
    // Whether a bone i >= 1 lies at a squared distance from its parent that
    // differs from its reference length's square by more than 6.25.
    static bool IsStretched(const int* parents, const Transform* reference, int count, const Transform* model);

    // Powered: the motors drive the bodies toward the animated pose (the
    // wish, applied at the next PrepareStep).
    bool IsPowered() const { return m_motorsWanted != 0; }
    void SetPowered(bool powered) { m_motorsWanted = powered ? 1 : 0; }
    bool MotorsOn() const { return m_motorsOn != 0; }
    // At rest: a supported or sliding controller moving at most 0.1 per
    // axis; otherwise a root body slower than 0.2 with a ground hit, a
    // single body, or other bodies whose speeds sum below 0.1 per body.
    virtual bool IsAtRest() const;
    // Whether the last root placement found ground below the root body (a
    // ragdoll that places its root on the ground).
    virtual bool RestsOnGround() const { return false; }
    // The simulated bodies, in bone order.
    virtual int32_t GetBodyCount() const;
    virtual PkRigidBody* GetBody(int32_t index) const;
    // Changes the bodies' velocities by velocityChange (a character's
    // impulse over its mass).
    virtual void ApplyVelocityChange(const vec3& velocityChange);

    // ---- State.
    PkRagdollInstance* GetRagdoll() const { return m_ragdoll; }
    const Ragdoll* GetSetup() const { return m_setup; }
    bool IsActive() const { return m_setup != nullptr; }
    int32_t GetRootJoint() const { return m_rootJoint; }
    PkWorld* GetWorld() const { return m_world; }
    const Transform& GetRootTransform() const { return m_rootTransform; }
    bool MovesEntity() const { return m_movesEntity != 0; }
    bool IsStretchedFlag() const { return m_stretched != 0; }
    RigidBodyListener* GetListener() const { return m_listener; }
    TaskDispatcher::ThreadTask& GetTask() { return m_task; }

protected:
    // Where a ragdoll that stands its entity on the ground puts the root: a
    // ray from the root body straight down by height, skipping the ragdoll's
    // own bodies, its entity's physics body and phantoms (at most five
    // casts); the root body's rotation less the root bone's reference,
    // reduced to its twist about the vertical. Reads the kit world only
    // (worker-safe).
    struct GroundPlacement {
        Transform transform;
        bool hit = false;
        float rayLength = 0.0f;
        vec3 normal{0.0f, 1.0f, 0.0f};
    };
    GroundPlacement PlaceRootOnGround(float height) const;
    // One completion's step of the rest states (CoRagdollCharacter's
    // RestState values): moving to settling at rest, settling to stopped
    // after more than settleTime seconds, back to moving when it moves; a
    // stopped ragdoll's host is knocked down again.
    static void AdvanceRestState(int32_t& state, float& timer, float settleTime, bool atRest, bool active,
                                 RagdollCharacterHost* host);

    // The entity's root skeleton (null without one).
    Skeleton* RootSkeleton() const;
    CoPhysics* Physics() const;
    CoTransform* EntityTransform() const;
    // The entity's character controller seen through the ragdoll's
    // interface (null without one).
    RagdollCharacterHost* Host() const;
    float TickLength() const;
    void ForgetRagdoll();
    void SetMovesEntity(bool moves) { m_movesEntity = moves ? 1 : 0; }
    bool TracedWorld() const;

    uint8_t m_movesEntity = 1;

private:
    static void Run(CoRagdoll* self, TaskDispatcher::ThreadTask*) { self->_RagdollUpdate(); }
    static void Complete(CoRagdoll* self, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        self->_RagdollUpdateCompleted();
    }
    void ReleaseListener();
    void PlaceBodies(const Transform* model, const Transform& worldFromModel);
    // The animation pose mapped onto the ragdoll bones, model space.
    bool MapAnimationPose(Skeleton& skeleton, Transform* ragdollModel);

    TaskInstance<CoRagdoll> m_task{this, &Run, &Complete};
    PkRagdollInstance* m_ragdoll = nullptr;  // referenced
    RagdollKitHandle* m_handle = nullptr;    // owned by the physics component once handed
    const Ragdoll* m_setup = nullptr;
    int32_t m_rootJoint = kNoJoint;
    PkWorld* m_world = nullptr;
    uint32_t m_collisionLayer = kDefaultLayer;
    Transform m_rootTransform{vec3(), quat::Identity()};
    uint8_t m_motorsWanted = 0;
    uint8_t m_motorsOn = 0;
    uint8_t m_stretched = 0;
    RsRef<Rig> m_rigRef;
    const Rig* m_rig = nullptr;
    ImpactEffectsData m_impactEffects;
    RigidBodyListener* m_listener = nullptr;
};

class CoRagdollCharacter : public CoRagdoll {
    YX_RTTI_DECLARE(CoRagdollCharacter)
public:
    enum RestState : int32_t { kMoving = 0, kSettling = 1, kStopped = 2, kPowered = 3 };
    // Seconds at rest before a settling ragdoll counts as stopped.
    static constexpr float kSettleTime = 0.5f;
    // The most ground-ray casts (step-overs included).
    static constexpr int32_t kMaxGroundCasts = 5;

    CoRagdollCharacter();
    ~CoRagdollCharacter() override = default;

    void OnSiblingAdded(Component& sibling) override;
    void OnRemoved() override;
    void UpdateMotors() override;
    void _RagdollUpdate() override;
    void GetRootBodyTransform(Transform& out, const Transform& bind) override;
    void _RagdollUpdateCompleted() override;

    bool HasGroundContact() const { return m_groundHit != 0; }
    bool RestsOnGround() const override { return m_groundHit != 0; }
    void SetGroundContact(bool contact) { m_groundHit = contact ? 1 : 0; }
    // The root position the ragdoll tracks (world space): where its last
    // update placed the entity.
    virtual vec3 GetTrackedRootPosition() const { return GetRootTransform().position; }
    // The ground the last ray hit: its normal; false without a hit.
    virtual bool GetGroundContact(vec3& normal) const;

    RestState GetRestState() const { return RestState(m_restState); }
    void SetRestState(RestState state) { m_restState = state; }
    float GetRestTimer() const { return m_restTimer; }
    float GetRayLength() const { return m_rayLength; }
    bool IsCounted() const { return m_counted != 0; }
    const vec3& GetLastPosition() const { return m_lastPosition; }

private:
    void TakePlace();

    int32_t m_restState = kStopped;
    vec3 m_lastPosition;
    float m_restTimer = 0.0f;
    uint8_t m_stretchedByWorker = 0;
    uint8_t m_groundHit = 0;
    float m_rayLength = 0.0f;
    vec3 m_groundNormal{0.0f, 1.0f, 0.0f};
    uint8_t m_counted = 0;
    // The pool generation the place was taken in (a place taken before the
    // pool was reset is not given back).
    uint32_t m_poolGeneration = 0;
};

// Adds a character ragdoll to entity through the component factory and
// answers it; an entity that has one keeps it (and it is answered), one
// whose rig carries no ragdoll setup gets none (null).
CoRagdoll* AddCoRagdoll(Entity& entity);
// entity goes limp: its ragdoll when it has one; otherwise a new one when
// its world's pool admits one (FreeOldestStoppedRagdoll, which may freeze
// the oldest stopped ragdoll first) and its rig can ragdoll; else null.
CoRagdoll* GoRagdoll(Entity& entity);
// Whether a ragdoll place is free now in world's pool (the Game world's
// without an argument); frees nothing.
bool RagdollPlaceAvailable();
bool RagdollPlaceAvailable(const SimWorld* world);
// Whether FreeOldestStoppedRagdoll would answer true: a place is free, or
// the limit is above 0 and a stopped ragdoll could be frozen. Changes
// nothing.
bool RagdollPlaceObtainable(SimWorld* world);
// Whether a ragdoll may be made: when no place is free, the first stopped
// character ragdoll in world's list order is frozen into its pose (a pose
// node at kAP_AIAnim) and removed, freeing its place. False with a limit of
// 0 or no stopped ragdoll (nothing freed). Without an argument: the Game
// world.
bool FreeOldestStoppedRagdoll();
bool FreeOldestStoppedRagdoll(SimWorld* world);

}  // namespace Yx
