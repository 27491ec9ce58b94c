// The AI controller's states outside a fight, each registered as
// "CoControllerAI::<State>" with a factory: Idle (wander now and then),
// ReflexGetBackOnPath (back onto navigable ground after an impact),
// SimpleFollowing, Sleep (the startup sleep, once), Perch (walk to a perch
// point and hold it) and PathToTarget (walk to the suggested goal). Reflex
// and AIDoNothing are declared with the controller.
//
// Lock-step: Idle draws from the controller's generator (the wander timer
// on entry and after each wander, then u1 and u2 per wander step).
//
// Main thread, inside the Game world's controller pass.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "game/ai/co_controller_ai.h"

namespace Yx {

class Message;

class CoControllerAI::Idle : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(Idle)
public:
    float GetScore() override { return 0.1f; }
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    bool IsPassive() const override { return true; }

    // Seconds to the next wander; -1: never.
    float WanderTimer() const { return m_wanderTimer; }

private:
    void DrawWanderTimer();
    float m_wanderTimer = -1.0f;
    bool m_reported = false;
};

class CoControllerAI::ReflexGetBackOnPath : public CoControllerAI::Reflex {
    YX_RTTI_DECLARE(ReflexGetBackOnPath)
public:
    float GetScore() override;
    void OnThink(float dt) override;
    void OnExit() override;
};

class CoControllerAI::SimpleFollowing : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(SimpleFollowing)
public:
    float GetScore() override;
    void OnEnter() override;
    void OnThink(float dt) override;
    bool IsPassive() const override { return true; }
};

class CoControllerAI::Sleep : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(Sleep)
public:
    static constexpr float kWakeCheckRadius = 2.0f;

    float GetScore() override;
    void OnEnter() override;
    void OnThink(float dt) override;

    bool HasWoken() const { return m_woke; }

private:
    bool m_woke = false;
    bool m_reported = false;
};

class CoControllerAI::Perch : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(Perch)
public:
    static constexpr int32_t kPerchWait = 30;  // ticks

    float GetScore() override;
    void OnEnter() override;
    void OnExit() override;
    void OnThink(float dt) override;
    void HandleMessage(Message& message) override;

    const vec3& PerchPoint() const { return m_point; }
    bool HasArrived() const { return m_arrived; }

private:
    void Arrive();
    vec3 m_point;
    bool m_arrived = false;
    bool m_pointFound = false;
};

class CoControllerAI::PathToTarget : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(PathToTarget)
public:
    static constexpr int32_t kRepathPeriod = 21;

    float GetScore() override;
    void Tick(float dt) override;
    void OnThink(float dt) override;
    void HandleMessage(Message& message) override;
    bool IsPassive() const override { return true; }

    int32_t RepathCountdown() const { return m_repathCountdown; }

private:
    int32_t m_repathCountdown = 0;
};

}  // namespace Yx
