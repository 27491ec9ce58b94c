// CoScoutAI: a small flying scout that taunts a player. Sent at a target
// (Approach), it flies to a point above and beside it, circles it in hops of
// 30 degrees while bobbing and facing it, then flies back to where it
// appeared and removes itself. It moves its transform directly at fixed
// speeds (no physics, no navigation).
//
// Lock-step: target, timers, offsets and positions are Game-world state;
// the clips are presentation. Threading: main thread, inside the Game
// world's tick (the states run in the component pass).
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoScoutAI : public Component {
    YX_RTTI_DECLARE(CoScoutAI)
public:
    static const AttributeList& GetAttributeList();

    // One hop around the target, radians (twelve hops per turn).
    static constexpr float kHopAngle = 0.5235987715423107f;
    static constexpr int32_t kApproachLayer = 1;
    static constexpr int32_t kInspectLayer = 7;
    static constexpr float kClipBlend = 0.1f;  // seconds

    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    protected:
        CoScoutAI& Scout() const { return *static_cast<CoScoutAI*>(GetOwner()); }
    };
    class Dormant : public BaseState {
        YX_RTTI_DECLARE(Dormant)
    };
    class ApproachingTarget : public BaseState {
        YX_RTTI_DECLARE(ApproachingTarget)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
    };
    class InspectingTarget : public BaseState {
        YX_RTTI_DECLARE(InspectingTarget)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
        void OnExit() override;
    };
    class Retreating : public BaseState {
        YX_RTTI_DECLARE(Retreating)
    public:
        void Tick(float dt) override;
    };

    static CoScoutAI* Of(const Entity* entity);

    // Sends the scout at target (null: none) and switches to approaching.
    void Approach(Entity* target);

    void OnAdded() override;
    void HashSyncState(SyncStateHash& hash) const override;

    Entity* GetTarget() { return m_target.Get(); }
    const vec3& GetHome() const { return m_home; }
    const vec3& GetAnchor() const { return m_anchor; }
    const vec3& GetCirclingOffset() const { return m_circlingOffset; }
    float GetArrivalDistance() const { return m_arrivalDistance; }
    float GetInspectTimer() const { return m_inspectTimer; }

    // TargetOffset turned about the Y axis by one hop.
    static vec3 TurnByHop(const vec3& offset);

    // ---- Attributes, in the record's order.
    float approachSpeed = 10.0f;  // world units per second
    float inspectDuration = 3.0f;  // seconds
    float retreatSpeed = 30.0f;    // world units per second
    vec3 targetOffset{0.0f, 15.0f, 8.0f};
    RsRef<AnimResource> approachAnim;
    RsRef<AnimResource> inspectAnim;

private:
    template <class S>
    void Switch();
    // The scout's absolute position (the origin without a transform).
    vec3 Position() const;
    void MoveTo(const vec3& position);
    void Face(const vec3& direction);

    EntityRef m_target;
    float m_inspectTimer = 0.0f;
    float m_arrivalDistance = 10.0f;
    vec3 m_circlingOffset{0.0f, 0.0f, 0.0f};
    vec3 m_home{0.0f, 0.0f, 0.0f};
    vec3 m_anchor{0.0f, 0.0f, 0.0f};
    float m_bobAmplitude = 3.0f;
    float m_bobPhase = 0.0f;  // radians
    float m_bobRate = 2.0f;   // radians per second
};

}  // namespace Yx
