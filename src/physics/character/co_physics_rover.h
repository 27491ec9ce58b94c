// CoPhysicsRover: the light physics of a small ground unit. No rigid body,
// no character proxy and no contacts: it keeps a velocity, moves its entity
// by velocity x tick along the ground each tick, follows slopes up to the
// walkable limit, falls where nothing is under it and stops at obstacles.
//
// It owns two kit phantoms: a small sphere (its body, which others' queries
// see) and a box around one tick's reach, whose overlap list is all the
// move's rays are cast against. The move runs as a task on the world's pool
// (reading the kit world and its own fields only) and its result is written
// to the transform by the completion on the simulation thread, in dispatch
// order.
//
// Threading: everything but Run on the simulation thread; Run on a worker
// while the kit world's critical operations are locked.
#pragma once
#include <cstdint>

#include "core/task_dispatcher.h"
#include "physics/components/co_physics.h"

namespace Yx {

class PkBoxPhantom;
class PkShapePhantom;

class CoPhysicsRover final : public CoPhysics {
    YX_RTTI_DECLARE(CoPhysicsRover)
public:
    static const AttributeList& GetAttributeList();

    static constexpr float kSphereRadius = 0.1f;
    static constexpr float kFallSpeed = 16.0f;
    // The steepest walkable slope, 45 degrees and 5 more: its cosine as a
    // literal, so that no machine's C library decides it.
    static constexpr float kWalkableCosine = 0x1.491b74p-1f;  // 0.642787576
    // The ground normal that marks "no ground".
    static inline const vec3 kNoGround{-0.0f, -1.0f, -0.0f};
    // Resting rovers (on ground, |v|^2 x dt at most this) are not dispatched.
    static constexpr float kRestThreshold = 1e-5f;

    // The AI layer's filter word.
    CoPhysicsRover();
    ~CoPhysicsRover() override;

    void OnAdded() override;
    void OnRemoved() override;

    void SetMass(float mass) override {}
    float GetMass() const override { return 1.0f; }
    vec3 GetVelocity() const override { return m_velocity; }
    bool IsStationary() const override { return m_onGround; }
    const vec3* GetAuxVector() const override { return &m_groundNormal; }
    // Not queued: the velocity is the rover's own, traced at once.
    void SetVelocity(const vec3& velocity) override;
    float GetSpeedLimit() const override { return 1e9f; }
    float GetSecondLimit() const override { return -40.0f; }
    float GetThirdLimit() const override { return -40.0f; }
    float GetMaxDeceleration(float scale) const override { return GetThirdLimit() * scale; }
    void AddEventListener(IPhysicsEventListener* listener) override {}
    void RemoveEventListener(IPhysicsEventListener* listener) override {}
    // Off ground, places the phantoms and adds both (or appends both to
    // batch, an Array<PkWorldObject*>).
    bool AddToWorld(KitPhysicsWorld* world, void* batch, uint32_t flags) override;
    // Takes both phantoms out; batch gets the sphere only.
    void RemoveFromWorld(void* batch) override;
    // The completion writes the transform.
    void PullBodyState() override {}
    void PreFlush() override { PlacePhantoms(); }
    // A new position (already the transform's) puts the rover in the air.
    void PushTransform(uint32_t bits, const vec3& position, const quat& rotation) override;
    void PushVelocity(const vec3& velocity) override { m_velocity = velocity; }
    void PushAngularVelocity(const vec3& velocity) override {}
    void PushLinearImpulse(const vec3& impulse) override {}
    void PushAngularImpulse(const vec3& impulse) override {}
    // The sphere keeps the AI layer; the probe takes the word as it is.
    void PushCollisionFilter() override;
    void GetLocalAabb(Box3& out) const override;
    float ComputeHorizontalRadius(const Box3& aabb) const override { return kSphereRadius; }
    float ComputeHeightExtent() const override { return 0.0f; }
    bool HasBody() const override { return m_sphere != nullptr; }

    // The character pass: dispatches the move on dispatcher unless the
    // rover rests; the moving-horizontally state follows either way.
    void ScheduleUpdate(float dt, TaskDispatcher& dispatcher);

    // Both size the phantoms anew at their next placement.
    float GetMaxSpeed() const { return m_maxSpeed; }
    void SetMaxSpeed(float speed) {
        m_maxSpeed = speed;
        m_placementTickLength = 0.0f;
    }
    float GetPathingRadius() const { return m_pathingRadius; }
    void SetPathingRadius(float radius) {
        m_pathingRadius = radius;
        m_placementTickLength = 0.0f;
    }
    bool IsOnGround() const { return m_onGround; }
    const vec3& GetGroundNormal() const { return m_groundNormal; }
    const vec3& GetTargetPosition() const { return m_target; }
    PkShapePhantom* GetSpherePhantom() const { return m_sphere; }
    PkBoxPhantom* GetProbePhantom() const { return m_probe; }
    TaskDispatcher::ThreadTask& GetTask() { return m_task; }

private:
    static void Run(CoPhysicsRover* rover, TaskDispatcher::ThreadTask* task) { rover->Move(); }
    static void Complete(CoPhysicsRover* rover, TaskDispatcher* dispatcher, TaskDispatcher::ThreadTask* task) {
        rover->FinishMove();
    }
    // The worker's part: from the target (the position at dispatch) to the
    // new target, ground normal and on-ground flag.
    void Move();
    void FinishMove();
    // The sphere above the origin and the probe box around one tick's reach.
    void PlacePhantoms();
    float TickLength() const;

    PkShapePhantom* m_sphere = nullptr;  // owned
    PkBoxPhantom* m_probe = nullptr;     // owned
    float m_maxSpeed = 5.0f;
    float m_walkableCosine = kWalkableCosine;
    float m_sphereRadius = kSphereRadius;
    float m_pathingRadius = 0.35f;
    float m_fallSpeed = kFallSpeed;
    vec3 m_velocity{};
    vec3 m_groundNormal = kNoGround;
    bool m_onGround = false;
    vec3 m_target{};
    float m_placementTickLength = 0.0f;
    float m_moveTickLength = 0.0f;  // the tick length at dispatch
    TaskInstance<CoPhysicsRover> m_task{this, &Run, &Complete};
};

}  // namespace Yx
