// CoTurretAI: the brain of a placed turret emplacement. Every sixteen ticks
// it looks for the nearest hostile damageable (horizontal distance from a
// point 4 units above the turret) that it can see, hands it to its current
// weapon and keeps firing while the target lasts and the emplacement is
// enabled (TurretDisableMessage / TurretEnableMessage). Its two states
// (Idle, Attacking) change only by explicit switches.
//
// Lock-step: the partition's order decides equal distances; the visibility
// ray is cast at once on the main thread; the light maps draw from the
// emplacement's generator and change nothing simulated.
//
// Ownership: the component owns its states (through its machine) and its
// ray queue; the target is a counted handle. Main thread, inside the Game
// world's CoTurretAI pass.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"
#include "physics/world/collision_layers.h"
#include "sim/game_enums.h"

namespace Yx {

class RaycastQueue;

class CoTurretAI : public Component {
    YX_RTTI_DECLARE(CoTurretAI)
public:
    static const AttributeList& GetAttributeList();

    class BaseState;
    class Idle;
    class Attacking;

    static constexpr float kCentreHeight = 4.0f;
    static constexpr float kAimPush = 3.0f;
    static constexpr int32_t kThinkInterval = 15;
    static constexpr float kDefaultSearchRadius = 50.0f;

    CoTurretAI();
    ~CoTurretAI() override;
    CoTurretAI(const CoTurretAI&) = delete;
    CoTurretAI& operator=(const CoTurretAI&) = delete;
    static CoTurretAI* Of(const Entity* entity);

    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void OnEntityCreated() override;
    // Activity, target, search settings and the think countdown.
    void HashSyncState(SyncStateHash& hash) const override;

    // The target search: true when a visible hostile candidate became the
    // target; the target is none otherwise.
    bool FindTarget();
    // Counts the think countdown down; true when it fell below 0 (it then
    // restarts from the interval).
    bool CountDown();

    bool IsActive() const { return m_active; }
    Entity* GetTarget() { return m_target.Get(); }
    float SearchRadius() const { return m_searchRadius; }
    int32_t ThinkCountdown() const { return m_thinkCountdown; }

    Array<ArmorTypes> offLimitArmorTypes;

private:
    friend class Idle;
    bool m_active = true;
    EntityRef m_target;
    float m_searchRadius = kDefaultSearchRadius;
    CollisionQuery m_searchQuery = kQUERY_Damageable;
    int32_t m_thinkCountdown = 0;
    int32_t m_thinkInterval = kThinkInterval;
    RaycastQueue* m_ray = nullptr;
};

class CoTurretAI::BaseState : public State {
    YX_RTTI_DECLARE(BaseState)
public:
    CoTurretAI* GetTurret() const;
    // Clears the timer and the automatic reselection, then switches.
    void SwitchTo(const RTTIType& type) const;
};

class CoTurretAI::Idle : public CoTurretAI::BaseState {
    YX_RTTI_DECLARE(Idle)
public:
    void Tick(float dt) override;
};

class CoTurretAI::Attacking : public CoTurretAI::BaseState {
    YX_RTTI_DECLARE(Attacking)
public:
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
};

}  // namespace Yx
