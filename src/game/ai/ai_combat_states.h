// The AI controller's fighting states, each registered as
// "CoControllerAI::<State>" with a factory:
// - Attacking: melee strikes or ranged fire at the best target; a ranged
//   unit checks its line of fire with one ray every 15 ticks (cast as a task
//   on the pass dispatcher, read on a later tick) and walks to the nearest
//   slot position of its target while the line is not clear.
// - CirclingTarget: a melee unit circles while its target has no free slot.
// - AttackOfOpportunity: one ranged shot at the opportunistic target.
// - SuicideAttack: a self-destructing unit runs into its target.
// - Charge: a run at a player in a distance band, ending in a combo.
//
// Lock-step: the draws are Attacking's sleep (ranged weapon with
// RangedWeaponRandomness > 0), one per AttackOfOpportunity scoring and
// Charge's candidate draw from SimRandom() (only with candidates). The
// suicide shout's flag follows the data alone; the sound plays only where
// the cue resolves.
//
// Ownership: Attacking owns its ray queue; every entity a state keeps is a
// counted handle. Threading: main thread; the ray's worker only casts.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "game/ai/co_controller_ai.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class Message;
class RaycastQueue;

class CoControllerAI::Attacking : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(Attacking)
public:
    static constexpr int32_t kRayPeriod = 15;  // ticks between line-of-fire checks
    static constexpr float kRayBackOff = 5.0f;

    Attacking();
    ~Attacking() override;

    float GetScore() override;
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    void OnThink(float dt) override;
    bool CanExit() override;
    void OnEndImpactReflex() override { m_hold = false; }

    // The hold flag: while set the state is not left (no behaviour of the
    // game sets it; other code and the tests may).
    void SetHold(bool hold) { m_hold = hold; }
    bool IsHeld() const { return m_hold; }
    bool IsLineOfFireKnown() const { return m_lineKnown; }
    bool IsLineOfFireClear() const { return m_lineClear; }
    bool IsSpotNeeded() const { return m_spotNeeded; }
    int32_t RayCountdown() const { return m_rayCountdown; }
    float TimeInState() const { return m_timeInState; }
    Entity* GetStateTarget() { return m_stateTarget.Get(); }
    const RaycastQueue* LineOfFireRays() const { return m_rays; }

private:
    void SyncTarget();
    void StartLineOfFireCheck(Entity* target);
    void ProcessLineOfFire();
    void RangedAttack(Entity& target);
    vec3 FindBestSpot(Entity& target);
    void MoveToSpot(const vec3& spot);
    bool AttackInProgress() const;
    void ResetLineOfFire();

    RaycastQueue* m_rays = nullptr;
    EntityRef m_rayTarget;
    float m_timeInState = 0.0f;
    EntityRef m_stateTarget;
    int32_t m_rayCountdown = 0;
    bool m_exitRequested = false;
    bool m_hold = false;
    bool m_lineClear = false;
    bool m_lineKnown = false;
    bool m_taskNamed = false;
    bool m_spotNeeded = false;
    bool m_randomnessReported = false;
};

class CoControllerAI::CirclingTarget : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(CirclingTarget)
public:
    float GetScore() override;
    void OnEnter() override;
    void OnThink(float dt) override;
};

class CoControllerAI::AttackOfOpportunity : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(AttackOfOpportunity)
public:
    float GetScore() override;
    void OnEnter() override;
    void OnThink(float dt) override;
    void HandleMessage(Message& message) override;

    bool HasFired() const { return m_fired; }

private:
    void GiveUp();
    bool m_fired = false;
};

class CoControllerAI::SuicideAttack : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(SuicideAttack)
public:
    static constexpr int32_t kRepathPeriod = 21;
    static constexpr float kTriggerShare = 0.8f;  // of the blast radius
    // How long a turret whose path failed stays ignored: for good.
    static constexpr int32_t kTurretIgnoreTicks = 2147483647;

    float GetScore() override;
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    void OnThink(float dt) override;
    void HandleMessage(Message& message) override;

    Entity* GetTarget() { return m_target.Get(); }
    bool HasArrived() const { return m_arrived; }
    bool IsExploding() const { return m_exploding; }
    int32_t RepathCountdown() const { return m_repathCountdown; }

private:
    void Explode();
    void SetOff();

    EntityRef m_target;
    int32_t m_repathCountdown = 0;
    bool m_arrived = false;
    bool m_exploding = false;
    bool m_rangeReported = false;
};

class CoControllerAI::Charge : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(Charge)
public:
    float GetScore() override;
    void OnEnter() override;
    void OnExit() override;
    void OnThink(float dt) override;
    void HandleMessage(Message& message) override;

    Entity* GetChargeTarget() { return m_chargeTarget.Get(); }
    bool WasHit() const { return m_hit; }

    // Accepts every charge candidate without the navigation's line test: a
    // debug switch of the current game (nothing without one), off when a
    // game starts. Only lock-step code may set it, so every peer sets it
    // alike; no console command reaches it.
    static void SetAcceptAllCandidates(bool accept);
    static bool AcceptsAllCandidates();

private:
    // The drawn charge target, or null (no draw without candidates).
    Entity* FindChargeTarget();

    EntityRef m_chargeTarget;
    bool m_hit = false;
};

}  // namespace Yx
